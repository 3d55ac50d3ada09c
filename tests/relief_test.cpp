// Shadows, sky light, shaded relief and contour lines on height fields, in process: hand-worked
// cases (a wall's shadow, a plane's and a V valley's sky), the same bytes at any thread count,
// and against gdaldem hillshade and gdal_contour on the same DEM; the factors baked into a
// grid's colours and the lines laid on its triangles.

#include "Fixtures.h"
#include "Process.h"
#include "RasterFiles.h"
#include "raster/Raster.h"
#include "relief/Relief.h"
#include "render/ReliefPaint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

HeightField Field(int w, int h, const std::function<double(int, int)>& height) {
    HeightField f;
    f.width = w;
    f.height = h;
    f.z.resize(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f.z[std::size_t(y) * std::size_t(w) + std::size_t(x)] = float(height(x, y));
    return f;
}

// Hills and a ridge with a little deterministic roughness: no two neighbours equal, no cell on a
// whole level.
double Hills(int x, int y) {
    const double fx = x * 0.11, fy = y * 0.13;
    return 40 * std::sin(fx) * std::cos(fy) + 25 * std::sin(0.05 * (x + 2 * y)) +
           3 * std::sin(x * 1.7 + y * 2.3) + 0.37;
}

// ---- a wall's shadow

struct WallCase {
    double azimuth;  // the light comes from here
    double altitude; // degrees
};

class WallShadowTest : public ::testing::TestWithParam<WallCase> {};

// A wall 20 high across a flat 201 x 201 field of unit cells, through the middle and square to
// the light: the shadow lies on the far side and is 20 / tan(altitude) long, to a cell; the
// near side is lit throughout. Each azimuth walks the field along another axis and way.
TEST_P(WallShadowTest, IsHeightOverTanAltitudeLongOnTheFarSide) {
    const WallCase c = GetParam();
    constexpr int n = 201, mid = 100;
    constexpr double wall = 20;
    // Along the light: +1 a cell further from the sun, in (column, row).
    const int ax = int(std::lround(-std::sin(c.azimuth * std::numbers::pi / 180)));
    const int ay = int(std::lround(std::cos(c.azimuth * std::numbers::pi / 180)));
    const HeightField f =
        Field(n, n, [&](int x, int y) { return (ax != 0 ? x : y) == mid ? wall : 0.0; });
    const std::vector<float> seen = SunVisibility(f, {}, c.azimuth, c.altitude, 0, 4);
    const auto at = [&](int step) {
        const int x = ax != 0 ? mid + ax * step : 50, y = ay != 0 ? mid + ay * step : 50;
        return seen[std::size_t(y) * n + std::size_t(x)];
    };
    int shadow = 0;
    while (shadow + 1 < mid && at(shadow + 1) == 0) ++shadow;
    const double expected =
        c.altitude >= 90 ? 0 : wall / std::tan(c.altitude * std::numbers::pi / 180);
    EXPECT_NEAR(shadow, expected, 1) << "azimuth " << c.azimuth << ", altitude " << c.altitude;
    for (int step = shadow + 1; step < mid; ++step) ASSERT_EQ(at(step), 1) << step;
    for (int step = 1; step < mid; ++step) ASSERT_EQ(at(-step), 1) << -step;
}

INSTANTIATE_TEST_SUITE_P(Walls, WallShadowTest,
                         ::testing::Values(WallCase{90, 30}, WallCase{270, 45}, WallCase{0, 20},
                                           WallCase{180, 60}, WallCase{90, 15}, WallCase{270, 90},
                                           WallCase{0, 89.5}));

// The sun's disc softens the edge: values between 0 and 1 only where the horizon crosses the
// disc, falling away from the wall; a point sun gives 0 or 1 alone.
TEST(SoftShadowTest, TheDiscGivesAPenumbraThatAPointDoesNot) {
    const HeightField f = Field(301, 3, [](int x, int) { return x == 20 ? 30.0 : 0.0; });
    const std::vector<float> hard = SunVisibility(f, {}, 270, 15, 0, 2);
    const std::vector<float> soft = SunVisibility(f, {}, 270, 15, 3, 2);
    int partial = 0;
    for (int x = 21; x < 301; ++x) {
        const float h = hard[std::size_t(301 + x)], s = soft[std::size_t(301 + x)];
        EXPECT_TRUE(h == 0 || h == 1);
        if (s > 0 && s < 1) ++partial;
        if (x > 21) {
            EXPECT_GE(s, soft[std::size_t(301 + x - 1)]) << x;
        }
    }
    // 30 / tan(13.5) - 30 / tan(16.5): about 24 cells of penumbra.
    EXPECT_NEAR(partial,
                30 / std::tan(13.5 * std::numbers::pi / 180) -
                    30 / std::tan(16.5 * std::numbers::pi / 180),
                2);
}

// ---- the sky view factor

TEST(SkyViewTest, IsOneOnAPlane) {
    const HeightField f = Field(40, 30, [](int, int) { return 12.5; });
    for (const float v : SkyViewFactor(f, {2, 3, 1}, 16, 3)) ASSERT_EQ(v, 1.0f);
}

// The floor of a long V valley with 45-degree sides: across it the horizon stands at 45 degrees,
// along it at 0, so a half of the sky is seen, within 0.02 at 16 directions.
TEST(SkyViewTest, IsAHalfOnTheFloorOfAValleyWithSidesAt45Degrees) {
    constexpr int w = 401, h = 401;
    const HeightField f = Field(w, h, [](int x, int) { return std::abs(x - 200) * 1.0; });
    const std::vector<float> svf = SkyViewFactor(f, {}, 16, 4);
    EXPECT_NEAR(svf[std::size_t(200) * w + 200], 0.5, 0.02);
    // Up the side the valley opens.
    EXPECT_GT(svf[std::size_t(200) * w + 300], svf[std::size_t(200) * w + 200]);
}

// ---- heights scaled to the ground

// A height scale of 2 on a field is the field's heights doubled (exact in floats), for float
// heights and for a picture's bytes alike: every row of the scaled copy is the field's own.
TEST(ReliefScaleTest, AScaledFieldIsItsHeightsScaled) {
    const HeightField floats = Field(97, 61, Hills);
    HeightField bytes; // a picture's bytes
    bytes.width = 97;
    bytes.height = 61;
    for (const float z : floats.z) bytes.bytes.push_back(std::uint8_t(std::lround(z) % 256));
    for (const HeightField* f : {&floats, static_cast<const HeightField*>(&bytes)}) {
        HeightField doubled =
            Field(f->width, f->height, [f](int x, int y) { return 2.0 * f->At(x, y); });
        const ReliefGround scaled{1.5, 1, 2}, plain{1.5, 1, 1};
        EXPECT_EQ(SunVisibility(*f, scaled, 200, 10, 0.53, 3),
                  SunVisibility(doubled, plain, 200, 10, 0.53, 3));
        EXPECT_EQ(SkyViewFactor(*f, scaled, 8, 3), SkyViewFactor(doubled, plain, 8, 3));
    }
}

// ---- the same bytes at any thread count

TEST(ReliefThreadsTest, GiveTheSameBytesAtAnyThreadCount) {
    const HeightField f = Field(257, 131, Hills);
    const ReliefGround ground{3, 2.5, 1.5};
    const std::vector<float> sun1 = SunVisibility(f, ground, 117, 12, 0.53, 1);
    const std::vector<float> sky1 = SkyViewFactor(f, ground, 16, 1);
    for (const int threads : {2, 3, 7, 16}) {
        EXPECT_EQ(SunVisibility(f, ground, 117, 12, 0.53, threads), sun1) << threads;
        EXPECT_EQ(SkyViewFactor(f, ground, 16, threads), sky1) << threads;
    }
    EXPECT_GE(ReliefThreads(), 1);
}

// ---- against GDAL's tools on the same DEM

// An Esri ASCII grid of the field: cells of `cell` metres, its lower left corner at (x0, y0).
void WriteGrid(const HeightField& f, double cell, double x0, double y0, const fs::path& path) {
    std::ofstream out(path);
    out.precision(9);
    out << "ncols " << f.width << "\nnrows " << f.height << "\nxllcorner " << x0 << "\nyllcorner "
        << y0 << "\ncellsize " << cell << "\n";
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) out << f.At(x, y) << ' ';
        out << '\n';
    }
}

