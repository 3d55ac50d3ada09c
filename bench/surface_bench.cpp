// The full-resolution mesher on 4096 x 4096 8-bit grey maps of spectral noise (random phases
// from a fixed seed, amplitude k^-(beta/2 + 1/2); beta 3.0 "smooth", 2.4 "rough"; rescaled to
// 0..255 and rounded), and on their 16-bit twins "smooth16" and "rough16" (the same noise
// rescaled to 0..65535), each row printed as "name value unit":
//   surface_bench             every figure below, each mesh in a process of its own so that its
//                             peak resident memory is its own
//   surface_bench mesh MAP E  one map at one error bound (a fraction of the relief, 255 or 65535):
//                             triangles, vertices, time, peak RSS, achieved max and RMS error,
//                             and the uniform grid's max error at the same triangle count
//   surface_bench budget MAP N   the map meshed within N triangles against the uniform grid
//                             of about as many
//   surface_bench meshopt MAP N  meshoptimizer's simplifier on the full grid down to N
//                             triangles, where the library is installed
//   surface_bench bmp MAP SIDE OUT.bmp   the map as an 8-bit grey BMP of SIDE x SIDE, for the
//                             whole program's export (scripts/bench-export.sh); a side beyond
//                             the map's repeats it mirrored, so that the tiles meet seamlessly
//   surface_bench enlarged MAP SIDE OUT.bmp   the map enlarged to SIDE x SIDE, bilinear
//   surface_bench png16 MAP OUT.png   a 16-bit twin as a 16-bit grey PNG, for the program's
//                             elevation path (GDAL)
//   surface_bench dem FILE E  the mesher alone on an elevation raster's first band read whole
//                             into floats (scripts/bench-threads.sh): from the heights in memory
//                             to the joined mesh, as Triangulate times it (the wider tiles'
//                             second mesh at a coarse bound included, the error measurement
//                             not), E a fraction of the band's relief; the best and the median
//                             of SURFACE_BENCH_REPEAT runs (3 unless set)
// Maps are written once into the temporary folder as raw bytes. SURFACE_BENCH_SIDE overrides
// the side (a power of two) for a quick look; SURFACE_BENCH_TILE and SURFACE_BENCH_THREADS the
// mesher's tile size and thread count (SURFACE_BENCH_TILE=0 SURFACE_BENCH_THREADS=1: the plain
// greedy insertion of the paper, one tile on one thread).

#include "ProcessFigures.h"
#include "surface/Mesher.h"
#include "tools/BmpWriter.h"

#include <gdal.h>

#if KOBERAN_HAVE_MESHOPTIMIZER
#include <meshoptimizer.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

void Report(const std::string& name, double value, const char* unit) {
    std::printf("%s %.6g %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

int Side() {
    const char* side = std::getenv("SURFACE_BENCH_SIDE");
    return side ? std::atoi(side) : 4096;
}

// SURFACE_BENCH_TILE overrides the mesher's tile size (0: one tile), SURFACE_BENCH_THREADS its
// thread count (0: the hardware's).
int Threads() {
    const char* threads = std::getenv("SURFACE_BENCH_THREADS");
    return threads ? std::atoi(threads) : 0;
}

int TileSize() {
    const char* tile = std::getenv("SURFACE_BENCH_TILE");
    return tile ? std::atoi(tile) : TriangulateOptions{}.tileSize;
}

bool Is16Bit(const std::string& map) {
    return map.size() > 2 && map.compare(map.size() - 2, 2, "16") == 0;
}

// The noise a map is made of: a 16-bit twin's is its 8-bit map's.
std::string Noise(const std::string& map) {
    return Is16Bit(map) ? map.substr(0, map.size() - 2) : map;
}

double Beta(const std::string& map) {
    return Noise(map) == "smooth" ? 3.0 : 2.4;
}

// The map's relief in its own units: the figures' errors are fractions of it.
double Relief(const std::string& map) {
    return Is16Bit(map) ? 65535 : 255;
}

// In place, n a power of two; the sign of the exponent is +1 (inverse, unscaled).
void Fft(std::complex<double>* a, std::size_t n, std::size_t stride) {
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i * stride], a[j * stride]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = 2 * std::numbers::pi / double(len);
        const std::complex<double> root(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[(i + k) * stride];
                const std::complex<double> v = a[(i + k + len / 2) * stride] * w;
                a[(i + k) * stride] = u + v;
                a[(i + k + len / 2) * stride] = u - v;
                w *= root;
            }
        }
    }
}

