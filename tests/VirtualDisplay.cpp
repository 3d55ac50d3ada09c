#include "VirtualDisplay.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace gui {
namespace {

VirtualDisplay* current = nullptr;

// In a child about to run a server: signals as a new process has them (the parent may hold some
// back or ignore them, and both would pass to the server, which then could not be stopped);
// standard input from nowhere; output to the log, or nowhere.
void PrepareChild(const std::string& log = {}) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) std::signal(s, SIG_DFL);
    const int null = open("/dev/null", O_RDWR);
    const int out = log.empty() ? null : open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (null >= 0) dup2(null, 0);
    if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
    }
}

void Stop(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

bool Exited(pid_t pid) {
    return waitpid(pid, nullptr, WNOHANG) == pid;
}

// The window manager has announced itself on the root window.
bool WindowManagerRunning(const std::string& display) {
    const std::string command =
        "xprop -display " + display + " -root _NET_SUPPORTING_WM_CHECK 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return false;
    char line[256] = {};
    const bool found = std::fgets(line, sizeof line, p) &&
                       std::string(line).find("window id") != std::string::npos;
    pclose(p);
    return found;
}

// The system's openbox configuration with a double click as slow as 5 s: the tests' own clicks
// go through a loaded machine, where the two clicks of a double click may lie further apart than
// the usual half second. Empty when there is no system configuration to start from.
std::string WriteWindowManagerConfig(const std::string& display) {
    std::ifstream system("/etc/xdg/openbox/rc.xml");
    if (!system) return {};
    std::string config((std::istreambuf_iterator<char>(system)), {});
    const std::string from = "<doubleClickTime>500</doubleClickTime>";
    const std::size_t at = config.find(from);
    if (at == std::string::npos) return {};
    config.replace(at, from.size(), "<doubleClickTime>5000</doubleClickTime>");
    const std::string path =
        "/tmp/koberan-test-wm-" + std::to_string(getpid()) + "-" + display + ".rc.xml";
    std::ofstream out(path, std::ios::trunc);
    out << config;
    return out ? path : std::string();
}

} // namespace

bool VirtualDisplay::Start(std::string& error, const std::string& screen, bool exportDisplay) {
    int ready[2];
    if (pipe(ready) != 0) return error = "no pipe", false;
    server = fork();
    if (server == 0) {
        close(ready[0]);
        PrepareChild();
        const std::string fd = std::to_string(ready[1]);
        // -displayfd picks a free display and writes its number; -noreset keeps the server up
        // when its last client leaves.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    std::string number;
    char c;
    while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (server < 0 || number.empty()) {
        Stop(server);
        return error = "Xvfb did not start (is it installed?)", false;
    }
    name = ":" + number;
    if (exportDisplay) setenv("DISPLAY", name.c_str(), 1);
    // A display of our own has no session bus. Without an address, libdbus would look for one by
    // forking its launcher from inside the program under test, whose other threads may hold the
    // allocator's lock at that moment (the sanitizer build's child then hangs before its exec);
    // an address that refuses at once keeps the programs' toolkit off any bus, and off the
    // developer's own.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/koberan-test-bus", 1);

    // Named by the display too: a process may start one for itself and more for its children.
    windowManagerLog = "/tmp/koberan-test-wm-" + std::to_string(getpid()) + "-" + number + ".log";
    windowManagerConfig = WriteWindowManagerConfig(number);
    windowManager = fork();
    if (windowManager == 0) {
        PrepareChild(windowManagerLog);
        setenv("DISPLAY", name.c_str(), 1);
        if (!windowManagerConfig.empty())
            execlp("openbox", "openbox", "--config-file", windowManagerConfig.c_str(),
                   static_cast<char*>(nullptr));
        else
            execlp("openbox", "openbox", static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 200; ++i) {
        if (WindowManagerRunning(name)) {
            if (exportDisplay) current = this;
            return true;
        }
        if (Exited(windowManager)) {
            windowManager = -1;
            return error = "openbox did not start (is it installed?)", false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return error = "openbox did not announce itself", false;
}

std::string VirtualDisplay::Report() {
    std::ostringstream report;
    const char* display = std::getenv("DISPLAY");
    report << "display " << (display ? display : "(none)") << "; window manager "
           << (windowManager > 0 && !Exited(windowManager) ? "running" : "gone");
    std::ifstream log(windowManagerLog);
    const std::string said((std::istreambuf_iterator<char>(log)), {});
    if (!said.empty()) report << ", it said: " << said;
    return report.str();
}

VirtualDisplay* VirtualDisplay::Current() {
    return current;
}

VirtualDisplay::~VirtualDisplay() {
    if (current == this) current = nullptr;
    Stop(windowManager);
    Stop(server);
    if (!windowManagerLog.empty()) unlink(windowManagerLog.c_str());
    if (!windowManagerConfig.empty()) unlink(windowManagerConfig.c_str());
}

} // namespace gui
