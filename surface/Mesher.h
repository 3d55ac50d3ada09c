#pragma once

#include "surface/CellMask.h"
#include "surface/HeightField.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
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
    // Where given, the mesher inserts no more once it is set: for a mesh made ahead of knowing
    // whether it is wanted, thrown away where it was stopped.
    const std::atomic<bool>* stop = nullptr;
};

// A vertex at a sample of the grid: column x, row y, and the sample's height.
struct SurfaceVertex {
    std::int32_t x = 0;
    std::int32_t y = 0;
    float z = 0;
};

// A triangulation of the whole rectangle [0, width-1] x [0, height-1]. Triangles are
// counter-clockwise as the picture is seen (row 0 at the top), so that once rows run upwards
// (the print frame) their normals point up. The four corners are vertices; so are the last
// sample of the largest height and the first of the smallest, so that the surface spans the
// field's whole range.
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

// One tile of Triangulate's as it is finished: the samples [x0, x1] x [y0, y1], its vertices
// (those on its sides are its neighbours' too) and its triangles on them, wound as a
// SurfaceMesh's. Joined in order, each vertex on a side taken once where it first comes, the
// tiles are Triangulate's mesh, vertex for vertex and triangle for triangle.
struct SurfaceTile {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    std::vector<SurfaceVertex> vertices;
    std::vector<std::array<std::int32_t, 3>> triangles;
    // Over the samples its triangles own, as MeasureError shares them out.
    double maxError = 0;
    double sumSquares = 0;
    // Left to whoever takes the tiles to measure (TriangulateTiles' prepare): the error of its
    // triangles as a file holds them.
    double writtenError = 0;
};

using SurfaceTileSink = std::function<void(SurfaceTile&&)>;

// Meshes as Triangulate's first mesh does, in the options' tiles (never wider), handing each tile
// to finished on the calling thread, in order (row by row), while the next ones are meshed: only
// a few tiles are held at once. Where given, prepare takes each tile first, on the thread that
// meshed it. Throws as Triangulate does, and what prepare or finished throws, once every thread
// has stopped.
void TriangulateTiles(const HeightField& field, const TriangulateOptions& options,
                      const SurfaceTileSink& finished,
                      const std::function<void(SurfaceTile&)>& prepare = {});

// MeasureError's figures (but for the rounding of the sums, added tile by tile) from the tiles'
// sums in tile order and the vertices on the field's last column and last row (any others are
// passed over).
SurfaceError TileErrors(const HeightField& field, double maxError, double sumSquares,
                        const std::vector<SurfaceVertex>& lastColumnAndRow);

// At a coarse bound the field is meshed again in wider tiles (TriangulateOptions::tileSize), and
// the mesh of fewer triangles kept: the tile side to mesh it again with (0: whole, as one), after
// a first mesh of `triangles` with options; none where the first mesh stays whatever. Triangulate
// takes it so; so may whoever meshes by TriangulateTiles, comparing the counts as it does.
std::optional<int> WiderTileSize(const HeightField& field, const TriangulateOptions& options,
                                 std::size_t triangles);

// The worker threads for a request of `requested` (0: as many as the CPUs this process may run
// on, by its affinity mask; at least 1).
int WorkerThreads(int requested);

// Options without a cap that mesh the field, as Triangulate does, in at most options'
// maxTriangles: the smallest bound, no finer than options' maxError, whose tiled mesh (the wider
// tiles' where Triangulate keeps them) holds no more, found by counting the meshes of a few
// bounds. Greedy insertion over the whole field reaches a worse largest error at the same count
// than the tiles meshed to a bound, which insert as many samples where the relief asks for them.
// The options as given where they have no cap or no tiles, or where no bound brings the tiles'
// mesh within the cap (the tiles' corners alone may be more). The same field and options give
// the same bound at any thread count.
TriangulateOptions BoundForCap(const HeightField& field, const TriangulateOptions& options);
