#pragma once

// The pictures the print tests mesh, as pixels the tests also work from: the generator's
// luminance worked out here on its own, grey levels, seeded noise, and the frame a print is
// asked for. Shared by the print's files in process and the export from outside.

#include "Fixtures.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace fixture {

struct TPicture {
    int width = 0, height = 0;
    std::function<RGB(int x, int y)> pixel;
};

// The generator's luminance of a pixel.
inline double LuminanceOf(RGB c) {
    return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b;
}

inline RGB Grey(int v) {
    const auto b = static_cast<std::uint8_t>(v);
    return {b, b, b};
}

inline void SavePicture(const std::filesystem::path& path, const TPicture& p) {
    Save(path, Encode(p.width, p.height, {}, p.pixel));
}

// Grey noise, or colour noise whose red and blue go together, from a seed.
inline TPicture Noise(int w, int h, unsigned seed, bool colour) {
    auto values = std::make_shared<std::vector<RGB>>();
    std::mt19937 random(seed);
    for (int i = 0; i < w * h; ++i) {
        const auto v = std::uint8_t(random() % 256);
        values->push_back(colour ? RGB{v, std::uint8_t(random() % 256), std::uint8_t(v / 2)}
                                 : Grey(v));
    }
    return {w, h, [values, w](int x, int y) { return (*values)[std::size_t(y * w + x)]; }};
}

// The print's frame: --width-mm, --height-mm, --base-mm, --invert.
struct TFrame {
    double widthMm = 100, heightMm = 10, baseMm = 2;
    bool invert = false;
};

// The solid every format is checked on: colour noise, not square, a frame of its own.
inline const TPicture formatPicture = Noise(37, 21, 11, true);
inline const TFrame formatFrame{60, 8, 1.5, false};

} // namespace fixture
