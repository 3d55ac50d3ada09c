// --export's print mesh from outside: the program run on small pictures, its files read back by
// readers of our own, by assimp, by lib3mf's and tinygltf's readers and its solids by admesh.
// The print frame's corners and heights are worked by hand; the achieved error is measured by
// rasterising the written surface at every pixel; bad input is refused with nothing written.

#include "Fixtures.h"
#include "MeshCheck.h"
#include "Process.h"
#include "bitmap/Bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>

#include <unistd.h>

namespace fs = std::filesystem;
using fixture::RGB;

namespace {

// ---- running the program

using TRun = fixture::TResult;

// The program in folder with args, no display, in English.
TRun RunProgram(const fs::path& folder, const std::vector<std::string>& args) {
    return fixture::RunHeadless(KOBERAN_PROGRAM, folder, args);
}

std::string ReadAll(const fs::path& path) {
    return fixture::ReadFile(path);
}

// ---- the pictures, as pixels the tests also work from

struct TPicture {
    int width = 0, height = 0;
    std::function<RGB(int x, int y)> pixel;
};

// The generator's luminance of a pixel, worked out here on its own.
double LuminanceOf(RGB c) {
    return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b;
}

RGB Grey(int v) {
    const auto b = static_cast<std::uint8_t>(v);
    return {b, b, b};
}

void SavePicture(const fs::path& path, const TPicture& p) {
    fixture::Save(path, fixture::Encode(p.width, p.height, {}, p.pixel));
}

// ---- reading the files back

using fixture::TMesh;
using fixture::Vec3;

// Each vertex's normal of unit length, too.
TMesh ReadPlyWithUnitNormals(const std::string& bytes) {
    TMesh mesh = fixture::ReadPly(bytes);
    for (std::size_t i = 0; i < mesh.normals.size(); ++i)
        EXPECT_NEAR(std::hypot(mesh.normals[i][0], mesh.normals[i][1], mesh.normals[i][2]), 1, 1e-5)
            << "the normal of vertex " << i;
    return mesh;
}

// ---- what a print mesh must be

struct TFrame {
    double widthMm = 100, heightMm = 10, baseMm = 2;
    bool invert = false;
};

// Where pixel (c, r) of the picture must be, its height by the frame's rule.
Vec3 Expected(const TPicture& p, const TFrame& f, int c, int r) {
    double lo = 1e300, hi = -1e300;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            lo = std::min(lo, LuminanceOf(p.pixel(x, y)));
            hi = std::max(hi, LuminanceOf(p.pixel(x, y)));
        }
    const double s = f.widthMm / (p.width - 1), l = LuminanceOf(p.pixel(c, r));
    const double above = f.invert ? hi - l : l - lo;
    return {c * s, (p.height - 1 - r) * s,
            f.baseMm + (hi > lo ? above / (hi - lo) * f.heightMm : 0)};
}

// The pixel a position stands over, by its x and y.
std::array<int, 2> PixelUnder(const TPicture& p, const TFrame& f, const Vec3& v) {
    const double s = f.widthMm / (p.width - 1);
    return {int(std::lround(v[0] / s)), p.height - 1 - int(std::lround(v[1] / s))};
}

