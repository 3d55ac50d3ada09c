// The map source in process: a picture's heights (bytes for a grey one, floats otherwise) and
// colours, a raster's heights, mask, ground scale and decimated read, and which reader a file's
// first bytes choose.

#include "ElevationFixture.h"
#include "Fixtures.h"
#include "bitmap/Bitmap.h"
#include "raster/Raster.h"
#include "source/HeightSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A grey picture is held in one byte a cell: its heights are its greys exactly, and its colours
// are read back from them, with no colour array beside.
TEST(SourceFromPicture, GreyHoldsItsGreysAsByteHeightsAndNoColourArray) {
    const auto grey = [](int x, int y) { return std::uint8_t(x * 40 + y * 3); };
    const TBitmap picture = TBitmap::FromPixels(6, 3, [&](int x, int y) {
        return TRGB{grey(x, y), grey(x, y), grey(x, y)};
    });
    const HeightSource source = SourceFromPicture(picture, "grey.bmp");
    EXPECT_EQ(source.kind, HeightSource::Kind::Picture);
    EXPECT_EQ(source.name, "grey.bmp");
    ASSERT_EQ(source.field.width, 6);
    ASSERT_EQ(source.field.height, 3);
    EXPECT_TRUE(source.field.z.empty());
    EXPECT_EQ(source.field.bytes.size(), 18u);
    EXPECT_TRUE(source.grey);
    EXPECT_TRUE(source.colours.empty());
    EXPECT_TRUE(source.HasColours());
    EXPECT_FALSE(source.cellSize);
    EXPECT_FALSE(source.metresPerHeight);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(source.field.At(x, y), float(grey(x, y))) << x << ", " << y;
            EXPECT_EQ(source.Colour(x, y), (CellColour{grey(x, y), grey(x, y), grey(x, y)}));
            EXPECT_TRUE(source.HasHeight(x, y));
        }
    EXPECT_EQ(source.range.low, 0);
    EXPECT_EQ(source.range.high, float(grey(5, 2)));
}

// Every grey 0..255 is its own luminance: the bytes never give way to floats on a grey picture.
TEST(SourceFromPicture, EveryGreyIsAWholeHeight) {
    const TBitmap picture = TBitmap::FromPixels(256, 1, [](int x, int) {
        return TRGB{std::uint8_t(x), std::uint8_t(x), std::uint8_t(x)};
    });
    const HeightSource source = SourceFromPicture(picture, "ramp.bmp");
    ASSERT_TRUE(source.field.z.empty());
    for (int x = 0; x < 256; ++x) EXPECT_EQ(source.field.bytes[std::size_t(x)], x);
}

// The first cell whose luminance is not whole turns the field to floats; the cells before it
// keep their whole heights, and every cell keeps its own colour.
TEST(SourceFromPicture, ColourHoldsLuminanceAsFloatsAndItsColours) {
    const auto colour = [](int x, int y) {
        return x == 0 && y == 0 ? TRGB{40, 40, 40}
                                : TRGB{std::uint8_t(x * 60 + 1), std::uint8_t(y * 80), 17};
    };
    const TBitmap picture = TBitmap::FromPixels(4, 3, colour);
    const HeightSource source = SourceFromPicture(picture, "colour.bmp");
    ASSERT_EQ(source.field.z.size(), 12u);
    EXPECT_TRUE(source.field.bytes.empty());
    EXPECT_FALSE(source.grey);
    ASSERT_EQ(source.colours.size(), 12u);
    EXPECT_EQ(source.field.At(0, 0), 40.0f);
    float low = 255, high = 0;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const TRGB c = colour(x, y);
            EXPECT_EQ(source.Colour(x, y), (CellColour{c.R, c.G, c.B}));
            EXPECT_NEAR(source.field.At(x, y), 0.3 * c.R + 0.59 * c.G + 0.11 * c.B, 1e-3);
            low = std::min(low, source.field.At(x, y));
            high = std::max(high, source.field.At(x, y));
        }
    EXPECT_EQ(source.range.low, low);
    EXPECT_EQ(source.range.high, high);
}

class SourceFromFile : public ::testing::Test {
protected:
    fixture::TempDir dir;
};

