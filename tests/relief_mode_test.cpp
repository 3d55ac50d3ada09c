// Shadows, sky light, contours and the top view from outside, through the program: what the
// options refuse, the top view's GeoTIFF and its pixels, and frames that keep their bytes with
// one core or all, with a display or none.

#include "Fixtures.h"
#include "Process.h"
#include "RasterFiles.h"
#include "raster/Raster.h"
#include "relief/Relief.h"
#include "render/Colormap.h"

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using fixture::TRaster;

namespace {

constexpr int W = 40, H = 30;
constexpr double Cell = 25;

double Hills(int x, int y) {
    return 300 + 60 * std::sin(x * 0.3) * std::cos(y * 0.25) + 2 * std::sin(x * 1.3 + y * 0.7);
}

// The hills as a GeoTIFF of 25 m cells in UTM zone 33N, named dem.tif in folder.
void WriteHills(const fs::path& folder) {
    TRaster r;
    r.width = W;
    r.height = H;
    r.transform = std::array<double, 6>{400000, Cell, 0, 5000000, 0, -Cell};
    r.epsg = 32633;
    r.value = Hills;
    fixture::Write(r, folder / "dem.tif");
}

fixture::TResult Program(const fs::path& folder, const std::vector<std::string>& args,
                         fixture::TDisplay display = fixture::TDisplay::None,
                         const std::vector<std::string>& prefix = {}) {
    fixture::TCommand command;
    command.args = prefix;
    command.args.push_back(KOBERAN_PROGRAM);
    command.args.insert(command.args.end(), args.begin(), args.end());
    command.folder = folder;
    command.display = display;
    command.english = true;
    return fixture::Run(std::move(command));
}

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// ---- refusals

struct RefusalCase {
    std::vector<std::string> args;
    const char* says;
};

class ReliefRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// Each is a usage error (exit 2) naming what is wrong, and writes nothing.
TEST_P(ReliefRefusalTest, IsAUsageErrorAndWritesNothing) {
    fixture::TempDir dir;
    WriteHills(dir.Path());
    std::vector<std::string> args = GetParam().args;
    args.push_back("dem.tif");
    const fixture::TResult run = Program(dir.Path(), args);
    EXPECT_EQ(run.exitCode, 2) << run.Describe();
    EXPECT_NE(run.err.find(GetParam().says), std::string::npos) << run.err;
    EXPECT_EQ(fixture::Entries(dir.Path()), std::vector<std::string>{"dem.tif"});
}

INSTANTIATE_TEST_SUITE_P(
    Options, ReliefRefusalTest,
    ::testing::Values(
        RefusalCase{{"--render", "a.png", "--sun-size", "11"}, "--sun-size"},
        RefusalCase{{"--render", "a.png", "--sky-directions", "0"}, "--sky-directions"},
        RefusalCase{{"--render", "a.png", "--contour-every", "1001"}, "--contour-every"},
        RefusalCase{{"--render", "a%d.png", "--view", "top", "--turntable", "3"},
                    "not a --turntable"},
        RefusalCase{{"--render", "a.png", "--contours", "0"}, "--contours"},
        RefusalCase{{"--render", "a.png", "--view", "side"}, "side"},
        RefusalCase{{"--render", "a.tif"}, "a.tif"},
        RefusalCase{{"--export", "a.obj", "--shadows"}, "--shadows"}));

// A refinement given alone: the sun's size and the sky's directions turn their light on, as a
// placed light is a light; the thicker lines without lines are said to be unused.
TEST(ReliefRefinementTest, TurnsItsLightOnOrIsSaidToBeUnused) {
    fixture::TempDir dir;
    WriteHills(dir.Path());
    const auto frame = [&](const std::string& name, std::vector<std::string> args) {
        args.insert(args.begin(), {"--render", name, "--size", "96x72", "--filled"});
        args.push_back("dem.tif");
        const fixture::TResult run = Program(dir.Path(), args);
        EXPECT_TRUE(run.Succeeded()) << run.Describe();
        return std::pair{Bytes(dir / name), run.err};
    };
    EXPECT_EQ(frame("a.png", {"--sun-size", "2"}).first,
              frame("b.png", {"--shadows", "--sun-size", "2"}).first);
    EXPECT_EQ(frame("c.png", {"--sky-directions", "4"}).first,
              frame("d.png", {"--sky", "--sky-directions", "4"}).first);
    const auto [plain, quiet] = frame("e.png", {});
    const auto [every, said] = frame("f.png", {"--contour-every", "5"});
    EXPECT_EQ(every, plain);
    EXPECT_TRUE(quiet.empty()) << quiet;
    EXPECT_EQ(said, "koberan3d: no contour lines without --contours, so --contour-every is not "
                    "used\n");
}

// ---- the top view

// A GeoTIFF of a pixel per cell with the source's geotransform and CRS; with --size, the same
// extent in the pixels asked for.
TEST(TopViewTest, GeoTiffCarriesTheSourcesGeoreference) {
    fixture::TempDir dir;
    WriteHills(dir.Path());
    ASSERT_TRUE(
        Program(dir.Path(), {"--render", "top.tif", "--view", "top", "dem.tif"}).Succeeded());
    ASSERT_TRUE(
        Program(dir.Path(), {"--render", "half.tif", "--view", "top", "--size", "20x15", "dem.tif"})
            .Succeeded());
    const RasterInfo dem = DescribeRaster((dir / "dem.tif").string());
    const RasterInfo top = DescribeRaster((dir / "top.tif").string());
    const RasterInfo half = DescribeRaster((dir / "half.tif").string());
    EXPECT_EQ(top.width, W);
    EXPECT_EQ(top.height, H);
    EXPECT_EQ(top.bandCount, 3);
    ASSERT_TRUE(top.geoTransform && half.geoTransform);
    EXPECT_EQ(*top.geoTransform, *dem.geoTransform);
    EXPECT_EQ(top.crs, dem.crs);
    EXPECT_NE(top.crs.find("32633"), std::string::npos);
    EXPECT_EQ(half.width, 20);
    EXPECT_EQ((*half.geoTransform)[0], 400000);
    EXPECT_EQ((*half.geoTransform)[1], 2 * Cell);
    EXPECT_EQ((*half.geoTransform)[5], -2 * Cell);
}

// Each pixel is the ramp's colour at the cell's height times gdaldem's shading, within a level
// of the rounding; with shadows at a low sun some pixels are darker still, none lighter.
TEST(TopViewTest, PixelsAreTheRampTimesTheShading) {
    fixture::TempDir dir;
    WriteHills(dir.Path());
    ASSERT_TRUE(Program(dir.Path(), {"--render", "top.png", "--view", "top", "--light-az", "120",
                                     "--light-alt", "30", "dem.tif"})
                    .Succeeded());
    ASSERT_TRUE(Program(dir.Path(), {"--render", "sh.png", "--view", "top", "--light-az", "120",
                                     "--light-alt", "30", "--shadows", "--sky", "dem.tif"})
                    .Succeeded());
    const QImage top(QString::fromStdString((dir / "top.png").string()));
    const QImage shaded(QString::fromStdString((dir / "sh.png").string()));
    ASSERT_EQ(top.size(), QSize(W, H));
    ASSERT_EQ(shaded.size(), QSize(W, H));
    const ElevationRaster dem = ReadElevation((dir / "dem.tif").string());
    const std::vector<std::uint8_t> shade =
        Hillshade(dem.field, dem.valid, {Cell, Cell, 1}, 120, 30);
    int darker = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double t = (dem.field.At(x, y) - dem.low) / (dem.high - dem.low);
            const TColor3f c =
                *ColormapColor(QStringLiteral("terrain"),
                               (std::clamp(std::floor(256 * t), 0.0, 255.0) + 0.5) / 256);
            const double by = shade[std::size_t(y) * W + std::size_t(x)] / 255.0;
            const QRgb p = top.pixel(x, y);
            ASSERT_NEAR(qRed(p), std::round(c.R * 255) * by, 1) << x << ", " << y;
            ASSERT_NEAR(qGreen(p), std::round(c.G * 255) * by, 1) << x << ", " << y;
            ASSERT_NEAR(qBlue(p), std::round(c.B * 255) * by, 1) << x << ", " << y;
            const QRgb s = shaded.pixel(x, y);
            ASSERT_LE(qGray(s), qGray(p) + 1) << x << ", " << y;
            if (qGray(s) + 2 < qGray(p)) ++darker;
        }
    EXPECT_GT(darker, 0);
}

