// The print pipeline in process: its figures measured from outside on the mesh it returns, its
// colours, the true scale and what it tells, its failures, and the surgery on cells without a
// height (surface/MissingCells.h), on hand-made meshes and through a raster.

#include "ElevationFixture.h"
#include "Fixtures.h"
#include "bitmap/Bitmap.h"
#include "print/Print.h"
#include "render/Colormap.h"
#include "surface/MissingCells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Cell = std::array<int, 2>;
using Corners = std::array<Cell, 3>;

HeightSource Picture(int width, int height, const std::function<TRGB(int, int)>& pixel) {
    return SourceFromPicture(TBitmap::FromPixels(width, height, pixel), "map.bmp");
}

TRGB Grey(int v) {
    return TRGB{std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)};
}

// A hill with a ridge, so that no small mesh fits it exactly.
HeightSource Bumps() {
    return Picture(17, 13, [](int x, int y) {
        return Grey(int(120 + 90 * std::sin(x * 0.7) * std::cos(y * 0.5) + (x == 8 ? 30 : 0)));
    });
}

PrintRequest RequestFor(HeightSource source) {
    PrintRequest request;
    request.source = std::move(source);
    return request;
}

// The grid cell a print position stands over, where no true scale stretches the rows.
Cell CellOf(const std::array<float, 3>& p, const PrintFrame& frame, int columns, int rows) {
    const double step = frame.widthMm / (columns - 1);
    return {int(std::lround(p[0] / step)), rows - 1 - int(std::lround(p[1] / step))};
}

// The height of the mesh above (x, y), from the first triangle that holds it; none off it.
std::optional<double> SurfaceAt(const PrintMesh& mesh, double x, double y) {
    for (const auto& t : mesh.triangles) {
        const auto& a = mesh.positions[std::size_t(t[0])];
        const auto& b = mesh.positions[std::size_t(t[1])];
        const auto& c = mesh.positions[std::size_t(t[2])];
        const double d =
            (double(b[1]) - c[1]) * (a[0] - c[0]) + (double(c[0]) - b[0]) * (a[1] - c[1]);
        if (d == 0) continue;
        const double u =
            ((double(b[1]) - c[1]) * (x - c[0]) + (double(c[0]) - b[0]) * (y - c[1])) / d;
        const double v =
            ((double(c[1]) - a[1]) * (x - c[0]) + (double(a[0]) - c[0]) * (y - c[1])) / d;
        const double w = 1 - u - v;
        if (u >= -1e-6 && v >= -1e-6 && w >= -1e-6) return u * a[2] + v * b[2] + w * c[2];
    }
    return std::nullopt;
}

// ---- Figures

// The triangle count an STL file states.
std::uint32_t StlCount(const std::string& bytes) {
    std::uint32_t count = 0;
    if (bytes.size() >= 84) std::memcpy(&count, bytes.data() + 80, 4);
    return count;
}

// A flat map needs the rectangle's two triangles; closed, four walls of two triangles each on
// its four corners and a bottom of two more: 12 triangles on 8 positions. Nothing is off the
// surface, and the STL holds what the figures say.
TEST(MakePrint, FlatMapIsTwoTrianglesOrAClosedBox) {
    const struct {
        bool solid;
        std::int64_t triangles, vertices;
    } cases[] = {{false, 2, 4}, {true, 12, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.solid ? "solid" : "surface");
        PrintRequest request = RequestFor(Picture(7, 4, [](int, int) { return Grey(90); }));
        request.solid = c.solid;
        request.format = TMeshFormat::Stl;
        const PrintResult r = MakePrint(std::move(request));
        EXPECT_EQ(std::tuple(r.triangles, r.vertices, r.maxError, r.rmsError, r.reliefMm),
                  std::tuple(c.triangles, c.vertices, 0.0, 0.0, 10.0));
        EXPECT_TRUE(!r.scale && r.notices.empty() && r.mesh.positions.empty());
        EXPECT_EQ(r.bytes.size(), std::size_t(84 + 50 * c.triangles));
        EXPECT_EQ(StlCount(r.bytes), c.triangles);
    }
}

