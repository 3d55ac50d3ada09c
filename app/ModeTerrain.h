#pragma once

#include "app/CommandLine.h"
#include "mesh/Mesh.h"

#include <memory>

class RasterError;

// The grid terrain a command-line mode draws or writes, built from the map the options name as
// the window would build it: a picture's own colours, or for an elevation raster a grey picture of
// its heights coloured by the "terrain" ramp, the triangles on its missing cells left out. Throws
// TModeFailure (status 1, the reason said) when the map cannot be had.
std::unique_ptr<TGLMesh1> BuildModeTerrain(const TCommandLine& options);

// Whether the map named is to be read as an elevation raster rather than a BMP: a file that does
// not start as a BMP does (one that cannot be read counts as a BMP, so that its loader says why).
bool IsElevationMap(const TCommandLine& options);

// The raster's message for the map the options name, in the user's language, naming the file as
// the BMP loader's messages do.
QString RasterMessage(const TCommandLine& options, const RasterError& error);
