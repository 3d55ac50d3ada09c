/*
 * Starts a child with fork and exec under a command's settings, collects what it writes through
 * pipes and kills it when its time is up. The constructor prepares environment, arguments and
 * pipes before the fork; ExecChild applies limits, folder and streams after it. From then on Pump
 * does the reading and reaping, and Running and Finish are built on it. They share the flag ended,
 * which says that there is no child left to signal or wait for.
 */
#include "Process.h"

#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <regex>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fixture {
namespace {

// The order decides which setting wins: display and locale rules change the inherited copy, the
// command's own variables override them, and preload comes last, so it replaces even an LD_PRELOAD
// given in env.
std::map<std::string, std::string> ChildEnvironment(const TCommand& command,
                                                    const std::string& ownDisplay) {
    std::map<std::string, std::string> env;
    if (!command.emptyEnvironment)
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            // The first '=' splits name from value, so "A=b=c" gives A the value "b=c"; an entry
            // without one is dropped.
            const std::size_t eq = entry.find('=');
            if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
    // Own clears these as well, or the child could still reach this process's Wayland display or
    // take over its Qt platform.
    if (command.display != TDisplay::Inherit)
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.erase(name);
    if (command.display == TDisplay::Own) env["DISPLAY"] = ownDisplay;
    if (command.english) {
        std::erase_if(env, [](const auto& entry) {
            return entry.first.rfind("LC_", 0) == 0 || entry.first == "LANG" ||
                   entry.first == "LANGUAGE";
        });
        env["LC_ALL"] = "C.UTF-8";
    }
    for (const auto& [name, value] : command.env) {
        if (value)
            env[name] = *value;
        else
            env.erase(name);
    }
    if (!command.preload.empty()) env["LD_PRELOAD"] = command.preload;
    return env;
}

// In the child, before exec: a stream onto a file, a device or the pipe's write end.
bool Redirect(int target, TStream stream, const std::filesystem::path& file, int pipeEnd) {
    // Capture keeps the pipe's end, the other kinds replace it. The copy dup2 makes has no
    // close-on-exec flag, so the target stays open in the program.
    int fd = pipeEnd;
    if (stream == TStream::Null) fd = open("/dev/null", O_WRONLY);
    if (stream == TStream::Full) fd = open("/dev/full", O_WRONLY);
    if (stream == TStream::File) fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    return fd >= 0 && dup2(fd, target) == target;
}

// In the child after the fork: its signals, limits, folder and streams set, then the program;
// a byte on execFd and exit status 127 when any of it fails.
[[noreturn]] void ExecChild(const TCommand& command, char* const* argv, char* const* envp,
                            int execFd, int outFd, int errFd, int sideFd) {
    // Whatever the test runner ignores or blocks, the child starts as from a terminal.
    for (const int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGXFSZ}) std::signal(s, SIG_DFL);
    // A blocked signal stays blocked across exec, so the inherited mask has to be emptied here.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // _exit, not exit: the forked copy must not run the test runner's exit handlers or flush its
    // buffered output a second time.
    const auto fail = [&] {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(execFd, &byte, 1);
        _exit(127);
    };
    // Soft and hard limit are equal, so an unprivileged child cannot raise the limit again.
    if (command.addressSpace) {
        const rlimit limit{*command.addressSpace, *command.addressSpace};
        if (setrlimit(RLIMIT_AS, &limit) != 0) fail();
    }
    if (command.fileSize) {
        const rlimit limit{*command.fileSize, *command.fileSize};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) fail();
    }
    // The folder changes before the streams are opened, so a relative outFile or errFile is taken
    // from the child's folder.
    if (!command.folder.empty() && chdir(command.folder.c_str()) != 0) fail();
    // Reading standard input gives end of file at once, so the child cannot wait for a terminal.
    const int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, 0) != 0) fail();
    if (!Redirect(1, command.out, command.outFile, outFd) ||
        !Redirect(2, command.err, command.errFile, errFd))
        fail();
    // The side pipe was made close-on-exec; clearing the flag keeps the number announced in the
    // environment valid in the program.
    if (sideFd >= 0) fcntl(sideFd, F_SETFD, 0);
    // A bare program name is looked up on the calling process's PATH, not on one set in envp.
    execvpe(argv[0], argv, envp);
    fail();
    _exit(127); // fail() has ended the child; the compiler cannot tell
}

} // namespace

