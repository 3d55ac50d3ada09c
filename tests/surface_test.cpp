// The full-resolution mesher, the print frame and solids, checked from outside: every sample's
// distance to the surface by an interpolation of our own, the tiling and the solids by edge
// counts, and the solids once more by admesh.

#include "Fixtures.h"
#include "MeshCheck.h"
#include "surface/HeightField.h"
#include "surface/HeldTiles.h"
#include "surface/Mesher.h"
#include "surface/MissingCells.h"
#include "surface/Solid.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>

namespace {

HeightField Field(int w, int h, const std::function<float(int, int)>& height) {
    HeightField f{w, h, std::vector<float>(std::size_t(w) * std::size_t(h)), {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f.z[std::size_t(y) * std::size_t(w) + std::size_t(x)] = height(x, y);
    return f;
}

// Whole numbers 0..255 from a fixed linear congruential sequence: terraced like 8-bit maps.
HeightField Noise(int w, int h, std::uint32_t seed) {
    std::uint32_t state = seed;
    return Field(w, h, [&](int, int) {
        state = state * 1664525u + 1013904223u;
        return float(state >> 24);
    });
}

// Smooth hills plus a little noise, on whole numbers.
HeightField Hills(int w, int h) {
    std::uint32_t state = 7;
    return Field(w, h, [&](int x, int y) {
        state = state * 1664525u + 1013904223u;
        const double v = 100 + 60 * std::sin(x * 0.11) * std::cos(y * 0.07) +
                         40 * std::sin((x + 2 * y) * 0.031) + double(state >> 31);
        return float(std::round(v));
    });
}

std::int64_t Turn(const SurfaceVertex& a, const SurfaceVertex& b, const SurfaceVertex& c) {
    return (std::int64_t(b.x) - a.x) * (std::int64_t(c.y) - a.y) -
           (std::int64_t(b.y) - a.y) * (std::int64_t(c.x) - a.x);
}

// Every sample's distance to the mesh, by barycentric interpolation in each triangle that
// covers it; fails if a sample is covered by none. The largest over the samples, and the RMS
// taking each sample once.
struct Measured {
    double maxError = 0;
    double rmsError = 0;
};
Measured Rasterise(const HeightField& f, const SurfaceMesh& m) {
    std::vector<double> worst(f.z.size(), -1);
    for (const auto& t : m.triangles) {
        const SurfaceVertex &a = m.vertices[t[0]], &b = m.vertices[t[1]], &c = m.vertices[t[2]];
        const double det = double(Turn(a, b, c));
        const int x0 = std::min({a.x, b.x, c.x}), x1 = std::max({a.x, b.x, c.x});
        const int y0 = std::min({a.y, b.y, c.y}), y1 = std::max({a.y, b.y, c.y});
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double la = ((b.x - x) * double(c.y - y) - (b.y - y) * double(c.x - x)) / det;
                const double lb = ((c.x - x) * double(a.y - y) - (c.y - y) * double(a.x - x)) / det;
                const double lc = 1 - la - lb;
                if (la < -1e-12 || lb < -1e-12 || lc < -1e-12) continue;
                const double s = la * a.z + lb * b.z + lc * c.z;
                double& w = worst[std::size_t(y) * std::size_t(f.width) + std::size_t(x)];
                w = std::max(w, std::abs(s - f.At(x, y)));
            }
    }
    Measured out;
    double sum = 0;
    for (std::size_t i = 0; i < worst.size(); ++i) {
        EXPECT_GE(worst[i], 0) << "sample " << i % f.width << ", " << i / f.width
                               << " is under no triangle";
        out.maxError = std::max(out.maxError, worst[i]);
        sum += worst[i] * worst[i];
    }
    out.rmsError = std::sqrt(sum / double(worst.size()));
    return out;
}

// The triangles tile the rectangle exactly: all wound one way (counter-clockwise on the
// picture), none flat, areas adding up to the rectangle's, each directed edge once, and an
// edge without its reverse only on the rectangle's sides.
void ExpectTiling(const SurfaceMesh& m) {
    std::int64_t twiceArea = 0;
    std::set<std::pair<std::int32_t, std::int32_t>> edges;
    for (const auto& t : m.triangles) {
        const std::int64_t turn = Turn(m.vertices[t[0]], m.vertices[t[1]], m.vertices[t[2]]);
        ASSERT_LT(turn, 0) << "a triangle wound the other way, or flat";
        twiceArea -= turn;
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(edges.insert({t[i], t[(i + 1) % 3]}).second) << "an edge used twice";
    }
    EXPECT_EQ(twiceArea, 2 * std::int64_t(m.width - 1) * (m.height - 1));
    for (const auto& [a, b] : edges) {
        if (edges.count({b, a})) continue;
        const SurfaceVertex &p = m.vertices[a], &q = m.vertices[b];
        const bool onSide = (p.x == q.x && (p.x == 0 || p.x == m.width - 1)) ||
                            (p.y == q.y && (p.y == 0 || p.y == m.height - 1));
        EXPECT_TRUE(onSide) << "an open edge inside the rectangle";
    }
}

// No vertex across an edge strictly inside the circle through a triangle (exact arithmetic),
// but for edges along the sides of the tiles, which the tiles' meshes may not cross.
void ExpectDelaunay(const SurfaceMesh& m, int tileSize) {
    const auto onTileLine = [&](int ax, int bx, int last) {
        return ax == bx && tileSize > 0 && (ax % tileSize == 0 || ax == last);
    };
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> across; // edge -> third vertex
    for (const auto& t : m.triangles)
        for (int i = 0; i < 3; ++i) across[{t[i], t[(i + 1) % 3]}] = t[(i + 2) % 3];
    int checked = 0;
    for (const auto& t : m.triangles)
        for (int i = 0; i < 3; ++i) {
            const auto it = across.find({t[(i + 1) % 3], t[i]});
            if (it == across.end()) continue;
            const SurfaceVertex &p = m.vertices[t[i]], &q = m.vertices[t[(i + 1) % 3]];
            if (onTileLine(p.x, q.x, m.width - 1) || onTileLine(p.y, q.y, m.height - 1)) continue;
            const SurfaceVertex &a = m.vertices[t[0]], &b = m.vertices[t[1]], &c = m.vertices[t[2]],
                                &d = m.vertices[it->second];
            const auto lift = [&](const SurfaceVertex& v) {
                const __int128 dx = v.x - d.x, dy = v.y - d.y;
                return std::array<__int128, 3>{dx, dy, dx * dx + dy * dy};
            };
            const auto pa = lift(a), pb = lift(b), pc = lift(c);
            const __int128 det = pa[0] * (pb[1] * pc[2] - pb[2] * pc[1]) -
                                 pa[1] * (pb[0] * pc[2] - pb[2] * pc[0]) +
                                 pa[2] * (pb[0] * pc[1] - pb[1] * pc[0]);
            // clockwise in the determinant's axes: inside is negative
            EXPECT_GE(det, 0) << "vertex " << it->second << " inside a triangle's circle";
            ++checked;
        }
    EXPECT_GT(checked, 0);
}

struct MapCase {
    const char* name;
    std::function<HeightField()> field;
    double maxError;
    std::int64_t mostTriangles; // a sanity ceiling, as one tile
};

// Each map as one tile with free sides (0), and in tiles of a few samples, whose sides are
// meshed as lines first: seams everywhere.
class MesherMaps : public ::testing::TestWithParam<std::tuple<MapCase, int>> {};

TEST_P(MesherMaps, EverySampleIsWithinTheBoundAndTheTrianglesTileTheRectangle) {
    const MapCase& c = std::get<0>(GetParam());
    const int tileSize = std::get<1>(GetParam());
    const HeightField f = c.field();
    TriangulateReport report;
    const SurfaceMesh m =
        Triangulate(f, {.maxError = c.maxError, .tileSize = tileSize, .threads = 3}, &report);
    ASSERT_EQ(m.width, f.width);
    ASSERT_EQ(m.height, f.height);
    for (const SurfaceVertex& v : m.vertices) {
        ASSERT_TRUE(v.x >= 0 && v.x < f.width && v.y >= 0 && v.y < f.height);
        EXPECT_EQ(v.z, f.At(v.x, v.y));
    }
    ExpectTiling(m);
    ExpectDelaunay(m, tileSize);
    // the extremes are vertices: the surface spans the field's range
    const auto [lo, hi] = std::minmax_element(f.z.begin(), f.z.end());
    const auto [vlo, vhi] = std::minmax_element(m.vertices.begin(), m.vertices.end(),
                                                [](auto& a, auto& b) { return a.z < b.z; });
    EXPECT_EQ(vlo->z, *lo);
    EXPECT_EQ(vhi->z, *hi);
    const Measured measured = Rasterise(f, m);
    // (the interpolation here rounds too)
    EXPECT_LE(measured.maxError, c.maxError + 1e-9);
    // each further tile starts with two triangles of its own
    const auto tilesAcross = [&](int n) { return tileSize > 0 ? (n - 2) / tileSize + 1 : 1; };
    const std::int64_t tiles = tilesAcross(f.width) * tilesAcross(f.height);
    EXPECT_LE(std::int64_t(m.triangles.size()), c.mostTriangles + 2 * (tiles - 1));
    EXPECT_EQ(report.triangles, std::int64_t(m.triangles.size()));
    EXPECT_EQ(report.vertices, std::int64_t(m.vertices.size()));
    EXPECT_NEAR(report.maxError, measured.maxError, 1e-6);
    EXPECT_NEAR(report.rmsError, measured.rmsError, 1e-6);
}

const MapCase mapCases[] = {
    // no sample off the plane of the first two triangles
    {"Flat", [] { return Field(40, 30, [](int, int) { return 7.0f; }); }, 0.0, 2},
    // a single sample far above the rest: exact only once its slopes touch no other sample
    {"Spike",
     [] { return Field(33, 33, [](int x, int y) { return x == 20 && y == 9 ? 90.0f : 0.0f; }); },
     0.0, 12},
    // the same on the side shared by two tiles of 16, so a vertex of the line meshed first
    {"SpikeOnASeam",
     [] { return Field(33, 33, [](int x, int y) { return x == 16 && y == 9 ? 90.0f : 0.0f; }); },
     0.0, 12},
    // a deep pit among noise: the minimum is a seed too
    {"Pit",
     [] {
         HeightField f = Noise(40, 40, 23);
         for (float& v : f.z) v = 100 + v / 8;
         f.z[17 * 40 + 31] = 0;
         return f;
     },
     6.0, 2 * 40 * 40},
    // a plane, exactly representable: its corners are its extremes
    {"Ramp",
     [] { return Field(50, 20, [](int x, int y) { return 0.5f * float(x) + 0.25f * float(y); }); },
     0.0, 2},
    // all error bounds met with nothing to spare on terraced noise
    {"NoiseExact", [] { return Noise(24, 17, 3); }, 0.0, 2 * 24 * 17},
    {"NoiseLoose", [] { return Noise(64, 48, 5); }, 40.0, 2 * 64 * 48},
    {"HillsNonSquare", [] { return Hills(160, 70); }, 1.0, 2 * 160 * 70 / 4},
    {"HillsTall", [] { return Hills(31, 203); }, 2.5, 2 * 31 * 203 / 4},
    // whole numbers past 255, then fractions: the samples held as 16 bits, then as floats
    {"Hills16Bit",
     [] {
         HeightField f = Hills(90, 80);
         for (float& v : f.z) v *= 300;
         return f;
     },
     300.0, 2 * 90 * 80 / 4},
    {"HillsFractional",
     [] {
         HeightField f = Hills(90, 80);
         for (float& v : f.z) v = v * 0.37f - 20;
         return f;
     },
     0.38, 2 * 90 * 80 / 4},
    // every sample a corner
    {"TwoByTwo", [] { return Field(2, 2, [](int x, int y) { return float(x * 3 + y * 5); }); }, 0.0,
     2},
    // one row of samples between the corners on each long side
    {"TwoWide", [] { return Noise(2, 19, 11); }, 0.0, 2 * 19},
    {"TwoHigh", [] { return Noise(23, 2, 13); }, 0.0, 2 * 23},
};

INSTANTIATE_TEST_SUITE_P(Maps, MesherMaps,
                         ::testing::Combine(::testing::ValuesIn(mapCases),
                                            ::testing::Values(0, 128, 16, 5)),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) + "_Tiles" +
                                    std::to_string(std::get<1>(p.param));
                         });

