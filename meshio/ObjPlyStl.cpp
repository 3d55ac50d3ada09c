// The formats written byte by byte here: OBJ, binary PLY and binary STL; and the normals and
// colour bytes every encoder shares.

#include "meshio/Encoders.h"
#include "meshio/MeshRecords.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace meshio {

namespace {

using Vec = std::array<double, 3>;

// Each coordinate is widened to double before the subtraction, so the edges and the products made
// from them are not rounded to float; that rounding comes last, in Unit.
Vec Sub(const TWriteVector& a, const TWriteVector& b) {
    return {double(a[0]) - b[0], double(a[1]) - b[1], double(a[2]) - b[2]};
}

Vec Cross(const Vec& u, const Vec& v) {
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

// A unit vector along v; straight up where v has no length, which no valid triangle gives.
TWriteVector Unit(const Vec& v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Written as !(length > 0) so that a NaN length falls back too; the second test catches an
    // overflow to infinity. Otherwise (0, 3, 4) has length 5 and gives (0, 0.6, 0.8).
    if (!(length > 0) || !std::isfinite(length)) return {0, 0, 1};
    return {float(v[0] / length), float(v[1] / length), float(v[2] / length)};
}

// Both edges start at the first corner, so the order of the corners sets the direction: (0,0,0),
// (1,0,0), (0,1,0) gives (0,0,1), and swapping the last two gives (0,0,-1). The corners are not
// tested here and must name positions.
Vec FaceCross(const TWriteMesh& mesh, const std::array<std::int32_t, 3>& t) {
    const auto& p = mesh.positions;
    return Cross(Sub(p[t[1]], p[t[0]]), Sub(p[t[2]], p[t[0]]));
}

// Text numbers are the shortest that read back to the same float, and never depend on the
// locale (the toolkit sets the user's, which may write a decimal comma).
void AppendNumber(std::string& out, auto value) {
    char buffer[32];
    // 32 characters hold the shortest form of a float and any 64-bit integer, so the error code is
    // not looked at. to_chars writes no terminator; result.ptr marks the end.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// The space goes before each number, so the text can follow a keyword or another vector directly.
void AppendVector(std::string& out, const TWriteVector& v) {
    for (const float c : v) {
        out += ' ';
        AppendNumber(out, c);
    }
}

// Binary records are little-endian whatever the machine's order.
void PutU16(std::string& out, std::uint16_t value) {
    for (int shift = 0; shift < 16; shift += 8) out += static_cast<char>((value >> shift) & 0xff);
}
// Lowest byte first: 0x01020304 is appended as 04 03 02 01.
void PutU32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xff);
}
void PutVector(std::string& out, const TWriteVector& v) {
    // The float's bit pattern is kept as it is: 1.0f is 0x3f800000 and is appended as 00 00 80 3f.
    for (const float c : v) PutU32(out, std::bit_cast<std::uint32_t>(c));
}

bool InMillimetres(const TWriteMesh& mesh) {
    return mesh.unit == TMeshUnit::Millimetre;
}

} // namespace

// The cross product's length is twice the area, so summing them weights by area.
const std::vector<TWriteVector>& VertexNormals(const TWriteMesh& mesh,
                                               std::vector<TWriteVector>& computed) {
    // The reference returned is to the mesh's own list or to computed, so both must outlive its
    // use; computed is left untouched when the mesh brings its normals.
    if (mesh.normals) return *mesh.normals;
    std::vector<Vec> sums(mesh.positions.size(), Vec{0, 0, 0});
    for (const auto& t : mesh.triangles) {
        const Vec n = FaceCross(mesh, t);
        for (const std::int32_t corner : t)
            for (int k = 0; k < 3; ++k) sums[corner][k] += n[k];
    }
    // A position on no triangle still has a zero sum here, which Unit turns into (0, 0, 1).
    computed.resize(sums.size());
    std::transform(sums.begin(), sums.end(), computed.begin(), Unit);
    return computed;
}

TWriteVector FaceNormal(const TWriteMesh& mesh, std::size_t t) {
    if (mesh.faceNormals) return (*mesh.faceNormals)[t];
    return Unit(FaceCross(mesh, mesh.triangles[t]));
}

std::uint8_t ColourByte(float channel) {
    // Clamping first keeps the product within 0 to 255: 1.2 gives 255 and -0.1 gives 0. 0.5 gives
    // 127.5, which lround takes away from zero to 128.
    const double clamped = std::clamp(double(channel), 0.0, 1.0);
    return static_cast<std::uint8_t>(std::lround(clamped * 255));
}

TCross TriangleCross(const TWriteVector& a, const TWriteVector& b, const TWriteVector& c) {
    return Cross(Sub(b, a), Sub(c, a));
}

TWriteVector UnitVector(const TCross& v) {
    return Unit(v);
}

std::string ObjHeader(bool millimetres) {
    std::string out = "# ";
    out += programName;
    if (millimetres) out += ", millimetres, Z up";
    out += '\n';
    return out;
}

void AppendObjVertex(std::string& out, const TWriteVector& position, const TWriteVector* colour) {
    out += 'v';
    AppendVector(out, position);
    if (colour) AppendVector(out, *colour);
    out += '\n';
}

