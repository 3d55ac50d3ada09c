#pragma once

// Shadows, sky light and contour lines on the grid terrain: factors per cell of the map baked
// into the grid's vertex colours, so that the frame is drawn by the mesh's own Draw, and the
// contour lines laid on the grid's triangles, drawn after it as lines.

#include "mesh/Mesh.h"
#include "relief/Relief.h"

#include <vector>

// The contour lines in the terrain's frame, pairs of points for GL_LINES: thin ones and the
// thicker every K-th.
struct TContourLines {
    std::vector<TVector3f> thin, thick;
};

// Multiplies each vertex's colour by the mean of factor (a value per cell of a width x height
// map, row-major) over the cells its sample stands for: those within half a sample's spacing of
// it, the spacing being the map's cells over the grid's points (texture coordinates give the
// sample). Does nothing for a factor of another size.
void BakeCellFactor(TGLMesh1& mesh, int cols, int rows, int width, int height,
                    const std::vector<float>& factor);

// The segments (cell coordinates of a width x height map) laid on the cols x rows grid's
// triangles, lifted a little above them so that the surface does not hide them; a piece over a
// triangle the grid leaves out, or beyond the grid's last sample, is left out. Level k is thick
// where every > 0 divides it.
TContourLines LayContours(const TGLMesh1& mesh, int cols, int rows, int width, int height,
                          const std::vector<ContourSegment>& segments, int every);

// Draws the lines in the current GL context, unlit and dark, in one glBegin/glEnd per width;
// the lighting and line width are left as they were.
void DrawContours(const TContourLines& lines);
