/*
 * Turns the first polygon found in a vector file into a mask over a map's cells. The clip file is
 * opened and vetted first, then the map, which is read only for its size, its affine transform and
 * its coordinate reference system. Each ring point goes through an optional reprojection, the
 * inverted affine transform and a scale from map pixels to field cells, and a scanline fill marks
 * the cells by their centres. ClipError's kind tells which stage gave up. Owning pointers hold the
 * GDAL objects, and the map's dataset has to outlive the reference system borrowed from it.
 */
#include "raster/ClipShape.h"

#include "raster/LocalFiles.h"

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

using Kind = ClipError::Kind;

struct DatasetCloser {
    void operator()(void* dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

struct FeatureDeleter {
    void operator()(void* feature) const { OGR_F_Destroy(feature); }
};
struct CrsDeleter {
    void operator()(void* crs) const { OSRDestroySpatialReference(crs); }
};
using Crs = std::unique_ptr<void, CrsDeleter>;
struct TransformDeleter {
    void operator()(void* transform) const { OCTDestroyCoordinateTransformation(transform); }
};

// The vector drivers a clip file is read with, all of plain local files.
constexpr const char* vectorDrivers[] = {"GeoJSON",        "KML",  "LIBKML",
                                         "ESRI Shapefile", "GPKG", nullptr};

// Paths into GDAL's virtual file systems start with /vsi and are turned away before GDAL sees
// them. With an error code passed in, is_regular_file answers false for a missing path instead of
// throwing.
Dataset OpenVector(const std::string& path) {
    std::error_code error;
    if (path.rfind("/vsi", 0) == 0 || !std::filesystem::is_regular_file(path, error))
        throw ClipError(Kind::CannotOpen, "not a regular file on this machine");
    localfiles::Confine();
    const std::string name = localfiles::DiskName(path);
    GDALDriverH driver = GDALIdentifyDriverEx(name.c_str(), GDAL_OF_VECTOR, vectorDrivers, nullptr);
    if (!driver)
        throw ClipError(Kind::CannotOpen, "not a GeoJSON, KML, Shapefile or GeoPackage file");
    // The driver that identified the file is the only one allowed to open it, so the open options,
    // made for that driver, go to no other.
    const char* const only[] = {GDALGetDriverShortName(driver), nullptr};
    Dataset dataset(GDALOpenEx(name.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, only,
                               localfiles::OpenOptions(driver), nullptr));
    if (!dataset) throw ClipError(Kind::CannotOpen, "GDAL cannot read it as a vector file");
    try {
        // Checked after opening, since a dataset can tell which files it draws on only once its
        // driver has read it; a throw here closes it again.
        localfiles::CheckFileList(dataset.get());
    } catch (const std::exception&) {
        throw ClipError(Kind::CannotOpen, "it reads a file that is not a regular file here");
    }
    return dataset;
}

// The rings of a polygon, in the map's pixels.
using Ring = std::vector<std::array<double, 2>>;

// crs is borrowed from map and may be null. Moving a Placement hands on the same open dataset, so
// the pointer stays good as long as map is held.
struct Placement {
    double toPixel[6] = {};
    OGRSpatialReferenceH crs = nullptr;
    Dataset map;
};

Placement PlacementOf(const std::string& mapPath) {
    Placement placement;
    try {
        const std::string name = localfiles::DiskName(mapPath);
        GDALDriverH driver = localfiles::VetMap(name);
        const char* const only[] = {GDALGetDriverShortName(driver), nullptr};
        placement.map.reset(GDALOpenEx(name.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, only,
                                       localfiles::OpenOptions(driver), nullptr));
    } catch (const std::exception&) {
        // A map that cannot be vetted or opened is treated as one without a place: the null
        // dataset fails the test below and ends as NotPlaced.
        placement.map.reset();
    }
    double toWorld[6];
    // The order matters: the dataset is tested before it is asked for its transform, and the
    // transform is inverted only once it has been filled in. A transform that squeezes the map to
    // a line or a point has no inverse.
    if (!placement.map || GDALGetGeoTransform(placement.map.get(), toWorld) != CE_None ||
        !GDALInvGeoTransform(toWorld, placement.toPixel))
        throw ClipError(Kind::NotPlaced, "the map has no georeferencing to place a polygon on");
    placement.crs = GDALGetSpatialRef(placement.map.get());
    return placement;
}

// With a map 1000 pixels wide, its left edge at x = 500000 and 10 units to a pixel, x = 504000 is
// pixel 400; for a field 250 cells wide sx is 0.25 and px is 100.
std::vector<Ring> RingsOf(OGRGeometryH polygon, OGRCoordinateTransformationH transform,
                          const Placement& placement, double sx, double sy) {
    std::vector<Ring> rings;
    for (int r = 0; r < OGR_G_GetGeometryCount(polygon); ++r) {
        OGRGeometryH ring = OGR_G_GetGeometryRef(polygon, r);
        Ring points;
        for (int i = 0; i < OGR_G_GetPointCount(ring); ++i) {
            double x = OGR_G_GetX(ring, i), y = OGR_G_GetY(ring, i), z = 0;
            if (transform && !OCTTransform(transform, 1, &x, &y, &z))
                throw ClipError(Kind::NotPlaced, "the polygon's points cannot be taken to the "
                                                 "map's coordinate reference system");
            const double* t = placement.toPixel;
            const double px = (t[0] + t[1] * x + t[2] * y) * sx,
                         py = (t[3] + t[4] * x + t[5] * y) * sy;
            // Tested before the clamp, which would turn an infinity into an ordinary far point and
            // let a NaN through.
            if (!std::isfinite(px) || !std::isfinite(py))
                throw ClipError(Kind::NotPlaced, "the polygon has points that are not finite "
                                                 "numbers on the map");
            // Far beyond any map, so that the crossings' arithmetic stays finite.
            constexpr double far = 1e15;
            points.push_back({std::clamp(px, -far, far), std::clamp(py, -far, far)});
        }
        if (points.size() >= 3) rings.push_back(std::move(points));
    }
    return rings;
}

// The first polygon in the file, its rings in the map's pixels (scaled to the field's cells).
std::vector<Ring> PolygonRings(OGRLayerH layer, const Placement& placement, double sx, double sy) {
    OGR_L_ResetReading(layer);
    // Each feature is destroyed as its turn ends, and the geometry belongs to it, so the rings are
    // copied out before the return lets it go.
    while (std::unique_ptr<void, FeatureDeleter> feature{OGR_L_GetNextFeature(layer)}) {
        OGRGeometryH geometry = OGR_F_GetGeometryRef(feature.get());
        if (!geometry) continue;
        // Flattening drops the Z and M variants, so a polygon drawn with heights counts as a
        // polygon. An empty multipolygon falls through to the second test and is skipped.
        const OGRwkbGeometryType type = wkbFlatten(OGR_G_GetGeometryType(geometry));
        if (type == wkbMultiPolygon && OGR_G_GetGeometryCount(geometry) > 0)
            geometry = OGR_G_GetGeometryRef(geometry, 0);
        else if (type != wkbPolygon)
            continue;
        OGRSpatialReferenceH from = OGR_L_GetSpatialRef(layer);
        std::unique_ptr<void, TransformDeleter> transform;
        // Where either side names no reference system, the coordinates are taken as already being
        // the map's.
        if (from && placement.crs && !OSRIsSame(from, placement.crs)) {
            // Longitude first, as GeoJSON and KML write it, whatever the authority's order.
            const Crs source(OSRClone(from)), target(OSRClone(placement.crs));
            // Set on clones, because the originals belong to the layer and to the map's dataset.
            OSRSetAxisMappingStrategy(source.get(), OAMS_TRADITIONAL_GIS_ORDER);
            OSRSetAxisMappingStrategy(target.get(), OAMS_TRADITIONAL_GIS_ORDER);
            transform.reset(OCTNewCoordinateTransformation(source.get(), target.get()));
            if (!transform)
                throw ClipError(Kind::NotPlaced, "the polygon's coordinate reference system "
                                                 "cannot be taken to the map's");
        }
        return RingsOf(geometry, static_cast<OGRCoordinateTransformationH>(transform.get()),
                       placement, sx, sy);
    }
    return {};
}

// The first cell of 0..count - 1 whose centre is at or past v (count where none is): taken in
// doubles first, so that a polygon's coordinates far off the map (or not numbers) stay in range.
int FirstCentre(double v, int count) {
    // The centre of cell c is c + 0.5: v = 2.5 gives 2, whose centre lies on it, and v = 2.6 gives
    // 3.
    const double c = std::ceil(v - 0.5);
    if (!(c > 0)) return 0;
    return c >= count ? count : int(c);
}

// Even-odd over every ring: a cell is inside where a line through its centre's row crosses the
// rings an odd number of times to its left.
CellMask Fill(const std::vector<Ring>& rings, int width, int height) {
    CellMask mask(width, height, false);
    std::vector<std::vector<double>> crossings(static_cast<std::size_t>(height));
    for (const Ring& ring : rings)
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const auto& p = ring[i];
            // The last point joins the first. Where a ring already repeats its first point at the
            // end, the extra edge has no height and crosses no row.
            const auto& q = ring[(i + 1) % ring.size()];
            const double lo = std::min(p[1], q[1]), hi = std::max(p[1], q[1]);
            // An edge takes the rows whose centres are at or past its lower end and before its
            // upper one. Edges from 1 to 2.5 and from 2.5 to 4 take row 1 and rows 2 to 3, so the
            // corner on row 2's centre counts once. A level edge takes none, which keeps the
            // division below from a zero.
            const int first = FirstCentre(lo, height);
            const int last = FirstCentre(hi, height) - 1;
            for (int r = first; r <= last; ++r) {
                const double y = r + 0.5;
                crossings[std::size_t(r)].push_back(p[0] +
                                                    (y - p[1]) / (q[1] - p[1]) * (q[0] - p[0]));
            }
        }
    for (int r = 0; r < height; ++r) {
        auto& xs = crossings[std::size_t(r)];
        std::sort(xs.begin(), xs.end());
        // Crossings pair up as entry and exit: 1, 3, 5 and 8 fill cells 1 to 2 and 5 to 7, leaving
        // 3 and 4 as a hole. Writing k + 1 on the left keeps an empty row from wrapping the
        // unsigned size.
        for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
            const int from = FirstCentre(xs[k], width);
            const int to = FirstCentre(xs[k + 1], width) - 1;
            for (int c = from; c <= to; ++c) mask.Set(c, r);
        }
    }
    return mask;
}

} // namespace

CellMask ClipMask(const std::string& mapPath, const std::string& clipPath, int width, int height) {
    const Dataset vector = OpenVector(clipPath);
    const Placement placement = PlacementOf(mapPath);
    const double sx = double(width) / GDALGetRasterXSize(placement.map.get());
    const double sy = double(height) / GDALGetRasterYSize(placement.map.get());
    std::vector<Ring> rings;
    // Layers are tried in order until one yields rings.
    for (int l = 0; l < GDALDatasetGetLayerCount(vector.get()) && rings.empty(); ++l)
        rings = PolygonRings(GDALDatasetGetLayer(vector.get(), l), placement, sx, sy);
    if (rings.empty()) throw ClipError(Kind::NoPolygon, "no polygon in the file");
    CellMask mask = Fill(rings, width, height);
    if (mask.CountValid() == 0)
        throw ClipError(Kind::NothingInside, "no cell of the map lies inside the polygon");
    return mask;
}
