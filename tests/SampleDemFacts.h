#pragma once

// The sample elevation model (tools/SampleDem.h) as the tests know it from its generator alone,
// for its print and its frame.

#include "tools/SampleDem.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace fixture {

// What the tests know of the model from its generator alone: its lake, its extremes as Float32
// holds them, the peak and the lowest cell well away from the lake.
struct TSampleFacts {
    long lakeCells = 0;
    std::array<int, 2> lakeCentre{};
    float low = 1e30f, high = -1e30f;
    std::array<int, 2> peak{}, floor{};
};

inline TSampleFacts SampleFacts() {
    using namespace sampledem;
    TSampleFacts f;
    std::vector<float> heights(std::size_t(Size) * Size);
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x)
            heights[std::size_t(y) * Size + x] = static_cast<float>(Height(x, y));
    const auto lake = [&](int x, int y) { return heights[std::size_t(y) * Size + x] == NoData; };
    double sx = 0, sy = 0;
    float lowAway = 1e30f;
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x) {
            if (lake(x, y)) {
                ++f.lakeCells;
                sx += x;
                sy += y;
                continue;
            }
            const float h = heights[std::size_t(y) * Size + x];
            f.low = std::min(f.low, h);
            if (h > f.high) {
                f.high = h;
                f.peak = {x, y};
            }
            bool away = x >= 8 && y >= 8 && x < Size - 8 && y < Size - 8;
            for (int dy = -8; dy <= 8 && away; ++dy)
                for (int dx = -8; dx <= 8 && away; ++dx) away = !lake(x + dx, y + dy);
            if (away && h < lowAway) {
                lowAway = h;
                f.floor = {x, y};
            }
        }
    if (f.lakeCells > 0)
        f.lakeCentre = {int(std::lround(sx / f.lakeCells)), int(std::lround(sy / f.lakeCells))};
    return f;
}

} // namespace fixture
