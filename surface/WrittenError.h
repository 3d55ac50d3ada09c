#pragma once

// The error of a print as its file holds it: the surface the triangles make on their positions
// rounded to floats, against each sample where the print frame puts it exactly.

#include "surface/HeightField.h"
#include "surface/Mesher.h"

#include <array>
#include <span>

// Where the frame puts sample (c, r) of height L: x = columnMm c, y = topMm - rowMm r,
// z = baseMm + (L - reference) zPerHeight.
struct GridToPrint {
    double columnMm = 1;
    double rowMm = 1;
    double topMm = 0;
    double baseMm = 0;
    double reference = 0;
    double zPerHeight = 1;
};

// A triangle's corners, wound as a SurfaceMesh's, and their positions as written.
struct WrittenCorners {
    std::array<const SurfaceVertex*, 3> vertices;
    std::array<const std::array<float, 3>*, 3> positions;
};

// The largest vertical distance, in millimetres, from a sample under the triangle, its sides and
// corners included, to the plane through its written corners; 0 where they stand on one line
// seen from above.
double WrittenTriangleError(const HeightField& field, const WrittenCorners& corners,
                            const GridToPrint& frame);

// The largest vertical distance, in millimetres, from a sample under a triangle of the mesh to the
// plane through the triangle's corners at positions[v] (vertex v's as written, the mesh's vertices
// first), each sample taken under every triangle that holds it, its sides and corners included.
// Samples under no triangle do not count. The figure does not depend on the thread count.
double WrittenMaxError(const HeightField& field, const SurfaceMesh& mesh,
                       std::span<const std::array<float, 3>> positions, const GridToPrint& frame,
                       int threads = 0);
