#include "viewer/frmMain.h"

#include "host/AddressSpace.h"
#include "platform/Application.h"
#include "platform/Keys.h"
#include "platform/Placement.h"
#include "platform/TitleBar.h"
#include "scene/Scene.h"
#include "source/MapReasons.h"
#include "viewer/SceneGL.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <stdexcept>

TfrmGL* frmGL = nullptr;

TGLView::TGLView(TfrmGL& owner) : QOpenGLWidget(&owner), form(owner) {
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    // Black until the first frame is drawn.
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
}

// The toolkit sets a view up inside these events: once its window is made, and when it is shown or
// resized, all before the window is mapped. Held back, they leave only the view's new window,
// visibility and size. The set-up is done when the window is first exposed, before the toolkit
// composes the window's first frame, so that this frame shows the terrain, as before; a paint
// that comes first (a grab) does it then.
bool TGLView::event(QEvent* event) {
    if (heldBack) {
        switch (event->type()) {
        case QEvent::Show:
            if (QWindow* handle = window()->windowHandle()) handle->installEventFilter(this);
            return true;
        case QEvent::WindowChangeInternal:
        case QEvent::Resize:
            return true;
        case QEvent::Paint:
            SetUpHeldBack();
            break;
        default:
            break;
        }
    }
    return QOpenGLWidget::event(event);
}

bool TGLView::eventFilter(QObject* watched, QEvent* event) {
    const QWindow* handle = window()->windowHandle();
    if (event->type() == QEvent::Expose && watched == handle && handle->isExposed())
        SetUpHeldBack();
    return QOpenGLWidget::eventFilter(watched, event);
}

void TGLView::SetUpHeldBack() {
    if (!heldBack) return;
    heldBack = false;
    if (QWindow* handle = window()->windowHandle()) handle->removeEventFilter(this);
    // A resize alone: after a show and a resize of the same size, the toolkit's compositor would
    // keep the wrapper of the framebuffer the resize replaced, and the window would show black.
    QResizeEvent resize(size(), size());
    QCoreApplication::sendEvent(this, &resize);
    // An empty view is set up by the toolkit once it has a size.
    if (!size().isEmpty() && !isValid()) form.ViewCannotDraw(AddressSpaceLimited());
}

void TGLView::initializeGL() {
    Guarded([this] { form.ContextCreated(); });
}

void TGLView::resizeGL(int w, int h) {
    Guarded([&] { form.FormCanResize(w, h); });
}

// Memory that runs out inside the GL driver leaves its state unknown: the view cannot go on.
void TGLView::paintGL() {
    Guarded([this] { form.PaintScene(); }, [this] { form.ViewCannotDraw(true); });
}

void TGLView::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    Guarded([&] { form.FormMouseDown(event->button(), event->modifiers(), p.x(), p.y()); });
}

// A double click is one more press.
void TGLView::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void TGLView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    Guarded([&] { form.FormMouseMove(event->modifiers(), p.x(), p.y()); });
}

void TGLView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    Guarded([&] { form.FormMouseUp(event->button(), event->modifiers(), p.x(), p.y()); });
}

void TGLView::wheelEvent(QWheelEvent* event) {
    Guarded([&] { form.FormMouseWheel(event->angleDelta().y()); });
    event->accept();
}

TfrmGL::TfrmGL(const QString& startupMapPath) : startupMap(startupMapPath) {
    setWindowTitle(QString::fromUtf8(Caption));
    // A title bar without buttons, as far as the window manager honours the hints; on X11
    // minimising and maximising stay allowed, and WM_DELETE_WINDOW is still taken.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    KeepTitleBarHints(this, TTitleBar::MinimiseMaximise);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    View = new TGLView(*this);
    SetupPixelFormat();
    setCentralWidget(View);
    BuildMenu();

    // 640 x 480 client area, centred, before the window is shown maximised.
    View->resize(640, 480);
    const QSize restored(640, 480 + MainMenu1->sizeHint().height());
    resize(restored);
    CentreFrame(this);
    // Placed before the window manager framed it, the frame would sit half a title bar low
    // once restored.
    CentreFrameWhenSized(this, restored);
    // The border is fixed: restored, the window keeps this size.
    FixRestoredSize(this, restored);

    // As when a form's creation handler raises: the message is shown and the window still opens.
    Guarded([this] { FormCreate(); });
}

