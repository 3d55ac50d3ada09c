#pragma once

#include <QMainWindow>
#include <QOpenGLWidget>
#include <QString>

#include <cstdint>

class QAction;
class QMenu;
class QMenuBar;
class TfrmGL;

// The main window, once the program has made it.
extern TfrmGL* frmGL;

// The main window's client area: an OpenGL view whose toolkit hooks forward to the window's
// handlers. Its context is current inside initializeGL, resizeGL and paintGL.
//
// Until its window is first exposed (or it is first painted) the view holds back the toolkit's
// set-up of its GL (the context, its buffers, the first frame), which the toolkit would otherwise
// do inside show(), before the window is mapped.
class TGLView : public QOpenGLWidget {
public:
    explicit TGLView(TfrmGL& owner);

    // Does the set-up held back, once, as the toolkit does it for a view just shown and resized:
    // the context, initializeGL, resizeGL and a frame; where that gives no GL to draw with, the
    // window is told (ViewCannotDraw). Afterwards the view is an ordinary one.
    void SetUpHeldBack();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    TfrmGL& form;
    bool heldBack = true;
};

class TfrmGL : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* Caption = "Koberan 3D Landscape by Tamrik";

    // Creates the window and, while doing so, its terrain from the map at startupMap.
    explicit TfrmGL(const QString& startupMap);
    ~TfrmGL() override;

    void FormCreate();
    // The resize handler: the camera follows the client size; it never refuses a size.
    bool FormCanResize(int NewWidth, int NewHeight);
    void PaintScene();
    void FormDestroy();
    void FormKeyDown(int Key, Qt::KeyboardModifiers Shift);
    void FormMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void FormMouseMove(Qt::KeyboardModifiers Shift, int X, int Y);
    void FormMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    // A wheel turned by delta eighths of a degree (120 a notch), away from the user positive.
    void FormMouseWheel(int delta);

    // Menu commands.
    void N8Click();
    void N9Click();
    void N11Click();
    void N12Click();
    void N14Click();
    void N15Click();
    void N2Click();
    void N1Click();

    // The view has no GL to draw with: says so, in the message box and on stderr (the program
    // ends with 1 when the box is closed), once. The text is "Out of memory." where memory ran
    // out, and otherwise that the GL cannot draw the view.
    void ViewCannotDraw(bool outOfMemory);

    // Invalidates the whole view; the toolkit coalesces requests into one paint.
    void RequestRepaint();
    // Sets up the render state on a new GL context (also after the toolkit recreates it).
    void ContextCreated();
    // Sets up the camera for the view's size in device pixels, making the view's context current
    // where it is not, and requests the repaint. The one camera path: resizes, new contexts and
    // the wheel all come here.
    void SetupViewCamera();

    // The local file a drop carries, or an empty string when the drop is not one local map file (a
    // BMP or an elevation raster, by its suffix).
    static QString DroppedMap(const class QMimeData* data);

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

signals:
    // The user asked for the options dialog.
    void OptionsRequested();
    // A map file was dropped on the window: load it and rebuild the terrain from it, once the
    // drop has been answered.
    void MapDropped(const QString& path);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void SetupPixelFormat();
    void BuildMenu();
    void SetLighting(bool on);

    QString startupMap;
    bool cannotDraw = false;
};
