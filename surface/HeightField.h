#pragma once

#include <cstddef>
#include <vector>

// A height field sampled on the integer grid: width x height samples, row-major, row 0 at the
// top of the picture. Every sample is a point of the surface to be approximated.
struct HeightField {
    int width = 0;
    int height = 0;
    std::vector<float> z;

    float At(int x, int y) const {
        return z[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(x)];
    }
};
