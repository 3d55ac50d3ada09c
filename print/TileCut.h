#pragma once

// A surface mesh cut along the lines between tiles: each triangle clipped to each tile's
// rectangle in exact arithmetic, so that a point on a line between two tiles is the same point,
// with the same height, in both, and the tiles' tops together are the surface itself.

#include "surface/Mesher.h"

#include <array>
#include <cstdint>
#include <vector>

// Columns x0..x1 and rows y0..y1 of the field's samples, the sides shared with the neighbours.
struct TileRect {
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

// The lines between count tiles over samples samples, first 0 and last samples - 1, as even as
// whole samples allow. Throws std::invalid_argument when a tile would be narrower than a cell.
std::vector<int> TileLines(int samples, int count);

// A point of a tile's top: column x / d and row y / d of the field (d > 0, the fraction in
// lowest terms), and the surface's height there.
struct CutPoint {
    std::int64_t x = 0, y = 0, d = 1;
    double z = 0;
    // The surface vertex it is, or -1 for a point the cut made.
    std::int32_t vertex = -1;

    double X() const { return double(x) / double(d); }
    double Y() const { return double(y) / double(d); }
};

// One tile's part of the surface, wound as the surface is.
struct TileTop {
    TileRect rect;
    std::vector<CutPoint> points;
    std::vector<std::array<std::int32_t, 3>> triangles;
};

// For each tile between the lines xs and ys (TileLines), in rows from the first, the mesh's
// triangles whose bounding boxes reach inside it, in their order.
std::vector<std::vector<std::int32_t>>
TrianglesByTile(const SurfaceMesh& mesh, const std::vector<int>& xs, const std::vector<int>& ys);

// The part of the mesh inside rect, of the candidate triangles (in their order, every one that
// reaches inside among them). The same mesh, rectangle and candidates give the same top.
TileTop CutTile(const SurfaceMesh& mesh, const TileRect& rect,
                const std::vector<std::int32_t>& candidates);