Vec3 Minus(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 CrossOf(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Closed (each directed edge once, its reverse once), no triangle of no area, a positive
// volume; the box 0..W x 0..W (rows - 1) / (columns - 1) x 0..B + H.
void ExpectSolid(const TMesh& m, const TPicture& p, const TFrame& f, bool flat = false) {
    std::set<std::pair<std::int32_t, std::int32_t>> edges;
    double volume = 0, smallest = 1e300;
    for (const auto& t : m.triangles) {
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(edges.insert({t[i], t[(i + 1) % 3]}).second) << "an edge used twice";
        const Vec3 &a = m.positions[t[0]], &b = m.positions[t[1]], &c = m.positions[t[2]];
        const Vec3 n = CrossOf(Minus(b, a), Minus(c, a));
        smallest = std::min(smallest, std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / 2);
        volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                   a[2] * (b[0] * c[1] - b[1] * c[0])) /
                  6;
    }
    for (const auto& [a, b] : edges) EXPECT_TRUE(edges.count({b, a})) << "an open edge";
    EXPECT_GT(smallest, 1e-9) << "a triangle of no area";
    EXPECT_GT(volume, 0) << "wound inwards";
    std::array<double, 3> lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    for (const Vec3& v : m.positions)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], v[k]);
            hi[k] = std::max(hi[k], v[k]);
        }
    const Vec3 top{f.widthMm, f.widthMm * (p.height - 1) / (p.width - 1),
                   f.baseMm + (flat ? 0 : f.heightMm)};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(lo[k], 0, 0.01) << "axis " << k;
        EXPECT_NEAR(hi[k], top[k], 0.01) << "axis " << k;
    }
}

// admesh's exact edge check finds nothing to repair.
void ExpectAdmeshSolid(const fs::path& stl, std::size_t triangles) {
    const fixture::TAdmesh admesh = fixture::Admesh(stl);
    if (!admesh.ran) GTEST_SKIP() << "admesh is not installed (Debian: admesh)";
    EXPECT_EQ(admesh.facets, double(triangles));
    EXPECT_TRUE(admesh.Closed()) << admesh.report;
    EXPECT_GT(admesh.volume, 0);
}

// The report line: "T triangles, V vertices; max error M of the relief (...)".
struct TReport {
    long triangles = -1, vertices = -1;
    double maxError = -1;
};
TReport ReportOf(const std::string& err) {
    TReport r;
    std::smatch m;
    if (std::regex_search(
            err, m, std::regex(R"((\d+) triangles, (\d+) vertices; max error ([0-9.e-]+) )"))) {
        r.triangles = std::stol(m[1]);
        r.vertices = std::stol(m[2]);
        r.maxError = std::stod(m[3]);
    } else {
        ADD_FAILURE() << "no report line in:\n" << err;
    }
    return r;
}

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

class ExportTest : public ::testing::Test {
protected:
    fixture::TempDir dir;
};

// ---- the print frame, worked by hand

// 5 x 3, luminances 0..250: s = 40 / 4 = 10 mm, depth 20 mm. A red pixel has luminance 0.3 r.
const TPicture framePicture{5, 3, [](int x, int y) {
                                const int table[3][5] = {{0, 50, 100, 150, 200},
                                                         {25, 75, 125, 175, 225},
                                                         {250, 60, 90, 120, 130}};
                                if (x == 2 && y == 1) return RGB{250, 0, 0}; // luminance 75
                                return Grey(table[y][x]);
                            }};

struct THandCase {
    const char* name;
    bool invert;
    // (column, row, x, y, z) worked by hand for W 40, H 10, B 2
    std::vector<std::array<double, 5>> points;
};

class PrintFrameTest : public ExportTest, public ::testing::WithParamInterface<THandCase> {};

