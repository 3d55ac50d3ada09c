// Menu commands, mouse navigation, the wheel and keys of the main window, driven through the real
// menu actions and simulated input, checked on the picture the real GL draws.

#include "WindowTestFixture.h"
#include "app/Program.h"
#include "options/menu.h"
#include "scene/Scene.h"
#include "viewer/frmMain.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <GL/gl.h>

using fixture::RGB;
using gui::GuiTest;

namespace {

// A rough map: a noisy checkerboard, so neighbouring faces differ.
fixture::Bytes RoughMap() {
    // Squares of 3 x 3 pixels start from 60 or 160 and the hash adds 0 to 59, so v lies in 60..119
    // or 160..219. Green then stays within 90..169 and blue within 36..195, so no cast to a byte
    // wraps. The hash depends on x and y alone, so each call gives the same map.
    return fixture::Encode(128, 128, {}, [](int x, int y) {
        const unsigned h = (x * 73856093u) ^ (y * 19349663u);
        const auto v = static_cast<std::uint8_t>(((x / 3 + y / 3) % 2 ? 160 : 60) + (h % 60));
        return RGB{v, static_cast<std::uint8_t>(v / 2 + 60), static_cast<std::uint8_t>(255 - v)};
    });
}

// A gentle slope in two colours: every face looks up, none steeply.
fixture::Bytes GentleMap() {
    // Red runs from 60 to 186 and green from 120 to 183. A step to the next pixel changes a
    // channel by at most 1, which keeps the slope gentle.
    return fixture::Encode(64, 64, {}, [](int x, int y) {
        return RGB{static_cast<std::uint8_t>(60 + x + y), static_cast<std::uint8_t>(120 + x), 90};
    });
}

// glIsEnabled answers for the current context, so the view's context must be current while the
// state is read. It is released again only after the answer is stored.
bool LightingOn(TfrmGL& w) {
    w.View->makeCurrent();
    const bool on = glIsEnabled(GL_LIGHTING);
    w.View->doneCurrent();
    return on;
}

// Keeps the order of the actions, so one comparison of lists checks the number of entries, their
// texts and their order.
QStringList Captions(const QList<QAction*>& actions) {
    QStringList c;
    for (QAction* a : actions) c << a->text();
    return c;
}

} // namespace

TEST_F(GuiTest, MenuBarHasTheCommandsInOrder) {
    WriteMap(RoughMap());
    StartProgram();
    QMenuBar* bar = window->MainMenu1;
    EXPECT_EQ(Captions(bar->actions()), (QStringList{"Рисовать...", "Показать опции", "Выход"}));
    EXPECT_EQ(bar->actions()[0]->menu(), window->N5);
    EXPECT_EQ(bar->actions()[1], window->N2);
    EXPECT_EQ(bar->actions()[2], window->N1);
    EXPECT_EQ(window->N2->menu(), nullptr) << "a command directly on the bar";
    EXPECT_EQ(Captions(window->N5->actions()), (QStringList{"Чем", "Сглаживание", "Свет"}));
    EXPECT_EQ(Captions(window->Grayface1->actions()), (QStringList{"Гранями", "Линиями"}));
    EXPECT_EQ(Captions(window->N10->actions()), (QStringList{"Врубить", "Отрубить"}));
    EXPECT_EQ(Captions(window->N13->actions()), (QStringList{"Включить", "Выключить"}));
    // These are the entries that run a command rather than open a submenu. None carries a check
    // mark, so the menu does not show which mode is in force.
    for (QAction* a : {window->N8, window->N9, window->N11, window->N12, window->N14, window->N15,
                       window->N2, window->N1}) {
        EXPECT_FALSE(a->isCheckable()) << a->objectName().toStdString();
        EXPECT_TRUE(a->isEnabled());
    }
}

// The one piece of state a command changes. It decides both the state the test starts from and the
// value it checks afterwards.
enum class Sets { DrawMode, Smooth, Light };

