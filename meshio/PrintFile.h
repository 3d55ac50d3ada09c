#pragma once

// A print mesh (surface/Solid.h: millimetres, Z up) written as a file slicers, engines and mesh
// tools read: binary STL, 3MF (through lib3mf), GLB (binary glTF 2.0, through tinygltf), OBJ and
// binary PLY.

#include "surface/Solid.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class TPrintFileFormat { Stl, ThreeMf, Glb, Obj, Ply };

// The format a path is written in, by its extension in any case; none when it is not one of
// SupportedPrintFileExtensions.
std::optional<TPrintFileFormat> PrintFileFormatOfPath(const std::string& path);

// For messages: ".stl, .3mf, .glb, .obj, .ply".
std::string_view SupportedPrintFileExtensions();

// An sRGB colour as the picture's pixel holds it.
using TPrintColour = std::array<std::uint8_t, 3>;

// The file's bytes, colours one per position (STL has none: it ignores them, or takes none).
//
// STL, 3MF, OBJ and PLY hold the positions as they are, in millimetres, Z up; 3MF says so in its
// unit. glTF's frame is metres with Y up, so GLB holds (x, z, -y) / 1000: the print at its true
// size, standing the same way up in Blender or an engine. Its colours are linear, as glTF's
// vertex colours are, so that they show as the pixels' own. OBJ, PLY and GLB carry unit vertex
// normals (each the area-weighted mean of its triangles'), STL its facets'.
//
// Throws std::runtime_error when the mesh cannot be written: a corner that names no position, a
// colour list of another length, a position that is not finite, or more than the format can
// count; nothing has been written then.
std::string EncodePrintFile(const PrintMesh& mesh, const std::vector<TPrintColour>& colours,
                            TPrintFileFormat format);
