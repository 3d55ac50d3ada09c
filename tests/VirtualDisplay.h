#pragma once

#include <string>
#include <sys/types.h>

namespace gui {

// An X server of this test process's own (Xvfb, 1280 x 800) with a window manager (openbox), so
// that no other test's windows take the focus or move the pointer. Start() exports DISPLAY; the
// destructor stops both.
class VirtualDisplay {
public:
    VirtualDisplay() = default;
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // False with a reason when Xvfb or openbox is missing or does not come up.
    bool Start(std::string& error);

    // Whether the window manager still runs, and what it said: for a window that never shows.
    std::string Report();

    // The display this process started, if any.
    static VirtualDisplay* Current();

private:
    pid_t server = -1;
    pid_t windowManager = -1;
    std::string windowManagerLog;
    std::string windowManagerConfig;
};

// A window mapped while the window manager is still starting up may never be shown: maps a first
// window until it shows, so that the tests' windows are managed. Needs the QApplication.
void ShowFirstWindow();

} // namespace gui
