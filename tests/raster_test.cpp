// Elevation rasters through GDAL, on fixtures written here: by GDAL's own writers (GeoTIFF,
// Cloud-Optimised GeoTIFF, PNG, ASCII grid) from an in-memory raster, and by hand where the
// format is simple enough to write byte by byte (SRTM .hgt, an ASCII grid). Heights are checked
// against the formula that made them, ground sizes against published series for the length of a
// degree, and block reads against GDAL's own read of the whole band.

#include "Fixtures.h"
#include "raster/Raster.h"
#include "raster/TrueScale.h"

#include <cpl_conv.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Transform = std::array<double, 6>;
using Kind = RasterError::Kind;

// What a fixture holds: every band's cells from `value`, written through `driver` from an
// in-memory copy.
struct Raster {
    // The defaults make a one-band float raster of 5 x 4 = 20 cells with heights 0 to 4 + 30 = 34.
    // Several tests lean on them: the all-missing test expects the number 20 in the error's words,
    // so a change of size here breaks it.
    std::string driver = "GTiff";
    int width = 5;
    int height = 4;
    GDALDataType type = GDT_Float32;
    int bands = 1;
    // GDAL creation options as NAME=VALUE strings. Write hands GDAL pointers into these strings,
    // so they must stay unchanged while it runs.
    std::vector<std::string> options;
    std::optional<Transform> transform;
    // 0 leaves the file without a coordinate system. A transform can be set without one and the
    // other way round, which the tests of missing scale need.
    int epsg = 0;
    // One value for all bands. Absent means that no nodata is set at all, which differs from a
    // nodata of 0.
    std::optional<double> nodata;
    // A scale of 1, an offset of 0 and an empty unit are left out of the file instead of being
    // written as such.
    double scale = 1;
    double offset = 0;
    std::string unit;
    std::function<double(int band, int x, int y)> value = [](int, int x, int y) {
        return x + 10.0 * y;
    };
};

// GDALGetDriverByName finds nothing before the drivers are registered, so both Write and WholeBand
// call this first. The once flag makes repeated calls free of effect.
void RegisterGdal() {
    static std::once_flag once;
    std::call_once(once, [] { GDALAllRegister(); });
}

// GDALClose also writes out what is still buffered, so the end of a Dataset's scope is the moment
// its file is complete. Code that reads a file back must let the writing Dataset go first. A
// unique_ptr does not call its deleter on null, so a failed open needs no special care.
struct Closer {
    void operator()(void* dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<void, Closer>;

// Builds the raster in GDAL's MEM driver and then copies it to the file, because drivers such as
// PNG, AAIGrid and COG write through a copy and not cell by cell. The ASSERT macros need a void
// function, and one that fails returns from here alone: the calling test goes on and fails later
// on the file it lacks.
void Write(const Raster& r, const std::filesystem::path& path) {
    RegisterGdal();
    GDALDriverH memory = GDALGetDriverByName("MEM");
    Dataset source(GDALCreate(memory, "", r.width, r.height, r.bands, r.type, nullptr));
    ASSERT_TRUE(source);
    for (int b = 1; b <= r.bands; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(source.get(), b);
        // Cells are produced as doubles a row at a time, and GDALRasterIO converts them to the
        // band's own type. A fixture's values must therefore fit that type, or they would be
        // changed on the way in.
        std::vector<double> row(std::size_t(r.width));
        for (int y = 0; y < r.height; ++y) {
            for (int x = 0; x < r.width; ++x) row[std::size_t(x)] = r.value(b, x, y);
            ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, y, r.width, 1, row.data(), r.width, 1,
                                   GDT_Float64, 0, 0),
                      CE_None);
        }
        // Nodata, scale, offset and unit are set on the source before the copy, so that the driver
        // carries them into the file in its own way.
        if (r.nodata) GDALSetRasterNoDataValue(band, *r.nodata);
        if (r.scale != 1) GDALSetRasterScale(band, r.scale);
        if (r.offset != 0) GDALSetRasterOffset(band, r.offset);
        if (!r.unit.empty()) GDALSetRasterUnitType(band, r.unit.c_str());
    }
    if (r.transform) {
        Transform t = *r.transform;
        GDALSetGeoTransform(source.get(), t.data());
    }
    if (r.epsg) {
        OGRSpatialReferenceH crs = OSRNewSpatialReference(nullptr);
        ASSERT_EQ(OSRImportFromEPSG(crs, r.epsg), OGRERR_NONE);
        // EPSG defines 4326 with latitude first. The traditional order keeps x as longitude and y
        // as latitude, which is how the fixtures' transforms are written.
        OSRSetAxisMappingStrategy(crs, OAMS_TRADITIONAL_GIS_ORDER);
        GDALSetSpatialRef(source.get(), crs);
        // GDALSetSpatialRef keeps its own copy, so this one can be released at once.
        OSRDestroySpatialReference(crs);
    }
    std::vector<const char*> options;
    for (const std::string& o : r.options) options.push_back(o.c_str());
    // GDAL's string lists end at a null pointer, so even an empty list of options needs this
    // entry.
    options.push_back(nullptr);
    GDALDriverH driver = GDALGetDriverByName(r.driver.c_str());
    ASSERT_TRUE(driver) << r.driver;
    // FALSE asks for a copy that need not be strict: a driver may drop what its format can't hold
    // instead of refusing. The result is declared after the source and so is closed before it,
    // when the function ends.
    Dataset written(GDALCreateCopy(driver, path.c_str(), source.get(), FALSE,
                                   const_cast<char**>(options.data()), nullptr, nullptr));
    ASSERT_TRUE(written) << CPLGetLastErrorMsg();
}

// GDAL's own read of a whole band in one call, as floats.
std::vector<float> WholeBand(const std::filesystem::path& path, int band) {
    RegisterGdal();
    Dataset dataset(GDALOpen(path.c_str(), GA_ReadOnly));
    EXPECT_TRUE(dataset);
    // ASSERT macros can't be used in a function that returns a value, so a failed open is recorded
    // by EXPECT and answered with an empty vector. A caller that indexes the result has to check
    // its size first.
    if (!dataset) return {};
    const int w = GDALGetRasterXSize(dataset.get()), h = GDALGetRasterYSize(dataset.get());
    // Row-major order, so cell (x, y) is at y * w + x. The product is taken in size_t and can't
    // overflow int.
    std::vector<float> cells(std::size_t(w) * std::size_t(h));
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(dataset.get(), band), GF_Read, 0, 0, w, h,
                           cells.data(), w, h, GDT_Float32, 0, 0),
              CE_None);
    return cells;
}

// Reads the height without looking at the mask. A missing cell gives a number too, the lowest
// valid height, so callers check valid where the difference matters.
float At(const ElevationRaster& r, int x, int y) {
    return r.field.At(x, y);
}

// Runs the call and checks the error's kind, a part of its words, and that the message is a single
// line. An exception of another type is not caught here and fails the test by itself.
void ExpectError(const std::function<void()>& read, Kind kind, const std::string& words) {
    try {
        read();
        // Recorded as a failure, without leaving the function; it is reached when the call
        // returned normally.
        ADD_FAILURE() << "no error; expected one saying \"" << words << "\"";
    } catch (const RasterError& e) {
        EXPECT_EQ(e.kind, kind) << e.what();
        EXPECT_NE(std::string(e.what()).find(words), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
    }
}

// The length of a degree on WGS 84 from the published cosine series, independent of the closed
// forms: latitude 111132.954 - 559.822 cos 2p + 1.175 cos 4p - 0.0023 cos 6p, longitude
// 111412.84 cos p - 93.5 cos 3p + 0.118 cos 5p (metres; within a few centimetres).
double SeriesLatitudeDegree(double degrees) {
    const double p = degrees * std::numbers::pi / 180;
    // At 45 degrees the terms in 2p and 6p vanish and cos 4p is -1, which leaves 111132.954 -
    // 1.175 = 111131.779 m, 2 mm from the closed form's 111131.777.
    return 111132.954 - 559.822 * std::cos(2 * p) + 1.175 * std::cos(4 * p) -
           0.0023 * std::cos(6 * p);
}
double SeriesLongitudeDegree(double degrees) {
    const double p = degrees * std::numbers::pi / 180;
    // At 45 degrees this gives 78780.775 + 66.115 - 0.083 = 78846.81 m, about 3 cm from the closed
    // form. Both series are made of cosines alone, so a southern latitude gives the same length as
    // its northern twin.
    return 111412.84 * std::cos(p) - 93.5 * std::cos(3 * p) + 0.118 * std::cos(5 * p);
}

// ---- Formats: every driver's cells, nodata and mask --------------------------------------

struct FormatCase {
    const char* name;
    const char* driver;
    const char* file;
    GDALDataType type;
    std::vector<std::string> options;
    // The pattern runs from 0 to 250, so the multiplier has to keep 250 times itself inside the
    // type: -100 gives -25000 for Int16, and 261 gives 65250, under the 65535 of UInt16.
    double multiplier; // spreads the values over the type's range
    double fraction;   // a part below 1 where the type holds one
    // The driver that opens the file, which can differ from the one that wrote it: a file written
    // by COG is read back by GTiff.
    const char* expectedDriver;
    friend void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }
};

