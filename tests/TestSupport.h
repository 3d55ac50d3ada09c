#pragma once

// What every test that draws with the real GL needs: this process's own display, the first
// window on it, and pictures compared pixel for pixel.

#include "Process.h"
#include "VirtualDisplay.h"

#include <QImage>

#include <gtest/gtest.h>

#include <string>

namespace gui {

// Whether this process has a display to open windows on.
bool HaveDisplay();

// Starts the display before the application object exists. Without one, DISPLAY is unset, so
// that no test reaches a display it does not own, and the message says what is skipped.
bool StartOwnDisplay(VirtualDisplay& display, const char* skipped);

// A window mapped while the window manager is still starting up may never be shown: maps a first
// window until it shows, so that the tests' windows are managed. Needs the QApplication.
void ShowFirstWindow();

// The command run to its end while this process's events run: for a child that waits on this
// process's windows (xdotool --sync, the window manager's answers).
fixture::TResult RunWhileEventsRun(fixture::TCommand command);
fixture::TResult RunWhileEventsRun(std::vector<std::string> args,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Compares two pictures pixel for pixel. On a difference writes NAME.actual.png,
// NAME.expected.png and NAME.diff.png into the test output folder and names them.
::testing::AssertionResult SameImage(const QImage& actual, const QImage& expected,
                                     const std::string& name);

} // namespace gui
