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
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

namespace relief {

// The field's heights in ground units, row-major: the field's own floats where they already
// are (a scale of 1), else a copy scaled on every core. Lives no longer than the field.
class GroundHeights {
public:
    GroundHeights(const HeightField& field, double heightScale);
    const float* Data() const { return data; }

private:
    std::unique_ptr<float[]> scaled;
    const float* data = nullptr;
};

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

// The digital lines along one azimuth: step i of line k is cell (primary p(i), secondary
// k + side * offset(i)), and the line's own point there lies across(i) = i * slope from the line's
// start, between the cells below(i) and below(i) + 1 across it.
struct SweepLines {
    int np = 0, ns = 0, side = 0, firstLine = 0, lines = 0;
    std::size_t strideP = 1, strideS = 1;
    double lineT = 0; // t per unit of k
    std::vector<int> primary, offset, below;
    std::vector<float> share, stepT; // the interpolation weight and t of step i, k = 0

    SweepLines(int width, const ReliefGround& ground, int height, double azimuth) {
        // Walking away from the azimuth: east is +column, south is +row.
        const double awayEast = -std::sin(azimuth), awaySouth = std::cos(azimuth);
        const double stepX = awayEast / ground.cellX, stepY = awaySouth / ground.cellY;
        const bool alongX = std::abs(stepX) >= std::abs(stepY);
        const double along = alongX ? stepX : stepY, across = alongX ? stepY : stepX;
        const double tP = alongX ? ground.cellX * awayEast : ground.cellY * awaySouth;
        lineT = alongX ? ground.cellY * awaySouth : ground.cellX * awayEast;
        np = alongX ? width : height;
        ns = alongX ? height : width;
        strideP = alongX ? 1 : std::size_t(width);
        strideS = alongX ? std::size_t(width) : 1;
        side = across > 1e-12 ? 1 : across < -1e-12 ? -1 : 0;
        const double slope = side == 0 ? 0 : std::abs(across / along);
        const auto n = std::size_t(np);
        primary.resize(n), offset.resize(n), below.resize(n), share.resize(n), stepT.resize(n);
        for (int i = 0; i < np; ++i) {
            const auto u = std::size_t(i);
            primary[u] = along >= 0 ? i : np - 1 - i;
            offset[u] = int(std::floor(i * slope + 0.5));
            below[u] = int(std::floor(i * slope));
            share[u] = static_cast<float>(i * slope - below[u]);
            stepT[u] = static_cast<float>(primary[u] * tP + side * i * slope * lineT);
        }
        const int reach = np > 0 ? offset.back() : 0;
        firstLine = side > 0 ? -reach : 0;
        lines = ns + (side != 0 ? reach : 0);
    }
};

// Walks line k, calling visit(cell, slope) for each of its cells; hullT and hullH hold np floats.
template <typename Visit>
void SweepLine(const SweepLines& g, const float* heights, int k, float* hullT, float* hullH,
               const Visit& visit) {
    const int ns = g.ns, side = g.side;
    // The steps whose secondary coordinate k + side * offset lies inside the field.
    const int low = side > 0 ? -k : side < 0 ? k - ns + 1 : 0;
    const int high = side > 0 ? ns - 1 - k : side < 0 ? k : 0;
    const auto first = std::lower_bound(g.offset.begin(), g.offset.end(), low);
    const auto last = std::upper_bound(first, g.offset.end(), high);
    const auto tLine = static_cast<float>(k * g.lineT);
    std::size_t n = 0;
    for (auto i = std::size_t(first - g.offset.begin()); i < std::size_t(last - g.offset.begin());
         ++i) {
        const std::size_t row = std::size_t(g.primary[i]) * g.strideP;
        const std::size_t cell = row + std::size_t(k + side * g.offset[i]) * g.strideS;
        // The line's own point at this step, between the two cells across it, so that the
        // cells' staggering about the line does not raise the horizon.
        const int s0 = k + side * g.below[i], s1 = s0 + side;
        const bool in0 = s0 >= 0 && s0<ns, in1 = g.share[i]> 0 && s1 >= 0 && s1 < ns;
        const float h0 = in0 ? heights[row + std::size_t(s0) * g.strideS] : 0;
        const float h1 = in1 ? heights[row + std::size_t(s1) * g.strideS] : 0;
        const float h = in0 && in1 ? h0 + g.share[i] * (h1 - h0) : in0 ? h0 : h1;
        const float t = g.stepT[i] + tLine;
        while (n >= 2 &&
               (hullH[n - 1] - h) * (t - hullT[n - 2]) <= (hullH[n - 2] - h) * (t - hullT[n - 1]))
            --n;
        visit(cell, n == 0 ? -std::numeric_limits<float>::infinity()
                           : (hullH[n - 1] - h) / (t - hullT[n - 1]));
        hullT[n] = t;
        hullH[n] = h;
        ++n;
    }
}

// Calls visit(cell, slope) once per cell, cell its row-major index and slope the tangent of the
// horizon's elevation towards azimuth (radians clockwise from north): the largest rise over run
// to any cell in that direction, -infinity where there is none.
template <typename Visit>
void SweepHorizons(const float* heights, int width, int height, const ReliefGround& ground,
                   double azimuth, int threads, const Visit& visit) {
    const SweepLines g(width, ground, height, azimuth);
    // Each thread's hull, allocated here so that no thread runs out of memory.
    std::vector<float> hulls(std::size_t(threads) * std::size_t(g.np) * 2);
    std::atomic<int> next{0};
    constexpr int chunk = 32;
    OnThreads(threads, [&](int w) {
        float* const hullT = hulls.data() + std::size_t(w) * std::size_t(g.np) * 2;
        float* const hullH = hullT + g.np;
        for (int start; (start = next.fetch_add(chunk)) < g.lines;)
            for (int line = start; line < std::min(g.lines, start + chunk); ++line)
                SweepLine(g, heights, g.firstLine + line, hullT, hullH, visit);
    });
}

inline double Radians(double degrees) {
    return degrees * std::numbers::pi / 180;
}

} // namespace relief