// 37 x 23 samples: with 16 x 16 tiles, partial tiles on the right and at the bottom.
double Pattern(int x, int y) {
    // The remainder lies between 0 and 250, and the tests take 250 as the hole. In 37 x 23 cells
    // it falls on three: (32, 2), where 224 + 26 = 250, then (19, 9) and (6, 16).
    return double((x * 7 + y * 13) % 251);
}

class Formats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Formats, CellsNodataAndMaskAreTheFilesOwn) {
    const FormatCase& c = GetParam();
    fixture::TempDir dir;
    Raster r;
    r.driver = c.driver;
    r.width = 37;
    r.height = 23;
    r.type = c.type;
    r.options = c.options;
    r.value = [&](int, int x, int y) { return Pattern(x, y) * c.multiplier + c.fraction; };
    // The same expression as the cells', so a hole's stored value equals the nodata exactly. In
    // the first case of the table it is 250 * 1.5 + 0.25 = 375.25. The table's multipliers and
    // fractions all give numbers that a float holds without rounding, which lets the checks below
    // use exact equality.
    r.nodata = 250 * c.multiplier + c.fraction;
    Write(r, dir / c.file);

    const RasterInfo info = DescribeRaster(dir / c.file);
    EXPECT_EQ(info.driver, c.expectedDriver);
    EXPECT_EQ(info.width, 37);
    EXPECT_EQ(info.height, 23);
    ASSERT_TRUE(info.nodata);
    EXPECT_EQ(*info.nodata, *r.nodata);

    const ElevationRaster read = ReadElevation(dir / c.file);
    ASSERT_EQ(read.field.width, 37);
    ASSERT_EQ(read.field.height, 23);
    ASSERT_EQ(read.field.z.size(), 37u * 23u);
    // The expected extremes and count are built up from the formula alone, beside the reader's
    // own, and the holes are left out of both.
    float low = std::numeric_limits<float>::infinity(), high = -low;
    std::int64_t valid = 0;
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            const bool has = Pattern(x, y) != 250;
            // ASSERT stops at the first wrong cell; with EXPECT a single misplaced tile would
            // print hundreds of failures.
            ASSERT_EQ(read.valid.Valid(x, y), has) << x << "," << y;
            if (!has) continue;
            const float expected = float(Pattern(x, y) * c.multiplier + c.fraction);
            ASSERT_EQ(At(read, x, y), expected) << x << "," << y;
            low = std::min(low, expected);
            high = std::max(high, expected);
            ++valid;
        }
    // Makes sure the pattern really left holes in this size of raster. Without any, the checks on
    // the mask would pass and prove nothing.
    EXPECT_LT(valid, 37 * 23);
    EXPECT_EQ(read.validCount, valid);
    // The count stored with the raster and the one taken afresh from the mask's bits have to
    // agree.
    EXPECT_EQ(read.valid.CountValid(), valid);
    EXPECT_EQ(read.low, low);
    EXPECT_EQ(read.high, high);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            if (!read.valid.Valid(x, y)) {
                // Missing cells are filled with the lowest valid height, not with the nodata
                // value, so code that reads the field without its mask meets no spike there. For
                // an Int16 case with nodata -25000 the fill is the lowest of the other cells.
                EXPECT_EQ(At(read, x, y), low) << x << "," << y;
            }
}

