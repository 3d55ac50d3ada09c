// An elevation raster's print files in process: rasters GDAL's writers make here (a UTM
// GeoTIFF, a 16-bit PNG without georeferencing, an SRTM tile, the sample model) read as the
// export reads them (ReadHeightSource), meshed by MakePrint and encoded, the STL and OBJ read
// back. The true-scale corners and heights are worked by hand; missing cells are checked to leave
// a hole in a surface and to sit at the base of a solid that admesh finds closed; the error bound
// on 16-bit heights is measured by rasterising the written surface at every cell. What the
// program says and how it ends is dem_test.cpp's.

#include "Fixtures.h"
#include "MeshCheck.h"
#include "RasterFiles.h"
#include "SampleDemFacts.h"
#include "print/Print.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using fixture::TRaster;
using fixture::Write;

namespace {

// ---- the print, as --export makes it

// The print of the map file, at the export's defaults but for the bound.
PrintRequest RequestOf(const fs::path& map, double maxError) {
    PrintRequest request;
    request.source = ReadHeightSource(map.string());
    request.maxError = maxError;
    return request;
}

PrintResult Encoded(PrintRequest request, TMeshFormat format) {
    request.format = format;
    PrintResult result = MakePrint(std::move(request));
    EXPECT_FALSE(result.bytes.empty());
    return result;
}

// ---- binary STL

using Vec3 = std::array<double, 3>;
using Triangle = std::array<Vec3, 3>;

// A binary STL's facets, each by its corners as written.
std::vector<Triangle> StlTriangles(const std::string& bytes) {
    return fixture::ReadStl(bytes).corners;
}

bool HasVertex(const std::vector<Triangle>& triangles, const Vec3& p, double tolerance = 1e-3) {
    for (const Triangle& t : triangles)
        for (const Vec3& v : t)
            if (std::abs(v[0] - p[0]) < tolerance && std::abs(v[1] - p[1]) < tolerance &&
                std::abs(v[2] - p[2]) < tolerance)
                return true;
    return false;
}

double Highest(const std::vector<Triangle>& triangles) {
    double z = -1e300;
    for (const Triangle& t : triangles)
        for (const Vec3& v : t) z = std::max(z, v[2]);
    return z;
}

// Whether the point lies in or on the triangle, seen from above.
bool Covers(const Triangle& t, double x, double y) {
    const auto side = [&](const Vec3& a, const Vec3& b) {
        return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
    };
    const double u = side(t[0], t[1]), v = side(t[1], t[2]), w = side(t[2], t[0]);
    const double e = 1e-6;
    return (u >= -e && v >= -e && w >= -e) || (u <= e && v <= e && w <= e);
}

// admesh's exact edge check finds nothing to repair in the STL's bytes: the solid is closed and
// consistently wound.
void ExpectAdmeshClosed(const fs::path& stl, const std::string& bytes) {
    std::ofstream(stl, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    const fixture::TAdmesh admesh = fixture::Admesh(stl);
    if (!admesh.ran) GTEST_SKIP() << "admesh is not installed (Debian: admesh)";
    EXPECT_TRUE(admesh.Closed()) << admesh.report;
}

// ---- true scale

// 3 x 2 cells of UTM zone 33 N, 30 m across and `cellY` m down; heights 100 .. 130 m.
constexpr double Heights[2][3] = {{100, 110, 130}, {106, 118, 124}};

TRaster UtmCells(double cellY) {
    TRaster r;
    r.transform = std::array<double, 6>{500000, 30, 0, 5000000, 0, -cellY};
    r.epsg = 32633;
    r.value = [](int x, int y) { return Heights[y][x]; };
    return r;
}

struct ScaleCase {
    const char* name;
    std::optional<double> exaggeration; // --z-exaggeration
    std::optional<double> heightMm;     // --height-mm
    double cellY;
    double widthMm;
    double scale;    // the 1 : N stated
    double reliefMm; // H
    double depthMm;  // the print's extent along y
    std::vector<PrintNotice> notices;
};

class TrueScaleTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(TrueScaleTest, PutsEachCellAtTheGroundsScale) {
    const ScaleCase& c = GetParam();
    fixture::TempDir dir;
    Write(UtmCells(c.cellY), dir / "dem.tif");
    PrintRequest request = RequestOf(dir / "dem.tif", 0.001);
    request.frame.widthMm = c.widthMm;
    request.exaggerationGiven = c.exaggeration.has_value();
    request.zExaggeration = c.exaggeration.value_or(1);
    request.reliefGiven = c.heightMm.has_value();
    request.frame.reliefMm = c.heightMm.value_or(request.frame.reliefMm);
    const PrintResult result = Encoded(std::move(request), TMeshFormat::Stl);
    EXPECT_EQ(result.notices, c.notices);
    ASSERT_TRUE(result.scale);
    EXPECT_NEAR(result.scale->denominator, c.scale, 0.5);
    EXPECT_NEAR(result.reliefMm, c.reliefMm, 0.01);
    const std::vector<Triangle> mesh = StlTriangles(result.bytes);
    ASSERT_FALSE(mesh.empty());
    const double base = 2;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const Vec3 p{x * c.widthMm / 2, (1 - y) * c.depthMm,
                         base + (Heights[y][x] - 100) / 30 * c.reliefMm};
            EXPECT_TRUE(HasVertex(mesh, p))
                << "cell " << x << ", " << y << " not at " << p[0] << ", " << p[1] << ", " << p[2];
        }
    EXPECT_NEAR(Highest(mesh), base + c.reliefMm, 1e-3);
}

// 60 m across print 100 mm wide: 1 : 600, and the 30 m of relief 50 mm times X.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrueScaleTest,
    ::testing::Values(
        ScaleCase{"Plain", {}, {}, 30, 100, 600, 50, 50, {}},
        ScaleCase{"Exaggerated", 2, {}, 30, 100, 600, 100, 50, {}},
        ScaleCase{"TallCells", {}, {}, 60, 100, 600, 50, 100, {}},
        ScaleCase{"HeightGiven", 3, 7, 30, 100, 600, 7, 50, {PrintNotice::ExaggerationUnderRelief}},
        ScaleCase{"HeightGivenAlone", {}, 7, 30, 100, 600, 7, 50, {}},
        ScaleCase{"Narrower", {}, {}, 30, 50, 1200, 25, 25, {}}),
    [](const auto& p) { return std::string(p.param.name); });