// The noise rescaled to 0..levels and rounded.
std::vector<std::uint16_t> Generate(int side, double beta, std::uint64_t seed, int levels) {
    const auto n = static_cast<std::size_t>(side);
    std::vector<std::complex<double>> grid(n * n);
    std::mt19937_64 random(seed);
    for (std::size_t y = 0; y < n; ++y)
        for (std::size_t x = 0; x < n; ++x) {
            // the phase from the generator's raw bits: the same map from every library
            const double phase = double(random() >> 11) * 0x1p-53 * 2 * std::numbers::pi;
            const double fx = double(x <= n / 2 ? x : n - x), fy = double(y <= n / 2 ? y : n - y);
            const double k = std::hypot(fx, fy);
            const double amplitude = k == 0 ? 0 : std::pow(k, -(beta / 2 + 0.5));
            grid[y * n + x] = std::polar(amplitude, phase);
        }
    {
        std::vector<std::jthread> pool;
        const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
        for (int pass = 0; pass < 2; ++pass) {
            pool.clear();
            for (unsigned w = 0; w < workers; ++w)
                pool.emplace_back([&, w, pass] {
                    for (std::size_t i = w; i < n; i += workers)
                        pass == 0 ? Fft(&grid[i * n], n, 1) : Fft(&grid[i], n, n);
                });
            pool.clear();
        }
    }
    double lo = 1e300, hi = -1e300;
    for (const auto& c : grid) {
        lo = std::min(lo, c.real());
        hi = std::max(hi, c.real());
    }
    std::vector<std::uint16_t> values(n * n);
    for (std::size_t i = 0; i < n * n; ++i)
        values[i] =
            static_cast<std::uint16_t>(std::lround((grid[i].real() - lo) / (hi - lo) * levels));
    return values;
}

std::filesystem::path MapPath(const std::string& map) {
    return std::filesystem::temp_directory_path() /
           ("koberan-surface-" + map + "-" + std::to_string(Side()) + ".grey");
}

// Raw samples, one byte each, or two (native order) for a 16-bit twin.
void EnsureMap(const std::string& map) {
    const auto path = MapPath(map);
    if (std::filesystem::exists(path)) return;
    const auto values =
        Generate(Side(), Beta(map), Noise(map) == "smooth" ? 1 : 2, int(Relief(map)));
    const auto partial = path.string() + ".part";
    std::ofstream out(partial, std::ios::binary);
    if (Is16Bit(map)) {
        out.write(reinterpret_cast<const char*>(values.data()),
                  std::streamsize(values.size() * sizeof(std::uint16_t)));
    } else {
        const std::vector<std::uint8_t> bytes(values.begin(), values.end());
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    out.close();
    std::filesystem::rename(partial, path);
}

HeightField Load(const std::string& map) {
    EnsureMap(map);
    const int side = Side();
    const std::size_t n = std::size_t(side) * std::size_t(side);
    HeightField field{side, side, {}, {}};
    std::ifstream in(MapPath(map), std::ios::binary);
    if (Is16Bit(map)) {
        std::vector<std::uint16_t> values(n);
        in.read(reinterpret_cast<char*>(values.data()), std::streamsize(n * sizeof(std::uint16_t)));
        field.z.assign(values.begin(), values.end());
    } else {
        std::vector<std::uint8_t> bytes(n);
        in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(n));
        field.z.assign(bytes.begin(), bytes.end());
    }
    return field;
}

