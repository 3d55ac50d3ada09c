#pragma once

#include "app/CommandLine.h"

// --view top: the shaded-relief map from straight above, north up, a pixel per cell of the map
// (or --size's): gdaldem's hillshade times the map's colours (a raster's ramp), times the
// shadows and the sky light where asked, with the contour lines over it. No GL. OUT.tif is a
// GeoTIFF carrying the raster's geotransform and CRS where it has them; any other suffix is
// written as --render writes a frame. Returns 0 when written; throws TModeFailure.
int RunTopView(const TCommandLine& options);
