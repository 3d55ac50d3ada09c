// The terrain generator's figures and the drawing call sequence, on a recording GL.

#include "RecordingGL.h"
#include "bitmap/Bitmap.h"
#include "mesh/Mesh.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

// Allocation failure on demand: while armed, the allocation after failAfter more succeed
// throws std::bad_alloc, as running out of memory would.
namespace {
std::atomic<long> failAfter{-1};
} // namespace

void* operator new(std::size_t size) {
    if (failAfter.load() >= 0 && failAfter.fetch_sub(1) == 0) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

using RGB = TRGB;

namespace {

class MeshTest : public ::testing::Test {
protected:
    // A picture in memory made by colour(x, y): no file, no decoder.
    TBitmap& Image(int w, int h, const std::function<RGB(int, int)>& colour) {
        bitmap = TBitmap::FromPixels(w, h, colour);
        return bitmap;
    }
    TBitmap& Solid(int w, int h, RGB c) {
        return Image(w, h, [c](int, int) { return c; });
    }

    TBitmap bitmap;
    TGLMesh1 mesh;
};

float Length(const TVector3f& v) {
    return std::sqrt(v.X * v.X + v.Y * v.Y + v.Z * v.Z);
}

} // namespace

TEST_F(MeshTest, DefaultBuildHasTheStartupGrid) {
    Image(256, 256, [](int x, int y) {
        return RGB{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 40};
    });
    mesh.DrawMode = GL_LINE_LOOP;
    mesh.UseColors = 1;
    mesh.BuildFromHeightMap(65, 65, 7, 7, 80, bitmap);

    ASSERT_EQ(mesh.VertexCount, 4225);
    ASSERT_EQ(mesh.FaceCount, 8192);
    EXPECT_EQ(mesh.Vertices.size(), 4225u);
    EXPECT_EQ(mesh.Faces.size(), 8192u);
    EXPECT_EQ(mesh.DrawMode, static_cast<unsigned>(GL_LINE_LOOP)) << "options are left as they are";
    EXPECT_EQ(mesh.UseColors, 1);

    float minX = 1e9f, maxX = -1e9f, minZ = 1e9f, maxZ = -1e9f, minY = 1e9f, maxY = -1e9f;
    double sumY = 0;
    for (const TMeshVertex& v : mesh.Vertices) {
        minX = std::min(minX, v.Position.X), maxX = std::max(maxX, v.Position.X);
        minZ = std::min(minZ, v.Position.Z), maxZ = std::max(maxZ, v.Position.Z);
        minY = std::min(minY, v.Position.Y), maxY = std::max(maxY, v.Position.Y);
        sumY += v.Position.Y;
        EXPECT_LT(v.TexCoord.U, 1.0f);
        EXPECT_LT(v.TexCoord.V, 1.0f);
    }
    EXPECT_FLOAT_EQ(minX, -3.5f);
    EXPECT_FLOAT_EQ(minZ, -3.5f);
    EXPECT_FLOAT_EQ(maxX, static_cast<float>(3.5 - 7.0 / 65));
    EXPECT_FLOAT_EQ(maxZ, static_cast<float>(3.5 - 7.0 / 65));
    EXPECT_LE(maxY - minY, 255.0f / 80);
    EXPECT_NEAR(sumY / 4225, 0.0, 1e-5) << "heights are centred on zero";
    for (const TMeshFace& f : mesh.Faces)
        for (int c : f.Corners) ASSERT_TRUE(c >= 0 && c < mesh.VertexCount);

    // Vertex j * Rows + e sits at column j, row e: X follows the image's columns, Z its rows.
    const TMeshVertex& v = mesh.Vertices[10 * 65 + 3];
    EXPECT_FLOAT_EQ(v.Position.X, static_cast<float>(10 * double(7.0f / 65) - 3.5));
    EXPECT_FLOAT_EQ(v.Position.Z, static_cast<float>(3 * double(7.0f / 65) - 3.5));

    // Heights are luminance / 80 less their mean. Samples fall every 256 / 65 pixels: vertex
    // (10, 3) reads pixel (39, 12), luminance 0.3 * 39 + 0.59 * 12 + 0.11 * 40 = 23.18. The 65
    // sampled columns add up to 8192, and so do the rows, so the mean luminance is
    // 0.89 * 8192 / 65 + 4.4.
    EXPECT_EQ(v.Color.R, 39 / 255.0f);
    EXPECT_EQ(v.Color.G, 12 / 255.0f);
    const double meanLuminance = 0.89 * 8192 / 65 + 4.4;
    EXPECT_NEAR(v.Position.Y, (23.18 - meanLuminance) / 80, 1e-5);
    // The far corner reads pixel (252, 252); the near one pixel (0, 0).
    EXPECT_NEAR(mesh.Vertices[64 * 65 + 64].Position.Y, (0.89 * 252 + 4.4 - meanLuminance) / 80,
                1e-5);
    EXPECT_NEAR(mesh.Vertices[0].Position.Y, (4.4 - meanLuminance) / 80, 1e-5);
}

struct FlatCase {
    const char* name;
    std::uint8_t grey;
    double height; // every height after centring
    double tolerance;
    friend void PrintTo(const FlatCase& c, std::ostream* os) { *os << c.name; }
};

class FlatMapTest : public MeshTest, public ::testing::WithParamInterface<FlatCase> {};

// One colour gives one height everywhere: zero but for the rounding of the float height sum.
TEST_P(FlatMapTest, EveryPointHasOneHeightAndStraightUpNormals) {
    const FlatCase& c = GetParam();
    Solid(64, 64, RGB{c.grey, c.grey, c.grey});
    mesh.BuildFromHeightMap(65, 65, 7, 7, 80, bitmap);
    const float first = mesh.Vertices[0].Position.Y;
    EXPECT_NEAR(first, c.height, c.tolerance);
    if (c.tolerance == 0) {
        EXPECT_EQ(first, 0.0f);
    }
    for (const TMeshVertex& v : mesh.Vertices) {
        ASSERT_EQ(v.Position.Y, first);
        ASSERT_EQ(v.Normal.X, 0.0f);
        ASSERT_EQ(v.Normal.Y, 1.0f);
        ASSERT_EQ(v.Normal.Z, 0.0f);
    }
    for (const TMeshFace& f : mesh.Faces) {
        ASSERT_EQ(f.Normal.X, 0.0f);
        ASSERT_EQ(f.Normal.Y, 1.0f);
        ASSERT_EQ(f.Normal.Z, 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Greys, FlatMapTest,
                         ::testing::Values(FlatCase{"MidGrey", 128, -6.27e-5, 0.005e-5},
                                           FlatCase{"Black", 0, 0, 0},
                                           FlatCase{"White", 255, 0, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

struct SamplingCase {
    int imageWidth;
    int points;
    std::vector<int> columns; // the image column each sample reads, -1 for white (outside)
    friend void PrintTo(const SamplingCase& c, std::ostream* os) {
        *os << c.imageWidth << " pixels at " << c.points << " points";
    }
};

class SamplingTest : public MeshTest, public ::testing::WithParamInterface<SamplingCase> {};

// Sample positions are exact products rounded straight to whole pixels, ties to even.
TEST_P(SamplingTest, SamplesReadTheRoundedColumn) {
    const SamplingCase& c = GetParam();
    // Column x is coded in green and blue; every pixel has red 0, so white means outside.
    Image(c.imageWidth, 1, [](int x, int) {
        return RGB{0, static_cast<std::uint8_t>(x & 0xff), static_cast<std::uint8_t>(x >> 8)};
    });
    mesh.BuildFromHeightMap(static_cast<std::uint8_t>(c.points), 1, 7, 7, 80, bitmap);
    ASSERT_EQ(mesh.VertexCount, c.points);
    // The first samples, as many as the case lists.
    for (std::size_t j = 0; j < c.columns.size(); ++j) {
        const TColor3f& col = mesh.Vertices[j].Color;
        const long read =
            col.R == 1.0f ? -1 : std::lround(col.G * 255) + 256 * std::lround(col.B * 255);
        EXPECT_EQ(read, c.columns[j]) << "sample " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Widths, SamplingTest,
    ::testing::Values(
        // 100 / 24 rounds to a float just under 4.1666667; sample 9 is 37.4999986, not 37.5.
        SamplingCase{100, 24, {0, 4, 8, 12, 17, 21, 25, 29, 33, 37}},
        // 10 / 4 = 2.5 exactly: 2.5 and 7.5 are ties, rounded to even.
        SamplingCase{10, 4, {0, 2, 5, 8}},
        // Twice as many points as pixels: the last sample (19 * 0.5 = 9.5, a tie) rounds past
        // the edge and reads the last column.
        SamplingCase{10, 20, {0, 0, 1, 2, 2, 2, 3, 4, 4, 4, 5, 6, 6, 6, 7, 8, 8, 8, 9, 9}},
        // Four times as many points: the last sample (4.75) rounds past the edge.
        SamplingCase{5, 20, {0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 4, 4, 4}}));

// A 10-pixel-wide map at 65 points: samples 62 to 64 (9.54 to 9.85) round past the last column.
// They read it, so no white wall rises along that edge, nor along the bottom row.
TEST_F(MeshTest, SamplesPastTheEdgeReadTheLastColumnAndRow) {
    Image(10, 12, [](int x, int y) {
        return RGB{static_cast<std::uint8_t>(10 * y), static_cast<std::uint8_t>(20 * x), 7};
    });
    mesh.BuildFromHeightMap(65, 65, 7, 7, 80, bitmap);
    for (int j = 0; j < 65; ++j)
        for (int e = 0; e < 65; ++e) {
            const TColor3f& c = mesh.Vertices[std::size_t(j) * 65 + std::size_t(e)].Color;
            ASSERT_EQ(std::lround(c.B * 255), 7) << "no sample reads white: " << j << ", " << e;
        }
    for (int j = 62; j < 65; ++j)
        EXPECT_EQ(std::lround(mesh.Vertices[std::size_t(j) * 65].Color.G * 255), 180) << j;
    for (int e = 60; e < 65; ++e)
        EXPECT_EQ(std::lround(mesh.Vertices[std::size_t(e)].Color.R * 255), 110) << e;
}

TEST_F(MeshTest, TwoByTwoGridHasTwoTrianglesWoundUpwards) {
    Solid(4, 4, RGB{10, 20, 30});
    mesh.BuildFromHeightMap(2, 2, 7, 7, 80, bitmap);
    ASSERT_EQ(mesh.FaceCount, 2);
    EXPECT_EQ(std::vector<int>(mesh.Faces[0].Corners, mesh.Faces[0].Corners + 3),
              (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(std::vector<int>(mesh.Faces[1].Corners, mesh.Faces[1].Corners + 3),
              (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(mesh.Faces[0].Normal.Y, 1.0f);
    EXPECT_EQ(mesh.Faces[1].Normal.Y, 1.0f);
}

TEST_F(MeshTest, RebuildingResizesAndRecomputesEveryNormalFromZero) {
    auto slope = [](int x, int y) {
        const auto v = static_cast<std::uint8_t>((x * 37 + y * y * 11) % 256);
        return RGB{v, v, v};
    };
    Image(32, 32, slope);
    mesh.BuildFromHeightMap(9, 9, 7, 7, 80, bitmap);
    ASSERT_EQ(mesh.Vertices.size(), 81u);

    Solid(8, 8, RGB{77, 77, 77});
    mesh.BuildFromHeightMap(3, 3, 7, 7, 80, bitmap);
    EXPECT_EQ(mesh.VertexCount, 9);
    EXPECT_EQ(mesh.Vertices.size(), 9u);
    EXPECT_EQ(mesh.Faces.size(), 8u);
    mesh.BuildFromHeightMap(11, 11, 7, 7, 80, bitmap);
    EXPECT_EQ(mesh.Vertices.size(), 121u);
    EXPECT_EQ(mesh.Faces.size(), 200u);
    for (const TMeshVertex& v : mesh.Vertices) {
        ASSERT_EQ(v.Normal.Y, 1.0f);
        ASSERT_EQ(v.Normal.X, 0.0f);
        ASSERT_EQ(v.Normal.Z, 0.0f);
    }
}

// Averaged normals are not renormalised: shorter than one where neighbouring faces differ.
TEST_F(MeshTest, RoughMapHasUnitFaceNormalsAndShorterVertexNormals) {
    Image(64, 64, [](int x, int y) {
        const auto v = static_cast<std::uint8_t>(((x / 4 + y / 4) % 2) ? 240 : 10);
        return RGB{v, v, v};
    });
    mesh.BuildFromHeightMap(33, 33, 7, 7, 20, bitmap);
    for (const TMeshFace& f : mesh.Faces) ASSERT_NEAR(Length(f.Normal), 1.0f, 1e-6f);
    int shorter = 0;
    for (const TMeshVertex& v : mesh.Vertices) {
        ASSERT_LE(Length(v.Normal), 1.0f + 1e-6f);
        if (Length(v.Normal) < 0.99f) ++shorter;
    }
    EXPECT_GT(shorter, mesh.VertexCount / 4);
}

namespace {

// A noisy checkerboard: neighbouring faces lean every way.
RGB Rough(int x, int y) {
    const unsigned h = (x * 73856093u) ^ (y * 19349663u);
    const auto v = static_cast<std::uint8_t>(((x / 4 + y / 4) % 2 ? 200 : 40) + h % 50);
    return RGB{v, v, v};
}

// The unit normal of a triangle's plane, (p1 - p0) x (p2 - p0), worked out here in double.
std::array<double, 3> UnitNormal(const TVector3f& p0, const TVector3f& p1, const TVector3f& p2) {
    const double u[3] = {double(p1.X) - p0.X, double(p1.Y) - p0.Y, double(p1.Z) - p0.Z};
    const double v[3] = {double(p2.X) - p0.X, double(p2.Y) - p0.Y, double(p2.Z) - p0.Z};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                         u[0] * v[1] - u[1] * v[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    return {n[0] / length, n[1] / length, n[2] / length};
}

const TVector3f& Corner(const TGLMesh1& mesh, const TMeshFace& face, int i) {
    return mesh.Vertices[face.Corners[i]].Position;
}

} // namespace

// Each face's normal is its plane's, pointing up: direction, not only length, on faces that lean
// every way.
TEST_F(MeshTest, RoughMapFaceNormalsAreTheirPlanesPointingUp) {
    Image(64, 64, Rough);
    mesh.BuildFromHeightMap(33, 33, 7, 7, 20, bitmap);
    int leaningLeft = 0, leaningRight = 0;
    for (const TMeshFace& f : mesh.Faces) {
        const auto n = UnitNormal(Corner(mesh, f, 0), Corner(mesh, f, 1), Corner(mesh, f, 2));
        ASSERT_NEAR(f.Normal.X, n[0], 1e-5);
        ASSERT_NEAR(f.Normal.Y, n[1], 1e-5);
        ASSERT_NEAR(f.Normal.Z, n[2], 1e-5);
        ASSERT_GT(f.Normal.Y, 0.0f) << "wound upwards";
        leaningLeft += f.Normal.X < -0.1f;
        leaningRight += f.Normal.X > 0.1f;
    }
    EXPECT_GT(leaningLeft, mesh.FaceCount / 10);
    EXPECT_GT(leaningRight, mesh.FaceCount / 10);
}

// A vertex's normal is the mean of its faces' normals, each pass starting from zero: running the
// pass again changes nothing.
TEST_F(MeshTest, VertexNormalsAreTheMeanOfTheirFacesAndRecomputedFromZero) {
    Image(64, 64, Rough);
    mesh.BuildFromHeightMap(17, 13, 7, 7, 20, bitmap);
    std::vector<std::array<double, 4>> sums(mesh.Vertices.size()); // x, y, z, faces
    for (const TMeshFace& f : mesh.Faces)
        for (const int c : f.Corners) {
            sums[c][0] += f.Normal.X;
            sums[c][1] += f.Normal.Y;
            sums[c][2] += f.Normal.Z;
            sums[c][3] += 1;
        }
    for (std::size_t i = 0; i < mesh.Vertices.size(); ++i) {
        const TVector3f& n = mesh.Vertices[i].Normal;
        ASSERT_NEAR(n.X, sums[i][0] / sums[i][3], 1e-6) << "vertex " << i;
        ASSERT_NEAR(n.Y, sums[i][1] / sums[i][3], 1e-6) << "vertex " << i;
        ASSERT_NEAR(n.Z, sums[i][2] / sums[i][3], 1e-6) << "vertex " << i;
    }
    const std::vector<TMeshVertex> before = mesh.Vertices;
    mesh.CalcVertexNormals();
    for (std::size_t i = 0; i < before.size(); ++i) {
        ASSERT_EQ(mesh.Vertices[i].Normal.X, before[i].Normal.X) << "vertex " << i;
        ASSERT_EQ(mesh.Vertices[i].Normal.Y, before[i].Normal.Y) << "vertex " << i;
        ASSERT_EQ(mesh.Vertices[i].Normal.Z, before[i].Normal.Z) << "vertex " << i;
    }
}

// The face pass follows the vertices: a vertex raised out of a flat grid tilts the six faces
// around it towards it and leaves the others straight up.
TEST_F(MeshTest, FaceNormalsFollowAMovedVertex) {
    Solid(8, 8, RGB{50, 50, 50});
    mesh.BuildFromHeightMap(5, 5, 4, 4, 80, bitmap);
    const int raised = 2 * 5 + 2; // the middle grid point
    const TVector3f top = mesh.Vertices[raised].Position;
    mesh.Vertices[raised].Position.Y += 1;
    mesh.CalcFaceNormals();
    int tilted = 0;
    for (const TMeshFace& f : mesh.Faces) {
        const bool around = std::count(f.Corners, f.Corners + 3, raised) == 1;
        if (!around) {
            ASSERT_EQ(f.Normal.Y, 1.0f);
            continue;
        }
        ++tilted;
        const auto n = UnitNormal(Corner(mesh, f, 0), Corner(mesh, f, 1), Corner(mesh, f, 2));
        EXPECT_NEAR(f.Normal.X, n[0], 1e-6);
        EXPECT_NEAR(f.Normal.Y, n[1], 1e-6);
        EXPECT_NEAR(f.Normal.Z, n[2], 1e-6);
        EXPECT_LT(f.Normal.Y, 0.9f) << "tilted";
        // Leaning away from the raised point: the normal and the way to the point from the
        // face's centre point to opposite sides.
        double towards[2] = {0, 0};
        for (int i = 0; i < 3; ++i) {
            towards[0] += top.X - Corner(mesh, f, i).X;
            towards[1] += top.Z - Corner(mesh, f, i).Z;
        }
        EXPECT_LT(f.Normal.X * towards[0] + f.Normal.Z * towards[1], 0.0);
    }
    EXPECT_EQ(tilted, 6);
}

TEST_F(MeshTest, EmptyImageGivesAWhiteFlatGridWithZeroTexCoords) {
    ASSERT_EQ(bitmap.Width(), 0);
    mesh.BuildFromHeightMap(5, 5, 7, 7, 80, bitmap);
    for (const TMeshVertex& v : mesh.Vertices) {
        EXPECT_EQ(v.Color.R, 1.0f);
        EXPECT_EQ(v.Color.G, 1.0f);
        EXPECT_EQ(v.Color.B, 1.0f);
        EXPECT_EQ(v.TexCoord.U, 0.0f);
        EXPECT_EQ(v.TexCoord.V, 0.0f);
        EXPECT_EQ(v.Position.Y, 0.0f);
    }
}

TEST_F(MeshTest, AxesWithFewerThanTwoPointsHaveNoTriangles) {
    Solid(4, 4, RGB{1, 2, 3});
    mesh.BuildFromHeightMap(1, 7, 7, 7, 80, bitmap);
    EXPECT_EQ(mesh.VertexCount, 7);
    EXPECT_EQ(mesh.FaceCount, 0);
    EXPECT_TRUE(std::isnan(mesh.Vertices[0].Normal.Y)) << "zero over a zero count";
    mesh.BuildFromHeightMap(0, 0, 7, 7, 80, bitmap);
    EXPECT_EQ(mesh.VertexCount, 0);
    EXPECT_EQ(mesh.FaceCount, 0);
    mesh.BuildFromHeightMap(0, 9, 7, 7, 80, bitmap);
    EXPECT_EQ(mesh.FaceCount, 0);
    EXPECT_TRUE(mesh.Faces.empty());
}

// General triangles, every component of the normal non-zero and exact: edges (3, -2, 0) and
// (0, 2, -1) span a plane of normal (2, 3, 6), of length 7.
TEST(MeshMath, TriangleNormalOfGeneralTriangles) {
    const struct {
        TVector3f p0, p1, p2;
        double x, y, z; // times 7
    } cases[] = {
        {{4, -1, 1}, {1, 1, 1}, {1, -1, 2}, 2, 3, 6},
        {{1, -1, 2}, {1, 1, 1}, {4, -1, 1}, -2, -3, -6},   // wound the other way
        {{-4, -1, 1}, {-1, 1, 1}, {-1, -1, 2}, 2, -3, -6}, // mirrored in X
        {{1, 1, 1}, {1, -1, 2}, {4, -1, 1}, 2, 3, 6},      // the same turn from another corner
    };
    for (const auto& c : cases) {
        const TVector3f n = TriangleNormal(c.p0, c.p1, c.p2);
        EXPECT_EQ(n.X, static_cast<float>(c.x / 7)) << c.x << " " << c.y << " " << c.z;
        EXPECT_EQ(n.Y, static_cast<float>(c.y / 7)) << c.x << " " << c.y << " " << c.z;
        EXPECT_EQ(n.Z, static_cast<float>(c.z / 7)) << c.x << " " << c.y << " " << c.z;
    }
}

TEST(MeshMath, LuminanceAndTriangleNormal) {
    EXPECT_EQ(Luminance(255, 255, 255), 255.0f);
    EXPECT_EQ(Luminance(0, 0, 0), 0.0f);
    EXPECT_EQ(Luminance(100, 0, 0), 30.0f);
    const TVector3f n = TriangleNormal({0, 0, 0}, {0, 0, 1}, {1, 0, 0});
    EXPECT_EQ(n.X, 0.0f);
    EXPECT_EQ(n.Y, 1.0f);
    EXPECT_EQ(n.Z, 0.0f);
    const TVector3f degenerate = TriangleNormal({1, 2, 3}, {1, 2, 3}, {4, 5, 6});
    EXPECT_EQ(degenerate.X, 0.0f);
    EXPECT_EQ(degenerate.Y, 0.0f);
    EXPECT_EQ(degenerate.Z, 0.0f);
}

TEST_F(MeshTest, ClearEmptiesGeometryAndKeepsOptions) {
    Solid(4, 4, RGB{1, 2, 3});
    mesh.BuildFromHeightMap(5, 5, 7, 7, 80, bitmap);
    mesh.DrawMode = GL_TRIANGLES;
    mesh.Smooth = 1;
    mesh.Clear();
    EXPECT_EQ(mesh.VertexCount, 0);
    EXPECT_EQ(mesh.FaceCount, 0);
    EXPECT_TRUE(mesh.Vertices.empty());
    EXPECT_TRUE(mesh.Faces.empty());
    EXPECT_EQ(mesh.DrawMode, static_cast<unsigned>(GL_TRIANGLES));
    EXPECT_EQ(mesh.Smooth, 1);
}

// ---- Drawing ----

namespace {

std::string Names(const std::vector<recording_gl::Call>& calls) {
    std::string s;
    for (const auto& c : calls) s += (s.empty() ? "" : " ") + c.name;
    return s;
}

} // namespace

struct DrawCase {
    const char* name;
    std::uint8_t smooth, useColors, useTexCoords;
    std::uint32_t mode;
    const char* oneTriangle; // the calls for each triangle
    friend void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }
};

class DrawTest : public MeshTest, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(DrawTest, SendsEachTriangleInItsOwnBracket) {
    const DrawCase& c = GetParam();
    Image(8, 8, [](int x, int y) {
        return RGB{static_cast<std::uint8_t>(x * 30), static_cast<std::uint8_t>(y * 30), 5};
    });
    mesh.BuildFromHeightMap(2, 3, 7, 7, 40, bitmap);
    ASSERT_EQ(mesh.FaceCount, 4);
    mesh.Smooth = c.smooth;
    mesh.UseColors = c.useColors;
    mesh.UseTexCoords = c.useTexCoords;
    mesh.DrawMode = c.mode;
    recording_gl::Reset();
    mesh.Draw();
    const auto& calls = recording_gl::Calls();

    std::string expected;
    for (int i = 0; i < mesh.FaceCount; ++i) {
        if (i) expected += ' ';
        expected += c.oneTriangle;
    }
    ASSERT_EQ(Names(calls), expected);

    // Arguments: the mode in every begin, then the face's or each corner's data.
    std::size_t at = 0;
    for (int i = 0; i < mesh.FaceCount; ++i) {
        const TMeshFace& face = mesh.Faces[i];
        ASSERT_EQ(calls[at].args[0], double(c.mode));
        ++at;
        if (c.smooth == 0) {
            EXPECT_EQ(calls[at].args,
                      (std::vector<double>{face.Normal.X, face.Normal.Y, face.Normal.Z}));
            ++at;
        }
        for (int corner : face.Corners) {
            const TMeshVertex& v = mesh.Vertices[corner];
            if (c.useColors) {
                EXPECT_EQ(calls[at++].args, (std::vector<double>{v.Color.R, v.Color.G, v.Color.B}));
            }
            if (c.useTexCoords) {
                EXPECT_EQ(calls[at++].args, (std::vector<double>{v.TexCoord.U, v.TexCoord.V}));
            }
            if (c.smooth == 1) {
                EXPECT_EQ(calls[at++].args,
                          (std::vector<double>{v.Normal.X, v.Normal.Y, v.Normal.Z}));
            }
            EXPECT_EQ(calls[at++].args,
                      (std::vector<double>{v.Position.X, v.Position.Y, v.Position.Z}));
        }
        ++at; // end
    }
}

INSTANTIATE_TEST_SUITE_P(
    Options, DrawTest,
    ::testing::Values(
        DrawCase{
            "FlatOutlines", 0, 1, 1, GL_LINE_LOOP,
            "begin normal color texcoord vertex color texcoord vertex color texcoord vertex end"},
        DrawCase{"SmoothFilled", 1, 1, 1, GL_TRIANGLES,
                 "begin color texcoord normal vertex color texcoord normal vertex color texcoord "
                 "normal vertex end"},
        DrawCase{"NoColours", 0, 0, 1, GL_TRIANGLES,
                 "begin normal texcoord vertex texcoord vertex texcoord vertex end"},
        DrawCase{"NothingButGeometry", 1, 0, 0, GL_LINE_LOOP,
                 "begin normal vertex normal vertex normal vertex end"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(MeshTest, EmptyOrClearedMeshIssuesNoCalls) {
    recording_gl::Reset();
    mesh.Draw();
    EXPECT_TRUE(recording_gl::Calls().empty());
    Solid(4, 4, RGB{1, 2, 3});
    mesh.BuildFromHeightMap(5, 5, 7, 7, 80, bitmap);
    mesh.Clear();
    mesh.Draw();
    EXPECT_TRUE(recording_gl::Calls().empty());
}

// ---- Exact figures on a small coloured picture ----

namespace {

// 5 x 3 pixels, every channel different in every pixel: R = 20 + 40x + 5y, G = 100 + 3x + 30y,
// B = 10 + 20x + 60y.
RGB Coloured(int x, int y) {
    return RGB{static_cast<std::uint8_t>(20 + 40 * x + 5 * y),
               static_cast<std::uint8_t>(100 + 3 * x + 30 * y),
               static_cast<std::uint8_t>(10 + 20 * x + 60 * y)};
}

struct PinnedVertex {
    int column, row; // grid point j, e
    int r, g, b;     // the pixel it reads
    float u, v;      // texture coordinates
    float x, y, z;   // position
};

// A 4 x 3 grid over 8 x 9 units, relief 10: X steps 2, Z steps 3; samples every 1.25 pixels
// across and every pixel down. Heights are luminance / 10 less their mean; the twelve
// luminances (0.3 R + 0.59 G + 0.11 B) add up to 1438.17, so the mean height is 11.98475.
const PinnedVertex Pinned[] = {
    // 1.25 rounds to pixel 1; luminance 19.5 + 78.47 + 9.9 = 107.87.
    {1, 1, 65, 133, 90, 0.25f, 1 / 3.0f, -2, 10.787f - 11.98475f, -1.5f},
    // 3.75 rounds to pixel 4; luminance 57 + 101.48 + 23.1 = 181.58.
    {3, 2, 190, 172, 210, 0.75f, 2 / 3.0f, 2, 18.158f - 11.98475f, 1.5f},
    // 2.5 is a tie, rounded to even: pixel 2; luminance 30 + 62.54 + 5.5 = 98.04.
    {2, 0, 100, 106, 50, 0.5f, 0, 0, 9.804f - 11.98475f, -4.5f},
    // Luminance 9 + 94.4 + 14.3 = 117.7.
    {0, 2, 30, 160, 130, 0, 2 / 3.0f, -4, 11.77f - 11.98475f, 1.5f},
};

} // namespace

TEST_F(MeshTest, NonSquareColouredGridHasTheFiguresWorkedOutByHand) {
    Image(5, 3, Coloured);
    mesh.BuildFromHeightMap(4, 3, 8, 9, 10, bitmap);
    ASSERT_EQ(mesh.VertexCount, 12);
    for (const PinnedVertex& p : Pinned) {
        const TMeshVertex& v = mesh.Vertices[p.column * 3 + p.row];
        SCOPED_TRACE(::testing::Message() << "vertex " << p.column << "," << p.row);
        EXPECT_FLOAT_EQ(v.Color.R, p.r / 255.0f);
        EXPECT_FLOAT_EQ(v.Color.G, p.g / 255.0f);
        EXPECT_FLOAT_EQ(v.Color.B, p.b / 255.0f);
        EXPECT_FLOAT_EQ(v.TexCoord.U, p.u);
        EXPECT_FLOAT_EQ(v.TexCoord.V, p.v);
        EXPECT_FLOAT_EQ(v.Position.X, p.x);
        EXPECT_NEAR(v.Position.Y, p.y, 2e-6);
        EXPECT_FLOAT_EQ(v.Position.Z, p.z);
    }
}

// ---- Running out of memory ----

namespace {

struct Snapshot {
    std::int32_t vertexCount = 0, faceCount = 0;
    std::vector<unsigned char> vertexBytes, faceBytes;
    std::vector<recording_gl::Call> calls;
};

Snapshot Take(const TGLMesh1& mesh) {
    Snapshot s;
    s.vertexCount = mesh.VertexCount;
    s.faceCount = mesh.FaceCount;
    const auto* v = reinterpret_cast<const unsigned char*>(mesh.Vertices.data());
    const auto* f = reinterpret_cast<const unsigned char*>(mesh.Faces.data());
    s.vertexBytes.assign(v, v + mesh.Vertices.size() * sizeof(TMeshVertex));
    s.faceBytes.assign(f, f + mesh.Faces.size() * sizeof(TMeshFace));
    recording_gl::Reset();
    mesh.Draw();
    s.calls = recording_gl::Calls();
    return s;
}

} // namespace

// Every allocation of a rebuild fails in turn: each failed rebuild leaves the terrain, its
// counts and what it draws exactly as before.
TEST_F(MeshTest, RebuildThatRunsOutOfMemoryLeavesTheMeshAsItWas) {
    Image(16, 16, Coloured);
    mesh.DrawMode = GL_TRIANGLES;
    mesh.UseColors = 1;
    mesh.BuildFromHeightMap(9, 7, 7, 7, 80, bitmap);
    const Snapshot before = Take(mesh);
    const TBitmap other = TBitmap::FromPixels(8, 8, [](int x, int y) {
        return RGB{static_cast<std::uint8_t>(x * 30), 9, static_cast<std::uint8_t>(y * 30)};
    });

    int failures = 0;
    for (long n = 0;; ++n) {
        bool failed = false;
        failAfter = n;
        try {
            mesh.BuildFromHeightMap(12, 5, 7, 7, 80, other);
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        failAfter = -1;
        if (!failed) break;
        ++failures;
        const Snapshot after = Take(mesh);
        ASSERT_EQ(after.vertexCount, before.vertexCount) << "allocation " << n;
        ASSERT_EQ(after.faceCount, before.faceCount);
        ASSERT_EQ(mesh.Vertices.size(), static_cast<std::size_t>(mesh.VertexCount));
        ASSERT_EQ(mesh.Faces.size(), static_cast<std::size_t>(mesh.FaceCount));
        ASSERT_EQ(after.vertexBytes, before.vertexBytes);
        ASSERT_EQ(after.faceBytes, before.faceBytes);
        ASSERT_EQ(after.calls.size(), before.calls.size());
        for (std::size_t i = 0; i < after.calls.size(); ++i) {
            ASSERT_EQ(after.calls[i].name, before.calls[i].name);
            ASSERT_EQ(after.calls[i].args, before.calls[i].args);
        }
    }
    EXPECT_GE(failures, 3) << "the vertex, face and normal-count arrays";
    EXPECT_EQ(mesh.VertexCount, 60);
}