// The order of the checks matters: a child killed at the timeout has finished still false, so it
// reads "timed out" and not as a signal.
std::string TResult::Describe() const {
    std::ostringstream text;
    if (!started)
        text << "did not start";
    else if (!finished)
        text << "timed out";
    else if (signal)
        text << "signal " << signal;
    else
        text << "exit " << exitCode;
    return text.str() + "; stderr:\n" + err;
}

// A setup step that fails before the fork sets ended and returns with started false, so the other
// methods find no child to act on.
TProcess::TProcess(TCommand commandIn) : command(std::move(commandIn)) {
    std::string ownDisplay;
    if (command.display == TDisplay::Own) {
        display = std::make_unique<gui::VirtualDisplay>();
        std::string error;
        if (!display->Start(error, "1280x800x24", false)) {
            result.err = "no display of its own: " + error;
            ended = true;
            return;
        }
        ownDisplay = display->Name();
    }
    // -1 stands for "no descriptor" from here on: closing, polling and the destructor all pass
    // over it.
    int out[2] = {-1, -1}, err[2] = {-1, -1}, side[2] = {-1, -1};
    const bool pipes = (command.out != TStream::Capture || pipe2(out, O_CLOEXEC) == 0) &&
                       (command.err != TStream::Capture || pipe2(err, O_CLOEXEC) == 0) &&
                       (command.sideChannelVariable.empty() || pipe2(side, O_CLOEXEC) == 0);
    if (!pipes) {
        for (const int fd : {out[0], out[1], err[0], err[1], side[0], side[1]})
            if (fd >= 0) close(fd);
        ended = true;
        return;
    }
    if (!command.sideChannelVariable.empty())
        command.env[command.sideChannelVariable] = std::to_string(side[1]);

    // envp and argv will point into these strings, so each list is filled completely before the
    // first data() is taken; a later push_back could move them.
    std::vector<std::string> entries;
    for (const auto& [name, value] : ChildEnvironment(command, ownDisplay))
        entries.push_back(name + "=" + value);
    std::vector<char*> envp, argv;
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = command.args;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // A pipe that closes on a successful exec and carries a byte when the child gave up.
    int exec[2];
    if (args.empty() || pipe2(exec, O_CLOEXEC) != 0) {
        ended = true;
        return;
    }
    pid = fork();
    if (pid == 0) ExecChild(command, argv.data(), envp.data(), exec[1], out[1], err[1], side[1]);
    // The parent gives up its copies of the write ends. While it held them, the read below and
    // those in Pump would not come to an end of file.
    close(exec[1]);
    for (const int fd : {out[1], err[1], side[1]})
        if (fd >= 0) close(fd);
    outFd = out[0];
    errFd = err[0];
    sideFd = side[0];
    if (pid < 0) {
        close(exec[0]);
        ended = true;
        return;
    }
    char byte;
    ssize_t n;
    // Blocks until the outcome is known: a successful exec closes the write end and read gives 0,
    // a child that gave up sends its byte and read gives 1.
    while ((n = read(exec[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    close(exec[0]);
    result.started = n == 0;
    // A pidfd becomes readable when the child ends, so one poll can wait for output and for the
    // end together. It is -1 where the kernel has no such call.
    pidFd = int(syscall(SYS_pidfd_open, pid, 0));
}

TProcess::~TProcess() {
    if (!ended && pid > 0) {
        // SIGKILL cannot be caught or ignored, so the wait does not depend on the child's
        // cooperation; it also leaves no zombie behind.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    for (const int fd : {pidFd, outFd, errFd, sideFd})
        if (fd >= 0) close(fd);
}

std::string TProcess::DisplayName() const {
    return display ? display->Name() : std::string();
}

void TProcess::Kill(int signal) {
    // Once the child is reaped the kernel may give its pid to another process, which this check
    // keeps from being signalled.
    if (!ended && pid > 0) kill(pid, signal);
}

bool TProcess::Running() {
    Pump(0);
    return !ended;
}

// Reads what is there, waiting at most waitMs for something to happen; reaps the child once it
// has ended. Its outputs are read to their end before it counts as ended, so that nothing it wrote
// is lost.
bool TProcess::Pump(int waitMs) {
    if (ended) return false;
    // poll ignores entries with a negative descriptor and sets their revents to 0, so closed
    // streams and a lacking pidfd can stay in the array.
    pollfd fds[4] = {
        {outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {sideFd, POLLIN, 0}, {pidFd, POLLIN, 0}};
    std::string* into[3] = {&result.out, &result.err, &result.side};
    const bool streamsOpen = outFd >= 0 || errFd >= 0 || sideFd >= 0;
    // Without a pidfd (an old kernel) the wait is a poll on the child, a slice at a time.
    const int slice = pidFd >= 0 || streamsOpen ? waitMs : std::min(waitMs, 10);
    if (poll(fds, 4, slice) < 0 && errno != EINTR) return false;
    for (int i = 0; i < 3; ++i) {
        // Any event counts, not just POLLIN: when the last writer is gone poll may report only
        // POLLHUP, and the read that follows then returns 0 and closes the stream.
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[65536];
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fds[i].fd);
            (i == 0 ? outFd : i == 1 ? errFd : sideFd) = -1;
            continue;
        }
        into[i]->append(buffer, std::size_t(n));
        if (i == 2 && command.onSide) command.onSide(*this, result.side);
    }
    if (outFd >= 0 || errFd >= 0) {
        // The outputs end with the child, unless something it started holds them: then its own
        // end is what counts.
        if (pidFd < 0 || !(fds[3].revents & POLLIN)) return true;
    }
    int status = 0;
    rusage usage{};
    // A child may close its outputs and run on; WNOHANG then gives 0 and it counts as running.
    // wait4 also delivers this child's own peak memory.
    if (wait4(pid, &status, WNOHANG, &usage) != pid) return true;
    ended = true;
    result.finished = true;
    result.maxRssKiB = usage.ru_maxrss;
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    for (int* fd : {&outFd, &errFd}) {
        std::string& text = fd == &outFd ? result.out : result.err;
        if (*fd < 0) continue;
        // Here a stream may have data left, or its write end may be held by a process the child
        // started. Without O_NONBLOCK the loop would wait for that process; with it, an empty pipe
        // ends the loop.
        fcntl(*fd, F_SETFL, O_NONBLOCK);
        char buffer[65536];
        for (ssize_t n; (n = read(*fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, std::size_t(n));
        close(*fd);
        *fd = -1;
    }
    return false;
}

TResult TProcess::Finish() {
    return Finish(command.timeout);
}

TResult TProcess::Finish(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The longest single wait in milliseconds: short when whileWaiting has to be called regularly,
    // long otherwise, since poll wakes for output anyway.
    const int slice = command.whileWaiting ? 10 : 1000;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        Pump(slice);
        if (command.whileWaiting && !ended) command.whileWaiting();
    }
    // finished stays false and exitCode -1 for a child killed here, while the output read so far
    // is kept.
    if (!ended && pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        ended = true;
    }
    return result;
}

TResult Run(TCommand command) {
    TProcess process(std::move(command));
    return process.Finish();
}

TResult RunHeadless(const std::string& program, const std::filesystem::path& folder,
                    const std::vector<std::string>& args) {
    TCommand command;
    command.args = {program};
    command.args.insert(command.args.end(), args.begin(), args.end());
    command.folder = folder;
    command.display = TDisplay::None;
    command.english = true;
    return Run(std::move(command));
}

TResult RunTool(std::vector<std::string> args, std::chrono::milliseconds timeout) {
    TCommand command;
    command.args = std::move(args);
    command.timeout = timeout;
    return Run(std::move(command));
}

std::string ToolText(std::vector<std::string> args) {
    const TResult run = RunTool(std::move(args));
    return run.started ? run.out + run.err : std::string();
}

double ReportFigure(const std::string& report, const std::string& label) {
    std::smatch match;
    // The label becomes part of the pattern, so regex characters in it need escaping. With
    // "Volume", the text "Volume : 12.5" gives 12.5.
    if (!std::regex_search(report, match, std::regex(label + R"(\s*:\s*(-?[0-9.]+))"))) {
        ADD_FAILURE() << "no \"" << label << "\" in:\n" << report;
        return -1;
    }
    return std::stod(match[1]);
}

bool OnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    // An unset PATH is read as empty text, which yields no folder and so false.
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && access((std::filesystem::path(folder) / name).c_str(), X_OK) == 0)
            return true;
    return false;
}

} // namespace fixture
