#include "raster/Raster.h"

#include "raster/LocalFiles.h"
#include "raster/PlainPng.h"

#include <cpl_error.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>

namespace {

using Kind = RasterError::Kind;

// GDAL held to local files, its messages ending up in the exception, never on stderr: the
// process's one error handler (LocalFiles) prints nothing, and each call starts with no message.
void StartCall() {
    localfiles::Confine();
    CPLErrorReset();
}

// GDAL's last message on one line without the file's name (the caller names the file), or empty.
std::string GdalMessage(const std::string& path) {
    std::string message = CPLGetLastErrorType() >= CE_Failure ? CPLGetLastErrorMsg() : "";
    for (std::size_t at; !path.empty() && (at = message.find(path)) != std::string::npos;) {
        std::size_t end = at + path.size();
        while (end < message.size() && (message[end] == ':' || message[end] == ' ')) ++end;
        message.erase(at, end - at);
    }
    for (char& c : message)
        if (c == '\n' || c == '\r') c = ' ';
    return message;
}

std::string WithGdalMessage(const std::string& what, const std::string& path) {
    const std::string detail = GdalMessage(path);
    return detail.empty() ? what : what + " (" + detail + ")";
}

struct DatasetCloser {
    void operator()(void* dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

// Only files on disk: a name is never taken as one of GDAL's virtual or network paths, and a file
// that names others is vetted, with all it names, before GDAL opens it with the driver vetting
// chose.
Dataset Open(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) throw RasterError(Kind::CannotOpen, "no such file");
    if (std::filesystem::is_directory(status))
        throw RasterError(Kind::CannotOpen, "a folder, not a file");
    // A pipe would block the open, and a device has no raster's layout.
    if (!std::filesystem::is_regular_file(status))
        throw RasterError(Kind::CannotOpen, "not a regular file");
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (!probe) throw RasterError(Kind::CannotOpen, std::strerror(errno));
    std::fclose(probe);
    const std::string name = localfiles::DiskName(path);
    GDALDriverH driver = localfiles::VetMap(name);
    const char* const only[] = {GDALGetDriverShortName(driver), nullptr};
    Dataset dataset(GDALOpenEx(name.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, only,
                               localfiles::OpenOptions(driver), nullptr));
    if (!dataset) {
        // "not recognized as a supported file format" only says again what we say.
        const std::string detail = GdalMessage(name);
        const std::string what = "not a raster GDAL can read";
        throw RasterError(Kind::NotARaster,
                          detail.empty() || detail.find("not recognized") != std::string::npos
                              ? what
                              : what + " (" + detail + ")");
    }
    localfiles::CheckFileList(dataset.get());
    if (GDALGetRasterCount(dataset.get()) < 1)
        throw RasterError(Kind::NotARaster, "a file with no raster bands");
    return dataset;
}

GDALRasterBandH Band(GDALDatasetH dataset, int band) {
    const int count = GDALGetRasterCount(dataset);
    if (band < 1 || band > count)
        throw RasterError(Kind::NoSuchBand,
                          "band " + std::to_string(band) + " is not there: the raster has " +
                              std::to_string(count) + (count == 1 ? " band" : " bands"));
    return GDALGetRasterBand(dataset, band);
}

// A colour picture's channels and palette indexes are not heights, even where they are numbers.
void CheckHeights(GDALRasterBandH band, int number) {
    const std::string name = "band " + std::to_string(number);
    if (GDALDataTypeIsComplex(GDALGetRasterDataType(band)))
        throw RasterError(Kind::NotHeights, name + " holds complex numbers, not heights");
    const GDALColorInterp colour = GDALGetRasterColorInterpretation(band);
    switch (colour) {
    case GCI_Undefined:
    case GCI_GrayIndex:
        return;
    case GCI_PaletteIndex:
        throw RasterError(Kind::NotHeights,
                          name + " holds the colour indexes of a palette picture, not heights");
    default: {
        std::string channel = GDALGetColorInterpretationName(colour);
        for (char& c : channel) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        throw RasterError(Kind::NotHeights, name + " is the " + channel +
                                                " channel of a colour picture, not heights");
    }
    }
}

std::optional<double> NodataOf(GDALRasterBandH band) {
    int has = 0;
    const double value = GDALGetRasterNoDataValue(band, &has);
    return has ? std::optional<double>(value) : std::nullopt;
}

// The ground size of the raster's own pixel. A projected distance is the map's, without the
// projection's scale factor.
std::optional<CellSize> GroundCell(GDALDatasetH dataset) {
    double t[6];
    if (GDALGetGeoTransform(dataset, t) != CE_None) return std::nullopt;
    OGRSpatialReferenceH crs = GDALGetSpatialRef(dataset);
    if (!crs) return std::nullopt;
    CellSize cell;
    if (OSRIsGeographic(crs)) {
        const double degrees = OSRGetAngularUnits(crs, nullptr) * 180 / std::numbers::pi;
        const double w = GDALGetRasterXSize(dataset), h = GDALGetRasterYSize(dataset);
        const double latitude = (t[3] + t[4] * w / 2 + t[5] * h / 2) * degrees;
        if (!(std::abs(latitude) <= 90)) return std::nullopt;
        const DegreeLength length = Wgs84DegreeLength(latitude);
        cell.x = std::hypot(t[1] * degrees * length.longitude, t[4] * degrees * length.latitude);
        cell.y = std::hypot(t[2] * degrees * length.longitude, t[5] * degrees * length.latitude);
    } else if (OSRIsProjected(crs) || OSRIsLocal(crs)) {
        const double metres = OSRGetLinearUnits(crs, nullptr);
        cell.x = std::hypot(t[1], t[4]) * metres;
        cell.y = std::hypot(t[2], t[5]) * metres;
    } else {
        return std::nullopt;
    }
    if (!(std::isfinite(cell.x) && std::isfinite(cell.y) && cell.x > 0 && cell.y > 0))
        return std::nullopt;
    return cell;
}

std::optional<double> MetresPer(std::string unit) {
    for (char& c : unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Length {
        const char* name;
        double metres;
    };
    static constexpr Length lengths[] = {
        {"", 1},
        {"m", 1},
        {"metre", 1},
        {"metres", 1},
        {"meter", 1},
        {"meters", 1},
        {"cm", 0.01},
        {"mm", 0.001},
        {"km", 1000},
        {"ft", 0.3048},
        {"foot", 0.3048},
        {"feet", 0.3048},
        {"us-ft", 1200.0 / 3937},
        {"ftus", 1200.0 / 3937},
        {"us survey foot", 1200.0 / 3937},
    };
    for (const Length& length : lengths)
        if (unit == length.name) return length.metres;
    return std::nullopt;
}

std::int64_t Samples(std::int64_t width, std::int64_t height, std::int64_t step) {
    return ((width + step - 1) / step) * ((height + step - 1) / step);
}

int Decimation(int width, int height, const RasterReadOptions& options) {
    std::int64_t step = options.decimation;
    if (options.maxSamples > 0 && Samples(width, height, step) > options.maxSamples) {
        // From just below the answer: the sample count falls as the step grows.
        const double ratio = double(width) * double(height) / double(options.maxSamples);
        step = std::max<std::int64_t>(step, std::int64_t(std::sqrt(ratio)) - 1);
        while (Samples(width, height, step) > options.maxSamples) ++step;
    }
    return static_cast<int>(std::min<std::int64_t>(step, std::max(width, height)));
}

struct Extremes {
    float low = std::numeric_limits<float>::infinity();
    float high = -std::numeric_limits<float>::infinity();
    std::int64_t count = 0;
};

// How a value read becomes a cell: nodata is compared as a float with the value read as a float,
// the band's scale and offset applied to the others.
struct CellRule {
    std::optional<double> nodata;
    double scale = 1;
    double offset = 0;
};

// A row's extremes and count, eight running minima and maxima at a time, where every value has a
// height and neither extreme is a zero; false, with extremes untouched, otherwise. One running
// minimum over the row gives the same: values that compare equal are the same bits, but for
// the two zeros, whose order would tell which sign is kept (the row is then walked in order).
bool AllHeights(const float* v, int n, const CellRule& rule, float nodataValue,
                Extremes& extremes) {
    constexpr int lanes = 8;
    float low[lanes], high[lanes];
    std::fill(low, low + lanes, std::numeric_limits<float>::infinity());
    std::fill(high, high + lanes, -std::numeric_limits<float>::infinity());
    const bool nodata = rule.nodata.has_value();
    bool without = false;
    for (int i = 0; i < n; ++i) {
        const float x = v[i];
        const int lane = i % lanes;
        without = without || !std::isfinite(x) || (nodata && x == nodataValue);
        low[lane] = std::min(low[lane], x);
        high[lane] = std::max(high[lane], x);
    }
    const float rowLow = *std::min_element(low, low + lanes);
    const float rowHigh = *std::max_element(high, high + lanes);
    if (without || rowLow == 0 || rowHigh == 0) return false;
    extremes.low = std::min(extremes.low, rowLow);
    extremes.high = std::max(extremes.high, rowHigh);
    extremes.count += n;
    return true;
}

// Marks the cells c0 .. c1 - 1 of field row r, whose values are read, that have no height, and
// scales the others.
void Classify(ElevationRaster& raster, int r, int c0, int c1, const CellRule& rule,
              Extremes& extremes) {
    const float nodataValue = rule.nodata ? static_cast<float>(*rule.nodata) : 0.0f;
    const bool scaled = rule.scale != 1 || rule.offset != 0;
    float* out =
        raster.field.z.data() + std::size_t(r) * std::size_t(raster.field.width) + std::size_t(c0);
    if (!scaled && AllHeights(out, c1 - c0, rule, nodataValue, extremes)) return;
    for (int c = c0; c < c1; ++c, ++out) {
        float v = *out;
        if (!std::isfinite(v) || (rule.nodata && v == nodataValue)) {
            raster.valid.Clear(c, r);
            continue;
        }
        if (scaled) *out = v = static_cast<float>(v * rule.scale + rule.offset);
        extremes.low = std::min(extremes.low, v);
        extremes.high = std::max(extremes.high, v);
        ++extremes.count;
    }
}

// Whether GDAL stores nothing for the window (a sparse GeoTIFF's blocks never written): it reads
// as the band's own nodata value, or 0, without a block being decoded.
bool Unstored(GDALRasterBandH level, int x, int y, int width, int height) {
    return GDALGetDataCoverageStatus(level, x, y, width, height, GDAL_DATA_COVERAGE_STATUS_DATA,
                                     nullptr) == GDAL_DATA_COVERAGE_STATUS_EMPTY;
}

float UnstoredValue(GDALRasterBandH level) {
    const std::optional<double> own = NodataOf(level);
    return own ? static_cast<float>(*own) : 0.0f;
}

// The bytes one block of the level takes to read: GDAL decodes a pixel-interleaved file's blocks
// of every band together.
std::uint64_t BlockBytes(GDALDatasetH dataset, GDALRasterBandH level) {
    int blockWidth = 0, blockHeight = 0;
    GDALGetBlockSize(level, &blockWidth, &blockHeight);
    const char* interleave = GDALGetMetadataItem(dataset, "INTERLEAVE", "IMAGE_STRUCTURE");
    const bool together = interleave && EQUAL(interleave, "PIXEL");
    return std::uint64_t(std::max(blockWidth, 0)) * std::uint64_t(std::max(blockHeight, 0)) *
           std::uint64_t(GDALGetDataTypeSizeBytes(GDALGetRasterDataType(level))) *
           std::uint64_t(together ? GDALGetRasterCount(dataset) : 1);
}

// Reads every step-th sample of `level` (from the first) into the raster's field, block by block,
// each block decoded once into one buffer (a file of one compressed strip is read once) and
// blocks with no sample skipped; blocks GDAL stores nothing for are not read.
Extremes ReadLevel(GDALDatasetH dataset, GDALRasterBandH level, int step, ElevationRaster& raster,
                   const CellRule& rule) {
    const int levelWidth = GDALGetRasterBandXSize(level);
    const int levelHeight = GDALGetRasterBandYSize(level);
    const GDALDataType type = GDALGetRasterDataType(level);
    const std::size_t typeBytes = static_cast<std::size_t>(GDALGetDataTypeSizeBytes(type));
    int blockWidth = 0, blockHeight = 0;
    GDALGetBlockSize(level, &blockWidth, &blockHeight);
    std::vector<unsigned char> block;
    const float unstored = UnstoredValue(level);
    const std::size_t width = static_cast<std::size_t>(raster.field.width);
    Extremes extremes;
    const auto firstAtOrAfter = [step](int pixel) { return (pixel + step - 1) / step; };
    for (int y0 = 0; y0 < levelHeight; y0 += blockHeight) {
        const int y1 = std::min(y0 + blockHeight, levelHeight);
        const int r0 = firstAtOrAfter(y0), r1 = firstAtOrAfter(y1);
        if (r0 >= r1) continue;
        for (int x0 = 0; x0 < levelWidth; x0 += blockWidth) {
            const int x1 = std::min(x0 + blockWidth, levelWidth);
            const int c0 = firstAtOrAfter(x0), c1 = firstAtOrAfter(x1);
            if (c0 >= c1) continue;
            const bool read = !Unstored(level, x0, y0, x1 - x0, y1 - y0);
            if (read) {
                block.resize(std::size_t(blockWidth) * std::size_t(blockHeight) * typeBytes);
                if (GDALReadBlock(level, x0 / blockWidth, y0 / blockHeight, block.data()) !=
                    CE_None)
                    throw RasterError(Kind::ReadFailed,
                                      WithGdalMessage("the cells at row " + std::to_string(y0) +
                                                          ", column " + std::to_string(x0) +
                                                          " cannot be read",
                                                      GDALGetDescription(dataset)));
            }
            for (int r = r0; r < r1; ++r) {
                float* out = raster.field.z.data() + std::size_t(r) * width + std::size_t(c0);
                if (read)
                    GDALCopyWords64(block.data() +
                                        (std::size_t(r * step - y0) * std::size_t(blockWidth) +
                                         std::size_t(c0 * step - x0)) *
                                            typeBytes,
                                    type, static_cast<int>(typeBytes) * step, out, GDT_Float32,
                                    sizeof(float), c1 - c0);
                else
                    std::fill(out, out + (c1 - c0), unstored);
                Classify(raster, r, c0, c1, rule, extremes);
            }
        }
        // Blocks of the other bands of a pixel-interleaved file land in GDAL's cache; they are
        // let go row by row so that the cache never grows with the raster.
        GDALFlushCache(dataset);
    }
    return extremes;
}

// Refuses, before it is read, a field or a block bigger than the memory left: the field and its
// mask, and one block in its own type unless GDAL stores none of the level.
void CheckMemory(GDALDatasetH dataset, GDALRasterBandH level, std::int64_t samples) {
    const std::optional<std::uint64_t> left = localfiles::MemoryLeft();
    if (!left) return;
    const std::uint64_t field = std::uint64_t(samples) * (sizeof(float) * 8 + 1) / 8;
    if (field > *left)
        throw RasterError(Kind::BadRequest, "not enough memory for " + std::to_string(samples) +
                                                " samples: read it decimated");
    const int width = GDALGetRasterBandXSize(level), height = GDALGetRasterBandYSize(level);
    const std::uint64_t block =
        Unstored(level, 0, 0, width, height) ? 0 : BlockBytes(dataset, level);
    if (field + block > *left) {
        int blockWidth = 0, blockHeight = 0;
        GDALGetBlockSize(level, &blockWidth, &blockHeight);
        throw RasterError(Kind::BadRequest,
                          "not enough memory for one block of the raster, " +
                              std::to_string(blockWidth) + " x " + std::to_string(blockHeight) +
                              " cells (" + std::to_string((block + (1 << 20) - 1) >> 20) +
                              " MiB), beside its " + std::to_string(samples) + " samples");
    }
}

// The extremes of the cells read, and the cells with no height at the lowest.
void Finish(ElevationRaster& raster, const Extremes& extremes) {
    if (extremes.count == 0)
        throw RasterError(Kind::AllNodata, "all " + std::to_string(raster.field.z.size()) +
                                               " cells are nodata: there is no height to show");
    raster.low = extremes.low;
    raster.high = extremes.high;
    raster.validCount = extremes.count;
    const std::size_t width = std::size_t(raster.field.width);
    raster.valid.ForEachInvalid([&](int x, int y) {
        raster.field.z[std::size_t(y) * width + std::size_t(x)] = raster.low;
    });
}

// A plain grey PNG read every cell, as GDAL's PNG driver reads it (one band, its whole numbers,
// no unit, scale or ground size), without loading GDAL; nothing where GDAL is to read it: for
// another file, another band, a decimated read, or one that would not fit in the memory left
// (which GDAL refuses in its words).
std::optional<ElevationRaster> ReadPlainPng(const std::string& path,
                                            const RasterReadOptions& options) {
    if (options.band != 1) return std::nullopt;
    std::optional<plainpng::Samples> samples;
    try {
        samples = plainpng::Read(path, [&](int width, int height) {
            if (Decimation(width, height, options) != 1 ||
                Samples(width, height, 1) > (std::int64_t(1) << 31))
                return false;
            const std::optional<std::uint64_t> left = localfiles::MemoryLeft();
            // The field and its mask, and a row of the file's.
            const std::uint64_t needed =
                std::uint64_t(width) * std::uint64_t(height) * (sizeof(float) * 8 + 1) / 8 +
                std::uint64_t(width) * 2;
            return !left || needed <= *left;
        });
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (!samples) return std::nullopt;
    ElevationRaster raster;
    raster.sourceWidth = samples->width;
    raster.sourceHeight = samples->height;
    raster.nodata = options.nodata;
    raster.metresPerUnit = MetresPer(raster.unit);
    raster.field.width = samples->width;
    raster.field.height = samples->height;
    raster.field.z = std::move(samples->values);
    try {
        raster.valid = CellMask(samples->width, samples->height, true);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    Extremes extremes;
    for (int r = 0; r < raster.field.height; ++r)
        Classify(raster, r, 0, raster.field.width, CellRule{raster.nodata}, extremes);
    Finish(raster, extremes);
    return raster;
}

} // namespace

RasterInfo DescribeRaster(const std::string& path, int band) {
    StartCall();
    const Dataset dataset = Open(path);
    GDALRasterBandH chosen = Band(dataset.get(), band);
    RasterInfo info;
    info.width = GDALGetRasterXSize(dataset.get());
    info.height = GDALGetRasterYSize(dataset.get());
    info.bandCount = GDALGetRasterCount(dataset.get());
    GDALGetBlockSize(chosen, &info.blockWidth, &info.blockHeight);
    info.dataType = GDALGetDataTypeName(GDALGetRasterDataType(chosen));
    info.driver = GDALGetDriverShortName(GDALGetDatasetDriver(dataset.get()));
    for (int i = 0; i < GDALGetOverviewCount(chosen); ++i) {
        GDALRasterBandH overview = GDALGetOverview(chosen, i);
        info.overviews.emplace_back(GDALGetRasterBandXSize(overview),
                                    GDALGetRasterBandYSize(overview));
    }
    std::sort(info.overviews.begin(), info.overviews.end(), std::greater<>());
    info.nodata = NodataOf(chosen);
    info.cellSize = GroundCell(dataset.get());
    std::array<double, 6> transform{};
    if (GDALGetGeoTransform(dataset.get(), transform.data()) == CE_None)
        info.geoTransform = transform;
    if (const char* wkt = GDALGetProjectionRef(dataset.get())) info.crs = wkt;
    return info;
}

ElevationRaster ReadElevation(const std::string& path, const RasterReadOptions& options) {
    if (options.decimation < 1)
        throw RasterError(Kind::BadRequest, "the decimation must be a whole number, 1 or more");
    if (options.maxSamples < 0)
        throw RasterError(Kind::BadRequest, "the largest sample count must not be below 0");
    if (options.maxSamples > 0 && options.maxSamples < 4)
        throw RasterError(Kind::BadRequest, "a height field needs at least 4 samples");
    if (std::optional<ElevationRaster> png = ReadPlainPng(path, options)) return std::move(*png);
    StartCall();
    const Dataset dataset = Open(path);
    GDALRasterBandH band = Band(dataset.get(), options.band);
    CheckHeights(band, options.band);

    ElevationRaster raster;
    raster.sourceWidth = GDALGetRasterXSize(dataset.get());
    raster.sourceHeight = GDALGetRasterYSize(dataset.get());
    const int step = Decimation(raster.sourceWidth, raster.sourceHeight, options);
    // As many as the mesher takes.
    if (Samples(raster.sourceWidth, raster.sourceHeight, step) > (std::int64_t(1) << 31))
        throw RasterError(Kind::BadRequest,
                          "the raster has more than 2^31 samples: read it decimated");
    const int width = static_cast<int>((std::int64_t(raster.sourceWidth) + step - 1) / step);
    const int height = static_cast<int>((std::int64_t(raster.sourceHeight) + step - 1) / step);
    GDALRasterBandH level = band;
    if (step > 1 && options.useOverviews)
        for (int i = 0; i < GDALGetOverviewCount(band); ++i) {
            GDALRasterBandH overview = GDALGetOverview(band, i);
            if (overview && GDALGetRasterBandXSize(overview) == width &&
                GDALGetRasterBandYSize(overview) == height)
                level = overview;
        }
    raster.fromOverview = level != band;
    raster.columnStep = raster.fromOverview ? double(raster.sourceWidth) / width : step;
    raster.rowStep = raster.fromOverview ? double(raster.sourceHeight) / height : step;

    raster.nodata = options.nodata ? options.nodata : NodataOf(band);
    int hasScale = 0, hasOffset = 0;
    double scale = GDALGetRasterScale(band, &hasScale);
    double offset = GDALGetRasterOffset(band, &hasOffset);
    if (!hasScale || !std::isfinite(scale)) scale = 1;
    if (!hasOffset || !std::isfinite(offset)) offset = 0;
    raster.unit = GDALGetRasterUnitType(band);
    raster.metresPerUnit = MetresPer(raster.unit);
    if (const std::optional<CellSize> cell = GroundCell(dataset.get()))
        raster.cellSize = CellSize{cell->x * raster.columnStep, cell->y * raster.rowStep};

    raster.field.width = width;
    raster.field.height = height;
    CheckMemory(dataset.get(), level, std::int64_t(width) * height);
    try {
        raster.field.z.assign(std::size_t(width) * std::size_t(height), 0.0f);
        raster.valid = CellMask(width, height, true);
    } catch (const std::bad_alloc&) {
        throw RasterError(Kind::BadRequest, "not enough memory for " +
                                                std::to_string(std::int64_t(width) * height) +
                                                " samples: read it decimated");
    }
    const Extremes extremes = ReadLevel(dataset.get(), level, raster.fromOverview ? 1 : step,
                                        raster, CellRule{raster.nodata, scale, offset});
    Finish(raster, extremes);
    return raster;
}

double Quantise(ElevationRaster& raster, int bits) {
    if (bits != 8 && bits != 16)
        throw RasterError(Kind::BadRequest, "heights are quantised to 8 or 16 bits");
    const double top = double((1 << bits) - 1);
    const auto height = [&](float v) {
        return raster.heightOffset + double(v) * raster.heightStep;
    };
    const double low = height(raster.low);
    const double high = height(raster.high);
    const bool whole = high - low <= top &&
                       std::all_of(raster.field.z.begin(), raster.field.z.end(),
                                   [&](float v) { return height(v) == std::floor(height(v)); });
    const double step = whole || high == low ? 1 : (high - low) / top;
    double worst = 0;
    for (float& v : raster.field.z) {
        const double h = height(v);
        const double q = std::min(top, std::round((h - low) / step));
        worst = std::max(worst, std::abs(low + q * step - h));
        v = static_cast<float>(q);
    }
    raster.heightOffset = low;
    raster.heightStep = step;
    raster.low = 0;
    raster.high = static_cast<float>(std::min(top, std::round((high - low) / step)));
    return worst;
}

PrintScale TrueScale(const ElevationRaster& raster, double widthMm, double exaggeration) {
    if (!raster.cellSize)
        throw RasterError(Kind::BadRequest,
                          "the raster has no ground scale: no geotransform or no coordinate "
                          "reference system in metres or degrees");
    if (!raster.metresPerUnit)
        throw RasterError(Kind::BadRequest,
                          "the heights' unit \"" + raster.unit + "\" is not a known length");
    const double metres = raster.heightStep * *raster.metresPerUnit;
    return TrueScale(*raster.cellSize, raster.field.width, raster.field.height, raster.low * metres,
                     raster.high * metres, widthMm, exaggeration);
}