// The largest and root-mean-square vertical distance, in millimetres, from the samples of the
// source framed at 100 mm wide with a 2 mm base and reliefMm of relief to the mesh; none where a
// sample is off it.
std::optional<std::array<double, 2>> MeasuredMm(const PrintMesh& mesh, const HeightSource& source,
                                                double reliefMm) {
    const int columns = source.field.width, rows = source.field.height;
    const double span = double(source.range.high) - source.range.low, step = 100.0 / (columns - 1);
    double worst = 0, squares = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            const std::optional<double> z = SurfaceAt(mesh, x * step, (rows - 1 - y) * step);
            if (!z) return std::nullopt;
            const double off =
                *z - (2 + (source.field.At(x, y) - source.range.low) / span * reliefMm);
            worst = std::max(worst, std::abs(off));
            squares += off * off;
        }
    return std::array{worst, std::sqrt(squares / (double(columns) * rows))};
}

// The errors said are the surface's own: every sample's distance to the returned mesh, measured
// here in millimetres, and within the bound asked for; a cap is kept.
TEST(MakePrint, ErrorFiguresAreTheReturnedSurfaces) {
    const HeightSource source = Bumps();
    const struct {
        double maxError;
        std::int64_t cap;
    } cases[] = {{0.05, 0}, {0.01, 0}, {0, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maxError << ", cap " << c.cap);
        PrintRequest request = RequestFor(source);
        request.maxError = c.maxError;
        request.maxTriangles = c.cap;
        request.frame.reliefMm = 8;
        const PrintResult result = MakePrint(std::move(request));
        EXPECT_EQ(std::tuple(result.triangles, result.vertices),
                  std::tuple(std::int64_t(result.mesh.triangles.size()),
                             std::int64_t(result.mesh.positions.size())));
        const std::optional<std::array<double, 2>> measured = MeasuredMm(result.mesh, source, 8);
        ASSERT_TRUE(measured) << "a sample is off the surface";
        EXPECT_NEAR(result.maxErrorMm, (*measured)[0], 1e-4);
        EXPECT_NEAR(result.rmsErrorMm, (*measured)[1], 1e-4);
        EXPECT_NEAR(result.maxError * 8, result.maxErrorMm, 1e-12);
        // Within the bound, or with a cap, within the cap and so not exact.
        EXPECT_TRUE(c.cap ? result.triangles <= c.cap && result.maxError > 0
                          : result.maxError <= c.maxError + 1e-9);
    }
}

// Each position takes the colour of the cell it stands over: a picture's pixel, the walls'
// and the bottom's the boundary's above them; a raster's height on the "terrain" ramp. STL takes
// none.
TEST(MakePrint, ColoursArePixelsOrTheRamp) {
    const auto pixel = [](int x, int y) {
        return TRGB{std::uint8_t(x * 30), std::uint8_t(y * 40), std::uint8_t(200 - x * y)};
    };
    PrintRequest picture = RequestFor(Picture(6, 5, pixel));
    picture.solid = true;
    const PrintResult fromPicture = MakePrint(std::move(picture));
    ASSERT_EQ(fromPicture.colours.size(), fromPicture.mesh.positions.size());
    for (std::size_t i = 0; i < fromPicture.colours.size(); ++i) {
        const Cell cell = CellOf(fromPicture.mesh.positions[i], PrintFrame{}, 6, 5);
        const TRGB want = pixel(cell[0], cell[1]);
        EXPECT_EQ(fromPicture.colours[i], (TPrintColour{want.R, want.G, want.B})) << i;
    }

    fixture::TempDir dir;
    fixture::WriteElevation({}, dir / "dem.tif");
    const HeightSource raster = ReadHeightSource((dir / "dem.tif").string());
    const PrintResult fromRaster = MakePrint(RequestFor(raster));
    ASSERT_EQ(fromRaster.colours.size(), fromRaster.mesh.positions.size());
    for (std::size_t i = 0; i < fromRaster.colours.size(); ++i) {
        const Cell cell = CellOf(fromRaster.mesh.positions[i], PrintFrame{}, 4, 3);
        const double t = (raster.field.At(cell[0], cell[1]) - raster.range.low) /
                         (double(raster.range.high) - raster.range.low);
        const TColor3f c = *ColormapColor(QStringLiteral("terrain"), t);
        const auto byte = [](float f) { return std::uint8_t(std::lround(f * 255)); };
        EXPECT_EQ(fromRaster.colours[i], (TPrintColour{byte(c.R), byte(c.G), byte(c.B)})) << i;
    }

    PrintRequest stl = RequestFor(raster);
    stl.format = TMeshFormat::Stl;
    EXPECT_FALSE(MakePrint(std::move(stl)).bytes.empty());
}

