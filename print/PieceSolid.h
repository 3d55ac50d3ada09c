#pragma once

// A tile's top in the print's frame, and closed into a solid whatever its outline: walls from
// each edge of its outline down to z = 0 and a bottom there under the whole top.

#include "print/TileCut.h"
#include "surface/Solid.h"

struct PieceFrame {
    PrintFrame frame;
    HeightRange range;
    int columns = 0; // the whole field's, which the frame's step comes from
    int rows = 0;
    double depthStretch = 1; // rows spaced at the ground's scale where it differs from columns'
};

// The top's points in millimetres, as FramePoint places the field's samples; source names each
// position's point of the top. Throws std::invalid_argument as FramePoint does.
PrintMesh FramePiece(const TileTop& top, const PieceFrame& frame);

// The framed top closed: each edge that only one triangle uses gets a wall to z = 0, and the
// bottom is the top's triangles there, facing down; for a top that covers a rectangle, a fan
// from the rectangle's centre to its outline. The walls' and the bottom's positions name the
// top's point above them (the centre, the first point's).
void ClosePiece(PrintMesh& mesh, bool rectangle = false);

// Keeps only the positions some triangle uses, in their order.
void DropUnusedPositions(PrintMesh& mesh);

// The mesh moved so that its footprint's centre is at x = y = 0.
void CentrePiece(PrintMesh& mesh);
