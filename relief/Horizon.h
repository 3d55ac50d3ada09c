#pragma once

// The horizon sweep: for every cell, the steepest rise of the terrain seen from it towards one
// azimuth, in one pass over the cells. The cells are cut into digital lines along the azimuth
// (every cell on exactly one); each line is walked away from the azimuth, and the upper convex
// hull of the cells already walked holds every candidate horizon, so each cell is pushed and
// popped once. Lines are shared among threads; a cell's value depends on its line alone.

#include "relief/Relief.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

namespace relief {

// The field's heights in ground units, row-major.
std::vector<float> GroundHeights(const HeightField& field, double heightScale);

// Runs body(w) for w in 0..threads-1, each on its own thread but the last on the caller's. The
// body must not throw. A thread that cannot be started leaves its share to the caller's: the
// threads started are joined before what their start threw (std::system_error) is thrown.
template <typename Body> void OnThreads(int threads, const Body& body) {
    std::vector<std::thread> pool;
    pool.reserve(std::size_t(std::max(0, threads - 1)));
    try {
        for (int w = 0; w + 1 < threads; ++w) pool.emplace_back([&body, w] { body(w); });
    } catch (...) {
        for (std::thread& t : pool) t.join();
        throw;
    }
    body(threads - 1);
    for (std::thread& t : pool) t.join();
}

// Calls visit(cell, slope) once per cell, cell its row-major index and slope the tangent of the
// horizon's elevation towards azimuth (radians clockwise from north): the largest rise over run
// to any cell in that direction, -infinity where there is none.
template <typename Visit>
void SweepHorizons(const std::vector<float>& heights, int width, int height,
                   const ReliefGround& ground, double azimuth, int threads, const Visit& visit) {
    // Walking away from the azimuth: east is +column, south is +row.
    const double awayEast = -std::sin(azimuth), awaySouth = std::cos(azimuth);
    const double stepX = awayEast / ground.cellX, stepY = awaySouth / ground.cellY;
    const bool alongX = std::abs(stepX) >= std::abs(stepY);
    const double primary = alongX ? stepX : stepY, secondary = alongX ? stepY : stepX;
    const int np = alongX ? width : height, ns = alongX ? height : width;
    const int forward = primary >= 0 ? 1 : -1;
    const int side = secondary > 1e-12 ? 1 : secondary < -1e-12 ? -1 : 0;
    const double slope = side == 0 ? 0 : std::abs(secondary / primary);
    std::vector<int> offset(static_cast<std::size_t>(np));
    for (int i = 0; i < np; ++i) offset[std::size_t(i)] = int(std::floor(i * slope + 0.5));
    const int reach = np > 0 ? offset.back() : 0;
    const int firstLine = side > 0 ? -reach : 0;
    const int lines = ns + (side != 0 ? reach : 0);
    std::atomic<int> next{0};
    constexpr int chunk = 32;
    // Each thread's hull, allocated here so that no thread runs out of memory.
    std::vector<std::vector<float>> hullsT(static_cast<std::size_t>(threads)),
        hullsH(static_cast<std::size_t>(threads));
    for (int w = 0; w < threads; ++w) {
        hullsT[std::size_t(w)].reserve(std::size_t(np));
        hullsH[std::size_t(w)].reserve(std::size_t(np));
    }
    OnThreads(threads, [&](int w) {
        std::vector<float>& hullT = hullsT[std::size_t(w)];
        std::vector<float>& hullH = hullsH[std::size_t(w)];
        for (int start; (start = next.fetch_add(chunk)) < lines;)
            for (int line = start; line < std::min(lines, start + chunk); ++line) {
                const int k = firstLine + line;
                // The steps whose secondary coordinate k + side * offset lies inside the field.
                const int low = side > 0 ? -k : side < 0 ? k - ns + 1 : 0;
                const int high = side > 0 ? ns - 1 - k : side < 0 ? k : 0;
                const auto begin = std::lower_bound(offset.begin(), offset.end(), low);
                const auto end = std::upper_bound(begin, offset.end(), high);
                hullT.clear();
                hullH.clear();
                for (auto it = begin; it != end; ++it) {
                    const int i = int(it - offset.begin());
                    const int p = forward > 0 ? i : np - 1 - i, s = k + side * *it;
                    const int x = alongX ? p : s, y = alongX ? s : p;
                    const std::size_t cell = std::size_t(y) * std::size_t(width) + std::size_t(x);
                    // The line's own point at this step, between the two cells across it, so
                    // that the cells' staggering about the line does not raise the horizon.
                    const double across = i * slope;
                    const int below = int(std::floor(across));
                    const double share = across - below;
                    const int s0 = k + side * below, s1 = s0 + side;
                    const auto at = [&](int si) {
                        const int cx = alongX ? p : si, cy = alongX ? si : p;
                        return heights[std::size_t(cy) * std::size_t(width) + std::size_t(cx)];
                    };
                    const bool in0 = s0 >= 0 && s0<ns, in1 = share> 0 && s1 >= 0 && s1 < ns;
                    const float h = in0 && in1
                                        ? static_cast<float>((1 - share) * at(s0) + share * at(s1))
                                    : in0 ? at(s0)
                                          : at(s1);
                    const double sf = k + side * across;
                    const double xf = alongX ? p : sf, yf = alongX ? sf : p;
                    const auto t = static_cast<float>(xf * ground.cellX * awayEast +
                                                      yf * ground.cellY * awaySouth);
                    std::size_t n = hullT.size();
                    while (n >= 2 && (hullH[n - 1] - h) * (t - hullT[n - 2]) <=
                                         (hullH[n - 2] - h) * (t - hullT[n - 1]))
                        --n;
                    hullT.resize(n);
                    hullH.resize(n);
                    visit(cell, n == 0 ? -std::numeric_limits<float>::infinity()
                                       : (hullH[n - 1] - h) / (t - hullT[n - 1]));
                    hullT.push_back(t);
                    hullH.push_back(h);
                }
            }
    });
}

inline double Radians(double degrees) {
    return degrees * std::numbers::pi / 180;
}

} // namespace relief
