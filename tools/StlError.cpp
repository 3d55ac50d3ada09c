/*
 * Measures how far the surface in a binary STL strays from a height field, using only the file's
 * bytes and the field. MeasureStlSurface maps each corner back to a grid sample through the
 * bounding box, recovers the vertical scale by a fit, and hands mesh, corners and frame to
 * WrittenMaxError. The mesh's vertices and the facets' corners run in parallel, three per facet,
 * so a change of order must be made in both. A failed check fills problem and returns early,
 * before maxError is computed.
 */
#include "tools/StlError.h"

#include "surface/Mesher.h"
#include "surface/WrittenError.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// An 80-byte header and a 4-byte count; then per facet a 12-byte normal, 36 bytes of corners and 2
// attribute bytes.
constexpr std::size_t header = 84, facetBytes = 50;

// When problem is set, corners is empty.
struct Facets {
    std::vector<std::array<float, 3>> corners; // three per facet
    std::string problem;
};

Facets ReadFacets(std::span<const std::byte> stl) {
    Facets out;
    if (stl.size() < header) {
        out.problem = "shorter than an STL header";
        return out;
    }
    std::uint32_t count = 0;
    std::memcpy(&count, stl.data() + 80, sizeof count);
    // Only whole facets count, and bytes after the last one are accepted: 134 bytes hold (134 -
    // 84) / 50 = 1 facet.
    if ((stl.size() - header) / facetBytes < count) {
        out.problem = "shorter than its " + std::to_string(count) + " facets";
        return out;
    }
    out.corners.resize(std::size_t(count) * 3);
    // Skips the normal and copies nine floats, the three corners.
    for (std::size_t f = 0; f < count; ++f)
        std::memcpy(out.corners[3 * f].data(), stl.data() + header + f * facetBytes + 12, 36);
    return out;
}

// Whether every position is finite: a NaN would pass every comparison below.
bool AllFinite(const std::vector<std::array<float, 3>>& corners) {
    return std::all_of(corners.begin(), corners.end(), [](const std::array<float, 3>& p) {
        return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
    });
}

// Twice the signed area in grid cells: (0,0), (1,0), (0,1) gives 1, and swapping two corners flips
// the sign. Widening before the products keeps large grids from overflowing.
std::int64_t Orient(const SurfaceVertex& a, const SurfaceVertex& b, const SurfaceVertex& c) {
    return std::int64_t(b.x - a.x) * (c.y - a.y) - std::int64_t(b.y - a.y) * (c.x - a.x);
}

// z = baseMm + (L - reference) zPerHeight, fitted about the vertices' means; false where z does
// not rise with L.
bool FitHeights(const std::vector<SurfaceVertex>& vertices,
                const std::vector<std::array<float, 3>>& corners, GridToPrint& frame) {
    // A corner shared by several facets is counted once for each, so it weighs more in the fit.
    double meanL = 0, meanZ = 0;
    for (std::size_t v = 0; v < vertices.size(); ++v) {
        meanL += vertices[v].z;
        meanZ += corners[v][2];
    }
    meanL /= double(vertices.size());
    meanZ /= double(vertices.size());
    double sLL = 0, sLZ = 0;
    for (std::size_t v = 0; v < vertices.size(); ++v) {
        const double dl = vertices[v].z - meanL, dz = corners[v][2] - meanZ;
        sLL += dl * dl;
        sLZ += dl * dz;
    }
    // Equal heights give sLL = 0 and no slope to divide out; the negated tests also turn away NaN.
    if (!(sLL > 0) || !(sLZ > 0)) return false;
    frame.reference = meanL;
    frame.baseMm = meanZ;
    // The least-squares slope. Heights 0 and 10 at z 2 and 7 give 25 / 50 = 0.5 mm per height
    // unit.
    frame.zPerHeight = sLZ / sLL;
    return true;
}

double ReliefOf(const HeightField& field) {
    float lo = field.At(0, 0), hi = lo;
    for (int y = 0; y < field.height; ++y)
        for (int x = 0; x < field.width; ++x) {
            lo = std::min(lo, field.At(x, y));
            hi = std::max(hi, field.At(x, y));
        }
    return double(hi) - lo;
}

} // namespace