// The colours of a file's vertices by their height: matplotlib's terrain ramp, its first entry
// (0.2, 0.2, 0.6) at the lowest, its last (1, 1, 1) at the highest.
TEST(ElevationPrint, AColouredFileTakesTheTerrainRampByHeight) {
    fixture::TempDir dir;
    Write(UtmCells(30), dir / "dem.tif");
    std::istringstream in(Encoded(RequestOf(dir / "dem.tif", 0.001), TMeshFormat::Obj).bytes);
    int seen = 0;
    for (std::string line; std::getline(in, line);) {
        double x, y, z, red, green, blue;
        if (std::sscanf(line.c_str(), "v %lf %lf %lf %lf %lf %lf", &x, &y, &z, &red, &green,
                        &blue) != 6)
            continue;
        const std::array<double, 3> colour{red, green, blue};
        if (std::abs(z - 2) < 1e-4) {
            EXPECT_NEAR(colour[0], 0.2, 1e-3);
            EXPECT_NEAR(colour[1], 0.2, 1e-3);
            EXPECT_NEAR(colour[2], 0.6, 1e-3);
            ++seen;
        } else if (std::abs(z - 52) < 1e-4) {
            for (const double c : colour) EXPECT_NEAR(c, 1, 1e-3);
            ++seen;
        }
    }
    EXPECT_EQ(seen, 2);
}

