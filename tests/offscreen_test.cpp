// Offscreen frames: against a QOpenGLWidget's grab, between the two GLs, with no display server
// at all (a child process of this binary), and their errors.

#include "ProcessQt.h"
#include "TestSupport.h"
#include "offscreen/Offscreen.h"
#include "viewer/SceneGL.h"

#include <QApplication>
#include <QDir>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QTemporaryDir>
#include <QTest>

#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

// Renders one fixed-function OpenGL scene by several routes and requires the resulting images to
// agree: a shown QOpenGLWidget, RenderOffscreen with Qt's GL, RenderOffscreen with surfaceless
// EGL, and a child process started without a display server. DrawTestScene is the shared picture,
// and RenderScene wraps it for the offscreen calls. For the child, RunChild starts this same
// binary with a flag naming an output file; main spots the flag, hands over to ChildMain, and the
// frame comes back as a PNG with the platform and GL names on stdout. Other tests cover frame
// orientation, context restoration, bad sizes, throwing draws and the choice of Qt platform. Main
// prepares the platform before it constructs the application, in parent and child alike.
constexpr char childFlag[] = "--offscreen-child=";

using gui::HaveDisplay;
using gui::SameImage;

// The window's own format, multisampled or not.
QSurfaceFormat WindowFormat(int samples = -1) {
    QSurfaceFormat format = SceneSurfaceFormat();
    format.setSamples(samples);
    return format;
}

// Each channel is a whole number of 255ths, so the clear colour built from it lands back on
// exactly 10, 20, 30 in an 8-bit buffer and can be compared for equality.
const QRgb background = qRgb(10, 20, 30);

