#pragma once

// A small elevation raster for the in-process tests of the map source and the print: one Float32
// GeoTIFF band (RasterFiles.h's writer), with a nodata value, a unit, and UTM cells of a given
// ground size where asked.

#include "RasterFiles.h"

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace fixture {

struct Elevation {
    int width = 4;
    int height = 3;
    std::function<double(int x, int y)> value = [](int x, int y) { return x + 10.0 * y; };
    std::optional<double> nodata;
    std::string unit;
    // The ground size of a cell across and down, in metres of UTM zone 33 north; 0 for a raster
    // with no georeference.
    double cellX = 0;
    double cellY = 0;
};

inline void WriteElevation(const Elevation& e, const std::filesystem::path& path) {
    TRaster r;
    r.width = e.width;
    r.height = e.height;
    r.value = e.value;
    r.nodata = e.nodata;
    r.unit = e.unit;
    if (e.cellX > 0) {
        r.transform = std::array<double, 6>{500000, e.cellX, 0, 5000000, 0, -e.cellY};
        r.epsg = 32633;
    }
    Write(r, path);
}

} // namespace fixture
