#pragma once

#include "mesh/Mesh.h"

// A light placed as gdaldem hillshade places it, in the terrain's own frame: azimuth in degrees
// clockwise from north (the map's top edge) to where the light comes from, 90 the right-hand
// edge; altitude in degrees above the horizon, 90 overhead. The terrain's frame has X along the
// map's columns (east, +X), Z along its rows (the top row, north, at -Z) and Y up.

// gdaldem hillshade's defaults.
inline constexpr double DefaultLightAzimuth = 315;
inline constexpr double DefaultLightAltitude = 45;

// The unit vector from the terrain towards the light, for a directional GL light (w = 0).
TVector3f LightDirection(double azimuth, double altitude);