TEST(Mesher, TheTriangleCapHoldsAndTheBestSurfaceWithinItIsKept) {
    const HeightField f = Hills(120, 90);
    for (std::int64_t cap : {2, 3, 10, 101, 500}) {
        const SurfaceMesh m = Triangulate(f, {.maxError = 0, .maxTriangles = cap});
        EXPECT_LE(std::int64_t(m.triangles.size()), cap);
        EXPECT_GE(std::int64_t(m.triangles.size()), cap - 1);
        ExpectTiling(m);
    }
    // more triangles, less error: the greedy order inserts the worst sample first
    const double e100 = Rasterise(f, Triangulate(f, {.maxError = 0, .maxTriangles = 100})).maxError;
    const double e1000 =
        Rasterise(f, Triangulate(f, {.maxError = 0, .maxTriangles = 1000})).maxError;
    EXPECT_LT(e1000, e100);
}

// Under a cap the tiles are meshed to the finest bound that keeps within it: never more triangles
// than the cap, and a largest error no worse than greedy insertion's over the whole field at the
// same cap, on 1 thread as on 6; a cap the bound already meets leaves the bound; one below what
// the coarsest mesh takes (its four corners and the two extremes) is left to the greedy insertion,
// which keeps within it.
TEST(Mesher, ACapIsMetByTheTilesAtTheFinestBoundWithinIt) {
    const HeightField f = Hills(200, 160);
    for (std::int64_t cap : {300, 3000}) {
        const TriangulateOptions capped{.maxError = 0, .maxTriangles = cap, .tileSize = 32};
        const TriangulateOptions found = BoundForCap(f, capped);
        EXPECT_EQ(found.maxTriangles, std::numeric_limits<std::int64_t>::max()) << cap;
        EXPECT_GT(found.maxError, 0) << cap;
        TriangulateOptions onSix = capped;
        onSix.threads = 6;
        TriangulateOptions onOne = capped;
        onOne.threads = 1;
        EXPECT_EQ(BoundForCap(f, onSix).maxError, BoundForCap(f, onOne).maxError) << cap;
        const SurfaceMesh tiled = Triangulate(f, found);
        EXPECT_LE(std::int64_t(tiled.triangles.size()), cap);
        EXPECT_GE(double(tiled.triangles.size()), 0.9 * double(cap)) << cap;
        ExpectTiling(tiled);
        const double tiledError = Rasterise(f, tiled).maxError;
        EXPECT_LE(tiledError, found.maxError * (1 + 1e-9)) << cap;
        const double greedyError = Rasterise(f, Triangulate(f, capped)).maxError;
        EXPECT_LE(tiledError, 1.05 * greedyError) << cap;
    }
    const std::size_t atBound = Triangulate(f, {.maxError = 2, .tileSize = 32}).triangles.size();
    const TriangulateOptions loose =
        BoundForCap(f, {.maxError = 2, .maxTriangles = std::int64_t(atBound), .tileSize = 32});
    EXPECT_EQ(loose.maxError, 2);
    EXPECT_EQ(loose.maxTriangles, std::numeric_limits<std::int64_t>::max());
    for (std::int64_t cap : {2, 3, 4, 5, 6}) {
        const TriangulateOptions found =
            BoundForCap(f, {.maxError = 0, .maxTriangles = cap, .tileSize = 32});
        EXPECT_LE(std::int64_t(Triangulate(f, found).triangles.size()), cap) << cap;
    }
}