// ---- the frames keep their bytes

struct FrameCase {
    std::vector<std::string> args;
};

class ReliefFrameTest : public ::testing::TestWithParam<FrameCase> {};

// On one core or every core, with a display of its own or none: the same bytes, and not the
// frame without the relief.
TEST_P(ReliefFrameTest, IsTheSameOnOneCoreOrAllWithADisplayOrNone) {
    if (!fixture::OnPath("taskset")) GTEST_SKIP() << "taskset is not installed";
    fixture::TempDir dir;
    WriteHills(dir.Path());
    const auto frame = [&](const std::string& name, bool relief, fixture::TDisplay display,
                           const std::vector<std::string>& prefix) {
        std::vector<std::string> args = {"--render",   name,  "--size",      "160x120", "--filled",
                                         "--light-az", "250", "--light-alt", "12"};
        if (relief) args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
        args.push_back("dem.tif");
        const fixture::TResult run = Program(dir.Path(), args, display, prefix);
        EXPECT_TRUE(run.Succeeded()) << run.Describe();
        return Bytes(dir / name);
    };
    const std::string all = frame("all.png", true, fixture::TDisplay::None, {});
    EXPECT_EQ(frame("one.png", true, fixture::TDisplay::None, {"taskset", "-c", "0"}), all);
    EXPECT_EQ(frame("shown.png", true, fixture::TDisplay::Own, {}), all);
    EXPECT_NE(frame("plain.png", false, fixture::TDisplay::None, {}), all);
}

