#include "source/HeightSource.h"

#include "raster/Raster.h"

#include <cpl_error.h>
#include <gdal.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <limits>
#include <utility>

namespace {

// Whether the band's values that are not its nodata reach beyond what a float holds, and so
// beyond what the reader takes as a height. Asked only once the
// reader has found no height, of the file it has opened, by the driver that opened it.
bool ValueBeyondFloats(const std::string& path, int band) {
    std::string driver;
    try {
        driver = DescribeRaster(path, band).driver;
    } catch (const RasterError&) {
        return false;
    }
    const char* const drivers[] = {driver.c_str(), nullptr};
    CPLPushErrorHandler(CPLQuietErrorHandler);
    bool beyond = false;
    if (GDALDatasetH dataset = GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers,
                                          nullptr, nullptr)) {
        double extremes[2] = {0, 0};
        if (GDALRasterBandH values = GDALGetRasterBand(dataset, band);
            values && GDALComputeRasterMinMax(values, TRUE, extremes) == CE_None) {
            const double largest = std::max(std::fabs(extremes[0]), std::fabs(extremes[1]));
            if (std::isfinite(largest) && largest > std::numeric_limits<float>::max())
                beyond = true;
        }
        GDALClose(dataset);
    }
    CPLPopErrorHandler();
    return beyond;
}

ElevationRaster ReadRaster(const std::string& path, const SourceOptions& options) {
    RasterReadOptions reading;
    reading.band = options.band;
    reading.nodata = options.nodata;
    reading.maxSamples = options.maxSamples;
    try {
        return ReadElevation(path, reading);
    } catch (const RasterError& error) {
        if (error.kind != RasterError::Kind::AllNodata) throw;
        if (!ValueBeyondFloats(path, options.band)) throw;
        throw MapError(MapError::Kind::ValuesOutOfRange,
                       "the map's values are beyond the range a height is read in (at most "
                       "3.4e+38 either way): no cell has a height to show");
    }
}

} // namespace

CellColour HeightSource::Colour(int x, int y) const {
    const std::size_t i = std::size_t(y) * std::size_t(field.width) + static_cast<std::size_t>(x);
    if (grey) return {field.bytes[i], field.bytes[i], field.bytes[i]};
    return colours[i];
}

HeightSource SourceFromRaster(ElevationRaster raster, std::string name) {
    // A band's scale and offset can take any height to infinity, or so far that the differences
    // the mesher, the frame and the ramp take of them overflow; every mode refuses them alike.
    const auto held = [](float h) { return std::isfinite(h) && std::fabs(h) <= LargestHeight; };
    if (!held(raster.low) || !held(raster.high))
        throw MapError(MapError::Kind::HeightsOutOfRange,
                       "the map's heights are not finite numbers or beyond " +
                           std::string(LargestHeightText) +
                           " either way (after the band's scale and offset): there is no "
                           "terrain to make of them");
    HeightSource source;
    source.kind = HeightSource::Kind::Raster;
    source.name = std::move(name);
    source.field = std::move(raster.field);
    source.valid = std::move(raster.valid);
    source.range = {raster.low, raster.high};
    source.cellSize = raster.cellSize;
    if (raster.metresPerUnit) source.metresPerHeight = raster.heightStep * *raster.metresPerUnit;
    return source;
}

bool IsPictureFile(const std::string& path) {
    const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file < 0) return false;
    char magic[2] = {};
    std::size_t got = 0;
    while (got < 2) {
        const ssize_t n = read(file, magic + got, 2 - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += std::size_t(n);
    }
    close(file);
    return got == 2 && magic[0] == 'B' && magic[1] == 'M';
}

bool IsElevationFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {};
    if (!in.read(magic, 2)) return false;
    return magic[0] != 'B' || magic[1] != 'M';
}

HeightSource ReadHeightSource(const std::string& path, const SourceOptions& options) {
    if (!IsElevationFile(path)) return ReadPictureSource(path);
    return SourceFromRaster(ReadRaster(path, options), path);
}
