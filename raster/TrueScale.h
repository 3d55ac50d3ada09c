#pragma once

// Ground distances and the print scale: plain arithmetic, no GDAL.

#include <stdexcept>

// The ground distance, in metres, from a cell to its neighbour in the next column (x) and in the
// next row (y).
struct CellSize {
    double x = 0;
    double y = 0;
};

// The length in metres of one degree of latitude and of one degree of longitude at geodetic
// latitude `latitudeDegrees` on the WGS 84 ellipsoid: the meridian's radius of curvature
// M = a (1 - e^2) / (1 - e^2 sin^2 phi)^(3/2) and the parallel's radius N cos phi,
// N = a / sqrt(1 - e^2 sin^2 phi), each times pi / 180.
struct DegreeLength {
    double latitude = 0;
    double longitude = 0;
};
DegreeLength Wgs84DegreeLength(double latitudeDegrees);

// A map printed at true scale: a printed millimetre is `denominator` millimetres of ground
// (1 : denominator), horizontally; heights are at that scale times the exaggeration.
struct PrintScale {
    double denominator = 0;
    double widthMm = 0;  // columns - 1 cells across, as the print frame spans them
    double depthMm = 0;  // rows - 1 cells, at the same scale: only equal to the frame's
                         // (rows - 1) widthMm / (columns - 1) where the cells are square
    double reliefMm = 0; // (highMetres - lowMetres) x exaggeration at the scale
};

// The scales a print is made at: a printed millimetre between a millionth of a micrometre and a
// million kilometres of ground. Beyond them the cell size is a mistake (metres taken for
// degrees, a corrupt geotransform), and the figures would be no print.
inline constexpr double SmallestScaleDenominator = 1e-12, LargestScaleDenominator = 1e12;

// A scale that is outside those, or a relief or depth at it that is not a finite number.
class ImplausibleScale : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The scale at which columns - 1 cells of `cell` print `widthMm` wide, and the relief of heights
// from lowMetres to highMetres at it: H = (high - low) X W / ground width. Throws
// std::invalid_argument for fewer than 2 columns or rows, a cell size, width or exaggeration that
// is not finite and above 0, or heights that are not finite or run downwards; ImplausibleScale
// for a scale outside SmallestScaleDenominator .. LargestScaleDenominator or a depth or relief
// that is not finite.
PrintScale TrueScale(const CellSize& cell, int columns, int rows, double lowMetres,
                     double highMetres, double widthMm, double exaggeration);