// A perspective scene whose picture depends on the depth test, smooth shading, lighting, line
// rasterisation and the row order: a red triangle in front of a larger green one drawn after it
// (the centre is red only with the depth test), a lit blue band across the top and a yellow line
// loop near the bottom.
void DrawTestScene(QSize size) {
    // Alpha is cleared to 0 on purpose: the frame must still read back as opaque, which a test on
    // the corner pixel checks.
    glClearColor(qRed(background) / 255.f, qGreen(background) / 255.f, qBlue(background) / 255.f,
                 0.f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The height divides here, so callers must pass a non-empty size. The near and far planes at 1
    // and 10 enclose the scene, which sits about 5 units from the eye.
    gluPerspective(45.0, double(size.width()) / size.height(), 1.0, 10.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.f, 0.f, -5.f);
    glRotatef(10.f, 0.f, 1.f, 0.f);

    glBegin(GL_TRIANGLES);
    glColor3f(1.f, 0.f, 0.f);
    glVertex3f(-0.8f, -0.6f, 0.5f);
    glColor3f(1.f, 0.3f, 0.3f);
    glVertex3f(0.8f, -0.6f, 0.5f);
    glColor3f(0.9f, 0.1f, 0.1f);
    glVertex3f(0.f, 0.8f, 0.5f);
    // At the middle of the frame this triangle lies at a depth of about z = -0.18, behind the red
    // one at 0.5. Drawn second, it would cover the red if the depth test were off.
    glColor3f(0.f, 1.f, 0.f);
    glVertex3f(-1.4f, -1.f, -0.5f);
    glColor3f(0.2f, 0.8f, 0.2f);
    glVertex3f(1.4f, -1.f, -0.5f);
    glColor3f(0.1f, 0.9f, 0.4f);
    glVertex3f(0.f, 1.2f, 0.2f);
    glEnd();

    // Lighting goes on only after the triangles, which therefore keep their plain vertex colours.
    // Colour material makes glColor3f feed the lit material; without it the band would take the
    // default grey.
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    const GLfloat light[] = {0.5f, 1.f, 1.f, 0.f};
    // A fourth component of 0 makes the light directional. GL transforms the direction by the
    // modelview matrix in force at this call, so it has to follow the rotation above to turn with
    // the scene.
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    glBegin(GL_QUADS);
    glColor3f(0.2f, 0.3f, 1.f);
    glNormal3f(0.f, 0.3f, 1.f);
    glVertex3f(-2.f, 1.3f, 0.f);
    glNormal3f(0.f, -0.3f, 1.f);
    glVertex3f(2.f, 1.3f, 0.f);
    glNormal3f(0.3f, 0.f, 1.f);
    glVertex3f(2.f, 1.6f, 0.f);
    glNormal3f(-0.3f, 0.f, 1.f);
    glVertex3f(-2.f, 1.6f, 0.f);
    glEnd();
    // Turned off again so that the line loop stays pure yellow, and so that a repaint in the same
    // context starts with unlit triangles.
    glDisable(GL_LIGHTING);

    glBegin(GL_LINE_LOOP);
    glColor3f(1.f, 1.f, 0.f);
    glVertex3f(-1.5f, -1.5f, 0.6f);
    glVertex3f(1.5f, -1.5f, 0.6f);
    glVertex3f(0.f, -1.2f, 0.6f);
    glEnd();
}

// Asks both Qt and EGL, because Qt tracks just the contexts made current through its own classes.
// A context left behind by direct EGL calls would show up in the second check alone.
bool NoContextCurrent() {
    return QOpenGLContext::currentContext() == nullptr && eglGetCurrentContext() == EGL_NO_CONTEXT;
}

// The plain widget the window's GL view is: its grab is what an offscreen frame must equal.
class SceneWidget : public QOpenGLWidget {
public:
    // Counts finished paints, so a test can wait for a real frame before it grabs one.
    int paints = 0;

protected:
    void paintGL() override {
        // The widget's size is in logical units while GL draws in device pixels. The comparison
        // test computes its offscreen size with the same product, so both pictures have equal
        // dimensions.
        DrawTestScene(size() * devicePixelRatioF());
        ++paints;
    }
};

// The size serves twice, as the frame's dimensions and as the scene's aspect ratio. It must not be
// empty, since DrawTestScene divides by the height.
OffscreenResult RenderScene(QSize size, OffscreenGL gl, const QSurfaceFormat& format) {
    return RenderOffscreen(
        size, format, [size] { DrawTestScene(size); }, gl);
}

// Runs this binary as a child without a display server, rendering the scene at `size`.
struct Child {
    // The defaults describe a failure: a child that does not finish keeps crashed as true and
    // exitCode as -1, so the callers' checks fail and print err.
    int exitCode = -1;
    bool crashed = true;
    QString out, err;
    QImage image;
};

// The PNG lives in a temporary directory that is deleted on return, so the image is loaded into
// the result before then. The command passed in decides the child's display and environment; its
// arguments and timeout are overwritten here.
Child RunChild(QSize size, fixture::TCommand command) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("frame.png"));
    // The child gets two arguments after the program name, for instance the flag joined to the
    // file path and then "320x240". Main recognises the child by exactly this shape.
    command.args = fixture::Args(QCoreApplication::applicationFilePath(),
                                 {QString::fromLatin1(childFlag) + file,
                                  QStringLiteral("%1x%2").arg(size.width()).arg(size.height())});
    command.timeout = std::chrono::minutes(1);
    const fixture::TResult run = fixture::Run(command);
    Child child;
    if (!run.finished) {
        child.err = QStringLiteral("did not finish: ") + QString::fromStdString(run.Describe());
        return child;
    }
    // Death by a signal counts as a crash; an ordinary non-zero exit does not, and is reported
    // through exitCode.
    child.crashed = run.signal != 0;
    child.exitCode = run.exitCode;
    child.out = QString::fromLocal8Bit(run.out);
    child.err = QString::fromLocal8Bit(run.err);
    // A missing or unreadable file leaves the image null, which is what the test without any GL
    // expects.
    child.image.load(file);
    return child;
}

// This binary as a child with no display server.
fixture::TCommand NoDisplayServer() {
    fixture::TCommand command;
    command.display = fixture::TDisplay::None;
    return command;
}