// A g x g grid of samples, evenly spread (rounded to whole samples), two triangles a cell.
SurfaceMesh UniformGrid(const HeightField& field, int g) {
    SurfaceMesh mesh{field.width, field.height, {}, {}};
    std::vector<std::int32_t> at(static_cast<std::size_t>(g));
    for (int i = 0; i < g; ++i)
        at[i] = static_cast<std::int32_t>(std::lround(double(i) * (field.width - 1) / (g - 1)));
    for (int r = 0; r < g; ++r)
        for (int c = 0; c < g; ++c) mesh.vertices.push_back({at[c], at[r], field.At(at[c], at[r])});
    for (int r = 0; r + 1 < g; ++r)
        for (int c = 0; c + 1 < g; ++c) {
            const std::int32_t v = r * g + c;
            mesh.triangles.push_back({v, v + g, v + 1});
            mesh.triangles.push_back({v + 1, v + g, v + g + 1});
        }
    return mesh;
}

// The grid whose triangle count, 2 (g - 1)^2, is nearest to n.
int GridFor(std::int64_t n) {
    return std::max(2, static_cast<int>(std::lround(std::sqrt(double(n) / 2))) + 1);
}

int Mesh(const std::string& map, double e) {
    const HeightField field = Load(map);
    std::string name = "surface_" + map + "_E" + std::to_string(e).substr(0, 5);
    if (TileSize() != TriangulateOptions{}.tileSize || Threads() != 0)
        name += "_tile" + std::to_string(TileSize()) + "_threads" + std::to_string(Threads());
    const double relief = Relief(map);
    TriangulateReport report;
    const long before = StatusKb("VmHWM:");
    const SurfaceMesh mesh = Triangulate(
        field, {.maxError = e * relief, .tileSize = TileSize(), .threads = Threads()}, &report);
    Report(name + "_triangles", double(report.triangles), "count");
    Report(name + "_vertices", double(report.vertices), "count");
    Report(name + "_time", report.seconds, "s");
    Report(name + "_tile_size", TileSize(), "samples");
    Report(name + "_threads", Threads(), "count");
    Report(name + "_peak_rss", double(StatusKb("VmHWM:")) / 1024.0, "MiB");
    Report(name + "_peak_rss_before", double(before) / 1024.0, "MiB");
    Report(name + "_max_error", report.maxError / relief, "fraction");
    Report(name + "_rms_error", report.rmsError / relief, "fraction");
    const int g = GridFor(report.triangles);
    const SurfaceError grid = MeasureError(field, UniformGrid(field, g));
    Report(name + "_grid_side", g, "samples");
    Report(name + "_grid_max_error", grid.maxError / relief, "fraction");
    return 0;
}

int Budget(const std::string& map, std::int64_t n) {
    const HeightField field = Load(map);
    const std::string name = "surface_" + map + "_budget_" + std::to_string(n);
    TriangulateReport report;
    Triangulate(field, {.maxError = 0, .maxTriangles = n}, &report);
    Report(name + "_triangles", double(report.triangles), "count");
    Report(name + "_time", report.seconds, "s");
    Report(name + "_max_error", report.maxError / Relief(map), "fraction");
    Report(name + "_rms_error", report.rmsError / Relief(map), "fraction");
    const int g = GridFor(n);
    const SurfaceMesh gridMesh = UniformGrid(field, g);
    const SurfaceError grid = MeasureError(field, gridMesh);
    Report(name + "_grid_side", g, "samples");
    Report(name + "_grid_triangles", double(gridMesh.triangles.size()), "count");
    Report(name + "_grid_max_error", grid.maxError / Relief(map), "fraction");
    return 0;
}