struct LightCase {
    double azimuth, altitude;
};

class HillshadeTest : public ::testing::TestWithParam<LightCase> {};

// Within one grey level of gdaldem hillshade (its default z factor and scale) on 99.9 % of the
// interior cells, where gdaldem computes without -compute_edges.
TEST_P(HillshadeTest, MatchesGdaldemOnTheInterior) {
    if (!fixture::OnPath("gdaldem")) GTEST_SKIP() << "gdaldem is not installed";
    const LightCase c = GetParam();
    fixture::TempDir dir;
    const HeightField f = Field(150, 110, Hills);
    WriteGrid(f, 10, 500000, 4000000, dir / "dem.asc");
    const std::string az = std::to_string(c.azimuth), alt = std::to_string(c.altitude);
    const fixture::TResult run =
        fixture::RunTool({"gdaldem", "hillshade", "-q", "-az", az, "-alt", alt,
                          (dir / "dem.asc").string(), (dir / "shade.tif").string()});
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    const ElevationRaster theirs = ReadElevation((dir / "shade.tif").string());
    const std::vector<std::uint8_t> ours =
        Hillshade(f, CellMask(), {10, 10, 1}, c.azimuth, c.altitude);
    int close = 0, total = 0;
    for (int y = 1; y + 1 < f.height; ++y)
        for (int x = 1; x + 1 < f.width; ++x) {
            ++total;
            const double d =
                double(ours[std::size_t(y) * 150 + std::size_t(x)]) - theirs.field.At(x, y);
            if (std::abs(d) <= 1) ++close;
        }
    EXPECT_GE(close, 0.999 * total) << close << " of " << total;
}

