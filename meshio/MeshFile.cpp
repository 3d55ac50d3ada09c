/*
 * Turns a terrain mesh into the bytes of an OBJ, PLY or binary STL file and hands them to
 * WriteOutputFile. WriteMeshFile picks the format from the path's extension, and EncodeMeshFile
 * runs Check and then the encoder for that format. The encoders test nothing themselves: they
 * index vertices and convert colours relying on Check having passed. Positions go through TScaled
 * and normals through WrittenNormal in all three formats, and each encoder builds the whole file
 * in one string.
 */
#include "meshio/MeshFile.h"

#include "files/OutputFile.h"
#include "mesh/Mesh.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>

namespace {

// The program's name in each file's comment or header. An STL header must not begin with
// "solid", or readers take the file for the text variant.
constexpr std::string_view programName = "Koberan 3D Landscape";

// Changes A to Z only, whatever the locale, so the bytes of a UTF-8 name pass through unchanged.
std::string Lowered(std::string_view s) {
    std::string lowered(s);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

// The positions as written: scaled in double and rounded once, so a scale of one writes the
// mesh's own floats.
struct TScaled {
    float scale = 1.0f;
    TVector3f operator()(const TVector3f& p) const {
        // The product of two floats fits exactly in a double, so the cast back is the only
        // rounding.
        return TVector3f{static_cast<float>(double(p.X) * scale),
                         static_cast<float>(double(p.Y) * scale),
                         static_cast<float>(double(p.Z) * scale)};
    }
};

bool Finite(const TVector3f& v) {
    return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z);
}

// A point on no triangle has a normal of 0 / 0; readers reject "nan", and zero is what the
// formats mean by "no normal".
TVector3f WrittenNormal(const TVector3f& n) {
    // One bad component discards the whole vector, not just that component.
    return Finite(n) ? n : TVector3f{};
}

// Every check is made before the first byte is written, so a mesh that cannot be written
// leaves nothing behind.
void Check(const TGLMesh1& mesh, TMeshFileFormat format, float scale) {
    // A negative scale would mirror the terrain and turn its triangles inside out; zero would
    // flatten it to a point.
    if (!std::isfinite(scale) || !(scale > 0))
        throw std::runtime_error("the scale must be a finite number above zero");
    // The sign is tested before the cast, which would turn a negative count into a huge one. The
    // encoders walk the arrays, not the counts, so the two must agree.
    if (mesh.VertexCount < 0 ||
        static_cast<std::size_t>(mesh.VertexCount) != mesh.Vertices.size() || mesh.FaceCount < 0 ||
        static_cast<std::size_t>(mesh.FaceCount) != mesh.Faces.size())
        throw std::runtime_error("the mesh's vertex and face counts disagree with its arrays");
    if (format == TMeshFileFormat::Stl &&
        mesh.Faces.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::runtime_error("too many faces for an STL file");
    const TScaled scaled{scale};
    for (std::size_t i = 0; i < mesh.Vertices.size(); ++i) {
        const TMeshVertex& v = mesh.Vertices[i];
        const TColor3f& c = v.Color;
        // The scaled position is tested, not the stored one: 1e38 is finite, but at a scale of 10
        // it passes float's largest value, about 3.4e38. Normals are not tested, since
        // WrittenNormal replaces those that are not finite.
        if (!Finite(scaled(v.Position)) || !std::isfinite(c.R) || !std::isfinite(c.G) ||
            !std::isfinite(c.B))
            throw std::runtime_error("vertex " + std::to_string(i) +
                                     " has a position or colour that is not a finite number");
    }
    // EncodeStl uses corners as indices into Vertices without a test of its own, so an
    // out-of-range corner must stop here.
    for (std::size_t i = 0; i < mesh.Faces.size(); ++i)
        for (const std::int32_t corner : mesh.Faces[i].Corners)
            if (corner < 0 || static_cast<std::size_t>(corner) >= mesh.Vertices.size())
                throw std::runtime_error("face " + std::to_string(i) + " names vertex " +
                                         std::to_string(corner) + " of " +
                                         std::to_string(mesh.Vertices.size()));
}

// Text numbers are the shortest that read back to the same float, and never depend on the
// locale (the toolkit sets the user's, which may write a decimal comma).
void AppendFloat(std::string& out, float value) {
    // The longest shortest-form float, such as -1.17549435e-38, takes 15 characters, so the
    // conversion cannot run out of room. No terminator is written, hence the append up to
    // result.ptr.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void AppendInt(std::string& out, std::int64_t value) {
    // The longest 64-bit value has 20 characters with its sign.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Each number brings its own leading space, so callers append the keyword bare: "v" becomes "v 1 2
// 3".
void AppendVector(std::string& out, const TVector3f& v) {
    out += ' ';
    AppendFloat(out, v.X);
    out += ' ';
    AppendFloat(out, v.Y);
    out += ' ';
    AppendFloat(out, v.Z);
}

std::string EncodeObj(const TGLMesh1& mesh, TScaled scaled) {
    std::string out;
    // An estimate to avoid regrowth; longer lines still fit, as the string grows.
    out.reserve(64 + mesh.Vertices.size() * 110 + mesh.Faces.size() * 40);
    out += "# ";
    out += programName;
    out += '\n';
    for (const TMeshVertex& v : mesh.Vertices) {
        out += 'v';
        AppendVector(out, scaled(v.Position));
        out += ' ';
        // Colour follows the position on the same line, a common extension of OBJ, and is written
        // unclamped, unlike in PLY.
        AppendFloat(out, v.Color.R);
        out += ' ';
        AppendFloat(out, v.Color.G);
        out += ' ';
        AppendFloat(out, v.Color.B);
        out += '\n';
    }
    // One line per vertex, even for a zero normal; skipping one would shift the number of every
    // later normal.
    for (const TMeshVertex& v : mesh.Vertices) {
        out += "vn";
        AppendVector(out, WrittenNormal(v.Normal));
        out += '\n';
    }
    // Vertex and normal lists run in step, so each corner's two indices are the same.
    for (const TMeshFace& face : mesh.Faces) {
        out += 'f';
        for (const std::int32_t corner : face.Corners) {
            out += ' ';
            // OBJ counts from 1, so corners 0, 1, 2 become "f 1//1 2//2 3//3", the gap between the
            // slashes being the absent texture index. Widening first keeps the addition from
            // overflowing.
            AppendInt(out, std::int64_t(corner) + 1);
            out += "//";
            AppendInt(out, std::int64_t(corner) + 1);
        }
        out += '\n';
    }
    return out;
}

// Binary records are little-endian whatever the machine's order.
void PutU8(std::string& out, std::uint8_t value) {
    out += static_cast<char>(value);
}
void PutU16(std::string& out, std::uint16_t value) {
    // Lowest byte first: 0x1234 is written as 34 12.
    for (int shift = 0; shift < 16; shift += 8) out += static_cast<char>((value >> shift) & 0xff);
}
void PutU32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xff);
}
void PutFloat(std::string& out, float value) {
    // The bits are kept, not the value converted: 1.0 is 0x3f800000, written as 00 00 80 3f.
    PutU32(out, std::bit_cast<std::uint32_t>(value));
}
void PutVector(std::string& out, const TVector3f& v) {
    PutFloat(out, v.X);
    PutFloat(out, v.Y);
    PutFloat(out, v.Z);
}

// A channel in 0..1 as a byte, rounded to nearest; values outside are clamped.
std::uint8_t ColorByte(float channel) {
    const double clamped = std::clamp(double(channel), 0.0, 1.0);
    // Halves round up here: 0.5 gives 127.5 and so 128. A NaN would pass through the clamp; Check
    // has refused it by now.
    return static_cast<std::uint8_t>(std::lround(clamped * 255));
}

std::string EncodePly(const TGLMesh1& mesh, TScaled scaled) {
    std::string out = "ply\n"
                      "format binary_little_endian 1.0\n"
                      "comment ";
    out += programName;
    out += "\nelement vertex ";
    AppendInt(out, static_cast<std::int64_t>(mesh.Vertices.size()));
    // The order and types of these properties describe the bytes of each vertex record, so they
    // must change together with the loop below.
    out += "\n"
           "property float x\n"
           "property float y\n"
           "property float z\n"
           "property float nx\n"
           "property float ny\n"
           "property float nz\n"
           "property uchar red\n"
           "property uchar green\n"
           "property uchar blue\n"
           "element face ";
    AppendInt(out, static_cast<std::int64_t>(mesh.Faces.size()));
    out += "\n"
           "property list uchar int vertex_indices\n"
           "end_header\n";
    // A vertex takes six floats and three colour bytes, 27 in all; a face takes a length byte and
    // three 4-byte indices, 13.
    out.reserve(out.size() + mesh.Vertices.size() * 27 + mesh.Faces.size() * 13);
    for (const TMeshVertex& v : mesh.Vertices) {
        PutVector(out, scaled(v.Position));
        PutVector(out, WrittenNormal(v.Normal));
        PutU8(out, ColorByte(v.Color.R));
        PutU8(out, ColorByte(v.Color.G));
        PutU8(out, ColorByte(v.Color.B));
    }
    for (const TMeshFace& face : mesh.Faces) {
        // The length of the index list that follows. Indices count from 0 here, unlike in OBJ.
        PutU8(out, 3);
        for (const std::int32_t corner : face.Corners)
            PutU32(out, static_cast<std::uint32_t>(corner));
    }
    return out;
}

std::string EncodeStl(const TGLMesh1& mesh, TScaled scaled) {
    std::string out(80, '\0');
    // The name must stay within the 80-byte header; the rest remains zero.
    std::memcpy(out.data(), programName.data(), programName.size());
    PutU32(out, static_cast<std::uint32_t>(mesh.Faces.size()));
    out.reserve(out.size() + mesh.Faces.size() * 50);
    for (const TMeshFace& face : mesh.Faces) {
        // STL shares no vertices, so each face repeats its three positions in full. The face
        // normal needs no scaling, as a uniform positive scale keeps directions.
        PutVector(out, WrittenNormal(face.Normal));
        for (const std::int32_t corner : face.Corners)
            PutVector(out, scaled(mesh.Vertices[corner].Position));
        // The attribute byte count, which completes the record: 12 bytes of normal, 36 of corners
        // and these 2 make 50.
        PutU16(out, 0);
    }
    return out;
}

[[noreturn]] void FailWriting(const std::string& path, const std::string& reason) {
    throw std::runtime_error("Cannot write file " + path + ": " + reason + ".");
}

} // namespace