// The cases vary block shape, sample type and compression. Strips of 5 rows leave a last strip of
// 3, since 23 = 4 * 5 + 3, and tiles of 128 are larger than the whole raster. Negative multipliers
// put the lowest height at the pattern's upper end.
const FormatCase formatCases[] = {
    {"GeoTiffFloat32Tiled",
     "GTiff",
     "a.tif",
     GDT_Float32,
     {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"},
     1.5,
     0.25,
     "GTiff"},
    {"GeoTiffFloat64Stripped",
     "GTiff",
     "a.tif",
     GDT_Float64,
     {"BLOCKYSIZE=5"},
     -3.0,
     0.125,
     "GTiff"},
    {"GeoTiffInt16Deflate",
     "GTiff",
     "a.tif",
     GDT_Int16,
     {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16", "COMPRESS=DEFLATE"},
     -100.0,
     0,
     "GTiff"},
    {"GeoTiffInt32", "GTiff", "a.tif", GDT_Int32, {}, 1000.0, 0, "GTiff"},
    {"CloudOptimisedGeoTiff",
     "COG",
     "a.tif",
     GDT_Float32,
     {"BLOCKSIZE=128", "COMPRESS=LZW"},
     2.0,
     0.5,
     "GTiff"},
    {"Png16Bit", "PNG", "a.png", GDT_UInt16, {}, 261.0, 0, "PNG"},
    {"Png8Bit", "PNG", "a.png", GDT_Byte, {}, 1.0, 0, "PNG"},
    {"AsciiGrid", "AAIGrid", "a.asc", GDT_Float32, {}, 1.0, 0.5, "AAIGrid"},
};

// The name function puts the case's name in the test's name in place of an index. GoogleTest
// accepts letters and digits there and wants each name to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Drivers, Formats, ::testing::ValuesIn(formatCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- Hand-written files ------------------------------------------------------------------

// An SRTM tile of 3 arc-seconds: 1201 x 1201 big-endian int16, -32768 where the radar saw
// nothing. GDAL knows the tile's place from its name alone.
TEST(HandWritten, SrtmTileHasItsHeightsItsHoleAndItsGroundSize) {
    fixture::TempDir dir;
    constexpr int side = 1201;
    // Ranges from 250 - 2400 = -2150 to 250 + 3600 = 3850, so it fits 16 bits and can't meet
    // -32768 by chance. The different factors for x and y show up a raster read with its axes
    // swapped.
    const auto height = [](int x, int y) { return std::int16_t(x * 3 - y * 2 + 250); };
    std::vector<unsigned char> bytes;
    bytes.reserve(std::size_t(side) * side * 2);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Taken as unsigned so that the shift and the mask work on the plain bit pattern;
            // 0x8000 is the pattern of -32768.
            const std::uint16_t v =
                x == 600 && y == 17 ? std::uint16_t(0x8000) : std::uint16_t(height(x, y));
            // High byte first, whatever the byte order of the machine: 250 is 0x00FA and is
            // written as 00, then FA.
            bytes.push_back(static_cast<unsigned char>(v >> 8));
            bytes.push_back(static_cast<unsigned char>(v & 0xff));
        }
    const auto path = dir / "N45E006.hgt";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before GDAL opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    EXPECT_EQ(DescribeRaster(path).driver, "SRTMHGT");
    const ElevationRaster r = ReadElevation(path);
    ASSERT_EQ(r.field.width, side);
    ASSERT_EQ(r.field.height, side);
    // Exactly one hole: a misread that yields -32768 anywhere else would lower the count.
    EXPECT_EQ(r.validCount, std::int64_t(side) * side - 1);
    EXPECT_FALSE(r.valid.Valid(600, 17));
    ASSERT_TRUE(r.nodata);
    EXPECT_EQ(*r.nodata, -32768);
    // The four corners show the row order and the row length; the four neighbours of the hole show
    // that it did not spread or shift.
    const std::pair<int, int> probes[] = {{0, 0},    {1200, 0}, {0, 1200}, {1200, 1200},
                                          {599, 17}, {601, 17}, {600, 16}, {600, 18}};
    for (const auto& [x, y] : probes) {
        EXPECT_TRUE(r.valid.Valid(x, y));
        EXPECT_EQ(At(r, x, y), height(x, y)) << x << "," << y;
    }
    // The heights fall with y and rise with x, so the lowest is at the bottom left, -2150, and the
    // highest at the top right, 3850.
    EXPECT_EQ(r.low, height(0, 1200));
    EXPECT_EQ(r.high, height(1200, 0));
    EXPECT_EQ(At(r, 600, 17), r.low);
    ASSERT_TRUE(r.metresPerUnit);
    EXPECT_EQ(*r.metresPerUnit, 1);
    // The tile spans 45 - 1/2400 to 46 + 1/2400 degrees north: its centre is at 45.5.
    ASSERT_TRUE(r.cellSize);
    // Neighbouring samples are 1/1200 degree apart, about 92.62 m north to south and 65.13 m east
    // to west at this latitude. The tolerance of 0.1 mm a cell is 12 cm over the degree, wider
    // than the error of the series.
    EXPECT_NEAR(r.cellSize->y, SeriesLatitudeDegree(45.5) / 1200, 1e-4);
    EXPECT_NEAR(r.cellSize->x, SeriesLongitudeDegree(45.5) / 1200, 1e-4);
}

struct AsciiCase {
    const char* name;
    bool withProjection;
    friend void PrintTo(const AsciiCase& c, std::ostream* os) { *os << c.name; }
};

class AsciiGrid : public ::testing::TestWithParam<AsciiCase> {};

// Written as a user's tools write it: upper-case keywords, a negative nodata, a decimal.
TEST_P(AsciiGrid, HasItsHeightsItsHoleAndAScaleOnlyWithItsProjection) {
    fixture::TempDir dir;
    const auto path = dir / "dem.asc";
    // A temporary stream again, closed before the read. The value -9999 stands in the second row
    // and second column, which is cell (1, 1).
    std::ofstream(path) << "NCOLS 4\nNROWS 3\nXLLCORNER 500000\nYLLCORNER 4000000\n"
                           "CELLSIZE 25\nNODATA_VALUE -9999\n"
                           "1 2 3 4\n5 -9999 7 8\n9 10 11 12.5\n";
    if (GetParam().withProjection) {
        RegisterGdal();
        OGRSpatialReferenceH crs = OSRNewSpatialReference(nullptr);
        ASSERT_EQ(OSRImportFromEPSG(crs, 32632), OGRERR_NONE);
        char* wkt = nullptr;
        OSRExportToWkt(crs, &wkt);
        // GDAL's ASCII grid driver looks for the projection in a .prj file with the grid's own
        // stem, so the two names have to match.
        std::ofstream(dir / "dem.prj") << wkt;
        // OSRExportToWkt allocates the text and leaves it to the caller, who has to free it with
        // GDAL's own CPLFree.
        CPLFree(wkt);
        OSRDestroySpatialReference(crs);
    }
    const ElevationRaster r = ReadElevation(path);
    ASSERT_EQ(r.field.width, 4);
    ASSERT_EQ(r.field.height, 3);
    // Index 5 is cell (1, 1), the hole: it holds 1, the lowest height, where the file says -9999.
    const float expected[] = {1, 2, 3, 4, 5, 1, 7, 8, 9, 10, 11, 12.5f};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(r.field.z[std::size_t(i)], expected[i]) << i;
    EXPECT_FALSE(r.valid.Valid(1, 1));
    EXPECT_EQ(r.validCount, 11);
    EXPECT_EQ(r.low, 1);
    EXPECT_EQ(r.high, 12.5f);
    if (GetParam().withProjection) {
        ASSERT_TRUE(r.cellSize);
        // EPSG 32632 is in metres, so CELLSIZE 25 is a ground size of 25 m both ways.
        EXPECT_DOUBLE_EQ(r.cellSize->x, 25);
        EXPECT_DOUBLE_EQ(r.cellSize->y, 25);
    } else {
        EXPECT_FALSE(r.cellSize) << "a grid with no projection has no known unit";
    }
}

INSTANTIATE_TEST_SUITE_P(Projection, AsciiGrid,
                         ::testing::Values(AsciiCase{"Alone", false}, AsciiCase{"WithPrj", true}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- Bands, nodata, scale -------------------------------------------------------------------

TEST(Bands, EachBandOfAMultiBandFileIsItsOwnAndOthersAreRefused) {
    fixture::TempDir dir;
    Raster r;
    r.bands = 3;
    // Pixel interleaving stores the three bands' samples side by side in shared tiles, so a reader
    // that mistakes the layout returns another band's heights.
    r.options = {"INTERLEAVE=PIXEL", "TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"};
    r.width = 20;
    r.height = 18;
    // At any one cell the bands differ by 1000, so a mix-up of bands can't go unseen. The largest
    // value, 3000 + 19 + 1700 = 4719, is exact in a float.
    r.value = [](int b, int x, int y) { return b * 1000 + x + 100 * y; };
    Write(r, dir / "bands.tif");
    for (int b = 1; b <= 3; ++b) {
        RasterReadOptions options;
        options.band = b;
        const ElevationRaster read = ReadElevation(dir / "bands.tif", options);
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 20; ++x)
                ASSERT_EQ(At(read, x, y), float(b * 1000 + x + 100 * y))
                    << b << ":" << x << "," << y;
    }
    // GDAL counts bands from 1, so 0 and 4 are the nearest numbers outside the range on each side,
    // and -1 is a negative one.
    for (int b : {0, 4, -1}) {
        RasterReadOptions options;
        options.band = b;
        ExpectError([&] { ReadElevation(dir / "bands.tif", options); }, Kind::NoSuchBand,
                    "band " + std::to_string(b) + " is not there: the raster has 3 bands");
    }
    // Describing a file takes a band number as well and has to refuse it in the same way as
    // reading does.
    ExpectError([&] { DescribeRaster(dir / "bands.tif", 4); }, Kind::NoSuchBand,
                "the raster has 3 bands");
}

TEST(Nodata, AnOverrideReplacesTheBandsValueAndNanIsAlwaysMissing) {
    fixture::TempDir dir;
    Raster r;
    r.nodata = -9999;
    // Column 0 holds the band's nodata, column 1 the override's 7, cell (2, 2) NaN.
    r.value = [](int, int x, int y) {
        // The NaN is tested for before the columns and lies outside columns 0 and 1, so it is
        // missing in both reads for its own reason.
        if (x == 2 && y == 2) return std::numeric_limits<double>::quiet_NaN();
        return x == 0 ? -9999.0 : x == 1 ? 7.0 : 20.0 + x + y;
    };
    Write(r, dir / "n.tif");

    const ElevationRaster own = ReadElevation(dir / "n.tif");
    RasterReadOptions options;
    options.nodata = 7;
    const ElevationRaster overridden = ReadElevation(dir / "n.tif", options);
    // Each read reports the value it went by: the band's own, or the override in its place.
    ASSERT_TRUE(own.nodata && overridden.nodata);
    EXPECT_EQ(*own.nodata, -9999);
    EXPECT_EQ(*overridden.nodata, 7);
    for (int y = 0; y < r.height; ++y) {
        EXPECT_FALSE(own.valid.Valid(0, y));
        EXPECT_TRUE(own.valid.Valid(1, y));
        // With the override in force, -9999 is an ordinary height, and so it becomes the lowest
        // one below.
        EXPECT_TRUE(overridden.valid.Valid(0, y));
        EXPECT_FALSE(overridden.valid.Valid(1, y));
        EXPECT_EQ(At(overridden, 0, y), -9999);
    }
    EXPECT_FALSE(own.valid.Valid(2, 2));
    EXPECT_FALSE(overridden.valid.Valid(2, 2));
    // The band's own nodata removes column 0, which leaves the 7s of column 1 lowest. The highest
    // is at (4, 3): 20 + 4 + 3 = 27.
    EXPECT_EQ(own.low, 7);
    EXPECT_EQ(own.high, 20 + 4 + 3);
    EXPECT_EQ(overridden.low, -9999);
    EXPECT_EQ(At(own, 2, 2), 7) << "a missing cell holds the lowest height";
    // Cell (1, 0) held 7, now the nodata, and is filled with the lowest height of this read,
    // -9999.
    EXPECT_EQ(At(overridden, 1, 0), -9999);
    // 20 cells, less the four of column 0 and the one NaN, are 15.
    EXPECT_EQ(own.validCount, 5 * 4 - 4 - 1);
}

TEST(Nodata, NanWithoutANodataValueIsMissing) {
    fixture::TempDir dir;
    Raster r;
    r.value = [](int, int x, int y) {
        // The NaNs lie on the diagonal, four of them in 5 x 4 cells. The first cell is one, so
        // extremes started from the first cell without a check would be NaN from then on.
        return x == y ? std::numeric_limits<double>::quiet_NaN() : double(x - y);
    };
    Write(r, dir / "nan.tif");
    const ElevationRaster read = ReadElevation(dir / "nan.tif");
    EXPECT_FALSE(read.nodata);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            EXPECT_EQ(read.valid.Valid(x, y), x != y);
            // The fill replaces the NaN in the field as well, so arithmetic over a whole field
            // stays finite.
            EXPECT_TRUE(std::isfinite(At(read, x, y)));
        }
}

// A field's extremes are one running minimum and maximum over its heights in row-major order,
// whatever order the rows are looked at in: the same value, and the same sign of a zero (the
// first zero kept), in rows not a whole number of eight cells long.
struct ExtremesCase {
    const char* name;
    // Absent in the cases that test zeros and NaN, so there the mask rests on the cells being
    // finite and nothing else.
    std::optional<double> nodata;
    std::function<double(int x, int y)> value;
    friend void PrintTo(const ExtremesCase& c, std::ostream* os) { *os << c.name; }
};

class Extremes : public ::testing::TestWithParam<ExtremesCase> {};

TEST_P(Extremes, AreOneRunningMinimumAndMaximum) {
    const ExtremesCase& c = GetParam();
    fixture::TempDir dir;
    Raster r;
    // 19 = 2 * 8 + 3, so each row has two whole eights and three cells over.
    r.width = 19;
    r.height = 3;
    r.nodata = c.nodata;
    r.value = [&c](int, int x, int y) { return c.value(x, y); };
    Write(r, dir / "e.tif");
    const ElevationRaster read = ReadElevation(dir / "e.tif");
    // Starting from the infinities lets the first valid cell set both extremes, with no special
    // case for it.
    float low = std::numeric_limits<float>::infinity(), high = -low;
    std::int64_t count = 0;
    for (const float v : WholeBand(dir / "e.tif", 1)) {
        // The reference leaves out what is not finite and what equals the nodata after its
        // conversion to float, since the cells are floats as well.
        if (!std::isfinite(v) || (c.nodata && v == float(*c.nodata))) continue;
        // std::min and std::max return their first argument when the two are equal, and -0.0
        // equals 0.0. With the running value first, a later zero of the other sign does not
        // replace the one already held.
        low = std::min(low, v);
        high = std::max(high, v);
        ++count;
    }
    EXPECT_EQ(read.low, low);
    // -0.0 == 0.0 is true, so the comparison above can't tell them apart; the sign bit has to be
    // checked on its own.
    EXPECT_EQ(std::signbit(read.low), std::signbit(low));
    EXPECT_EQ(read.high, high);
    EXPECT_EQ(std::signbit(read.high), std::signbit(high));
    EXPECT_EQ(read.validCount, count);
}

const double NaN = std::numeric_limits<double>::quiet_NaN();

// In the two zero-first cases the first zero is at (3, 0), one of the other sign stands in column
// 9 of all three rows, and the rest are at least 1, so the lowest must carry the first zero's
// sign. In the nodata case, columns 2, 9 and 16 are missing and the other heights stay between 100
// - 36 = 64 and 100.
INSTANTIATE_TEST_SUITE_P(
    Rows, Extremes,
    ::testing::Values(
        // The lowest in the row's last cell, beyond its last whole eight.
        ExtremesCase{
            "LastCellLowest", {}, [](int x, int y) { return x == 18 && y == 1 ? -7 : x + y; }},
        ExtremesCase{"NegativeZeroFirst",
                     {},
                     [](int x, int y) { return y == 0 && x == 3 ? -0.0
                                               : x == 9         ? 0.0
                                                                : x + 1; }},
        ExtremesCase{"PositiveZeroFirst",
                     {},
                     [](int x, int y) { return y == 0 && x == 3 ? 0.0
                                               : x == 9         ? -0.0
                                                                : x + 1; }},
        // Zero the highest, its two signs in different rows.
        ExtremesCase{"ZeroHighest",
                     {},
                     [](int x, int y) { return x == 5 ? (y == 1 ? -0.0 : 0.0) : -x - y; }},
        ExtremesCase{
            "NanAmongThem", {}, [](int x, int y) { return x == 11 && y == 2 ? NaN : 3.5 * x - y; }},
        ExtremesCase{"NodataAmongThem", -9999.0,
                     [](int x, int y) { return x % 7 == 2 ? -9999.0 : 100.0 - x * y; }}),
    [](const auto& p) { return std::string(p.param.name); });

struct AllMissingCase {
    const char* name;
    GDALDataType type;
    // For the NaN and infinite cases this is 0, which no cell holds, so those cells must be
    // missing because they aren't finite.
    double nodata;
    double cell;
    friend void PrintTo(const AllMissingCase& c, std::ostream* os) { *os << c.name; }
};

class AllMissing : public ::testing::TestWithParam<AllMissingCase> {};

TEST_P(AllMissing, IsAnError) {
    fixture::TempDir dir;
    Raster r;
    r.type = GetParam().type;
    r.nodata = GetParam().nodata;
    const double cell = GetParam().cell;
    // Every cell gets the same value, so no valid height is left and there is no lowest one to
    // fill the holes with; the reader reports that as an error.
    r.value = [cell](int, int, int) { return cell; };
    Write(r, dir / "none.tif");
    ExpectError([&] { ReadElevation(dir / "none.tif"); }, Kind::AllNodata,
                "all 20 cells are nodata");
}

INSTANTIATE_TEST_SUITE_P(Cells, AllMissing,
                         ::testing::Values(AllMissingCase{"Nodata", GDT_Int16, -32768, -32768},
                                           AllMissingCase{"Nan", GDT_Float32, 0,
                                                          std::numeric_limits<double>::quiet_NaN()},
                                           AllMissingCase{"Infinite", GDT_Float32, 0,
                                                          std::numeric_limits<double>::infinity()}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Scale, TheBandsScaleAndOffsetGiveTheHeightsAndNodataIsTheRawValue) {
    fixture::TempDir dir;
    Raster r;
    r.type = GDT_Int16;
    r.scale = 0.5;
    r.offset = 100;
    r.nodata = -32768;
    // The hole is marked in the raw numbers. If the scale were applied before the comparison, it
    // would be -32768 * 0.5 + 100 = -16284 and pass for a height.
    r.value = [](int, int x, int y) { return x == 4 && y == 3 ? -32768.0 : x * 3 - y * 7; };
    Write(r, dir / "s.tif");
    const ElevationRaster read = ReadElevation(dir / "s.tif");
    EXPECT_FALSE(read.valid.Valid(4, 3));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            if (x != 4 || y != 3) {
                // Halves of small whole numbers are exact in a float, so equality is a fair test
                // here.
                EXPECT_EQ(At(read, x, y), (x * 3 - y * 7) * 0.5f + 100);
            }
    // The lowest raw value is -21 at (0, 3), which gives 89.5; the highest is 12 at (4, 0), which
    // gives 106.
    EXPECT_EQ(read.low, (0 - 21) * 0.5f + 100);
    EXPECT_EQ(read.high, 12 * 0.5f + 100);
}

// ---- Refusals -------------------------------------------------------------------------------

TEST(Refusals, FilesThatAreNotHeightsSayWhatIsWrongOnOneLine) {
    fixture::TempDir dir;
    ExpectError([&] { ReadElevation(dir / "absent.tif"); }, Kind::CannotOpen, "no such file");
    ExpectError([&] { ReadElevation(dir.Path()); }, Kind::CannotOpen, "a folder");
    // Opening a pipe that nobody writes to blocks. A reader that opened the path before looking at
    // what it is would hang here instead of failing.
    ASSERT_EQ(mkfifo((dir / "pipe.tif").c_str(), 0600), 0);
    ExpectError([&] { ReadElevation(dir / "pipe.tif"); }, Kind::CannotOpen, "not a regular file");
    // An endless device: it opens without trouble, and a read to its end would not finish.
    ExpectError([&] { ReadElevation("/dev/zero"); }, Kind::CannotOpen, "not a regular file");
    // The text begins with the keyword that starts an ASCII grid's header, so a check of the first
    // word alone would take it for one.
    std::ofstream(dir / "notes.tif") << "ncols are not here; this is prose\n";
    ExpectError([&] { ReadElevation(dir / "notes.tif"); }, Kind::NotARaster,
                "not a raster GDAL can read");
    std::ofstream(dir / "empty.asc").flush();
    ExpectError([&] { ReadElevation(dir / "empty.asc"); }, Kind::NotARaster,
                "not a raster GDAL can read");

    Raster complex;
    // A complex sample has two parts and no single value to use as a height. GeoTIFF can store
    // this type, so the file itself is a valid raster.
    complex.type = GDT_CFloat32;
    Write(complex, dir / "complex.tif");
    ExpectError([&] { ReadElevation(dir / "complex.tif"); }, Kind::NotHeights,
                "band 1 holds complex numbers, not heights");

    Raster rgb;
    rgb.driver = "PNG";
    rgb.type = GDT_Byte;
    // GDAL marks the three bands of such a PNG as red, green and blue, and the refusal names the
    // channel from that marking.
    rgb.bands = 3;
    Write(rgb, dir / "photo.png");
    const std::pair<int, const char*> channels[] = {{1, "red"}, {2, "green"}, {3, "blue"}};
    for (const auto& [band, channel] : channels) {
        RasterReadOptions options;
        options.band = band;
        ExpectError([&] { ReadElevation(dir / "photo.png", options); }, Kind::NotHeights,
                    "band " + std::to_string(band) + " is the " + channel +
                        " channel of a colour picture, not heights");
    }
}

TEST(Refusals, APaletteIsNotHeights) {
    fixture::TempDir dir;
    Raster r;
    r.type = GDT_Byte;
    Write(r, dir / "p.tif");
    {
        // Opened again for update to add the table. The enclosing block closes the dataset, which
        // writes the change to disk before the read below.
        Dataset dataset(GDALOpen((dir / "p.tif").c_str(), GA_Update));
        ASSERT_TRUE(dataset);
        GDALColorTableH table = GDALCreateColorTable(GPI_RGB);
        // One grey for all 256 entries: the file is refused for having a palette, even where its
        // colours look like a plain grey picture.
        const GDALColorEntry grey{128, 128, 128, 255};
        for (int i = 0; i < 256; ++i) GDALSetColorEntry(table, i, &grey);
        GDALSetRasterColorTable(GDALGetRasterBand(dataset.get(), 1), table);
        // The band keeps its own copy of the table, so this one is still the caller's to destroy.
        GDALDestroyColorTable(table);
    }
    ExpectError([&] { ReadElevation(dir / "p.tif"); }, Kind::NotHeights,
                "colour indexes of a palette picture");
}

// Every length of a tiled GeoTIFF cut short: a refusal or a read, never a crash.
TEST(Refusals, ATruncatedGeoTiffIsRefusedAtEveryLength) {
    fixture::TempDir dir;
    Raster r;
    r.width = 40;
    r.height = 40;
    // 40 x 40 cells take 3 x 3 tiles of 16, each stored whole: 9 * 256 * 4 = 9216 bytes of
    // samples, uncompressed.
    r.options = {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"};
    Write(r, dir / "whole.tif");
    std::ifstream in(dir / "whole.tif", std::ios::binary);
    // The extra parentheses keep the line from being parsed as the declaration of a function.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    int refused = 0;
    // Gives about 97 evenly spaced lengths, starting with the empty file. The floor of 1 keeps the
    // loop moving if the file were shorter than 97 bytes.
    const std::size_t stride = std::max<std::size_t>(1, bytes.size() / 97);
    for (std::size_t length = 0; length < bytes.size(); length += stride) {
        // The same name is used for every length, so the old content has to be cut away first. The
        // temporary stream closes before the read.
        std::ofstream(dir / "cut.tif", std::ios::binary | std::ios::trunc)
            .write(bytes.data(), std::streamsize(length));
        try {
            // A read that succeeds is accepted as well; how many may do so is limited by the count
            // after the loop.
            ReadElevation(dir / "cut.tif");
        } catch (const RasterError& e) {
            EXPECT_TRUE(e.kind == Kind::NotARaster || e.kind == Kind::ReadFailed) << e.what();
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
            EXPECT_EQ(std::string(e.what()).find("cut.tif"), std::string::npos)
                << "the caller names the file: " << e.what();
            ++refused;
        }
    }
    // More than 90 of some 97 lengths have to be refused, so a reader that quietly took the lost
    // tiles as zeros would fail here.
    EXPECT_GT(refused, 90) << "the tiles of a 40 x 40 float raster fill most of the file";
}

// Names are bytes: not UTF-8, with spaces or a leading dash; GDAL's virtual paths are not files.
TEST(Names, AreTheBytesGiven) {
    fixture::TempDir dir;
    Raster r;
    r.value = [](int, int x, int y) { return 3.0 * x - y; };
    // In the first name, 0xE9 is a Latin-1 letter and, followed by a space, not valid UTF-8; 0xFF
    // and 0xFE occur in no UTF-8 text. A conversion of the path to text and back would lose these
    // bytes.
    for (const std::string name : {"caf\xe9 map.tif", "\xff\xfe.tif", "-n.tif"}) {
        Write(r, dir / name);
        const ElevationRaster read = ReadElevation((dir / name).string());
        // 3 * 4 - 3 = 9 at the last cell, enough to show that the right file was read to its end.
        EXPECT_EQ(At(read, 4, 3), 9) << name;
    }
    // GDAL itself would read this one, from its memory.
    Write(r, "/vsimem/m.tif");
    ExpectError([] { ReadElevation("/vsimem/m.tif"); }, Kind::CannotOpen, "no such file");
    // Files in GDAL's memory stay until they are unlinked or the process ends, so it is removed
    // for the tests that follow.
    VSIUnlink("/vsimem/m.tif");
}

#ifndef KOBERAN_ASAN
// Exits 0 when the read is refused for want of memory, with 512 MiB of address space beyond what
// the process already has.
[[noreturn]] void ReadWithin512MiBMore(const std::filesystem::path& path) {
    std::ifstream status("/proc/self/status");
    std::string line;
    // 512 * 2^20 bytes, to which the process's present size is added below. A fixed limit would
    // depend on how much the test program and its libraries already map.
    rlim_t bytes = rlim_t(512) << 20;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) bytes += rlim_t(std::stoull(line.substr(7))) << 10;
    // The kernel gives VmSize in kB, so the shift by 10 makes bytes of it. The label is 7
    // characters long; stoull skips the blanks after it and stops at the unit.
    const rlimit limit{bytes, bytes};
    // The limit covers all address space, so an allocation beyond it fails at once instead of
    // being granted and running out when the pages are touched.
    setrlimit(RLIMIT_AS, &limit);
    try {
        ReadElevation(path);
    } catch (const RasterError& e) {
        const bool refused = e.kind == Kind::BadRequest &&
                             std::string(e.what()).find("not enough memory") != std::string::npos;
        // _Exit leaves without destructors or exit handlers, which might need memory in a process
        // that has little. Code 2 means another error came, 3 that the read succeeded; the parent
        // accepts 0 alone.
        std::_Exit(refused ? 0 : 2);
    }
    std::_Exit(3);
}
#endif

// A field bigger than the memory left is a refusal, in a child limited to 512 MiB of address space
// more than it has, the field 1 GiB; the raster is sparse, so its file is small. AddressSanitizer
// reserves far more address space than that for itself, so the check runs in the normal build only.
TEST(Refusals, AFieldBeyondTheMemoryLeftIsRefused) {
#ifdef KOBERAN_ASAN
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit";
#else
    fixture::TempDir dir;
    RegisterGdal();
    const auto path = dir / "sparse.tif";
    {
        // SPARSE_OK lets GDAL leave out tiles that were not written, and none is. The raster of
        // 16384 x 16384 floats is 2^14 * 2^14 * 4 = 2^30 bytes once read, twice the room allowed.
        const char* options[] = {"TILED=YES", "SPARSE_OK=TRUE", nullptr};
        Dataset dataset(GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), 16384, 16384, 1,
                                   GDT_Float32, const_cast<char**>(options)));
        ASSERT_TRUE(dataset);
    }
    // The statement runs in a child process, so the lowered limit ends with it and does not touch
    // the other tests.
    EXPECT_EXIT(ReadWithin512MiBMore(path), ::testing::ExitedWithCode(0), "");
#endif
}

