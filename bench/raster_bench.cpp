// Elevation rasters read through GDAL: a 16384 x 16384 Float32 GeoTIFF in 256 x 256 tiles (UTM,
// 1 m cells, smooth hills, a round hole of nodata, averaged overviews at 2, 4, 8 and 16), each
// row printed as "name value unit":
//   raster_bench                    every figure below, each read in a process of its own so that
//                                   its peak resident memory is its own
//   raster_bench read D [noov]      ReadElevation at decimation D (from the overview of that size
//                                   where there is one, unless noov): time, peak RSS, the field
//                                   and mask it returns, and the peak beyond them and beyond the
//                                   process before the read
//   raster_bench whole              the floor's counterpart: GDAL's RasterIO of the whole band in
//                                   one call into an array of floats, through GDAL's block cache
//   raster_bench mesh E [BITS]      the overview at 4 (4096 x 4096 at the full side) meshed within
//                                   E metres, as floats or quantised to BITS (8 or 16), which the
//                                   mesher reads as whole numbers: triangles, time, peak RSS, and
//                                   the largest distance from the raster's own heights
//   raster_bench interleaved        band 2 of a three-band pixel-interleaved file of half the side,
//                                   whose every block read brings the other bands' blocks along
// The file is written once into the temporary folder (about 1.4 GB with its overviews) and kept;
// RASTER_BENCH_SIDE overrides the side (a multiple of 256) for a quick look. Reads are from the
// page cache after the first: the figures are GDAL's and ours, not the disk's.

#include "ProcessFigures.h"
#include "raster/Raster.h"
#include "surface/Mesher.h"

#include <gdal.h>
#include <ogr_srs_api.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

void Report(const std::string& name, double value, const char* unit) {
    std::printf("%s %.6g %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

int Side() {
    const char* side = std::getenv("RASTER_BENCH_SIDE");
    return side ? std::atoi(side) : 16384;
}

std::filesystem::path RasterPath() {
    return std::filesystem::temp_directory_path() /
           ("koberan-raster-" + std::to_string(Side()) + ".tif");
}

struct Closer {
    void operator()(void* dataset) const { GDALClose(dataset); }
};

constexpr float nodata = -9999;

void EnsureRaster() {
    const auto path = RasterPath();
    if (std::filesystem::exists(path)) return;
    GDALAllRegister();
    const int side = Side();
    const auto partial = path.string() + ".part";
    const char* options[] = {"TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=256", "BIGTIFF=IF_NEEDED",
                             nullptr};
    std::unique_ptr<void, Closer> dataset(GDALCreate(GDALGetDriverByName("GTiff"), partial.c_str(),
                                                     side, side, 1, GDT_Float32,
                                                     const_cast<char**>(options)));
    if (!dataset) throw std::runtime_error("cannot create " + partial);
    double transform[6] = {500000, 1, 0, 5000000, 0, -1};
    GDALSetGeoTransform(dataset.get(), transform);
    OGRSpatialReferenceH crs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(crs, 32632);
    GDALSetSpatialRef(dataset.get(), crs);
    OSRDestroySpatialReference(crs);
    GDALRasterBandH band = GDALGetRasterBand(dataset.get(), 1);
    GDALSetRasterNoDataValue(band, nodata);
    std::vector<float> tile(256 * 256);
    const double centre = side / 2.0, hole = side / 16.0;
    for (int ty = 0; ty < side / 256; ++ty)
        for (int tx = 0; tx < side / 256; ++tx) {
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x) {
                    const double gx = tx * 256 + x, gy = ty * 256 + y;
                    const bool missing = std::hypot(gx - centre, gy - centre) < hole;
                    tile[std::size_t(y) * 256 + std::size_t(x)] =
                        missing ? nodata
                                : float(800 + 300 * std::sin(gx * 0.0011) * std::cos(gy * 0.0007) +
                                        40 * std::sin((gx + 2 * gy) * 0.013));
                }
            if (GDALWriteBlock(band, tx, ty, tile.data()) != CE_None)
                throw std::runtime_error("cannot write " + partial);
        }
    int levels[] = {2, 4, 8, 16};
    if (GDALBuildOverviews(dataset.get(), "AVERAGE", 4, levels, 0, nullptr, nullptr, nullptr) !=
        CE_None)
        throw std::runtime_error("cannot build the overviews of " + partial);
    dataset.reset();
    std::filesystem::rename(partial, path);
}

std::filesystem::path InterleavedPath() {
    return std::filesystem::temp_directory_path() /
           ("koberan-raster-" + std::to_string(Side() / 2) + "-3band.tif");
}

void EnsureInterleaved() {
    const auto path = InterleavedPath();
    if (std::filesystem::exists(path)) return;
    GDALAllRegister();
    const int side = Side() / 2;
    const auto partial = path.string() + ".part";
    const char* options[] = {"TILED=YES",        "BLOCKXSIZE=256",    "BLOCKYSIZE=256",
                             "INTERLEAVE=PIXEL", "BIGTIFF=IF_NEEDED", nullptr};
    std::unique_ptr<void, Closer> dataset(GDALCreate(GDALGetDriverByName("GTiff"), partial.c_str(),
                                                     side, side, 3, GDT_Float32,
                                                     const_cast<char**>(options)));
    if (!dataset) throw std::runtime_error("cannot create " + partial);
    std::vector<float> strip(std::size_t(side) * 256 * 3);
    for (int y0 = 0; y0 < side; y0 += 256) {
        for (int b = 0; b < 3; ++b)
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < side; ++x)
                    strip[(std::size_t(b) * 256 + std::size_t(y)) * std::size_t(side) +
                          std::size_t(x)] = float(b * 1000 + std::sin((x + y0 + y) * 0.001) * 100);
        if (GDALDatasetRasterIO(dataset.get(), GF_Write, 0, y0, side, 256, strip.data(), side, 256,
                                GDT_Float32, 3, nullptr, 0, 0, 0) != CE_None)
            throw std::runtime_error("cannot write " + partial);
    }
    dataset.reset();
    std::filesystem::rename(partial, path);
}

