#pragma once

// The surgery a surface mesh takes where its field has cells without a height: the triangles over
// them left out, and the vertices no triangle uses any more dropped.

#include "surface/CellMask.h"
#include "surface/Mesher.h"

// Leaves out every triangle that has a cell without a height in it or on its sides (its corners
// included), keeping the others in their order. An empty mask (0 x 0) or one where every cell
// has a height leaves the mesh as it is. Throws std::invalid_argument for any other mask whose
// size is not the mesh's.
void DropTrianglesOnMissingCells(SurfaceMesh& mesh, const CellMask& valid);

// Whether a cell without a height lies in or on the triangle (its corners and sides included).
bool TouchesMissingCell(const SurfaceVertex& a, const SurfaceVertex& b, const SurfaceVertex& c,
                        const CellMask& valid);

// Keeps only the vertices some triangle uses, in their order, the triangles renumbered to them.
void DropUnusedVertices(SurfaceMesh& mesh);