// ---- The ground's scale

// The largest x, y and z of the mesh's positions.
std::array<float, 3> Extent(const PrintMesh& mesh) {
    std::array<float, 3> extent{};
    for (const auto& p : mesh.positions)
        for (std::size_t k = 0; k < 3; ++k) extent[k] = std::max(extent[k], p[k]);
    return extent;
}

// A 5 x 4 raster of 30 m cells 100 mm wide is at 1 : (4 x 30 m) / 100 mm = 1 : 1200; its 30 m of
// relief are 25 mm there. The relief given sets it instead, and an exaggeration then, or on a map
// with no ground scale, is said to be unused.
TEST(MakePrint, TrueScaleSetsTheReliefUnlessItIsGiven) {
    fixture::TempDir dir;
    fixture::Elevation scaled;
    scaled.width = 5;
    scaled.height = 4;
    scaled.cellX = scaled.cellY = 30;
    scaled.value = [](int x, int) { return 200 + x * 7.5; };
    WriteElevation(scaled, dir / "scaled.tif");
    fixture::Elevation plain = scaled;
    plain.cellX = plain.cellY = 0;
    WriteElevation(plain, dir / "plain.tif");
    const struct {
        const char* map;
        bool reliefGiven, exaggerationGiven;
        double exaggeration;
        std::optional<double> denominator;
        double reliefMm;
        std::vector<PrintNotice> notices;
    } cases[] = {
        {"scaled.tif", false, false, 1, 1200, 25, {}},
        {"scaled.tif", false, true, 2, 1200, 50, {}},
        {"scaled.tif", true, false, 1, 1200, 10, {}},
        {"scaled.tif", true, true, 2, 1200, 10, {PrintNotice::ExaggerationUnderRelief}},
        {"plain.tif", false, true, 2, std::nullopt, 10, {PrintNotice::ExaggerationWithoutScale}},
        {"plain.tif", false, false, 1, std::nullopt, 10, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.map << " relief given " << c.reliefGiven
                                        << ", exaggeration " << c.exaggeration);
        PrintRequest request = RequestFor(ReadHeightSource((dir / c.map).string()));
        request.reliefGiven = c.reliefGiven;
        request.exaggerationGiven = c.exaggerationGiven;
        request.zExaggeration = c.exaggeration;
        const PrintResult result = MakePrint(std::move(request));
        ASSERT_EQ(result.scale.has_value(), c.denominator.has_value());
        if (c.denominator) {
            EXPECT_NEAR(result.scale->denominator, *c.denominator, 1e-9);
        }
        EXPECT_NEAR(result.reliefMm, c.reliefMm, 1e-9);
        EXPECT_EQ(result.notices, c.notices);
        EXPECT_NEAR(Extent(result.mesh)[2], 2 + c.reliefMm, 1e-4);
    }
}