// A 4 x 3 raster with one cell of nodata: the mask says which, the cell holds the lowest height
// of the others, and the range is theirs.
TEST_F(SourceFromFile, RasterHasItsMaskRangeAndGroundScale) {
    fixture::Elevation e;
    e.value = [](int x, int y) { return x == 2 && y == 1 ? -9999 : 100 + x + 10.0 * y; };
    e.nodata = -9999;
    e.cellX = 30;
    e.cellY = 45;
    WriteElevation(e, dir / "dem.tif");
    const HeightSource source = ReadHeightSource((dir / "dem.tif").string());
    EXPECT_EQ(source.kind, HeightSource::Kind::Raster);
    EXPECT_FALSE(source.HasColours());
    EXPECT_TRUE(source.colours.empty());
    ASSERT_EQ(source.field.width, 4);
    ASSERT_EQ(source.field.height, 3);
    EXPECT_EQ(source.valid.CountValid(), 11);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool missing = x == 2 && y == 1;
            EXPECT_EQ(source.HasHeight(x, y), !missing) << x << ", " << y;
            EXPECT_EQ(source.field.At(x, y), missing ? 100.0f : float(e.value(x, y)));
        }
    EXPECT_EQ(source.range.low, 100);
    EXPECT_EQ(source.range.high, 123);
    ASSERT_TRUE(source.cellSize);
    EXPECT_DOUBLE_EQ(source.cellSize->x, 30);
    EXPECT_DOUBLE_EQ(source.cellSize->y, 45);
    ASSERT_TRUE(source.metresPerHeight);
    EXPECT_DOUBLE_EQ(*source.metresPerHeight, 1);
}

// The heights' unit gives metres per height where it is a length, and nothing where it is not.
TEST_F(SourceFromFile, RasterUnitGivesMetresPerHeight) {
    const struct {
        std::string unit;
        std::optional<double> metres;
    } cases[] = {{"", 1}, {"m", 1}, {"ft", 0.3048}, {"km", 1000}, {"furlong", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        fixture::Elevation e;
        e.unit = c.unit;
        WriteElevation(e, dir / "unit.tif");
        const HeightSource source = ReadHeightSource((dir / "unit.tif").string());
        EXPECT_FALSE(source.cellSize);
        ASSERT_EQ(source.metresPerHeight.has_value(), c.metres.has_value());
        if (c.metres) {
            EXPECT_DOUBLE_EQ(*source.metresPerHeight, *c.metres);
        }
    }
}

// The grid's read: at most maxSamples cells, each standing for as many cells of the raster on
// the ground; the band and nodata asked for are the reader's.
TEST_F(SourceFromFile, RasterReadDecimatedHasCoarserCells) {
    fixture::Elevation e;
    e.width = 40;
    e.height = 30;
    e.cellX = e.cellY = 10;
    e.value = [](int x, int y) { return x == 0 && y == 0 ? 7 : 100 + x + y; };
    WriteElevation(e, dir / "big.tif");
    SourceOptions reading;
    reading.maxSamples = 100;
    reading.nodata = 7;
    const HeightSource source = ReadHeightSource((dir / "big.tif").string(), reading);
    // Every fourth cell: the smallest step that gives at most 100 (a step of 3 gives 14 x 10).
    EXPECT_EQ(source.field.width, 10);
    EXPECT_EQ(source.field.height, 8);
    ASSERT_TRUE(source.cellSize);
    EXPECT_DOUBLE_EQ(source.cellSize->x, 40);
    EXPECT_DOUBLE_EQ(source.cellSize->y, 40);
    EXPECT_FALSE(source.HasHeight(0, 0));
    EXPECT_EQ(source.field.At(9, 7), 100 + 36 + 28);
    SourceOptions band2;
    band2.band = 2;
    EXPECT_THROW(ReadHeightSource((dir / "big.tif").string(), band2), RasterError);
}

// The reader is chosen by the file's first bytes, not by its name; a file too short to tell, or
// none at all, goes to the BMP loader, which says why it cannot be read.
TEST_F(SourceFromFile, FirstBytesChooseTheReader) {
    fixture::Save(
        dir / "picture.bmp", fixture::Encode(3, 2, {}, [](int x, int) {
            return fixture::RGB{std::uint8_t(x * 9), std::uint8_t(x * 9), std::uint8_t(x * 9)};
        }));
    std::filesystem::copy_file(dir / "picture.bmp", dir / "picture.tif");
    fixture::WriteElevation({}, dir / "raster.tif");
    std::filesystem::copy_file(dir / "raster.tif", dir / "raster.bmp");
    std::ofstream(dir / "one.bmp") << "B";
    std::ofstream(dir / "text.tif") << "not a raster";
    const struct {
        const char* name;
        std::optional<HeightSource::Kind> kind;
        bool elevation;
    } cases[] = {
        {"picture.bmp", HeightSource::Kind::Picture, false},
        {"picture.tif", HeightSource::Kind::Picture, false},
        {"raster.tif", HeightSource::Kind::Raster, true},
        {"raster.bmp", HeightSource::Kind::Raster, true},
        {"one.bmp", std::nullopt, false},
        {"absent.tif", std::nullopt, false},
        {"text.tif", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.name).string();
        EXPECT_EQ(IsElevationFile(path), c.elevation);
        if (c.kind)
            EXPECT_EQ(ReadHeightSource(path).kind, *c.kind);
        else if (c.elevation)
            EXPECT_THROW(ReadHeightSource(path), RasterError);
        else
            EXPECT_THROW(ReadHeightSource(path), EPlatformError);
    }
}

} // namespace
