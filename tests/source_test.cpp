// The map source in process: a picture's heights (bytes for a grey one, floats otherwise) and
// colours, a raster's heights, mask, ground scale and decimated read, and which reader a file's
// first bytes choose.

#include "ElevationFixture.h"
#include "Fixtures.h"
#include "bitmap/Bitmap.h"
#include "raster/Raster.h"
#include "source/HeightSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

// f(x, y) for every cell of a width x height grid, row by row.
template <typename F> auto EveryCell(int width, int height, F f) {
    std::vector<decltype(f(0, 0))> values;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) values.push_back(f(x, y));
    return values;
}

std::vector<float> HeightsOf(const HeightSource& source) {
    return EveryCell(source.field.width, source.field.height,
                     [&](int x, int y) { return source.field.At(x, y); });
}

std::vector<CellColour> ColoursOf(const HeightSource& source) {
    return EveryCell(source.field.width, source.field.height,
                     [&](int x, int y) { return source.Colour(x, y); });
}

std::vector<bool> HasHeightOf(const HeightSource& source) {
    return EveryCell(source.field.width, source.field.height,
                     [&](int x, int y) { return source.HasHeight(x, y); });
}

std::uint8_t GreyAt(int x, int y) {
    return std::uint8_t(x * 40 + y * 3);
}

HeightSource GreyPicture() {
    return SourceFromPicture(TBitmap::FromPixels(6, 3,
                                                 [](int x, int y) {
                                                     const std::uint8_t g = GreyAt(x, y);
                                                     return TRGB{g, g, g};
                                                 }),
                             "grey.bmp");
}

// A grey picture is held in one byte a cell: its heights are its greys exactly.
TEST(SourceFromPicture, GreyHoldsItsGreysAsByteHeights) {
    const HeightSource source = GreyPicture();
    EXPECT_EQ(source.kind, HeightSource::Kind::Picture);
    EXPECT_EQ(source.name, "grey.bmp");
    EXPECT_TRUE(source.field.z.empty());
    EXPECT_EQ(source.field.bytes.size(), 18u);
    EXPECT_EQ(HeightsOf(source), EveryCell(6, 3, [](int x, int y) { return float(GreyAt(x, y)); }));
    EXPECT_EQ(source.range.low, 0);
    EXPECT_EQ(source.range.high, float(GreyAt(5, 2)));
}

// A grey picture's colours are read back from its heights, with no colour array beside; every
// cell has a height, and there is no ground scale.
TEST(SourceFromPicture, GreyHoldsNoColourArray) {
    const HeightSource source = GreyPicture();
    EXPECT_TRUE(source.grey && source.colours.empty() && source.HasColours());
    EXPECT_EQ(ColoursOf(source), EveryCell(6, 3, [](int x, int y) {
                  return CellColour{GreyAt(x, y), GreyAt(x, y), GreyAt(x, y)};
              }));
    EXPECT_EQ(HasHeightOf(source), std::vector<bool>(18, true));
    EXPECT_FALSE(source.cellSize || source.metresPerHeight);
}

// Every grey 0..255 is its own luminance: the bytes never give way to floats on a grey picture.
TEST(SourceFromPicture, EveryGreyIsAWholeHeight) {
    const TBitmap picture = TBitmap::FromPixels(256, 1, [](int x, int) {
        return TRGB{std::uint8_t(x), std::uint8_t(x), std::uint8_t(x)};
    });
    const HeightSource source = SourceFromPicture(picture, "ramp.bmp");
    EXPECT_TRUE(source.field.z.empty());
    EXPECT_EQ(HeightsOf(source), EveryCell(256, 1, [](int x, int) { return float(x); }));
}

// The first cell whose luminance is not whole turns the field to floats; the cells before it
// keep their whole heights, and every cell keeps its own colour.
TEST(SourceFromPicture, ColourHoldsLuminanceAsFloatsAndItsColours) {
    const auto colour = [](int x, int y) {
        return x == 0 && y == 0 ? TRGB{40, 40, 40}
                                : TRGB{std::uint8_t(x * 60 + 1), std::uint8_t(y * 80), 17};
    };
    const HeightSource source = SourceFromPicture(TBitmap::FromPixels(4, 3, colour), "colour.bmp");
    EXPECT_EQ(source.field.z.size(), 12u);
    EXPECT_TRUE(source.field.bytes.empty());
    EXPECT_FALSE(source.grey);
    EXPECT_EQ(source.colours.size(), 12u);
    EXPECT_EQ(source.field.At(0, 0), 40.0f);
    EXPECT_EQ(ColoursOf(source), EveryCell(4, 3, [&](int x, int y) {
                  const TRGB c = colour(x, y);
                  return CellColour{c.R, c.G, c.B};
              }));
    const std::vector<float> heights = HeightsOf(source);
    const std::vector<double> luminance = EveryCell(4, 3, [&](int x, int y) {
        const TRGB c = colour(x, y);
        return 0.3 * c.R + 0.59 * c.G + 0.11 * c.B;
    });
    double worst = 0;
    for (std::size_t i = 0; i < heights.size(); ++i)
        worst = std::max(worst, std::abs(heights[i] - luminance[i]));
    EXPECT_LT(worst, 1e-3);
    const auto [low, high] = std::minmax_element(heights.begin(), heights.end());
    EXPECT_EQ(source.range.low, *low);
    EXPECT_EQ(source.range.high, *high);
}