TEST(Refusals, OptionsOutOfTheirRange) {
    fixture::TempDir dir;
    Write(Raster{}, dir / "r.tif");
    RasterReadOptions zero;
    // Decimation counts from 1, which means every sample; a step of 0 would not move through the
    // raster.
    zero.decimation = 0;
    ExpectError([&] { ReadElevation(dir / "r.tif", zero); }, Kind::BadRequest, "decimation");
    RasterReadOptions negative;
    // A budget of 0 means no limit, as the overview cases use it, so the first refused value below
    // it is -1.
    negative.maxSamples = -1;
    ExpectError([&] { ReadElevation(dir / "r.tif", negative); }, Kind::BadRequest, "sample");
    RasterReadOptions few;
    // One less than the smallest budget, which the message names.
    few.maxSamples = 3;
    ExpectError([&] { ReadElevation(dir / "r.tif", few); }, Kind::BadRequest, "4 samples");
}

// ---- Ground size and scale -------------------------------------------------------------------

TEST(DegreeLength, MatchesThePublishedSeriesAtEveryLatitude) {
    // From the equator, where a degree of latitude is shortest, to near the pole, where a degree
    // of longitude shrinks to almost nothing. The negative ones show that the sign makes no
    // difference.
    for (double latitude : {0.0, 15.0, 30.0, 45.0, 45.5, 60.0, 75.0, 89.0, -45.0, -80.0}) {
        const DegreeLength length = Wgs84DegreeLength(latitude);
        // 5 cm allows for the terms the series leaves out, which reach about 3 cm for longitude at
        // 45 degrees.
        EXPECT_NEAR(length.latitude, SeriesLatitudeDegree(latitude), 0.05) << latitude;
        EXPECT_NEAR(length.longitude, SeriesLongitudeDegree(latitude), 0.05) << latitude;
    }
    // At 45 degrees north, worked by hand from the closed forms with a = 6378137,
    // 1/f = 298.257223563: e^2 = 0.00669437999014, 1 - e^2/2 = 0.99665281000493.
    const DegreeLength at45 = Wgs84DegreeLength(45);
    // The squared sine is 1/2 here, so the length is pi/180 * a (1 - e^2) / 0.99665281^1.5, that
    // is 110574.276 / 0.99498342. For longitude it is pi/180 * a cos 45 / 0.99665281^0.5.
    EXPECT_NEAR(at45.latitude, 111131.777, 0.001);
    EXPECT_NEAR(at45.longitude, 78846.835, 0.001);
}

