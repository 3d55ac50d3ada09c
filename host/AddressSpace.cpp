#include "host/AddressSpace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

// The stack a thread gets when its creator does not choose one, and the guard page under it.
std::size_t DefaultThreadStack() {
    std::size_t stack = 8u << 20;
    pthread_attr_t attributes;
    if (pthread_getattr_default_np(&attributes) == 0) {
        std::size_t size = 0;
        if (pthread_attr_getstacksize(&attributes, &size) == 0 && size > 0) stack = size;
        pthread_attr_destroy(&attributes);
    }
    return stack + static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

} // namespace

TRendererFit FitRenderer(std::uint64_t limit, std::size_t threadStack, int cores) {
    TRendererFit fit;
    cores = std::max(cores, 1);
    if (limit <= ProgramReserve) return fit;
    const std::uint64_t budget = limit - ProgramReserve;
    const std::uint64_t arenas = std::min<std::uint64_t>(1 + budget / 4 / ArenaReserve, 8 * cores);
    fit.arenas = static_cast<int>(arenas);
    const std::uint64_t perThread = 2 * std::max<std::uint64_t>(threadStack, 1);
    const std::uint64_t threads = (budget - (arenas - 1) * ArenaReserve) / perThread;
    fit.threads = static_cast<int>(std::min<std::uint64_t>(threads, cores));
    return fit;
}

std::optional<TRendererFit> FitRendererToAddressSpace() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return {};
    // A GL that cannot be loaded for want of address space is reported in one line, as running
    // out of memory: Mesa's loader would first say that its driver could not be opened, as if
    // it were missing (EGL's loader through its log level, GLX's through LIBGL_DEBUG).
    setenv("EGL_LOG_LEVEL", "fatal", 0);
    setenv("LIBGL_DEBUG", "quiet", 0);
    if (std::getenv("LP_NUM_THREADS") || std::getenv("MALLOC_ARENA_MAX")) return {};
    const TRendererFit fit =
        FitRenderer(limit.rlim_cur, DefaultThreadStack(),
                    static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    setenv("LP_NUM_THREADS", std::to_string(fit.threads).c_str(), 1);
    // glibc reads MALLOC_ARENA_MAX once, before main, so the variable would come too late.
    mallopt(M_ARENA_MAX, fit.arenas);
    return fit;
}

bool AddressSpaceLimited() {
    rlimit limit{};
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

std::uint64_t WindowShowReserve(std::uint64_t pixels) {
    return (48ull << 20) + 24 * pixels;
}

std::optional<std::uint64_t> AddressSpaceLeft() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    // The first field of statm is the whole mapped size, in pages.
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return std::nullopt;
    unsigned long long pages = 0;
    const bool read = std::fscanf(statm, "%llu", &pages) == 1;
    std::fclose(statm);
    if (!read) return std::nullopt;
    const std::uint64_t used = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    return used < limit.rlim_cur ? limit.rlim_cur - used : 0;
}