StlSurfaceError MeasureStlSurface(std::span<const std::byte> stl, const HeightField& field) {
    StlSurfaceError result;
    Facets facets = ReadFacets(stl);
    result.problem = facets.problem;
    if (!result.problem.empty()) return result;
    result.triangles = std::int64_t(facets.corners.size() / 3);
    // Guards the read of corners[0] and the divisions by width - 1 and height - 1 below.
    if (facets.corners.empty() || !AllFinite(facets.corners) || field.width < 2 ||
        field.height < 2) {
        result.problem = "no finite surface to measure";
        return result;
    }
    float xMin = facets.corners[0][0], xMax = xMin, yMin = facets.corners[0][1], yMax = yMin;
    for (const auto& p : facets.corners) {
        xMin = std::min(xMin, p[0]);
        xMax = std::max(xMax, p[0]);
        yMin = std::min(yMin, p[1]);
        yMax = std::max(yMax, p[1]);
    }
    // Columns are counted from x = 0, so x must start exactly there; y may start anywhere, as rows
    // are measured down from yMax.
    if (xMin != 0 || !(xMax > xMin) || !(yMax > yMin)) {
        result.problem = "the surface does not start at x = 0 or has no extent";
        return result;
    }
    GridToPrint frame;
    frame.columnMm = double(xMax) / (field.width - 1);
    frame.rowMm = (double(yMax) - yMin) / (field.height - 1);
    frame.topMm = yMax;
    SurfaceMesh mesh;
    mesh.width = field.width;
    mesh.height = field.height;
    mesh.vertices.reserve(facets.corners.size());
    for (const auto& p : facets.corners) {
        const double c = double(p[0]) / frame.columnMm, r = (frame.topMm - p[1]) / frame.rowMm;
        const auto column = std::lround(c), row = std::lround(r);
        // The tolerance is a thousandth of a cell. The bounding box already keeps the rounded
        // column and row inside the field.
        if (std::abs(c - double(column)) > 1e-3 || std::abs(r - double(row)) > 1e-3) {
            result.problem = "a vertex lies off the grid";
            return result;
        }
        const auto x = static_cast<int>(column), y = static_cast<int>(row);
        // Takes the field's height, not the file's z, which stays in corners for the fit and the
        // comparison.
        mesh.vertices.push_back({x, y, field.At(x, y)});
    }
    if (!FitHeights(mesh.vertices, facets.corners, frame)) {
        result.problem = "the vertices' heights do not rise with the samples'";
        return result;
    }
    // Wound as the mesher's; their area, seen from above, must be the field's.
    std::int64_t twiceArea = 0;
    for (std::size_t f = 0; f < facets.corners.size(); f += 3) {
        const std::int64_t o = Orient(mesh.vertices[f], mesh.vertices[f + 1], mesh.vertices[f + 2]);
        // Turns every facet to the same winding, so the file's own winding is not judged.
        if (o > 0) {
            std::swap(mesh.vertices[f + 1], mesh.vertices[f + 2]);
            std::swap(facets.corners[f + 1], facets.corners[f + 2]);
        }
        twiceArea += o < 0 ? -o : o;
        // Facets upright or degenerate from above cover no cells and are left out, though their
        // vertices stay to keep the indices in step.
        if (o != 0)
            mesh.triangles.push_back({std::int32_t(f), std::int32_t(f + 1), std::int32_t(f + 2)});
    }
    // A 3 x 3 field needs 2 * 2 * 2 = 8. A hole makes the sum too small, an overlap too large.
    if (twiceArea != 2 * std::int64_t(field.width - 1) * (field.height - 1)) {
        result.problem = "the triangles' area, seen from above, is not the field's";
        return result;
    }
    const double reliefMm = ReliefOf(field) * frame.zPerHeight;
    const double worstMm = WrittenMaxError(field, mesh, facets.corners, frame);
    // The error as a share of the whole field's relief: 0.05 mm on 20 mm is 0.0025.
    result.maxError = reliefMm > 0 ? worstMm / reliefMm : worstMm;
    return result;
}
