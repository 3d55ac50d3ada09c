#include "files/OutputFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary file's name, where a signal handler reads it: no allocation, no lock. Armed
// only while it names a file of ours (or one about to be created under that name).
char pendingPath[PATH_MAX];
std::atomic<bool> pendingArmed{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

constexpr int FatalSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Async-signal-safe: unlink, sigaction and raise only. The signal is blocked while its handler
// runs, so the raised one is taken, by the default action, as soon as the handler returns.
void RemovePendingAndDie(int signal) {
    if (pendingArmed.load(std::memory_order_acquire)) ::unlink(pendingPath);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    ::raise(signal);
}

// The signals that would end the program mid-write, for the length of one write. A file-size
// limit and a reader that went away become errors. A signal that kills by default first
// removes the temporary file; one the user ignores (nohup) or the program handles is left so.
class TWriteSignals {
public:
    TWriteSignals() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, &savedFileSize);
        ::sigaction(SIGPIPE, &ignore, &savedPipe);
        struct sigaction remove {};
        remove.sa_handler = RemovePendingAndDie;
        sigemptyset(&remove.sa_mask);
        for (const int s : FatalSignals) sigaddset(&remove.sa_mask, s);
        for (std::size_t i = 0; i < std::size(FatalSignals); ++i) {
            ::sigaction(FatalSignals[i], nullptr, &savedFatal[i]);
            taken[i] = savedFatal[i].sa_handler == SIG_DFL;
            if (taken[i]) ::sigaction(FatalSignals[i], &remove, nullptr);
        }
    }
    ~TWriteSignals() {
        for (std::size_t i = 0; i < std::size(FatalSignals); ++i)
            if (taken[i]) ::sigaction(FatalSignals[i], &savedFatal[i], nullptr);
        ::sigaction(SIGPIPE, &savedPipe, nullptr);
        ::sigaction(SIGXFSZ, &savedFileSize, nullptr);
    }
    TWriteSignals(const TWriteSignals&) = delete;
    TWriteSignals& operator=(const TWriteSignals&) = delete;

private:
    struct sigaction savedFileSize {};
    struct sigaction savedPipe {};
    struct sigaction savedFatal[std::size(FatalSignals)]{};
    bool taken[std::size(FatalSignals)]{};
};

[[noreturn]] void Fail(const std::string& path, const std::string& reason) {
    throw std::runtime_error("Cannot write file " + path + ": " + reason + ".");
}

[[noreturn]] void FailWithErrno(const std::string& path, int error) {
    Fail(path, std::strerror(error));
}

// 0, or the errno of the write that failed.
int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        if (written == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// target's name with six letters and digits after a dot, beside it in its folder.
std::string TemporaryName(const std::string& target) {
    static constexpr char Symbols[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof Symbols - 2);
    std::string name = target + '.';
    for (int i = 0; i < 6; ++i) name += Symbols[pick(random)];
    return name;
}

// Written beside target, synced, renamed over it. The temporary file's name is armed before
// the file is created, so that a signal at any moment after finds it.
void WriteReplacing(const std::string& path, const std::string& target, const struct stat* old,
                    std::string_view bytes) {
    if (target.size() + 8 > sizeof pendingPath) FailWithErrno(path, ENAMETOOLONG);
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        const std::string temporary = TemporaryName(target);
        std::memcpy(pendingPath, temporary.c_str(), temporary.size() + 1);
        pendingArmed.store(true, std::memory_order_release);
        fd = ::open(pendingPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) break;
        const int error = errno;
        pendingArmed.store(false, std::memory_order_release);
        if (error != EEXIST || attempt == 100) FailWithErrno(path, error);
    }
    const auto abandon = [&](int error) {
        if (fd >= 0) ::close(fd);
        ::unlink(pendingPath);
        pendingArmed.store(false, std::memory_order_release);
        FailWithErrno(path, error);
    };
    // The old file's permissions are kept where the file system keeps permissions at all.
    if (old && ::fchmod(fd, old->st_mode & 07777) != 0 && errno != EPERM) abandon(errno);
    if (const int error = WriteAll(fd, bytes)) abandon(error);
    if (::fsync(fd) != 0) abandon(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) abandon(errno);
    if (::rename(pendingPath, target.c_str()) != 0) abandon(errno);
    pendingArmed.store(false, std::memory_order_release);
}

// A device or a pipe, written where it is: nothing is created, truncated or renamed.
void WriteStream(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) FailWithErrno(path, errno);
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !(S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode))) {
        ::close(fd);
        Fail(path, "it was replaced while being opened");
    }
    const int error = WriteAll(fd, bytes);
    const int closed = ::close(fd);
    if (error) FailWithErrno(path, error);
    if (closed != 0) FailWithErrno(path, errno);
}

} // namespace

TOutputKind OutputKindOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return errno == ENOENT ? TOutputKind::Absent : TOutputKind::Unknown;
    if (S_ISREG(status.st_mode)) return TOutputKind::File;
    if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode)) return TOutputKind::Stream;
    if (S_ISDIR(status.st_mode)) return TOutputKind::Directory;
    if (S_ISBLK(status.st_mode)) return TOutputKind::BlockDevice;
    return TOutputKind::Other;
}

bool SameExistingFile(const std::string& a, const std::string& b) {
    struct stat first {
    }, second{};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::optional<TOutputRefusal> OutputRefusalOf(const std::string& output,
                                              const std::optional<std::string>& input) {
    if (input && SameExistingFile(output, *input)) return TOutputRefusal::IsTheInput;
    switch (OutputKindOf(output)) {
    case TOutputKind::Directory:
        return TOutputRefusal::Directory;
    case TOutputKind::BlockDevice:
        return TOutputRefusal::BlockDevice;
    case TOutputKind::Other:
        return TOutputRefusal::Other;
    case TOutputKind::Absent:
    case TOutputKind::File:
    case TOutputKind::Stream:
    case TOutputKind::Unknown:
        break;
    }
    return std::nullopt;
}

void WriteOutputFile(const std::string& path, std::string_view bytes) {
    static std::mutex oneAtATime;
    const std::lock_guard lock(oneAtATime);
    if (path.empty() || path.find('\0') != std::string::npos) FailWithErrno(path, ENOENT);
    const TWriteSignals signals;
    switch (OutputKindOf(path)) {
    case TOutputKind::Absent:
    case TOutputKind::Unknown:
        // Creating it says why it cannot be, where it cannot.
        WriteReplacing(path, path, nullptr, bytes);
        return;
    case TOutputKind::Stream:
        WriteStream(path, bytes);
        return;
    case TOutputKind::Directory:
        FailWithErrno(path, EISDIR);
    case TOutputKind::BlockDevice:
        Fail(path, "it is a block device, which is not written over");
    case TOutputKind::Other:
        Fail(path, "it is not a file that can be written");
    case TOutputKind::File:
        break;
    }
    struct stat old {};
    if (::stat(path.c_str(), &old) != 0) FailWithErrno(path, errno);
    struct stat link {};
    std::string target = path;
    // A link stays a link: the file it names is replaced.
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char resolved[PATH_MAX];
        if (!::realpath(path.c_str(), resolved)) FailWithErrno(path, errno);
        target = resolved;
    }
    WriteReplacing(path, target, &old, bytes);
}

void WriteStandardOutput(std::string_view bytes) {
    static std::mutex oneAtATime;
    const std::lock_guard lock(oneAtATime);
    const TWriteSignals signals;
    if (const int error = WriteAll(STDOUT_FILENO, bytes))
        throw std::runtime_error(std::string("Cannot write to standard output: ") +
                                 std::strerror(error) + ".");
}