struct CommandCase {
    const char* name;
    // A pointer to member, because the cases are built before there is a window. The test applies
    // it to the window once the program has started.
    QAction* TfrmGL::*action;
    Sets sets;
    // Of drawMode, smooth and lighting the test reads only the one that sets selects. A new case
    // must get that one right; the other two have no effect.
    unsigned drawMode;
    int smooth;
    bool lighting;
    // GoogleTest finds this through the argument's type and prints the case's name in its messages
    // instead of the raw bytes of the struct.
    friend void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }
};

class CommandTest : public GuiTest, public ::testing::WithParamInterface<CommandCase> {};

// Each command, chosen from a state where it changes something and again where it does not,
// leaves its state and repaints; the second time the picture stays the same.
TEST_P(CommandTest, LeavesItsStateAndRepaints) {
    const CommandCase& c = GetParam();
    WriteMap(RoughMap());
    StartProgram();
    // Start from the opposite of what the command sets; filled and lit where the command does
    // not set those, so that its change shows in the picture.
    Terrain->DrawMode = c.sets == Sets::DrawMode
                            ? (c.drawMode == GL_TRIANGLES ? GL_LINE_LOOP : GL_TRIANGLES)
                            : GL_TRIANGLES;
    // The negation turns 1 into 0 and 0 into 1, so SmoothOn starts from 0 and SmoothOff from 1.
    Terrain->Smooth = c.sets == Sets::Smooth ? !c.smooth : 0;
    // For a lighting command just one of these two branches runs: LightOn starts dark through
    // N15Click, LightOff starts lit through N14Click. For the other commands both run, and the
    // order matters: off first, then on, so they start lit.
    if (c.sets == Sets::Light ? c.lighting : true) {
        window->N15Click();
    }
    if (c.sets == Sets::Light ? !c.lighting : true) {
        window->N14Click();
    }
    gui::Drain();
    const QImage before = Grab();

    // Round 0 changes the state and round 1 sets the value it already has. A repaint is demanded
    // in both, so a handler that returned early on an unchanged value would fail here.
    for (int round = 0; round < 2; ++round) {
        // Counted before the trigger, so that a paint made while the command is still running is
        // not missed.
        const auto paints = Paints();
        (window->*c.action)->trigger();
        EXPECT_TRUE(WaitForPaintAfter(paints)) << "round " << round << ": a repaint";
        switch (c.sets) {
        case Sets::DrawMode:
            EXPECT_EQ(Terrain->DrawMode, c.drawMode);
            break;
        case Sets::Smooth:
            EXPECT_EQ(Terrain->Smooth, c.smooth);
            break;
        case Sets::Light:
            // Lighting is read from the GL context itself, while the draw mode and smoothing are
            // fields of Terrain.
            EXPECT_EQ(LightingOn(*window), c.lighting);
            break;
        }
    }
    // Taken after both rounds. The further repaint below must give this same picture, so a frame
    // may not depend on what the previous one left behind.
    const QImage after = Grab();
    EXPECT_NE(after, before) << "the command changes the picture";
    window->RequestRepaint();
    gui::Drain();
    EXPECT_TRUE(gui::SameImage(Grab(), after, std::string("Repaint") + c.name));
}