INSTANTIATE_TEST_SUITE_P(Relief, ReliefFrameTest,
                         ::testing::Values(FrameCase{{"--shadows"}}, FrameCase{{"--sky"}},
                                           FrameCase{{"--contours", "20", "--contour-every", "5"}},
                                           FrameCase{{"--view", "top", "--shadows", "--sky"}}));

// A turntable with shadows and sky: a frame a file, each turned, all from the one baked grid.
TEST(ReliefTurntableTest, EveryFrameIsWrittenAndTurns) {
    fixture::TempDir dir;
    WriteHills(dir.Path());
    const fixture::TResult run =
        Program(dir.Path(), {"--render", "f%d.png", "--turntable", "3", "--size", "96x72",
                             "--filled", "--shadows", "--sky", "--contours", "25", "dem.tif"});
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    const std::string f0 = Bytes(dir / "f0.png"), f1 = Bytes(dir / "f1.png");
    EXPECT_FALSE(f0.empty());
    EXPECT_NE(f0, f1);
    EXPECT_TRUE(fs::exists(dir / "f2.png"));
}

// A turntable's frames, whose shadows and sky are still being computed while its GL starts, are
// the single frames drawn at their turns once the relief is baked in.
TEST(ReliefTurntableTest, FramesAreTheSingleFramesAtTheirTurns) {
    fixture::TempDir dir;
    WriteHills(dir.Path());
    const std::vector<std::string> look = {"--size",    "96x72",       "--filled",
                                           "--shadows", "--sky",       "--contours",
                                           "25",        "--light-alt", "15"};
    const auto render = [&](std::vector<std::string> args) {
        args.insert(args.end(), look.begin(), look.end());
        args.push_back("dem.tif");
        const fixture::TResult run = Program(dir.Path(), args);
        EXPECT_TRUE(run.Succeeded()) << run.Describe();
    };
    render({"--render", "t%d.png", "--turntable", "4", "--roty", "30"});
    for (const auto& [k, turn] : {std::pair{0, "30"}, std::pair{1, "120"}, std::pair{3, "300"}}) {
        const std::string single = "s" + std::to_string(k) + ".png";
        render({"--render", single, "--roty", turn});
        const std::string frame = Bytes(dir / ("t" + std::to_string(k) + ".png"));
        EXPECT_FALSE(frame.empty()) << k;
        EXPECT_EQ(frame, Bytes(dir / single)) << k;
    }
}

} // namespace
