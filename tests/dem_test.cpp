// Elevation rasters on the command line, from outside: the program run on rasters that GDAL's
// writers make here (a UTM GeoTIFF, a 16-bit PNG without georeferencing), its STL read back.
// The true-scale corners and heights are worked by hand; missing cells are checked to leave a
// hole in a surface and to sit at the base of a solid that admesh finds closed; the error bound
// on 16-bit heights is measured by rasterising the written surface at every cell.

#include "Fixtures.h"
#include "MeshCheck.h"
#include "Process.h"
#include "tools/SampleDem.h"

#include <QImage>

#include <gdal.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using TRun = fixture::TResult;

// The program in folder with args, no display, in English.
TRun RunProgram(const fs::path& folder, const std::vector<std::string>& args) {
    return fixture::RunHeadless(KOBERAN_PROGRAM, folder, args);
}

// ---- fixtures through GDAL

struct TRaster {
    std::string driver = "GTiff";
    int width = 3, height = 2;
    GDALDataType type = GDT_Float32;
    std::optional<std::array<double, 6>> transform;
    int epsg = 0;
    std::optional<double> nodata;
    std::function<double(int x, int y)> value;
};

struct Closer {
    void operator()(void* dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<void, Closer>;

void Write(const TRaster& r, const fs::path& path) {
    static std::once_flag once;
    std::call_once(once, [] { GDALAllRegister(); });
    Dataset source(
        GDALCreate(GDALGetDriverByName("MEM"), "", r.width, r.height, 1, r.type, nullptr));
    ASSERT_TRUE(source);
    GDALRasterBandH band = GDALGetRasterBand(source.get(), 1);
    std::vector<double> row(std::size_t(r.width));
    for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) row[std::size_t(x)] = r.value(x, y);
        ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, y, r.width, 1, row.data(), r.width, 1,
                               GDT_Float64, 0, 0),
                  CE_None);
    }
    if (r.nodata) GDALSetRasterNoDataValue(band, *r.nodata);
    if (r.transform) {
        std::array<double, 6> t = *r.transform;
        GDALSetGeoTransform(source.get(), t.data());
    }
    if (r.epsg) {
        OGRSpatialReferenceH crs = OSRNewSpatialReference(nullptr);
        ASSERT_EQ(OSRImportFromEPSG(crs, r.epsg), OGRERR_NONE);
        GDALSetSpatialRef(source.get(), crs);
        OSRDestroySpatialReference(crs);
    }
    Dataset written(GDALCreateCopy(GDALGetDriverByName(r.driver.c_str()), path.c_str(),
                                   source.get(), FALSE, nullptr, nullptr, nullptr));
    ASSERT_TRUE(written);
}

// ---- binary STL

using Vec3 = std::array<double, 3>;
using Triangle = std::array<Vec3, 3>;