#if KOBERAN_HAVE_MESHOPTIMIZER
// meshoptimizer's simplifier on the full grid (every sample a vertex, two triangles a cell,
// the border locked so that the rectangle stays covered) down to N triangles. Its result need
// not project onto the plane without folds or holes, so each sample's error is the largest
// over the triangles above or below it, by barycentric interpolation, and samples under none
// are counted.
int Meshopt(const std::string& map, std::int64_t n) {
    const HeightField field = Load(map);
    const std::string name = "surface_" + map + "_meshopt_" + std::to_string(n);
    const auto w = std::size_t(field.width), h = std::size_t(field.height);
    const auto start = std::chrono::steady_clock::now();
    std::vector<float> positions(3 * w * h);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            float* p = &positions[3 * (y * w + x)];
            p[0] = float(x);
            p[1] = float(y);
            p[2] = field.z[y * w + x];
        }
    std::vector<unsigned> indices;
    indices.reserve(6 * (w - 1) * (h - 1));
    for (std::size_t y = 0; y + 1 < h; ++y)
        for (std::size_t x = 0; x + 1 < w; ++x) {
            const auto v = unsigned(y * w + x), right = v + 1, down = unsigned(v + w);
            indices.insert(indices.end(), {v, down, right, right, down, unsigned(down + 1)});
        }
    std::vector<unsigned> out(indices.size());
    float resultError = 0;
    out.resize(meshopt_simplify(out.data(), indices.data(), indices.size(), positions.data(), w * h,
                                3 * sizeof(float), std::size_t(3 * n), 1.0f,
                                meshopt_SimplifyLockBorder, &resultError));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Report(name + "_triangles", double(out.size() / 3), "count");
    Report(name + "_time", seconds, "s");
    Report(name + "_peak_rss", double(StatusKb("VmHWM:")) / 1024.0, "MiB");
    indices = {};
    std::vector<float> worst(w * h, -1);
    for (std::size_t t = 0; t < out.size(); t += 3) {
        const float* a = &positions[3 * out[t]];
        const float* b = &positions[3 * out[t + 1]];
        const float* c = &positions[3 * out[t + 2]];
        const double det =
            double(b[0] - a[0]) * (c[1] - a[1]) - double(b[1] - a[1]) * (c[0] - a[0]);
        if (det == 0) continue;
        const auto x0 = std::size_t(std::min({a[0], b[0], c[0]})),
                   x1 = std::size_t(std::max({a[0], b[0], c[0]}));
        const auto y0 = std::size_t(std::min({a[1], b[1], c[1]})),
                   y1 = std::size_t(std::max({a[1], b[1], c[1]}));
        for (std::size_t y = y0; y <= y1; ++y)
            for (std::size_t x = x0; x <= x1; ++x) {
                const double px = double(x), py = double(y);
                const double la = ((b[0] - px) * (c[1] - py) - (b[1] - py) * (c[0] - px)) / det;
                const double lb = ((c[0] - px) * (a[1] - py) - (c[1] - py) * (a[0] - px)) / det;
                const double lc = 1 - la - lb;
                if (la < -1e-9 || lb < -1e-9 || lc < -1e-9) continue;
                const double e = std::abs(la * a[2] + lb * b[2] + lc * c[2] - field.z[y * w + x]);
                worst[y * w + x] = std::max(worst[y * w + x], float(e));
            }
    }
    double maxError = 0;
    std::int64_t uncovered = 0;
    for (float e : worst) {
        if (e < 0) ++uncovered;
        maxError = std::max(maxError, double(e));
    }
    Report(name + "_max_error", maxError / Relief(map), "fraction");
    Report(name + "_uncovered_samples", double(uncovered), "count");
    Report(name + "_reported_relative_error", resultError, "fraction");
    return 0;
}
#endif

