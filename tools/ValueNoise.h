#pragma once

// Value noise from an integer hash of the lattice point, so that no library's random generator
// is involved and a generated file is the same bytes everywhere. The salt picks an independent
// lattice for each generator.

#include <cmath>
#include <cstdint>

namespace valuenoise {

// 0..1 at lattice point (x, y) of the octave.
inline double Lattice(int x, int y, int octave, std::uint32_t salt) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u +
                      static_cast<std::uint32_t>(y) * 668265263u +
                      static_cast<std::uint32_t>(octave) * 2147483647u + salt;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xffffff) / double(0xffffff);
}

inline double Smooth(double t) {
    return t * t * (3 - 2 * t);
}

// 0..1, the lattice's values blended smoothly between its points.
inline double ValueNoise(double x, double y, int octave, std::uint32_t salt) {
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double tx = Smooth(x - x0), ty = Smooth(y - y0);
    const double a = Lattice(x0, y0, octave, salt), b = Lattice(x0 + 1, y0, octave, salt);
    const double c = Lattice(x0, y0 + 1, octave, salt), d = Lattice(x0 + 1, y0 + 1, octave, salt);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

} // namespace valuenoise