// A picture has no ground scale: an exaggeration given is said to be unused.
TEST(MakePrint, PictureTakesNoExaggeration) {
    PrintRequest request = RequestFor(Bumps());
    request.exaggerationGiven = true;
    request.zExaggeration = 3;
    const PrintResult result = MakePrint(std::move(request));
    EXPECT_FALSE(result.scale);
    EXPECT_EQ(result.reliefMm, 10);
    EXPECT_EQ(result.notices, std::vector{PrintNotice::ExaggerationWithoutScale});
}

// Cells twice as long down as across: the rows are spaced at the ground's scale, 3 x 60 m at
// 1 : 1200 = 150 mm for the print's 100 mm width.
TEST(MakePrint, RowsTakeTheGroundsSpacing) {
    fixture::TempDir dir;
    fixture::Elevation e;
    e.width = 5;
    e.height = 4;
    e.cellX = 30;
    e.cellY = 60;
    WriteElevation(e, dir / "long.tif");
    PrintRequest request = RequestFor(ReadHeightSource((dir / "long.tif").string()));
    request.solid = true;
    const PrintResult result = MakePrint(std::move(request));
    EXPECT_NEAR(Extent(result.mesh)[0], 100, 1e-4);
    EXPECT_NEAR(Extent(result.mesh)[1], 150, 1e-4);
}

// ---- Failures

TEST(MakePrint, RefusesWhatItCannotMake) {
    fixture::TempDir dir;
    fixture::Elevation e;
    e.cellX = e.cellY = 30;
    WriteElevation(e, dir / "dem.tif");
    const HeightSource raster = ReadHeightSource((dir / "dem.tif").string());
    const struct {
        const char* what;
        std::function<PrintRequest()> request;
        PrintError::Kind kind;
    } cases[] = {
        {"one column", [] { return RequestFor(Picture(1, 5, [](int, int y) { return Grey(y); })); },
         PrintError::Kind::TooSmall},
        {"one row", [] { return RequestFor(Picture(5, 1, [](int x, int) { return Grey(x); })); },
         PrintError::Kind::TooSmall},
        {"a bound below 0",
         [] {
             PrintRequest r = RequestFor(Bumps());
             r.maxError = -0.1;
             return r;
         },
         PrintError::Kind::BadRequest},
        {"a solid without a base",
         [] {
             PrintRequest r = RequestFor(Bumps());
             r.solid = true;
             r.frame.baseMm = 0;
             return r;
         },
         PrintError::Kind::BadRequest},
        {"no width",
         [] {
             PrintRequest r = RequestFor(Bumps());
             r.frame.widthMm = 0;
             return r;
         },
         PrintError::Kind::BadRequest},
        {"no exaggeration at true scale",
         [&] {
             PrintRequest r = RequestFor(raster);
             r.zExaggeration = 0;
             return r;
         },
         PrintError::Kind::Scale},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            MakePrint(c.request());
            ADD_FAILURE() << "made a print";
        } catch (const PrintError& error) {
            EXPECT_EQ(error.kind, c.kind) << error.what();
            EXPECT_STRNE(error.what(), "");
        }
    }
}

// ---- Cells without a height

SurfaceMesh MeshOf(int width, int height, const std::vector<Cell>& cells,
                   const std::vector<std::array<std::int32_t, 3>>& triangles) {
    SurfaceMesh mesh;
    mesh.width = width;
    mesh.height = height;
    for (const Cell& c : cells) mesh.vertices.push_back({c[0], c[1], 0});
    mesh.triangles = triangles;
    return mesh;
}

std::vector<Corners> CornersOf(const SurfaceMesh& mesh) {
    std::vector<Corners> out;
    for (const auto& t : mesh.triangles) {
        Corners corners;
        for (int k = 0; k < 3; ++k) {
            const SurfaceVertex& v = mesh.vertices[std::size_t(t[std::size_t(k)])];
            corners[std::size_t(k)] = {v.x, v.y};
        }
        out.push_back(corners);
    }
    return out;
}

