// The main window on the real GL: start-up, camera, paint, failures.

#include "WindowTestFixture.h"
#include "app/Desktop.h"
#include "app/Program.h"
#include "bitmap/Bitmap.h"
#include "mesh/Mesh.h"
#include "options/menu.h"
#include "platform/Application.h"
#include "render/Frame.h"
#include "scene/Scene.h"
#include "viewer/SceneGL.h"
#include "viewer/frmMain.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenuBar>
#include <QOpenGLContext>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QStandardPaths>
#include <QWindow>

#include <GL/gl.h>

#include <new>

using fixture::RGB;
using gui::GuiTest;

namespace {

// Red top half, blue bottom half: lines drawn in them and their blends only.
fixture::Bytes TwoColourMap() {
    return fixture::Encode(64, 64, {}, [](int, int y) {
        return y < 32 ? RGB{255, 0, 0} : RGB{0, 0, 255};
    });
}

struct Box {
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
    int Width() const { return right - left; }
    double MiddleY() const { return (top + bottom) / 2.0; }
};

Box BoundsOf(const QImage& image, const std::function<bool(QRgb)>& select) {
    Box b;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (select(image.pixel(x, y))) {
                b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
            }
    return b;
}

bool GlEnabled(TfrmGL& w, GLenum what) {
    w.View->makeCurrent();
    const bool on = glIsEnabled(what);
    w.View->doneCurrent();
    return on;
}

} // namespace

TEST(ErrorHandler, AppendsAFullStopAfterCharactersThatSortAfterIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"Cannot open file land 1.bmp", "Cannot open file land 1.bmp."},
        {"Bitmap image is not valid", "Bitmap image is not valid."},
        {"ends with a stop.", "ends with a stop."},
        {"ends with a bang!", "ends with a bang!"},
        {"(1, 2)", "(1, 2)"},
        {"число 5", "число 5."},
        {"карта", "карта."},
        {"", ""},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(ExceptionMessage(QString::fromUtf8(text)), QString::fromUtf8(shown)) << text;
    EXPECT_EQ(ExceptionMessage(ExceptionText(std::bad_alloc())), QString("Out of memory."));
    EXPECT_EQ(ExceptionText(EInvalidGraphic("Bitmap image is not valid")),
              QString("Bitmap image is not valid"));
}

TEST_F(GuiTest, StartsWithTheWindowSettingsAndRenderState) {
    WriteMap(TwoColourMap());
    StartProgram();
    EXPECT_EQ(window->windowTitle(), QString("Koberan 3D Landscape by Tamrik"));
    EXPECT_EQ(window->centralWidget(), window->View);
    EXPECT_FALSE(options->isVisible()) << "the options dialog starts hidden";
    EXPECT_EQ(RotX, 45.0f);
    ASSERT_TRUE(Terrain);
    EXPECT_EQ(Terrain->VertexCount, 65 * 65);
    EXPECT_EQ(Terrain->DrawMode, static_cast<unsigned>(GL_LINE_LOOP));
    EXPECT_EQ(Terrain->UseColors, 1);
    EXPECT_EQ(Terrain->UseTexCoords, 1);
    EXPECT_EQ(Terrain->Smooth, 0);
    EXPECT_TRUE(window->View->format().depthBufferSize() > 0);
    EXPECT_TRUE(GlEnabled(*window, GL_DEPTH_TEST));
    EXPECT_TRUE(GlEnabled(*window, GL_CULL_FACE));
    EXPECT_TRUE(GlEnabled(*window, GL_LIGHT0));
    EXPECT_TRUE(GlEnabled(*window, GL_COLOR_MATERIAL));
    EXPECT_FALSE(GlEnabled(*window, GL_LIGHTING));
    EXPECT_FALSE(GlEnabled(*window, GL_NORMALIZE));
    window->View->makeCurrent();
    GLfloat clear[4] = {-1, -1, -1, -1};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    window->View->doneCurrent();
    EXPECT_EQ((std::vector<GLfloat>(clear, clear + 4)), (std::vector<GLfloat>{0, 0, 0, 1}))
        << "cleared to opaque black";
}

