#include "viewer/frmMain.h"

#include "platform/Application.h"
#include "platform/Keys.h"
#include "options/menu.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QSurfaceFormat>

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>

TfrmGL* frmGL = nullptr;
float RotX = 0;
float RotY = 0;
std::int32_t LastX = 0;
std::int32_t LastY = 0;
bool Dragging = false;
std::unique_ptr<TGLMesh1> Terrain;
std::unique_ptr<TBitmap> HeightMap;

TGLView::TGLView(TfrmGL& owner) : QOpenGLWidget(&owner), form(owner) {
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    // Black until the first frame is drawn.
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
}

void TGLView::initializeGL() {
    form.ContextCreated();
}

// The viewport is in device pixels, so the view fills the window on a HiDPI screen too.
void TGLView::resizeGL(int w, int h) {
    form.FormCanResize(qRound(w * devicePixelRatioF()), qRound(h * devicePixelRatioF()));
}

void TGLView::paintGL() {
    form.PaintScene();
}

void TGLView::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    form.FormMouseDown(event->button(), event->modifiers(), p.x(), p.y());
}

// A double click is one more press.
void TGLView::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void TGLView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    form.FormMouseMove(event->modifiers(), p.x(), p.y());
}

void TGLView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    form.FormMouseUp(event->button(), event->modifiers(), p.x(), p.y());
}

TfrmGL::TfrmGL() {
    frmGL = this;
    setWindowTitle(QString::fromUtf8(Caption));
    // A title bar without buttons, as far as the window manager honours the hints.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFocusPolicy(Qt::StrongFocus);
    View = new TGLView(*this);
    SetupPixelFormat();
    setCentralWidget(View);
    BuildMenu();

    // 640 x 480 client area, centred, before the window is shown maximised.
    View->resize(640, 480);
    resize(640, 480 + MainMenu1->sizeHint().height());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    // As when a form's creation handler raises: the message is shown and the window still opens.
    Guarded([this] { FormCreate(); });
}

TfrmGL::~TfrmGL() {
    FormDestroy();
    if (frmGL == this) frmGL = nullptr;
}

void TfrmGL::SetupPixelFormat() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setDepthBufferSize(24);
    View->setFormat(format);
}

void TfrmGL::FormCreate() {
    RotX = 45;
    HeightMap = std::make_unique<TBitmap>();
    // The mesh and its drawing options exist even when the start-up map fails to load, so every
    // paint has a (possibly empty) terrain to draw.
    Terrain = std::make_unique<TGLMesh1>();
    Terrain->DrawMode = GL_LINE_LOOP;
    Terrain->UseColors = 1;
    Terrain->UseTexCoords = 1;
    HeightMap->LoadFromFile(StartupMap);
    Terrain->BuildFromHeightMap(65, 65, 7.0f, 7.0f, 80.0f, *HeightMap);
}

void TfrmGL::ContextCreated() {
    glClearColor(0, 0, 0, 1);
    InitRenderState();
    if (lighting) glEnable(GL_LIGHTING);
    // A recreated context gets no resize of its own, so the camera is set up here too.
    const qreal ratio = View->devicePixelRatioF();
    FormCanResize(qRound(View->width() * ratio), qRound(View->height() * ratio));
}

void TfrmGL::InitRenderState() {
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    glDisable(GL_NORMALIZE);
}

void TfrmGL::FormCanResize(int w, int h) {
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A client area of no height keeps the aspect finite.
    gluPerspective(45, double(w) / std::max(h, 1), 0.5, 30);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, 0, -10);
    RequestRepaint();
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_LIGHT0);
    glEnable(GL_CULL_FACE);
}

void TfrmGL::PaintScene() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushMatrix();
    glRotatef(RotX, 1, 0, 0);
    glRotatef(RotY, 0, 1, 0);
    if (Terrain) Terrain->Draw();
    glPopMatrix();
    ++paintCount;
}

