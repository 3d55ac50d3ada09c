#pragma once

#include "surface/HeightField.h"
#include "surface/Mesher.h"

#include <array>
#include <cstdint>
#include <vector>

// How a picture becomes a print, in millimetres with Z up: column c and row r of a picture of
// `columns` x `rows` sit at x = c s, y = (rows - 1 - r) s, s = widthMm / (columns - 1), so the
// picture reads the right way seen from above; a sample of value L is at
// z = baseMm + (L - Lmin) / (Lmax - Lmin) reliefMm, Lmin and Lmax the field's extremes, or
// baseMm throughout a flat field. Inverted, Lmax - L takes the place of L - Lmin.
struct PrintFrame {
    double widthMm = 100;
    double reliefMm = 10;
    double baseMm = 2;
    bool invert = false;
};

struct HeightRange {
    float low = 0;
    float high = 0;
};

HeightRange RangeOf(const HeightField& field);

// Where a sample of the picture goes. Throws std::invalid_argument for a frame that is not
// finite, a width that is not above 0, a relief or base below 0, or fewer than 2 columns or rows.
std::array<double, 3> FramePoint(const PrintFrame& frame, int columns, int rows,
                                 const HeightRange& range, double column, double row, double value);

// Triangles wound counter-clockwise seen from outside (the surface's from above). Each position
// comes from one vertex of the surface mesh, named by source: a surface vertex's own, or for
// the walls' and the bottom's, the boundary vertex straight above; so each takes that sample's
// colour.
struct PrintMesh {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::int32_t> source;
    std::vector<std::array<std::int32_t, 3>> triangles;
};

// The surface alone, an open sheet, in the frame.
PrintMesh FrameSurface(const SurfaceMesh& mesh, const HeightRange& range, const PrintFrame& frame);

// The surface closed into a solid: four walls from its boundary down to z = 0 and a flat bottom
// there, both on the boundary's vertices only (the bottom in boundary vertices - 2 triangles).
// The mesh must be one of Triangulate's (every vertex on the rectangle's sides is on its
// boundary). Throws std::invalid_argument as FramePoint does, and for a base that is not above
// 0, which would give the walls no height.
PrintMesh FrameSolid(const SurfaceMesh& mesh, const HeightRange& range, const PrintFrame& frame);