TEST_F(GuiTest, DrawsOutlinesInTheMapsOwnColoursTilted) {
    WriteMap(TwoColourMap());
    StartProgram();
    const QImage image = Grab();
    int lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if ((p & 0xffffff) == 0) continue;
            ++lit;
            // Only red, blue and their blends, unlit.
            ASSERT_EQ(qGreen(p), 0) << x << "," << y;
            ASSERT_NEAR(qRed(p) + qBlue(p), 255, 3) << x << "," << y;
        }
    EXPECT_GT(lit, image.width() * image.height() / 20);
    EXPECT_LT(lit, image.width() * image.height() / 2) << "outlines, not filled triangles";

    // Tilted towards the viewer: the map's top row is higher up the window and narrower.
    const Box red = BoundsOf(image, [](QRgb p) { return qRed(p) > 200 && qBlue(p) < 30; });
    const Box blue = BoundsOf(image, [](QRgb p) { return qBlue(p) > 200 && qRed(p) < 30; });
    EXPECT_LT(red.MiddleY(), blue.MiddleY());
    EXPECT_LT(red.Width(), blue.Width());

    EXPECT_TRUE(gui::SameImage(Grab(), image, "SecondPaint"))
        << "a second paint without a change draws the same picture";
}

TEST_F(GuiTest, ViewportAndAspectFollowTheClientSize) {
    WriteMap(TwoColourMap());
    StartProgram(400, 300);
    for (const QSize size : {QSize(400, 300), QSize(600, 200), QSize(250, 500)}) {
        window->View->setFixedSize(size);
        gui::Drain();
        const double ratio = window->View->devicePixelRatioF();
        window->View->makeCurrent();
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        GLfloat projection[16];
        glGetFloatv(GL_PROJECTION_MATRIX, projection);
        window->View->doneCurrent();
        EXPECT_EQ(viewport[2], qRound(size.width() * ratio));
        EXPECT_EQ(viewport[3], qRound(size.height() * ratio));
        EXPECT_NEAR(projection[5] / projection[0], double(size.width()) / size.height(), 1e-4);
        EXPECT_NEAR(projection[5], 1 / std::tan(M_PI / 8), 1e-4) << "45 degree field of view";
        // Depth from 0.5 to 30 units: (far + near) / (near - far), 2 far near / (near - far).
        EXPECT_NEAR(projection[10], 30.5 / -29.5, 1e-5);
        EXPECT_NEAR(projection[14], 30 / -29.5, 1e-5);
        if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) {
            EXPECT_GT(ratio, 1.0);
        }
    }
}

namespace {

// The centre of the pixels select() takes.
QPointF CentreOf(const QImage& image, const std::function<bool(QRgb)>& select) {
    double x = 0, y = 0;
    int n = 0;
    for (int j = 0; j < image.height(); ++j)
        for (int i = 0; i < image.width(); ++i)
            if (select(image.pixel(i, j))) x += i, y += j, ++n;
    return n ? QPointF(x / n, y / n) : QPointF(-1, -1);
}

} // namespace

// The spin turns the map about its own vertical axis before the tilt: turned a quarter, the map's
// top half (red) lies on the left and its bottom half (blue) on the right, at one height. Tilted
// before the spin, the red half would lie up and to the left. The blue has the red's luminance,
// so both halves are flat at one height.
TEST_F(GuiTest, TheSpinTurnsTheMapBeforeTheTilt) {
    WriteMap(fixture::Encode(64, 64, {}, [](int, int y) {
        return y < 32 ? RGB{255, 0, 0} : RGB{0, 82, 255};
    }));
    StartProgram(400, 300);
    RotY = 90;
    const QImage image = Grab();
    const QPointF red = CentreOf(image, [](QRgb p) { return qRed(p) > 200 && qBlue(p) < 30; });
    const QPointF blue = CentreOf(image, [](QRgb p) { return qBlue(p) > 200 && qRed(p) < 30; });
    ASSERT_GE(red.x(), 0) << "no red";
    ASSERT_GE(blue.x(), 0) << "no blue";
    EXPECT_LT(red.x(), 200 - 40);
    EXPECT_GT(blue.x(), 200 + 40);
    EXPECT_NEAR(red.y(), blue.y(), 6) << "red at " << red.y() << ", blue at " << blue.y();
}

