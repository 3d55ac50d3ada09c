#include "relief/Horizon.h"

#include <sched.h>

namespace relief {

GroundHeights::GroundHeights(const HeightField& field, double heightScale) {
    if (!field.z.empty() && heightScale == 1) {
        data = field.z.data();
        return;
    }
    // Each row scaled (and its pages first touched) on a core of its own: a large map's copy
    // costs the kernel more in fresh pages than the multiplication.
    const auto width = std::size_t(field.width);
    scaled.reset(new float[width * std::size_t(field.height)]);
    float* const out = scaled.get();
    ForRows(field.height, [&](int y) {
        const std::size_t row = std::size_t(y) * width;
        for (std::size_t i = row; i < row + width; ++i)
            out[i] = static_cast<float>(
                (field.z.empty() ? double(field.bytes[i]) : double(field.z[i])) * heightScale);
    });
    data = out;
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
    const relief::GroundHeights heights(field, ground.heightScale);
    const double lowest = alt - r, highest = alt + r;
    const double lit = lowest > -std::numbers::pi / 2 ? std::tan(lowest) : -HUGE_VAL;
    const double sunSlope = std::tan(alt);
    const double dark = highest < std::numbers::pi / 2 ? std::tan(highest) : HUGE_VAL;
    relief::SweepHorizons(heights.Data(), field.width, field.height, ground, Radians(azimuth),
                          std::max(1, threads), [&](std::size_t cell, float slope) {
                              if (r == 0)
                                  seen[cell] = double(slope) < sunSlope ? 1.0f : 0.0f;
                              else if (slope <= lit)
                                  seen[cell] = 1.0f;
                              else if (slope >= dark)
                                  seen[cell] = 0.0f;
                              else
                                  seen[cell] = DiscAbove(alt, std::atan(double(slope)), r);
                          });
    return seen;
}
