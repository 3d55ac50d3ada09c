#pragma once

// Inside meshio: one encoder per format and what they share. Each encoder takes a mesh that
// EncodeMesh has checked (every list of its length, every number finite, every corner a
// position, the counts within the format's) and only throws what its library reports.

#include "meshio/WriteMesh.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace meshio {

// The program's name in each file's comment, header or generator field. An STL header must not
// begin with "solid", or readers take the file for the text variant.
inline constexpr std::string_view programName = "Koberan 3D Landscape";

// The mesh's vertex normals, or, when it has none, those computed into computed.
const std::vector<TWriteVector>& VertexNormals(const TWriteMesh& mesh,
                                               std::vector<TWriteVector>& computed);

// Triangle t's normal: the mesh's, or computed.
TWriteVector FaceNormal(const TWriteMesh& mesh, std::size_t t);

// A channel in 0..1 as a byte, rounded to nearest; values outside are clamped.
std::uint8_t ColourByte(float channel);

std::string EncodeObj(const TWriteMesh& mesh);
std::string EncodePly(const TWriteMesh& mesh);
std::string EncodeStl(const TWriteMesh& mesh);
// Throws std::runtime_error with lib3mf's or libzip's complaint.
std::string Encode3mf(const TWriteMesh& mesh);
std::string Encode3mfObjects(const std::vector<TWriteMesh>& meshes);
// Throws std::runtime_error when tinygltf cannot write.
std::string EncodeGlb(const TWriteMesh& mesh);

} // namespace meshio