TEST_F(GuiTest, ZeroHeightClientDoesNotDivideByZero) {
    WriteMap(TwoColourMap());
    StartProgram();
    window->View->makeCurrent();
    SetupCamera(300, 0);
    GLfloat projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    window->View->doneCurrent();
    for (float v : projection) EXPECT_TRUE(std::isfinite(v));
}

fixture::Bytes Truncated() {
    fixture::Bytes b = fixture::Solid(50, 50, {});
    b.resize(500);
    return b;
}

struct StartupFailure {
    const char* name;
    bool writeFile;
    fixture::Bytes bytes;
    const char* message;
    friend void PrintTo(const StartupFailure& c, std::ostream* os) { *os << c.name; }
};

class StartupFailureTest : public GuiTest, public ::testing::WithParamInterface<StartupFailure> {};

// The message names the file; the window still opens black, paints survive.
TEST_P(StartupFailureTest, ShowsTheMessageAndOpensTheWindow) {
    const StartupFailure& c = GetParam();
    if (c.writeFile) WriteMap(c.bytes);
    gui::MessageBoxCatcher catcher;
    StartProgram();
    ASSERT_EQ(catcher.boxes.size(), 1u);
    const auto& box = catcher.boxes[0];
    EXPECT_EQ(box.text, QString(c.message));
    EXPECT_EQ(box.title, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_TRUE(box.onlyOk);
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(Terrain);
    EXPECT_EQ(Terrain->FaceCount, 0);
    EXPECT_EQ(Terrain->DrawMode, static_cast<unsigned>(GL_LINE_LOOP));
    EXPECT_EQ(Terrain->UseColors, 1);
    EXPECT_EQ(Terrain->UseTexCoords, 1);
    EXPECT_EQ(HeightMap->Width(), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(gui::LitPixels(Grab()), 0);
    window->N8Click();
    window->N14Click();
    gui::Drain();
    EXPECT_EQ(gui::LitPixels(Grab()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, StartupFailureTest,
    ::testing::Values(StartupFailure{"Missing", false, {}, "Cannot open file land 1.bmp."},
                      StartupFailure{"NotABitmap",
                                     true,
                                     {'G', 'I', 'F', '8', '9', 'a', 0, 0},
                                     "Bitmap image is not valid."},
                      StartupFailure{"Truncated", true, Truncated(), "Bitmap image is not valid."}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(GuiTest, RenderStateIsSetUpAgainOnANewContext) {
    WriteMap(TwoColourMap());
    StartProgram();
    window->N14Click();
    const QImage before = Grab();
    // Reparenting a GL widget into another top-level window makes the toolkit recreate its context.
    QWidget other;
    window->View->setParent(&other);
    window->View->show();
    other.show();
    ASSERT_TRUE(gui::Exposed(&other));
    gui::Drain();
    window->View->setParent(window);
    window->setCentralWidget(window->View);
    window->View->setFixedSize(480, 360);
    window->View->show();
    ASSERT_TRUE(gui::WaitFor([&] { return window->View->isValid(); }));
    gui::Drain();
    EXPECT_TRUE(GlEnabled(*window, GL_DEPTH_TEST));
    EXPECT_TRUE(GlEnabled(*window, GL_LIGHTING)) << "the lighting switch survives the new context";
    const QImage after = Grab();
    EXPECT_TRUE(gui::SameImage(after, before, "NewContext"));
}

// Showing the window leaves the view's GL alone, so that the window is mapped without waiting for
// it (the toolkit would make the context and draw a first frame inside show()); the GL starts at
// the window's first exposure, and the first frame is the terrain's.
TEST_F(GuiTest, TheViewsGLStartsAtTheWindowsFirstExposure) {
    WriteMap(TwoColourMap());
    program = std::make_unique<TProgram>();
    window = &program->Window();
    frames = std::make_unique<QSignalSpy>(window->View, &QOpenGLWidget::frameSwapped);
    // What the X server holds in the view's area once the window's first frame is presented.
    QImage firstOnScreen;
    QObject::connect(window->View, &QOpenGLWidget::frameSwapped, window->View, [&] {
        if (!firstOnScreen.isNull()) return;
        const QPoint at = window->View->mapTo(window, QPoint(0, 0));
        firstOnScreen = window->screen()
                            ->grabWindow(window->winId(), at.x(), at.y(), window->View->width(),
                                         window->View->height())
                            .toImage();
    });
    // As main() does: the native window first (the view is told of it), then shown maximised.
    window->winId();
    window->showMaximized();
    EXPECT_EQ(window->View->context(), nullptr) << "the view's GL was set up before the map";
    EXPECT_FALSE(window->View->isValid());
    ASSERT_TRUE(gui::Exposed(window));
    ASSERT_TRUE(WaitForPaintAfter(0)) << "the view never painted";
    ASSERT_TRUE(window->View->isValid());
    ASSERT_FALSE(firstOnScreen.isNull());
    EXPECT_GT(gui::LitPixels(firstOnScreen), firstOnScreen.width() * firstOnScreen.height() / 50)
        << "the window's first frame does not show the terrain";
    const QImage shown = Shown();
    const double ratio = window->View->devicePixelRatioF();
    EXPECT_EQ(shown.size(), window->View->size() * ratio) << "set up at a size it no longer has";
    // The frame drawn at the set-up is the one every later paint of the same view draws.
    EXPECT_TRUE(gui::SameImage(Grab(), shown, "FirstExposure"));
}

// The probe answers on its thread what the scene's context check answers here, the surface first;
// asked again, the same; one never asked is waited for when it goes.
TEST(ContextProbe, AnswersAsTheContextCheckDoes) {
    if (!gui::HaveDisplay()) GTEST_SKIP() << "no display: the probe needs Xvfb";
    const bool here = SceneContextAvailable();
    ASSERT_TRUE(here) << "no GL on this display";
    {
        TContextProbe probe;
        EXPECT_TRUE(probe.SurfaceAvailable());
        EXPECT_EQ(probe.Available(), here);
        EXPECT_EQ(probe.Available(), here);
        EXPECT_TRUE(probe.SurfaceAvailable());
    }
    { const TContextProbe unasked; }
    TContextProbe wholeFirst;
    EXPECT_EQ(wholeFirst.Available(), here);
    EXPECT_TRUE(wholeFirst.SurfaceAvailable());
}

// Before it is shown maximised the window has a 640 x 480 client area, centred on the screen.
TEST_F(GuiTest, BeforeShowingTheClientAreaIs640By480Centred) {
    WriteMap(TwoColourMap());
    program = std::make_unique<TProgram>();
    window = &program->Window();
    EXPECT_EQ(window->View->size(), QSize(640, 480));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_NEAR(window->geometry().center().x(), screen.center().x(), 2);
    EXPECT_NEAR(window->geometry().center().y(), screen.center().y(), 2);
    EXPECT_TRUE(window->windowFlags() & Qt::CustomizeWindowHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowCloseButtonHint)
        << "no buttons in the title bar";
    EXPECT_FALSE(window->windowFlags() & Qt::WindowSystemMenuHint);
}

namespace {

// Every size the watched widget takes.
class SizeLog : public QObject {
public:
    explicit SizeLog(QWidget* widget) : target(widget) { widget->installEventFilter(this); }
    ~SizeLog() override {
        if (target) target->removeEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == target && event->type() == QEvent::Resize)
            sizes.push_back(static_cast<QResizeEvent*>(event)->size());
        return false;
    }
    std::vector<QSize> sizes;

private:
    QPointer<QWidget> target;
};

} // namespace

// As a user does it, through the window manager: a double click on the title restores the
// maximised window to a 640 x 480 client area with its frame centred; dragging the border's
// corner leaves that size alone; a second double click fills the screen again. The camera follows
// every size the view takes.
TEST_F(GuiTest, RestoredTheBorderIsFixedAndADoubleClickOnTheTitleMaximisesAgain) {
    for (const char* tool : {"xdotool", "xprop"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << "no " << tool;
    WriteMap(TwoColourMap());
    program = std::make_unique<TProgram>();
    window = &program->Window();
    window->showMaximized();
    ASSERT_TRUE(gui::Exposed(window));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_TRUE(gui::WaitFor([&] {
        return window->View->width() > 640 && window->frameGeometry() != window->geometry();
    }));
    const QSize full = window->View->size();
    EXPECT_GT(full.height(), 480);

    auto viewportIs = [&](QSize size) {
        window->View->makeCurrent();
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        window->View->doneCurrent();
        const double ratio = window->View->devicePixelRatioF();
        return viewport[2] == qRound(size.width() * ratio) &&
               viewport[3] == qRound(size.height() * ratio);
    };
    EXPECT_TRUE(gui::WaitFor([&] { return viewportIs(full); }));
    // What the window manager is told: resize steps only while restored, since some window
    // managers keep to them when they maximise a window.
    auto steps = [&] {
        return fixture::RunTool(
                   {"xprop", "-id", std::to_string(window->winId()), "WM_NORMAL_HINTS"})
                   .out.find("resize increment: 32767 by 32767") != std::string::npos;
    };
    EXPECT_TRUE(gui::WaitFor([&] { return !steps(); })) << "maximised at start-up";
    auto doubleClickTitle = [&] {
        const QRect frame = window->frameGeometry();
        const QPoint title(frame.center().x(), (frame.top() + window->geometry().top()) / 2);
        return gui::UserDoes({"mousemove", "--sync", QString::number(title.x()),
                              QString::number(title.y()), "click", "--repeat", "2", "--delay", "20",
                              "1"});
    };
    SizeLog log(window->View);

    ASSERT_TRUE(doubleClickTitle());
    EXPECT_TRUE(gui::WaitFor([&] { return window->View->size() == QSize(640, 480); }))
        << window->View->width() << "x" << window->View->height();
    EXPECT_FALSE(window->windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(gui::WaitFor([&] { return viewportIs(QSize(640, 480)); }));
    EXPECT_TRUE(gui::WaitFor(steps)) << "restored";
    EXPECT_TRUE(gui::WaitFor([&] {
        const QRect frame = window->frameGeometry();
        return std::abs(frame.center().x() - screen.center().x()) <= 1 &&
               std::abs(frame.center().y() - screen.center().y()) <= 1;
    })) << "frame "
        << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
        << window->frameGeometry().width() << "x" << window->frameGeometry().height() << ", screen "
        << screen.width() << "x" << screen.height();

    // The bottom right corner of the frame is the window manager's resize grip.
    const QPoint corner = window->frameGeometry().bottomRight() - QPoint(2, 2);
    EXPECT_TRUE(gui::UserDoes({"mousemove", "--sync", QString::number(corner.x()),
                               QString::number(corner.y()), "mousedown", "1", "mousemove", "--sync",
                               QString::number(corner.x() + 60), QString::number(corner.y() + 30),
                               "mousemove", "--sync", QString::number(corner.x() + 100),
                               QString::number(corner.y() + 50), "mouseup", "1"}));

    // The window manager handles the drag before the clicks that follow it.
    ASSERT_TRUE(doubleClickTitle());
    EXPECT_TRUE(gui::WaitFor([&] { return window->View->size() == full; }))
        << window->View->width() << "x" << window->View->height();
    EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(gui::WaitFor([&] { return viewportIs(full); }));
    EXPECT_TRUE(gui::WaitFor([&] { return !steps(); })) << "maximised again";
    for (const QSize size : log.sizes)
        EXPECT_TRUE(size == full || size == QSize(640, 480))
            << "the view was " << size.width() << "x" << size.height();
}