TEST(ElevationPrint, ARasterWithoutGeoreferencingKeepsTheFramesHeight) {
    fixture::TempDir dir;
    Write(fixture::Ramp16(), dir / "ramp.png");
    PrintRequest request = RequestOf(dir / "ramp.png", 0.002);
    request.solid = true;
    const PrintResult result = Encoded(std::move(request), TMeshFormat::Stl);
    EXPECT_FALSE(result.scale) << "a scale for a raster with no georeference";
    const std::vector<Triangle> mesh = StlTriangles(result.bytes);
    EXPECT_NEAR(Highest(mesh), 2 + 10, 1e-3);
    // the values, not a luminance: the highest cell 2521 at the top, the lowest 0 at the base
    EXPECT_TRUE(HasVertex(mesh, {100, 0, 12}));
    EXPECT_TRUE(HasVertex(mesh, {0, 60, 2}));
    EXPECT_TRUE(HasVertex(mesh, {40, 60, 2 + 400.0 / 2521 * 10}));
}

// ---- the error bound on 16-bit heights

// 200 x 150 whole numbers over most of 0..65535: a smooth relief with a ripple of +-90 on it, a
// ripple 8 bits would flatten (one step of 256 levels is about 250), so that the finer bounds
// below hold only on the raster's own values.
double Fine16(int x, int y) {
    const double u = x / 199.0, w = y / 149.0;
    const double relief = 0.6 * (1 - std::cos(M_PI * u)) / 2 + 0.4 * w * w +
                          0.12 * std::sin(2 * M_PI * u) * std::sin(M_PI * w);
    return std::round(1500 + 62000 * relief + 90 * std::sin(0.9 * x) * std::cos(0.8 * y));
}

class SixteenBitErrorTest : public ::testing::TestWithParam<double> {};

// Every cell under the written surface, within E x H of the height the frame gives it (H the
// frame's 10 mm: the PNG has no ground scale), and the max error stated the one measured here.
TEST_P(SixteenBitErrorTest, HoldsAtEveryCell) {
    const double maxError = GetParam();
    fixture::TempDir dir;
    TRaster r;
    r.driver = "PNG";
    r.type = GDT_UInt16;
    r.width = 200;
    r.height = 150;
    r.value = Fine16;
    Write(r, dir / "fine.png");
    const PrintResult result = Encoded(RequestOf(dir / "fine.png", maxError), TMeshFormat::Obj);
    double lo = 1e300, hi = -1e300;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            lo = std::min(lo, Fine16(x, y));
            hi = std::max(hi, Fine16(x, y));
        }
    ASSERT_GT(lo, 0);
    ASSERT_LT(hi, 65535);
    ASSERT_GT(hi - lo, 0.9 * 65535);
    const double base = 2, reliefMm = 10;
    const fixture::TMesh mesh = fixture::ReadObj(result.bytes);
    ASSERT_FALSE(mesh.triangles.empty());
    const fixture::TCellErrors errors =
        fixture::CellErrors(mesh, r.width, r.height, 100.0 / (r.width - 1), [&](int x, int y) {
            return base + (Fine16(x, y) - lo) / (hi - lo) * reliefMm;
        });
    EXPECT_EQ(errors.facingDown, 0);
    const double bound = maxError * reliefMm + 2e-5; // positions are floats in mm
    double measured = 0;
    long uncovered = 0, over = 0;
    for (std::size_t i = 0; i < errors.worst.size(); ++i) {
        uncovered += errors.worst[i] < 0;
        over += errors.worst[i] > bound;
        measured = std::max(measured, errors.worst[i]);
    }
    EXPECT_EQ(uncovered, 0) << "cells under no triangle";
    EXPECT_EQ(over, 0) << "cells farther than " << bound << " mm; the farthest " << measured;
    const double reported = result.maxError * reliefMm;
    EXPECT_NEAR(reported, measured, 1e-3 * measured + 2e-5);
}

INSTANTIATE_TEST_SUITE_P(Bounds, SixteenBitErrorTest, ::testing::Values(0.01, 0.002, 0.0005),
                         [](const auto& p) {
                             std::string name = std::to_string(p.param);
                             std::replace(name.begin(), name.end(), '.', '_');
                             return "E" + name;
                         });

