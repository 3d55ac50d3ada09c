#pragma once

#include "app/CommandLine.h"
#include "mesh/Mesh.h"
#include "relief/Relief.h"
#include "source/HeightSource.h"

#include <cstdint>
#include <memory>

// The map the options name as a height source: a picture whole, an elevation raster with the
// options' band and nodata, read at every few cells until it has at most maxSamples (0: every
// cell). Throws TModeFailure (status 1, the reason said as the BMP loader's and GDAL's messages
// name the file) when it cannot be had.
HeightSource ReadModeSource(const TCommandLine& options, std::int64_t maxSamples);

// The grid terrain a command-line mode draws or writes, built from the map the options name as
// the window would build it: a picture's own colours, or for an elevation raster a grey picture of
// its heights coloured by the "terrain" ramp, the triangles on its missing cells left out. Sets
// the view the frames are drawn with, as the window's start does. Throws TModeFailure (status 1,
// the reason said) when the map cannot be had.
std::unique_ptr<TGLMesh1> BuildModeTerrain(const TCommandLine& options);

// BuildModeTerrain on a source already read; a picture's source is emptied on the way, so that
// the map is not held twice.
std::unique_ptr<TGLMesh1> BuildSourceTerrain(const TCommandLine& options, HeightSource& source);

// The source's cells and heights in one unit: a georeferenced raster's at its ground's scale in
// metres (heights times --z-exaggeration and 80 / relief, as the grid draws them), any other
// map's in the grid's units, in the proportions the grid gives it.
ReliefGround DrawnGround(const TCommandLine& options, const HeightSource& source);

// A picture's source as its grid, built as the window's start builds it; the source is emptied
// on the way. Throws what TGLMesh1::BuildFromHeightMap throws.
std::unique_ptr<TGLMesh1> PictureGrid(const TSceneOptions& scene, HeightSource& source);
