#pragma once

// The one way the tests run another program: the program under test, a copy of the test binary,
// or a checking tool. The child gets the environment, limits, standard streams and display the
// command asks for; the test gets its exit status or signal and what it wrote.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>

namespace gui {
class VirtualDisplay;
}

namespace fixture {

enum class TDisplay {
    Inherit, // this process's DISPLAY and WAYLAND_DISPLAY, as they are
    None,    // no display server: DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM removed
    Own,     // a virtual display with a window manager, started for this child alone
};

enum class TStream {
    Capture, // a pipe, read to its end into the result
    Null,    // /dev/null
    Full,    // /dev/full, whose every write fails with ENOSPC
    File,    // the file the command names, created or truncated
};

class TProcess;

struct TCommand {
    // args[0] is the program: a path, or a name looked up on PATH.
    std::vector<std::string> args;
    std::filesystem::path folder;  // where it runs; empty for this process's folder
    bool emptyEnvironment = false; // start from nothing rather than from this process's
    TDisplay display = TDisplay::Inherit;
    bool english = false; // every locale setting removed, LC_ALL=C.UTF-8
    // Applied last: a value sets the variable, no value removes it.
    std::map<std::string, std::optional<std::string>> env;
    std::string preload;                // LD_PRELOAD, in place of any the test has
    std::optional<rlim_t> addressSpace; // RLIMIT_AS, bytes
    std::optional<rlim_t> fileSize;     // RLIMIT_FSIZE, bytes
    TStream out = TStream::Capture, err = TStream::Capture;
    std::filesystem::path outFile, errFile; // for TStream::File
    // Not a pause: a bound on a child that hangs, which is then killed.
    std::chrono::milliseconds timeout = std::chrono::minutes(2);
    // A pipe the child may write to besides its outputs; the number of its write end is put in
    // this variable. onSide sees everything read from it so far, each time more arrives.
    std::string sideChannelVariable;
    std::function<void(TProcess&, const std::string& side)> onSide;
    // Called between short waits while the child runs (a window test runs its events here, so
    // that a child waiting on this process's windows can go on).
    std::function<void()> whileWaiting;
};

struct TResult {
    bool started = false;  // the program was found and executed
    bool finished = false; // ended by itself, not killed at the timeout
    int exitCode = -1;     // -1 unless it exited
    int signal = 0;        // the signal that ended it, if one did
    std::string out, err, side;
    long maxRssKiB = 0;

    bool Succeeded() const { return finished && exitCode == 0; }
    // "exit 1", "signal 11" or "timed out", then what it said on stderr: for failure messages.
    std::string Describe() const;
};

// A started child. The destructor kills it if it still runs.
class TProcess {
public:
    explicit TProcess(TCommand command);
    ~TProcess();
    TProcess(const TProcess&) = delete;
    TProcess& operator=(const TProcess&) = delete;

    pid_t Pid() const { return pid; }
    // Whether it still runs; reads what it wrote meanwhile, without waiting.
    bool Running();
    void Kill(int signal);
    // What it wrote on stderr so far.
    const std::string& ErrSoFar() const { return result.err; }
    // The display it was given, where the command asked for one of its own (":N").
    std::string DisplayName() const;
    // Waits until it ends, at most the command's timeout from now (or `timeout`), and kills it
    // after that.
    TResult Finish();
    TResult Finish(std::chrono::milliseconds timeout);

private:
    bool Pump(int waitMs);

    TCommand command;
    std::unique_ptr<gui::VirtualDisplay> display;
    pid_t pid = -1;
    int pidFd = -1;
    int outFd = -1, errFd = -1, sideFd = -1;
    bool ended = false;
    TResult result;
};

// Runs the command to its end.
TResult Run(TCommand command);

// The program at its path run in folder with args: no display, in English.
TResult RunHeadless(const std::string& program, const std::filesystem::path& folder,
                    const std::vector<std::string>& args);

// A checking tool run with this process's environment: its result, stdout and stderr apart.
TResult RunTool(std::vector<std::string> args,
                std::chrono::milliseconds timeout = std::chrono::minutes(2));

// What a checking tool (admesh, assimp) printed, its stdout then its stderr; empty when it did not
// start.
std::string ToolText(std::vector<std::string> args);

// The figure after "label:" (spaces allowed about the colon) in a tool's report, the first where
// it prints several; -1, failing the test, where there is none.
double ReportFigure(const std::string& report, const std::string& label);

// Whether a program of that name is on PATH.
bool OnPath(const std::string& name);

} // namespace fixture