struct CellCase {
    const char* name;
    int epsg;
    // GDAL's order: left edge, cell width, row rotation, top edge, column rotation, cell height.
    // The height is negative because rows run southwards; the expected sizes are positive.
    Transform transform;
    double x; // metres
    double y;
    // 1e-12 for projected systems, where the result is a plain product. The degree cases take
    // their expected values from the series, whose 3 cm in 78.8 km is a relative error of 4e-7, so
    // they need 1e-6.
    double tolerance; // relative
    friend void PrintTo(const CellCase& c, std::ostream* os) { *os << c.name; }
};

// 4 x 4 cells; for the degree cases the transform puts the raster's centre on the latitude named.
const CellCase cellCases[] = {
    {"UtmMetres", 32632, {500000, 30, 0, 4000000, 0, -30}, 30, 30, 1e-12},
    {"UtmNonSquare", 32632, {500000, 10, 0, 4000000, 0, -25}, 10, 25, 1e-12},
    {"StatePlaneUsFeet",
     2263,
     {1000000, 10, 0, 200000, 0, -10},
     10 * 1200.0 / 3937,
     10 * 1200.0 / 3937,
     1e-12},
    {"DegreesAt45North",
     4326,
     {6, 1.0 / 3600, 0, 45 + 2.0 / 3600, 0, -1.0 / 3600},
     SeriesLongitudeDegree(45) / 3600,
     SeriesLatitudeDegree(45) / 3600,
     1e-6},
    {"DegreesAtTheEquator",
     4326,
     {-70, 0.01, 0, 0.02, 0, -0.01},
     SeriesLongitudeDegree(0) / 100,
     SeriesLatitudeDegree(0) / 100,
     1e-6},
    {"DegreesAt60SouthNonSquare",
     4326,
     {20, 0.02, 0, -60 + 2 * 0.01, 0, -0.01},
     SeriesLongitudeDegree(-60) * 0.02,
     SeriesLatitudeDegree(-60) * 0.01,
     1e-6},
};