// A binary STL's facets, each by its corners as written.
std::vector<Triangle> ReadStl(const fs::path& path) {
    return fixture::ReadStl(fixture::ReadFile(path)).corners;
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

// admesh's exact edge check finds nothing to repair: the solid is closed and consistently wound.
void ExpectAdmeshClosed(const fs::path& stl) {
    const fixture::TAdmesh admesh = fixture::Admesh(stl);
    if (!admesh.ran) GTEST_SKIP() << "admesh is not installed (Debian: admesh)";
    EXPECT_TRUE(admesh.Closed()) << admesh.report;
}

// ---- true scale

// 3 x 2 cells of UTM zone 33 N, 30 m across and `cellY` m down; heights 100 .. 130 m.
constexpr double Heights[2][3] = {{100, 110, 130}, {106, 118, 124}};

struct ScaleCase {
    const char* name;
    std::vector<std::string> args;
    double cellY;
    double widthMm;
    double scale;                 // the 1 : N the report must state
    double reliefMm;              // H
    double depthMm;               // the print's extent along y
    const char* notice = nullptr; // a line before the report
};

class TrueScaleTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(TrueScaleTest, PutsEachCellAtTheGroundsScale) {
    const ScaleCase& c = GetParam();
    fixture::TempDir dir;
    TRaster r;
    r.transform = std::array<double, 6>{500000, 30, 0, 5000000, 0, -c.cellY};
    r.epsg = 32633;
    r.value = [](int x, int y) { return Heights[y][x]; };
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
    const std::vector<Triangle> mesh = ReadStl(dir / "out.stl");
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
    ::testing::Values(ScaleCase{"Plain", {}, 30, 100, 600, 50, 50},
                      ScaleCase{"Exaggerated", {"--z-exaggeration", "2"}, 30, 100, 600, 100, 50},
                      ScaleCase{"TallCells", {}, 60, 100, 600, 50, 100},
                      ScaleCase{"HeightGiven",
                                {"--height-mm", "7", "--z-exaggeration", "3"},
                                30,
                                100,
                                600,
                                7,
                                50,
                                "--z-exaggeration is not used: --height-mm sets the relief"},
                      ScaleCase{"HeightGivenAlone", {"--height-mm", "7"}, 30, 100, 600, 7, 50},
                      ScaleCase{"Narrower", {"--width-mm", "50"}, 30, 50, 1200, 25, 25}),
    [](const auto& p) { return std::string(p.param.name); });

// The colours of a file's vertices by their height: matplotlib's terrain ramp, its first entry
// (0.2, 0.2, 0.6) at the lowest, its last (1, 1, 1) at the highest.
TEST(ElevationTest, AColouredFileTakesTheTerrainRampByHeight) {
    fixture::TempDir dir;
    TRaster r;
    r.transform = std::array<double, 6>{500000, 30, 0, 5000000, 0, -30};
    r.epsg = 32633;
    r.value = [](int x, int y) { return Heights[y][x]; };
    Write(r, dir / "dem.tif");
    const TRun run =
        RunProgram(dir.Path(), {"--export", "out.obj", "--max-error", "0.001", "dem.tif"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::ifstream in(dir / "out.obj");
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

TEST(ElevationTest, ARasterWithoutGeoreferencingKeepsTheFramesHeight) {
    fixture::TempDir dir;
    TRaster r;
    r.driver = "PNG";
    r.type = GDT_UInt16;
    r.width = 6;
    r.height = 4;
    r.value = [](int x, int y) { return 100.0 * x * x + 7 * y; };
    Write(r, dir / "ramp.png");
    const TRun run = RunProgram(dir.Path(), {"--export", "out.stl", "--solid", "ramp.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("scale"), std::string::npos) << run.err;
    const std::vector<Triangle> mesh = ReadStl(dir / "out.stl");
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
// frame's 10 mm: the PNG has no ground scale), and the report's max error the one measured here.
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
    const TRun run = RunProgram(
        dir.Path(), {"--export", "out.obj", "--max-error", std::to_string(maxError), "fine.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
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
    std::ifstream in(dir / "out.obj");
    const fixture::TMesh mesh = fixture::ReadObj(
        std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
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
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.err, m, std::regex(R"(max error ([0-9.e-]+) of the relief)")))
        << run.err;
    const double reported = std::stod(m[1]) * reliefMm;
    EXPECT_NEAR(reported, measured, 1e-3 * measured + 2e-5) << run.err;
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
    std::vector<std::string> args;
    double reliefMm;
    bool notice; // "MAP: no ground scale, so --z-exaggeration is not used" before the report
    friend void PrintTo(const UnscaledCase& c, std::ostream* os) { *os << c.name; }
};

class UnscaledExaggerationTest : public ::testing::TestWithParam<UnscaledCase> {};

// A map without georeferencing keeps the frame's relief, whatever --z-exaggeration asks; the
// export says so in a line of its own and still succeeds.
TEST_P(UnscaledExaggerationTest, KeepsTheFramesReliefAndSaysSo) {
    const UnscaledCase& c = GetParam();
    fixture::TempDir dir;
    TRaster r;
    r.driver = "PNG";
    r.type = GDT_UInt16;
    r.width = 6;
    r.height = 4;
    r.value = [](int x, int y) { return 100.0 * x * x + 7 * y; };
    Write(r, dir / "ramp.png");
    fixture::Save(dir / "ramp.bmp", fixture::Encode(6, 4, {}, [](int x, int y) {
                      const auto v = static_cast<std::uint8_t>(40 * x + y);
                      return fixture::RGB{v, v, v};
                  }));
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
    EXPECT_NEAR(Highest(ReadStl(dir / "out.stl")), 2 + c.reliefMm, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnscaledExaggerationTest,
    ::testing::Values(
        UnscaledCase{"Png", "ramp.png", {"--z-exaggeration", "3"}, 10, true},
        UnscaledCase{"PngWithoutTheOption", "ramp.png", {}, 10, false},
        // given as its default, it is still given
        UnscaledCase{"PngAtOne", "ramp.png", {"--z-exaggeration", "1"}, 10, true},
        UnscaledCase{
            "PngWithHeight", "ramp.png", {"--height-mm", "4", "--z-exaggeration", "3"}, 4, true},
        UnscaledCase{"Bmp", "ramp.bmp", {"--z-exaggeration", "3"}, 10, true}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- missing cells

// 6 x 5 cells of 10 m, a dome, cell (2, 2) missing.
TRaster Holed() {
    TRaster r;
    r.width = 6;
    r.height = 5;
    r.transform = std::array<double, 6>{400000, 10, 0, 6000000, 0, -10};
    r.epsg = 32633;
    r.nodata = -9999;
    r.value = [](int x, int y) {
        return x == 2 && y == 2 ? -9999.0 : 50 - (x - 2.5) * (x - 2.5) - (y - 2) * (y - 2);
    };
    return r;
}

TEST(ElevationTest, ASurfaceLeavesAMissingCellOut) {
    fixture::TempDir dir;
    Write(Holed(), dir / "holed.tif");
    const TRun run =
        RunProgram(dir.Path(), {"--export", "out.stl", "--max-error", "0.001", "holed.tif"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<Triangle> mesh = ReadStl(dir / "out.stl");
    ASSERT_FALSE(mesh.empty());
    const double step = 100.0 / 5;
    const double x = 2 * step, y = (4 - 2) * step;
    for (const Triangle& t : mesh) EXPECT_FALSE(Covers(t, x, y)) << "a triangle over the hole";
    // the report counts the vertices the triangles use
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.err, m, std::regex(R"((\d+) triangles, (\d+) vertices)")));
    std::vector<Vec3> used;
    for (const Triangle& t : mesh)
        for (const Vec3& v : t)
            if (std::find(used.begin(), used.end(), v) == used.end()) used.push_back(v);
    EXPECT_EQ(std::stoul(m[1]), mesh.size());
    EXPECT_EQ(std::stoul(m[2]), used.size());
    // the cells around it are still there
    for (const std::array<int, 2>& cell : {std::array<int, 2>{0, 0}, {5, 4}, {3, 2}, {2, 1}}) {
        const double cx = cell[0] * step, cy = (4 - cell[1]) * step;
        EXPECT_TRUE(std::any_of(mesh.begin(), mesh.end(),
                                [&](const Triangle& t) { return Covers(t, cx, cy); }))
            << cell[0] << ", " << cell[1];
    }
}

TEST(ElevationTest, ASolidPutsAMissingCellAtItsBaseAndStaysClosed) {
    fixture::TempDir dir;
    Write(Holed(), dir / "holed.tif");
    const TRun run = RunProgram(
        dir.Path(), {"--export", "out.stl", "--solid", "--max-error", "0.001", "holed.tif"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<Triangle> mesh = ReadStl(dir / "out.stl");
    const double step = 100.0 / 5;
    EXPECT_TRUE(HasVertex(mesh, {2 * step, 2 * step, 2}));
    ExpectAdmeshClosed(dir / "out.stl");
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

TEST(ElevationTest, AnSrtmTileHasAHoleAsASurfaceIsClosedAsASolidAndPrintsAtTheEllipsoidsScale) {
    fixture::TempDir dir;
    WriteSrtmTile(dir / "N45E006.hgt");
    // One degree of longitude at 45.5 N on WGS 84, N cos phi pi / 180, spans the 100 mm.
    const double a = 6378137, f = 1 / 298.257223563, e2 = f * (2 - f);
    const double phi = 45.5 * M_PI / 180;
    const double degree =
        a / std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi)) * std::cos(phi) * M_PI / 180;
    const double denominator = degree * 1000 / 100;
    const double reliefMm = (3600 + 2400) * 1000 / denominator;
    const double step = 100.0 / 1200;
    const double hx = 600 * step;
    for (const bool solid : {false, true}) {
        SCOPED_TRACE(solid ? "solid" : "surface");
        std::vector<std::string> args = {"--export", "out.stl", "--max-error", "0.002",
                                         "N45E006.hgt"};
        if (solid) args.push_back("--solid");
        const TRun run = RunProgram(dir.Path(), args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::smatch m;
        ASSERT_TRUE(
            std::regex_search(run.err, m, std::regex(R"(scale 1 : (\d+), relief ([0-9.]+) mm)")))
            << run.err;
        EXPECT_NEAR(std::stod(m[1]), denominator, denominator * 0.001);
        EXPECT_NEAR(std::stod(m[2]), reliefMm, reliefMm * 0.001);
        const std::vector<Triangle> mesh = ReadStl(dir / "out.stl");
        ASSERT_FALSE(mesh.empty());
        double top = -1e300;
        for (const Triangle& t : mesh)
            for (const Vec3& v : t) top = std::max(top, v[1]);
        // rows at the ground's scale: a degree of latitude is longer than one of longitude here
        const double hy = top * (1200 - 300) / 1200;
        if (solid) {
            EXPECT_TRUE(HasVertex(mesh, {hx, hy, 2}, 0.01));
            ExpectAdmeshClosed(dir / "out.stl");
        } else {
            for (const Triangle& t : mesh)
                ASSERT_FALSE(Covers(t, hx, hy)) << "a triangle over the missing cell";
            EXPECT_TRUE(std::any_of(mesh.begin(), mesh.end(), [&](const Triangle& t) {
                return Covers(t, hx + 3 * step, hy);
            }));
        }
    }
}

// ---- the rendered frame

// The frame's pixels that are the background's (its top left corner's colour).
long BackgroundPixels(const QImage& image) {
    const QRgb background = image.pixel(0, 0);
    long count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) == background;
    return count;
}

TEST(ElevationRenderTest, DrawsTheHeightsAndLeavesMissingCellsUndrawn) {
    fixture::TempDir dir;
    TRaster r;
    r.width = 8;
    r.height = 8;
    r.nodata = -9999;
    r.value = [](int x, int y) { return 100.0 + 3 * x + 2 * y; };
    Write(r, dir / "whole.tif");
    r.value = [](int x, int y) {
        return x >= 2 && x < 6 && y >= 2 && y < 6 ? -9999.0 : 100.0 + 3 * x + 2 * y;
    };
    Write(r, dir / "holed.tif");
    QImage frames[2];
    const char* names[2] = {"whole", "holed"};
    for (int i = 0; i < 2; ++i) {
        const std::string map = std::string(names[i]) + ".tif",
                          out = std::string(names[i]) + ".png";
        const TRun run = RunProgram(dir.Path(), {"--render", out, "--filled", "--size", "160x120",
                                                 "--rotx", "90", "--distance", "8", map});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_TRUE(frames[i].load(QString::fromStdString((dir / out).string()))) << out;
        EXPECT_EQ(frames[i].size(), QSize(160, 120));
    }
    // Seen from above, the grid covers the frame's middle; a quarter of its cells missing
    // leave a hole of background there.
    const QRgb background = frames[0].pixel(0, 0);
    EXPECT_NE(frames[0].pixel(80, 60), background);
    EXPECT_EQ(frames[1].pixel(80, 60), frames[1].pixel(0, 0));
    EXPECT_GT(BackgroundPixels(frames[1]), BackgroundPixels(frames[0]) + 160 * 120 / 20);
    // the terrain ramp by height: the lowest corner and the highest differ in colour
    EXPECT_NE(frames[0].pixel(80 - 40, 60), frames[0].pixel(80 + 40, 60));
}

struct TProportionCase {
    const char* name;
    int width, height;
    std::optional<std::array<double, 6>> transform;
    double expected; // the drawn terrain's width over its depth
};

void PrintTo(const TProportionCase& c, std::ostream* os) {
    *os << c.name;
}

class ElevationProportionTest : public ::testing::TestWithParam<TProportionCase> {};

// Seen from straight above, the drawn terrain keeps the model's ground proportions: its cells'
// ground size where it is georeferenced, square cells where not.
TEST_P(ElevationProportionTest, TheTerrainKeepsTheGroundsProportions) {
    const TProportionCase& c = GetParam();
    fixture::TempDir dir;
    TRaster r;
    r.width = c.width;
    r.height = c.height;
    r.transform = c.transform;
    if (c.transform) r.epsg = 32633;
    r.value = [](int x, int y) { return 100.0 + x + y; };
    Write(r, dir / "map.tif");
    // nearly flat (the largest relief divisor), so that perspective barely bends its outline
    const TRun run = RunProgram(dir.Path(), {"--render", "top.png", "--filled", "--size", "400x400",
                                             "--rotx", "90", "--relief", "5000", "map.tif"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    QImage frame;
    ASSERT_TRUE(frame.load(QString::fromStdString((dir / "top.png").string())));
    const QRgb background = frame.pixel(0, 0);
    int left = frame.width(), right = -1, top = frame.height(), bottom = -1;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (frame.pixel(x, y) != background) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, left) << "nothing drawn";
    const double drawn = double(right - left + 1) / double(bottom - top + 1);
    EXPECT_NEAR(drawn, c.expected, c.expected * 0.05)
        << (right - left + 1) << " x " << (bottom - top + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rasters, ElevationProportionTest,
    ::testing::Values(TProportionCase{"Square", 64, 64, std::nullopt, 1.0},
                      TProportionCase{"TwiceAsWide", 129, 65, std::nullopt, 2.0},
                      TProportionCase{"TwiceAsDeep", 33, 65, std::nullopt, 0.5},
                      // square in cells, but each cell 30 m across and 10 m down
                      TProportionCase{"WideCells", 65, 65,
                                      std::array<double, 6>{400000, 30, 0, 6000000, 0, -10}, 3.0}),
    [](const ::testing::TestParamInfo<TProportionCase>& p) { return p.param.name; });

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

// ---- the sample model, whose picture the README shows (tools/SampleDem.h)

// What the tests know of the model from its generator alone: its lake, its extremes as Float32
// holds them, the peak and the lowest cell well away from the lake.
struct TSampleFacts {
    long lakeCells = 0;
    std::array<int, 2> lakeCentre{};
    float low = 1e30f, high = -1e30f;
    std::array<int, 2> peak{}, floor{};
};

TSampleFacts SampleFacts() {
    using namespace sampledem;
    TSampleFacts f;
    std::vector<float> heights(std::size_t(Size) * Size);
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x)
            heights[std::size_t(y) * Size + x] = static_cast<float>(Height(x, y));
    const auto lake = [&](int x, int y) { return heights[std::size_t(y) * Size + x] == NoData; };
    double sx = 0, sy = 0;
    float lowAway = 1e30f;
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x) {
            if (lake(x, y)) {
                ++f.lakeCells;
                sx += x;
                sy += y;
                continue;
            }
            const float h = heights[std::size_t(y) * Size + x];
            f.low = std::min(f.low, h);
            if (h > f.high) {
                f.high = h;
                f.peak = {x, y};
            }
            bool away = x >= 8 && y >= 8 && x < Size - 8 && y < Size - 8;
            for (int dy = -8; dy <= 8 && away; ++dy)
                for (int dx = -8; dx <= 8 && away; ++dx) away = !lake(x + dx, y + dy);
            if (away && h < lowAway) {
                lowAway = h;
                f.floor = {x, y};
            }
        }
    if (f.lakeCells > 0)
        f.lakeCentre = {int(std::lround(sx / f.lakeCells)), int(std::lround(sy / f.lakeCells))};
    return f;
}

class SampleDemTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(sampledem::WriteGeoTiff((dir / "dem.tif").string()), "");
        // a lake of a few thousand cells, its centre one of them
        ASSERT_GT(facts.lakeCells, 1000);
        ASSERT_LT(facts.lakeCells, sampledem::Size * sampledem::Size / 8);
        ASSERT_EQ(sampledem::Height(facts.lakeCentre[0], facts.lakeCentre[1]), sampledem::NoData);
    }
    fixture::TempDir dir;
    const TSampleFacts facts = SampleFacts();
};

// Seen from straight above at a relief too flat to matter, the grid of 255 points covers a square
// of 7 units about the frame's centre: the lake's cells are a hole of background there, of the
// lake's share of the square, and the terrain ramp runs from its blue at the valley's floor to its
// white at the peak.
TEST_F(SampleDemTest, RendersTheLakeUndrawnAndTheTerrainRampByHeight) {
    constexpr int side = 400;
    constexpr double distance = 9;
    const TRun run = RunProgram(dir.Path(), {"--render", "top.png", "--filled", "--size", "400x400",
                                             "--rotx", "90", "--distance", "9", "--relief", "5000",
                                             "--grid", "255", "dem.tif"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    QImage frame;
    ASSERT_TRUE(frame.load(QString::fromStdString((dir / "top.png").string())));
    ASSERT_EQ(frame.size(), QSize(side, side));
    const double perUnit = side / 2.0 / (distance * std::tan(22.5 * M_PI / 180));
    // Grid point j stands at j 7 / 255 - 3.5 and samples cell j 256 / 255.
    const auto pixelOf = [&](const std::array<int, 2>& cell) {
        const double x = cell[0] * 255.0 / 256 * 7 / 255 - 3.5,
                     z = cell[1] * 255.0 / 256 * 7 / 255 - 3.5;
        return QPoint(int(std::lround(side / 2 + x * perUnit)),
                      int(std::lround(side / 2 + z * perUnit)));
    };
    const QRgb background = frame.pixel(0, 0);
    EXPECT_EQ(frame.pixel(pixelOf(facts.lakeCentre)), background);
    const QColor peak = frame.pixelColor(pixelOf(facts.peak));
    EXPECT_GT(std::min({peak.red(), peak.green(), peak.blue()}), 220) << peak.name().toStdString();
    const QColor floor = frame.pixelColor(pixelOf(facts.floor));
    EXPECT_GT(floor.blue(), floor.red() + 80) << floor.name().toStdString();
    // the hole: the lake's share of the square, and a rim of one grid step where the grid's
    // triangles touch a missing cell
    const int lo = int(std::ceil(side / 2 - 3.5 * perUnit)) + 2,
              hi = int(std::floor(side / 2 + (3.5 - 7.0 / 255) * perUnit)) - 2;
    long hole = 0;
    for (int y = lo; y <= hi; ++y)
        for (int x = lo; x <= hi; ++x) hole += frame.pixel(x, y) == background;
    const double lakeShare = double(facts.lakeCells) / (sampledem::Size * sampledem::Size);
    const double square = std::pow(hi - lo + 1, 2);
    EXPECT_GT(hole, 0.9 * lakeShare * square);
    EXPECT_LT(hole, 1.3 * lakeShare * square);
}

// At the ground's scale: 255 cells of 30 m across 100 mm is 1 : 76500, and the relief its heights
// at that scale; the lake's cells at the base of a solid that admesh finds closed, its peak at the
// top.
TEST_F(SampleDemTest, PrintsAsAClosedSolidAtItsScaleWithTheLakeAtTheBase) {
    const double maxError = 0.002;
    const TRun run = RunProgram(dir.Path(), {"--export", "dem.stl", "--solid", "--max-error",
                                             std::to_string(maxError), "dem.tif"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const double denominator = (sampledem::Size - 1) * sampledem::CellMetres * 1000 / 100;
    const double reliefMm = (double(facts.high) - double(facts.low)) * 1000 / denominator;
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(run.err, m, std::regex(R"(scale 1 : (\d+), relief ([0-9.]+) mm)")))
        << run.err;
    EXPECT_NEAR(std::stod(m[1]), denominator, 0.5);
    EXPECT_NEAR(std::stod(m[2]), reliefMm, 0.01);
    const std::vector<Triangle> mesh = ReadStl(dir / "dem.stl");
    ASSERT_FALSE(mesh.empty());
    ExpectAdmeshClosed(dir / "dem.stl");
    const double step = 100.0 / (sampledem::Size - 1);
    const auto at = [&](const std::array<int, 2>& cell) {
        return std::array<double, 2>{cell[0] * step, (sampledem::Size - 1 - cell[1]) * step};
    };
    EXPECT_TRUE(HasVertex(mesh, {at(facts.peak)[0], at(facts.peak)[1], 2 + reliefMm}, 2e-3));
    // the top of the solid over the lake's centre: the highest triangle there
    const std::array<double, 2> p = at(facts.lakeCentre);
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
    EXPECT_NEAR(top, 2, maxError * reliefMm + 1e-4);
}

// ---- the grid export

// The faces of an OBJ file.
long ObjFaces(const fs::path& path) {
    std::ifstream in(path);
    long faces = 0;
    for (std::string line; std::getline(in, line);) faces += line.rfind("f ", 0) == 0;
    return faces;
}

TEST(ElevationGridTest, TheWindowsGridLeavesMissingCellsOut) {
    fixture::TempDir dir;
    TRaster r;
    r.width = 8;
    r.height = 8;
    r.nodata = -9999;
    r.value = [](int x, int y) { return x == 4 && y == 4 ? -9999.0 : 100.0 + x * y; };
    Write(r, dir / "holed.tif");
    const TRun run = RunProgram(dir.Path(), {"--export", "grid.obj", "--grid", "8", "holed.tif"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // 8 x 8 points sample cells 0..7 one to one: the point on the missing cell loses its six
    // triangles of the 2 x 7 x 7.
    EXPECT_EQ(ObjFaces(dir / "grid.obj"), 2 * 7 * 7 - 6);
}

// ---- refusals

struct BadCase {
    const char* name;
    std::vector<std::string> args;
    const char* words; // in the one line
};

class BadElevationTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadElevationTest, IsRefusedInOneLineWithNothingWritten) {
    const BadCase& c = GetParam();
    fixture::TempDir dir;
    TRaster r = Holed();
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
