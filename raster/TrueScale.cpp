/*
 * Turns cell sizes in metres into the measurements of a print, and degrees into metres on the
 * ellipsoid. The two public functions share no state and don't call each other. The scale
 * calculation checks its arguments first, derives one denominator from the width, then applies it
 * to depth and relief, so the three stay in proportion.
 */
#include "raster/TrueScale.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace {

constexpr double semiMajor = 6378137.0;
constexpr double flattening = 1 / 298.257223563;

// False for NaN and infinity as well as for zero and negatives.
bool Positive(double v) {
    return std::isfinite(v) && v > 0;
}

} // namespace

DegreeLength Wgs84DegreeLength(double latitudeDegrees) {
    constexpr double e2 = flattening * (2 - flattening);
    constexpr double radian = std::numbers::pi / 180;
    const double phi = latitudeDegrees * radian;
    const double s = std::sin(phi);
    const double w = 1 - e2 * s * s;
    // w times its root is w^(3/2). At the equator w is 1, giving about 110574 m per degree of
    // latitude and 111320 m of longitude.
    const double meridian = semiMajor * (1 - e2) / (w * std::sqrt(w));
    const double normal = semiMajor / std::sqrt(w);
    return {meridian * radian, normal * std::cos(phi) * radian};
}

PrintScale TrueScale(const CellSize& cell, int columns, int rows, double lowMetres,
                     double highMetres, double widthMm, double exaggeration) {
    if (columns < 2 || rows < 2)
        throw std::invalid_argument("a print needs at least 2 columns and 2 rows");
    if (!Positive(cell.x) || !Positive(cell.y))
        throw std::invalid_argument("the cell size must be a finite number above 0");
    if (!Positive(widthMm))
        throw std::invalid_argument("the width must be a finite number above 0");
    if (!Positive(exaggeration))
        throw std::invalid_argument("the height exaggeration must be a finite number above 0");
    if (!std::isfinite(lowMetres) || !std::isfinite(highMetres) || highMetres < lowMetres)
        throw std::invalid_argument("the heights must be finite, the highest not below the lowest");
    // Samples span one gap fewer than their count: 1001 columns of 30 m printed 100 mm wide give
    // 30,000,000 / 100 = 300,000.
    const double groundWidthMm = (columns - 1) * cell.x * 1000;
    PrintScale scale;
    scale.denominator = groundWidthMm / widthMm;
    scale.widthMm = widthMm;
    scale.depthMm = (rows - 1) * cell.y * 1000 / scale.denominator;
    scale.reliefMm = (highMetres - lowMetres) * 1000 * exaggeration / scale.denominator;
    // The negated range test also refuses NaN.
    if (!(scale.denominator >= SmallestScaleDenominator &&
          scale.denominator <= LargestScaleDenominator))
        throw ImplausibleScale(
            "the map's ground scale is implausible: a printed millimetre would be " +
            std::string(scale.denominator > 1 ? "more" : "less") + " than " +
            (scale.denominator > 1 ? "10^12" : "10^-12") +
            " mm of ground (the cells' ground size is wrong)");
    // A huge cell.y or exaggeration can overflow even when the denominator is in range.
    if (!std::isfinite(scale.depthMm) || !std::isfinite(scale.reliefMm))
        throw ImplausibleScale(
            "the map's ground scale is implausible: the relief at it is not a finite "
            "number of millimetres");
    return scale;
}