// Tiles of 32 at a fine bound; at a coarse one, where the tiles are widened; around a hole in
// the mask; under a cap: the same mesh on 1 thread and on 7.
TEST(Mesher, TheSameFieldGivesTheSameMeshWhateverTheThreadCount) {
    const HeightField f = Hills(200, 150);
    CellMask holed(200, 150, true);
    for (int y = 40; y < 90; ++y)
        for (int x = 60 + y % 7; x < 130; ++x) holed.Clear(x, y);
    const struct {
        const char* what;
        TriangulateOptions options;
    } cases[] = {
        {"fine", {.maxError = 0.5, .tileSize = 32}},
        {"coarse", {.maxError = 20, .tileSize = 32}},
        {"holed", {.maxError = 2, .tileSize = 32, .valid = &holed}},
        {"capped", {.maxTriangles = 3000, .valid = &holed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TriangulateOptions single = c.options, several = c.options;
        single.threads = 1;
        several.threads = 7;
        TriangulateReport r1, r7;
        const SurfaceMesh one = Triangulate(f, single, &r1);
        const SurfaceMesh seven = Triangulate(f, several, &r7);
        ASSERT_EQ(one.vertices.size(), seven.vertices.size());
        ASSERT_EQ(one.triangles, seven.triangles);
        for (std::size_t i = 0; i < one.vertices.size(); ++i) {
            EXPECT_EQ(one.vertices[i].x, seven.vertices[i].x);
            EXPECT_EQ(one.vertices[i].y, seven.vertices[i].y);
        }
        EXPECT_GT(one.triangles.size(), 50u);
        EXPECT_EQ(r1.maxError, r7.maxError);
        EXPECT_EQ(r1.rmsError, r7.rmsError);
    }
}

// At coarse bounds the tiles' sides, meshed as lines, would cost triangles a single greedy
// insertion does not need: there the tiles widen, and the tiled mesh has at most 2 % more
// triangles than the field meshed whole, within the bound all the same.
TEST(Mesher, CoarseBoundsDoNotPayForTheTilesSides) {
    const HeightField f = Field(400, 300, [](int x, int y) {
        return float(500 + 300 * std::sin(x * 0.013) * std::cos(y * 0.017) + 0.02 * x * y);
    });
    for (const double maxError : {40.0, 15.0, 5.0}) {
        SCOPED_TRACE(maxError);
        TriangulateReport tiled, whole;
        Triangulate(f, {.maxError = maxError, .tileSize = 32}, &tiled);
        Triangulate(f, {.maxError = maxError, .tileSize = 0}, &whole);
        EXPECT_LE(double(tiled.triangles), 1.02 * double(whole.triangles));
        EXPECT_LE(tiled.maxError, maxError);
    }
}

// The benchmark's figure for the uniform grid comes from MeasureError on a grid's mesh.
TEST(Mesher, MeasureErrorAgreesWithAnInterpolationOfOurOwnOnAGrid) {
    const HeightField f = Hills(61, 41);
    SurfaceMesh grid{f.width, f.height, {}, {}};
    const int step = 4; // 61 = 15 * 4 + 1, 41 = 10 * 4 + 1
    const int gx = (f.width - 1) / step + 1, gy = (f.height - 1) / step + 1;
    for (int r = 0; r < gy; ++r)
        for (int c = 0; c < gx; ++c)
            grid.vertices.push_back({c * step, r * step, f.At(c * step, r * step)});
    for (int r = 0; r + 1 < gy; ++r)
        for (int c = 0; c + 1 < gx; ++c) {
            const std::int32_t v = r * gx + c;
            grid.triangles.push_back({v, v + gx, v + 1});
            grid.triangles.push_back({v + 1, v + gx, v + gx + 1});
        }
    ExpectTiling(grid);
    const Measured ours = Rasterise(f, grid);
    const SurfaceError measured = MeasureError(f, grid, 2);
    EXPECT_GT(ours.maxError, 1);
    EXPECT_NEAR(measured.maxError, ours.maxError, 1e-6);
    EXPECT_NEAR(measured.rmsError, ours.rmsError, 1e-6);
}

// The same whole numbers held as bytes: the same mesh, errors and range, tiled, as one tile and
// under a cap.
TEST(Mesher, BytesGiveTheMeshTheSameFloatsGive) {
    for (const HeightField& f : {Hills(150, 90), Noise(37, 53, 5), Noise(2, 2, 9)})
        for (const TriangulateOptions& options :
             {TriangulateOptions{.maxError = 1, .tileSize = 32},
              TriangulateOptions{.maxError = 0.5, .tileSize = 0},
              TriangulateOptions{.maxTriangles = 40}}) {
            SCOPED_TRACE(std::to_string(f.width) + " x " + std::to_string(f.height));
            HeightField bytes{f.width, f.height, {}, {f.z.begin(), f.z.end()}};
            TriangulateReport fromFloats, fromBytes;
            const SurfaceMesh a = Triangulate(f, options, &fromFloats);
            const SurfaceMesh b = Triangulate(bytes, options, &fromBytes);
            ASSERT_EQ(a.triangles, b.triangles);
            ASSERT_EQ(a.vertices.size(), b.vertices.size());
            for (std::size_t i = 0; i < a.vertices.size(); ++i) {
                EXPECT_EQ(a.vertices[i].x, b.vertices[i].x);
                EXPECT_EQ(a.vertices[i].y, b.vertices[i].y);
                EXPECT_EQ(a.vertices[i].z, b.vertices[i].z);
            }
            EXPECT_EQ(fromFloats.maxError, fromBytes.maxError);
            EXPECT_EQ(fromFloats.rmsError, fromBytes.rmsError);
            EXPECT_EQ(RangeOf(f).low, RangeOf(bytes).low);
            EXPECT_EQ(RangeOf(f).high, RangeOf(bytes).high);
            EXPECT_EQ(bytes.At(f.width - 1, f.height - 1), f.At(f.width - 1, f.height - 1));
        }
}

// The passes over every sample (the checks, the narrowest type, the extremes) go by blocks of
// 2^17 or 2^20 samples on the threads: on a field of two blocks of the larger (several of the
// smaller), what lies in the last one counts as in the first, at any thread count.
TEST(Mesher, FieldWidePassesSeeEverySampleAtAnyThreadCount) {
    const int w = 1200, h = 1000; // 1,200,000 samples: a second block from row 873 on
    const auto at = [&](int x, int y) { return std::size_t(y) * w + std::size_t(x); };
    for (const int threads : {1, 7}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        // Ties: two pits and two peaks, one of each in either block, within a coarse bound of
        // the flat land around them: the first pit and the last peak are the extremes' vertices.
        for (const float land : {100.5f, 100.0f, 1000.0f}) { // floats, 8 and 16 bits
            SCOPED_TRACE(land);
            HeightField f = Field(w, h, [&](int, int) { return land; });
            f.z[at(300, 200)] = f.z[at(700, 980)] = land - 10;
            f.z[at(500, 100)] = f.z[at(600, 950)] = land + 10;
            const SurfaceMesh m = Triangulate(f, {.maxError = 50, .threads = threads});
            const auto has = [&](int x, int y) {
                return std::any_of(m.vertices.begin(), m.vertices.end(),
                                   [&](const SurfaceVertex& v) { return v.x == x && v.y == y; });
            };
            EXPECT_TRUE(has(300, 200));
            EXPECT_FALSE(has(700, 980));
            EXPECT_TRUE(has(600, 950));
            EXPECT_FALSE(has(500, 100));
        }
        // Whole numbers up to 255 but for the last sample (a corner, so a vertex): its height
        // is the field's, however the samples are held.
        for (const float last : {300.0f, 50.5f, -1.0f, 70000.0f}) {
            SCOPED_TRACE(last);
            HeightField f =
                Field(w, h, [](int x, int y) { return float((x / 40 + y / 50) % 200); });
            f.z.back() = last;
            TriangulateReport report;
            const SurfaceMesh m = Triangulate(f, {.maxError = 0.25, .threads = threads}, &report);
            const auto corner =
                std::find_if(m.vertices.begin(), m.vertices.end(),
                             [&](const SurfaceVertex& v) { return v.x == w - 1 && v.y == h - 1; });
            ASSERT_NE(corner, m.vertices.end());
            EXPECT_EQ(corner->z, last);
            EXPECT_LE(report.maxError, 0.25);
        }
        // A sample that is not finite, or too large, in the second block is refused.
        for (const float bad : {std::nanf(""), -2e30f, INFINITY}) {
            HeightField f = Field(w, h, [](int, int) { return 1.5f; });
            f.z[at(w - 2, h - 1)] = bad;
            EXPECT_THROW(Triangulate(f, {.threads = threads}), std::invalid_argument) << bad;
        }
    }
}

namespace {

// The test below on a field of w x h samples in tiles of 32, on 7 threads.
void TilesComeInOrder(int w, int h) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    const HeightField f = Hills(w, h);
    const TriangulateOptions options{.maxError = 1, .tileSize = 32, .threads = 7};
    const std::size_t tiles = std::size_t((w - 2) / 32 + 1) * std::size_t((h - 2) / 32 + 1);
    std::vector<std::pair<int, int>> order;
    TriangulateTiles(f, options, [&](SurfaceTile&& t) { order.emplace_back(t.y0, t.x0); });
    ASSERT_EQ(order.size(), tiles);
    EXPECT_TRUE(std::adjacent_find(order.begin(), order.end(), std::greater_equal<>()) ==
                order.end());
    const auto number = [&](const SurfaceTile& t) {
        return std::size_t(std::find(order.begin(), order.end(), std::pair{t.y0, t.x0}) -
                           order.begin());
    };
    struct Case {
        const char* what;
        std::vector<std::size_t> failingInPrepare;
        std::size_t failingInTake; // tiles.size(): none
        std::string thrown;
        std::size_t handedOn;
    } cases[] = {
        {"prepare", {tiles - 5, 20, 21}, tiles, "prepare 20", 20},
        {"take", {}, 10, "take 10", 10},
        {"both", {12}, 10, "take 10", 10},
        {"prepare before take", {9}, 10, "prepare 9", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t handed = 0;
        try {
            TriangulateTiles(
                f, options,
                [&](SurfaceTile&& t) {
                    if (number(t) == c.failingInTake)
                        throw std::runtime_error("take " + std::to_string(number(t)));
                    ++handed;
                },
                [&](SurfaceTile& t) {
                    const std::size_t n = number(t);
                    if (std::count(c.failingInPrepare.begin(), c.failingInPrepare.end(), n))
                        throw std::runtime_error("prepare " + std::to_string(n));
                });
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), c.thrown);
        }
        EXPECT_EQ(handed, c.handedOn);
    }
}

} // namespace

