#pragma once

// The terrain mesh written as a file other programs read: OBJ (text), binary PLY, binary STL.

#include <optional>
#include <string>
#include <string_view>

class TGLMesh1;

enum class TMeshFileFormat { Obj, Ply, Stl };

// The format named by a file extension with its dot (".obj", ".ply", ".stl"), in any case.
std::optional<TMeshFileFormat> MeshFileFormatOfExtension(std::string_view extension);

// The format a path is written in, by its extension; none when the extension is not supported.
std::optional<TMeshFileFormat> MeshFileFormatOfPath(const std::string& path);

// For messages: the supported extensions, ".obj, .ply, .stl".
std::string_view SupportedMeshFileExtensions();

// The file's bytes. Every position is multiplied by scale (a finite number above zero); normals
// are written as the mesh holds them, except that a normal that is not finite (a point on no
// triangle has none) is written as zero. Throws std::runtime_error when the mesh cannot be
// written: a corner that names no vertex, a position or colour that is not finite, more faces
// than the format can count, or a scale that is not allowed.
std::string EncodeMeshFile(const TGLMesh1& mesh, TMeshFileFormat format, float scale = 1.0f);

// Writes the mesh to path (the bytes given), format by extension (.obj, .ply, .stl,
// case-insensitive), every coordinate multiplied by scale, by WriteOutputFile: a file is
// replaced whole or not at all, a device or a FIFO is written as a stream. Throws
// std::runtime_error with a message naming the file on any failure (unknown extension, a mesh
// that cannot be written, or what WriteOutputFile throws), and no file is left behind. An empty
// mesh gives a valid file with no vertices and no faces.
void WriteMeshFile(const TGLMesh1& mesh, const std::string& path, float scale = 1.0f);