void TfrmGL::FormDestroy() {
    if (Terrain) Terrain->Clear();
}

void TfrmGL::RequestRepaint() {
    View->update();
}

void TfrmGL::keyPressEvent(QKeyEvent* event) {
    FormKeyDown(VirtualKey(*event), event->modifiers());
}

void TfrmGL::FormKeyDown(int Key, Qt::KeyboardModifiers) {
    if (Key == VK_ESCAPE) close();
}

void TfrmGL::FormMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
    Dragging = true;
    LastX = X;
    LastY = Y;
}

void TfrmGL::FormMouseMove(Qt::KeyboardModifiers, int X, int Y) {
    if (Dragging) {
        RotX = static_cast<float>(RotX + static_cast<float>(Y - LastY));
        RotY = static_cast<float>(RotY + static_cast<float>(X - LastX));
        RequestRepaint();
    }
    LastX = X;
    LastY = Y;
}

void TfrmGL::FormMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    Dragging = false;
}

void TfrmGL::BuildMenu() {
    MainMenu1 = menuBar();
    MainMenu1->setObjectName("MainMenu1");
    // Keep the commands on the bar inside the window on every desktop.
    MainMenu1->setNativeMenuBar(false);

    auto command = [this](QWidget* parent, const char* name, const char* caption,
                          void (TfrmGL::*handler)()) {
        auto* action = new QAction(QString::fromUtf8(caption), parent);
        action->setObjectName(name);
        action->setMenuRole(QAction::NoRole);
        connect(action, &QAction::triggered, this,
                [this, handler] { Guarded([&] { (this->*handler)(); }); });
        parent->addAction(action);
        return action;
    };
    auto submenu = [](QWidget* parent, const char* name, const char* caption) {
        auto* menu = new QMenu(QString::fromUtf8(caption), parent);
        menu->setObjectName(name);
        parent->addAction(menu->menuAction());
        return menu;
    };

    N5 = submenu(MainMenu1, "N5", "Рисовать...");
    Grayface1 = submenu(N5, "Grayface1", "Чем");
    N8 = command(Grayface1, "N8", "Гранями", &TfrmGL::N8Click);
    N9 = command(Grayface1, "N9", "Линиями", &TfrmGL::N9Click);
    N10 = submenu(N5, "N10", "Сглаживание");
    N11 = command(N10, "N11", "Врубить", &TfrmGL::N11Click);
    N12 = command(N10, "N12", "Отрубить", &TfrmGL::N12Click);
    N13 = submenu(N5, "N13", "Свет");
    N14 = command(N13, "N14", "Включить", &TfrmGL::N14Click);
    N15 = command(N13, "N15", "Выключить", &TfrmGL::N15Click);
    N2 = command(MainMenu1, "N2", "Показать опции", &TfrmGL::N2Click);
    N1 = command(MainMenu1, "N1", "Выход", &TfrmGL::N1Click);
}

void TfrmGL::N8Click() {
    Terrain->DrawMode = GL_TRIANGLES;
    RequestRepaint();
}

void TfrmGL::N9Click() {
    Terrain->DrawMode = GL_LINE_LOOP;
    RequestRepaint();
}

void TfrmGL::N11Click() {
    Terrain->Smooth = 1;
    RequestRepaint();
}

void TfrmGL::N12Click() {
    Terrain->Smooth = 0;
    RequestRepaint();
}

void TfrmGL::N14Click() {
    SetLighting(true);
    RequestRepaint();
}

void TfrmGL::N15Click() {
    SetLighting(false);
    RequestRepaint();
}

// The switch acts on the view's context; the view remembers it for a recreated context.
void TfrmGL::SetLighting(bool on) {
    lighting = on;
    if (!View->context()) return;
    View->makeCurrent();
    if (on)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);
    View->doneCurrent();
}

void TfrmGL::N2Click() {
    if (Form1) Form1->ShowOptions();
}

void TfrmGL::N1Click() {
    close();
}
