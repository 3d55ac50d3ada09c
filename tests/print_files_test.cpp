// A picture's print files in process: the picture written as a BMP, read back as the export
// reads it (ReadHeightSource), meshed by MakePrint and encoded in each format, the file read back
// by readers of our own, by lib3mf's and tinygltf's readers and its solids by admesh. The print
// frame's corners and heights are worked by hand; the achieved error is measured by rasterising
// the written surface at every pixel. What the program itself says and how it ends is
// export_test.cpp's.

#include "MeshCheck.h"
#include "PrintPictures.h"
#include "bitmap/Bitmap.h"
#include "print/Print.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <optional>
#include <set>
#include <string>

namespace fs = std::filesystem;
using fixture::Grey;
using fixture::LuminanceOf;
using fixture::Noise;
using fixture::RGB;
using fixture::TFrame;
using fixture::TMesh;
using fixture::TPicture;
using fixture::Vec3;

namespace {

// ---- the print, as --export makes it

// The export's bound when the command line names none.
constexpr double defaultMaxError = 0.002;

// The print of the map file in the frame, as the export asks the library for it.
PrintRequest RequestOf(const fs::path& map, const TFrame& f = {}) {
    PrintRequest request;
    request.source = ReadHeightSource(map.string());
    request.maxError = defaultMaxError;
    request.frame = PrintFrame{f.widthMm, f.heightMm, f.baseMm, f.invert};
    return request;
}

PrintResult Encoded(PrintRequest request, TMeshFormat format) {
    request.format = format;
    PrintResult result = MakePrint(std::move(request));
    EXPECT_FALSE(result.bytes.empty());
    return result;
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Each vertex's normal of unit length, too.
TMesh ReadPlyWithUnitNormals(const std::string& bytes) {
    TMesh mesh = fixture::ReadPly(bytes);
    for (std::size_t i = 0; i < mesh.normals.size(); ++i)
        EXPECT_NEAR(std::hypot(mesh.normals[i][0], mesh.normals[i][1], mesh.normals[i][2]), 1, 1e-5)
            << "the normal of vertex " << i;
    return mesh;
}

// ---- what a print mesh must be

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

// admesh's exact edge check finds nothing to repair in the STL's bytes.
void ExpectAdmeshSolid(const fs::path& stl, const std::string& bytes, std::size_t triangles) {
    WriteBytes(stl, bytes);
    const fixture::TAdmesh admesh = fixture::Admesh(stl);
    if (!admesh.ran) GTEST_SKIP() << "admesh is not installed (Debian: admesh)";
    EXPECT_EQ(admesh.facets, double(triangles));
    EXPECT_TRUE(admesh.Closed()) << admesh.report;
    EXPECT_GT(admesh.volume, 0);
}

class PrintFilesTest : public ::testing::Test {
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

class PrintFrameTest : public PrintFilesTest, public ::testing::WithParamInterface<THandCase> {};

TEST_P(PrintFrameTest, PutsEachPixelWhereTheRuleSays) {
    const THandCase& c = GetParam();
    SavePicture(dir / "map.bmp", framePicture);
    PrintRequest request = RequestOf(dir / "map.bmp", {40, 10, 2, c.invert});
    request.maxError = 0.0001;
    const TMesh m = ReadPlyWithUnitNormals(Encoded(std::move(request), TMeshFormat::Ply).bytes);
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

TEST_F(PrintFilesTest, AFlatPictureIsAFlatTopAtTheBase) {
    const TPicture flat{7, 4, [](int, int) { return Grey(90); }};
    SavePicture(dir / "flat.bmp", flat);
    PrintRequest request = RequestOf(dir / "flat.bmp");
    request.solid = true;
    const PrintResult result = Encoded(std::move(request), TMeshFormat::Stl);
    const TMesh m = fixture::ReadStl(result.bytes);
    ExpectSolid(m, flat, {}, true);
    for (const Vec3& v : m.positions) EXPECT_TRUE(v[2] == 0 || std::abs(v[2] - 2) < 1e-6);
    EXPECT_EQ(result.maxError, 0);
}

// ---- the error bound, measured on the written surface

struct TErrorCase {
    const char* name;
    std::function<TPicture()> picture;
    double maxError;
    TFrame frame;
};

class ErrorBoundTest : public PrintFilesTest, public ::testing::WithParamInterface<TErrorCase> {};

// Every pixel lies under the surface's triangles (once its last column and row too), within
// E x H of the height the frame gives it.
TEST_P(ErrorBoundTest, HoldsAtEveryPixel) {
    const TErrorCase& c = GetParam();
    const TPicture p = c.picture();
    SavePicture(dir / "map.bmp", p);
    PrintRequest request = RequestOf(dir / "map.bmp", {.widthMm = c.frame.widthMm});
    request.maxError = c.maxError;
    const PrintResult result = Encoded(std::move(request), TMeshFormat::Obj);
    const TMesh m = fixture::ReadObj(result.bytes);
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
    // the figure the report states agrees with what is measured here
    EXPECT_NEAR(result.maxError * c.frame.heightMm, measured, 2e-3 * c.frame.heightMm);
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

// ---- the formats, read back

using fixture::formatFrame;
using fixture::formatPicture;

// The solid of every format's test: --solid --max-error 0.02 in the format's frame.
PrintResult FormatSolid(const fs::path& map, TMeshFormat format) {
    SavePicture(map, formatPicture);
    PrintRequest request = RequestOf(map, formatFrame);
    request.solid = true;
    request.maxError = 0.02;
    return Encoded(std::move(request), format);
}

// Each vertex, walls and bottom included, has the colour of the pixel it stands over.
void ExpectPixelColours(const TMesh& m) {
    for (std::size_t i = 0; i < m.positions.size(); ++i) {
        const auto [c, r] = PixelUnder(formatPicture, formatFrame, m.positions[i]);
        const RGB pixel = formatPicture.pixel(c, r);
        ASSERT_EQ(fixture::Bytes(m.colours[i]), (std::array<int, 3>{pixel.r, pixel.g, pixel.b}))
            << i;
    }
}

TEST_F(PrintFilesTest, TheSolidIsTheSameInStlObjAndPlyAndAdmeshFindsItClosed) {
    const PrintResult stlFile = FormatSolid(dir / "map.bmp", TMeshFormat::Stl);
    const TMesh stl = fixture::ReadStl(stlFile.bytes);
    const TMesh obj = fixture::ReadObj(FormatSolid(dir / "map.bmp", TMeshFormat::Obj).bytes);
    const TMesh ply = ReadPlyWithUnitNormals(FormatSolid(dir / "map.bmp", TMeshFormat::Ply).bytes);
    for (const TMesh* m : {&stl, &obj, &ply}) ExpectSolid(*m, formatPicture, formatFrame);
    EXPECT_EQ(stl.triangles.size(), ply.triangles.size());
    EXPECT_EQ(obj.positions.size(), ply.positions.size());
    EXPECT_EQ(stl.positions.size(), ply.positions.size()) << "no two vertices at one point";
    for (const TMesh* m : {&obj, &ply}) ExpectPixelColours(*m);
    ExpectAdmeshSolid(dir / "out.stl", stlFile.bytes, stl.triangles.size());
}

TEST_F(PrintFilesTest, Lib3mfReadsMillimetresAndEachCornersPixelColour) {
    const TMesh m = fixture::Read3mf(FormatSolid(dir / "map.bmp", TMeshFormat::ThreeMf).bytes);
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

TEST_F(PrintFilesTest, TinygltfReadsMetresYUpUnitNormalsLinearPixelColoursAndTheirMaterial) {
    const TMesh glb = fixture::ReadGlb(FormatSolid(dir / "map.bmp", TMeshFormat::Glb).bytes);
    const std::vector<Vec3>& normals = glb.normals;
    const std::vector<Vec3>& colours = glb.colours;
    ASSERT_EQ(normals.size(), glb.positions.size());
    ASSERT_EQ(colours.size(), glb.positions.size());
    // the colours shown as they are: a white base on a rough dielectric, no texture over them
    EXPECT_EQ(glb.material, (std::vector<double>{1, 1, 1, 1, 0, 1, 0}));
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

// --triangles alone: the cap, and no bound beside it.
TEST_F(PrintFilesTest, ATriangleCapIsKept) {
    SavePicture(dir / "map.bmp", Noise(60, 40, 7, false));
    PrintRequest request = RequestOf(dir / "map.bmp");
    request.maxError = 0;
    request.maxTriangles = 300;
    const PrintResult capped = Encoded(std::move(request), TMeshFormat::Stl);
    EXPECT_LE(capped.triangles, 300);
    EXPECT_GE(capped.triangles, 290);
    EXPECT_EQ(fixture::ReadStl(capped.bytes).triangles.size(), std::size_t(capped.triangles));
}

// ---- the conformance corpus

// The corpus file's print as the export makes it; none where the map cannot be read or is too
// small to mesh, as the export refuses it.
std::optional<PrintResult> CorpusSolid(const fs::path& file) {
    PrintRequest request;
    try {
        request = RequestOf(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    request.solid = true;
    request.maxError = 0.01;
    request.format = TMeshFormat::Stl;
    try {
        return MakePrint(std::move(request));
    } catch (const PrintError& error) {
        EXPECT_EQ(error.kind, PrintError::Kind::TooSmall) << error.what();
        return std::nullopt;
    }
}

// Every file the loader takes gives a valid solid; every file it refuses, none (the export's
// exit status for those is export_test.cpp's).
TEST_F(PrintFilesTest, EveryCorpusFileThatLoadsGivesAValidSolid) {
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
        const std::optional<PrintResult> print = CorpusSolid(entry.path());
        ASSERT_EQ(print.has_value(), meshable);
        if (!meshable) continue;
        TPicture picture{bitmap.Width(), bitmap.Height(), [&bitmap](int x, int y) {
                             const TRGB c = bitmap.Pixel(x, y);
                             return RGB{c.R, c.G, c.B};
                         }};
        bool flat = true;
        for (int y = 0; y < picture.height && flat; ++y)
            for (int x = 0; x < picture.width && flat; ++x)
                flat = LuminanceOf(picture.pixel(x, y)) == LuminanceOf(picture.pixel(0, 0));
        const TMesh m = fixture::ReadStl(print->bytes);
        ExpectSolid(m, picture, {}, flat);
        ExpectAdmeshSolid(dir / "out.stl", print->bytes, m.triangles.size());
        ++solids;
    }
    EXPECT_GT(solids, 30);
}

} // namespace