class SourceFromFile : public ::testing::Test {
protected:
    fixture::TempDir dir;
};

// A 4 x 3 raster with one cell of nodata and cells of 30 x 45 m.
HeightSource HoleRaster(const fixture::TempDir& dir) {
    fixture::Elevation e;
    e.value = [](int x, int y) { return x == 2 && y == 1 ? -9999 : 100 + x + 10.0 * y; };
    e.nodata = -9999;
    e.cellX = 30;
    e.cellY = 45;
    WriteElevation(e, dir / "dem.tif");
    return ReadHeightSource((dir / "dem.tif").string());
}

// The mask says which cell has no height, the cell holds the lowest height of the others, and
// the range is theirs.
TEST_F(SourceFromFile, RasterHasItsMaskAndRange) {
    const HeightSource source = HoleRaster(dir);
    EXPECT_EQ(source.kind, HeightSource::Kind::Raster);
    EXPECT_EQ(source.valid.CountValid(), 11);
    EXPECT_EQ(HasHeightOf(source),
              EveryCell(4, 3, [](int x, int y) { return !(x == 2 && y == 1); }));
    EXPECT_EQ(HeightsOf(source), EveryCell(4, 3, [](int x, int y) {
                  return x == 2 && y == 1 ? 100.0f : float(100 + x + 10 * y);
              }));
    EXPECT_EQ(source.range.low, 100);
    EXPECT_EQ(source.range.high, 123);
}

// A raster has no colours of its own, and the ground size of its cells.
TEST_F(SourceFromFile, RasterHasItsGroundScaleAndNoColours) {
    const HeightSource source = HoleRaster(dir);
    EXPECT_FALSE(source.HasColours());
    EXPECT_TRUE(source.colours.empty());
    ASSERT_TRUE(source.cellSize && source.metresPerHeight);
    EXPECT_DOUBLE_EQ(source.cellSize->x, 30);
    EXPECT_DOUBLE_EQ(source.cellSize->y, 45);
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
        EXPECT_EQ(source.metresPerHeight, c.metres);
    }
}

// The grid's read: at most maxSamples cells, each standing for as many cells of the raster on
// the ground, with the nodata asked for.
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
    EXPECT_EQ(HeightsOf(source), EveryCell(10, 8, [](int x, int y) {
                  return x == 0 && y == 0 ? 104.0f : float(100 + 4 * x + 4 * y);
              }));
    EXPECT_FALSE(source.HasHeight(0, 0));
    ASSERT_TRUE(source.cellSize);
    EXPECT_DOUBLE_EQ(source.cellSize->x, 40);
    EXPECT_DOUBLE_EQ(source.cellSize->y, 40);
}

enum class Outcome { Picture, Raster, RasterError, PlatformError };

Outcome ReadOutcome(const std::string& path, const SourceOptions& options = {}) {
    try {
        return ReadHeightSource(path, options).kind == HeightSource::Kind::Picture
                   ? Outcome::Picture
                   : Outcome::Raster;
    } catch (const RasterError&) {
        return Outcome::RasterError;
    } catch (const EPlatformError&) {
        return Outcome::PlatformError;
    }
}

// The reader is chosen by the file's first bytes, not by its name; a file too short to tell, or
// none at all, goes to the BMP loader, which says why it cannot be read. A raster's band is the
// reader's to find.
TEST_F(SourceFromFile, FirstBytesChooseTheReader) {
    fixture::Save(dir / "picture.bmp", fixture::Encode(3, 2, {}, [](int x, int) {
                      const auto v = std::uint8_t(x * 9);
                      return fixture::RGB{v, v, v};
                  }));
    std::filesystem::copy_file(dir / "picture.bmp", dir / "picture.tif");
    fixture::WriteElevation({}, dir / "raster.tif");
    std::filesystem::copy_file(dir / "raster.tif", dir / "raster.bmp");
    std::ofstream(dir / "one.bmp") << "B";
    std::ofstream(dir / "text.tif") << "not a raster";
    const struct {
        const char* name;
        bool elevation;
        Outcome outcome;
    } cases[] = {
        {"picture.bmp", false, Outcome::Picture},   {"picture.tif", false, Outcome::Picture},
        {"raster.tif", true, Outcome::Raster},      {"raster.bmp", true, Outcome::Raster},
        {"one.bmp", false, Outcome::PlatformError}, {"absent.tif", false, Outcome::PlatformError},
        {"text.tif", true, Outcome::RasterError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsElevationFile((dir / c.name).string()), c.elevation);
        EXPECT_EQ(ReadOutcome((dir / c.name).string()), c.outcome);
    }
    SourceOptions band2;
    band2.band = 2;
    EXPECT_EQ(ReadOutcome((dir / "raster.tif").string(), band2), Outcome::RasterError);
}

} // namespace