// Tiles are handed on in row order, each once, however many threads make them and however
// few may be made ahead; the first failure in that order is the one thrown (a worker's in
// prepare, or the taker's own), and no tile after it is handed on. On 600 x 500 samples more
// tiles than the threads may make ahead; on 200 x 166, fewer, all made before any is handed on.
TEST(Mesher, TilesComeInOrderAndTheFirstFailureInOrderIsThrown) {
    for (const int width : {600, 200}) TilesComeInOrder(width, width * 5 / 6);
}

TEST(Mesher, BadInputIsRefused) {
    const HeightField line = Field(1, 5, [](int, int) { return 0.0f; });
    const HeightField column = Field(5, 1, [](int, int) { return 0.0f; });
    HeightField shortData = Field(4, 4, [](int, int) { return 0.0f; });
    shortData.z.pop_back();
    HeightField nan = Field(4, 4, [](int, int) { return 0.0f; });
    nan.z[5] = std::nanf("");
    HeightField huge = Field(4, 4, [](int, int) { return 0.0f; });
    huge.z[7] = -2e30f;
    const HeightField ok = Field(4, 4, [](int, int) { return 0.0f; });
    EXPECT_THROW(Triangulate(line, {}), std::invalid_argument);
    EXPECT_THROW(Triangulate(column, {}), std::invalid_argument);
    EXPECT_THROW(Triangulate(shortData, {}), std::invalid_argument);
    EXPECT_THROW(Triangulate(nan, {}), std::invalid_argument);
    EXPECT_THROW(Triangulate(huge, {}), std::invalid_argument);
    EXPECT_THROW(Triangulate(ok, {.maxError = -1}), std::invalid_argument);
    EXPECT_THROW(Triangulate(ok, {.maxError = std::nan("")}), std::invalid_argument);
    EXPECT_THROW(Triangulate(ok, {.maxTriangles = 1}), std::invalid_argument);
    // bytes of the wrong count, or bytes and floats both
    HeightField shortBytes{4, 4, {}, std::vector<std::uint8_t>(15)};
    HeightField both = ok;
    both.bytes.assign(16, 0);
    EXPECT_THROW(Triangulate(shortBytes, {}), std::invalid_argument);
    EXPECT_THROW(Triangulate(both, {}), std::invalid_argument);
}