// The child: what `koberan3d --render` does around its paint.
int ChildMain(int argc, char** argv, const char* file, QSize size) {
    // Has to come before the application object, because Qt loads its platform plugin while that
    // object is constructed.
    const OffscreenPlatform platform = PrepareOffscreenPlatform();
    QGuiApplication application(argc, argv);
    const OffscreenResult result = RenderScene(size, OffscreenGL::Automatic, WindowFormat());
    if (!result.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(result.error));
        return 1;
    }
    if (!result.image.save(QString::fromLocal8Bit(file))) {
        std::fprintf(stderr, "could not write %s\n", file);
        return 1;
    }
    // Each value ends its line, so the parent can match "platform=offscreen\n" in full and not
    // just a prefix of a longer name.
    std::printf("platform=%s\nused=%s\n", qPrintable(QGuiApplication::platformName()),
                qPrintable(OffscreenGLName(result.used)));
    return 0;
}

// Gives the suites readable names: -1 becomes "WindowFormat" and 4 becomes "Multisampled".
// GoogleTest requires the names within one suite to differ, so a second positive sample count
// would need a new name here.
std::string SamplesName(const ::testing::TestParamInfo<int>& p) {
    return p.param > 0 ? "Multisampled" : "WindowFormat";
}

// Treats whatever is not Qt as EGL, which suits the two values instantiated below.
std::string GLName(const ::testing::TestParamInfo<OffscreenGL>& p) {
    return p.param == OffscreenGL::Qt ? "Qt" : "EglSurfaceless";
}

} // namespace

// ---- Offscreen against the window's own way of drawing ----

class AgainstTheWidget : public ::testing::TestWithParam<int> {};

TEST_P(AgainstTheWidget, QtFrameEqualsTheGrabPixelForPixel) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display: Xvfb did not start";
    SceneWidget widget;
    widget.setFormat(WindowFormat(GetParam()));
    widget.setFixedSize(320, 240);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    // Exposure alone does not prove that paintGL has run, so the test also waits for the paint
    // counter before grabbing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget.paints > 0; }));
    const QImage grab = widget.grabFramebuffer();
    const QSize size = widget.size() * widget.devicePixelRatioF();

    // Uses the same sample count as the widget, since a different one would change the edge pixels
    // and break the exact comparison.
    const OffscreenResult frame = RenderScene(size, OffscreenGL::Qt, WindowFormat(GetParam()));
    ASSERT_EQ(frame.error, QString());
    EXPECT_EQ(frame.used, OffscreenGL::Qt);
    EXPECT_EQ(frame.image.format(), QImage::Format_RGB32);
    EXPECT_TRUE(SameImage(frame.image, grab,
                          "offscreen_qt_vs_widget_samples" + std::to_string(GetParam())));
}

// A sample count of -1 is QSurfaceFormat's unset value, so that run keeps the format's default; 4
// asks for multisampling explicitly.
INSTANTIATE_TEST_SUITE_P(Samples, AgainstTheWidget, ::testing::Values(-1, 4), SamplesName);

// ---- Each GL on its own ----

class EachGL : public ::testing::TestWithParam<OffscreenGL> {
protected:
    void SetUp() override {
        // Only the Qt variant needs a display to run; the EGL variant goes ahead without one.
        // Skipping in SetUp keeps the test body from running.
        if (GetParam() == OffscreenGL::Qt && !HaveDisplay())
            GTEST_SKIP() << "no display: Xvfb did not start";
    }
};