// ---- an exaggeration without a ground scale

struct UnscaledCase {
    const char* name;
    const char* map;
    std::optional<double> exaggeration; // --z-exaggeration
    std::optional<double> heightMm;     // --height-mm
    double reliefMm;
    bool notice; // that there is no ground scale, so the exaggeration is not used
    friend void PrintTo(const UnscaledCase& c, std::ostream* os) { *os << c.name; }
};

class UnscaledExaggerationTest : public ::testing::TestWithParam<UnscaledCase> {};

// A map without georeferencing keeps the frame's relief, whatever the exaggeration asks; the
// print says so and is still made.
TEST_P(UnscaledExaggerationTest, KeepsTheFramesReliefAndSaysSo) {
    const UnscaledCase& c = GetParam();
    fixture::TempDir dir;
    fixture::WriteUnscaledMaps(dir.Path());
    PrintRequest request = RequestOf(dir / c.map, 0.001);
    request.exaggerationGiven = c.exaggeration.has_value();
    request.zExaggeration = c.exaggeration.value_or(1);
    request.reliefGiven = c.heightMm.has_value();
    request.frame.reliefMm = c.heightMm.value_or(request.frame.reliefMm);
    const PrintResult result = Encoded(std::move(request), TMeshFormat::Stl);
    EXPECT_EQ(result.notices, c.notice ? std::vector{PrintNotice::ExaggerationWithoutScale}
                                       : std::vector<PrintNotice>{});
    EXPECT_GT(result.triangles, 0);
    EXPECT_NEAR(Highest(StlTriangles(result.bytes)), 2 + c.reliefMm, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnscaledExaggerationTest,
    ::testing::Values(UnscaledCase{"Png", "ramp.png", 3, {}, 10, true},
                      UnscaledCase{"PngWithoutTheOption", "ramp.png", {}, {}, 10, false},
                      // given as its default, it is still given
                      UnscaledCase{"PngAtOne", "ramp.png", 1, {}, 10, true},
                      UnscaledCase{"PngWithHeight", "ramp.png", 3, 4, 4, true},
                      UnscaledCase{"Bmp", "ramp.bmp", 3, {}, 10, true}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- missing cells

TEST(ElevationPrint, ASurfaceLeavesAMissingCellOut) {
    fixture::TempDir dir;
    Write(fixture::Holed(), dir / "holed.tif");
    const PrintResult result = Encoded(RequestOf(dir / "holed.tif", 0.001), TMeshFormat::Stl);
    const std::vector<Triangle> mesh = StlTriangles(result.bytes);
    ASSERT_FALSE(mesh.empty());
    const double step = 100.0 / 5;
    const double x = 2 * step, y = (4 - 2) * step;
    for (const Triangle& t : mesh) EXPECT_FALSE(Covers(t, x, y)) << "a triangle over the hole";
    // the figures count the vertices the triangles use
    std::vector<Vec3> used;
    for (const Triangle& t : mesh)
        for (const Vec3& v : t)
            if (std::find(used.begin(), used.end(), v) == used.end()) used.push_back(v);
    EXPECT_EQ(std::size_t(result.triangles), mesh.size());
    EXPECT_EQ(std::size_t(result.vertices), used.size());
    // the cells around it are still there
    for (const std::array<int, 2>& cell : {std::array<int, 2>{0, 0}, {5, 4}, {3, 2}, {2, 1}}) {
        const double cx = cell[0] * step, cy = (4 - cell[1]) * step;
        EXPECT_TRUE(std::any_of(mesh.begin(), mesh.end(),
                                [&](const Triangle& t) { return Covers(t, cx, cy); }))
            << cell[0] << ", " << cell[1];
    }
}

TEST(ElevationPrint, ASolidPutsAMissingCellAtItsBaseAndStaysClosed) {
    fixture::TempDir dir;
    Write(fixture::Holed(), dir / "holed.tif");
    PrintRequest request = RequestOf(dir / "holed.tif", 0.001);
    request.solid = true;
    const PrintResult result = Encoded(std::move(request), TMeshFormat::Stl);
    const std::vector<Triangle> mesh = StlTriangles(result.bytes);
    const double step = 100.0 / 5;
    EXPECT_TRUE(HasVertex(mesh, {2 * step, 2 * step, 2}));
    ExpectAdmeshClosed(dir / "out.stl", result.bytes);
}

// An SRTM tile written by hand: 1201 x 1201 big-endian int16 over 45-46 N, 6-7 E, a plane with
// one cell missing (-32768).
void WriteSrtmTile(const fs::path& path) {
    constexpr int side = 1201;
    std::vector<char> bytes;
    bytes.reserve(std::size_t(side) * side * 2);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const std::uint16_t v =
                x == 600 && y == 300 ? std::uint16_t(0x8000) : std::uint16_t(x * 3 - y * 2 + 250);
            bytes.push_back(static_cast<char>(v >> 8));
            bytes.push_back(static_cast<char>(v & 0xff));
        }
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// The hole at cell (600, 300) of the SRTM tile's print: at the base of a solid that admesh finds
// closed, or under no triangle of a surface whose cells beside it are covered.
void ExpectSrtmHole(const std::vector<Triangle>& mesh, bool solid, const fs::path& stl,
                    const std::string& bytes) {
    const double step = 100.0 / 1200;
    const double hx = 600 * step;
    double top = -1e300;
    for (const Triangle& t : mesh)
        for (const Vec3& v : t) top = std::max(top, v[1]);
    // rows at the ground's scale: a degree of latitude is longer than one of longitude here
    const double hy = top * (1200 - 300) / 1200;
    if (solid) {
        EXPECT_TRUE(HasVertex(mesh, {hx, hy, 2}, 0.01));
        ExpectAdmeshClosed(stl, bytes);
        return;
    }
    for (const Triangle& t : mesh) ASSERT_FALSE(Covers(t, hx, hy)) << "a triangle over the hole";
    EXPECT_TRUE(std::any_of(mesh.begin(), mesh.end(),
                            [&](const Triangle& t) { return Covers(t, hx + 3 * step, hy); }));
}

TEST(ElevationPrint, AnSrtmTileHasAHoleAsASurfaceIsClosedAsASolidAndPrintsAtTheEllipsoidsScale) {
    fixture::TempDir dir;
    WriteSrtmTile(dir / "N45E006.hgt");
    // One degree of longitude at 45.5 N on WGS 84, N cos phi pi / 180, spans the 100 mm.
    const double a = 6378137, f = 1 / 298.257223563, e2 = f * (2 - f);
    const double phi = 45.5 * M_PI / 180;
    const double degree =
        a / std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi)) * std::cos(phi) * M_PI / 180;
    const double denominator = degree * 1000 / 100;
    const double reliefMm = (3600 + 2400) * 1000 / denominator;
    for (const bool solid : {false, true}) {
        SCOPED_TRACE(solid ? "solid" : "surface");
        PrintRequest request = RequestOf(dir / "N45E006.hgt", 0.002);
        request.solid = solid;
        const PrintResult result = Encoded(std::move(request), TMeshFormat::Stl);
        ASSERT_TRUE(result.scale);
        EXPECT_NEAR(result.scale->denominator, denominator, denominator * 0.001);
        EXPECT_NEAR(result.reliefMm, reliefMm, reliefMm * 0.001);
        const std::vector<Triangle> mesh = StlTriangles(result.bytes);
        ASSERT_FALSE(mesh.empty());
        ExpectSrtmHole(mesh, solid, dir / "out.stl", result.bytes);
    }
}

// ---- the sample model, whose picture the README shows (tools/SampleDem.h)

// The top of the mesh over the point: the highest triangle there.
double TopAt(const std::vector<Triangle>& mesh, const std::array<double, 2>& p) {
    double top = -1;
    for (const Triangle& t : mesh) {
        const double det =
            (t[1][0] - t[0][0]) * (t[2][1] - t[0][1]) - (t[1][1] - t[0][1]) * (t[2][0] - t[0][0]);
        if (std::abs(det) < 1e-12 || !Covers(t, p[0], p[1])) continue;
        const double a = ((t[1][0] - p[0]) * (t[2][1] - p[1]) -
                          (t[1][1] - p[1]) * (t[2][0] - p[0])) /
                         det,
                     b = ((t[2][0] - p[0]) * (t[0][1] - p[1]) -
                          (t[2][1] - p[1]) * (t[0][0] - p[0])) /
                         det;
        top = std::max(top, a * t[0][2] + b * t[1][2] + (1 - a - b) * t[2][2]);
    }
    return top;
}

// At the ground's scale: 255 cells of 30 m across 100 mm is 1 : 76500, and the relief its heights
// at that scale; the lake's cells at the base of a solid that admesh finds closed, its peak at the
// top.
TEST(SampleDemPrint, IsAClosedSolidAtItsScaleWithTheLakeAtTheBase) {
    fixture::TempDir dir;
    ASSERT_EQ(sampledem::WriteGeoTiff((dir / "dem.tif").string()), "");
    const fixture::TSampleFacts facts = fixture::SampleFacts();
    // a lake of a few thousand cells, its centre one of them
    ASSERT_GT(facts.lakeCells, 1000);
    ASSERT_LT(facts.lakeCells, sampledem::Size * sampledem::Size / 8);
    ASSERT_EQ(sampledem::Height(facts.lakeCentre[0], facts.lakeCentre[1]), sampledem::NoData);
    const double maxError = 0.002;
    PrintRequest request = RequestOf(dir / "dem.tif", maxError);
    request.solid = true;
    const PrintResult result = Encoded(std::move(request), TMeshFormat::Stl);
    const double denominator = (sampledem::Size - 1) * sampledem::CellMetres * 1000 / 100;
    const double reliefMm = (double(facts.high) - double(facts.low)) * 1000 / denominator;
    ASSERT_TRUE(result.scale);
    EXPECT_NEAR(result.scale->denominator, denominator, 0.5);
    EXPECT_NEAR(result.reliefMm, reliefMm, 0.01);
    const std::vector<Triangle> mesh = StlTriangles(result.bytes);
    ASSERT_FALSE(mesh.empty());
    ExpectAdmeshClosed(dir / "dem.stl", result.bytes);
    const double step = 100.0 / (sampledem::Size - 1);
    const auto at = [&](const std::array<int, 2>& cell) {
        return std::array<double, 2>{cell[0] * step, (sampledem::Size - 1 - cell[1]) * step};
    };
    EXPECT_TRUE(HasVertex(mesh, {at(facts.peak)[0], at(facts.peak)[1], 2 + reliefMm}, 2e-3));
    // the top of the solid over the lake's centre
    EXPECT_NEAR(TopAt(mesh, at(facts.lakeCentre)), 2, maxError * reliefMm + 1e-4);
}

} // namespace