// ---- the print frame

// 5 columns x 3 rows: s = 100 / 4 = 25 mm, rows at y = 50, 25, 0; values 10..50, so a value
// of 20 is a quarter up: 2 + 2.5 = 4.5 mm, inverted three quarters: 2 + 7.5 = 9.5 mm.
HeightField SmallPicture() {
    const float values[3][5] = {{10, 20, 30, 40, 50}, {20, 20, 20, 20, 20}, {50, 40, 30, 20, 10}};
    return Field(5, 3, [&](int x, int y) { return values[y][x]; });
}

struct FrameCase {
    const char* name;
    bool invert;
    int column, row;
    std::array<double, 3> mm;
};

class Frame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(Frame, SamplesSitWhereWorkedOutByHand) {
    const FrameCase& c = GetParam();
    const HeightField f = SmallPicture();
    const PrintFrame frame{.invert = c.invert};
    const auto p =
        FramePoint(frame, f.width, f.height, RangeOf(f), c.column, c.row, f.At(c.column, c.row));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], c.mm[i], 1e-9) << "axis " << i;
}

const FrameCase frameCases[] = {
    {"TopLeftIsFarLeft", false, 0, 0, {0, 50, 2}},
    {"TopRightIsHighest", false, 4, 0, {100, 50, 12}},
    {"BottomLeftIsNearAndHighest", false, 0, 2, {0, 0, 12}},
    {"BottomRightIsLowest", false, 4, 2, {100, 0, 2}},
    {"AQuarterUp", false, 1, 1, {25, 25, 4.5}},
    {"Middle", false, 2, 2, {50, 0, 7}},
    {"InvertedTopLeftIsHighest", true, 0, 0, {0, 50, 12}},
    {"InvertedBottomRightIsHighest", true, 4, 2, {100, 0, 12}},
    {"InvertedQuarterIsThreeQuartersUp", true, 3, 1, {75, 25, 9.5}},
};

