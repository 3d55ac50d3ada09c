// Elevation rasters on the command line, from outside, for what needs the program itself: the
// report line's scale and relief and the lines before it, said of rasters GDAL's writers make
// here; a raster that cannot be drawn or printed refused in one line, exit 1, nothing written.
// The prints and frames themselves are elevation_print_test.cpp's and render_test.cpp's, in
// process.

#include "Fixtures.h"
#include "Process.h"
#include "RasterFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using fixture::TRaster;
using fixture::Write;

namespace {

using TRun = fixture::TResult;

// The program in folder with args, no display, in English.
TRun RunProgram(const fs::path& folder, const std::vector<std::string>& args) {
    return fixture::RunHeadless(KOBERAN_PROGRAM, folder, args);
}

// ---- the report line of a print at the ground's scale

struct ScaleCase {
    const char* name;
    std::vector<std::string> args;
    double scale;                 // the 1 : N the report must state
    double reliefMm;              // H
    const char* notice = nullptr; // a line before the report
    double cellY = 30;            // the cells' ground size down the map, in metres
};

class TrueScaleTest : public ::testing::TestWithParam<ScaleCase> {};

// The last line states the scale and the relief; an exaggeration the relief overrides is said
// to be unused in a line before it. (Where each cell goes is elevation_print_test.cpp's.)
TEST_P(TrueScaleTest, TheReportStatesTheScaleAndTheRelief) {
    const ScaleCase& c = GetParam();
    fixture::TempDir dir;
    TRaster r;
    r.transform = std::array<double, 6>{500000, 30, 0, 5000000, 0, -c.cellY};
    r.epsg = 32633;
    r.value = [](int x, int y) {
        constexpr double heights[2][3] = {{100, 110, 130}, {106, 118, 124}};
        return heights[y][x];
    };
    Write(r, dir / "dem.tif");
    std::vector<std::string> args = {"--export", "out.stl", "--max-error", "0.001"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("dem.tif");
    const TRun run = RunProgram(dir.Path(), args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.notice ? 2 : 1) << run.err;
    if (c.notice) {
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), std::string("koberan3d: ") + c.notice);
    }
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(run.err, m, std::regex(R"(scale 1 : (\d+), relief ([0-9.]+) mm)")))
        << run.err;
    EXPECT_NEAR(std::stod(m[1]), c.scale, 0.5);
    EXPECT_NEAR(std::stod(m[2]), c.reliefMm, 0.01);
    EXPECT_TRUE(fs::is_regular_file(dir / "out.stl"));
}