// Two triangles over a 4 x 3 grid, split by the diagonal from (0, 0) to (3, 2): a missing cell
// inside one takes only that one away, a shared corner both; none missing, or no mask, none.
TEST(MissingCellSurgery, TrianglesOverAMissingCellGo) {
    const SurfaceMesh halves =
        MeshOf(4, 3, {{0, 0}, {3, 0}, {3, 2}, {0, 2}}, {{0, 2, 1}, {0, 3, 2}});
    const Corners upper{Cell{0, 0}, Cell{3, 2}, Cell{3, 0}};
    const Corners lower{Cell{0, 0}, Cell{0, 2}, Cell{3, 2}};
    const struct {
        std::optional<Cell> missing;
        std::vector<Corners> kept;
    } cases[] = {
        {Cell{1, 1}, {upper}},                   // below the diagonal at x = 1 (y = 2/3 there)
        {Cell{2, 1}, {lower}},                   // above it at x = 2 (y = 4/3)
        {Cell{3, 0}, {lower}},                   // the upper one's own corner
        {Cell{0, 2}, {upper}}, {Cell{0, 0}, {}}, // on both
        {Cell{3, 2}, {}},      {std::nullopt, {upper, lower}},
    };
    for (const auto& c : cases) {
        const Cell missing = c.missing.value_or(Cell{-1, -1});
        SCOPED_TRACE(testing::Message() << missing[0] << ", " << missing[1]);
        SurfaceMesh mesh = halves;
        CellMask valid(4, 3, true);
        if (c.missing) valid.Clear(missing[0], missing[1]);
        DropTrianglesOnMissingCells(mesh, valid);
        EXPECT_EQ(CornersOf(mesh), c.kept);
        EXPECT_EQ(mesh.vertices.size(), 4u) << "the vertices are DropUnusedVertices' to drop";
    }
}

// No mask leaves the mesh as it is; a mask of another size is refused.
TEST(MissingCellSurgery, MaskOfNoneOrAnotherSize) {
    SurfaceMesh mesh = MeshOf(4, 3, {{0, 0}, {3, 0}, {3, 2}, {0, 2}}, {{0, 2, 1}, {0, 3, 2}});
    DropTrianglesOnMissingCells(mesh, CellMask{});
    EXPECT_EQ(mesh.triangles.size(), 2u);
    EXPECT_THROW(DropTrianglesOnMissingCells(mesh, CellMask(3, 4, false)), std::invalid_argument);
}

// The vertices that no triangle uses go; the others keep their order and their triangles.
TEST(MissingCellSurgery, UnusedVerticesGo) {
    SurfaceMesh mesh =
        MeshOf(4, 3, {{0, 0}, {1, 1}, {3, 0}, {2, 1}, {3, 2}, {0, 2}}, {{0, 4, 2}, {0, 5, 4}});
    const std::vector<Corners> before = CornersOf(mesh);
    DropUnusedVertices(mesh);
    EXPECT_EQ(CornersOf(mesh), before);
    ASSERT_EQ(mesh.vertices.size(), 4u);
    EXPECT_EQ(mesh.vertices[1].x, 3);
    EXPECT_EQ(mesh.vertices[2].y, 2);
}