INSTANTIATE_TEST_SUITE_P(SmallPicture, Frame, ::testing::ValuesIn(frameCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(FrameOptions, AFlatPictureLiesAtTheBaseAndOtherSizesFollow) {
    const HeightField flat = Field(7, 4, [](int, int) { return 99.0f; });
    const PrintFrame frame{.widthMm = 60, .reliefMm = 5, .baseMm = 1.5};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x) {
            const auto p = FramePoint(frame, 7, 4, RangeOf(flat), x, y, flat.At(x, y));
            EXPECT_DOUBLE_EQ(p[0], x * 10.0);
            EXPECT_DOUBLE_EQ(p[1], (3 - y) * 10.0);
            EXPECT_DOUBLE_EQ(p[2], 1.5);
        }
    EXPECT_THROW(FramePoint({.widthMm = 0}, 7, 4, {}, 0, 0, 0), std::invalid_argument);
    EXPECT_THROW(FramePoint({.reliefMm = -1}, 7, 4, {}, 0, 0, 0), std::invalid_argument);
    EXPECT_THROW(FramePoint({.baseMm = std::nan("")}, 7, 4, {}, 0, 0, 0), std::invalid_argument);
    EXPECT_THROW(FramePoint({}, 1, 4, {}, 0, 0, 0), std::invalid_argument);
}

// ---- solids

using Vec = std::array<double, 3>;
Vec Sub(const Vec& a, const Vec& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec Cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec At(const PrintMesh& m, std::int32_t i) {
    return {m.positions[i][0], m.positions[i][1], m.positions[i][2]};
}

void WriteBinaryStl(const std::filesystem::path& path, const PrintMesh& m) {
    std::ofstream out(path, std::ios::binary);
    const char header[80] = {};
    out.write(header, sizeof header);
    const auto count = static_cast<std::uint32_t>(m.triangles.size());
    out.write(reinterpret_cast<const char*>(&count), 4);
    for (const auto& t : m.triangles) {
        const Vec n = Cross(Sub(At(m, t[1]), At(m, t[0])), Sub(At(m, t[2]), At(m, t[0])));
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        float record[12] = {float(n[0] / len), float(n[1] / len), float(n[2] / len)};
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) record[3 + 3 * i + k] = m.positions[t[i]][k];
        out.write(reinterpret_cast<const char*>(record), sizeof record);
        const char attribute[2] = {};
        out.write(attribute, 2);
    }
}

struct SolidCase {
    const char* name;
    std::function<HeightField()> field;
    double maxError;
    PrintFrame frame;
    int tileSize = 128;
};

class Solids : public ::testing::TestWithParam<SolidCase> {};

TEST_P(Solids, AreClosedOrientedNonDegenerateAndBoxedByTheFrame) {
    const SolidCase& c = GetParam();
    const HeightField f = c.field();
    const SurfaceMesh surface = Triangulate(f, {.maxError = c.maxError, .tileSize = c.tileSize});
    const PrintMesh solid = FrameSolid(surface, RangeOf(f), c.frame);

    // every directed edge once and its reverse once: closed, and wound one way
    std::set<std::pair<std::int32_t, std::int32_t>> edges;
    for (const auto& t : solid.triangles)
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(edges.insert({t[i], t[(i + 1) % 3]}).second) << "an edge used twice";
    for (const auto& [a, b] : edges) ASSERT_TRUE(edges.count({b, a})) << "an open edge";

    // the walls and the bottom add only the boundary's vertices, once each, at z = 0
    std::size_t boundary = 0;
    for (const SurfaceVertex& v : surface.vertices)
        boundary += v.x == 0 || v.y == 0 || v.x == f.width - 1 || v.y == f.height - 1;
    EXPECT_EQ(solid.positions.size(), surface.vertices.size() + boundary);
    EXPECT_EQ(solid.triangles.size(), surface.triangles.size() + 2 * boundary + (boundary - 2));
    for (std::size_t i = surface.vertices.size(); i < solid.positions.size(); ++i)
        EXPECT_EQ(solid.positions[i][2], 0.0f);

    // each position stands over the surface vertex it names, at its height or on the bottom
    ASSERT_EQ(solid.source.size(), solid.positions.size());
    const PrintMesh sheet = FrameSurface(surface, RangeOf(f), c.frame);
    for (std::size_t i = 0; i < solid.positions.size(); ++i) {
        const std::int32_t s = solid.source[i];
        ASSERT_GE(s, 0);
        ASSERT_LT(std::size_t(s), surface.vertices.size());
        EXPECT_EQ(solid.positions[i][0], sheet.positions[s][0]);
        EXPECT_EQ(solid.positions[i][1], sheet.positions[s][1]);
        EXPECT_EQ(solid.positions[i][2],
                  i < surface.vertices.size() ? sheet.positions[s][2] : 0.0f);
        if (i < surface.vertices.size()) {
            EXPECT_EQ(std::size_t(s), i);
        }
    }

    // outward: the enclosed volume, by the divergence theorem, is positive and is the volume
    // under the surface's triangles
    double volume = 0, under = 0, smallest = 1e300;
    for (const auto& t : solid.triangles) {
        const Vec a = At(solid, t[0]), b = At(solid, t[1]), cc = At(solid, t[2]);
        const Vec n = Cross(Sub(b, a), Sub(cc, a));
        volume += (a[0] * (b[1] * cc[2] - b[2] * cc[1]) - a[1] * (b[0] * cc[2] - b[2] * cc[0]) +
                   a[2] * (b[0] * cc[1] - b[1] * cc[0])) /
                  6;
        smallest = std::min(smallest, std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / 2);
    }
    for (std::size_t i = 0; i < surface.triangles.size(); ++i) {
        const auto& t = solid.triangles[i];
        const Vec a = At(solid, t[0]), b = At(solid, t[1]), cc = At(solid, t[2]);
        const double areaUp = Cross(Sub(b, a), Sub(cc, a))[2] / 2;
        EXPECT_GT(areaUp, 0) << "a top triangle faces down";
        under += areaUp * (a[2] + b[2] + cc[2]) / 3;
    }
    EXPECT_GT(volume, 0);
    EXPECT_NEAR(volume, under, 1e-4 * under);
    EXPECT_GT(smallest, 1e-6) << "a triangle of (nearly) no area";

    // the bounding box
    const double depth = c.frame.widthMm * (f.height - 1) / (f.width - 1);
    std::array<double, 3> lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    for (const auto& p : solid.positions)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], double(p[k]));
            hi[k] = std::max(hi[k], double(p[k]));
        }
    const double flat = RangeOf(f).low == RangeOf(f).high;
    const std::array<double, 3> top{c.frame.widthMm, depth,
                                    c.frame.baseMm + (flat ? 0 : c.frame.reliefMm)};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(lo[k], 0, 0.01) << "axis " << k;
        EXPECT_NEAR(hi[k], top[k], 0.01) << "axis " << k;
    }

    // admesh, on its exact edge check: nothing to repair
    const fixture::TempDir folder;
    const auto path = folder / (std::string("solid-") + c.name + ".stl");
    WriteBinaryStl(path, solid);
    const fixture::TAdmesh admesh = fixture::Admesh(path);
    if (!admesh.ran) GTEST_SKIP() << "admesh is not installed (Debian: admesh)";
    EXPECT_EQ(admesh.facets, double(solid.triangles.size()));
    EXPECT_TRUE(admesh.Closed()) << admesh.report;
    EXPECT_NEAR(admesh.volume, volume, 1e-3 * volume + 1e-3);
}

