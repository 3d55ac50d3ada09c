#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A height field sampled on the integer grid: width x height samples, row-major, row 0 at the
// top of the picture. Every sample is a point of the surface to be approximated. The samples
// are z, or, where z is empty, bytes: whole numbers 0..255 held in a quarter of the memory (a
// 16384 x 16384 map in 256 MiB instead of 1 GiB), meshed exactly as the same values in z are.
struct HeightField {
    int width = 0;
    int height = 0;
    std::vector<float> z;
    std::vector<std::uint8_t> bytes;

    float At(int x, int y) const {
        const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                              static_cast<std::size_t>(x);
        return z.empty() ? float(bytes[i]) : z[i];
    }
};
