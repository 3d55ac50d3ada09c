#pragma once

// The one mesh the file writers take (meshio/MeshFormat.h), and the program's two meshes made
// into it: the view's grid (mesh/Mesh.h) and the print mesh (surface/Solid.h).

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class TGLMesh1;
struct PrintMesh;

// What a position's coordinates are. A mesh in millimetres stands Z up, as a print on a slicer's
// bed; a mesh without a unit is the view's grid, Y up, and has no true size.
enum class TMeshUnit { None, Millimetre };

using TWriteVector = std::array<float, 3>;

// Positions and triangles, and what each file says beside them. A list that is given has one
// entry per position (per triangle for faceNormals), or the mesh cannot be written.
struct TWriteMesh {
    TMeshUnit unit = TMeshUnit::None;
    std::vector<TWriteVector> positions;
    // Wound counter-clockwise seen from outside (from above for an open sheet).
    std::vector<std::array<std::int32_t, 3>> triangles;
    // Per position, written as they are. None: each is then the unit mean of its triangles'
    // normals, weighted by area, or (0, 0, 1) where that mean has no length.
    std::optional<std::vector<TWriteVector>> normals;
    // Per triangle, for STL, written as they are. None: each is then the triangle's own unit
    // normal, or (0, 0, 1) for a triangle with no area.
    std::optional<std::vector<TWriteVector>> faceNormals;
    // Per position, sRGB channels in 0..1. A format that stores bytes takes the nearest byte,
    // a channel outside 0..1 clamped; one that stores floats writes them as they are. None: the
    // files carry no colour (STL never does).
    std::optional<std::vector<TWriteVector>> colours;
};

// An sRGB colour as a picture's pixel holds it.
using TPrintColour = std::array<std::uint8_t, 3>;

// The view's grid, without a unit: every position multiplied by scale (in double and rounded
// once, so that a scale of one gives the mesh's own floats), the vertex and face normals as the
// mesh holds them but for a normal that is not finite (a point on no triangle has 0 / 0), which
// becomes zero, what the formats mean by "no normal"; the colours as they are. Throws
// std::runtime_error for a scale that is not a finite number above zero, or vertex and face
// counts that disagree with the mesh's arrays.
TWriteMesh GridWriteMesh(const TGLMesh1& mesh, float scale = 1.0f);

// The print mesh, in millimetres, Z up, with the normals left to the writers (none given);
// colours holds one pixel per position, or is empty for a mesh without colour (STL takes none).
// Each channel c becomes c / 255 in float, whose nearest byte is c again. Throws nothing but
// std::bad_alloc; a colour list of another length is refused when the mesh is written.
TWriteMesh PrintWriteMesh(const PrintMesh& mesh, const std::vector<TPrintColour>& colours);

// The same, taking the mesh's positions and triangles over instead of copying them: for a print
// that is encoded once, so that it is not held twice.
TWriteMesh PrintWriteMesh(PrintMesh&& mesh, const std::vector<TPrintColour>& colours);