const SolidCase solidCases[] = {
    {"Flat", [] { return Field(30, 20, [](int, int) { return 4.0f; }); }, 0.0, {}},
    {"TwoByTwo",
     [] { return Field(2, 2, [](int x, int y) { return float(x + 2 * y); }); },
     0.0,
     {}},
    // every boundary sample a vertex: long runs of collinear points on all four sides
    {"NoiseEverySample", [] { return Noise(20, 13, 17); }, 0.0, {.widthMm = 80, .baseMm = 1}},
    {"HillsInverted",
     [] { return Hills(150, 60); },
     2.0,
     {.widthMm = 120, .reliefMm = 15, .baseMm = 3, .invert = true}},
    {"HillsTiled", [] { return Hills(150, 60); }, 1.0, {}, 16},
    {"HillsFreeSides", [] { return Hills(150, 60); }, 1.0, {}, 0},
    {"SmallPicture", [] { return SmallPicture(); }, 0.0, {}},
    {"TwoWide", [] { return Noise(2, 9, 19); }, 0.0, {.widthMm = 5}},
};

INSTANTIATE_TEST_SUITE_P(Maps, Solids, ::testing::ValuesIn(solidCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SolidOptions, ABaseOfNothingIsRefused) {
    const HeightField f = SmallPicture();
    const SurfaceMesh m = Triangulate(f, {});
    EXPECT_THROW(FrameSolid(m, RangeOf(f), {.baseMm = 0}), std::invalid_argument);
    EXPECT_NO_THROW(FrameSurface(m, RangeOf(f), {.baseMm = 0}));
}

} // namespace

namespace {

// The threads by default are the CPUs the process may run on (as taskset or a container's CPU
// set leaves them), not the machine's: pinned to one CPU, one thread; a request is taken as it is.
TEST(Mesher, WorkerThreadsFollowTheCpusTheProcessMayUse) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(WorkerThreads(0), CPU_COUNT(&all));
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int pinned = WorkerThreads(0);
    const int asked = WorkerThreads(6);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(pinned, 1);
    EXPECT_EQ(asked, 6);
}

} // namespace

namespace {

// Which cells of a w x h grid lie under a triangle of the mesh, on a side or a corner counting.
std::vector<char> HeldCells(const SurfaceMesh& mesh, int w, int h) {
    std::vector<char> held(std::size_t(w) * std::size_t(h), 0);
    for (const auto& t : mesh.triangles) {
        const SurfaceVertex &a = mesh.vertices[std::size_t(t[0])],
                            &b = mesh.vertices[std::size_t(t[1])],
                            &c = mesh.vertices[std::size_t(t[2])];
        for (int y = std::min({a.y, b.y, c.y}); y <= std::max({a.y, b.y, c.y}); ++y)
            for (int x = std::min({a.x, b.x, c.x}); x <= std::max({a.x, b.x, c.x}); ++x) {
                const SurfaceVertex p{x, y, 0};
                const std::int64_t u = Turn(a, b, p), v = Turn(b, c, p), s = Turn(c, a, p);
                if ((u >= 0 && v >= 0 && s >= 0) || (u <= 0 && v <= 0 && s <= 0))
                    held[std::size_t(y) * std::size_t(w) + std::size_t(x)] = 1;
            }
    }
    return held;
}

// Whether a triangle of three neighbouring cells with heights can hold cell (x, y): one of the
// four unit squares at it has at least three corners with heights, the cell's among them.
bool Holdable(const CellMask& valid, int x, int y) {
    if (!valid.Valid(x, y)) return false;
    for (const int dy : {-1, 1})
        for (const int dx : {-1, 1}) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= valid.Width() || ny >= valid.Height()) continue;
            if (valid.Valid(nx, y) + valid.Valid(x, ny) + valid.Valid(nx, ny) >= 2) return true;
        }
    return false;
}