TEST_P(PrintFrameTest, PutsEachPixelWhereTheRuleSays) {
    const THandCase& c = GetParam();
    SavePicture(dir / "map.bmp", framePicture);
    std::vector<std::string> args{"--export",   "out.ply", "--max-error", "0.0001",
                                  "--width-mm", "40",      "--height-mm", "10",
                                  "--base-mm",  "2",       "map.bmp"};
    if (c.invert) args.push_back("--invert");
    const TRun run = RunProgram(dir.Path(), args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const TMesh m = ReadPlyWithUnitNormals(ReadAll(dir / "out.ply"));
    for (const auto& point : c.points) {
        const double column = point[0], row = point[1], x = point[2], y = point[3], z = point[4];
        SCOPED_TRACE("pixel " + std::to_string(int(column)) + ", " + std::to_string(int(row)));
        const auto at = std::find_if(m.positions.begin(), m.positions.end(), [&](const Vec3& v) {
            return std::abs(v[0] - x) < 1e-4 && std::abs(v[1] - y) < 1e-4;
        });
        ASSERT_NE(at, m.positions.end()) << "no vertex over the pixel";
        EXPECT_NEAR((*at)[2], z, 1e-4);
        const RGB pixel = framePicture.pixel(int(column), int(row));
        EXPECT_EQ(fixture::Bytes(m.colours[at - m.positions.begin()]),
                  (std::array<int, 3>{pixel.r, pixel.g, pixel.b}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PrintFrameTest,
    ::testing::Values(
        // the top-left pixel at the far side (y 20), the bottom-right at the near side (x 40)
        THandCase{"Upright",
                  false,
                  {{0, 0, 0, 20, 2},    // L 0: the base
                   {4, 2, 40, 0, 7.2},  // L 130: 2 + 130 / 250 * 10
                   {0, 2, 0, 0, 12},    // L 250: the top
                   {4, 0, 40, 20, 10},  // L 200
                   {2, 1, 20, 10, 5}}}, // red 250: L 75, 2 + 3
        THandCase{"Inverted",
                  true,
                  {{0, 0, 0, 20, 12},    // L 0 is now the highest
                   {0, 2, 0, 0, 2},      // L 250 the lowest
                   {4, 2, 40, 0, 6.8},   // 2 + (250 - 130) / 250 * 10
                   {2, 1, 20, 10, 9}}}), // 2 + 175 / 25
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ExportTest, AFlatPictureIsAFlatTopAtTheBase) {
    const TPicture flat{7, 4, [](int, int) { return Grey(90); }};
    SavePicture(dir / "flat.bmp", flat);
    const TRun run = RunProgram(dir.Path(), {"--export", "flat.stl", "--solid", "flat.bmp"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const TMesh m = fixture::ReadStl(ReadAll(dir / "flat.stl"));
    ExpectSolid(m, flat, {}, true);
    for (const Vec3& v : m.positions) EXPECT_TRUE(v[2] == 0 || std::abs(v[2] - 2) < 1e-6);
    EXPECT_EQ(ReportOf(run.err).maxError, 0);
}

// ---- the error bound, measured on the written surface

TPicture Noise(int w, int h, unsigned seed, bool colour) {
    auto values = std::make_shared<std::vector<RGB>>();
    std::mt19937 random(seed);
    for (int i = 0; i < w * h; ++i) {
        const auto v = std::uint8_t(random() % 256);
        values->push_back(colour ? RGB{v, std::uint8_t(random() % 256), std::uint8_t(v / 2)}
                                 : Grey(v));
    }
    return {w, h, [values, w](int x, int y) { return (*values)[std::size_t(y * w + x)]; }};
}

struct TErrorCase {
    const char* name;
    std::function<TPicture()> picture;
    double maxError;
    TFrame frame;
};

class ErrorBoundTest : public ExportTest, public ::testing::WithParamInterface<TErrorCase> {};

// Every pixel lies under the surface's triangles (once its last column and row too), within
// E x H of the height the frame gives it.
TEST_P(ErrorBoundTest, HoldsAtEveryPixel) {
    const TErrorCase& c = GetParam();
    const TPicture p = c.picture();
    SavePicture(dir / "map.bmp", p);
    const TRun run =
        RunProgram(dir.Path(), {"--export", "out.obj", "--max-error", std::to_string(c.maxError),
                                "--width-mm", std::to_string(c.frame.widthMm), "map.bmp"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const TMesh m = fixture::ReadObj(ReadAll(dir / "out.obj"));
    const fixture::TCellErrors errors = fixture::CellErrors(
        m, p.width, p.height, c.frame.widthMm / (p.width - 1),
        [&](int column, int row) { return Expected(p, c.frame, column, row)[2]; });
    EXPECT_EQ(errors.facingDown, 0) << "triangles face down";
    const std::vector<double>& worst = errors.worst;
    const double bound = c.maxError * c.frame.heightMm + 1e-4; // positions are floats in mm
    double measured = 0;
    for (std::size_t i = 0; i < worst.size(); ++i) {
        ASSERT_GE(worst[i], 0) << "pixel " << i % p.width << ", " << i / p.width
                               << " is under no triangle";
        EXPECT_LE(worst[i], bound) << "pixel " << i % p.width << ", " << i / p.width;
        measured = std::max(measured, worst[i]);
    }
    // the report agrees with what is measured here
    EXPECT_NEAR(ReportOf(run.err).maxError * c.frame.heightMm, measured, 2e-3 * c.frame.heightMm);
}

INSTANTIATE_TEST_SUITE_P(
    Maps, ErrorBoundTest,
    ::testing::Values(
        TErrorCase{"Flat",
                   [] {
                       return TPicture{9, 9, [](int, int) { return Grey(7); }};
                   },
                   0.01,
                   {}},
        TErrorCase{"OneSpike",
                   [] {
                       return TPicture{
                           33, 33, [](int x, int y) { return Grey(x == 17 && y == 9 ? 255 : 10); }};
                   },
                   0.002,
                   {}},
        TErrorCase{"Ramp",
                   [] {
                       return TPicture{64, 8, [](int x, int) { return Grey(x * 4); }};
                   },
                   0.001,
                   {}},
        TErrorCase{"Noise", [] { return Noise(40, 40, 3, false); }, 0.05, {}},
        TErrorCase{
            "ColourNoiseNonSquare", [] { return Noise(50, 23, 5, true); }, 0.02, {.widthMm = 73}},
        TErrorCase{"TwoByTwo",
                   [] {
                       return TPicture{2, 2, [](int x, int y) { return Grey(x * 200 + y * 55); }};
                   },
                   0.001,
                   {.widthMm = 5}}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- the formats, read from outside

const TPicture formatPicture = Noise(37, 21, 11, true);
const TFrame formatFrame{60, 8, 1.5, false};
const std::vector<std::string> formatArgs{"--solid", "--max-error", "0.02", "--width-mm",
                                          "60",      "--height-mm", "8",    "--base-mm",
                                          "1.5",     "map.bmp"};

// A point assimp prints as "label (x y z)".
Vec3 AssimpPoint(const std::string& report, const std::string& label) {
    std::smatch m;
    if (!std::regex_search(report, m,
                           std::regex(label + R"(\s*\((-?[0-9.]+) (-?[0-9.]+) (-?[0-9.]+)\))"))) {
        ADD_FAILURE() << "no \"" << label << "\" in:\n" << report;
        return {};
    }
    return {std::stod(m[1]), std::stod(m[2]), std::stod(m[3])};
}

class FormatTest : public ExportTest, public ::testing::WithParamInterface<const char*> {};

// assimp reads the program's counts and the frame's box: millimetres with Z up, but GLB's
// metres with Y up. It joins STL's corners where position and facet normal agree, which leaves
// at least one a point and at most three a face.
TEST_P(FormatTest, AssimpReadsTheCountsAndTheBox) {
    const std::string suffix = GetParam();
    const std::string name = "out." + suffix;
    SavePicture(dir / "map.bmp", formatPicture);
    const TRun run = RunProgram(dir.Path(), With({"--export", name}, formatArgs));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const TReport counts = ReportOf(run.err);
    const std::string report = fixture::ToolText({"assimp", "info", (dir / name).string()});
    EXPECT_EQ(fixture::ReportFigure(report, "Meshes"), 1);
    EXPECT_EQ(fixture::ReportFigure(report, "Faces"), counts.triangles);
    if (suffix == "stl" || suffix == "STL") {
        EXPECT_GE(fixture::ReportFigure(report, "Vertices"), counts.vertices);
        EXPECT_LE(fixture::ReportFigure(report, "Vertices"), 3.0 * counts.triangles);
    } else {
        EXPECT_EQ(fixture::ReportFigure(report, "Vertices"), counts.vertices);
    }
    const double depth =
                     formatFrame.widthMm * (formatPicture.height - 1) / (formatPicture.width - 1),
                 top = formatFrame.baseMm + formatFrame.heightMm;
    const bool gltf = suffix == "glb";
    const Vec3 low = gltf ? Vec3{0, 0, -depth / 1000} : Vec3{0, 0, 0};
    const Vec3 high = gltf ? Vec3{formatFrame.widthMm / 1000, top / 1000, 0}
                           : Vec3{formatFrame.widthMm, depth, top};
    const Vec3 reportedLow = AssimpPoint(report, "Minimum point"),
               reportedHigh = AssimpPoint(report, "Maximum point");
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(reportedLow[k], low[k], gltf ? 1e-5 : 0.01) << "axis " << k;
        EXPECT_NEAR(reportedHigh[k], high[k], gltf ? 1e-5 : 0.01) << "axis " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Suffixes, FormatTest,
                         ::testing::Values("stl", "3mf", "glb", "obj", "ply", "STL"));

TEST_F(ExportTest, TheSolidIsTheSameInStlObjAndPlyAndAdmeshFindsItClosed) {
    SavePicture(dir / "map.bmp", formatPicture);
    for (const char* f : {"stl", "obj", "ply"})
        ASSERT_EQ(RunProgram(dir.Path(), With({"--export", std::string("out.") + f}, formatArgs))
                      .exitCode,
                  0);
    const TMesh stl = fixture::ReadStl(ReadAll(dir / "out.stl"));
    const TMesh obj = fixture::ReadObj(ReadAll(dir / "out.obj"));
    const TMesh ply = ReadPlyWithUnitNormals(ReadAll(dir / "out.ply"));
    for (const TMesh* m : {&stl, &obj, &ply}) ExpectSolid(*m, formatPicture, formatFrame);
    EXPECT_EQ(stl.triangles.size(), ply.triangles.size());
    EXPECT_EQ(obj.positions.size(), ply.positions.size());
    EXPECT_EQ(stl.positions.size(), ply.positions.size()) << "no two vertices at one point";
    // each vertex, walls and bottom included, has the colour of the pixel it stands over
    for (const TMesh* m : {&obj, &ply})
        for (std::size_t i = 0; i < m->positions.size(); ++i) {
            const auto [c, r] = PixelUnder(formatPicture, formatFrame, m->positions[i]);
            const RGB pixel = formatPicture.pixel(c, r);
            ASSERT_EQ(fixture::Bytes(m->colours[i]),
                      (std::array<int, 3>{pixel.r, pixel.g, pixel.b}))
                << i;
        }
    ExpectAdmeshSolid(dir / "out.stl", stl.triangles.size());
}

TEST_F(ExportTest, Lib3mfReadsMillimetresAndEachCornersPixelColour) {
    SavePicture(dir / "map.bmp", formatPicture);
    ASSERT_EQ(RunProgram(dir.Path(), With({"--export", "out.3mf"}, formatArgs)).exitCode, 0);
    const TMesh m = fixture::Read3mf(ReadAll(dir / "out.3mf"));
    EXPECT_TRUE(m.millimetres);
    ASSERT_FALSE(m.triangles.empty());
    ExpectSolid(m, formatPicture, formatFrame);
    EXPECT_TRUE(m.manifoldAndOriented);
    ASSERT_EQ(m.cornerColours.size(), m.triangles.size());
    for (std::size_t t = 0; t < m.triangles.size(); ++t) {
        for (int k = 0; k < 3; ++k) {
            const auto [c, r] =
                PixelUnder(formatPicture, formatFrame, m.positions[m.triangles[t][k]]);
            const RGB pixel = formatPicture.pixel(c, r);
            ASSERT_EQ(fixture::Bytes(m.cornerColours[t][k]),
                      (std::array<int, 3>{pixel.r, pixel.g, pixel.b}))
                << "triangle " << t << " corner " << k;
        }
    }
}

TEST_F(ExportTest, TinygltfReadsMetresYUpUnitNormalsAndLinearPixelColours) {
    SavePicture(dir / "map.bmp", formatPicture);
    ASSERT_EQ(RunProgram(dir.Path(), With({"--export", "out.glb"}, formatArgs)).exitCode, 0);
    const TMesh glb = fixture::ReadGlb(ReadAll(dir / "out.glb"));
    const std::vector<Vec3>& normals = glb.normals;
    const std::vector<Vec3>& colours = glb.colours;
    ASSERT_EQ(normals.size(), glb.positions.size());
    ASSERT_EQ(colours.size(), glb.positions.size());
    // back to the print frame: glTF's (x, y, z) in metres is (x, -z, y) in millimetres
    TMesh m;
    for (const Vec3& p : glb.positions)
        m.positions.push_back({p[0] * 1000, -p[2] * 1000, p[1] * 1000});
    m.triangles = glb.triangles;
    ExpectSolid(m, formatPicture, formatFrame);
    for (const Vec3& n : normals) EXPECT_NEAR(std::hypot(n[0], n[1], n[2]), 1, 1e-5);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const auto [c, r] = PixelUnder(formatPicture, formatFrame, m.positions[i]);
        const RGB pixel = formatPicture.pixel(c, r);
        const std::array<int, 3> want{pixel.r, pixel.g, pixel.b};
        for (int k = 0; k < 3; ++k) {
            const double linear = colours[i][k];
            const double srgb =
                linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
            ASSERT_EQ(int(std::lround(srgb * 255)), want[k]) << "vertex " << i << " channel " << k;
        }
    }
}

TEST_F(ExportTest, ATriangleCapIsKeptAndTheGridExportIsAsBefore) {
    SavePicture(dir / "map.bmp", Noise(60, 40, 7, false));
    const TRun capped =
        RunProgram(dir.Path(), {"--export", "cap.stl", "--triangles", "300", "map.bmp"});
    ASSERT_EQ(capped.exitCode, 0) << capped.err;
    const TReport report = ReportOf(capped.err);
    EXPECT_LE(report.triangles, 300);
    EXPECT_GE(report.triangles, 290);
    // the grid export prints no report and keeps its model units: 65 x 65 points, mean height 0
    const TRun grid = RunProgram(dir.Path(), {"--export", "grid.stl", "map.bmp"});
    ASSERT_EQ(grid.exitCode, 0) << grid.err;
    EXPECT_EQ(grid.err, "");
    EXPECT_EQ(fixture::ReadStl(ReadAll(dir / "grid.stl")).triangles.size(), 2u * 64 * 64);
}

// ---- bad input

struct TBadCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* names; // what the first line must mention
};

class BadInputTest : public ExportTest, public ::testing::WithParamInterface<TBadCase> {};

TEST_P(BadInputTest, IsRefusedInALineNamingItWithNothingWritten) {
    const TBadCase& c = GetParam();
    SavePicture(dir / "map.bmp", Noise(9, 7, 1, false));
    SavePicture(dir / "thin.bmp", TPicture{1, 6, [](int, int y) { return Grey(y * 10); }});
    SavePicture(dir / "low.bmp", TPicture{6, 1, [](int x, int) { return Grey(x * 10); }});
    const TRun run = RunProgram(dir.Path(), c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    const std::string first = run.err.substr(0, run.err.find('\n'));
    EXPECT_NE(first.find(c.names), std::string::npos) << run.err;
    EXPECT_EQ(first.rfind("koberan3d: ", 0), 0u) << run.err;
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.Path())) left.insert(e.path().filename());
    EXPECT_EQ(left, (std::set<std::string>{"map.bmp", "thin.bmp", "low.bmp"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputTest,
    ::testing::Values(
        TBadCase{
            "ErrorZero", {"--export", "o.stl", "--max-error", "0", "map.bmp"}, 2, "--max-error"},
        TBadCase{
            "ErrorOne", {"--export", "o.stl", "--max-error", "1", "map.bmp"}, 2, "--max-error"},
        TBadCase{"ErrorNotANumber",
                 {"--export", "o.stl", "--max-error", "1e", "map.bmp"},
                 2,
                 "--max-error"},
        TBadCase{
            "OneTriangle", {"--export", "o.stl", "--triangles", "1", "map.bmp"}, 2, "--triangles"},
        TBadCase{
            "NegativeWidth", {"--export", "o.stl", "--width-mm", "-5", "map.bmp"}, 2, "--width-mm"},
        TBadCase{"HeightNotFinite",
                 {"--export", "o.stl", "--height-mm", "inf", "map.bmp"},
                 2,
                 "--height-mm"},
        TBadCase{"SolidWithScale",
                 {"--export", "o.stl", "--solid", "--scale", "2", "map.bmp"},
                 2,
                 "--scale"},
        TBadCase{"SolidWithoutABase",
                 {"--export", "o.stl", "--solid", "--base-mm", "0", "map.bmp"},
                 2,
                 "--base-mm"},
        TBadCase{"UnknownSuffix", {"--export", "o.dxf", "--solid", "map.bmp"}, 2, "o.dxf"},
        TBadCase{"OneColumn", {"--export", "o.stl", "--solid", "thin.bmp"}, 1, "thin.bmp"},
        TBadCase{"OneRow", {"--export", "o.glb", "--max-error", "0.01", "low.bmp"}, 1, "low.bmp"},
        TBadCase{"NoMap", {"--export", "o.3mf", "--solid", "none.bmp"}, 1, "none.bmp"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- the conformance corpus

// Every file the loader takes exports a valid solid; every file it refuses, nothing.
TEST_F(ExportTest, EveryCorpusFileThatLoadsExportsAValidSolid) {
    const fs::path corpus = KOBERAN_BMPSUITE_DIR;
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    int solids = 0;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        if (entry.path().extension() != ".bmp") continue;
        SCOPED_TRACE(entry.path().string());
        TBitmap bitmap;
        bool loads = true;
        try {
            bitmap.LoadFromFile(entry.path().string());
        } catch (const std::exception&) {
            loads = false;
        }
        const bool meshable = loads && bitmap.Width() >= 2 && bitmap.Height() >= 2;
        const fs::path out = dir / "out.stl";
        const TRun run = RunProgram(dir.Path(), {"--export", out.string(), "--solid", "--max-error",
                                                 "0.01", entry.path().string()});
        if (!meshable) {
            EXPECT_EQ(run.exitCode, 1) << run.err;
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        ASSERT_EQ(run.exitCode, 0) << run.err;
        TPicture picture{bitmap.Width(), bitmap.Height(), [&bitmap](int x, int y) {
                             const TRGB c = bitmap.Pixel(x, y);
                             return RGB{c.R, c.G, c.B};
                         }};
        bool flat = true;
        for (int y = 0; y < picture.height && flat; ++y)
            for (int x = 0; x < picture.width && flat; ++x)
                flat = LuminanceOf(picture.pixel(x, y)) == LuminanceOf(picture.pixel(0, 0));
        const TMesh m = fixture::ReadStl(ReadAll(out));
        ExpectSolid(m, picture, {}, flat);
        ExpectAdmeshSolid(out, m.triangles.size());
        fs::remove(out);
        ++solids;
    }
    EXPECT_GT(solids, 30);
}

} // namespace
