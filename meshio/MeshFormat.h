#pragma once

// A write mesh (meshio/WriteMesh.h) as a file other programs read: OBJ (text), binary PLY,
// binary STL, 3MF (through lib3mf) and GLB (binary glTF 2.0, through tinygltf); one writer per
// format, whichever mesh it came from.

#include "meshio/WriteMesh.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TGLMesh1;

enum class TMeshFormat { Obj, Ply, Stl, ThreeMf, Glb };

// The format a file extension with its dot names (".obj", ".ply", ".stl", ".3mf", ".glb"), in
// any case. None when it names no format, or, with a unit given, a format a mesh in that unit
// is not written as: 3MF and GLB hold a true size, so they take a mesh in millimetres only.
std::optional<TMeshFormat> MeshFormatOfExtension(std::string_view extension,
                                                 std::optional<TMeshUnit> unit = std::nullopt);

// The same for a path, by its extension: "a.obj.bak", "a.obj/" and ".obj" (a hidden file with
// no extension) name none.
std::optional<TMeshFormat> MeshFormatOfPath(const std::string& path,
                                            std::optional<TMeshUnit> unit = std::nullopt);

// For messages: the extensions a mesh in unit is written as, ".obj, .ply, .stl" without a unit,
// ".stl, .3mf, .glb, .obj, .ply" in millimetres.
std::string SupportedMeshExtensions(TMeshUnit unit);

// The file's bytes; the same mesh gives the same bytes.
//
// Every format but GLB holds the positions as they are; OBJ's comment and PLY's say when they
// are millimetres, Z up, and 3MF's unit is millimetres. glTF's frame is metres with Y up, so
// GLB holds (x, z, -y) / 1000: the print at its true size, standing the same way up in an
// engine, and its colours are linear, as glTF's vertex colours are, so that they show as the
// sRGB ones given. OBJ, PLY and GLB carry the vertex normals, STL the face normals, each the
// mesh's or computed as meshio/WriteMesh.h says. OBJ writes colours as floats, PLY and 3MF
// (one per corner) as bytes.
//
// Throws std::runtime_error when the mesh cannot be written: a corner that names no position, a
// list of another length than it must have, a position, normal or colour that is not finite,
// more than the format can count, or a mesh without a unit for 3MF or GLB; nothing has been
// written then.
std::string EncodeMesh(const TWriteMesh& mesh, TMeshFormat format);

// Meshes in millimetres as the objects of one 3MF file, in their order, each where its positions
// are; named by the content as EncodeMesh's are. Throws as EncodeMesh does.
std::string EncodeThreeMfObjects(const std::vector<TWriteMesh>& meshes);

// Writes the grid (GridWriteMesh) to path, the format by its extension (.obj, .ply, .stl, in any
// case), by WriteOutputFile: a file is replaced whole or not at all, a device or a FIFO is
// written as a stream. Throws std::runtime_error with a message naming the file on any failure
// (an extension not among those, a scale or mesh that cannot be written, or what
// WriteOutputFile throws), and no file is left behind. An empty mesh gives a valid file with no
// vertices and no faces.
void WriteMeshFile(const TGLMesh1& mesh, const std::string& path, float scale = 1.0f);
