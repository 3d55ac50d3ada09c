#include "files/OutputFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary file's name and the staging folder's path, where a signal handler reads them: no
// allocation, no lock. Each is armed only while it names something of ours (or about to be
// created under that name).
char pendingPath[PATH_MAX];
std::atomic<bool> pendingArmed{false};
char stagingPath[PATH_MAX];
std::atomic<bool> stagingArmed{false};
// While staged files are renamed onto their names, a signal waits until all of them are.
std::atomic<bool> deferring{false};
std::atomic<int> deferredSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "written in a signal handler");

constexpr int FatalSignals[] = {SIGTERM, SIGINT, SIGHUP};

bool IsDots(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Async-signal-safe: open, getdents64, unlinkat, close and rmdir only. The folder is read again
// from its start until a pass finds nothing left, since entries removed while it is read may
// move the others.
void RemoveFolder(const char* folder) {
    const int dir = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        alignas(8) char buffer[8192];
        for (bool removed = true; removed;) {
            removed = false;
            ::lseek(dir, 0, SEEK_SET);
            for (ssize_t n; (n = ::getdents64(dir, buffer, sizeof buffer)) > 0;)
                for (ssize_t at = 0; at < n;) {
                    const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                    at += entry->d_reclen;
                    if (!IsDots(entry->d_name) && ::unlinkat(dir, entry->d_name, 0) == 0)
                        removed = true;
                }
        }
        ::close(dir);
    }
    ::rmdir(folder);
}

// Async-signal-safe: unlink, the folder's removal, sigaction and raise only. The signal is
// blocked while its handler runs, so the raised one is taken, by the default action, as soon
// as the handler returns.
void RemovePendingAndDie(int signal) {
    if (deferring.load(std::memory_order_acquire)) {
        deferredSignal.store(signal, std::memory_order_release);
        // Taken here after all where the renames ended meanwhile.
        if (deferring.load(std::memory_order_acquire)) return;
    }
    if (pendingArmed.load(std::memory_order_acquire)) ::unlink(pendingPath);
    if (stagingArmed.load(std::memory_order_acquire)) RemoveFolder(stagingPath);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    ::raise(signal);
}

// The fatal signals' handler, installed while anything of ours is armed: a signal that kills
// by default first removes what is armed; one the user ignores (nohup) or the program handles
// is left so. Counted, so that a write inside a staging folder's life keeps it installed.
std::mutex fatalMutex;
int fatalUsers = 0;
struct sigaction savedFatal[std::size(FatalSignals)]{};
bool fatalTaken[std::size(FatalSignals)]{};

void TakeFatalSignals() {
    const std::lock_guard lock(fatalMutex);
    if (fatalUsers++ > 0) return;
    struct sigaction remove {};
    remove.sa_handler = RemovePendingAndDie;
    sigemptyset(&remove.sa_mask);
    for (const int s : FatalSignals) sigaddset(&remove.sa_mask, s);
    for (std::size_t i = 0; i < std::size(FatalSignals); ++i) {
        ::sigaction(FatalSignals[i], nullptr, &savedFatal[i]);
        fatalTaken[i] = savedFatal[i].sa_handler == SIG_DFL;
        if (fatalTaken[i]) ::sigaction(FatalSignals[i], &remove, nullptr);
    }
}

void ReleaseFatalSignals() {
    const std::lock_guard lock(fatalMutex);
    if (--fatalUsers > 0) return;
    for (std::size_t i = 0; i < std::size(FatalSignals); ++i)
        if (fatalTaken[i]) ::sigaction(FatalSignals[i], &savedFatal[i], nullptr);
}

class TFatalSignals {
public:
    TFatalSignals() { TakeFatalSignals(); }
    ~TFatalSignals() { ReleaseFatalSignals(); }
    TFatalSignals(const TFatalSignals&) = delete;
    TFatalSignals& operator=(const TFatalSignals&) = delete;
};

