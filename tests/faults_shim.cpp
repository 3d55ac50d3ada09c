// Preloaded into the program by the fault tests (LD_PRELOAD), it makes a file system without
// O_TMPFILE and holds a write in the middle, so that a signal lands there every time:
// - open() and openat() with O_TMPFILE fail with EOPNOTSUPP, as on file systems without it,
//   unless KOBERAN_SHIM_TMPFILE is set;
// - the first write() to a regular file in the folder KOBERAN_SHIM_HOLD_DIR names (or in a
//   folder in it, where KOBERAN_SHIM_HOLD_DEEP is set), after writes to as many other such
//   files as KOBERAN_SHIM_HOLD_SKIP says, says so on the descriptor KOBERAN_SHIM_READY_FD
//   ("held PATH\n"; a nameless file's path ends in " (deleted)") and then waits for a signal,
//   forever.

#undef _FORTIFY_SOURCE

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

template <typename F> F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool WantsTmpFile(int flags) {
    return (flags & O_TMPFILE) == O_TMPFILE && !std::getenv("KOBERAN_SHIM_TMPFILE");
}

mode_t ModeOf(int flags, va_list& rest) {
    return (flags & O_CREAT) || WantsTmpFile(flags) ? static_cast<mode_t>(va_arg(rest, int)) : 0;
}

bool held = false;

// Whether fd is a regular file directly in the folder to hold; its path into path.
bool InHeldFolder(int fd, char (&path)[PATH_MAX]) {
    const char* folder = std::getenv("KOBERAN_SHIM_HOLD_DIR");
    struct stat status {};
    if (!folder || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    const std::size_t length = std::strlen(folder);
    if (std::strncmp(path, folder, length) != 0 || path[length] != '/') return false;
    const char* under = std::strchr(path + length + 1, '/');
    return under == nullptr ||
           (std::getenv("KOBERAN_SHIM_HOLD_DEEP") && std::strchr(under + 1, '/') == nullptr);
}

// Whether this write is to be held: the first to a file after KOBERAN_SHIM_HOLD_SKIP others.
// The program writes one file at a time, so a file other than the last one written is the next.
bool HoldsThisOne(int fd) {
    static dev_t lastDevice = 0;
    static ino_t lastInode = 0;
    static long files = 0;
    struct stat status {};
    if (::fstat(fd, &status) != 0) return false;
    if (files == 0 || status.st_dev != lastDevice || status.st_ino != lastInode) ++files;
    lastDevice = status.st_dev;
    lastInode = status.st_ino;
    const char* skip = std::getenv("KOBERAN_SHIM_HOLD_SKIP");
    return files > (skip ? std::atol(skip) : 0);
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = ModeOf(flags, rest);
    va_end(rest);
    if (WantsTmpFile(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return Next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = ModeOf(flags, rest);
    va_end(rest);
    if (WantsTmpFile(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return Next<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = ModeOf(flags, rest);
    va_end(rest);
    if (WantsTmpFile(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return Next<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = ModeOf(flags, rest);
    va_end(rest);
    if (WantsTmpFile(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return Next<int (*)(int, const char*, int, ...)>("openat64")(dir, path, flags, mode);
}

ssize_t write(int fd, const void* data, size_t size) {
    static const auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
    char path[PATH_MAX];
    if (!held && InHeldFolder(fd, path) && HoldsThisOne(fd)) {
        held = true;
        if (const char* ready = std::getenv("KOBERAN_SHIM_READY_FD")) {
            char line[PATH_MAX + 8];
            const int n = std::snprintf(line, sizeof line, "held %s\n", path);
            if (real(std::atoi(ready), line, static_cast<size_t>(n)) != n) std::abort();
        }
        for (;;) ::pause();
    }
    return real(fd, data, size);
}

} // extern "C"
