// Prints written as they are made: the streamed STL, PLY and OBJ byte for byte the whole mesh's
// encoding, on maps of several tiles (their shared sides and corners, the solid's rim, a raster's
// missing cells and its stretched rows); the forecast before the work, and what the program says
// from it: the height-step and size lines only when they apply, and a 3MF or GLB refused before
// the work under a memory limit.

#include "ElevationFixture.h"
#include "Fixtures.h"
#include "Process.h"
#include "bitmap/Bitmap.h"
#include "print/Forecast.h"
#include "print/Print.h"
#include "print/WrittenBound.h"
#include "surface/Mesher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Hash noise on a slope: every tile has a few hundred triangles, no two tiles alike.
int Noise(int x, int y) {
    std::uint32_t h = std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return int(h % 23);
}

TRGB Grey(int v) {
    return TRGB{std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)};
}

HeightSource Picture(int width, int height, bool colour) {
    return SourceFromPicture(TBitmap::FromPixels(width, height,
                                                 [colour](int x, int y) {
                                                     const int v = (x + 2 * y) / 3 + Noise(x, y);
                                                     return colour ? TRGB{std::uint8_t(v),
                                                                          std::uint8_t(200 - v / 2),
                                                                          std::uint8_t(x % 256)}
                                                                   : Grey(v);
                                                 }),
                             "map.bmp");
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The print written to a file through the stream, as a seekable file or as a stream would be.
PrintResult Streamed(PrintRequest request, bool seekable, const fixture::TempDir& dir,
                     std::string& bytes) {
    const std::string path = (dir / "streamed").string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    const PrintStream stream{fd, seekable, dir.Path().string()};
    request.stream = &stream;
    PrintResult result = MakePrint(std::move(request));
    ::close(fd);
    bytes = ReadAll(path);
    return result;
}

struct MapCase {
    const char* name;
    HeightSource (*make)(const fixture::TempDir& dir);
    double maxError;
    std::int64_t cap;
    double baseMm = 2;
};

HeightSource GreyMap(const fixture::TempDir&) {
    return Picture(300, 270, false);
}
// Smooth hills over 0..200: at a bound under one level the mesh traces every level's contour.
int HillAt(int x, int y) {
    return int(std::lround(100 + 60 * std::sin(x / 23.0) + 40 * std::cos(y / 31.0)));
}
HeightSource GreyHills(const fixture::TempDir&) {
    return SourceFromPicture(
        TBitmap::FromPixels(300, 270, [](int x, int y) { return Grey(HillAt(x, y)); }),
        "hills.bmp");
}
// Long waves over 20..180, 300 x 225: at a coarse bound the field meshed whole, in place of its
// 3 x 2 tiles, has fewer triangles.
int WaveAt(int x, int y) {
    return int(std::lround(100 + 80 * std::sin(x * 0.013 * 4 / 3) * std::cos(y * 0.017 * 4 / 3)));
}
HeightSource GreyWaves(const fixture::TempDir&) {
    return SourceFromPicture(
        TBitmap::FromPixels(300, 225, [](int x, int y) { return Grey(WaveAt(x, y)); }),
        "waves.bmp");
}
HeightSource ColourMap(const fixture::TempDir&) {
    return Picture(260, 131, true);
}
// Missing cells inside tiles and on a tile's side (x = 128), and cells twice as long as wide.
HeightSource HoledRaster(const fixture::TempDir& dir) {
    fixture::Elevation e;
    e.width = 270;
    e.height = 140;
    e.cellX = 30;
    e.cellY = 60;
    e.nodata = -9999;
    e.value = [](int x, int y) {
        if ((x > 40 && x < 47 && y > 10 && y < 30) || (x == 128 && y > 60 && y < 90))
            return -9999.0;
        return 300 + 0.37 * x + 4 * std::sin(y * 0.3) + Noise(x, y) * 0.1;
    };
    WriteElevation(e, dir / "holed.tif");
    return ReadHeightSource((dir / "holed.tif").string());
}

TEST(StreamedPrint, IsTheWholeMeshsBytesInEveryStreamedFormat) {
    fixture::TempDir dir;
    const MapCase maps[] = {
        {"grey picture, 3 x 3 tiles", GreyMap, 0.01, 0},
        {"colour picture", ColourMap, 0.004, 0},
        {"raster with missing cells and long cells", HoledRaster, 0.002, 0},
        {"grey hills within a cap", GreyHills, 0, 5000},
        {"grey waves at a coarse bound, meshed whole", GreyWaves, 0.02, 0},
        // 100 m up, the floats' steps are a good share of the bound: a second try.
        {"grey hills on a far base", GreyHills, 0.01, 0, 1e5},
    };
    for (const MapCase& map : maps)
        for (const TMeshFormat format : {TMeshFormat::Stl, TMeshFormat::Ply, TMeshFormat::Obj})
            for (const bool solid : {false, true})
                for (const bool seekable : {true, false}) {
                    SCOPED_TRACE(testing::Message()
                                 << map.name << ", format " << int(format) << ", solid " << solid
                                 << ", seekable " << seekable);
                    PrintRequest request;
                    request.source = map.make(dir);
                    request.maxError = map.maxError;
                    request.maxTriangles = map.cap;
                    request.solid = solid;
                    request.format = format;
                    request.frame.baseMm = map.baseMm;
                    PrintRequest whole = request;
                    int streamedTries = 0, heldTries = 0;
                    request.onStage = [&](PrintStage s) {
                        streamedTries += s == PrintStage::Meshing;
                    };
                    whole.onStage = [&](PrintStage s) { heldTries += s == PrintStage::Meshing; };
                    std::string bytes;
                    const PrintResult streamed = Streamed(std::move(request), seekable, dir, bytes);
                    const PrintResult held = MakePrint(std::move(whole));
                    ASSERT_GT(held.bytes.size(), 84u);
                    EXPECT_TRUE(streamed.bytes.empty());
                    EXPECT_TRUE(bytes == held.bytes)
                        << bytes.size() << " bytes streamed, " << held.bytes.size() << " held";
                    EXPECT_EQ(streamed.triangles, held.triangles);
                    EXPECT_EQ(streamed.vertices, held.vertices);
                    EXPECT_NEAR(streamed.maxError, held.maxError, 1e-12);
                    EXPECT_NEAR(streamed.rmsError, held.rmsError, 1e-9);
                    EXPECT_EQ(streamed.maxErrorMm, held.maxErrorMm);
                    EXPECT_EQ(streamed.extentMm, held.extentMm);
                    EXPECT_EQ(streamed.streamedBytes, held.bytes.size());
                    EXPECT_EQ(streamedTries, heldTries);
                    if (map.cap == 0) {
                        EXPECT_LE(held.maxError, map.maxError);
                    }
                }
}

// The last two cases above do take the mesher's other ways: the waves' first mesh, in tiles, has
// more triangles than the field meshed whole, and the far base's first try is over the bound in
// its file, which the second is not.
TEST(StreamedPrint, CasesTakeTheWiderTilesAndASecondTry) {
    fixture::TempDir dir;
    const HeightSource waves = GreyWaves(dir);
    const double bound = 0.02 * 10;
    const GridToPrint grid =
        PrintGridOf(waves.field.width, waves.field.height, waves.range, PrintFrame{}, std::nullopt);
    TriangulateOptions options;
    options.maxError = 0.02 * (1 - FirstMarginOf(waves.field, waves.valid, grid, bound)) *
                       (double(waves.range.high) - waves.range.low);
    std::size_t tiled = 0;
    TriangulateTiles(waves.field, options, [&](SurfaceTile&& t) { tiled += t.triangles.size(); });
    ASSERT_TRUE(WiderTileSize(waves.field, options, tiled));
    PrintRequest request;
    request.source = waves;
    request.maxError = 0.02;
    request.format = TMeshFormat::Stl;
    EXPECT_LT(std::size_t(MakePrint(std::move(request)).triangles), tiled);

    // A try is made again only while its file is over the bound.
    int tries = 0;
    request = PrintRequest{};
    request.source = GreyHills(dir);
    request.maxError = 0.01;
    request.frame.baseMm = 1e5;
    request.format = TMeshFormat::Stl;
    request.onStage = [&](PrintStage s) { tries += s == PrintStage::Meshing; };
    const PrintResult far = MakePrint(std::move(request));
    EXPECT_EQ(tries, 2);
    EXPECT_LE(far.maxError, 0.01);
}

// ---- The forecast

TEST(PrintForecast, StepIsSaidOnlyForWholeHeightsUnderABoundFinerThanOne) {
    fixture::TempDir dir;
    const struct {
        const char* name;
        HeightSource source;
        double maxError;
        std::int64_t cap;
        bool step;
    } cases[] = {
        // the hills span 0..200 or so: one level is about 0.005 of them
        {"grey hills, a bound under a level", GreyHills(dir), 0.002, 0, true},
        {"grey hills, a bound of two levels", GreyHills(dir), 0.01, 0, false},
        {"grey hills, a cap alone", GreyHills(dir), 0, 5000, false},
        // noise takes every sample either way: its steps cost nothing
        {"grey noise, a bound under a level", GreyMap(dir), 0.002, 0, false},
        {"colour: luminance between levels", ColourMap(dir), 0.002, 0, false},
        {"raster of fractional heights", HoledRaster(dir), 0.002, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrintRequest request;
        request.source = c.source;
        request.maxError = c.maxError;
        request.maxTriangles = c.cap;
        const PrintForecast forecast = ForecastPrint(request);
        ASSERT_EQ(forecast.step.has_value(), c.step);
        if (!c.step) continue;
        const double span = double(c.source.range.high) - double(c.source.range.low);
        EXPECT_DOUBLE_EQ(*forecast.step, 1 / span);
        // The bound named is the step rounded up to two figures.
        EXPECT_GE(*forecast.coarserBound, *forecast.step);
        EXPECT_LT(*forecast.coarserBound, *forecast.step * 1.1);
        EXPECT_NEAR(*forecast.coarserBound * 1e4, std::round(*forecast.coarserBound * 1e4), 1e-6);
    }
}

// The estimate from the lattice of tiles is near what the mesher makes, and the file size
// near what is written.
TEST(PrintForecast, EstimateIsNearTheMadePrint) {
    fixture::TempDir dir;
    for (const TMeshFormat format : {TMeshFormat::Stl, TMeshFormat::Ply, TMeshFormat::Obj}) {
        SCOPED_TRACE(int(format));
        PrintRequest request;
        request.source = Picture(1100, 900, false);
        request.maxError = 0.01;
        request.solid = true;
        request.format = format;
        const PrintForecast forecast = ForecastPrint(request);
        const PrintResult made = MakePrint(std::move(request));
        EXPECT_NEAR(double(forecast.triangles), double(made.triangles), 0.1 * made.triangles);
        EXPECT_NEAR(double(forecast.vertices), double(made.vertices), 0.15 * made.vertices);
        EXPECT_NEAR(double(forecast.fileBytes), double(made.bytes.size()),
                    0.2 * double(made.bytes.size()));
    }
}

// The ceiling, made without meshing, is no smaller than any figure of the forecast's, so that
// where it is said nothing of, the forecast would be said nothing of either; and it leaves the
// step, which takes the meshes, to the forecast.
TEST(PrintForecast, CeilingBoundsEveryFigureOfTheForecast) {
    fixture::TempDir dir;
    const struct {
        const char* name;
        HeightSource source;
        double maxError;
        std::int64_t cap;
        bool solid;
        TMeshFormat format;
        bool ceiling; // the ceiling is given
    } cases[] = {
        // noise takes every sample at E 0: the tiles near full, the ceiling close
        {"grey noise at E 0", GreyMap(dir), 0, 0, false, TMeshFormat::Stl, true},
        {"grey noise at E 0, a solid 3MF", GreyMap(dir), 0, 0, true, TMeshFormat::ThreeMf, true},
        {"a picture of 1100 x 900, GLB", Picture(1100, 900, false), 0.01, 0, false,
         TMeshFormat::Glb, true},
        {"a cap above the grid's cells", GreyHills(dir), 0, 1'000'000, false, TMeshFormat::Ply,
         true},
        {"a cap and a bound", GreyHills(dir), 0.01, 500, true, TMeshFormat::Obj, true},
        {"raster of fractional heights", HoledRaster(dir), 0.002, 0, false, TMeshFormat::Stl, true},
        // a bound under one level: only the meshes tell whether the steps cost triangles
        {"grey hills, a bound under a level", GreyHills(dir), 0.002, 0, false, TMeshFormat::Stl,
         false},
        {"grey noise, a bound under a level", GreyMap(dir), 0.002, 0, false, TMeshFormat::Stl,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrintRequest request;
        request.source = c.source;
        request.maxError = c.maxError;
        request.maxTriangles = c.cap;
        request.solid = c.solid;
        request.format = c.format;
        const std::optional<PrintForecast> ceiling = CeilingForecast(request);
        ASSERT_EQ(ceiling.has_value(), c.ceiling);
        if (!ceiling) continue;
        const PrintForecast forecast = ForecastPrint(request);
        EXPECT_GE(ceiling->triangles, forecast.triangles);
        EXPECT_GE(ceiling->vertices, forecast.vertices);
        EXPECT_GE(ceiling->fileBytes, forecast.fileBytes);
        EXPECT_GE(ceiling->memoryBytes, forecast.memoryBytes);
        EXPECT_FALSE(ceiling->step);
        // Two triangles a cell of the tiles, which cover the grid: not below the grid's own.
        const HeightField& field = c.source.field;
        const std::int64_t cells = std::int64_t(field.width - 1) * (field.height - 1);
        EXPECT_GE(ceiling->triangles, c.cap > 0 ? std::min(c.cap, 2 * cells) : 2 * cells);
    }
}

// ---- What the program says before the work

#ifdef KOBERAN_PROGRAM

// An 8-bit grey BMP of noise: its file is a byte a pixel, its mesh at E 0 a triangle or two a
// pixel.
void WriteNoise(const std::filesystem::path& path, int side, int levels) {
    std::vector<bmpfile::RGB> grey(256);
    for (int i = 0; i < 256; ++i)
        grey[std::size_t(i)] = {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
    bmpfile::Save(path,
                  bmpfile::Encode(
                      side, side, {bmpfile::Kind::Pal8}, {},
                      [levels](int x, int y) { return (x / 2 + Noise(x, y) * 7) % levels; }, grey));
}

fixture::TResult Export(const fixture::TempDir& dir, std::vector<std::string> args,
                        std::optional<rlim_t> addressSpace = std::nullopt) {
    fixture::TCommand command;
    command.args = {KOBERAN_PROGRAM, "--export"};
    command.args.insert(command.args.end(), args.begin(), args.end());
    command.folder = dir.Path();
    command.display = fixture::TDisplay::None;
    command.english = true;
    command.addressSpace = addressSpace;
    return fixture::Run(command);
}

bool Says(const fixture::TResult& r, const std::string& words) {
    return r.err.find(words) != std::string::npos;
}

TEST(ExportForecast, HeightStepLineOnlyWhenTheBoundIsFinerThanALevel) {
    fixture::TempDir dir;
    std::vector<bmpfile::RGB> grey(256);
    for (int i = 0; i < 256; ++i)
        grey[std::size_t(i)] = {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
    bmpfile::Save(dir / "grey.bmp",
                  bmpfile::Encode(300, 270, {bmpfile::Kind::Pal8}, {}, HillAt, grey));
    const struct {
        std::vector<std::string> args;
        bool step;
    } cases[] = {
        {{"a.stl", "--max-error", "0.002", "grey.bmp"}, true},
        {{"a.ply", "--solid", "--max-error", "0.001", "grey.bmp"}, true},
        {{"a.stl", "--max-error", "0.01", "grey.bmp"}, false},
        {{"a.stl", "--triangles", "3000", "grey.bmp"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[2]);
        const fixture::TResult r = Export(dir, c.args);
        ASSERT_TRUE(r.Succeeded()) << r.Describe();
        EXPECT_EQ(Says(r, "is finer than the map's height step (0.005 of the relief): the mesh "
                          "traces every step; --max-error 0.005 or more does not"),
                  c.step)
            << r.err;
        EXPECT_FALSE(Says(r, "million triangles")) << r.err;
    }
}

// A 3MF or GLB of tens of millions of triangles under an address-space limit of 3 GiB: the size
// line, then the refusal, before any meshing: no file, no report.
TEST(ExportForecast, ThreeMfOrGlbTooLargeForTheMemoryLeftIsRefusedBeforeTheWork) {
    if (fixture::addressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more than the limit";
    fixture::TempDir dir;
    WriteNoise(dir / "noise.bmp", 4096, 256);
    for (const char* out : {"big.3mf", "big.glb"}) {
        SCOPED_TRACE(out);
        const fixture::TResult r =
            Export(dir, {out, "--solid", "--max-error", "0.0001", "noise.bmp"}, rlim_t(3) << 30);
        EXPECT_EQ(r.exitCode, 1) << r.Describe();
        EXPECT_TRUE(Says(r, "million triangles: \"" + std::string(out) + "\" will take about"))
            << r.err;
        EXPECT_TRUE(Says(r, "holds the mesh whole: about ")) << r.err;
        EXPECT_TRUE(Says(r, "the export is not started")) << r.err;
        EXPECT_FALSE(Says(r, "vertices; max error")) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / out));
    }
    // Under the same limit a small one goes on.
    const fixture::TResult small =
        Export(dir, {"small.3mf", "--solid", "--triangles", "2000", "noise.bmp"}, rlim_t(3) << 30);
    EXPECT_TRUE(small.Succeeded()) << small.Describe();
    EXPECT_FALSE(Says(small, "million triangles")) << small.err;
}

#endif

} // namespace