TEST_P(EachGL, DrawsTopDownWithDepthAndAViewportOfTheWholeFrame) {
    const QSize size(200, 150);
    // Filled from inside the draw callback, because the frame's context is no longer current once
    // RenderOffscreen has returned.
    GLint viewport[4] = {};
    const OffscreenResult frame = RenderOffscreen(
        size, WindowFormat(),
        [&] {
            glGetIntegerv(GL_VIEWPORT, viewport);
            DrawTestScene(size);
        },
        GetParam());
    ASSERT_EQ(frame.error, QString());
    EXPECT_EQ(frame.used, GetParam());
    ASSERT_EQ(frame.image.size(), size);
    EXPECT_EQ(frame.image.format(), QImage::Format_RGB32);
    EXPECT_EQ((std::vector<GLint>(viewport, viewport + 4)), (std::vector<GLint>{0, 0, 200, 150}));

    // The red triangle's colours blend here to roughly red 244 and green 33. The green triangle
    // would give a red value far below 200, so these limits show which one is in front.
    const QRgb centre = frame.image.pixel(100, 75);
    EXPECT_GT(qRed(centre), 200) << "the nearer red triangle hides the green one";
    EXPECT_LT(qGreen(centre), 120);
    // Five units away, a 45 degree view reaches 5 × tan(22.5°) ≈ 2.07 up from the centre. The band
    // from y = 1.3 to 1.6 therefore covers about rows 17 to 28 of 150, and row 22 falls inside it.
    // An upside-down frame would show it near the bottom.
    const QRgb top = frame.image.pixel(100, 22);
    EXPECT_GT(qBlue(top), qRed(top) + 50) << "the blue band is at the top";
    // A corner that no shape reaches. The mask drops alpha, so colour and opacity are checked
    // separately.
    EXPECT_EQ(frame.image.pixel(2, 2) & 0xffffffu, background & 0xffffffu);
    EXPECT_EQ(qAlpha(frame.image.pixel(2, 2)), 255) << "cleared with alpha 0, read as opaque";
}

// One white pixel cleared at GL's origin must come back bottom-left, whatever the width.
TEST_P(EachGL, GLsOriginComesBackBottomLeftAtAnySize) {
    // Odd widths and both wide and tall shapes expose mistakes in row stride or swapped
    // dimensions. The 1×1 frame checks the smallest size but cannot reveal a flip, since its top
    // and bottom rows are the same.
    const QSize sizes[] = {{1, 1}, {7, 3}, {3, 7}, {641, 479}};
    for (const QSize size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        const OffscreenResult frame = RenderOffscreen(
            size, WindowFormat(),
            [] {
                glClearColor(0.f, 0.f, 0.f, 1.f);
                glClear(GL_COLOR_BUFFER_BIT);
                // Limits the second clear to one pixel. The test is still enabled when the
                // callback returns, so the finished frame has to come out right with that state
                // left on.
                glEnable(GL_SCISSOR_TEST);
                glScissor(0, 0, 1, 1);
                glClearColor(1.f, 1.f, 1.f, 1.f);
                glClear(GL_COLOR_BUFFER_BIT);
                // With 4-byte pixels, these two settings would place rows 24 bytes apart (5 × 4 =
                // 20, rounded up to a multiple of 8) whatever the frame's width, and so scramble
                // the image if they reached the read-back.
                glPixelStorei(GL_PACK_ALIGNMENT, 8); // must not change the read-back
                glPixelStorei(GL_PACK_ROW_LENGTH, 5);
            },
            GetParam());
        ASSERT_EQ(frame.error, QString());
        ASSERT_EQ(frame.image.size(), size);
        // Counting white pixels catches a stray or duplicated one, which the single position check
        // below would miss.
        int white = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                white += frame.image.pixel(x, y) == qRgb(255, 255, 255);
        EXPECT_EQ(white, 1);
        // GL's row 0 is the image's last row: in the 7×3 frame the white pixel belongs at (0, 2),
        // and an unflipped read-back would put it at (0, 0).
        EXPECT_EQ(frame.image.pixel(0, size.height() - 1), qRgb(255, 255, 255));
    }
}

TEST_P(EachGL, RepeatedCallsGiveTheSameFrameAndLeaveNoContextCurrent) {
    const QSize size(96, 64);
    QImage first;
    // The first frame is the reference for the next two, so state leaking from one call into
    // another would show as a difference.
    for (int i = 0; i < 3; ++i) {
        const OffscreenResult frame = RenderScene(size, GetParam(), WindowFormat());
        ASSERT_EQ(frame.error, QString()) << "call " << i;
        EXPECT_TRUE(NoContextCurrent()) << "after call " << i;
        if (i == 0)
            first = frame.image;
        else
            EXPECT_TRUE(SameImage(frame.image, first, "offscreen_repeat"));
    }
}