// A 4 x 3 raster with its cell (1, 1) missing, meshed with every sample a vertex: the surface
// loses exactly the triangles on that cell's vertex and the vertex itself; the solid keeps
// them, the cell at its base.
TEST(MissingCellSurgery, RasterSurfaceHasAHoleWhereTheCellIsMissing) {
    fixture::TempDir dir;
    fixture::Elevation e;
    // Heights no three of which lie in a plane with a fourth, so that every sample is a vertex.
    static constexpr double heights[3][4] = {
        {100, 107, 103, 111}, {105, -1, 112, 104}, {109, 102, 110, 106}};
    e.value = [](int x, int y) { return heights[y][x]; };
    e.nodata = -1;
    WriteElevation(e, dir / "hole.tif");
    const HeightSource source = ReadHeightSource((dir / "hole.tif").string());
    TriangulateOptions everySample;
    const SurfaceMesh whole = Triangulate(source.field, everySample);
    ASSERT_EQ(whole.vertices.size(), 12u) << "not every sample is a vertex";
    std::vector<Corners> want;
    for (const Corners& t : CornersOf(whole))
        if (std::find(t.begin(), t.end(), Cell{1, 1}) == t.end()) want.push_back(t);
    ASSERT_LT(want.size(), whole.triangles.size());

    const PrintResult surface = MakePrint(RequestFor(source));
    std::vector<Corners> got;
    for (const auto& t : surface.mesh.triangles) {
        Corners corners;
        for (int k = 0; k < 3; ++k)
            corners[std::size_t(k)] =
                CellOf(surface.mesh.positions[std::size_t(t[std::size_t(k)])], PrintFrame{}, 4, 3);
        got.push_back(corners);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(surface.vertices, 11);

    PrintRequest solid = RequestFor(source);
    solid.solid = true;
    const PrintResult closed = MakePrint(std::move(solid));
    const auto base =
        std::find_if(closed.mesh.positions.begin(), closed.mesh.positions.end(),
                     [](const std::array<float, 3>& p) {
                         return p[2] > 0 && CellOf(p, PrintFrame{}, 4, 3) == Cell{1, 1};
                     });
    ASSERT_NE(base, closed.mesh.positions.end());
    EXPECT_FLOAT_EQ((*base)[2], 2);
}

// The same 4 x 3 raster's surface at every bound, fine to coarse, and flat: every one of its 11
// cells with a height lies under a triangle, on a side or a corner counting, and the missing
// one under none. Surgery alone, on triangles that span the missing cell, kept 5 of the 11.
TEST(MissingCellSurgery, ASurfaceCoversEveryCellWithAHeight) {
    fixture::TempDir dir;
    for (const bool flat : {false, true}) {
        fixture::Elevation e;
        static constexpr double heights[3][4] = {
            {100, 107, 103, 111}, {105, -1, 112, 104}, {109, 102, 110, 106}};
        e.value = [flat](int x, int y) {
            return flat && heights[y][x] != -1 ? 100.0 : heights[y][x];
        };
        e.nodata = -1;
        WriteElevation(e, dir / "hole.tif");
        const HeightSource source = ReadHeightSource((dir / "hole.tif").string());
        for (const double maxError : {0.0, 0.05, 0.3, 0.9}) {
            SCOPED_TRACE(testing::Message() << "flat " << flat << ", E " << maxError);
            PrintRequest request = RequestFor(source);
            request.maxError = maxError;
            const PrintResult surface = MakePrint(std::move(request));
            std::set<Cell> held;
            for (const auto& t : surface.mesh.triangles) {
                Corners c;
                for (int k = 0; k < 3; ++k)
                    c[std::size_t(k)] = CellOf(
                        surface.mesh.positions[std::size_t(t[std::size_t(k)])], PrintFrame{}, 4, 3);
                const auto side = [](const Cell& a, const Cell& b, int x, int y) {
                    return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
                };
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < 4; ++x) {
                        const int u = side(c[0], c[1], x, y), v = side(c[1], c[2], x, y),
                                  w = side(c[2], c[0], x, y);
                        if ((u >= 0 && v >= 0 && w >= 0) || (u <= 0 && v <= 0 && w <= 0))
                            held.insert(Cell{x, y});
                    }
            }
            EXPECT_EQ(held.size(), 11u);
            EXPECT_EQ(held.count(Cell{1, 1}), 0u);
        }
    }
}

} // namespace