// 60 m across print 100 mm wide: 1 : 600, and the 30 m of relief 50 mm times X.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrueScaleTest,
    ::testing::Values(ScaleCase{"Plain", {}, 600, 50},
                      ScaleCase{"Exaggerated", {"--z-exaggeration", "2"}, 600, 100},
                      ScaleCase{"TallCells", {}, 600, 50, nullptr, 60},
                      ScaleCase{"HeightGiven",
                                {"--height-mm", "7", "--z-exaggeration", "3"},
                                600,
                                7,
                                "--z-exaggeration is not used: --height-mm sets the relief"},
                      ScaleCase{"HeightGivenAlone", {"--height-mm", "7"}, 600, 7},
                      ScaleCase{"Narrower", {"--width-mm", "50"}, 1200, 25},
                      ScaleCase{"HeightGivenNarrower",
                                {"--height-mm", "7", "--z-exaggeration", "3", "--width-mm", "50"},
                                1200,
                                7,
                                "--z-exaggeration is not used: --height-mm sets the relief"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- the print's size, its file's, and a relief beyond any print

struct ExtentCase {
    const char* name;
    std::vector<std::string> args;
    std::array<double, 3> extentMm; // width, depth, height: base 2 + relief
    bool warned;                    // a relief over five widths or 1 m
};

class PrintExtentTest : public ::testing::TestWithParam<ExtentCase> {};

// The report gives the print's width x depth x height in mm and the file's size, which is the
// written file's; a relief over five times the width, or over 1 m, is warned of in a line of its
// own naming --height-mm.
TEST_P(PrintExtentTest, TheReportGivesTheSizesAndWarnsOfAnImplausibleRelief) {
    const ExtentCase& c = GetParam();
    fixture::TempDir dir;
    TRaster r;
    r.transform = std::array<double, 6>{500000, 30, 0, 5000000, 0, -30};
    r.epsg = 32633;
    r.value = [](int x, int y) {
        constexpr double heights[2][3] = {{100, 110, 130}, {106, 118, 124}};
        return heights[y][x];
    };
    Write(r, dir / "dem.tif");
    std::vector<std::string> args = {"--export", "out.stl", "--max-error", "0.001"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("dem.tif");
    const TRun run = RunProgram(dir.Path(), args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        run.err, m,
        std::regex(R"(print ([0-9.]+) x ([0-9.]+) x ([0-9.]+) mm, file ([0-9.]+) KiB)")))
        << run.err;
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(std::stod(m[k + 1]), c.extentMm[k], 0.01);
    const double kib = double(fs::file_size(dir / "out.stl")) / 1024;
    EXPECT_NEAR(std::stod(m[4]), kib, 5e-4 * kib);
    const bool warned = run.err.find("warning: the relief is") != std::string::npos;
    EXPECT_EQ(warned, c.warned) << run.err;
    if (warned) {
        EXPECT_NE(run.err.find("--height-mm"), std::string::npos) << run.err;
    }
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.warned ? 2 : 1) << run.err;
}

// 60 m by 30 m of ground with 30 m of relief, 100 mm wide: 1 : 600, 100 x 50 mm, relief 50 mm
// times the exaggeration.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintExtentTest,
    ::testing::Values(
        ExtentCase{"Plain", {}, {100, 50, 52}, false},
        ExtentCase{"FiveWidths", {"--z-exaggeration", "10"}, {100, 50, 502}, false},
        ExtentCase{"OverFiveWidths", {"--z-exaggeration", "10.2"}, {100, 50, 512}, true},
        ExtentCase{
            "OverAMetre", {"--width-mm", "400", "--z-exaggeration", "6"}, {400, 200, 1202}, true},
        ExtentCase{"HeightGiven", {"--height-mm", "7"}, {100, 50, 9}, false}),
    [](const auto& p) { return std::string(p.param.name); });

