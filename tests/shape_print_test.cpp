// A print in tiles, cut along a polygon and without its sea, in process: rasters written here by
// GDAL, clip polygons by GDAL's vector writers, the print made by MakePrint, its files read back
// and measured from outside (admesh, our STL reader, the cells under the written triangles).

#include "Fixtures.h"
#include "MeshCheck.h"
#include "RasterFiles.h"
#include "print/PieceSolid.h"
#include "print/Print.h"

#include <gtest/gtest.h>

#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using fixture::TRaster;
using fixture::Vec3;

namespace {

constexpr int Columns = 33, Rows = 25;
constexpr double Cell = 10; // metres, UTM 33 N
constexpr double West = 400000, North = 6000000;
constexpr double WidthMm = 96;                     // 3 mm a cell
constexpr double StepMm = WidthMm / (Columns - 1); // at the ground's scale rows are spaced alike
constexpr double Base = 2, Relief = 12;

double Height(int x, int y) {
    return 100 + 30 * std::sin(x / 4.0) * std::cos(y / 5.0) + 2.0 * x;
}

// Hills with a valley floor, some of it at or below 90.
TRaster Hills() {
    TRaster r;
    r.width = Columns;
    r.height = Rows;
    r.transform = std::array<double, 6>{West, Cell, 0, North, 0, -Cell};
    r.epsg = 32633;
    r.value = Height;
    return r;
}

struct Map {
    fixture::TempDir folder;
    fs::path path = folder / "hills.tif";
    Map() { fixture::Write(Hills(), path); }
};

PrintRequest RequestOf(const fs::path& map, bool solid, std::optional<TMeshFormat> format) {
    PrintRequest request;
    request.source = ReadHeightSource(map.string());
    request.maxError = 0.01;
    request.solid = solid;
    request.frame = PrintFrame{WidthMm, Relief, Base, false};
    request.reliefGiven = true;
    request.format = format;
    return request;
}

std::string Bytes(const PrintResult& result, int column, int row) {
    for (const PrintPiece& piece : result.pieces)
        if (piece.column == column && piece.row == row) return piece.bytes;
    ADD_FAILURE() << "no tile " << column << "," << row;
    return {};
}

void ExpectClosed(const fs::path& stl, const std::string& bytes) {
    std::ofstream(stl, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    const fixture::TAdmesh admesh = fixture::Admesh(stl);
    if (!admesh.ran) GTEST_SKIP() << "admesh is not installed (Debian: admesh)";
    EXPECT_TRUE(admesh.Closed()) << stl << "\n" << admesh.report;
}

// The positions of a file on the plane x = at (or y = at) and above the bottom.
std::set<Vec3> OnLine(const fixture::TMesh& mesh, int axis, double at) {
    std::set<Vec3> found;
    for (const Vec3& p : mesh.positions)
        if (p[std::size_t(axis)] == at && p[2] > 0) found.insert(p);
    return found;
}

double Extreme(const fixture::TMesh& mesh, int axis, bool highest) {
    double e = highest ? -1e300 : 1e300;
    for (const Vec3& p : mesh.positions)
        e = highest ? std::max(e, p[std::size_t(axis)]) : std::min(e, p[std::size_t(axis)]);
    return e;
}

// ---- tiles

// 2 x 2 solids, each closed, and the faces where two meet hold the same points exactly, from the
// same floats in both files.
TEST(TilesTest, SolidsAreClosedAndShareTheirEdgesVertexForVertex) {
    const Map map;
    PrintRequest request = RequestOf(map.path, true, TMeshFormat::Stl);
    request.shape.columns = request.shape.rows = 2;
    const PrintResult result = MakePrint(std::move(request));
    ASSERT_EQ(result.pieces.size(), 4u);
    fixture::TMesh tile[3][3];
    for (const PrintPiece& piece : result.pieces) {
        ExpectClosed(map.folder /
                         ("t" + std::to_string(piece.column) + std::to_string(piece.row) + ".stl"),
                     piece.bytes);
        tile[piece.column][piece.row] = fixture::ReadStl(piece.bytes);
    }
    for (int r = 1; r <= 2; ++r) { // column 1's east face is column 2's west one
        const double x = Extreme(tile[1][r], 0, true);
        EXPECT_EQ(x, Extreme(tile[2][r], 0, false));
        const std::set<Vec3> west = OnLine(tile[1][r], 0, x), east = OnLine(tile[2][r], 0, x);
        EXPECT_GT(west.size(), 2u);
        EXPECT_EQ(west, east) << "row " << r;
    }
    for (int c = 1; c <= 2; ++c) { // row 1's south face is row 2's north one
        const double y = Extreme(tile[c][1], 1, false);
        EXPECT_EQ(y, Extreme(tile[c][2], 1, true));
        const std::set<Vec3> north = OnLine(tile[c][1], 1, y), south = OnLine(tile[c][2], 1, y);
        EXPECT_GT(north.size(), 2u);
        EXPECT_EQ(north, south) << "column " << c;
    }
}

struct Layout {
    const char* name;
    int columns, rows;
};

class TileLayoutTest : public ::testing::TestWithParam<Layout> {};

// Every cell lies under exactly the untiled surface's height in every tile that covers it, and
// under at least one: the tiles are the surface cut, not meshed again.
TEST_P(TileLayoutTest, TopsTogetherAreTheUntiledSurfaceAtEveryCell) {
    const Map map;
    const PrintResult whole = MakePrint(RequestOf(map.path, false, TMeshFormat::Stl));
    const fixture::TCellErrors untiled = fixture::CellErrors(
        fixture::ReadStl(whole.bytes), Columns, Rows, StepMm, [](int, int) { return 0.0; });
    PrintRequest request = RequestOf(map.path, true, TMeshFormat::Stl);
    request.shape.columns = GetParam().columns;
    request.shape.rows = GetParam().rows;
    const PrintResult tiled = MakePrint(std::move(request));
    ASSERT_EQ(tiled.pieces.size(), std::size_t(GetParam().columns * GetParam().rows));
    std::vector<double> worst(untiled.worst.size(), -1);
    double area = 0; // of the tops seen from above: the tiles do not overlap
    for (const PrintPiece& piece : tiled.pieces) {
        const fixture::TMesh mesh = fixture::ReadStl(piece.bytes);
        for (const auto& t : mesh.triangles) {
            const Vec3 &a = mesh.positions[std::size_t(t[0])],
                       &b = mesh.positions[std::size_t(t[1])],
                       &c = mesh.positions[std::size_t(t[2])];
            area +=
                std::max(0.0, (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) / 2;
        }
        const fixture::TCellErrors e = fixture::CellErrors(
            fixture::ReadStl(piece.bytes), Columns, Rows, StepMm,
            [&](int c, int r) { return untiled.worst[std::size_t(r * Columns + c)]; });
        for (std::size_t i = 0; i < worst.size(); ++i) worst[i] = std::max(worst[i], e.worst[i]);
    }
    for (std::size_t i = 0; i < worst.size(); ++i) {
        ASSERT_GT(untiled.worst[i], 0) << "cell " << i << " under no untiled triangle";
        EXPECT_GE(worst[i], 0) << "cell " << i << " under no tile";
        EXPECT_LT(worst[i], 1e-4) << "cell " << i;
    }
    EXPECT_NEAR(area, WidthMm * StepMm * (Rows - 1), 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Layouts, TileLayoutTest,
                         ::testing::Values(Layout{"TwoByTwo", 2, 2}, Layout{"ThreeAcross", 3, 1},
                                           Layout{"FourDown", 1, 4}, Layout{"SevenByFive", 7, 5}),
                         [](const auto& p) { return std::string(p.param.name); });

// --tile C,R makes the bytes the set makes for that tile, in each format, placed or centred.
TEST(TilesTest, ATileAloneIsByteIdenticalToItsPlaceInTheSet) {
    const Map map;
    for (const TMeshFormat format : {TMeshFormat::Stl, TMeshFormat::ThreeMf, TMeshFormat::Ply})
        for (const bool centred : {false, true}) {
            PrintRequest set = RequestOf(map.path, true, format);
            set.shape.columns = 2;
            set.shape.rows = 2;
            set.shape.centred = centred;
            const PrintResult all = MakePrint(std::move(set));
            for (int c = 1; c <= 2; ++c)
                for (int r = 1; r <= 2; ++r) {
                    PrintRequest one = RequestOf(map.path, true, format);
                    one.shape.columns = one.shape.rows = 2;
                    one.shape.centred = centred;
                    one.shape.tile = std::pair{c, r};
                    const PrintResult alone = MakePrint(std::move(one));
                    ASSERT_EQ(alone.pieces.size(), 1u);
                    EXPECT_FALSE(alone.pieces[0].bytes.empty());
                    EXPECT_EQ(alone.pieces[0].bytes, Bytes(all, c, r))
                        << "tile " << c << "," << r << " centred " << centred;
                }
        }
}

// Tiles alike (a flat map's, centred) are still objects of their own in one 3MF, every position
// of each on one of its triangles.
TEST(TilesTest, TilesAlikeAreObjectsOfTheirOwnInOneThreeMf) {
    const fixture::TempDir folder;
    TRaster flat = Hills();
    flat.value = [](int, int) { return 7.0; };
    fixture::Write(flat, folder / "flat.tif");
    PrintRequest request = RequestOf(folder / "flat.tif", true, TMeshFormat::ThreeMf);
    request.shape.columns = 2;
    request.shape.centred = request.shape.oneFile = true;
    const PrintResult result = MakePrint(std::move(request));
    ASSERT_FALSE(result.bytes.empty());
    const fixture::TMesh first = fixture::Read3mf(result.bytes);
    EXPECT_TRUE(first.manifoldAndOriented);
    std::vector<bool> used(first.positions.size(), false);
    for (const auto& t : first.triangles)
        for (const std::int32_t v : t) used[std::size_t(v)] = true;
    EXPECT_EQ(std::count(used.begin(), used.end(), false), 0);
}

// Placed, the tiles' footprints fill the print's; centred, each footprint's middle is at 0, 0 and
// its shape is the placed one's.
TEST(TilesTest, CentredTilesAreThePlacedOnesMovedToTheOrigin) {
    const Map map;
    for (const bool centred : {false, true}) {
        PrintRequest request = RequestOf(map.path, true, TMeshFormat::Stl);
        request.shape.columns = 2;
        request.shape.rows = 1;
        request.shape.centred = centred;
        const PrintResult result = MakePrint(std::move(request));
        ASSERT_EQ(result.pieces.size(), 2u);
        const fixture::TMesh west = fixture::ReadStl(result.pieces[0].bytes),
                             east = fixture::ReadStl(result.pieces[1].bytes);
        const double half = StepMm * 16 / 2; // column 16 is the line between them
        if (!centred) {
            EXPECT_NEAR(Extreme(west, 0, false), 0, 1e-4);
            EXPECT_NEAR(Extreme(west, 0, true), StepMm * 16, 1e-4);
            EXPECT_NEAR(Extreme(east, 0, true), WidthMm, 1e-4);
            continue;
        }
        for (const fixture::TMesh* m : {&west, &east}) {
            EXPECT_NEAR(Extreme(*m, 0, false), -half, 1e-4);
            EXPECT_NEAR(Extreme(*m, 0, true), half, 1e-4);
            EXPECT_NEAR(Extreme(*m, 1, false) + Extreme(*m, 1, true), 0, 1e-4);
        }
    }
}

// Two parts of a top touching at one vertex (a square's two triangles and a third beyond its
// corner): closed, the solid would share the walls' edge there four times. The larger part is
// kept, and every edge of the solid is used twice, once each way.
TEST(PieceSolidTest, AnOutlineThroughAVertexTwiceKeepsTheLargerPart) {
    TileTop top;
    for (const auto& [x, y] :
         std::vector<std::pair<int, int>>{{2, 2}, {2, 0}, {0, 0}, {0, 2}, {4, 2}, {4, 4}})
        top.points.push_back(CutPoint{x, y, 1, 5.0 + x});
    top.triangles = {{0, 1, 2}, {0, 2, 3}, {0, 4, 5}};
    PieceFrame frame{PrintFrame{}, HeightRange{0, 20}, 5, 5, 1};
    PrintMesh mesh = FramePiece(top, frame);
    ClosePiece(mesh);
    EXPECT_EQ(mesh.triangles.size(), 2u + 2u + 8u); // top, bottom, four walls
    std::map<std::pair<std::int32_t, std::int32_t>, int> uses;
    for (const auto& t : mesh.triangles) {
        for (const std::int32_t v : t)
            EXPECT_NE(mesh.source[std::size_t(v)], 4) << "the smaller part";
        for (int k = 0; k < 3; ++k) ++uses[{t[std::size_t(k)], t[std::size_t((k + 1) % 3)]}];
    }
    for (const auto& [edge, count] : uses) {
        EXPECT_EQ(count, 1) << edge.first << " -> " << edge.second;
        EXPECT_EQ(uses.count({edge.second, edge.first}), 1u) << edge.first << " -> " << edge.second;
    }
}

// ---- the clip

// A pentagon in the map's cells (x, y from its top-left corner, in cells).
const std::vector<std::array<double, 2>> Pentagon{
    {4.2, 3.1}, {27.6, 5.3}, {29.4, 17.8}, {15.3, 22.6}, {3.1, 14.4}};

struct ClipFile {
    const char* name;
    const char* driver;
    const char* file;
    int epsg; // the polygon's coordinates: the map's own, or longitude and latitude
};

// The pentagon written by GDAL's vector writer, reprojected from the map's cells.
void WritePolygon(const ClipFile& clip, const fs::path& path) {
    OGRSpatialReferenceH utm = OSRNewSpatialReference(nullptr),
                         crs = OSRNewSpatialReference(nullptr);
    ASSERT_EQ(OSRImportFromEPSG(utm, 32633), OGRERR_NONE);
    ASSERT_EQ(OSRImportFromEPSG(crs, clip.epsg), OGRERR_NONE);
    OSRSetAxisMappingStrategy(utm, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(crs, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH to = OCTNewCoordinateTransformation(utm, crs);
    GDALDriverH driver = GDALGetDriverByName(clip.driver);
    ASSERT_TRUE(driver) << clip.driver;
    fixture::Dataset out(GDALCreate(driver, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    ASSERT_TRUE(out);
    OGRLayerH layer = GDALDatasetCreateLayer(out.get(), "outline", crs, wkbPolygon, nullptr);
    ASSERT_TRUE(layer);
    OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
    for (std::size_t i = 0; i <= Pentagon.size(); ++i) {
        const auto& p = Pentagon[i % Pentagon.size()];
        double x = West + p[0] * Cell, y = North - p[1] * Cell, z = 0;
        OCTTransform(to, 1, &x, &y, &z);
        OGR_G_AddPoint_2D(ring, x, y);
    }
    OGRGeometryH polygon = OGR_G_CreateGeometry(wkbPolygon);
    OGR_G_AddGeometryDirectly(polygon, ring);
    OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    OGR_F_SetGeometryDirectly(feature, polygon);
    ASSERT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
    OGR_F_Destroy(feature);
    OCTDestroyCoordinateTransformation(to);
    OSRDestroySpatialReference(utm);
    OSRDestroySpatialReference(crs);
}

double DistanceToOutline(double x, double y) {
    double best = 1e300;
    for (std::size_t i = 0; i < Pentagon.size(); ++i) {
        const auto& a = Pentagon[i];
        const auto& b = Pentagon[(i + 1) % Pentagon.size()];
        const double dx = b[0] - a[0], dy = b[1] - a[1];
        const double t =
            std::clamp(((x - a[0]) * dx + (y - a[1]) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        best = std::min(best, std::hypot(x - a[0] - t * dx, y - a[1] - t * dy));
    }
    return best;
}

class ClipFileTest : public ::testing::TestWithParam<ClipFile> {};

// The solid is closed, its walls stand within a cell of the outline (their tops' points and the
// middles of their edges) and some wall is within a cell of every point of the outline.
TEST_P(ClipFileTest, SolidIsClosedWithItsWallsOnThePolygon) {
    const Map map;
    const fs::path clip = map.folder / GetParam().file;
    WritePolygon(GetParam(), clip);
    PrintRequest request = RequestOf(map.path, true, TMeshFormat::Stl);
    request.shape.clipPath = clip.string();
    const PrintResult result = MakePrint(std::move(request));
    ExpectClosed(map.folder / "clipped.stl", result.bytes);
    const fixture::TMesh mesh = fixture::ReadStl(result.bytes);
    // A point of the print in the map's cells, corner-based as the polygon is.
    const auto cellOf = [](const Vec3& p) {
        return std::array<double, 2>{p[0] / StepMm + 0.5, (Rows - 1) - p[1] / StepMm + 0.5};
    };
    std::vector<std::array<double, 2>> tops;
    for (const auto& t : mesh.triangles) {
        const Vec3 &a = mesh.positions[std::size_t(t[0])], &b = mesh.positions[std::size_t(t[1])],
                   &c = mesh.positions[std::size_t(t[2])];
        const double area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
        if (std::abs(area) > 1e-9) continue; // a wall stands upright
        std::vector<Vec3> up;
        for (const Vec3* p : {&a, &b, &c})
            if (p->at(2) > 0) up.push_back(*p);
        for (const Vec3& p : up) tops.push_back(cellOf(p));
        if (up.size() == 2)
            tops.push_back(cellOf({(up[0][0] + up[1][0]) / 2, (up[0][1] + up[1][1]) / 2, 1}));
    }
    ASSERT_FALSE(tops.empty());
    for (const auto& p : tops)
        EXPECT_LE(DistanceToOutline(p[0], p[1]), 1.5) << p[0] << ", " << p[1];
    for (std::size_t i = 0; i < Pentagon.size(); ++i)
        for (double t = 0; t < 1; t += 0.05) {
            const auto& a = Pentagon[i];
            const auto& b = Pentagon[(i + 1) % Pentagon.size()];
            const double x = a[0] + t * (b[0] - a[0]), y = a[1] + t * (b[1] - a[1]);
            double nearest = 1e300;
            for (const auto& p : tops) nearest = std::min(nearest, std::hypot(p[0] - x, p[1] - y));
            EXPECT_LE(nearest, 1.5) << "outline at " << x << ", " << y;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ClipFileTest,
    ::testing::Values(ClipFile{"GeoJsonLongitudeLatitude", "GeoJSON", "outline.geojson", 4326},
                      ClipFile{"ShapefileInTheMapsCrs", "ESRI Shapefile", "outline.shp", 32633},
                      ClipFile{"GeoPackageInWebMercator", "GPKG", "outline.gpkg", 3857},
                      ClipFile{"Kml", "KML", "outline.kml", 4326}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- the sea

// The surface covers no cell at or below the height and every cell above it whose neighbours are
// above it too, each within the bound of its height in the relief of the cells kept.
TEST(SeaTest, BelowLeavesOutExactlyTheCellsAtOrBelow) {
    const Map map;
    constexpr double Level = 95;
    double low = 1e300, high = -1e300;
    int sea = 0;
    for (int y = 0; y < Rows; ++y)
        for (int x = 0; x < Columns; ++x) {
            const double h = float(Height(x, y));
            sea += h <= Level;
            if (h > Level) low = std::min(low, h), high = std::max(high, h);
        }
    ASSERT_GT(sea, 20);
    PrintRequest request = RequestOf(map.path, false, TMeshFormat::Stl);
    request.shape.below = Level;
    const PrintResult result = MakePrint(std::move(request));
    const auto z = [&](int x, int y) {
        return Base + (float(Height(x, y)) - low) / (high - low) * Relief;
    };
    const fixture::TCellErrors e =
        fixture::CellErrors(fixture::ReadStl(result.bytes), Columns, Rows, StepMm, z);
    const auto above = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int cx = std::clamp(x + dx, 0, Columns - 1),
                          cy = std::clamp(y + dy, 0, Rows - 1);
                if (float(Height(cx, cy)) <= Level) return false;
            }
        return true;
    };
    for (int y = 0; y < Rows; ++y)
        for (int x = 0; x < Columns; ++x) {
            const double worst = e.worst[std::size_t(y * Columns + x)];
            if (float(Height(x, y)) <= Level) {
                EXPECT_EQ(worst, -1) << x << ", " << y;
            } else if (above(x, y)) {
                EXPECT_GE(worst, 0) << x << ", " << y;
            }
            if (worst >= 0) {
                EXPECT_LE(worst, 0.01 * Relief + 1e-4) << x << ", " << y;
            }
        }
}

// Lowered, the cells at or below the height stand where they stood and every other is the depth
// higher above them, to within the bound on each print.
TEST(SeaTest, LowerBelowSinksTheCellsAtOrBelowByTheDepth) {
    const Map map;
    constexpr double Level = 95, Depth = 1.5;
    const PrintResult plain = MakePrint(RequestOf(map.path, false, TMeshFormat::Stl));
    const fixture::TCellErrors before = fixture::CellErrors(
        fixture::ReadStl(plain.bytes), Columns, Rows, StepMm, [](int, int) { return 0.0; });
    PrintRequest request = RequestOf(map.path, false, TMeshFormat::Stl);
    request.shape.lowerBelow = std::pair{Level, Depth};
    const PrintResult lowered = MakePrint(std::move(request));
    EXPECT_NEAR(lowered.reliefMm, Relief + Depth, 1e-5); // the heights are floats
    const fixture::TCellErrors after = fixture::CellErrors(
        fixture::ReadStl(lowered.bytes), Columns, Rows, StepMm, [&](int x, int y) {
            return before.worst[std::size_t(y * Columns + x)] +
                   (float(Height(x, y)) > Level ? Depth : 0);
        });
    for (std::size_t i = 0; i < after.worst.size(); ++i) {
        EXPECT_GE(after.worst[i], 0) << i;
        EXPECT_LE(after.worst[i], 2 * 0.01 * Relief + 1e-4) << i;
    }
}

} // namespace
