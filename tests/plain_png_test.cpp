// A plain grey PNG read by libpng (raster/PlainPng.h) against GDAL's PNG driver on the same bytes:
// the fixtures are written here by libpng, byte by byte where a header must lie. The GDAL side is
// the same file under a name GDAL alone reads (map.dat, whose driver GDAL finds by the content),
// so every field of the raster read, and every refusal's words, can be compared.

#include "Fixtures.h"
#include "raster/PlainPng.h"
#include "raster/Raster.h"

#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct PngLayout {
    int width = 5;
    int height = 4;
    int bitDepth = 16;
    int colourType = PNG_COLOR_TYPE_GRAY;
    bool interlaced = false;
    bool transparent = false; // a tRNS chunk: GDAL's nodata
    std::function<int(int x, int y)> value = [](int x, int y) { return 1000 + 37 * x + 5 * y; };
};

// A PNG of layout's samples, every channel of a pixel the same value (a palette's entries are
// greys of their index).
std::vector<std::uint8_t> EncodePng(const PngLayout& layout) {
    std::vector<std::uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            out->insert(out->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(layout.width), png_uint_32(layout.height), layout.bitDepth,
                 layout.colourType, layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette(256);
    for (int i = 0; i < 256; ++i) palette[std::size_t(i)] = {png_byte(i), png_byte(i), png_byte(i)};
    if (layout.colourType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette.data(), 256);
    png_color_16 clear{};
    clear.gray = png_uint_16(layout.value(0, 0));
    if (layout.transparent) png_set_tRNS(png, info, nullptr, 0, &clear);
    png_write_info(png, info);
    if (layout.bitDepth == 16) png_set_swap(png);
    const int channels = png_get_channels(png, info);
    const int sampleBytes = layout.bitDepth == 16 ? 2 : 1;
    std::vector<std::vector<std::uint8_t>> rows(std::size_t(layout.height));
    std::vector<png_bytep> pointers;
    for (int y = 0; y < layout.height; ++y) {
        auto& row = rows[std::size_t(y)];
        row.resize(std::size_t(layout.width * channels * sampleBytes + 8));
        for (int x = 0; x < layout.width; ++x)
            for (int c = 0; c < channels; ++c) {
                const int v = layout.value(x, y);
                const std::size_t at = std::size_t((x * channels + c) * sampleBytes);
                if (sampleBytes == 2) {
                    row[at] = std::uint8_t(v & 0xff);
                    row[at + 1] = std::uint8_t(v >> 8);
                } else if (layout.bitDepth < 8) {
                    // Packed from the high bits, one sample of a row after another.
                    const int bit = x * layout.bitDepth;
                    row[std::size_t(bit / 8)] |= std::uint8_t(v << (8 - layout.bitDepth - bit % 8));
                } else {
                    row[at] = std::uint8_t(v);
                }
            }
        pointers.push_back(row.data());
    }
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

void Save(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// What a read gave: the raster, or the refusal's kind and words.
struct Outcome {
    std::optional<ElevationRaster> raster;
    RasterError::Kind kind{};
    std::string what;
};

Outcome ReadOutcome(const fs::path& path, const RasterReadOptions& options = {}) {
    Outcome outcome;
    try {
        outcome.raster = ReadElevation(path.string(), options);
    } catch (const RasterError& error) {
        outcome.kind = error.kind;
        outcome.what = error.what();
        // GDAL may name the file; the two names differ by their extension alone.
        for (std::size_t at; (at = outcome.what.find("map.dat")) != std::string::npos;)
            outcome.what.replace(at, 7, "map.png");
    }
    return outcome;
}

// Every field of the two reads the same.
void ExpectSameRead(const Outcome& ours, const Outcome& gdal) {
    ASSERT_EQ(ours.raster.has_value(), gdal.raster.has_value()) << ours.what << " / " << gdal.what;
    if (!ours.raster) {
        EXPECT_EQ(ours.kind, gdal.kind);
        EXPECT_EQ(ours.what, gdal.what);
        return;
    }
    const ElevationRaster &a = *ours.raster, &b = *gdal.raster;
    EXPECT_EQ(a.field.width, b.field.width);
    EXPECT_EQ(a.field.height, b.field.height);
    EXPECT_EQ(a.field.z, b.field.z);
    EXPECT_EQ(a.field.bytes, b.field.bytes);
    for (int y = 0; y < a.field.height; ++y)
        for (int x = 0; x < a.field.width; ++x)
            EXPECT_EQ(a.valid.Valid(x, y), b.valid.Valid(x, y)) << x << ", " << y;
    EXPECT_EQ(a.low, b.low);
    EXPECT_EQ(a.high, b.high);
    EXPECT_EQ(a.validCount, b.validCount);
    EXPECT_EQ(a.heightOffset, b.heightOffset);
    EXPECT_EQ(a.heightStep, b.heightStep);
    EXPECT_EQ(a.sourceWidth, b.sourceWidth);
    EXPECT_EQ(a.sourceHeight, b.sourceHeight);
    EXPECT_EQ(a.columnStep, b.columnStep);
    EXPECT_EQ(a.rowStep, b.rowStep);
    EXPECT_EQ(a.fromOverview, b.fromOverview);
    EXPECT_EQ(a.nodata, b.nodata);
    EXPECT_EQ(a.unit, b.unit);
    EXPECT_EQ(a.metresPerUnit, b.metresPerUnit);
    EXPECT_EQ(a.cellSize.has_value(), b.cellSize.has_value());
}

// The file as map.png (which libpng may read) and as map.dat (which GDAL reads), both read.
void ExpectAsGdalReads(const fixture::TempDir& dir, const std::vector<std::uint8_t>& bytes,
                       const RasterReadOptions& options = {}) {
    Save(dir / "map.png", bytes);
    Save(dir / "map.dat", bytes);
    ExpectSameRead(ReadOutcome(dir / "map.png", options), ReadOutcome(dir / "map.dat", options));
}

// Whether libpng reads it, and whether it asked if the size was wanted.
bool ReadByLibpng(const fs::path& path, bool* asked = nullptr) {
    return plainpng::Read(path.string(),
                          [&](int, int) {
                              if (asked) *asked = true;
                              return true;
                          })
        .has_value();
}

struct PlainCase {
    const char* name;
    PngLayout layout;
    RasterReadOptions options;
};

void PrintTo(const PlainCase& c, std::ostream* out) {
    *out << c.name;
}

class PlainPngRead : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainPngRead, GivesWhatGdalGives) {
    const PlainCase& c = GetParam();
    fixture::TempDir dir;
    const std::vector<std::uint8_t> bytes = EncodePng(c.layout);
    ExpectAsGdalReads(dir, bytes, c.options);
    EXPECT_TRUE(ReadByLibpng(dir / "map.png"));
    EXPECT_FALSE(ReadByLibpng(dir / "map.dat")) << "a name GDAL's world files cannot follow";
}

RasterReadOptions NodataAt(double value) {
    RasterReadOptions options;
    options.nodata = value;
    return options;
}

// Each a case where the header or the options could make the two readers part.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlainPngRead,
    ::testing::Values(
        PlainCase{"Grey16", {}, {}},
        // The extremes of 16 bits, and the zeros, whose running minimum takes the slow path.
        PlainCase{"Grey16FullRange",
                  {7, 3, 16, PNG_COLOR_TYPE_GRAY, false, false,
                   [](int x, int y) { return (x + y) % 3 == 0 ? 0 : 65535 - x; }},
                  {}},
        PlainCase{"Grey8",
                  {6, 5, 8, PNG_COLOR_TYPE_GRAY, false, false,
                   [](int x, int y) { return (31 * x + 17 * y) % 256; }},
                  {}},
        // A one-row map, and one column: the deflate stream is a single short row.
        PlainCase{"OneRow", {9, 1}, {}}, PlainCase{"OneColumn", {1, 9}, {}},
        // --nodata on some cells (these go to the lowest height), and on every cell.
        PlainCase{"NodataSome", {}, NodataAt(1000 + 37 * 2 + 5 * 1)},
        PlainCase{"NodataAll",
                  {4, 3, 8, PNG_COLOR_TYPE_GRAY, false, false, [](int, int) { return 7; }},
                  NodataAt(7)},
        // Asked for more samples than allowed: decimated, which GDAL reads.
        PlainCase{"Decimated", {9, 9}, RasterReadOptions{1, std::nullopt, 1, 16, true}}),
    [](const auto& p) { return std::string(p.param.name); });

// Files GDAL reads in its own way: a second band, a palette, a colour picture, transparency,
// interlacing, fewer bits; each left to GDAL, which reads it or refuses it as before.
class LeftToGdal : public ::testing::TestWithParam<PlainCase> {};

TEST_P(LeftToGdal, ReadsAsBefore) {
    const PlainCase& c = GetParam();
    fixture::TempDir dir;
    const std::vector<std::uint8_t> bytes = EncodePng(c.layout);
    Save(dir / "map.png", bytes);
    if (c.options.band == 1) {
        EXPECT_FALSE(ReadByLibpng(dir / "map.png"));
    }
    ExpectAsGdalReads(dir, bytes, c.options);
}

PngLayout Layout(int bitDepth, int colourType, bool interlaced = false, bool transparent = false) {
    PngLayout layout;
    layout.bitDepth = bitDepth;
    layout.colourType = colourType;
    layout.interlaced = interlaced;
    layout.transparent = transparent;
    layout.value = [bitDepth](int x, int y) { return (3 * x + y) % (1 << std::min(bitDepth, 8)); };
    return layout;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeftToGdal,
    ::testing::Values(PlainCase{"Transparent", Layout(16, PNG_COLOR_TYPE_GRAY, false, true), {}},
                      PlainCase{"Interlaced", Layout(16, PNG_COLOR_TYPE_GRAY, true), {}},
                      PlainCase{"FourBits", Layout(4, PNG_COLOR_TYPE_GRAY), {}},
                      PlainCase{"OneBit", Layout(1, PNG_COLOR_TYPE_GRAY), {}},
                      PlainCase{"Palette", Layout(8, PNG_COLOR_TYPE_PALETTE), {}},
                      PlainCase{"Colour", Layout(8, PNG_COLOR_TYPE_RGB), {}},
                      PlainCase{"GreyAndAlpha", Layout(8, PNG_COLOR_TYPE_GRAY_ALPHA), {}},
                      PlainCase{"SecondBand", Layout(8, PNG_COLOR_TYPE_GRAY_ALPHA),
                                RasterReadOptions{2, std::nullopt, 1, 0, true}},
                      PlainCase{
                          "NoSecondBand", {}, RasterReadOptions{2, std::nullopt, 1, 0, true}}),
    [](const auto& p) { return std::string(p.param.name); });

// A file beside the map that GDAL's PNG driver would read makes the map GDAL's; libpng is not
// asked to read it.
TEST(PlainPng, SidecarsLeaveTheMapToGdal) {
    for (const char* sidecar :
         {"map.pgw", "map.PGW", "map.pngw", "map.wld", "map.WLD", "map.png.ovr", "map.png.OVR",
          "map.aux", "map.png.aux", "map.png.msk"}) {
        fixture::TempDir dir;
        Save(dir / "map.png", EncodePng({}));
        EXPECT_TRUE(ReadByLibpng(dir / "map.png"));
        std::ofstream(dir / sidecar) << "1\n0\n0\n-1\n0\n0\n";
        bool asked = false;
        EXPECT_FALSE(ReadByLibpng(dir / "map.png", &asked)) << sidecar;
        EXPECT_FALSE(asked) << sidecar;
    }
}

// Cut at every length, and with each byte in turn spoiled: the two readers agree on every one,
// the rows GDAL reads or the words it refuses them in.
TEST(PlainPng, DamagedFilesReadAsGdalReadsThem) {
    fixture::TempDir dir;
    PngLayout layout;
    layout.width = 6;
    layout.height = 5;
    const std::vector<std::uint8_t> whole = EncodePng(layout);
    for (std::size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE("cut at " + std::to_string(length));
        ExpectAsGdalReads(dir, {whole.begin(), whole.begin() + std::ptrdiff_t(length)});
    }
    for (std::size_t at = 8; at < whole.size(); ++at) {
        SCOPED_TRACE("byte " + std::to_string(at) + " spoiled");
        std::vector<std::uint8_t> spoiled = whole;
        spoiled[at] ^= 0x5a;
        ExpectAsGdalReads(dir, spoiled);
    }
}

// The header's IHDR chunk given other sides, its CRC made right again.
std::vector<std::uint8_t> WithSides(std::vector<std::uint8_t> bytes, std::uint32_t width,
                                    std::uint32_t height) {
    const auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
    };
    put(16, width);
    put(20, height);
    put(29, std::uint32_t(crc32(crc32(0, nullptr, 0), bytes.data() + 12, 17)));
    return bytes;
}

// A small file that declares a vast picture is not believed: nothing is set aside for its rows,
// and the read ends in a refusal, not a crash or a failed allocation.
TEST(PlainPng, VastDeclaredSizesAreNotBelieved) {
    fixture::TempDir dir;
    const std::vector<std::uint8_t> small = EncodePng({});
    for (const auto& [width, height] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
             {60000, 60000}, {999999, 999999}, {5, 900000000}, {0x7fffffff, 1}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        Save(dir / "map.png", WithSides(small, width, height));
        bool asked = false;
        EXPECT_FALSE(ReadByLibpng(dir / "map.png", &asked));
        EXPECT_FALSE(asked);
        EXPECT_THROW(ReadElevation((dir / "map.png").string()), RasterError);
    }
}

} // namespace