INSTANTIATE_TEST_SUITE_P(Lights, HillshadeTest,
                         ::testing::Values(LightCase{315, 45}, LightCase{90, 20},
                                           LightCase{200, 70}, LightCase{33, 5}));

// A LINESTRING's points from a WKT in a CSV line.
std::vector<std::pair<double, double>> LinePoints(const std::string& line) {
    std::vector<std::pair<double, double>> points;
    const std::size_t open = line.find('('), close = line.find(')');
    if (open == std::string::npos || close == std::string::npos) return points;
    std::stringstream in(line.substr(open + 1, close - open - 1));
    std::string pair;
    while (std::getline(in, pair, ',')) {
        std::stringstream xy(pair);
        double x = 0, y = 0;
        if (xy >> x >> y) points.emplace_back(x, y);
    }
    return points;
}

double SegmentDistance(double px, double py, std::pair<double, double> a,
                       std::pair<double, double> b) {
    const double dx = b.first - a.first, dy = b.second - a.second;
    const double length = dx * dx + dy * dy;
    const double t =
        length > 0 ? std::clamp(((px - a.first) * dx + (py - a.second) * dy) / length, 0.0, 1.0)
                   : 0;
    return std::hypot(px - (a.first + t * dx), py - (a.second + t * dy));
}

// Every vertex of our contour lines lies within half a cell of one of gdal_contour's at the same
// level, on the same DEM.
TEST(ContourTest, VerticesLieOnGdalContoursLines) {
    if (!fixture::OnPath("gdal_contour")) GTEST_SKIP() << "gdal_contour is not installed";
    fixture::TempDir dir;
    constexpr double cell = 10, x0 = 500000, y0 = 4000000;
    const HeightField f = Field(90, 70, Hills);
    WriteGrid(f, cell, x0, y0, dir / "dem.asc");
    const fixture::TResult run = fixture::RunTool(
        {"gdal_contour", "-q", "-i", "10", "-a", "level", "-f", "CSV", "-lco", "GEOMETRY=AS_WKT",
         (dir / "dem.asc").string(), (dir / "lines.csv").string()});
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    std::map<long, std::vector<std::vector<std::pair<double, double>>>> theirs;
    std::ifstream in(dir / "lines.csv");
    for (std::string line; std::getline(in, line);) {
        const std::size_t comma = line.rfind(',');
        if (line.find("LINESTRING") == std::string::npos || comma == std::string::npos) continue;
        theirs[std::lround(std::stod(line.substr(comma + 1)))].push_back(LinePoints(line));
    }
    ASSERT_FALSE(theirs.empty());
    const std::vector<ContourSegment> ours = TraceContours(f, CellMask(), 10, 1'000'000);
    ASSERT_GT(ours.size(), 100u);
    for (const ContourSegment& s : ours) {
        const auto& lines = theirs[long(s.level * 10)];
        for (const auto& [cx, cy] : {std::pair{s.x0, s.y0}, std::pair{s.x1, s.y1}}) {
            // A cell's height stands at its centre.
            const double px = x0 + (cx + 0.5) * cell, py = y0 + (f.height - cy - 0.5) * cell;
            double nearest = 1e30;
            for (const auto& l : lines)
                for (std::size_t i = 0; i + 1 < l.size(); ++i)
                    nearest = std::min(nearest, SegmentDistance(px, py, l[i], l[i + 1]));
            ASSERT_LE(nearest, cell / 2) << "level " << s.level * 10 << " at " << cx << ", " << cy;
        }
    }
}

