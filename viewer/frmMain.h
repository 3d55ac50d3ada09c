#pragma once

#include "platform/Bitmap.h"
#include "mesh/Mesh.h"

#include <QMainWindow>
#include <QOpenGLWidget>

#include <cstdint>
#include <memory>

class QAction;
class QMenu;
class QMenuBar;
class TfrmGL;

// State shared by the main window, the menu commands and the options dialog.
extern TfrmGL* frmGL;
extern float RotX;
extern float RotY;
extern std::int32_t LastX;
extern std::int32_t LastY;
extern bool Dragging;
extern std::unique_ptr<TGLMesh1> Terrain;
extern std::unique_ptr<TBitmap> HeightMap;

// The main window's client area: an OpenGL view whose toolkit hooks forward to the window's
// handlers. Its context is current inside initializeGL, resizeGL and paintGL.
class TGLView : public QOpenGLWidget {
public:
    explicit TGLView(TfrmGL& owner);

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TfrmGL& form;
};

class TfrmGL : public QMainWindow {
public:
    static constexpr const char* Caption = "Koberan 3D Landscape by Tamrik";
    static constexpr const char* StartupMap = "land 1.bmp";

    TfrmGL();
    ~TfrmGL() override;

    void FormCreate();
    void FormCanResize(int w, int h);
    void PaintScene();
    void FormDestroy();
    void FormKeyDown(int Key, Qt::KeyboardModifiers Shift);
    void FormMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void FormMouseMove(Qt::KeyboardModifiers Shift, int X, int Y);
    void FormMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);

    // Menu commands.
    void N8Click();
    void N9Click();
    void N11Click();
    void N12Click();
    void N14Click();
    void N15Click();
    void N2Click();
    void N1Click();

    // Invalidates the whole view; the toolkit coalesces requests into one paint.
    void RequestRepaint();
    // Sets up the render state on a new GL context (also after the toolkit recreates it).
    void ContextCreated();

    TGLView* View = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QMenu* N5 = nullptr;
    QMenu* Grayface1 = nullptr;
    QAction* N8 = nullptr;
    QAction* N9 = nullptr;
    QMenu* N10 = nullptr;
    QAction* N11 = nullptr;
    QAction* N12 = nullptr;
    QMenu* N13 = nullptr;
    QAction* N14 = nullptr;
    QAction* N15 = nullptr;
    QAction* N2 = nullptr;
    QAction* N1 = nullptr;

    // Paints done so far; the view draws only on paint, so this counts redraws.
    std::uint64_t paintCount = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void SetupPixelFormat();
    void InitRenderState();
    void BuildMenu();
    void SetLighting(bool on);

    bool lighting = false;
};
