#pragma once

#include "relief/Relief.h"
#include "render/Light.h"

// --render's light on the terrain beyond GL's: cast shadows, sky light and contour lines baked
// into or drawn over every frame, and the flat shaded-relief map seen from straight above.
struct TReliefOptions {
    bool shadows = false;
    double sunSize = DefaultSunSize; // degrees; 0 for a hard edge
    bool sky = false;
    int skyDirections = DefaultSkyDirections;
    double contourInterval = 0; // in the map's height units; 0 for no lines
    int contourEvery = 0;       // every K-th line thicker; 0 for none
    bool everyUnused = false;   // --contour-every given without --contours: said, not used
    bool top = false;           // --view top: the map from straight above, no GL
    bool geoTiff = false;       // the top view written as a GeoTIFF (OUT.tif)
    bool sizeGiven = false;     // --size given: the top view resampled to it
    // The sun the shadows and the shading take: --light-az and --light-alt.
    double azimuth = DefaultLightAzimuth;
    double altitude = DefaultLightAltitude;

    // Whether the grid's frames need the map's full-resolution heights.
    bool OnTerrain() const { return shadows || sky || contourInterval > 0; }
};
