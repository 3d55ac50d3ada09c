#pragma once

// What the map source's and the raster reader's errors say, in Russian, for the window and the
// command line alike (their what() is the English).

#include <span>

class RasterError;
class MapError;

const char* RussianReason(const RasterError& error);
const char* RussianReason(const MapError& error);

// The suffixes of the elevation rasters the readers take, lower case without the dot, the most
// usual first: for the open dialog's filter and what a drop may carry.
std::span<const char* const> ElevationSuffixes();