void AppendObjNormal(std::string& out, const TWriteVector& normal) {
    out += "vn";
    AppendVector(out, normal);
    out += '\n';
}

// Vertex and normal lists run in step, so each corner's two indices are the same.
void AppendObjFace(std::string& out, const std::array<std::int32_t, 3>& corners) {
    out += 'f';
    for (const std::int32_t corner : corners) {
        out += ' ';
        // Widened to 64 bits before adding 1, so the highest corner, 2147483647, does not
        // overflow. Corners 0, 1, 2 give "f 1//1 2//2 3//3".
        AppendNumber(out, std::int64_t(corner) + 1);
        out += "//";
        AppendNumber(out, std::int64_t(corner) + 1);
    }
    out += '\n';
}

// The properties are declared in the order AppendPlyVertex writes them, and colours must be true
// exactly when that function is given a colour: a reader cuts the binary records by these
// declarations alone.
std::string PlyHeader(std::size_t vertices, std::size_t faces, bool millimetres, bool colours) {
    std::string out = "ply\nformat binary_little_endian 1.0\ncomment ";
    out += programName;
    if (millimetres) out += "\ncomment millimetres, Z up";
    out += "\nelement vertex ";
    AppendNumber(out, vertices);
    out += "\nproperty float x\nproperty float y\nproperty float z\n"
           "property float nx\nproperty float ny\nproperty float nz\n";
    if (colours) out += "property uchar red\nproperty uchar green\nproperty uchar blue\n";
    out += "element face ";
    AppendNumber(out, faces);
    out += "\nproperty list uchar int vertex_indices\nend_header\n";
    return out;
}

void AppendPlyVertex(std::string& out, const TWriteVector& position, const TWriteVector& normal,
                     const TWriteVector* colour) {
    PutVector(out, position);
    PutVector(out, normal);
    if (colour)
        for (const float c : *colour) out += static_cast<char>(ColourByte(c));
}

void AppendPlyFace(std::string& out, const std::array<std::int32_t, 3>& corners) {
    // A list is its count in one byte, then its indices: 1 + 3 * 4 = 13 bytes a face.
    out += static_cast<char>(3);
    for (const std::int32_t corner : corners) PutU32(out, static_cast<std::uint32_t>(corner));
}

std::string StlHeader(std::uint32_t triangles) {
    std::string out(80, '\0');
    // programName must fit in the 80 bytes; the rest stay zero. With the count the header is 84
    // bytes long.
    std::memcpy(out.data(), programName.data(), programName.size());
    PutU32(out, triangles);
    return out;
}

void AppendStlTriangle(std::string& out, const TWriteVector& normal, const TWriteVector& a,
                       const TWriteVector& b, const TWriteVector& c) {
    PutVector(out, normal);
    PutVector(out, a);
    PutVector(out, b);
    PutVector(out, c);
    // The attribute byte count that ends each record, zero for none: 12 floats and these two bytes
    // make 50.
    PutU16(out, 0);
}

std::string EncodeObj(const TWriteMesh& mesh) {
    std::vector<TWriteVector> computed;
    const std::vector<TWriteVector>& normals = VertexNormals(mesh, computed);
    const std::vector<TWriteVector>* const colours = mesh.colours ? &*mesh.colours : nullptr;
    std::string out = ObjHeader(InMillimetres(mesh));
    out.reserve(64 + mesh.positions.size() * 110 + mesh.triangles.size() * 40);
    for (std::size_t i = 0; i < mesh.positions.size(); ++i)
        AppendObjVertex(out, mesh.positions[i], colours ? &(*colours)[i] : nullptr);
    for (const TWriteVector& n : normals) AppendObjNormal(out, n);
    for (const auto& t : mesh.triangles) AppendObjFace(out, t);
    return out;
}

std::string EncodePly(const TWriteMesh& mesh) {
    std::vector<TWriteVector> computed;
    const std::vector<TWriteVector>& normals = VertexNormals(mesh, computed);
    const std::vector<TWriteVector>* const colours = mesh.colours ? &*mesh.colours : nullptr;
    std::string out = PlyHeader(mesh.positions.size(), mesh.triangles.size(), InMillimetres(mesh),
                                colours != nullptr);
    // Exact for coloured vertices, where 6 floats and 3 bytes make 27; without colours a vertex
    // takes 24 and some room is left over.
    out.reserve(out.size() + mesh.positions.size() * 27 + mesh.triangles.size() * 13);
    for (std::size_t i = 0; i < mesh.positions.size(); ++i)
        AppendPlyVertex(out, mesh.positions[i], normals[i], colours ? &(*colours)[i] : nullptr);
    for (const auto& t : mesh.triangles) AppendPlyFace(out, t);
    return out;
}

std::string EncodeStl(const TWriteMesh& mesh) {
    // The count must already fit 32 bits, as the cast would cut it without a word; EncodeMesh
    // checks it.
    std::string out = StlHeader(static_cast<std::uint32_t>(mesh.triangles.size()));
    out.reserve(out.size() + mesh.triangles.size() * 50);
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        const auto& c = mesh.triangles[t];
        AppendStlTriangle(out, FaceNormal(mesh, t), mesh.positions[std::size_t(c[0])],
                          mesh.positions[std::size_t(c[1])], mesh.positions[std::size_t(c[2])]);
    }
    return out;
}

} // namespace meshio