// The map enlarged to SIDE x SIDE by bilinear interpolation, rounded: a finer scan of the same
// relief, its terraces as many but wider.
int WriteEnlargedBmp(const std::string& map, int side, const std::string& out) {
    const HeightField field = Load(map);
    const double scale = double(field.width - 1) / double(side - 1);
    std::vector<bmpfile::RGB> grey(256);
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        grey[i] = bmpfile::RGB{v, v, v};
    }
    const auto at = [&](int x, int y) {
        const double fx = x * scale, fy = y * scale;
        const int x0 = std::min(int(fx), field.width - 2), y0 = std::min(int(fy), field.height - 2);
        const double tx = fx - x0, ty = fy - y0;
        const double top = field.At(x0, y0) * (1 - tx) + field.At(x0 + 1, y0) * tx;
        const double bottom = field.At(x0, y0 + 1) * (1 - tx) + field.At(x0 + 1, y0 + 1) * tx;
        return int(std::lround(top * (1 - ty) + bottom * ty));
    };
    bmpfile::Save(out, bmpfile::Encode(
                           side, side, {bmpfile::Kind::Pal8}, {},
                           [&](int x, int y) { return at(x, y); }, grey));
    return 0;
}

int WriteBmp(const std::string& map, int side, const std::string& out) {
    const HeightField field = Load(map);
    const int n = field.width;
    // Mirrored repeats: n - 1 - (c mod n) on every other copy.
    const auto fold = [n](int c) { return (c / n) % 2 == 0 ? c % n : n - 1 - c % n; };
    std::vector<bmpfile::RGB> grey(256);
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        grey[i] = bmpfile::RGB{v, v, v};
    }
    bmpfile::Save(out, bmpfile::Encode(
                           side, side, {bmpfile::Kind::Pal8}, {},
                           [&](int x, int y) { return int(field.At(fold(x), fold(y))); }, grey));
    return 0;
}

// A 16-bit twin through GDAL's PNG writer, from a copy in memory.
int WritePng16(const std::string& map, const std::string& out) {
    if (!Is16Bit(map)) {
        std::fprintf(stderr, "png16 takes a 16-bit twin (smooth16, rough16), not %s\n",
                     map.c_str());
        return 2;
    }
    const HeightField field = Load(map);
    GDALAllRegister();
    GDALDatasetH memory = GDALCreate(GDALGetDriverByName("MEM"), "", field.width, field.height, 1,
                                     GDT_UInt16, nullptr);
    std::vector<std::uint16_t> values(field.z.begin(), field.z.end());
    const bool filled =
        GDALRasterIO(GDALGetRasterBand(memory, 1), GF_Write, 0, 0, field.width, field.height,
                     values.data(), field.width, field.height, GDT_UInt16, 0, 0) == CE_None;
    GDALDatasetH png = filled ? GDALCreateCopy(GDALGetDriverByName("PNG"), out.c_str(), memory,
                                               FALSE, nullptr, nullptr, nullptr)
                              : nullptr;
    const bool written = png != nullptr;
    if (png) GDALClose(png);
    GDALClose(memory);
    if (!written) std::fprintf(stderr, "cannot write %s\n", out.c_str());
    return written ? 0 : 1;
}

// The first band of a raster, whole, as floats; nodata is not looked at.
HeightField LoadRaster(const std::string& path) {
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!dataset) return {};
    HeightField field{GDALGetRasterXSize(dataset), GDALGetRasterYSize(dataset), {}, {}};
    field.z.resize(std::size_t(field.width) * std::size_t(field.height));
    const bool read =
        GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Read, 0, 0, field.width, field.height,
                     field.z.data(), field.width, field.height, GDT_Float32, 0, 0) == CE_None;
    GDALClose(dataset);
    return read ? field : HeightField{};
}

