/*
 * Sums for each cell the sines of its horizon's elevation, one sweep per azimuth, then turns the
 * sums in place into the open share of the sky.
 */
#include "relief/Horizon.h"

std::vector<float> SkyViewFactor(const HeightField& field, const ReliefGround& ground,
                                 int directions, int threads) {
    const std::size_t cells = std::size_t(field.width) * std::size_t(field.height);
    std::vector<float> hidden(cells, 0.0f);
    if (cells == 0 || directions < 1) return std::vector<float>(cells, 1.0f);
    const relief::GroundHeights heights(field, ground.heightScale);
    // One direction at a time, each cell's sum taken in the directions' order: the same bytes
    // at any thread count.
    for (int d = 0; d < directions; ++d)
        relief::SweepHorizons(heights.Data(), field.width, field.height, ground,
                              2 * std::numbers::pi * d / directions, std::max(1, threads),
                              [&](std::size_t cell, float slope) {
                                  // The slope is a tangent, and s / sqrt(1 + s * s) is its sine: a
                                  // slope of 1 adds 0.707. The test also drops the -infinity of a
                                  // cell without a horizon, which would make the sum NaN.
                                  if (slope > 0)
                                      hidden[cell] += slope / std::sqrt(1 + slope * slope);
                              });
    const float share = 1.0f / float(directions);
    const auto width = std::size_t(field.width);
    ForRows(field.height, [&](int y) {
        float* const row = hidden.data() + std::size_t(y) * width;
        for (std::size_t x = 0; x < width; ++x)
            row[x] = std::clamp(1.0f - row[x] * share, 0.0f, 1.0f);
    });
    return hidden;
}
