#pragma once

// The largest vertical error of a surface as a binary STL file holds it, against the height
// field it was made from: what a mesher's own report cannot show, measured on the floats as
// written, over every sample. It compares meshes of different programs on the same heights.

#include "surface/HeightField.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

struct StlSurfaceError {
    std::int64_t triangles = 0;
    // The largest distance, as a fraction of the field's relief (highest less lowest sample).
    double maxError = 0;
    // What stops the measurement (a short file, a vertex off the grid, a surface that does not
    // cover the field's area); empty where it was made.
    std::string problem;
};

// The STL's surface must span the field's rectangle with its first column at x = 0 and its first
// row at the largest y (rows run down the picture, up the file), each vertex on a sample of the
// grid: columns and rows evenly spaced, z the sample's height times a positive scale plus an
// offset. The spacing is read from the extent; the height's scale and offset are fitted to the
// vertices by least squares, so that the rounding of any one float does not set them.
StlSurfaceError MeasureStlSurface(std::span<const std::byte> stl, const HeightField& field);