// The same file on one thread as on five.
TEST(PrintThreads, TheFileDoesNotDependOnTheThreadCount) {
    fixture::TempDir dir;
    TRaster r;
    r.width = 300;
    r.height = 200;
    r.value = [](int x, int y) {
        return 100 + 40 * std::sin(x * 0.05) * std::cos(y * 0.07) + ((x * 7 + y * 3) % 5);
    };
    Write(r, dir / "dem.tif");
    for (const char* threads : {"1", "5"}) {
        const TRun run =
            RunProgram(dir.Path(), {"--export", std::string("out-") + threads + ".stl",
                                    "--max-error", "0.002", "--threads", threads, "dem.tif"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    const auto bytes = [&](const char* name) {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string one = bytes("out-1.stl");
    EXPECT_GT(one.size(), 10000u);
    EXPECT_EQ(one, bytes("out-5.stl"));
}

// ---- an exaggeration without a ground scale

struct UnscaledCase {
    const char* name;
    const char* map;
    std::vector<std::string> args;
    bool notice; // "MAP: no ground scale, so --z-exaggeration is not used" before the report
    friend void PrintTo(const UnscaledCase& c, std::ostream* os) { *os << c.name; }
};

class UnscaledExaggerationTest : public ::testing::TestWithParam<UnscaledCase> {};

// A map without georeferencing: the export says in a line of its own that the exaggeration is
// not used, naming the map, and still succeeds. (The relief kept is elevation_print_test.cpp's.)
TEST_P(UnscaledExaggerationTest, SaysSoInALineOfItsOwn) {
    const UnscaledCase& c = GetParam();
    fixture::TempDir dir;
    fixture::WriteUnscaledMaps(dir.Path());
    std::vector<std::string> args = {"--export", "out.stl", "--max-error", "0.001"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(c.map);
    const TRun run = RunProgram(dir.Path(), args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.notice ? 2 : 1) << run.err;
    const std::string notice =
        std::string("koberan3d: ") + c.map + ": no ground scale, so --z-exaggeration is not used\n";
    EXPECT_EQ(run.err.rfind(notice, 0) == 0, c.notice) << run.err;
    EXPECT_NE(run.err.find("triangles"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("scale 1 :"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_regular_file(dir / "out.stl"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnscaledExaggerationTest,
    ::testing::Values(UnscaledCase{"Png", "ramp.png", {"--z-exaggeration", "3"}, true},
                      UnscaledCase{"PngWithoutTheOption", "ramp.png", {}, false},
                      // given as its default, it is still given
                      UnscaledCase{"PngAtOne", "ramp.png", {"--z-exaggeration", "1"}, true},
                      UnscaledCase{"PngWithHeight",
                                   "ramp.png",
                                   {"--height-mm", "4", "--z-exaggeration", "3"},
                                   true},
                      UnscaledCase{"Bmp", "ramp.bmp", {"--z-exaggeration", "3"}, true}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- the exaggeration in the grid's modes

struct GridExaggerationCase {
    const char* name;
    const char* map; // ramp.png and ramp.bmp have no ground scale, dem.tif has one
    std::vector<std::string> args;
    bool notice;
    friend void PrintTo(const GridExaggerationCase& c, std::ostream* os) { *os << c.name; }
};

class GridExaggerationTest : public ::testing::TestWithParam<GridExaggerationCase> {};

// The frames and the grid export take --z-exaggeration; for a map without a ground scale they
// say in one line that it is not used and go ahead.
TEST_P(GridExaggerationTest, IsTakenOrSaidToBeUnused) {
    const GridExaggerationCase& c = GetParam();
    fixture::TempDir dir;
    fixture::WriteUnscaledMaps(dir.Path());
    TRaster r;
    r.transform = std::array<double, 6>{500000, 30, 0, 5000000, 0, -30};
    r.epsg = 32633;
    r.value = [](int x, int y) { return 100.0 + 10 * x + 5 * y; };
    Write(r, dir / "dem.tif");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--z-exaggeration", "2", c.map});
    const TRun run = RunProgram(dir.Path(), args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string notice =
        std::string("koberan3d: ") + c.map + ": no ground scale, so --z-exaggeration is not used\n";
    EXPECT_EQ(run.err, c.notice ? notice : std::string());
    EXPECT_TRUE(fs::is_regular_file(dir / args[1]));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GridExaggerationTest,
    ::testing::Values(
        GridExaggerationCase{"RenderBmp", "ramp.bmp", {"--render", "o.png"}, true},
        GridExaggerationCase{"RenderPng", "ramp.png", {"--render", "o.png"}, true},
        GridExaggerationCase{
            "Turntable", "ramp.bmp", {"--render", "turn.webp", "--turntable", "2"}, true},
        GridExaggerationCase{
            "GridExportPng", "ramp.png", {"--export", "o.obj", "--grid", "9"}, true},
        GridExaggerationCase{"RenderScaled", "dem.tif", {"--render", "o.png"}, false},
        GridExaggerationCase{"GridExportScaled", "dem.tif", {"--export", "o.obj"}, false}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- refusals

TEST(ElevationRenderTest, AllNodataIsRefusedInOneLine) {
    fixture::TempDir dir;
    TRaster r;
    r.nodata = 0;
    r.value = [](int, int) { return 0.0; };
    Write(r, dir / "empty.tif");
    const TRun run = RunProgram(dir.Path(), {"--render", "out.png", "empty.tif"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("empty.tif"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

struct BadCase {
    const char* name;
    std::vector<std::string> args;
    const char* words; // in the one line
};

class BadElevationTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadElevationTest, IsRefusedInOneLineWithNothingWritten) {
    const BadCase& c = GetParam();
    fixture::TempDir dir;
    TRaster r = fixture::Holed();
    Write(r, dir / "holed.tif");
    r.value = [](int, int) { return -9999.0; };
    Write(r, dir / "empty.tif");
    r.nodata.reset();
    r.value = [](int, int) { return 50.0; };
    Write(r, dir / "flat.tif");
    std::vector<std::string> args = {"--export", "out.stl"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const TRun run = RunProgram(dir.Path(), args);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "out.stl"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadElevationTest,
    ::testing::Values(BadCase{"AllNodata", {"--solid", "empty.tif"}, "empty.tif"},
                      BadCase{"EveryCellNodataByTheOption",
                              {"--max-error", "0.01", "--nodata", "50", "flat.tif"},
                              "flat.tif"},
                      BadCase{"NoSuchBand", {"--solid", "--band", "2", "holed.tif"}, "holed.tif"}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