// The State Plane case tells two feet apart: ten US survey feet are 12000 / 3937 = 3.048006 m, ten
// international ones 3.048 m, a difference of 2 in a million that the tolerance of 1e-12 does not
// let through. For degrees the centre is two cells below the top edge: 45 + 2/3600 - 2/3600 = 45.
class Cells : public ::testing::TestWithParam<CellCase> {};

TEST_P(Cells, GroundSizeComesFromTheGeotransformAndTheUnits) {
    const CellCase& c = GetParam();
    fixture::TempDir dir;
    Raster r;
    r.width = 4;
    r.height = 4;
    r.epsg = c.epsg;
    r.transform = c.transform;
    Write(r, dir / "c.tif");
    const ElevationRaster read = ReadElevation(dir / "c.tif");
    ASSERT_TRUE(read.cellSize);
    EXPECT_NEAR(read.cellSize->x, c.x, c.x * c.tolerance);
    EXPECT_NEAR(read.cellSize->y, c.y, c.y * c.tolerance);
    const RasterInfo info = DescribeRaster(dir / "c.tif");
    ASSERT_TRUE(info.cellSize);
    // Exact equality: the description and the full read have to come to the same size, so a caller
    // can decide on a scale before reading any heights.
    EXPECT_EQ(info.cellSize->x, read.cellSize->x);
}

INSTANTIATE_TEST_SUITE_P(Crs, Cells, ::testing::ValuesIn(cellCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(NoScale, WithoutGeoreferencingThereIsNoScale) {
    fixture::TempDir dir;
    Raster png;
    png.driver = "PNG";
    png.type = GDT_UInt16;
    Write(png, dir / "p.png");
    Raster noCrs;
    // A transform without a coordinate system gives a cell of 30 of something, in no known unit.
    noCrs.transform = Transform{0, 30, 0, 0, 0, -30};
    Write(noCrs, dir / "t.tif");
    Raster noTransform;
    // The reverse: the unit is known, but not how large a cell is. The PNG above has neither.
    noTransform.epsg = 32632;
    Write(noTransform, dir / "e.tif");
    for (const char* name : {"p.png", "t.tif", "e.tif"}) {
        const ElevationRaster read = ReadElevation(dir / name);
        EXPECT_FALSE(read.cellSize) << name;
        // The raster is still readable; it is the request for a true scale that is refused.
        ExpectError([&] { TrueScale(read, 100, 1); }, Kind::BadRequest, "no ground scale");
    }
}

struct ScaleCase {
    const char* name;
    // Ground size in metres between neighbouring samples. The ground covered is one step fewer
    // than the samples: 3 columns of 30 m span 60 m.
    CellSize cell;
    int columns;
    int rows;
    double low;
    double high;
    double widthMm;
    double exaggeration;
    // Metres on the ground for one metre of print, from the width alone; depth and relief then
    // follow from it.
    double denominator;
    double depthMm;
    double reliefMm;
    friend void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }
};

// Worked by hand: 3 x 2 cells of 30 m are 60 m by 30 m of ground; 100 mm wide is 1 : 600, so 30 m
// of relief is 50 mm, doubled 100 mm.
const ScaleCase scaleCases[] = {
    {"ThreeByTwo", {30, 30}, 3, 2, 10, 40, 100, 1, 600, 50, 50},
    {"ThreeByTwoDoubled", {30, 30}, 3, 2, 10, 40, 100, 2, 600, 50, 100},
    {"NonSquareCells", {20, 10}, 11, 6, -5, 495, 200, 1, 1000, 50, 500},
    {"SrtmTileAt45",
     {78846.835 / 1200, 111131.777 / 1200},
     1201,
     1201,
     200,
     4000,
     150,
     1.5,
     78846.835 * 1000 / 150,
     111131.777 * 1000 / (78846.835 * 1000 / 150),
     3800 * 1000 * 1.5 / (78846.835 * 1000 / 150)},
    {"Flat", {5, 5}, 2, 2, 7, 7, 50, 3, 100, 50, 0},
};

// In the non-square case 10 steps of 20 m make 200 m, printed 200 mm wide: 1 : 1000. The 5 steps
// of 10 m are then 50 mm and the 500 m of relief 500 mm. The SRTM case comes to about 1 : 525646,
// a depth of 211.4 mm and a relief of 10.84 mm.
class Scales : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(Scales, HeightsAndGroundKeepTheSameScaleTimesTheExaggeration) {
    const ScaleCase& c = GetParam();
    const PrintScale s =
        TrueScale(c.cell, c.columns, c.rows, c.low, c.high, c.widthMm, c.exaggeration);
    EXPECT_NEAR(s.denominator, c.denominator, c.denominator * 1e-12);
    EXPECT_DOUBLE_EQ(s.widthMm, c.widthMm);
    EXPECT_NEAR(s.depthMm, c.depthMm, c.depthMm * 1e-12);
    // For the flat case the expected relief is 0, and so is the tolerance: the result has to be
    // exactly 0.
    EXPECT_NEAR(s.reliefMm, c.reliefMm, c.reliefMm * 1e-12);
}

INSTANTIATE_TEST_SUITE_P(ByHand, Scales, ::testing::ValuesIn(scaleCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ScaleRefusals, RefusesWhatHasNoScale) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Every entry spoils one argument of a call that is otherwise sound. A single column or row
    // spans no ground, and a low above the high gives a negative relief. NaN makes every ordered
    // comparison false, so a test such as "width <= 0" would let it through.
    const std::function<void()> bad[] = {
        [] { TrueScale({30, 30}, 1, 2, 0, 1, 100, 1); },
        [] { TrueScale({30, 30}, 2, 1, 0, 1, 100, 1); },
        [] { TrueScale({0, 30}, 2, 2, 0, 1, 100, 1); },
        [] { TrueScale({30, -1}, 2, 2, 0, 1, 100, 1); },
        [] { TrueScale({30, 30}, 2, 2, 0, 1, 0, 1); },
        [=] { TrueScale({30, 30}, 2, 2, 0, 1, nan, 1); },
        [] { TrueScale({30, 30}, 2, 2, 0, 1, 100, 0); },
        [=] { TrueScale({30, 30}, 2, 2, 0, 1, 100, nan); },
        [] { TrueScale({30, 30}, 2, 2, 5, 1, 100, 1); },
        [=] { TrueScale({30, 30}, 2, 2, nan, 1, 100, 1); },
    };
    for (std::size_t i = 0; i < std::size(bad); ++i)
        EXPECT_THROW(bad[i](), std::invalid_argument) << i;
}

// The 3 x 2 case of the table, from a GeoTIFF: heights in feet are converted.
TEST(RasterScale, UsesItsCellsAndItsHeightsUnit) {
    fixture::TempDir dir;
    // Rows first, so a cell is heights[y][x]. The lowest is 10 and the highest 40, a relief of 30
    // in whichever unit the file states.
    const double heights[2][3] = {{10, 25, 40}, {12, 30, 18}};
    Raster r;
    r.width = 3;
    r.height = 2;
    r.epsg = 32632;
    r.transform = Transform{500000, 30, 0, 4000000, 0, -30};
    r.value = [&](int, int x, int y) { return heights[y][x]; };
    Write(r, dir / "m.tif");
    // The numbers stay the same and the unit alone changes between the three files, so a
    // difference in relief can come from nothing else.
    r.unit = "ft";
    Write(r, dir / "ft.tif");
    r.unit = "furlong";
    Write(r, dir / "furlong.tif");
    for (double exaggeration : {1.0, 2.0}) {
        const PrintScale metres = TrueScale(ReadElevation(dir / "m.tif"), 100, exaggeration);
        // 2 steps of 30 m are 60 m, and 60000 mm / 100 mm = 600. The denominator does not depend
        // on the exaggeration or on the heights' unit.
        EXPECT_DOUBLE_EQ(metres.denominator, 600);
        EXPECT_DOUBLE_EQ(metres.depthMm, 50);
        EXPECT_DOUBLE_EQ(metres.reliefMm, 50 * exaggeration);
        const PrintScale feet = TrueScale(ReadElevation(dir / "ft.tif"), 100, exaggeration);
        EXPECT_DOUBLE_EQ(feet.denominator, 600);
        // 30 ft are 9.144 m, which at 1 : 600 is 15.24 mm before exaggeration.
        EXPECT_NEAR(feet.reliefMm, 50 * 0.3048 * exaggeration, 1e-9);
    }
    // A unit that can't be converted is refused and not taken for metres, which would give a
    // relief that looks plausible and is wrong.
    ExpectError([&] { TrueScale(ReadElevation(dir / "furlong.tif"), 100, 1); }, Kind::BadRequest,
                "\"furlong\" is not a known length");
}

// ---- Blocks, decimation, overviews ---------------------------------------------------------

struct LayoutCase {
    const char* name;
    std::vector<std::string> options;
    friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
};

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

double Smooth(int x, int y) {
    // No two neighbouring cells are likely to match, so a tile put in the wrong place shows. The
    // values stay within a few hundred of zero, far from the nodata of -10000.
    return 100 * std::sin(x * 0.05) * std::cos(y * 0.07) + 0.5 * x - 0.25 * y;
}

// 100 x 70 cells, some missing: partial blocks at the right and the bottom, whatever the layout.
TEST_P(Layouts, BlockReadsEqualGdalsReadOfTheWholeBand) {
    fixture::TempDir dir;
    Raster r;
    r.width = 100;
    r.height = 70;
    r.options = GetParam().options;
    r.nodata = -1e4;
    r.value = [](int, int x, int y) { return (x * y) % 37 == 5 ? -1e4 : Smooth(x, y); };
    Write(r, dir / "b.tif");
    // The comparison is with GDAL's whole read and not with Smooth, whose doubles were rounded to
    // floats when the file was written.
    const std::vector<float> whole = WholeBand(dir / "b.tif", 1);
    // Needed before the indexing below, since WholeBand returns an empty vector when it can't open
    // the file.
    ASSERT_EQ(whole.size(), 7000u);
    const ElevationRaster read = ReadElevation(dir / "b.tif");
    ASSERT_EQ(read.field.width, 100);
    ASSERT_EQ(read.field.height, 70);
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 100; ++x) {
            const float w = whole[std::size_t(y) * 100 + std::size_t(x)];
            ASSERT_EQ(read.valid.Valid(x, y), w != -1e4f) << x << "," << y;
            if (w != -1e4f) {
                ASSERT_EQ(At(read, x, y), w) << x << "," << y;
            }
        }

    // Every third sample, from the first; and the coarsest step within a sample budget:
    // 7000 samples at step 1, 1750 at 2, 34 x 24 = 816 at 3.
    RasterReadOptions every3;
    // The last column taken is 99 and the last row 69, so 34 x 24 samples: the size is the
    // quotient rounded up, 100 / 3 to 34 and 70 / 3 to 24.
    every3.decimation = 3;
    RasterReadOptions budget;
    budget.maxSamples = 1000;
    // Both requests must end at the same step of 3, one by being told and one by working it out,
    // and so share the checks.
    for (const RasterReadOptions& options : {every3, budget}) {
        const ElevationRaster coarse = ReadElevation(dir / "b.tif", options);
        ASSERT_EQ(coarse.field.width, 34);
        ASSERT_EQ(coarse.field.height, 24);
        // The file holds no overviews, so the samples have to come from the full raster.
        EXPECT_FALSE(coarse.fromOverview);
        EXPECT_EQ(coarse.columnStep, 3);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 34; ++x) {
                // A decimated read takes the sample at (3x, 3y) as it is, with no averaging, and
                // its nodata with it: a hole stays a hole even when its neighbours are valid.
                const float w = whole[std::size_t(3 * y) * 100 + std::size_t(3 * x)];
                ASSERT_EQ(coarse.valid.Valid(x, y), w != -1e4f) << x << "," << y;
                if (w != -1e4f) {
                    ASSERT_EQ(At(coarse, x, y), w) << x << "," << y;
                }
            }
    }
}