namespace {

// The sample model's surface at E 0.01 and 0.002, read back from the STL (and from the GLB, in
// metres): every cell with a height under a
// triangle (the lake's shore too: it is the mask's boundary that the mesher keeps), no lake cell
// under one, and every cell within the bound as the file's floats put it, the report's figure
// that very measurement.
TEST(SampleDemPrint, ASurfaceKeepsEveryCellAroundTheLakeWithinTheBoundAsWritten) {
    fixture::TempDir dir;
    ASSERT_EQ(sampledem::WriteGeoTiff((dir / "dem.tif").string()), "");
    const fixture::TSampleFacts facts = fixture::SampleFacts();
    const struct {
        double maxError;
        TMeshFormat format;
    } cases[] = {{0.01, TMeshFormat::Stl}, {0.002, TMeshFormat::Stl}, {0.002, TMeshFormat::Glb}};
    for (const auto& [maxError, format] : cases) {
        SCOPED_TRACE(testing::Message() << maxError << (format == TMeshFormat::Glb ? " GLB" : ""));
        const PrintResult result = Encoded(RequestOf(dir / "dem.tif", maxError), format);
        fixture::TMesh mesh = format == TMeshFormat::Glb ? fixture::ReadGlb(result.bytes)
                                                         : fixture::ReadStl(result.bytes);
        // GLB's metres, Y up, back to the print's millimetres, Z up, in double precision.
        if (format == TMeshFormat::Glb)
            for (fixture::Vec3& p : mesh.positions) p = {p[0] * 1000, -p[2] * 1000, p[1] * 1000};
        const double step = 100.0 / (sampledem::Size - 1), reliefMm = result.reliefMm;
        // Rows at the ground's scale, which the grid of the check spaces as columns: a horizontal
        // stretch, which leaves vertical distances as they are.
        ASSERT_TRUE(result.scale);
        for (fixture::Vec3& p : mesh.positions) p[1] *= 100.0 / result.scale->depthMm;
        const double span = double(facts.high) - double(facts.low);
        const fixture::TCellErrors errors =
            fixture::CellErrors(mesh, sampledem::Size, sampledem::Size, step, [&](int x, int y) {
                return 2 + (double(float(sampledem::Height(x, y))) - facts.low) / span * reliefMm;
            });
        // Which cells a triangle holds, on the grid itself: the corners are cells, each found
        // from its floats to the nearest, and a cell on a side or a corner is held.
        std::vector<char> held(std::size_t(sampledem::Size) * sampledem::Size, 0);
        for (const auto& t : mesh.triangles) {
            std::array<std::array<long, 2>, 3> c{};
            for (int k = 0; k < 3; ++k) {
                const fixture::Vec3& p = mesh.positions[std::size_t(t[std::size_t(k)])];
                c[std::size_t(k)] = {std::lround(p[0] / step),
                                     sampledem::Size - 1 - std::lround(p[1] / step)};
            }
            const auto side = [](const std::array<long, 2>& a, const std::array<long, 2>& b, long x,
                                 long y) {
                return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
            };
            for (long y = std::min({c[0][1], c[1][1], c[2][1]});
                 y <= std::max({c[0][1], c[1][1], c[2][1]}); ++y)
                for (long x = std::min({c[0][0], c[1][0], c[2][0]});
                     x <= std::max({c[0][0], c[1][0], c[2][0]}); ++x) {
                    const long u = side(c[0], c[1], x, y), v = side(c[1], c[2], x, y),
                               w = side(c[2], c[0], x, y);
                    if ((u >= 0 && v >= 0 && w >= 0) || (u <= 0 && v <= 0 && w <= 0))
                        held[std::size_t(y) * sampledem::Size + std::size_t(x)] = 1;
                }
        }
        long lost = 0, lakeCovered = 0;
        double measured = 0;
        for (int y = 0; y < sampledem::Size; ++y)
            for (int x = 0; x < sampledem::Size; ++x) {
                const double worst = errors.worst[std::size_t(y) * sampledem::Size + x];
                const bool lake = float(sampledem::Height(x, y)) == float(sampledem::NoData);
                const bool under = held[std::size_t(y) * sampledem::Size + x] != 0;
                if (lake) {
                    lakeCovered += under;
                } else {
                    lost += !under;
                    measured = std::max(measured, worst);
                }
            }
        EXPECT_EQ(errors.facingDown, 0);
        EXPECT_EQ(lost, 0) << "cells with a height under no triangle";
        EXPECT_EQ(lakeCovered, 0) << "lake cells under a triangle";
        EXPECT_LE(measured, maxError * reliefMm) << "the farthest cell, in mm";
        EXPECT_NEAR(result.maxError * reliefMm, measured, 1e-6 * reliefMm);
    }
}

} // namespace
