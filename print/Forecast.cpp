#include "print/Forecast.h"

#include "surface/Mesher.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include <sys/resource.h>

namespace {

// The mesher's tiles (TriangulateOptions' default), and how many of them are meshed for the
// estimate: a lattice of up to 8 x 8 across the map.
constexpr int tileSide = 128;
constexpr int lattice = 8;

// The samples [x0, x1] x [y0, y1] as a field of their own.
HeightField Window(const HeightField& field, int x0, int y0, int x1, int y1) {
    HeightField window;
    window.width = x1 - x0 + 1;
    window.height = y1 - y0 + 1;
    for (int y = y0; y <= y1; ++y) {
        const std::size_t from = std::size_t(y) * std::size_t(field.width) + std::size_t(x0);
        if (field.z.empty())
            window.bytes.insert(window.bytes.end(), field.bytes.begin() + std::ptrdiff_t(from),
                                field.bytes.begin() + std::ptrdiff_t(from) + window.width);
        else
            window.z.insert(window.z.end(), field.z.begin() + std::ptrdiff_t(from),
                            field.z.begin() + std::ptrdiff_t(from) + window.width);
    }
    return window;
}

// The surface's triangles, from the lattice's tiles meshed each on its own, as one of the
// mesher's (its sides fixed first), and scaled to the map's tiles.
std::int64_t SurfaceTriangles(const HeightField& field, double bound, std::int64_t cap) {
    // A cap alone is met: the mesher stops there.
    if (bound == 0 && cap > 0) return cap;
    const int w = field.width, h = field.height;
    const int nx = (w - 2) / tileSide + 1, ny = (h - 2) / tileSide + 1;
    const int sx = std::min(nx, lattice), sy = std::min(ny, lattice);
    TriangulateOptions one;
    one.maxError = bound;
    one.threads = 1;
    std::int64_t sampled = 0;
    for (int j = 0; j < sy; ++j)
        for (int i = 0; i < sx; ++i) {
            const int k = int((std::int64_t(2 * i + 1) * nx) / (2 * sx));
            const int m = int((std::int64_t(2 * j + 1) * ny) / (2 * sy));
            const int x0 = std::min(k * tileSide, w - 1), x1 = std::min((k + 1) * tileSide, w - 1);
            const int y0 = std::min(m * tileSide, h - 1), y1 = std::min((m + 1) * tileSide, h - 1);
            sampled +=
                std::int64_t(Triangulate(Window(field, x0, y0, x1, y1), one).triangles.size());
        }
    const double perTile = double(sampled) / double(sx * sy);
    const auto estimate = std::int64_t(std::llround(perTile * double(nx) * double(ny)));
    return cap > 0 ? std::min(cap, estimate) : estimate;
}

// The most SurfaceTriangles can give, without meshing: every tile two triangles a cell of a
// whole tile (a tile of tileSide + 1 samples a side holds no more).
std::int64_t MostSurfaceTriangles(const HeightField& field, double bound, std::int64_t cap) {
    if (bound == 0 && cap > 0) return cap;
    const std::int64_t nx = (field.width - 2) / tileSide + 1,
                       ny = (field.height - 2) / tileSide + 1;
    const std::int64_t most = 2 * std::int64_t(tileSide) * tileSide * nx * ny;
    return cap > 0 ? std::min(cap, most) : most;
}

// x rounded up to two significant figures (1/255 = 0.0039216 to 0.0040).
double RoundedUp(double x) {
    const double unit = std::pow(10, std::floor(std::log10(x)) - 1);
    return std::ceil(x / unit * (1 - 1e-12)) * unit;
}

bool WholeNumbers(const HeightField& field) {
    return field.z.empty() ||
           std::all_of(field.z.begin(), field.z.end(), [](float v) { return v == std::floor(v); });
}

// Decimal digits of n.
int Digits(std::int64_t n) {
    int digits = 1;
    for (; n >= 10; n /= 10) ++digits;
    return digits;
}

std::uint64_t FileBytes(TMeshFormat format, std::int64_t t, std::int64_t v) {
    const auto T = std::uint64_t(t), V = std::uint64_t(v);
    switch (format) {
    case TMeshFormat::Stl:
        return 84 + 50 * T;
    case TMeshFormat::Ply:
        return 350 + 27 * V + 13 * T;
    case TMeshFormat::Obj:
        // "v" with six numbers, "vn" with three, "f" with three pairs of indices.
        return 50 + 90 * V + T * std::uint64_t(3 + 3 * (3 + 2 * Digits(v)));
    case TMeshFormat::ThreeMf:
        return 20 * T;
    case TMeshFormat::Glb:
        return 2000 + 36 * V + 12 * T;
    }
    return 0;
}

// Bytes held at the peak beyond the map, fitted to the peaks of 2048 x 2048 rough maps' solids
// at E 0.004 and 0.002 (2.9 and 3.3 million triangles; 3MF 457 and 511 MB, GLB 392 and 422 MB
// above the program's start and its map): the whole mesh through the mesher, the frame, the
// write mesh and the library's own model and file.
std::uint64_t MemoryBytes(TMeshFormat format, std::int64_t t, std::int64_t v) {
    const auto T = std::uint64_t(t), V = std::uint64_t(v);
    switch (format) {
    case TMeshFormat::ThreeMf:
        return 145 * T + 40 * V;
    case TMeshFormat::Glb:
        return 115 * T + 40 * V;
    case TMeshFormat::Stl:
    case TMeshFormat::Ply:
    case TMeshFormat::Obj:
        break;
    }
    // Streamed: the tiles in flight and their buffers, and a bit a vertex for a surface with
    // missing cells; a rough bound, not a fitted one.
    return (64u << 20) + V / 8;
}

double SpanOf(const HeightSource& source) {
    return double(source.range.high) - double(source.range.low);
}

// Where the bound is finer than the map's height step, whose cost takes meshes to tell.
bool FinerThanSteps(const PrintRequest& request) {
    const double span = SpanOf(request.source), bound = request.maxError * span;
    return request.maxError > 0 && span > 1 && bound < 1 && WholeNumbers(request.source.field);
}

// The figures that follow from the surface's triangles: walls and bottom, file and memory.
void AddFigures(const PrintRequest& request, PrintForecast& forecast) {
    const HeightField& field = request.source.field;
    forecast.vertices = forecast.triangles / 2 + field.width + field.height;
    if (request.solid) {
        const std::int64_t rim = 2 * (std::int64_t(field.width) + field.height);
        forecast.triangles += 3 * rim;
        forecast.vertices += rim;
    }
    const TMeshFormat format = request.format.value_or(TMeshFormat::Stl);
    forecast.fileBytes = FileBytes(format, forecast.triangles, forecast.vertices);
    forecast.memoryBytes = MemoryBytes(format, forecast.triangles, forecast.vertices);
}

} // namespace

