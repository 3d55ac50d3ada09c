#include "relief/Horizon.h"

#include <sched.h>

namespace relief {

std::vector<float> GroundHeights(const HeightField& field, double heightScale) {
    const std::size_t cells = std::size_t(field.width) * std::size_t(field.height);
    std::vector<float> heights(cells);
    for (std::size_t i = 0; i < cells; ++i)
        heights[i] = static_cast<float>(
            (field.z.empty() ? double(field.bytes[i]) : double(field.z[i])) * heightScale);
    return heights;
}

} // namespace relief

int ReliefThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

void ForRows(int rows, const std::function<void(int row)>& body) {
    std::atomic<int> next{0};
    relief::OnThreads(ReliefThreads(), [&](int) {
        for (int row; (row = next.fetch_add(1)) < rows;) body(row);
    });
}

namespace {

// The share of a disc of radius r seen above a horizon at elevation gamma, the disc's centre at
// altitude: the circular segment above the line, over the disc.
float DiscAbove(double altitude, double gamma, double r) {
    const double d = std::clamp((altitude - gamma) / r, -1.0, 1.0);
    return static_cast<float>((std::numbers::pi - std::acos(d) + d * std::sqrt(1 - d * d)) /
                              std::numbers::pi);
}

} // namespace

std::vector<float> SunVisibility(const HeightField& field, const ReliefGround& ground,
                                 double azimuth, double altitude, double sunSize, int threads) {
    using relief::Radians;
    std::vector<float> seen(std::size_t(field.width) * std::size_t(field.height), 1.0f);
    const double alt = Radians(altitude), r = Radians(std::max(0.0, sunSize)) / 2;
    // An overhead sun is seen from everywhere; so is the disc's top edge above the zenith.
    if (alt >= std::numbers::pi / 2 || seen.empty()) return seen;
    const std::vector<float> heights = relief::GroundHeights(field, ground.heightScale);
    const double lowest = alt - r, highest = alt + r;
    const double lit = lowest > -std::numbers::pi / 2 ? std::tan(lowest) : -HUGE_VAL;
    const double dark = highest < std::numbers::pi / 2 ? std::tan(highest) : HUGE_VAL;
    relief::SweepHorizons(heights, field.width, field.height, ground, Radians(azimuth),
                          std::max(1, threads), [&](std::size_t cell, float slope) {
                              if (r == 0)
                                  seen[cell] = double(slope) < std::tan(alt) ? 1.0f : 0.0f;
                              else if (slope <= lit)
                                  seen[cell] = 1.0f;
                              else if (slope >= dark)
                                  seen[cell] = 0.0f;
                              else
                                  seen[cell] = DiscAbove(alt, std::atan(double(slope)), r);
                          });
    return seen;
}
