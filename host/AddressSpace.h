#pragma once

// The software renderer and the allocator fitted to the process's address-space limit.

#include <cstddef>
#include <cstdint>
#include <optional>

// How many threads the renderer starts (LP_NUM_THREADS) and how many malloc arenas the process
// may use (M_ARENA_MAX).
struct TRendererFit {
    int threads = 0;
    int arenas = 1;
    friend bool operator==(const TRendererFit&, const TRendererFit&) = default;
};

// Address space the program needs with no renderer thread and one arena, and room for the map,
// the mesh and a frame: measured at 342 MiB for the window and 291 MiB for a render.
inline constexpr std::uint64_t ProgramReserve = 512ull << 20;

// glibc reserves this much address space for each arena beyond the main one (64-bit).
inline constexpr std::uint64_t ArenaReserve = 64ull << 20;

// The fit for `limit` bytes of address space: arenas take at most a quarter of what the reserve
// leaves, renderer threads the rest, each costing two threads' stacks of `threadStack` bytes (a
// rasteriser and a compute thread); never more threads than `cores`, nor more arenas than glibc
// would make by itself (eight per core).
TRendererFit FitRenderer(std::uint64_t limit, std::size_t threadStack, int cores);

// Where RLIMIT_AS is finite and neither LP_NUM_THREADS nor MALLOC_ARENA_MAX is set, sets
// LP_NUM_THREADS and M_ARENA_MAX to FitRenderer's choice and returns it; otherwise changes
// nothing. Where RLIMIT_AS is finite, also quietens Mesa's loader (EGL_LOG_LEVEL=fatal,
// LIBGL_DEBUG=quiet, unless set), whose lines about a driver it could not open for want of
// address space would come before the program's "Out of memory.". Call before any GL library is
// loaded and before the program starts threads.
std::optional<TRendererFit> FitRendererToAddressSpace();

// Whether this process's address space is limited (RLIMIT_AS is finite). A GL that gives no
// context or framebuffer under a limit has run out of it: Mesa names no cause.
bool AddressSpaceLimited();

// Address space the window takes beyond what it holds before it is first shown, for a view of
// `pixels` device pixels: its framebuffers, the toolkit's backing store and the renderer's
// per-context state. Measured with no renderer thread: 68 MB for 1280 x 800 and 98 MB for
// 1920 x 1200, that is about 44 MiB and 24 bytes a pixel; the reserve adds a margin.
std::uint64_t WindowShowReserve(std::uint64_t pixels);

// How much address space is left under RLIMIT_AS; none where it is not limited or cannot be
// told.
std::optional<std::uint64_t> AddressSpaceLeft();