// The signals that would end the program mid-write, for the length of one write. A file-size
// limit and a reader that went away become errors; the fatal ones remove the temporary file.
class TWriteSignals {
public:
    TWriteSignals() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, &savedFileSize);
        ::sigaction(SIGPIPE, &ignore, &savedPipe);
    }
    ~TWriteSignals() {
        ::sigaction(SIGPIPE, &savedPipe, nullptr);
        ::sigaction(SIGXFSZ, &savedFileSize, nullptr);
    }
    TWriteSignals(const TWriteSignals&) = delete;
    TWriteSignals& operator=(const TWriteSignals&) = delete;

private:
    TFatalSignals fatal;
    struct sigaction savedFileSize {};
    struct sigaction savedPipe {};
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

// prefix and six letters and digits after it.
std::string FreshName(const std::string& prefix) {
    static constexpr char Symbols[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof Symbols - 2);
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name += Symbols[pick(random)];
    return name;
}

// Arms a fresh name after prefix in `armedName` (PATH_MAX bytes), for as long as `make` fails
// with EEXIST: the name is armed before `make` creates it, so that a signal at any moment after
// finds it. 0, or the errno of the last attempt, disarmed.
template <typename Make>
int MakeUnderFreshName(const std::string& prefix, char* armedName, std::atomic<bool>& armed,
                       const Make& make) {
    for (int attempt = 0;; ++attempt) {
        const std::string name = FreshName(prefix);
        std::memcpy(armedName, name.c_str(), name.size() + 1);
        armed.store(true, std::memory_order_release);
        if (make(armedName)) return 0;
        const int error = errno;
        armed.store(false, std::memory_order_release);
        if (error != EEXIST || attempt == 100) return error;
    }
}

// The same for a temporary file beside target: its name, a dot and six letters.
template <typename Make> int MakeUnderTemporaryName(const std::string& target, const Make& make) {
    return MakeUnderFreshName(target + '.', pendingPath, pendingArmed, make);
}

// 0, or the errno of what failed in giving fd the old file's permissions (where the file system
// keeps permissions at all) and the bytes, synced.
int FillFile(int fd, const struct stat* old, const TOutputFill& fill) {
    if (old && ::fchmod(fd, old->st_mode & 07777) != 0 && errno != EPERM) return errno;
    if (const int error = fill(fd, true)) return error;
    return ::fsync(fd) != 0 ? errno : 0;
}

// Written beside target under a temporary name, synced, renamed over it.
void WriteNamed(const std::string& path, const std::string& target, const struct stat* old,
                const TOutputFill& fill) {
    int fd = -1;
    if (const int error = MakeUnderTemporaryName(target, [&fd](const char* name) {
            fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
            return fd >= 0;
        }))
        FailWithErrno(path, error);
    const auto abandon = [&](int error) {
        if (fd >= 0) ::close(fd);
        ::unlink(pendingPath);
        pendingArmed.store(false, std::memory_order_release);
        FailWithErrno(path, error);
    };
    int filled = 0;
    try {
        filled = FillFile(fd, old, fill);
    } catch (...) {
        ::close(fd);
        ::unlink(pendingPath);
        pendingArmed.store(false, std::memory_order_release);
        throw;
    }
    if (filled) abandon(filled);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) abandon(errno);
    if (::rename(pendingPath, target.c_str()) != 0) abandon(errno);
    pendingArmed.store(false, std::memory_order_release);
}

// The folder target is made in.
std::string FolderOf(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : target.substr(0, slash);
}

