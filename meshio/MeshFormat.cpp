/*
 * Decides which formats a mesh may be written in, checks the mesh, and hands it to the encoder of
 * the chosen format. Two lists, one for meshes without a unit and one for millimetres, drive the
 * lookup by extension, the extensions shown in messages and the check of the unit, so the three
 * agree. Check runs ahead of the encoders, which can then index positions and colours without
 * testing them. WriteMeshFile joins the steps: format from the path, grid to write mesh, bytes in
 * memory, then the output file.
 */
#include "meshio/MeshFormat.h"

#include "meshio/Encoders.h"

#include "files/OutputFile.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <span>
#include <stdexcept>

namespace {

struct TFormatName {
    std::string_view extension;
    TMeshFormat format;
};

// Searched in both directions, by extension and by format. The extensions are in lower case with
// their dot, since Lowered changes only the text being looked up. A new format needs a row here, a
// place in a list below and a case in EncodeMesh.
constexpr TFormatName formatNames[] = {
    {".obj", TMeshFormat::Obj},     {".ply", TMeshFormat::Ply}, {".stl", TMeshFormat::Stl},
    {".3mf", TMeshFormat::ThreeMf}, {".glb", TMeshFormat::Glb},
};

// The formats a mesh in each unit is written as, in the order the messages name them.
constexpr TMeshFormat unitlessFormats[] = {TMeshFormat::Obj, TMeshFormat::Ply, TMeshFormat::Stl};
// 3MF and GLB stand in this list and not in the unitless one, which is what makes Holds refuse
// them for a mesh without a unit.
constexpr TMeshFormat millimetreFormats[] = {TMeshFormat::Stl, TMeshFormat::ThreeMf,
                                             TMeshFormat::Glb, TMeshFormat::Obj, TMeshFormat::Ply};

std::span<const TMeshFormat> FormatsFor(TMeshUnit unit) {
    if (unit == TMeshUnit::Millimetre) return millimetreFormats;
    return unitlessFormats;
}

bool Holds(TMeshFormat format, TMeshUnit unit) {
    const std::span<const TMeshFormat> formats = FormatsFor(unit);
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

std::string_view ExtensionOf(TMeshFormat format) {
    for (const TFormatName& name : formatNames)
        if (name.format == format) return name.extension;
    return {};
}

// Changes A to Z alone, so the result does not depend on the locale: ".STL" becomes ".stl", and
// bytes outside ASCII stay as they are.
std::string Lowered(std::string_view s) {
    std::string lowered(s);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

bool Finite(const TWriteVector& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

using TList = std::optional<std::vector<TWriteVector>>;

// A list given must hold one entry per position (or triangle).
void CheckLength(const TList& list, std::size_t wanted, const char* per, const char* what) {
    // An absent list passes; one that is present but empty passes only when nothing is wanted.
    if (list && list->size() != wanted)
        throw std::runtime_error("the mesh has " + std::to_string(wanted) + " " + per + " but " +
                                 std::to_string(list->size()) + " " + what);
}

void CheckFinite(const std::vector<TWriteVector>& list, const char* record, const char* what) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!Finite(list[i]))
            throw std::runtime_error(std::string(record) + " " + std::to_string(i) + " has " +
                                     what + " that is not a finite number");
}

// Every check is made before the first byte is encoded, so a mesh that cannot be written
// leaves nothing behind.
void Check(const TWriteMesh& mesh, TMeshFormat format) {
    // With the two lists above this fails only for a mesh without a unit asked for as 3MF or GLB,
    // so the message can name that cause. substr(1) drops the dot, giving "3mf".
    if (!Holds(format, mesh.unit))
        throw std::runtime_error("a mesh without a unit has no true size, which a " +
                                 std::string(ExtensionOf(format).substr(1)) + " file holds");
    const std::size_t positions = mesh.positions.size(), triangles = mesh.triangles.size();
    CheckLength(mesh.normals, positions, "positions", "normals");
    CheckLength(mesh.colours, positions, "positions", "colours");
    CheckLength(mesh.faceNormals, triangles, "triangles", "face normals");
    // OBJ and PLY count in signed 32 bits, the others in unsigned.
    const std::size_t limit = format == TMeshFormat::Ply || format == TMeshFormat::Obj
                                  ? std::size_t(std::numeric_limits<std::int32_t>::max())
                                  : std::size_t(std::numeric_limits<std::uint32_t>::max());
    if (triangles > limit || positions > limit)
        throw std::runtime_error("too many triangles or vertices for the format");
    CheckFinite(mesh.positions, "vertex", "a position");
    if (mesh.colours) CheckFinite(*mesh.colours, "vertex", "a colour");
    if (mesh.normals) CheckFinite(*mesh.normals, "vertex", "a normal");
    if (mesh.faceNormals) CheckFinite(*mesh.faceNormals, "triangle", "a normal");
    // With 4 positions, corners 0 to 3 pass and 4 or -1 throws; with no positions, any triangle
    // throws.
    for (std::size_t i = 0; i < triangles; ++i)
        for (const std::int32_t corner : mesh.triangles[i])
            if (corner < 0 || std::size_t(corner) >= positions)
                throw std::runtime_error("triangle " + std::to_string(i) + " names vertex " +
                                         std::to_string(corner) + " of " +
                                         std::to_string(positions));
}

[[noreturn]] void FailWriting(const std::string& path, const std::string& reason) {
    throw std::runtime_error("Cannot write file " + path + ": " + reason + ".");
}

} // namespace

std::optional<TMeshFormat> MeshFormatOfExtension(std::string_view extension,
                                                 std::optional<TMeshUnit> unit) {
    const std::string lowered = Lowered(extension);
    // Without a unit a matching name is enough. With TMeshUnit::None, ".glb" finds its row but
    // Holds turns it down, and the loop runs out to nullopt.
    for (const TFormatName& name : formatNames)
        if (name.extension == lowered && (!unit || Holds(name.format, *unit))) return name.format;
    return std::nullopt;
}

std::optional<TMeshFormat> MeshFormatOfPath(const std::string& path,
                                            std::optional<TMeshUnit> unit) {
    return MeshFormatOfExtension(std::filesystem::path(path).extension().string(), unit);
}

std::string SupportedMeshExtensions(TMeshUnit unit) {
    std::string text;
    for (const TMeshFormat format : FormatsFor(unit)) {
        if (!text.empty()) text += ", ";
        text += ExtensionOf(format);
    }
    return text;
}

std::string EncodeThreeMfObjects(const std::vector<TWriteMesh>& meshes) {
    // All meshes are checked before the first is encoded, so one bad mesh stops the whole file.
    for (const TWriteMesh& mesh : meshes) Check(mesh, TMeshFormat::ThreeMf);
    return meshio::Encode3mfObjects(meshes);
}

std::string EncodeMesh(const TWriteMesh& mesh, TMeshFormat format) {
    Check(mesh, format);
    switch (format) {
    case TMeshFormat::Obj:
        return meshio::EncodeObj(mesh);
    case TMeshFormat::Ply:
        return meshio::EncodePly(mesh);
    case TMeshFormat::Stl:
        return meshio::EncodeStl(mesh);
    case TMeshFormat::ThreeMf:
        return meshio::Encode3mf(mesh);
    case TMeshFormat::Glb:
        return meshio::EncodeGlb(mesh);
    }
    throw std::runtime_error("unknown mesh file format");
}

void WriteMeshFile(const TGLMesh1& mesh, const std::string& path, float scale) {
    const auto fail = [&path](const std::string& reason) { FailWriting(path, reason); };
    const std::optional<TMeshFormat> format = MeshFormatOfPath(path, TMeshUnit::None);
    if (!format)
        fail("unsupported extension, use one of " + SupportedMeshExtensions(TMeshUnit::None));

    std::string bytes;
    // Conversion and encoding share the try, so a runtime_error from either is thrown again with
    // the path in front. WriteOutputFile stays outside it: what it throws reaches the caller
    // unchanged.
    try {
        bytes = EncodeMesh(GridWriteMesh(mesh, scale), *format);
    } catch (const std::runtime_error& e) {
        fail(e.what());
    }

    WriteOutputFile(path, bytes);
}