// The dot is part of the extension: ".OBJ" matches, while "obj" and an empty string give nothing.
std::optional<TMeshFileFormat> MeshFileFormatOfExtension(std::string_view extension) {
    const std::string lowered = Lowered(extension);
    if (lowered == ".obj") return TMeshFileFormat::Obj;
    if (lowered == ".ply") return TMeshFileFormat::Ply;
    if (lowered == ".stl") return TMeshFileFormat::Stl;
    return std::nullopt;
}

// Only the last extension counts, so "a.ply.stl" is STL. A file named just ".obj" has none by
// std::filesystem's rules and gives nothing.
std::optional<TMeshFileFormat> MeshFileFormatOfPath(const std::string& path) {
    return MeshFileFormatOfExtension(std::filesystem::path(path).extension().string());
}

std::string_view SupportedMeshFileExtensions() {
    // Shown to the user in WriteMeshFile's error, so it must list the same extensions as
    // MeshFileFormatOfExtension.
    return ".obj, .ply, .stl";
}

std::string EncodeMeshFile(const TGLMesh1& mesh, TMeshFileFormat format, float scale) {
    Check(mesh, format, scale);
    const TScaled scaled{scale};
    switch (format) {
    case TMeshFileFormat::Obj:
        return EncodeObj(mesh, scaled);
    case TMeshFileFormat::Ply:
        return EncodePly(mesh, scaled);
    case TMeshFileFormat::Stl:
        return EncodeStl(mesh, scaled);
    }
    // Reached only by a value outside the enumerators above, such as one cast from an integer.
    throw std::runtime_error("unknown mesh file format");
}

void WriteMeshFile(const TGLMesh1& mesh, const std::string& path, float scale) {
    // Never returns, because FailWriting throws; the dereference of format further down depends on
    // that.
    const auto fail = [&path](const std::string& reason) { FailWriting(path, reason); };
    const std::optional<TMeshFileFormat> format = MeshFileFormatOfPath(path);
    if (!format)
        fail("unsupported extension, use one of " + std::string(SupportedMeshFileExtensions()));

    std::string bytes;
    // Adds the path to the encoder's reason. Other exceptions, such as std::bad_alloc, pass
    // through unchanged.
    try {
        bytes = EncodeMeshFile(mesh, *format, scale);
    } catch (const std::runtime_error& e) {
        fail(e.what());
    }

    // Stands outside the try block, so an error from the output itself is not wrapped in a second
    // message.
    WriteOutputFile(path, bytes);
}
