#include "tools/SampleDem.h"
#include "tools/ValueNoise.h"

#include <gdal.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace sampledem {

namespace {

double ValueNoise(double x, double y, int octave) {
    return valuenoise::ValueNoise(x, y, octave, 0x2545f491u);
}

// 0..1, fractal: broad hills with finer ones on them.
double Hills(double u, double w) {
    double e = 0, amplitude = 0.5, frequency = 3;
    for (int octave = 0; octave < 6; ++octave) {
        e += amplitude * ValueNoise(u * frequency, w * frequency, octave);
        amplitude *= 0.5;
        frequency *= 2;
    }
    return e;
}

// The valley's floor winds down the model from north to south; 1 on its line, 0 far from it.
double Valley(double u, double w) {
    const double line = 0.48 + 0.13 * std::sin(5.0 * w + 0.6) + 0.05 * std::sin(11.0 * w);
    const double d = (u - line) / 0.11;
    return std::exp(-d * d);
}

// The ground before the lake: hills rising away from the valley, the valley falling southwards.
double Ground(int x, int y) {
    const double u = x / double(Size - 1), w = y / double(Size - 1);
    const double valley = Valley(u, w);
    const double ridges = 1 - std::abs(2 * ValueNoise(u * 4 + 7, w * 4 + 3, 9) - 1);
    return 420 + 900 * Hills(u, w) + 260 * ridges * (1 - valley) - 520 * valley + 180 * (1 - w);
}

// The lake fills the valley's hollow up to its level, within reach of its centre.
constexpr double LakeU = 0.55, LakeW = 0.62, LakeLevel = 505;

} // namespace

double Height(int x, int y) {
    const double g = Ground(x, y);
    const double du = x / double(Size - 1) - LakeU, dw = y / double(Size - 1) - LakeW;
    if (g < LakeLevel && du * du + dw * dw < 0.2 * 0.2) return NoData;
    return g;
}

std::string WriteGeoTiff(const std::string& path) {
    GDALAllRegister();
    // A failure left by an earlier call of the process is not this file's.
    CPLErrorReset();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    if (!driver) return "GDAL has no GeoTIFF driver";
    const char* options[] = {"COMPRESS=DEFLATE", "PREDICTOR=3", nullptr};
    GDALDatasetH dataset =
        GDALCreate(driver, path.c_str(), Size, Size, 1, GDT_Float32, const_cast<char**>(options));
    if (!dataset) return CPLGetLastErrorMsg();
    std::array<double, 6> transform{West, CellMetres, 0, North, 0, -CellMetres};
    GDALSetGeoTransform(dataset, transform.data());
    OGRSpatialReferenceH crs = OSRNewSpatialReference(nullptr);
    const bool known = OSRImportFromEPSG(crs, Epsg) == OGRERR_NONE;
    if (known) GDALSetSpatialRef(dataset, crs);
    OSRDestroySpatialReference(crs);
    if (!known) {
        GDALClose(dataset);
        return "PROJ does not know EPSG:" + std::to_string(Epsg);
    }
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    GDALSetRasterNoDataValue(band, NoData);
    GDALSetRasterUnitType(band, "m");
    std::vector<float> row(Size);
    bool written = true;
    for (int y = 0; y < Size && written; ++y) {
        for (int x = 0; x < Size; ++x) row[std::size_t(x)] = static_cast<float>(Height(x, y));
        written = GDALRasterIO(band, GF_Write, 0, y, Size, 1, row.data(), Size, 1, GDT_Float32, 0,
                               0) == CE_None;
    }
    std::string error = written ? "" : CPLGetLastErrorMsg();
    GDALClose(dataset);
    if (error.empty() && CPLGetLastErrorType() >= CE_Failure) error = CPLGetLastErrorMsg();
    return error;
}

} // namespace sampledem