// Tiles of 16 leave 4 columns and 6 rows over, as 100 = 6 * 16 + 4 and 70 = 4 * 16 + 6. Strips are
// as wide as the raster: ten of 7 rows, or one of all 70. Deflate and its floating-point predictor
// lose nothing, so equality holds there too.
const LayoutCase layoutCases[] = {
    {"Tiles16", {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"}},
    {"Tiles32By16Deflate",
     {"TILED=YES", "BLOCKXSIZE=32", "BLOCKYSIZE=16", "COMPRESS=DEFLATE", "PREDICTOR=3"}},
    {"StripsOf7Rows", {"BLOCKYSIZE=7"}},
    {"OneStrip", {"BLOCKYSIZE=70"}},
};

INSTANTIATE_TEST_SUITE_P(GeoTiff, Layouts, ::testing::ValuesIn(layoutCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Overviews averaged over 2 x 2 and 4 x 4 cells of x + 1000 y hold (2i + 1/2) + 1000 (2j + 1/2)
// and (4i + 3/2) + 1000 (4j + 3/2): not any sample, so a read from them is told apart.
TEST(Overviews, AreReadWhereTheDecimatedSizeIsTheirsAndOnlyWhenAllowed) {
    fixture::TempDir dir;
    Raster r;
    r.width = 64;
    r.height = 48;
    r.epsg = 32632;
    r.transform = Transform{500000, 30, 0, 4000000, 0, -30};
    r.options = {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"};
    r.value = [](int, int x, int y) { return x + 1000.0 * y; };
    const auto path = dir / "o.tif";
    Write(r, path);
    {
        // Opened for update, GDAL stores the overviews inside the GeoTIFF itself. The block closes
        // the dataset, so they are on disk before the file is described.
        Dataset dataset(GDALOpen(path.c_str(), GA_Update));
        ASSERT_TRUE(dataset);
        int levels[] = {2, 4};
        ASSERT_EQ(
            GDALBuildOverviews(dataset.get(), "AVERAGE", 2, levels, 0, nullptr, nullptr, nullptr),
            CE_None);
    }
    const RasterInfo info = DescribeRaster(path);
    // Finest first, in cells: 64 x 48 halved, then quartered.
    ASSERT_EQ(info.overviews, (std::vector<std::pair<int, int>>{{32, 24}, {16, 12}}));

    struct Case {
        int decimation;
        std::int64_t maxSamples;
        bool useOverviews;
        int width, height;
        bool fromOverview;
        double step;
        std::function<double(int, int)> value;
    };
    // The second case allows 192 samples: step 3 would give 22 x 16 = 352, step 4 gives 16 x 12 =
    // 192, just within, and an overview of that size exists. The third forbids overviews and so
    // gets every second sample. At step 3 no overview is 22 x 16, so the full raster is used
    // although overviews are allowed.
    const Case cases[] = {
        {2, 0, true, 32, 24, true, 2,
         [](int i, int j) { return 2 * i + 0.5 + 1000 * (2 * j + 0.5); }},
        {1, 16 * 12, true, 16, 12, true, 4,
         [](int i, int j) { return 4 * i + 1.5 + 1000 * (4 * j + 1.5); }},
        {2, 0, false, 32, 24, false, 2, [](int i, int j) { return 2 * i + 1000.0 * 2 * j; }},
        {3, 0, true, 22, 16, false, 3, [](int i, int j) { return 3 * i + 1000.0 * 3 * j; }},
    };
    for (const Case& c : cases) {
        RasterReadOptions options;
        options.decimation = c.decimation;
        options.maxSamples = c.maxSamples;
        options.useOverviews = c.useOverviews;
        const ElevationRaster read = ReadElevation(path, options);
        ASSERT_EQ(read.field.width, c.width);
        ASSERT_EQ(read.field.height, c.height);
        EXPECT_EQ(read.fromOverview, c.fromOverview);
        EXPECT_DOUBLE_EQ(read.columnStep, c.step);
        // The step is counted in full-resolution cells, whether the samples were skipped over or
        // averaged beforehand.
        EXPECT_DOUBLE_EQ(read.rowStep, c.step);
        ASSERT_TRUE(read.cellSize);
        // A coarser read covers the same ground with larger cells: 60 m at step 2, 120 m at step
        // 4.
        EXPECT_DOUBLE_EQ(read.cellSize->x, 30 * c.step);
        EXPECT_DOUBLE_EQ(read.cellSize->y, 30 * c.step);
        for (int j = 0; j < c.height; ++j)
            for (int i = 0; i < c.width; ++i)
                ASSERT_EQ(At(read, i, j), float(c.value(i, j)))
                    << c.decimation << "/" << c.maxSamples << ": " << i << "," << j;
    }
}

// A Cloud-Optimised GeoTIFF as GDAL writes one: 128 x 128 tiles, overviews until they fit in one.
TEST(Overviews, OfACloudOptimisedGeoTiffAreItsOwnAndItsFullResolutionIsTiled) {
    fixture::TempDir dir;
    Raster r;
    r.driver = "COG";
    r.width = 300;
    r.height = 200;
    // Averaging gives overview values that no single sample has, so the read below can be traced
    // to the overview by its cells as well as by its flag.
    r.options = {"BLOCKSIZE=128", "RESAMPLING=AVERAGE", "COMPRESS=DEFLATE"};
    r.value = [](int, int x, int y) { return x + 1000.0 * y; };
    const auto path = dir / "cog.tif";
    Write(r, path);
    const RasterInfo info = DescribeRaster(path);
    EXPECT_EQ(info.blockWidth, 128);
    EXPECT_EQ(info.blockHeight, 128);
    ASSERT_FALSE(info.overviews.empty());
    // The first overview is half the size each way: 300 x 200 becomes 150 x 100.
    EXPECT_EQ(info.overviews.front(), (std::pair{150, 100}));

    const ElevationRaster full = ReadElevation(path);
    // The largest height is 299 + 199000 = 199299, below 2^24, so each is exact in a float.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) ASSERT_EQ(At(full, x, y), x + 1000.0f * y) << x << "," << y;
    RasterReadOptions half;
    half.decimation = 2;
    const ElevationRaster coarse = ReadElevation(path, half);
    // No option is set for this: a step of 2 finds the 150 x 100 overview with the defaults.
    EXPECT_TRUE(coarse.fromOverview);
    for (int j = 0; j < 100; ++j)
        for (int i = 0; i < 150; ++i)
            ASSERT_EQ(At(coarse, i, j), float(2 * i + 0.5 + 1000 * (2 * j + 0.5))) << i << "," << j;
}

// ---- Quantised heights ----------------------------------------------------------------------

struct QuantiseCase {
    const char* name;
    GDALDataType type;
    int bits;
    // A plain function pointer is enough because the table's lambdas capture nothing.
    double (*value)(int x, int y);
    // 1 is expected where the heights are whole and their range fits the bits, so that nothing is
    // lost; otherwise the range is divided over all the codes.
    double step; // 0: (high - low) / (2^bits - 1)
    friend void PrintTo(const QuantiseCase& c, std::ostream* os) { *os << c.name; }
};

class Quantised : public ::testing::TestWithParam<QuantiseCase> {};

// 40 x 30 cells, the last row's first cell missing.
TEST_P(Quantised, WholeNumbersStandForTheHeightsWithinHalfAStep) {
    const QuantiseCase& c = GetParam();
    fixture::TempDir dir;
    Raster r;
    r.width = 40;
    r.height = 30;
    r.type = c.type;
    r.nodata = -32768;
    r.epsg = 32632;
    r.transform = Transform{500000, 30, 0, 4000000, 0, -30};
    // In the case that falls with y, the hole sits where the lowest height would be: its lowest
    // valid one is -0.28 at (0, 28) and not -0.29. A lowest taken from the formula without the
    // mask would be off.
    r.value = [&](int, int x, int y) { return x == 0 && y == 29 ? -32768.0 : c.value(x, y); };
    Write(r, dir / "q.tif");
    ElevationRaster raster = ReadElevation(dir / "q.tif");
    // Quantise changes the raster it is given, so a copy of the heights is kept to measure
    // against.
    const ElevationRaster original = raster;
    const PrintScale before = TrueScale(raster, 100, 1);
    const double worst = Quantise(raster, c.bits);

    // The largest code, 65535 for 16 bits and 255 for 8.
    const double top = (1 << c.bits) - 1;
    const double low = original.low, high = original.high;
    // Heights 0 to 1000 in 8 bits give a step of 1000 / 255 = 3.92. Heights -50 to 300 in 16 bits
    // keep a step of 1 and use the codes 0 to 350.
    const double step = c.step ? c.step : (high - low) / top;
    EXPECT_DOUBLE_EQ(raster.heightOffset, low);
    EXPECT_DOUBLE_EQ(raster.heightStep, step);
    EXPECT_EQ(raster.low, 0);
    // Equal to the top code when the range was divided over all of them, and lower when the step
    // is 1.
    EXPECT_EQ(raster.high, float(std::round((high - low) / step)));
    double largest = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const float q = At(raster, x, y);
            ASSERT_EQ(q, std::floor(q));
            ASSERT_GE(q, 0);
            ASSERT_LE(q, top);
            if (!raster.valid.Valid(x, y)) {
                // Code 0 stands for the lowest height, so the rule for missing cells still holds
                // after the change.
                EXPECT_EQ(q, 0);
                continue;
            }
            const double error =
                std::abs(raster.heightOffset + q * raster.heightStep - double(At(original, x, y)));
            // Rounding to the nearest code is off by half a step at most; the small factor allows
            // for the arithmetic in floating point.
            ASSERT_LE(error, step / 2 * (1 + 1e-9)) << x << "," << y;
            largest = std::max(largest, error);
        }
    // The returned value is the largest error that really occurred, not the bound of half a step.
    EXPECT_DOUBLE_EQ(worst, largest);
    if (c.step == 1) {
        EXPECT_EQ(worst, 0);
    }
    // The field now holds codes, so TrueScale has to bring in heightStep; without it the relief
    // would be that of 65535 m or 255 m.
    const PrintScale after = TrueScale(raster, 100, 1);
    EXPECT_DOUBLE_EQ(after.denominator, before.denominator);
    EXPECT_NEAR(after.reliefMm, before.reliefMm, before.reliefMm * 1e-9);

    const std::vector<float> once = raster.field.z;
    // The codes are already whole and in range, so a second pass has to leave every cell as it is.
    EXPECT_LE(Quantise(raster, c.bits), step * 1e-6) << "quantised again, nothing moves";
    EXPECT_EQ(raster.field.z, once);
}

const QuantiseCase quantiseCases[] = {
    {"WholeWithNegativesIn16BitsLoseNothing", GDT_Int16, 16,
     [](int x, int y) { return -50.0 + (x * 37 + y * 11) % 351; }, 1},
    {"WholeButTooWideFor8Bits", GDT_Int16, 8,
     [](int x, int y) { return double((x * 37 + y * 11) % 1001); }, 0},
    {"FractionsIn16Bits", GDT_Float32, 16,
     [](int x, int y) { return 600 + 600 * std::sin(x * 0.3) * std::cos(y * 0.2) + 0.3; }, 0},
    {"FractionsIn8Bits", GDT_Float64, 8, [](int x, int y) { return x * 0.1 - y * 0.01; }, 0},
};

INSTANTIATE_TEST_SUITE_P(Heights, Quantised, ::testing::ValuesIn(quantiseCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(QuantiseRefusals, OnlyEightOrSixteenBits) {
    fixture::TempDir dir;
    Write(Raster{}, dir / "r.tif");
    ElevationRaster raster = ReadElevation(dir / "r.tif");
    // Values below, between and above the two allowed ones.
    for (int bits : {0, 4, 12, 32})
        ExpectError([&] { Quantise(raster, bits); }, Kind::BadRequest, "8 or 16 bits");
}

// ---- The mask itself -------------------------------------------------------------------------

TEST(Mask, CountsAndVisitsExactlyTheCellsCleared) {
    // 7 x 3 ends inside the first word, 9 x 8 crosses into a second, 64 x 2 fills two exactly.
    const std::pair<int, int> sizes[] = {{7, 3}, {9, 8}, {64, 2}, {1, 1}};
    for (const auto& [w, h] : sizes) {
        CellMask mask(w, h, true);
        // 21, 72, 128 and 1 cells. A count over whole words has to leave out the spare bits after
        // the last cell, or 7 x 3 would come to 64.
        EXPECT_EQ(mask.CountValid(), std::int64_t(w) * h);
        std::vector<std::pair<int, int>> cleared;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((x + 2 * y) % 5 == 0) {
                    // Cleared row by row, so the list is in row-major order. Cell (0, 0) is always
                    // among them, which leaves the 1 x 1 mask with no valid cell.
                    mask.Clear(x, y);
                    cleared.emplace_back(x, y);
                }
        std::vector<std::pair<int, int>> visited;
        mask.ForEachInvalid([&](int x, int y) { visited.emplace_back(x, y); });
        // The vectors are compared in order, so the visit has to go row by row, miss nothing and
        // repeat nothing, and it must not report spare bits as cells.
        EXPECT_EQ(visited, cleared) << w << "x" << h;
        EXPECT_EQ(mask.CountValid(), std::int64_t(w) * h - std::int64_t(cleared.size()));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) EXPECT_EQ(mask.Valid(x, y), (x + 2 * y) % 5 != 0);
        const CellMask none(w, h, false);
        // A mask that starts out all invalid, the opposite fill, must count none.
        EXPECT_EQ(none.CountValid(), 0);
    }
}

} // namespace
