#pragma once

#include "mesh/Mesh.h"
#include "source/HeightSource.h"

// The grid of an elevation raster, for the window and the command-line frames alike: its ground
// proportions kept, its heights its own (bilinear between cells, not quantised), coloured by the
// "terrain" ramp, no triangle on a missing cell.

// Whether the raster's heights can be drawn at the ground's scale: its cells' ground size and its
// heights' unit are both known. A picture has none.
bool HasGroundScale(const HeightSource& source);

// The map's depth (Z) over its width (X) on the ground: its cells' ground size where it has one,
// else square cells; 1 where that is not a finite positive number.
double GroundAspect(const HeightSource& source);

// What the raster's heights are multiplied by on a grid of the aspect. At the ground's scale:
// metres per height, times grid units per ground metre (startup::Size over the longer ground
// side), times exaggeration and 80 / relief, so that the start relief at exaggeration 1 is true
// scale and relief 40 doubles the heights. Without one, as a picture of the heights would be: the
// range as 0..255, over the relief.
double ElevationHeightScale(const HeightSource& source, float relief, double exaggeration,
                            double aspect);

// Builds grid x grid points of the raster into terrain (keeping its drawing switches), over
// startup::Size along the ground's longer side, with TGLMesh1::BuildFromHeights, then the
// "terrain" ramp's colours. Throws what BuildFromHeights throws, the terrain left as that leaves
// it.
void BuildTerrainFromSource(TGLMesh1& terrain, int grid, float relief, double exaggeration,
                            const HeightSource& source);
