#pragma once

// A georeferenced cone whose true proportions are known, and the grid's proportions to compare
// them with: the true-scale tests of the command line and the window share them.

#include "RasterFiles.h"
#include "mesh/Mesh.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace fixture {

// A cone 1,000 m high and 10 km across on 334 x 334 cells of 30 m (10.02 km), its apex on the
// middle cell's corner; georeferenced in UTM or not at all.
inline TRaster Cone(bool georeferenced) {
    TRaster r;
    r.width = r.height = 334;
    r.unit = "m";
    if (georeferenced) {
        r.transform = std::array<double, 6>{500000, 30, 0, 5000000, 0, -30};
        r.epsg = 32633;
    }
    r.value = [](int x, int y) {
        const double centre = (334 - 1) / 2.0;
        const double metres = 30 * std::hypot(x - centre, y - centre);
        return 1000 * std::max(0.0, 1 - metres / 5000);
    };
    return r;
}

// The grid's height over its width, from its lowest to its highest vertex.
inline double HeightToWidth(const TGLMesh1& grid) {
    const auto [lowY, highY] = std::minmax_element(
        grid.Vertices.begin(), grid.Vertices.end(),
        [](const TMeshVertex& a, const TMeshVertex& b) { return a.Position.Y < b.Position.Y; });
    const auto [lowX, highX] = std::minmax_element(
        grid.Vertices.begin(), grid.Vertices.end(),
        [](const TMeshVertex& a, const TMeshVertex& b) { return a.Position.X < b.Position.X; });
    return (double(highY->Position.Y) - lowY->Position.Y) /
           (double(highX->Position.X) - lowX->Position.X);
}

} // namespace fixture