// Written without a name in target's folder, synced, then named: linked onto target where there
// is none, else linked onto a temporary name and renamed over it. False, with nothing made,
// where the file system makes no nameless file or will not name one (no /proc), so that the
// named way is taken and says why where it fails too.
bool WriteNameless(const std::string& path, const std::string& target, const struct stat* old,
                   const TOutputFill& fill) {
    const int fd = ::open(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    int filled = 0;
    try {
        filled = FillFile(fd, old, fill);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (const int error = filled) {
        ::close(fd);
        FailWithErrno(path, error);
    }
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    const auto link = [&self](const char* name) {
        return ::linkat(AT_FDCWD, self, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0;
    };
    if (!old && link(target.c_str())) {
        ::close(fd);
        return true;
    }
    if (!old && errno != EEXIST) {
        ::close(fd);
        return false;
    }
    const int error = MakeUnderTemporaryName(target, link);
    ::close(fd);
    if (error) return false;
    if (::rename(pendingPath, target.c_str()) != 0) {
        const int renameError = errno;
        ::unlink(pendingPath);
        pendingArmed.store(false, std::memory_order_release);
        FailWithErrno(path, renameError);
    }
    pendingArmed.store(false, std::memory_order_release);
    return true;
}

// Written beside target, nameless where it can be, and put in its place whole.
void WriteReplacing(const std::string& path, const std::string& target, const struct stat* old,
                    const TOutputFill& fill) {
    if (target.size() + 8 > sizeof pendingPath) FailWithErrno(path, ENAMETOOLONG);
    if (!WriteNameless(path, target, old, fill)) WriteNamed(path, target, old, fill);
}

// A device or a pipe, written where it is: nothing is created, truncated or renamed.
void WriteStream(const std::string& path, const TOutputFill& fill) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) FailWithErrno(path, errno);
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !(S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode))) {
        ::close(fd);
        Fail(path, "it was replaced while being opened");
    }
    int error = 0;
    try {
        error = fill(fd, false);
    } catch (...) {
        ::close(fd);
        throw;
    }
    const int closed = ::close(fd);
    if (error) FailWithErrno(path, error);
    if (closed != 0) FailWithErrno(path, errno);
}

// The file path names: path itself, or where it is a link, the file the link names (so that a
// link stays a link); none, with errno set, where the link cannot be followed.
std::optional<std::string> LinkTarget(const std::string& path) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return std::nullopt;
    return std::string(resolved);
}

// The one writer's turn: one temporary name armed at a time.
std::mutex writing;