TEST_P(EachGL, TheCallersContextIsCurrentAgainAfterwards) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display: the caller's context is Qt's";
    // The surface is declared before the context, so the context is destroyed first.
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext caller;
    ASSERT_TRUE(caller.create());
    ASSERT_TRUE(caller.makeCurrent(&surface));
    const OffscreenResult frame = RenderScene({32, 32}, GetParam(), WindowFormat());
    ASSERT_EQ(frame.error, QString());
    EXPECT_EQ(QOpenGLContext::currentContext(), &caller);
    // Expected even though the caller's context is current, so this holds only where Qt creates
    // its context without EGL, as with GLX. It shows that the EGL variant has released its own
    // context.
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    EXPECT_NE(glGetString(GL_VERSION), nullptr) << "the caller's GL answers";
    caller.doneCurrent();
}

// The exception must reach the caller unchanged, with the context released on the way out. The
// ordinary render afterwards proves that the failed call did not spoil the next one.
TEST_P(EachGL, ADrawThatThrowsLeavesNothingBehind) {
    EXPECT_THROW(
        RenderOffscreen(
            {16, 16}, WindowFormat(), [] { throw std::runtime_error("paint failed"); }, GetParam()),
        std::runtime_error);
    EXPECT_TRUE(NoContextCurrent());
    const OffscreenResult frame = RenderScene({16, 16}, GetParam(), WindowFormat());
    EXPECT_EQ(frame.error, QString());
}

