#pragma once

// Meshes read back and measured from outside the program: the five formats it writes read into
// one plain mesh (OBJ, PLY and STL by readers of our own, 3MF by lib3mf, GLB by tinygltf), and
// the vertical distance from each cell of a grid to the surface its
// triangles make, found by rasterising them (no use of the program's mesher or its bookkeeping).

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace fixture {

using Vec3 = std::array<double, 3>;

// A mesh file read back, whatever its format: positions (STL's corners welded where their floats
// are equal, as the writers share them), the colours and normals the format has, triangles. Every
// number is the float the file holds, widened. Each reader fails the test on a file it cannot
// read to its exact end.
struct TMesh {
    std::vector<Vec3> positions;
    std::vector<Vec3> colours; // per position, 0..1 as the file has them (PLY's bytes / 255; GLB's
                               // linear); empty where the format has none
    std::vector<Vec3> normals; // OBJ's "vn", PLY's and GLB's per position; STL's per triangle
    std::vector<std::array<std::int32_t, 3>> triangles;
    std::vector<std::array<std::int32_t, 3>> normalCorners; // OBJ: each corner's "vn", 0-based
    std::vector<std::array<Vec3, 3>> cornerColours;         // 3MF: each triangle corner's, 0..1
    std::vector<std::array<Vec3, 3>> corners;               // STL: each triangle's, as written
    bool millimetres = false;                               // 3MF: the model's unit
    bool manifoldAndOriented = false;                       // 3MF: as lib3mf finds it
    // GLB: the primitive's material, its base colour factor (4), metallic and roughness factors,
    // then the number of textures it names; empty where the primitive has none.
    std::vector<double> material;
};

// A colour's channels as bytes, to the nearest.
std::array<int, 3> Bytes(const Vec3& colour);

// OBJ: "#" comments, "v x y z [r g b]", "vn x y z", "f a b c" with corners a, a/t, a//n or a/t/n
// (1-based). Any other line fails the test.
TMesh ReadObj(const std::string& text);
// Binary little-endian PLY with float x y z, float nx ny nz, uchar red green blue and faces of
// three int corners.
TMesh ReadPly(const std::string& bytes);
// Binary STL: an 80-byte header that does not start "solid", a count, 50 bytes a facet.
TMesh ReadStl(const std::string& bytes);
// 3MF through lib3mf: the first mesh object, its unit, manifoldness and corner colours.
TMesh Read3mf(const std::string& bytes);
// GLB through tinygltf: the one primitive's POSITION, NORMAL, COLOR_0, indices and material, in
// glTF's own frame (metres, Y up).
TMesh ReadGlb(const std::string& bytes);

// A file's bytes.
std::string ReadFile(const std::filesystem::path& path);

// admesh's exact edge check of a binary STL, with its normals' directions and values checked too.
struct TAdmesh {
    bool ran = false; // admesh is installed and printed its report; else the check is skipped
    std::string report;
    double facets = -1, parts = -1, volume = -1;
    // What it would repair: degenerate, removed, added and reversed facets, fixed and backwards
    // edges, disconnected facets; every count 0 for a solid.
    std::vector<std::pair<std::string, double>> repairs;
    // Nothing to repair and one part: closed, consistently wound, in one piece.
    bool Closed() const;
};

TAdmesh Admesh(const std::filesystem::path& stl);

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
