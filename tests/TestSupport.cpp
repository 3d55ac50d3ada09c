/*
 * Prepares a test process to open real windows and judges the pictures they draw. A main calls
 * StartOwnDisplay before it makes the application object and ShowFirstWindow after it; HaveDisplay
 * then tells from DISPLAY alone whether windows can open. RunWhileEventsRun gives the child's run
 * a callback that keeps this process's events moving while the child is awaited.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace gui {

bool HaveDisplay() {
    const char* display = std::getenv("DISPLAY");
    // A DISPLAY that is set but empty counts as none.
    return display && *display;
}

bool StartOwnDisplay(VirtualDisplay& display, const char* skipped) {
    std::string error;
    if (display.Start(error)) return true;
    // Start exports DISPLAY before it launches the window manager, so a failure there leaves the
    // name set; clearing it makes HaveDisplay false whichever step failed.
    unsetenv("DISPLAY");
    std::printf("No display of our own (%s): %s are skipped.\n", error.c_str(), skipped);
    return false;
}

void ShowFirstWindow() {
    QWidget probe;
    probe.resize(50, 50);
    bool shown = false;
    for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
        probe.show();
        shown = QTest::qWaitForWindowExposed(&probe, 5000);
        // show() on a widget that is already visible maps nothing, so it is hidden before the next
        // try.
        if (!shown) probe.hide();
        if (shown && attempt > 0)
            std::printf("The first window showed when mapped again (%d).\n", attempt + 1);
    }
    if (!shown) std::printf("The window manager never showed a first window.\n");
}

fixture::TResult RunWhileEventsRun(fixture::TCommand command) {
    command.whileWaiting = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); };
    return fixture::Run(std::move(command));
}

fixture::TResult RunWhileEventsRun(std::vector<std::string> args,
                                   std::chrono::milliseconds timeout) {
    fixture::TCommand command;
    command.args = std::move(args);
    command.timeout = timeout;
    return RunWhileEventsRun(std::move(command));
}

::testing::AssertionResult SameImage(const QImage& actualIn, const QImage& expectedIn,
                                     const std::string& name) {
    const QImage actual = actualIn.convertToFormat(QImage::Format_RGB32);
    const QImage expected = expectedIn.convertToFormat(QImage::Format_RGB32);
    int differing = 0;
    // Takes the larger width and the larger height, so pictures of different sizes fail too: 4 x 3
    // against 3 x 5 gives 4 x 5, where only the shared 3 x 3 can match and the other 11 pixels
    // count as differing.
    QImage diff(expected.size().expandedTo(actual.size()), QImage::Format_RGB32);
    diff.fill(Qt::black);
    for (int y = 0; y < diff.height(); ++y)
        for (int x = 0; x < diff.width(); ++x) {
            const bool inA = actual.valid(x, y), inE = expected.valid(x, y);
            if (inA && inE && actual.pixel(x, y) == expected.pixel(x, y)) continue;
            ++differing;
            diff.setPixel(x, y, qRgb(255, 0, 255));
        }
    if (differing == 0) return ::testing::AssertionSuccess();
    const std::filesystem::path folder = KOBERAN_TEST_OUTPUT_DIR;
    std::filesystem::create_directories(folder);
    const auto path = [&](const char* what) { return (folder / (name + what)).string(); };
    actual.save(QString::fromStdString(path(".actual.png")));
    expected.save(QString::fromStdString(path(".expected.png")));
    diff.save(QString::fromStdString(path(".diff.png")));
    return ::testing::AssertionFailure()
           << differing << " pixels differ (actual " << actual.width() << "x" << actual.height()
           << ", expected " << expected.width() << "x" << expected.height() << "); see "
           << path(".actual.png") << ", " << path(".expected.png") << ", " << path(".diff.png");
}

} // namespace gui