TEST_P(EachGL, EmptyOrOversizedFramesAreErrorsAndDrawNothing) {
    // The last row is large enough that multiplying its sides would overflow an int, so it needs a
    // check on each side and not on the area.
    const struct {
        QSize size;
        const char* says;
    } cases[] = {
        {{0, 0}, "0×0 is empty"},
        {{0, 10}, "0×10 is empty"},
        {{10, 0}, "10×0 is empty"},
        {{-1, 5}, "-1×5 is empty"},
        {{MaxOffscreenSide + 1, 1}, "16385×1 exceeds 16384"},
        {{1, MaxOffscreenSide + 1}, "1×16385 exceeds 16384"},
        {{1 << 30, 1 << 30}, "exceeds 16384"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        // Set by the callback, to prove that a bad size is rejected before any drawing.
        bool drew = false;
        const OffscreenResult frame = RenderOffscreen(
            c.size, WindowFormat(), [&] { drew = true; }, GetParam());
        // The expected texts contain a multiplication sign, hence the UTF-8 conversion.
        EXPECT_TRUE(frame.error.contains(QString::fromUtf8(c.says))) << frame.error.toStdString();
        EXPECT_TRUE(frame.image.isNull());
        EXPECT_FALSE(drew);
        EXPECT_TRUE(NoContextCurrent());
    }
}

INSTANTIATE_TEST_SUITE_P(Offscreen, EachGL,
                         ::testing::Values(OffscreenGL::Qt, OffscreenGL::EglSurfaceless), GLName);

// ---- The two GLs against each other ----

class BetweenGLs : public ::testing::TestWithParam<int> {};

// The EGL variant can run with no display, but the Qt frame it is measured against cannot, so the
// whole comparison is skipped.
TEST_P(BetweenGLs, EglFrameEqualsQtFramePixelForPixel) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display: Xvfb did not start";
    const QSize size(320, 240);
    const OffscreenResult qt = RenderScene(size, OffscreenGL::Qt, WindowFormat(GetParam()));
    const OffscreenResult egl =
        RenderScene(size, OffscreenGL::EglSurfaceless, WindowFormat(GetParam()));
    ASSERT_EQ(qt.error, QString());
    ASSERT_EQ(egl.error, QString());
    EXPECT_TRUE(
        SameImage(egl.image, qt.image, "offscreen_egl_vs_qt_samples" + std::to_string(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Samples, BetweenGLs, ::testing::Values(-1, 4), SamplesName);

TEST(NoDisplayServer, AChildWithoutOneDrawsWhatTheWindowsGLDraws) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display: nothing to compare with";
    const QSize size(320, 240);
    const Child child = RunChild(size, NoDisplayServer());
    // The exit state is asserted before the image, so a failed child reports its own stderr
    // instead of a puzzling image mismatch.
    ASSERT_FALSE(child.crashed) << child.err.toStdString();
    ASSERT_EQ(child.exitCode, 0) << child.err.toStdString();
    EXPECT_TRUE(child.out.contains(QStringLiteral("platform=offscreen")))
        << child.out.toStdString();
    EXPECT_TRUE(child.out.contains(QStringLiteral("used=EGL surfaceless")))
        << child.out.toStdString();
    const OffscreenResult qt = RenderScene(size, OffscreenGL::Qt, WindowFormat());
    ASSERT_EQ(qt.error, QString());
    EXPECT_TRUE(SameImage(child.image, qt.image, "offscreen_nodisplay_vs_qt"));
}

TEST(NoDisplayServer, NoGLAtAllIsAnErrorNotACrash) {
    fixture::TCommand environment = NoDisplayServer();
    // glvnd then finds no EGL driver to load.
    environment.env["__EGL_VENDOR_LIBRARY_FILENAMES"] = "/nonexistent/egl_vendor.json";
    // Exit code 1 means the child reached its own error path. It returns before saving, so no PNG
    // exists and the loaded image stays null.
    const Child child = RunChild({64, 64}, environment);
    EXPECT_FALSE(child.crashed) << child.err.toStdString();
    EXPECT_EQ(child.exitCode, 1) << child.out.toStdString();
    EXPECT_TRUE(child.err.contains(QStringLiteral("EGL"))) << child.err.toStdString();
    EXPECT_TRUE(child.image.isNull());
}

// ---- Choosing the platform ----

// What the program ends up drawing with in each environment: a child prepares the platform and
// draws as `koberan3d --render` does, and reports the toolkit platform it ran on and the GL that
// drew. With a display server, the window's own platform and GL; without one, EGL.
TEST(OffscreenPlatformChoice, FollowsTheDisplayServer) {
    const struct {
        bool display; // this process's display, or none
        const char* platform;
        const char* ranOn;
        const char* drewWith;
    } cases[] = {
        {true, "", "xcb", "Qt offscreen surface"},
        {true, "offscreen", "offscreen", "Qt offscreen surface"}, // GLX on that display
        {false, "", "offscreen", "EGL surfaceless"},
        {false, "xcb", "offscreen", "EGL surfaceless"},
        {false, "wayland;xcb", "offscreen", "EGL surfaceless"},
        {false, "offscreen", "offscreen", "EGL surfaceless"},
        {false, "minimal", "minimal", "EGL surfaceless"},
    };
    // Counts the cases that really ran. The five rows without a display cannot be skipped, which
    // is where the lower bound after the loop comes from.
    int ran = 0;
    for (const auto& c : cases) {
        if (c.display && !HaveDisplay()) continue;
        SCOPED_TRACE(testing::Message() << (c.display ? "a display" : "no display server")
                                        << ", QT_QPA_PLATFORM=" << c.platform);
        fixture::TCommand environment = NoDisplayServer();
        // Starts from a command with no display and adds this process's DISPLAY back for the rows
        // that want one.
        if (c.display) environment.env["DISPLAY"] = qEnvironmentVariable("DISPLAY").toStdString();
        // An empty platform adds no entry, so that row tests the choice made without an explicit
        // request.
        if (*c.platform) environment.env["QT_QPA_PLATFORM"] = c.platform;
        const Child child = RunChild({16, 16}, environment);
        ASSERT_FALSE(child.crashed) << child.err.toStdString();
        ASSERT_EQ(child.exitCode, 0) << child.err.toStdString();
        EXPECT_TRUE(child.out.contains(QStringLiteral("platform=%1\n").arg(c.ranOn)))
            << child.out.toStdString();
        EXPECT_TRUE(child.out.contains(QStringLiteral("used=%1\n").arg(c.drewWith)))
            << child.out.toStdString();
        ++ran;
    }
    EXPECT_GE(ran, 5);
}

// The displays and platforms handed to the toolkit are those that can start here: a platform
// that would end the process is kept out, whatever the display.
TEST(OffscreenPlatformChoice, KeepsOutPlatformsThatCannotStart) {
    // An empty wantPlatform means that no override is chosen. In a list, the entries that cannot
    // start are dropped: "wayland;xcb" with just an X display gives "xcb", and "eglfs;wayland"
    // with just a Wayland one gives "wayland".
    const struct {
        const char *display, *wayland, *platform;
        const char* wantPlatform;
        OffscreenGL wantGL;
    } cases[] = {
        {":0", "", "", "", OffscreenGL::Qt},
        {"", "wayland-0", "", "", OffscreenGL::Qt},
        {":0", "", "offscreen", "", OffscreenGL::Qt}, // GLX on that display
        {"", "", "", "offscreen", OffscreenGL::EglSurfaceless},
        {"", "", "xcb", "offscreen", OffscreenGL::EglSurfaceless},
        {"", "", "wayland;xcb", "offscreen", OffscreenGL::EglSurfaceless},
        {"", "", "offscreen", "", OffscreenGL::EglSurfaceless},
        {"", "", "minimal", "", OffscreenGL::EglSurfaceless},
        {"", "", "eglfs", "offscreen", OffscreenGL::EglSurfaceless},
        {"", "", "linuxfb", "offscreen", OffscreenGL::EglSurfaceless},
        {"", "", "nonsense", "offscreen", OffscreenGL::EglSurfaceless},
        {":0", "", "nonsense", "offscreen", OffscreenGL::EglSurfaceless},
        {":0", "", "wayland;xcb", "xcb", OffscreenGL::Qt},
        {"", "wayland-0", "eglfs;wayland", "wayland", OffscreenGL::Qt},
        {":0", "", "xcb:nomitshm", "", OffscreenGL::Qt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "DISPLAY=" << c.display << " WAYLAND_DISPLAY="
                                        << c.wayland << " QT_QPA_PLATFORM=" << c.platform);
        // The three settings are passed as arguments, so displays such as ":0" need not exist and
        // this process's environment plays no part in the inputs.
        const OffscreenPlatform choice = ChooseOffscreenPlatform(c.display, c.wayland, c.platform);
        EXPECT_EQ(choice.qtPlatform, QByteArray(c.wantPlatform));
        EXPECT_EQ(choice.gl, c.wantGL);
    }
}

// A Wayland server with no X display: the toolkit is left to pick its own platform, as the window
// would. (No compositor runs here to draw on.)
TEST(OffscreenPlatformChoice, AWaylandServerLeavesTheToolkitsPlatformAlone) {
    EXPECT_EQ(ChooseOffscreenPlatform("", "wayland-0", "").qtPlatform, QByteArray());
    EXPECT_EQ(ChooseOffscreenPlatform("", "wayland-0", "wayland").qtPlatform, QByteArray());
    // The contrasting case: the same request with no Wayland display is replaced by "offscreen".
    EXPECT_EQ(ChooseOffscreenPlatform("", "", "wayland").qtPlatform, QByteArray("offscreen"));
}

int main(int argc, char** argv) {
    // The child branch comes before GoogleTest and any display set-up, so a child neither runs the
    // tests nor starts a display of its own.
    if (argc == 3 && std::strncmp(argv[1], childFlag, std::strlen(childFlag)) == 0) {
        int width = 0, height = 0;
        if (std::sscanf(argv[2], "%dx%d", &width, &height) != 2) return 2;
        // An argument count of 1 shows Qt just the program name and keeps the private arguments
        // from its parser.
        return ChildMain(1, argv, argv[1] + std::strlen(childFlag), {width, height});
    }
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs neither a display nor an application, so it finishes before either
    // is started.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    // Declared before the application so that it outlives it. The order below matters too: the
    // display starts first, then the platform is prepared, and only then is QApplication built on
    // the result.
    gui::VirtualDisplay display;
    const bool ownDisplay = gui::StartOwnDisplay(display, "the tests on Qt's GL");
    PrepareOffscreenPlatform();
    QApplication application(argc, argv);
    if (ownDisplay) gui::ShowFirstWindow();
    return RUN_ALL_TESTS();
}