// A square of cells on one level has none; a cell without a height makes its squares have none.
TEST(ContourTest, FlatSquaresAndMissingCornersHaveNone) {
    const HeightField flat = Field(5, 5, [](int, int) { return 10.0; });
    EXPECT_TRUE(TraceContours(flat, CellMask(), 5, 100).empty());
    const HeightField slope = Field(5, 5, [](int x, int) { return x * 1.0 + 0.5; });
    EXPECT_EQ(TraceContours(slope, CellMask(), 1, 100).size(), 4u * 4u);
    CellMask holed(5, 5, true);
    holed.Clear(2, 2);
    // The four squares about the hole lose one segment each.
    EXPECT_EQ(TraceContours(slope, holed, 1, 100).size(), 4u * 4u - 4u);
    EXPECT_EQ(TraceContours(slope, CellMask(), 1, 5).size(), 5u);
}

// ---- on the grid

TGLMesh1 FlatGrid(int n) {
    TGLMesh1 mesh;
    mesh.BuildFromHeights(std::uint8_t(n), std::uint8_t(n), 7, 7, 8, 8, 1,
                          [](int, int) -> std::optional<float> { return 0.0f; });
    for (TMeshVertex& v : mesh.Vertices) v.Color = {1, 0.5f, 0.25f};
    return mesh;
}

// Each vertex takes the mean of the cells about its sample: a map dark on its left half darkens
// the vertices over it and keeps the rest.
TEST(BakeTest, VerticesTakeTheMeanOfTheirCells) {
    TGLMesh1 mesh = FlatGrid(4);
    std::vector<float> factor(64, 1.0f);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 4; ++x) factor[std::size_t(y * 8 + x)] = 0.25f;
    BakeCellFactor(mesh, 4, 4, 8, 8, factor);
    for (const TMeshVertex& v : mesh.Vertices) {
        const double u = v.TexCoord.U * 8;
        // Samples at cells 0, 2, 4, 6, each the mean of the cells within one of it.
        const double expected = u < 3 ? 0.25 : u < 5 ? (0.25 + 2) / 3 : 1;
        EXPECT_NEAR(v.Color.R, expected, 1e-6) << u;
        EXPECT_NEAR(v.Color.G, 0.5 * expected, 1e-6) << u;
    }
}

// Lines lie on the triangles, a lift above them; a level every K-th is thick.
TEST(LayContoursTest, LinesLieOnTheGridAndEveryKthIsThick) {
    const TGLMesh1 mesh = FlatGrid(5);
    const std::vector<ContourSegment> segments = {{1, 1, 3, 1, 2}, {1, 2, 1, 5, 3}};
    const TContourLines lines = LayContours(mesh, 5, 5, 8, 8, segments, 2);
    ASSERT_FALSE(lines.thick.empty());
    ASSERT_FALSE(lines.thin.empty());
    for (const TVector3f& p : lines.thick) {
        EXPECT_GT(p.Y, 0);
        EXPECT_LT(p.Y, 0.05);
        EXPECT_NEAR(p.Z, 1 * 7.0 / 8 - 3.5, 1e-5);
    }
    for (const TVector3f& p : lines.thin) EXPECT_NEAR(p.X, 1 * 7.0 / 8 - 3.5, 1e-5);
}

} // namespace
