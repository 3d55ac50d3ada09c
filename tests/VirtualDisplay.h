#pragma once

#include <string>
#include <sys/types.h>

namespace gui {

// An X server of this process's own (Xvfb) with a window manager (openbox), so that no other
// test's windows take the focus or move the pointer. The server picks a free display itself
// (-displayfd), so displays started at once never collide. Start() exports DISPLAY; the
// destructor stops both. Serves the tests and, through the virtual_display tool, the scripts.
class VirtualDisplay {
public:
    VirtualDisplay() = default;
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // False with a reason when Xvfb or openbox is missing or does not come up. screen is
    // Xvfb's WIDTHxHEIGHTxDEPTH. Without exportDisplay, DISPLAY and Current() stay as they were:
    // a display for a child, not for this process.
    bool Start(std::string& error, const std::string& screen = "1280x800x24",
               bool exportDisplay = true);

    // The display's name, ":N", once started.
    const std::string& Name() const { return name; }

    // Whether the window manager still runs, and what it said: for a window that never shows.
    std::string Report();

    // The display this process started, if any.
    static VirtualDisplay* Current();

private:
    pid_t server = -1;
    pid_t windowManager = -1;
    std::string name;
    std::string windowManagerLog;
    std::string windowManagerConfig;
};

} // namespace gui