// A staged file's bytes.
std::string ReadStaged(const std::string& staged, const std::string& path) {
    const int fd = ::open(staged.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) FailWithErrno(path, errno);
    std::string bytes;
    char buffer[65536];
    for (ssize_t n;;) {
        n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : 0;
            ::close(fd);
            if (error) FailWithErrno(path, error);
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// Whether a staged file goes onto path by a rename: a new name or a regular file.
bool RenamedOnto(const std::string& path) {
    const TOutputKind kind = OutputKindOf(path);
    return kind == TOutputKind::Absent || kind == TOutputKind::File || kind == TOutputKind::Unknown;
}

// Renames staged over path (a link's target, keeping its permissions); where that cannot be
// (another file system, a link that cannot be followed), writes its bytes there.
void RenameOnto(const std::string& staged, const std::string& path) {
    struct stat old {};
    const bool existed = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    const std::optional<std::string> target = LinkTarget(path);
    if (target &&
        (!existed || ::chmod(staged.c_str(), old.st_mode & 07777) == 0 || errno == EPERM)) {
        if (::rename(staged.c_str(), target->c_str()) == 0) return;
    }
    WriteOutputFile(path, ReadStaged(staged, path));
    ::unlink(staged.c_str());
}

// Signals wait while it lives; one that came meanwhile is taken at its end.
class TDeferredSignals {
public:
    TDeferredSignals() { deferring.store(true, std::memory_order_release); }
    ~TDeferredSignals() {
        deferring.store(false, std::memory_order_release);
        if (const int signal = deferredSignal.exchange(0)) RemovePendingAndDie(signal);
    }
    TDeferredSignals(const TDeferredSignals&) = delete;
    TDeferredSignals& operator=(const TDeferredSignals&) = delete;
};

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
    WriteOutputFileBy(path, [bytes](int fd, bool) { return WriteAll(fd, bytes); });
}

void WriteOutputFileBy(const std::string& path, const TOutputFill& fill) {
    const std::lock_guard lock(writing);
    if (path.empty() || path.find('\0') != std::string::npos) FailWithErrno(path, ENOENT);
    const TWriteSignals signals;
    switch (OutputKindOf(path)) {
    case TOutputKind::Absent:
    case TOutputKind::Unknown:
        // Creating it says why it cannot be, where it cannot.
        WriteReplacing(path, path, nullptr, fill);
        return;
    case TOutputKind::Stream:
        WriteStream(path, fill);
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
    const std::optional<std::string> target = LinkTarget(path);
    if (!target) FailWithErrno(path, errno);
    WriteReplacing(path, *target, &old, fill);
}

std::string OutputFileProblem(const std::string& path) {
    const std::lock_guard lock(writing);
    const TOutputKind kind = OutputKindOf(path);
    if (kind == TOutputKind::Stream) return {};
    if (kind == TOutputKind::Directory) return std::strerror(EISDIR);
    const std::optional<std::string> link = LinkTarget(path);
    if (!link) return std::strerror(errno);
    const std::string& target = *link;
    if (target.size() + 8 > sizeof pendingPath) return std::strerror(ENAMETOOLONG);
    const int nameless = ::open(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (nameless >= 0) {
        ::close(nameless);
        return {};
    }
    const TFatalSignals signals;
    const int error = MakeUnderTemporaryName(target, [](const char* name) {
        const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd >= 0) ::close(fd);
        return fd >= 0;
    });
    if (error) return std::strerror(error);
    ::unlink(pendingPath);
    pendingArmed.store(false, std::memory_order_release);
    return {};
}

void WriteStandardOutput(std::string_view bytes) {
    WriteStandardOutputBy([bytes](int fd, bool) { return WriteAll(fd, bytes); });
}

void WriteStandardOutputBy(const TOutputFill& fill) {
    static std::mutex oneAtATime;
    const std::lock_guard lock(oneAtATime);
    const TWriteSignals signals;
    if (const int error = fill(STDOUT_FILENO, false))
        throw std::runtime_error(std::string("Cannot write to standard output: ") +
                                 std::strerror(error) + ".");
}

TStagingFolder::TStagingFolder(const std::string& folder) {
    const std::string prefix = (folder.empty() ? std::string(".") : folder) + "/.koberan-";
    if (prefix.size() + 7 > sizeof stagingPath) {
        error = std::strerror(ENAMETOOLONG);
        return;
    }
    if (stagingArmed.load(std::memory_order_acquire)) {
        error = "another set of files is being written";
        return;
    }
    TakeFatalSignals();
    const int failed = MakeUnderFreshName(prefix, stagingPath, stagingArmed, [](const char* name) {
        return ::mkdir(name, 0700) == 0;
    });
    if (failed) {
        ReleaseFatalSignals();
        error = std::strerror(failed);
        return;
    }
    armed = true;
    path = stagingPath;
}

TStagingFolder::~TStagingFolder() {
    if (!armed) return;
    RemoveFolder(stagingPath);
    stagingArmed.store(false, std::memory_order_release);
    ReleaseFatalSignals();
}

void TStagingFolder::MoveOnto(const std::vector<std::pair<std::string, std::string>>& moves) {
    const auto staged = [this](const std::string& name) { return path + '/' + name; };
    {
        const TDeferredSignals wait;
        for (const auto& [name, output] : moves)
            if (RenamedOnto(output)) RenameOnto(staged(name), output);
    }
    for (const auto& [name, output] : moves) {
        if (RenamedOnto(output)) continue;
        WriteOutputFile(output, ReadStaged(staged(name), output));
        ::unlink(staged(name).c_str());
    }
}