// The last argument makes each case's name part of its test name. GoogleTest needs these names
// unique and made of letters, digits and underscores, so no spaces or dashes here.
INSTANTIATE_TEST_SUITE_P(
    Menu, CommandTest,
    ::testing::Values(CommandCase{"Faces", &TfrmGL::N8, Sets::DrawMode, GL_TRIANGLES, 0, false},
                      CommandCase{"Lines", &TfrmGL::N9, Sets::DrawMode, GL_LINE_LOOP, 0, false},
                      CommandCase{"SmoothOn", &TfrmGL::N11, Sets::Smooth, GL_TRIANGLES, 1, true},
                      CommandCase{"SmoothOff", &TfrmGL::N12, Sets::Smooth, GL_TRIANGLES, 0, true},
                      CommandCase{"LightOn", &TfrmGL::N14, Sets::Light, GL_TRIANGLES, 0, true},
                      CommandCase{"LightOff", &TfrmGL::N15, Sets::Light, GL_TRIANGLES, 0, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(GuiTest, FilledTrianglesCoverMoreAndLightingChangesTheColours) {
    WriteMap(GentleMap());
    StartProgram(800, 600);
    // No command has run yet, so this is the start-up drawing, and the comparison below relies on
    // it being outlines.
    const QImage outlines = Grab();
    window->N8->trigger();
    gui::Drain();
    const QImage filled = Grab();
    // One and a half times in whole numbers: with 1000 lit pixels in outlines, the filled picture
    // needs more than 1500.
    EXPECT_GT(gui::LitPixels(filled), 3 * gui::LitPixels(outlines) / 2);
    window->N14->trigger();
    gui::Drain();
    const QImage lit = Grab();
    EXPECT_EQ(gui::LitPixels(lit), gui::LitPixels(filled)) << "the same triangles";
    // The absolute difference is taken because lighting may brighten or darken the picture; either
    // counts as a change.
    EXPECT_GT(std::abs(gui::MeanLitLuminance(lit) - gui::MeanLitLuminance(filled)), 5.0);
}

// The averaged normals are shorter than one and not renormalised, so smooth shading is darker.
TEST_F(GuiTest, SmoothNormalsDrawRoughTerrainDarker) {
    WriteMap(RoughMap());
    StartProgram();
    // Normals affect the colours only under lighting, so the terrain is filled and lit before the
    // first measurement. Smoothing is then the only thing that differs between the two.
    window->N8->trigger();
    window->N14->trigger();
    gui::Drain();
    const double flat = gui::MeanLitLuminance(Grab());
    window->N11->trigger();
    gui::Drain();
    const double smooth = gui::MeanLitLuminance(Grab());
    // Seen at the start-up tilt, many corners average in faces turned from the light.
    EXPECT_LT(smooth, 0.8 * flat) << "flat " << flat << ", smooth " << smooth;
}

namespace {

// Here button is the one that caused the event and buttons are those held after it. A move while
// dragging is therefore NoButton with LeftButton, and a release is LeftButton with NoButton.
void Send(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button,
          Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    // sendEvent runs the handler before it returns and does not take the event over. It can live
    // on the stack, and the tests may check the angles straight after the call.
    QApplication::sendEvent(w, &e);
}

} // namespace

TEST_F(GuiTest, PressAndReleaseWithoutMotionChangesNothing) {
    WriteMap(RoughMap());
    StartProgram();
    // Paints still pending from the start must be done before the count is taken, or they would be
    // mistaken for a repaint caused by the mouse.
    gui::Drain();
    const auto paints = Paints();
    Send(window->View, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(Dragging);
    Send(window->View, QEvent::MouseButtonRelease, {100, 100}, Qt::LeftButton, Qt::NoButton);
    gui::Drain();
    EXPECT_FALSE(Dragging);
    EXPECT_EQ(RotX, 45.0f);
    EXPECT_EQ(RotY, 0.0f);
    EXPECT_EQ(Paints(), paints) << "no repaint";
}

TEST_F(GuiTest, MovingWithoutAButtonOnlyTracksThePointer) {
    WriteMap(RoughMap());
    StartProgram();
    gui::Drain();
    const auto paints = Paints();
    Send(window->View, QEvent::MouseMove, {30, 40}, Qt::NoButton, Qt::NoButton);
    // The two positions are 100 and 50 pixels apart, so a move wrongly taken as a drag would show
    // in the angles.
    Send(window->View, QEvent::MouseMove, {130, 90}, Qt::NoButton, Qt::NoButton);
    gui::Drain();
    EXPECT_EQ(LastX, 130);
    EXPECT_EQ(LastY, 90);
    EXPECT_EQ(RotX, 45.0f);
    EXPECT_EQ(RotY, 0.0f);
    EXPECT_EQ(Paints(), paints);
}

TEST_F(GuiTest, DraggingRotatesOneDegreePerPixel) {
    WriteMap(RoughMap());
    StartProgram();
    QWidget* v = window->View;
    Send(v, QEvent::MouseButtonPress, {200, 100}, Qt::LeftButton, Qt::LeftButton);
    Send(v, QEvent::MouseMove, {200, 145}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(RotX, 90.0f) << "45 pixels down from the start: straight above";
    // Each move counts from the position before it, not from the press: 170 - 200 = -30 goes to
    // RotY, while the unchanged y adds nothing to RotX.
    Send(v, QEvent::MouseMove, {170, 145}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(RotY, -30.0f);
    // Outside the client area the coordinates go negative; the angles are not bounded.
    Send(v, QEvent::MouseMove, {-500, 845}, Qt::NoButton, Qt::LeftButton);
    // From (170, 145) to (-500, 845) is -670 across and 700 down: 90 + 700 = 790 and -30 - 670 =
    // -700.
    EXPECT_EQ(RotX, 790.0f);
    EXPECT_EQ(RotY, -700.0f);
    Send(v, QEvent::MouseButtonRelease, {-500, 845}, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(Dragging);
}

// Seen from straight above, the near and far edges of the map are equally wide.
TEST_F(GuiTest, FromStraightAboveTheMapIsSeenSquare) {
    // A single colour makes the terrain level, so differences in height cannot bend the outline
    // measured below.
    WriteMap(fixture::Encode(64, 64, {}, [](int, int) { return RGB{200, 200, 200}; }));
    StartProgram(400, 400);
    window->N8->trigger();
    QWidget* v = window->View;
    Send(v, QEvent::MouseButtonPress, {200, 100}, Qt::LeftButton, Qt::LeftButton);
    Send(v, QEvent::MouseMove, {200, 145}, Qt::NoButton, Qt::LeftButton);
    Send(v, QEvent::MouseButtonRelease, {200, 145}, Qt::LeftButton, Qt::NoButton);
    gui::Drain();
    const QImage image = Grab();
    auto rowWidth = [&](int y) {
        int n = 0;
        // The mask drops the alpha byte, which is set even for black pixels.
        for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xffffff) != 0;
        return n;
    };
    // Both scans stop at the picture's border. On an all-black picture top ends at the height and
    // bottom at 0, so the assertion below fails instead of a row outside the picture being read.
    int top = 0, bottom = image.height() - 1;
    while (top < image.height() && rowWidth(top) == 0) ++top;
    while (bottom > 0 && rowWidth(bottom) == 0) --bottom;
    ASSERT_LT(top, bottom);
    // Measured two rows inside the edges, where a partly covered border row does not distort the
    // width.
    EXPECT_NEAR(rowWidth(top + 2), rowWidth(bottom - 2), 3);
    EXPECT_NEAR(bottom - top, rowWidth((top + bottom) / 2), 4) << "as tall as wide";
}

// Back faces are culled: filled triangles vanish from below, outlines stay.
TEST_F(GuiTest, UndersideShowsNothingFilledButOutlinesStay) {
    WriteMap(GentleMap());
    StartProgram();
    QWidget* v = window->View;
    Send(v, QEvent::MouseButtonPress, {100, 0}, Qt::LeftButton, Qt::LeftButton);
    // 180 pixels down turn the start angle of 45 into 225, which puts the camera under the map.
    Send(v, QEvent::MouseMove, {100, 180}, Qt::NoButton, Qt::LeftButton);
    Send(v, QEvent::MouseButtonRelease, {100, 180}, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(RotX, 225.0f);
    window->N8->trigger();
    gui::Drain();
    EXPECT_EQ(gui::LitPixels(Grab()), 0);
    // GL culls polygons only, and a line loop is not one, so the same view shows the outlines.
    window->N9->trigger();
    gui::Drain();
    EXPECT_GT(gui::LitPixels(Grab()), 1000);
}

TEST_F(GuiTest, OneDragFlagForAllButtons) {
    WriteMap(RoughMap());
    StartProgram();
    QWidget* v = window->View;
    Send(v, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    Send(v, QEvent::MouseButtonPress, {20, 30}, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    EXPECT_TRUE(Dragging);
    EXPECT_EQ(LastX, 20) << "a further press takes the position again";
    Send(v, QEvent::MouseButtonRelease, {20, 30}, Qt::RightButton, Qt::LeftButton);
    EXPECT_FALSE(Dragging) << "releasing either button ends the drag";
    // The left button is still reported as held, yet nothing turns: the flag decides about
    // dragging, not the event's buttons.
    Send(v, QEvent::MouseMove, {50, 60}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(RotX, 45.0f);
    // A double click is one more press.
    Send(v, QEvent::MouseButtonDblClick, {5, 5}, Qt::MiddleButton, Qt::MiddleButton);
    EXPECT_TRUE(Dragging);
    // The double click took the position (5, 5), so this move is 1 across and 4 down: 45 + 4 = 49
    // and 0 + 1 = 1.
    Send(v, QEvent::MouseMove, {6, 9}, Qt::NoButton, Qt::MiddleButton);
    EXPECT_EQ(RotX, 49.0f);
    EXPECT_EQ(RotY, 1.0f);
}

// A burst of moves is drawn once, at the final angle: the toolkit coalesces repaint requests.
TEST_F(GuiTest, BurstOfMovesPaintsOnceAtTheFinalAngle) {
    WriteMap(RoughMap());
    StartProgram();
    QWidget* v = window->View;
    gui::Drain();
    const auto paints = Paints();
    Send(v, QEvent::MouseButtonPress, {0, 0}, Qt::LeftButton, Qt::LeftButton);
    // The halved y rises by a pixel on every second move only, and the steps still add up to 100,
    // giving 45 + 100 = 145.
    for (int i = 1; i <= 200; ++i)
        Send(v, QEvent::MouseMove, {i, i / 2}, Qt::NoButton, Qt::LeftButton);
    Send(v, QEvent::MouseButtonRelease, {200, 100}, Qt::LeftButton, Qt::NoButton);
    ASSERT_TRUE(WaitForPaintAfter(paints));
    // The wait ends with the first paint. Draining afterwards lets any further one happen, so that
    // the count of exactly 1 means something.
    gui::Drain();
    EXPECT_EQ(Paints() - paints, 1);
    EXPECT_EQ(RotY, 200.0f);
    EXPECT_EQ(RotX, 145.0f);
    const QImage shown = Shown();
    // Drawing again at the final angles gives the picture on the screen.
    EXPECT_TRUE(gui::SameImage(Grab(), shown, "BurstOfMoves"));
    EXPECT_GT(gui::LitPixels(shown), 1000);
}

TEST_F(GuiTest, EscClosesTheMainWindowOtherKeysDoNot) {
    WriteMap(RoughMap());
    StartProgram();
    window->activateWindow();
    for (Qt::Key k : {Qt::Key_A, Qt::Key_Return, Qt::Key_Space, Qt::Key_F1}) {
        QTest::keyClick(window, k);
        EXPECT_TRUE(window->isVisible());
    }
    // Escape comes last because it closes the window the other keys are sent to.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(GuiTest, ExitCommandClosesTheMainWindow) {
    WriteMap(RoughMap());
    StartProgram();
    window->N1->trigger();
    EXPECT_FALSE(window->isVisible());
}

// The real program, in its own process and on a display of its own (so that no other test's
// window takes the keyboard focus): Esc ends it with exit code 0.
TEST_F(GuiTest, ProgramEndsWithExitCodeZero) {
    for (const char* tool : {"xdotool", "Xvfb", "openbox"})
        if (!fixture::OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    WriteMap(RoughMap());
    fixture::TCommand command;
    command.args = {KOBERAN_PROGRAM};
    command.folder = dir.Path();
    command.display = fixture::TDisplay::Own;
    fixture::TProcess process(command);
    ASSERT_TRUE(process.Running()) << process.ErrSoFar();
    const std::string display = process.DisplayName();
    const auto xdotool = [&display](std::vector<std::string> args) {
        fixture::TCommand tool;
        tool.args = {"xdotool"};
        tool.args.insert(tool.args.end(), args.begin(), args.end());
        // The program runs on a display of its own, so the tool must be pointed there or it would
        // look for the window on the display of the tests.
        tool.env["DISPLAY"] = display;
        tool.timeout = std::chrono::seconds(10);
        return fixture::Run(tool);
    };
    std::string id;
    const auto windowShown = [&] {
        const fixture::TResult found =
            xdotool({"search", "--onlyvisible", "--pid", std::to_string(process.Pid()), "--name",
                     "Koberan"});
        // Keeps the first line if several windows match. Without a line break find gives npos and
        // the whole output is taken.
        id = found.out.substr(0, found.out.find('\n'));
        const bool numeric = !id.empty() && id.find_first_not_of("0123456789") == std::string::npos;
        if (!found.Succeeded() || !numeric) id.clear();
        // A program that has ended also stops the wait, so a failed start is reported at once and
        // not after the full time. That is why the caller checks id as well.
        return !id.empty() || !process.Running();
    };
    EXPECT_TRUE(gui::WaitFor(windowShown) && !id.empty())
        << "the program's window did not appear: " << process.ErrSoFar();
    if (!id.empty()) {
        ASSERT_TRUE(process.Running()) << "the program ended before Esc: " << process.ErrSoFar();
        // Waits until the window has the focus; a key sent earlier could go to no window at all.
        xdotool({"windowfocus", "--sync", id});
        xdotool({"key", "Escape"});
    }
    const fixture::TResult run = process.Finish(std::chrono::seconds(15));
    EXPECT_TRUE(run.finished) << "Esc did not end the program";
    EXPECT_EQ(run.signal, 0) << run.Describe();
    EXPECT_EQ(run.exitCode, 0) << run.Describe();
}

// ---- Zooming with the wheel ----

namespace {

// Qt counts wheel angles in eighths of a degree, so 120 is one 15-degree notch of an ordinary
// wheel. The pixel delta stays empty, and a positive value means turning away from the user.
void Wheel(QWidget* w, int delta) {
    QWheelEvent e(QPointF(100, 100), w->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, delta),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

} // namespace

TEST_F(GuiTest, WheelMovesTheCameraAlongItsLineOfSight) {
    WriteMap(gui::Hills());
    StartProgram();
    window->N8Click();
    const QImage start = Grab();
    EXPECT_EQ(Distance, 10.0f);

    int paints = Paints();
    Wheel(window->View, 120); // away from the user: closer
    EXPECT_TRUE(WaitForPaintAfter(paints));
    gui::Drain();
    EXPECT_EQ(Paints(), paints + 1) << "one repaint for the event";
    EXPECT_FLOAT_EQ(Distance, 10.0f / 1.1f);
    const QImage closer = Grab();
    EXPECT_GT(gui::LitPixels(closer), gui::LitPixels(start) * 1.1);
    EXPECT_EQ(RotX, 45.0f) << "angles stay";
    EXPECT_EQ(RotY, 0.0f);
    EXPECT_FALSE(Dragging);

    Wheel(window->View, -60); // half a notch back, as a high-resolution wheel sends it
    // Half a notch is the square root of the 1.1 step: 9.091 times 1.0488 gives 9.535, and the
    // second half leads back to 10. The small tolerance covers the rounding of the two steps.
    EXPECT_NEAR(Distance, 10.0f / std::sqrt(1.1f), 1e-5);
    Wheel(window->View, -60);
    EXPECT_NEAR(Distance, 10.0f, 1e-5);

    // From 10 the limit of 2 is reached by the 17th notch; the remaining ones must leave it there.
    for (int i = 0; i < 100; ++i) Wheel(window->View, 120);
    EXPECT_EQ(Distance, 2.0f) << "no nearer than 2";
    EXPECT_GT(gui::LitPixels(Grab()), 0);
    // Counts back from the limit itself: from 2, 27 notches reach 25. If the surplus notches above
    // had been remembered, 100 back would end near 10 instead.
    for (int i = 0; i < 100; ++i) Wheel(window->View, -120);
    EXPECT_EQ(Distance, 25.0f) << "no farther than 25";
    const QImage far = Grab();
    EXPECT_GT(gui::LitPixels(far), 0);
    EXPECT_LT(gui::LitPixels(far), gui::LitPixels(start));
}