int Interleaved() {
    const std::string path = InterleavedPath().string();
    DescribeRaster(path);
    const long before = StatusKb("VmRSS:");
    RasterReadOptions options;
    options.band = 2;
    const auto start = std::chrono::steady_clock::now();
    const ElevationRaster raster = ReadElevation(path, options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double output = double(raster.field.z.size()) * (sizeof(float) + 1.0 / 8) / 1048576.0;
    const double peak = StatusKb("VmHWM:") / 1024.0;
    Report("interleaved_band2_seconds", seconds, "s");
    Report("interleaved_band2_field_and_mask", output, "MiB");
    Report("interleaved_band2_peak_rss", peak, "MiB");
    Report("interleaved_band2_peak_beyond_output", peak - before / 1024.0 - output, "MiB");
    return 0;
}

int Mesh(double maxError, int bits) {
    RasterReadOptions options;
    options.decimation = 4;
    ElevationRaster raster = ReadElevation(RasterPath().string(), options);
    const HeightField heights = raster.field;
    const std::string name = "mesh_e" + std::to_string(maxError).substr(0, 5) +
                             (bits ? "_q" + std::to_string(bits) : std::string("_float"));
    double quantisation = 0;
    if (bits) quantisation = Quantise(raster, bits);
    TriangulateOptions mesher;
    mesher.maxError = bits ? (maxError - quantisation) / raster.heightStep : maxError;
    if (mesher.maxError < 0) {
        Report(name + "_quantisation_exceeds_e", quantisation, "m");
        return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    const SurfaceMesh mesh = Triangulate(raster.field, mesher);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Measured in metres against the raster's own heights, whatever the mesher read.
    SurfaceMesh inMetres = mesh;
    for (SurfaceVertex& v : inMetres.vertices)
        v.z = float(raster.heightOffset + double(v.z) * raster.heightStep);
    const SurfaceError error = MeasureError(heights, inMetres);
    Report(name + "_samples", double(raster.field.z.size()), "samples");
    Report(name + "_triangles", double(mesh.triangles.size()), "triangles");
    Report(name + "_seconds", seconds, "s");
    Report(name + "_peak_rss", StatusKb("VmHWM:") / 1024.0, "MiB");
    Report(name + "_quantisation_error", quantisation, "m");
    Report(name + "_max_error", error.maxError, "m");
    return 0;
}

int Read(int decimation, bool overviews) {
    const std::string path = RasterPath().string();
    DescribeRaster(path); // GDAL's drivers loaded and registered before the baseline
    const long before = StatusKb("VmRSS:");
    RasterReadOptions options;
    options.decimation = decimation;
    options.useOverviews = overviews;
    const auto start = std::chrono::steady_clock::now();
    const ElevationRaster raster = ReadElevation(path, options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string name =
        "read_d" + std::to_string(decimation) +
        (decimation > 1 ? (raster.fromOverview ? "_overview" : "_samples") : "");
    const double field = double(raster.field.z.size()) * sizeof(float) / 1048576.0;
    const double mask = double(raster.field.z.size()) / 8 / 1048576.0;
    const double peak = StatusKb("VmHWM:") / 1024.0;
    Report(name + "_seconds", seconds, "s");
    Report(name + "_samples", double(raster.field.z.size()), "samples");
    Report(name + "_field_and_mask", field + mask, "MiB");
    Report(name + "_peak_rss", peak, "MiB");
    Report(name + "_peak_beyond_output", peak - before / 1024.0 - field - mask, "MiB");
    Report(name + "_valid_fraction", double(raster.validCount) / double(raster.field.z.size()), "");
    return 0;
}

int Whole() {
    GDALAllRegister();
    std::unique_ptr<void, Closer> dataset(GDALOpen(RasterPath().c_str(), GA_ReadOnly));
    if (!dataset) return 1;
    const long before = StatusKb("VmRSS:");
    const int w = GDALGetRasterXSize(dataset.get()), h = GDALGetRasterYSize(dataset.get());
    const auto start = std::chrono::steady_clock::now();
    std::vector<float> cells(std::size_t(w) * std::size_t(h));
    if (GDALRasterIO(GDALGetRasterBand(dataset.get(), 1), GF_Read, 0, 0, w, h, cells.data(), w, h,
                     GDT_Float32, 0, 0) != CE_None)
        return 1;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double field = double(cells.size()) * sizeof(float) / 1048576.0;
    const double peak = StatusKb("VmHWM:") / 1024.0;
    Report("gdal_whole_band_seconds", seconds, "s");
    Report("gdal_whole_band_peak_rss", peak, "MiB");
    Report("gdal_whole_band_peak_beyond_output", peak - before / 1024.0 - field, "MiB");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    if (args.size() == 1 && args[0] == "generate") {
        EnsureRaster();
        EnsureInterleaved();
        return 0;
    }
    // Written by a process of its own, so that no measured process's peak includes the writing.
    if (!std::filesystem::exists(RasterPath()) || !std::filesystem::exists(InterleavedPath()))
        if (std::system(("'" + self + "' generate").c_str()) != 0) return 1;
    if (args.size() >= 2 && args[0] == "read")
        return Read(std::stoi(args[1]), !(args.size() == 3 && args[2] == "noov"));
    if (args.size() == 1 && args[0] == "whole") return Whole();
    if (args.size() == 1 && args[0] == "interleaved") return Interleaved();
    if (args.size() >= 2 && args[0] == "mesh")
        return Mesh(std::stod(args[1]), args.size() == 3 ? std::stoi(args[2]) : 0);
    if (!args.empty()) {
        std::fprintf(stderr,
                     "usage: raster_bench [read D [noov] | whole | interleaved | mesh E [BITS]]\n");
        return 2;
    }
    Report("raster_side", Side(), "samples");
    int status = 0;
    for (const char* run :
         {"read 1", "whole", "read 2", "read 4", "read 4 noov", "read 3", "interleaved", "mesh 2",
          "mesh 2 16", "mesh 2 8", "mesh 0.5", "mesh 0.5 16", "mesh 0.1", "mesh 0.1 16"})
        status |= std::system(("'" + self + "' " + run).c_str());
    return status == 0 ? 0 : 1;
}
