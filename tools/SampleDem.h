#pragma once

// A made-up elevation model: hills around a winding valley with a lake in it, whose cells have no
// height. The README's picture of an elevation raster is drawn from it, and the elevation tests
// use it as a fixture, so that the picture is of a raster the tests read.
//
//   make_dem dem.tif
//
// Deterministic: the heights come from an integer hash, no library random generator.

#include <string>

namespace sampledem {

inline constexpr int Size = 256;         // cells a side
inline constexpr double CellMetres = 30; // on the ground, both ways
inline constexpr double West = 500000;   // UTM zone 33 N (EPSG:32633), the top left corner
inline constexpr double North = 5100000;
inline constexpr int Epsg = 32633;
inline constexpr double NoData = -9999; // the lake's cells

// The height of cell (x, y) in metres, row 0 at the north, or NoData in the lake.
double Height(int x, int y);

// Writes the model as a Float32 GeoTIFF with its georeferencing and nodata value. Returns an
// empty string when written, else why not.
std::string WriteGeoTiff(const std::string& path);

} // namespace sampledem