std::optional<PrintForecast> CeilingForecast(const PrintRequest& request) {
    const HeightField& field = request.source.field;
    if (field.width < 2 || field.height < 2) return PrintForecast{};
    if (FinerThanSteps(request)) return std::nullopt;
    PrintForecast ceiling;
    ceiling.triangles = MostSurfaceTriangles(field, request.maxError * SpanOf(request.source),
                                             request.maxTriangles);
    AddFigures(request, ceiling);
    return ceiling;
}

PrintForecast ForecastPrint(const PrintRequest& request) {
    PrintForecast forecast;
    const HeightSource& source = request.source;
    const HeightField& field = source.field;
    const double span = SpanOf(source);
    if (field.width < 2 || field.height < 2) return forecast;
    const double bound = request.maxError * span;
    try {
        forecast.triangles = SurfaceTriangles(field, bound, request.maxTriangles);
        // Said only where the steps cost triangles: a tenth more than the coarser bound's.
        if (FinerThanSteps(request)) {
            const double coarser = RoundedUp(1 / span);
            if (double(forecast.triangles) >
                1.1 * double(SurfaceTriangles(field, coarser * span, request.maxTriangles))) {
                forecast.step = 1 / span;
                forecast.coarserBound = coarser;
            }
        }
    } catch (const std::invalid_argument&) {
        return forecast;
    }
    AddFigures(request, forecast);
    return forecast;
}

namespace {

// The first number after key in a file of "key value" lines, in its unit's bytes.
std::optional<std::uint64_t> Field(const char* path, const std::string& key, std::uint64_t unit) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) {
            std::istringstream value(line.substr(key.size()));
            std::uint64_t n = 0;
            if (value >> n) return n * unit;
        }
    return std::nullopt;
}

// A control group file's one number; none for "max" or where there is no such file.
std::optional<std::uint64_t> Number(const std::string& path) {
    std::ifstream in(path);
    std::uint64_t n = 0;
    if (in >> n) return n;
    return std::nullopt;
}

// The process's own control group (v2), from /proc/self/cgroup's "0::/path".
std::optional<std::uint64_t> GroupLeft() {
    std::ifstream in("/proc/self/cgroup");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("0::", 0) == 0) {
            const std::string dir = "/sys/fs/cgroup" + line.substr(3);
            const std::optional<std::uint64_t> max = Number(dir + "/memory.max");
            const std::optional<std::uint64_t> used = Number(dir + "/memory.current");
            if (max && used) return *max > *used ? *max - *used : 0;
        }
    return std::nullopt;
}

} // namespace

std::optional<std::uint64_t> MemoryLeft() {
    std::optional<std::uint64_t> left = Field("/proc/meminfo", "MemAvailable:", 1024);
    const auto least = [&left](std::optional<std::uint64_t> other) {
        if (other) left = left ? std::min(*left, *other) : *other;
    };
    least(GroupLeft());
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const std::uint64_t mapped = Field("/proc/self/status", "VmSize:", 1024).value_or(0);
        least(limit.rlim_cur > mapped ? limit.rlim_cur - mapped : 0);
    }
    return left;
}
