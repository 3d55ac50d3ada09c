#pragma once

// The records of the formats written byte by byte (OBJ, binary PLY, binary STL), one at a time:
// the encoders of whole meshes and the print's streamed writers append the same bytes.

#include "meshio/WriteMesh.h"

#include <array>
#include <cstdint>
#include <string>

namespace meshio {

using TCross = std::array<double, 3>;

// The cross product of a triangle's edges in double: its normal, twice its area long.
TCross TriangleCross(const TWriteVector& a, const TWriteVector& b, const TWriteVector& c);
// A unit vector along v; straight up where v has no length, which no valid triangle gives.
TWriteVector UnitVector(const TCross& v);

std::string ObjHeader(bool millimetres);
// "v x y z [r g b]"; colour may be null.
void AppendObjVertex(std::string& out, const TWriteVector& position, const TWriteVector* colour);
void AppendObjNormal(std::string& out, const TWriteVector& normal);
// Corners counted from 0, written from 1.
void AppendObjFace(std::string& out, const std::array<std::int32_t, 3>& corners);

std::string PlyHeader(std::size_t vertices, std::size_t faces, bool millimetres, bool colours);
// colour may be null; each channel as ColourByte gives it.
void AppendPlyVertex(std::string& out, const TWriteVector& position, const TWriteVector& normal,
                     const TWriteVector* colour);
void AppendPlyFace(std::string& out, const std::array<std::int32_t, 3>& corners);

// The 80-byte header and the triangle count.
std::string StlHeader(std::uint32_t triangles);
void AppendStlTriangle(std::string& out, const TWriteVector& normal, const TWriteVector& a,
                       const TWriteVector& b, const TWriteVector& c);

} // namespace meshio
