#pragma once

#include "surface/CellMask.h"
#include "surface/HeightField.h"

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

struct TriangulateOptions {
    // Largest vertical distance, in height units, allowed between a sample and the surface.
    double maxError = 0;
    // The mesher stops before the triangle count would pass this.
    std::int64_t maxTriangles = std::numeric_limits<std::int64_t>::max();
    // Without a cap, the field is meshed in square tiles of this many samples a side (between
    // shared sides), in parallel: each tile's sides first, as lines within maxError, then its
    // inside. Where the tiles hold few triangles each (a coarse bound), the field is meshed
    // again in wider tiles, and the mesh of fewer triangles kept. The tiles depend on the field
    // and maxError alone. 0, or a cap, meshes the field as one.
    int tileSize = 128;
    // Worker threads; 0 takes as many as the CPUs the process may run on. The mesh does not
    // depend on it.
    int threads = 0;
    // The cells with a height, where some have none (a mask of the field's size), or null. The
    // mask's boundary is meshed at full resolution: every cell without a height next to one with
    // a height (of its eight neighbours) and every cell with one next to one without is a vertex,
    // and where a unit square of the grid has one corner without a height, its diagonal joins
    // the other three; so that once the triangles touching a missing cell are left out
    // (surface/MissingCells.h), what is left covers every cell with a height that a triangle of
    // three neighbouring cells with heights can cover, and holds the bound up to the hole.
    const CellMask* valid = nullptr;
};

// A vertex at a sample of the grid: column x, row y, and the sample's height.
struct SurfaceVertex {
    std::int32_t x = 0;
    std::int32_t y = 0;
    float z = 0;
};

// A triangulation of the whole rectangle [0, width-1] x [0, height-1]. Triangles are
// counter-clockwise as the picture is seen (row 0 at the top), so that once rows run upwards
// (the print frame) their normals point up. The four corners are vertices; so are the first
// sample of the largest and of the smallest height, so that the surface spans the field's
// whole range.
struct SurfaceMesh {
    int width = 0;
    int height = 0;
    std::vector<SurfaceVertex> vertices;
    std::vector<std::array<std::int32_t, 3>> triangles;
};

struct TriangulateReport {
    std::int64_t triangles = 0;
    std::int64_t vertices = 0;
    // Over every sample of the field, each counted once.
    double maxError = 0;
    double rmsError = 0;
    double seconds = 0; // the meshing, without the error measurement
};

// Greedy insertion into a Delaunay triangulation (Garland and Heckbert, 1995): the sample
// farthest from the surface is inserted until every sample is within maxError or the next
// insertion would pass maxTriangles. Delaunay within each tile; tiles meet on shared vertices.
// Throws std::invalid_argument for a field narrower than 2 samples either way, of more than 2^31
// samples, of a size that disagrees with its data or with a sample that is not finite or is
// beyond 1e30, for a negative or non-finite maxError and for maxTriangles below 2. The extremes go
// in only while the cap allows. The same field and limits give the same mesh.
SurfaceMesh Triangulate(const HeightField& field, const TriangulateOptions& options,
                        TriangulateReport* report = nullptr);

struct SurfaceError {
    double maxError = 0;
    double rmsError = 0;
};

// The vertical distance from each sample of the field to the mesh, each sample counted once.
// The mesh must triangulate the field's rectangle on its samples, wound as Triangulate's are,
// with every vertex on the rectangle's sides on its boundary (as Triangulate's, or a grid's).
SurfaceError MeasureError(const HeightField& field, const SurfaceMesh& mesh, int threads = 0);

// The worker threads for a request of `requested` (0: as many as the CPUs this process may run
// on, by its affinity mask; at least 1).
int WorkerThreads(int requested);
