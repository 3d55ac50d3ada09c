/*
 * Turns two angles in degrees into a Cartesian unit vector.
 */
#include "render/Light.h"

#include <numbers>

#include <cmath>

TVector3f LightDirection(double azimuth, double altitude) {
    const double az = azimuth * std::numbers::pi / 180;
    const double alt = altitude * std::numbers::pi / 180;
    // Scaling both horizontal parts by this keeps the length 1: 315 and 45 give about (-0.5, 0.71,
    // -0.5).
    const double ground = std::cos(alt);
    return {static_cast<float>(std::sin(az) * ground), static_cast<float>(std::sin(alt)),
            static_cast<float>(-std::cos(az) * ground)};
}
