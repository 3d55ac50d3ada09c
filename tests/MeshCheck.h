#pragma once

// Print meshes read back and measured from outside the program: an OBJ file's positions,
// colours and triangles, and the vertical distance from each cell of a grid to the surface its
// triangles make, found by rasterising them (no use of the program's mesher or its bookkeeping).

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fixture {

using Vec3 = std::array<double, 3>;

struct TMesh {
    std::vector<Vec3> positions;
    std::vector<std::array<int, 3>> colours; // per position, where the format has them
    std::vector<std::array<std::int32_t, 3>> triangles;
};

// An OBJ file's "v x y z r g b" and "f a b c" lines (colours 0..1 read as 0..255; face corners
// 1-based, any "/..." after them ignored).
TMesh ParseObj(const std::string& text);

struct TCellErrors {
    // Per cell, row-major from row 0 at the top: the largest vertical distance from the cell to
    // a triangle over it, or -1 where no triangle covers it.
    std::vector<double> worst;
    long facingDown = 0; // triangles wound clockwise seen from above
};

// The cells of a columns x rows grid stand at x = c step, y = (rows - 1 - r) step, as the print
// frame puts them; expectedZ(c, r) is the height each must have. A cell on a triangle's edge or
// corner counts under it (to 1e-6 of the barycentric weights).
TCellErrors CellErrors(const TMesh& mesh, int columns, int rows, double step,
                       const std::function<double(int column, int row)>& expectedZ);

} // namespace fixture
