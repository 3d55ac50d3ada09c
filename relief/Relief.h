#pragma once

// Light on a height field beyond a surface's own slope: the shadows it casts, the share of the
// sky each cell sees, the shaded relief gdaldem draws and the contour lines through it. Plain
// arithmetic on the full-resolution heights, no Qt, no GL; the sweeps run on every core the
// process may use and give the same values at any thread count.

#include "surface/CellMask.h"
#include "surface/HeightField.h"

#include <cstdint>
#include <functional>
#include <vector>

// The field's cells and heights in one unit of length: a step to the next column is cellX long
// on the ground, to the next row cellY, and a height of 1 stands heightScale high. Row 0 is the
// north edge, column 0 the west.
struct ReliefGround {
    double cellX = 1;
    double cellY = 1;
    double heightScale = 1;
};

// The sun's apparent diameter in degrees, the default softness of a shadow's edge.
inline constexpr double DefaultSunSize = 0.53;
inline constexpr int DefaultSkyDirections = 16;

// What a cell keeps of its colour in full shadow: the sky still lights it.
inline constexpr float ShadowFloor = 0.4f;

// The threads a sweep runs on: the cores this process may run on (sched_getaffinity), at least 1.
int ReliefThreads();

// Runs body(row) for every row 0..rows-1, on ReliefThreads() threads, each row on one of them.
void ForRows(int rows, const std::function<void(int row)>& body);

// How much of the sun each cell sees, 0 (hidden) to 1, the sun at azimuth degrees clockwise from
// north and altitude degrees above the horizon (gdaldem's convention), a disc sunSize degrees
// across (0: a point, a hard edge). The horizon towards the sun is found by one sweep along the
// sun's direction, over the field's own cells; beyond the field the ground is taken as absent.
std::vector<float> SunVisibility(const HeightField& field, const ReliefGround& ground,
                                 double azimuth, double altitude, double sunSize, int threads);

// The sky view factor of each cell (Zakšek, Oštir and Kokalj 2011): 1 minus the mean over
// `directions` azimuths, evenly spaced from north, of sin of the horizon's elevation (0 where the
// horizon is below level). 1 on a plane, 0 at the bottom of a well.
std::vector<float> SkyViewFactor(const HeightField& field, const ReliefGround& ground,
                                 int directions, int threads);

// gdaldem hillshade's shading (Horn's gradient, its default z factor 1 and scale 1 on the
// ground's units): each cell 1..255, 0 for a cell without a height. A neighbour without a height,
// or beyond the field, takes the cell's own height, as gdaldem -compute_edges does at the edges.
std::vector<std::uint8_t> Hillshade(const HeightField& field, const CellMask& valid,
                                    const ReliefGround& ground, double azimuth, double altitude);

// One piece of a contour line, in cell coordinates (cell (x, y)'s height stands at x, y), at the
// height level x interval.
struct ContourSegment {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::int64_t level = 0;
};

// The contour lines at every whole multiple of interval (> 0) through the field, by marching
// squares on its cells; a square with a corner without a height has none. A saddle is split as
// the mean of its corners says. At most maxSegments (the rest left out: the caller says so).
std::vector<ContourSegment> TraceContours(const HeightField& field, const CellMask& valid,
                                          double interval, std::size_t maxSegments);