// Cells without a height scattered over a field (one in eight, and one in three), meshed in tiles
// at a fine and a coarse bound, then cut along them: every cell with a height that a triangle of
// three neighbouring cells with heights can hold is under a triangle still, and no missing one
// is. Where a unit square has one missing corner, the diagonal between the other three must be
// the one the mesh keeps; the Delaunay criterion alone, on its four cocircular corners, lost 209
// of 52,924 such cells on a 300 x 200 field.
TEST(Mesher, ACutAlongScatteredMissingCellsKeepsEveryCellATriangleCanHold) {
    constexpr int w = 120, h = 90;
    for (const unsigned rate : {32u, 85u}) {
        HeightField f = Field(w, h, [](int x, int y) {
            return float(100 + 50 * std::sin(x * 0.05) * std::cos(y * 0.04));
        });
        CellMask valid(w, h, true);
        std::uint32_t state = 3;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                state = state * 1664525u + 1013904223u;
                if ((state >> 24) >= rate) continue;
                valid.Clear(x, y);
                f.z[std::size_t(y) * w + x] = 50;
            }
        for (const double maxError : {0.5, 20.0}) {
            SCOPED_TRACE(testing::Message() << "rate " << rate << ", E " << maxError);
            SurfaceMesh mesh =
                Triangulate(f, {.maxError = maxError, .tileSize = 32, .valid = &valid});
            DropTrianglesOnMissingCells(mesh, valid);
            const std::vector<char> held = HeldCells(mesh, w, h);
            long lost = 0, missingHeld = 0, holdable = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const bool under = held[std::size_t(y) * w + x] != 0;
                    missingHeld += !valid.Valid(x, y) && under;
                    holdable += Holdable(valid, x, y);
                    lost += Holdable(valid, x, y) && !under;
                }
            EXPECT_GT(holdable, w * h / 2);
            EXPECT_EQ(lost, 0);
            EXPECT_EQ(missingHeld, 0);
        }
    }
}

} // namespace

namespace {

// A tile as its figures and geometry, for comparing tiles exactly.
using TileRecord = std::tuple<int, int, int, int, std::vector<std::tuple<int, int, float>>,
                              std::vector<std::array<std::int32_t, 3>>, double, double, double>;

TileRecord RecordOf(const SurfaceTile& t) {
    std::vector<std::tuple<int, int, float>> vertices;
    for (const SurfaceVertex& v : t.vertices) vertices.emplace_back(v.x, v.y, v.z);
    return {t.x0,        t.y0,       t.x1,         t.y1,          vertices,
            t.triangles, t.maxError, t.sumSquares, t.writtenError};
}

// What every handed tile is given by prepare: its triangle count, so that a tile not prepared
// (or prepared for another mesh) shows.
void Prepare(SurfaceTile& t) {
    t.writtenError = double(t.triangles.size());
}

std::vector<TileRecord> Tiles(const HeightField& f, const TriangulateOptions& options) {
    std::vector<TileRecord> tiles;
    TriangulateTiles(
        f, options, [&](SurfaceTile&& t) { tiles.push_back(RecordOf(t)); }, Prepare);
    return tiles;
}

std::size_t Triangles(const std::vector<TileRecord>& tiles) {
    std::size_t n = 0;
    for (const TileRecord& t : tiles) n += std::get<5>(t).size();
    return n;
}

} // namespace

// A small field's held meshes hand on, tile for tile, the mesh Triangulate keeps, made the
// slow way from the public calls: the first tiles, or the wider ones where WiderTileSize gives
// them and they have fewer triangles. On eight threads the first widening (256-sample tiles) may
// be meshed alongside the first, and stopped where it is not wanted, early or late; on one thread
// the meshes are made in turn. Whichever, the same tiles, each prepared.
TEST(HeldTiles, HandOnTheMeshTriangulateKeepsTileForTile) {
    const HeightField f = Hills(400, 400);
    const struct {
        double maxError;
        const char* what;
        std::optional<int> wider; // WiderTileSize's side after the first mesh
        bool widerKept;
    } cases[] = {
        {2, "no widening: the one made alongside stopped early", std::nullopt, false},
        {4, "the first widening, made alongside and kept", 256, true},
        {8, "whole, not the one made alongside; the first kept", 0, false},
        {16, "whole, not the one made alongside, and kept", 0, true},
    };
    for (const auto& c : cases)
        for (const int threads : {8, 1}) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << threads << " threads");
            const TriangulateOptions options{.maxError = c.maxError, .threads = threads};
            ASSERT_TRUE(HeldField(f, options));
            const std::vector<TileRecord> first = Tiles(f, options);
            const std::optional<int> wider = WiderTileSize(f, options, Triangles(first));
            ASSERT_EQ(wider, c.wider);
            std::vector<TileRecord> expected = first;
            if (wider) {
                TriangulateOptions again = options;
                again.tileSize = *wider;
                std::vector<TileRecord> widened = Tiles(f, again);
                ASSERT_EQ(Triangles(widened) < Triangles(first), c.widerKept);
                if (c.widerKept) expected = std::move(widened);
            }
            std::vector<TileRecord> held;
            TriangulateHeld(
                f, options, [&](SurfaceTile&& t) { held.push_back(RecordOf(t)); }, Prepare);
            EXPECT_TRUE(held == expected);
            EXPECT_EQ(Triangles(held), Triangulate(f, options).triangles.size());
        }
    // A cap, no tiles or a large field are left to TriangulateTiles.
    EXPECT_FALSE(HeldField(f, {.maxError = 4, .maxTriangles = 1000}));
    EXPECT_FALSE(HeldField(f, {.maxError = 4, .tileSize = 0}));
    EXPECT_FALSE(HeldField(Field(1025, 1024, [](int, int) { return 0.0f; }), {.maxError = 4}));
    EXPECT_TRUE(HeldField(Field(1024, 1024, [](int, int) { return 0.0f; }), {.maxError = 4}));
}

// A mesher whose stop is set inserts nothing by error: a stopped mesh keeps only what it must
// (corners, sides, extremes); one whose stop stays clear is the mesh without one.
TEST(Mesher, AStopSetInsertsNoMoreAndAClearOneChangesNothing) {
    const HeightField f = Hills(300, 200);
    const TriangulateOptions plain{.maxError = 2, .threads = 3};
    const std::size_t full = Triangulate(f, plain).triangles.size();
    for (const bool set : {false, true}) {
        SCOPED_TRACE(set);
        const std::atomic<bool> stop{set};
        TriangulateOptions options = plain;
        options.stop = &stop;
        const std::vector<TileRecord> tiles = Tiles(f, options);
        if (set) {
            EXPECT_LT(Triangles(tiles), full / 10);
        } else {
            EXPECT_TRUE(tiles == Tiles(f, plain));
        }
    }
}