TfrmGL::~TfrmGL() {
    FormDestroy();
}

void TfrmGL::SetupPixelFormat() {
    View->setFormat(SceneSurfaceFormat());
}

void TfrmGL::FormCreate() {
    TSceneOptions start;
    start.map = startupMap;
    TBusyCursor busy;
    BuildScene(start);
}

void TfrmGL::ContextCreated() {
    InitSceneContext();
    // A recreated context gets no resize of its own.
    SetupViewCamera();
}

bool TfrmGL::FormCanResize(int, int) {
    // The view has its new size already; the camera follows it.
    SetupViewCamera();
    return true;
}

// The viewport is in device pixels, so the view fills the window on a HiDPI screen too.
void TfrmGL::SetupViewCamera() {
    if (QOpenGLContext* context = View->context()) {
        const bool wasCurrent = QOpenGLContext::currentContext() == context;
        if (!wasCurrent) View->makeCurrent();
        const qreal ratio = View->devicePixelRatioF();
        SetupCamera(qRound(View->width() * ratio), qRound(View->height() * ratio));
        if (!wasCurrent) View->doneCurrent();
    }
    RequestRepaint();
}

void TfrmGL::PaintScene() {
    // The toolkit allocates the view's buffers in its context and paints on when that fails.
    if (GLRanOutOfMemory()) return ViewCannotDraw(true);
    if (!View->isValid() || !FramebufferComplete()) return ViewCannotDraw(AddressSpaceLimited());
    DrawScene();
    if (GLRanOutOfMemory()) ViewCannotDraw(true);
}

void TfrmGL::ViewCannotDraw(bool outOfMemory) {
    if (cannotDraw) return;
    cannotDraw = true;
    // Not from inside the paint that found it: the box runs an event loop of its own. The window
    // and its GL go first, so that what they hold is free for the box.
    QMetaObject::invokeMethod(
        this,
        [this, outOfMemory] {
            hide();
            destroy();
            const QString text = outOfMemory
                                     ? ExceptionMessage(ExceptionText(std::bad_alloc()))
                                     : QStringLiteral("This system's OpenGL cannot draw the view.");
            std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                         text.toLocal8Bit().constData());
            ShowException(std::runtime_error(text.toStdString()));
            QCoreApplication::exit(1);
        },
        Qt::QueuedConnection);
}

void TfrmGL::FormDestroy() {
    if (Terrain) Terrain->Clear();
}

void TfrmGL::RequestRepaint() {
    View->update();
}

void TfrmGL::keyPressEvent(QKeyEvent* event) {
    Guarded([&] { FormKeyDown(VirtualKey(*event), event->modifiers()); });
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

// Rolling away from the user brings the camera closer; high-resolution wheels move in
// proportion to their fraction of a notch.
void TfrmGL::FormMouseWheel(int delta) {
    if (delta == 0) return;
    const double factor = std::pow(startup::NotchFactor, delta / 120.0);
    Distance = static_cast<float>(std::clamp(
        double(Distance) / factor, double(startup::Distance.min), double(startup::Distance.max)));
    SetupViewCamera();
}

QString TfrmGL::DroppedMap(const QMimeData* data) {
    if (!data || !data->hasUrls()) return {};
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls[0].isLocalFile()) return {};
    const QString path = urls[0].toLocalFile();
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QStringLiteral("bmp")) return path;
    for (const char* elevation : ElevationSuffixes())
        if (suffix == QLatin1String(elevation)) return path;
    return {};
}

// Anything but one local map file is refused here, so the pointer says no before the drop.
void TfrmGL::dragEnterEvent(QDragEnterEvent* event) {
    if (DroppedMap(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void TfrmGL::dropEvent(QDropEvent* event) {
    const QString path = DroppedMap(event->mimeData());
    if (path.isEmpty()) return event->ignore();
    event->acceptProposedAction();
    emit MapDropped(path);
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

// The one place the switch changes. It acts on the view's context; a context made later gets it
// from the shared state.
void TfrmGL::SetLighting(bool on) {
    Lighting = on;
    if (!View->context()) return;
    View->makeCurrent();
    ApplyLighting();
    View->doneCurrent();
}

void TfrmGL::N2Click() {
    emit OptionsRequested();
}

void TfrmGL::N1Click() {
    close();
}