// FNV-1a over the mesh's vertices and triangles, field by field: equal meshes, equal digests.
std::uint64_t MeshDigest(const SurfaceMesh& mesh) {
    std::uint64_t h = 14695981039346656037ull;
    const auto add = [&](const auto& value) {
        unsigned char bytes[sizeof value];
        std::memcpy(bytes, &value, sizeof value);
        for (const unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
    };
    for (const SurfaceVertex& v : mesh.vertices) {
        add(v.x);
        add(v.y);
        add(v.z);
    }
    for (const auto& t : mesh.triangles)
        for (const std::int32_t c : t) add(c);
    return h;
}

int Dem(const std::string& path, double e) {
    const HeightField field = LoadRaster(path);
    if (field.z.empty()) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    const auto [lo, hi] = std::minmax_element(field.z.begin(), field.z.end());
    const double relief = double(*hi) - double(*lo);
    const char* repeat = std::getenv("SURFACE_BENCH_REPEAT");
    const int runs = std::max(1, repeat ? std::atoi(repeat) : 3);
    std::vector<double> seconds;
    TriangulateReport report;
    std::uint64_t digest = 0;
    for (int run = 0; run < runs; ++run) {
        digest = MeshDigest(Triangulate(
            field, {.maxError = e * relief, .tileSize = TileSize(), .threads = Threads()},
            &report));
        seconds.push_back(report.seconds);
    }
    std::sort(seconds.begin(), seconds.end());
    const std::string name = "dem_E" + std::to_string(e).substr(0, 5);
    Report(name + "_threads", WorkerThreads(Threads()), "count");
    Report(name + "_triangles", double(report.triangles), "count");
    Report(name + "_max_error", relief > 0 ? report.maxError / relief : 0, "fraction");
    Report(name + "_time_best", seconds.front(), "s");
    Report(name + "_time_median", seconds[seconds.size() / 2], "s");
    Report(name + "_peak_rss", double(StatusKb("VmHWM:")) / 1024.0, "MiB");
    std::printf("%s_mesh_digest %016llx fnv1a\n", name.c_str(), (unsigned long long)digest);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "mesh") return Mesh(args[1], std::stod(args[2]));
    if (args.size() == 3 && args[0] == "budget") return Budget(args[1], std::stoll(args[2]));
    if (args.size() == 4 && args[0] == "bmp") return WriteBmp(args[1], std::stoi(args[2]), args[3]);
    if (args.size() == 3 && args[0] == "png16") return WritePng16(args[1], args[2]);
    if (args.size() == 3 && args[0] == "dem") return Dem(args[1], std::stod(args[2]));
    if (args.size() == 4 && args[0] == "enlarged")
        return WriteEnlargedBmp(args[1], std::stoi(args[2]), args[3]);
#if KOBERAN_HAVE_MESHOPTIMIZER
    if (args.size() == 3 && args[0] == "meshopt") return Meshopt(args[1], std::stoll(args[2]));
#endif
    if (!args.empty()) {
        std::fprintf(
            stderr,
            "usage: surface_bench [mesh MAP E | budget MAP N | meshopt MAP N | bmp MAP SIDE OUT | "
            "enlarged MAP SIDE OUT | png16 MAP OUT | dem FILE E], MAP smooth, rough, smooth16 or "
            "rough16\n");
        return 2;
    }
    EnsureMap("smooth");
    EnsureMap("rough");
    EnsureMap("smooth16");
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    int status = 0;
    for (const char* e : {"0.005", "0.002"})
        status |= std::system(("'" + self + "' mesh smooth16 " + e).c_str());
    // as built, then on one thread, then the paper's plain greedy insertion (one tile, one
    // thread) on the same maps
    for (const char* variant :
         {"", "SURFACE_BENCH_THREADS=1 ", "SURFACE_BENCH_TILE=0 SURFACE_BENCH_THREADS=1 "})
        for (const char* map : {"smooth", "rough"})
            for (const char* e : {"0.005", "0.002"})
                status |= std::system(
                    (std::string(variant) + "'" + self + "' mesh " + map + " " + e).c_str());
    status |= std::system(("'" + self + "' budget smooth 131072").c_str());
#if KOBERAN_HAVE_MESHOPTIMIZER
    status |= std::system(("'" + self + "' meshopt smooth 131072").c_str());
#endif
    return status == 0 ? 0 : 1;
}
