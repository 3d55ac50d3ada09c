/*
 * Turns a coloured print mesh in millimetres into the bytes of an STL, 3MF, GLB, OBJ or PLY file,
 * held in memory. EncodePrintFile checks the mesh once and then calls one encoder, which relies on
 * that check and indexes without testing. STL, OBJ and PLY are appended to a string by the small
 * helpers at the top; 3MF goes through lib3mf and is then copied into a new zip by libzip; GLB is
 * laid out in one buffer and wrapped by tinygltf. Normals are computed from the triangles, and the
 * 3MF's identifiers and dates are fixed by content or constant, so that equal input gives equal
 * bytes.
 */
#include "meshio/PrintFile.h"

#include <QCryptographicHash>

#include <Common/Platform/NMR_ExportStream_Callback.h>
#include <Model/COM/NMR_DLLInterfaces.h>
#include <tiny_gltf.h>
#include <zip.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace {

// An STL header must not begin with "solid", or readers take the file for the text variant.
constexpr std::string_view programName = "Koberan 3D Landscape";

using Vec = std::array<double, 3>;

// Widened to double first, so that edges and cross products are worked out in double and rounded
// to float only in Unit.
Vec Sub(const std::array<float, 3>& a, const std::array<float, 3>& b) {
    return {double(a[0]) - b[0], double(a[1]) - b[1], double(a[2]) - b[2]};
}

Vec Cross(const Vec& u, const Vec& v) {
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

// A unit vector along v; straight up where v has no length, which no valid triangle gives.
std::array<float, 3> Unit(const Vec& v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The negated comparison lets a NaN length fall back as a zero one does, and isfinite catches
    // a length that overflowed.
    if (!(length > 0) || !std::isfinite(length)) return {0, 0, 1};
    return {float(v[0] / length), float(v[1] / length), float(v[2] / length)};
}

// Follows the right-hand rule over the corner order, so the mesh's winding decides which way the
// normal points: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1). Corners are used as indices untested;
// Check has to come first.
Vec FaceCross(const PrintMesh& mesh, const std::array<std::int32_t, 3>& t) {
    const auto& p = mesh.positions;
    return Cross(Sub(p[t[1]], p[t[0]]), Sub(p[t[2]], p[t[0]]));
}

// The cross product's length is twice the area, so summing them weights by area.
std::vector<std::array<float, 3>> VertexNormals(const PrintMesh& mesh) {
    // Summed in double and made unit length once at the end. A triangle of area 2 adds a vector of
    // length 4, one of area 0.5 a vector of length 1, so the larger one pulls the shared normal
    // four times as hard. A position on no triangle keeps a zero sum and ends up as (0, 0, 1).
    std::vector<Vec> sums(mesh.positions.size(), Vec{0, 0, 0});
    for (const auto& t : mesh.triangles) {
        const Vec n = FaceCross(mesh, t);
        for (const std::int32_t corner : t)
            for (int k = 0; k < 3; ++k) sums[corner][k] += n[k];
    }
    std::vector<std::array<float, 3>> normals(sums.size());
    std::transform(sums.begin(), sums.end(), normals.begin(), Unit);
    return normals;
}

void Check(const PrintMesh& mesh, const std::vector<TPrintColour>& colours,
           TPrintFileFormat format) {
    // STL is written without colours, so an empty list will do for it; a list that is given must
    // still have one colour per position, whatever the format.
    if (colours.size() != mesh.positions.size() &&
        !(format == TPrintFileFormat::Stl && colours.empty()))
        throw std::runtime_error("the mesh has " + std::to_string(mesh.positions.size()) +
                                 " positions but " + std::to_string(colours.size()) + " colours");
    // OBJ and PLY are held to the signed 32-bit range, since PLY declares its indices as int; the
    // others count in unsigned 32 bits. The casts to 32 bits in the encoders rely on this limit.
    const std::size_t limit = format == TPrintFileFormat::Ply || format == TPrintFileFormat::Obj
                                  ? std::size_t(std::numeric_limits<std::int32_t>::max())
                                  : std::size_t(std::numeric_limits<std::uint32_t>::max());
    if (mesh.triangles.size() > limit || mesh.positions.size() > limit)
        throw std::runtime_error("too many triangles or vertices for the format");
    for (std::size_t i = 0; i < mesh.positions.size(); ++i)
        for (const float c : mesh.positions[i])
            if (!std::isfinite(c))
                throw std::runtime_error("vertex " + std::to_string(i) +
                                         " has a position that is not a finite number");
    // The encoders use corners as indices into positions, colours and normals, so each must lie
    // from 0 to the number of positions less one.
    for (std::size_t i = 0; i < mesh.triangles.size(); ++i)
        for (const std::int32_t corner : mesh.triangles[i])
            if (corner < 0 || std::size_t(corner) >= mesh.positions.size())
                throw std::runtime_error("triangle " + std::to_string(i) + " names vertex " +
                                         std::to_string(corner) + " of " +
                                         std::to_string(mesh.positions.size()));
}

// Binary records are little-endian whatever the machine's order.
void PutU16(std::string& out, std::uint16_t value) {
    for (int shift = 0; shift < 16; shift += 8) out += static_cast<char>((value >> shift) & 0xff);
}
void PutU32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xff);
}
void PutVector(std::string& out, const std::array<float, 3>& v) {
    // Goes through the integer bits so that floats get the same byte order as the counts: 1.0f is
    // 0x3f800000 and is written 00 00 80 3f.
    for (const float c : v) PutU32(out, std::bit_cast<std::uint32_t>(c));
}

// Text numbers are the shortest that read back to the same float, whatever the locale.
void AppendNumber(std::string& out, auto value) {
    char buffer[32];
    // The buffer has room for the shortest form of a float and for 64-bit integers, so the
    // result's error code is not read. No terminator is written; result.ptr is the end of the
    // text.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

std::string EncodeStl(const PrintMesh& mesh) {
    std::string out(80, '\0');
    std::memcpy(out.data(), programName.data(), programName.size());
    PutU32(out, static_cast<std::uint32_t>(mesh.triangles.size()));
    // After the 84 bytes of name, padding and count, each triangle takes exactly 50: a normal and
    // three corners of 12 bytes each, and two attribute bytes.
    out.reserve(out.size() + mesh.triangles.size() * 50);
    for (const auto& t : mesh.triangles) {
        // The normal is the triangle's own, not an average over its neighbours, and it comes
        // before the corners in the record.
        PutVector(out, Unit(FaceCross(mesh, t)));
        for (const std::int32_t corner : t) PutVector(out, mesh.positions[corner]);
        PutU16(out, 0);
    }
    return out;
}

std::string EncodeObj(const PrintMesh& mesh, const std::vector<TPrintColour>& colours) {
    const std::vector<std::array<float, 3>> normals = VertexNormals(mesh);
    std::string out;
    // A guess at the length of the text, to save copying while it grows; a longer text still fits,
    // as the string can grow.
    out.reserve(64 + mesh.positions.size() * 90 + mesh.triangles.size() * 40);
    out += "# ";
    out += programName;
    out += ", millimetres, Z up\n";
    for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
        out += 'v';
        for (const float c : mesh.positions[i]) {
            out += ' ';
            AppendNumber(out, c);
        }
        for (const std::uint8_t c : colours[i]) {
            out += ' ';
            // Bytes become fractions from 0 to 1: 255 is written as 1 and 51 as 0.2.
            AppendNumber(out, float(c) / 255.0f);
        }
        out += '\n';
    }
    for (const auto& n : normals) {
        out += "vn";
        for (const float c : n) {
            out += ' ';
            AppendNumber(out, c);
        }
        out += '\n';
    }
    // Vertex and normal lists run in step, so each corner's two indices are the same.
    for (const auto& t : mesh.triangles) {
        out += 'f';
        for (const std::int32_t corner : t) {
            out += ' ';
            // OBJ counts from 1. The sum is made in 64 bits because a corner may be as high as
            // 2147483646, and the widening keeps the step clear of the 32-bit limit.
            AppendNumber(out, std::int64_t(corner) + 1);
            out += "//";
            AppendNumber(out, std::int64_t(corner) + 1);
        }
        out += '\n';
    }
    return out;
}

std::string EncodePly(const PrintMesh& mesh, const std::vector<TPrintColour>& colours) {
    const std::vector<std::array<float, 3>> normals = VertexNormals(mesh);
    std::string out = "ply\nformat binary_little_endian 1.0\ncomment ";
    out += programName;
    out += "\ncomment millimetres, Z up\nelement vertex ";
    AppendNumber(out, mesh.positions.size());
    // These declarations are the layout of the binary part: the loops below must write the same
    // fields, in the same order and of the same sizes.
    out += "\nproperty float x\nproperty float y\nproperty float z\n"
           "property float nx\nproperty float ny\nproperty float nz\n"
           "property uchar red\nproperty uchar green\nproperty uchar blue\n"
           "element face ";
    AppendNumber(out, mesh.triangles.size());
    out += "\nproperty list uchar int vertex_indices\nend_header\n";
    // Exact: a vertex is 6 floats and 3 colour bytes, 27 in all, and a face is a count byte and
    // three 4-byte indices, 13 in all.
    out.reserve(out.size() + mesh.positions.size() * 27 + mesh.triangles.size() * 13);
    for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
        PutVector(out, mesh.positions[i]);
        PutVector(out, normals[i]);
        for (const std::uint8_t c : colours[i]) out += static_cast<char>(c);
    }
    for (const auto& t : mesh.triangles) {
        // The uchar length that opens the face's list, as a byte and not as the digit 3.
        out += static_cast<char>(3);
        for (const std::int32_t corner : t) PutU32(out, static_cast<std::uint32_t>(corner));
    }
    return out;
}

// libzip's archives and sources, freed with their scope unless handed on.
struct TZipDiscard {
    // One deleter serves both handle types by overload. zip_discard drops an archive without
    // writing it, which is what an exit by exception needs.
    void operator()(zip_t* archive) const { zip_discard(archive); }
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};

// lib3mf 1.8's zip writer gives each local header a 64-bit extra field that the central
// directory's offsets do not count, 8 bytes a file; zipinfo warns and assimp's reader gives up.
// The package is copied entry by entry into a zip of libzip's, its parts unchanged.
std::string Repacked(const std::string& package) {
    const auto fail = [](const char* what) {
        throw std::runtime_error(std::string("the 3MF package could not be ") + what);
    };
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the data: the source reads straight from package, which must
    // stay in place until the new archive has been closed.
    std::unique_ptr<zip_source_t, TZipDiscard> in(
        zip_source_buffer_create(package.data(), package.size(), 0, &error));
    if (!in) fail("read");
    std::unique_ptr<zip_t, TZipDiscard> from(zip_open_from_source(in.get(), ZIP_RDONLY, &error));
    if (!from) fail("read");
    in.release(); // the archive owns its source now
    zip_source_t* const outSource = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!outSource) fail("written");
    // Opening an archive takes over one reference to its source. This second one, held by outKept,
    // keeps the source and the bytes written into it alive after zip_close has freed the archive.
    zip_source_keep(outSource);
    std::unique_ptr<zip_source_t, TZipDiscard> outKept(outSource);
    std::unique_ptr<zip_t, TZipDiscard> to(zip_open_from_source(outSource, ZIP_TRUNCATE, &error));
    if (!to) fail("written");
    const zip_int64_t entries = zip_get_num_entries(from.get(), 0);
    // Entries are added in the order they are found, so the parts keep their sequence. from must
    // remain open throughout, since the added sources point into it.
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* const name = zip_get_name(from.get(), zip_uint64_t(i), 0);
        // The part's deflated bytes as they are, read when the archive is closed: no second
        // compression.
        zip_source_t* source =
            name ? zip_source_zip(to.get(), from.get(), zip_uint64_t(i), ZIP_FL_COMPRESSED, 0, -1)
                 : nullptr;
        if (!source) fail("read");
        const zip_int64_t added = zip_file_add(to.get(), name, source, ZIP_FL_ENC_UTF_8);
        if (added < 0) {
            // zip_file_add takes the source over only when it succeeds, so after a failure it is
            // freed here; after a success it must not be.
            zip_source_free(source);
            fail("written");
        }
        // A fixed date, 1 January 1980, so that the same mesh gives the same bytes.
        if (zip_file_set_mtime(to.get(), zip_uint64_t(added), 315532800, 0) != 0) fail("written");
    }
    // Closing writes the archive into the kept source, whose bytes are then read back.
    if (zip_close(to.get()) != 0) fail("written");
    // A successful zip_close has already freed the archive, so the pointer is let go to keep the
    // deleter from discarding it again. After a failed close the archive still exists, and the
    // deleter does its work.
    to.release();
    zip_stat_t stat;
    // The size is asked for first, so that the string can be made to measure and filled by a
    // single read; fewer bytes than that count as a failure.
    if (zip_source_stat(outSource, &stat) != 0 || zip_source_open(outSource) != 0) fail("written");
    std::string out(static_cast<std::size_t>(stat.size), '\0');
    const zip_int64_t got = zip_source_read(outSource, out.data(), stat.size);
    zip_source_close(outSource);
    if (got != zip_int64_t(stat.size)) fail("written");
    return out;
}

// lib3mf's objects, released with their scope.
class TLib3mf {
public:
    TLib3mf() = default;
    ~TLib3mf() {
        // A handle stays null until a lib3mf call has filled it, so an object whose creation
        // failed is skipped.
        if (handle) NMR::lib3mf_release(handle);
    }
    // Copying is ruled out because two holders would release the same handle twice.
    TLib3mf(const TLib3mf&) = delete;
    TLib3mf& operator=(const TLib3mf&) = delete;
    // For lib3mf's output parameters. Use it once per object: a second call would overwrite the
    // handle without releasing the first.
    NMR::PLib3MFBase** Out() { return &handle; }
    NMR::PLib3MFBase* Get() const { return handle; }

private:
    NMR::PLib3MFBase* handle = nullptr;
};

// lib3mf's own message for a failed call on instance, when it keeps one.
void Must(LIB3MFRESULT result, const char* what, NMR::PLib3MFBase* instance = nullptr) {
    if (result == LIB3MF_OK) return;
    std::string message = std::string("lib3mf could not ") + what;
    DWORD code = 0;
    LPCSTR text = nullptr;
    // text is used only when lib3mf reports success and a message is really there; otherwise the
    // exception says just which step failed.
    if (instance && NMR::lib3mf_getlasterror(instance, &code, &text) == LIB3MF_OK && text)
        message += std::string(" (") + text + ")";
    throw std::runtime_error(message);
}

// A UUID that names the content, built as RFC 4122's name-based version 5 is (SHA-1, its version
// and variant bits set): lib3mf gives every object, build and item a random one otherwise, and
// the same mesh would not give the same bytes.
std::string ContentUuid(const QByteArray& content, const char* role) {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(content);
    // The role keeps the object, the item and the build apart: they share one content digest but
    // need different identifiers.
    hash.addData(QByteArrayView(role));
    QByteArray d = hash.result().left(16);
    // The high four bits of byte 6 become 5, the version, and the top two of byte 8 become binary
    // 10, the variant: 0xa7 turns into 0x57, and 0xff into 0xbf. The other bits stay as the hash
    // gave them.
    d[6] = static_cast<char>((d[6] & 0x0f) | 0x50);
    d[8] = static_cast<char>((d[8] & 0x3f) | 0x80);
    // 16 bytes give 32 hex digits, cut into groups of 8, 4, 4, 4 and 12.
    const QByteArray hex = d.toHex();
    return (hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) +
            '-' + hex.mid(20, 12))
        .toStdString();
}

std::string Encode3mf(const PrintMesh& mesh, const std::vector<TPrintColour>& colours) {
    std::vector<NMR::MODELMESHVERTEX> vertices(mesh.positions.size());
    for (std::size_t i = 0; i < vertices.size(); ++i)
        std::copy_n(mesh.positions[i].begin(), 3, vertices[i].m_fPosition);
    std::vector<NMR::MODELMESHTRIANGLE> triangles(mesh.triangles.size());
    // Each corner carries its vertex's colour: 3MF's way of colouring a mesh by vertex.
    std::vector<NMR::MODELMESH_TRIANGLECOLOR_SRGB> corners(mesh.triangles.size());
    for (std::size_t t = 0; t < triangles.size(); ++t)
        for (int k = 0; k < 3; ++k) {
            const std::int32_t v = mesh.triangles[t][k];
            triangles[t].m_nIndices[k] = static_cast<DWORD>(v);
            // The 255 is the alpha channel: the colours are opaque. Two triangles that meet at a
            // vertex repeat its colour, so the shared vertex looks the same from both.
            corners[t].m_Colors[k] = {colours[v][0], colours[v][1], colours[v][2], 255};
        }

    // Destroyed in reverse order, so the model, declared first, is released after the objects
    // obtained from it.
    TLib3mf model, object, handler, item, writer;
    Must(NMR::lib3mf_createmodel(reinterpret_cast<NMR::PLib3MFModel**>(model.Out())),
         "create a model");
    Must(NMR::lib3mf_model_setunit(model.Get(), NMR::MODELUNIT_MILLIMETER), "set the unit");
    Must(NMR::lib3mf_model_addmeshobject(
             model.Get(), reinterpret_cast<NMR::PLib3MFModelMeshObject**>(object.Out())),
         "add the mesh");
    Must(NMR::lib3mf_object_setnameutf8(object.Get(), "Koberan 3D Landscape"), "name the mesh");
    Must(NMR::lib3mf_meshobject_setgeometry(object.Get(), vertices.data(),
                                            static_cast<DWORD>(vertices.size()), triangles.data(),
                                            static_cast<DWORD>(triangles.size())),
         "set the geometry");
    Must(NMR::lib3mf_meshobject_createpropertyhandler(
             object.Get(), reinterpret_cast<NMR::PLib3MFPropertyHandler**>(handler.Out())),
         "colour the mesh");
    // A mesh without triangles has no corner to colour, and triangles[0] below would not exist; it
    // goes on uncoloured.
    if (!corners.empty()) {
        Must(NMR::lib3mf_propertyhandler_setgradientcolorarray(handler.Get(), corners.data()),
             "colour the mesh", handler.Get());
        // A coloured object must name a colour of its own too: the first corner's.
        const TPrintColour& first = colours[mesh.triangles[0][0]];
        TLib3mf fallback;
        Must(NMR::lib3mf_object_createdefaultpropertyhandler(
                 object.Get(),
                 reinterpret_cast<NMR::PLib3MFDefaultPropertyHandler**>(fallback.Out())),
             "colour the mesh", object.Get());
        Must(NMR::lib3mf_defaultpropertyhandler_setcolorrgb(fallback.Get(), first[0], first[1],
                                                            first[2]),
             "colour the mesh", fallback.Get());
    }
    Must(NMR::lib3mf_model_addbuilditem(model.Get(), object.Get(), nullptr,
                                        reinterpret_cast<NMR::PLib3MFModelBuildItem**>(item.Out())),
         "place the mesh");
    // Vertices, triangles and corner colours all enter the digest, so a change to any of them,
    // even to one colour, changes the three identifiers set below.
    QCryptographicHash digest(QCryptographicHash::Sha1);
    digest.addData(QByteArrayView(reinterpret_cast<const char*>(vertices.data()),
                                  qsizetype(vertices.size() * sizeof(vertices[0]))));
    digest.addData(QByteArrayView(reinterpret_cast<const char*>(triangles.data()),
                                  qsizetype(triangles.size() * sizeof(triangles[0]))));
    digest.addData(QByteArrayView(reinterpret_cast<const char*>(corners.data()),
                                  qsizetype(corners.size() * sizeof(corners[0]))));
    const QByteArray content = digest.result();
    Must(NMR::lib3mf_object_setuuidutf8(object.Get(), ContentUuid(content, "object").c_str()),
         "name the mesh", object.Get());
    Must(NMR::lib3mf_builditem_setuuidutf8(item.Get(), ContentUuid(content, "item").c_str()),
         "place the mesh", item.Get());
    Must(NMR::lib3mf_model_setbuilduuidutf8(model.Get(), ContentUuid(content, "build").c_str()),
         "place the mesh", model.Get());
    // The writer is asked for once geometry, colours and identifiers are in place, as it writes
    // the model as it then stands.
    Must(NMR::lib3mf_model_querywriter(model.Get(), "3mf",
                                       reinterpret_cast<NMR::PLib3MFModelWriter**>(writer.Out())),
         "start the writer");
    // The writer seeks back to finish the zip's entries: written into a string at a position.
    struct TSink {
        std::string bytes;
        std::size_t at = 0;
    } sink;
    // lib3mf's stream callbacks answer 0 for done.
    const NMR::ExportStream_WriteCallbackType write = [](NMR::nfByte* data, NMR::nfUint32 count,
                                                         void* user) -> NMR::nfUint32 {
        auto* into = static_cast<TSink*>(user);
        // Grows the string only when the write passes its end. With 100 bytes held, 4 bytes at
        // position 10 overwrite in place, and 4 bytes at 98 make it 102 long.
        if (into->bytes.size() < into->at + count) into->bytes.resize(into->at + count);
        std::memcpy(into->bytes.data() + into->at, data, count);
        into->at += count;
        return 0;
    };
    const NMR::ExportStream_SeekCallbackType seek = [](NMR::nfUint64 position,
                                                       void* user) -> NMR::nfUint32 {
        auto* into = static_cast<TSink*>(user);
        // A position up to and including the end is accepted; one beyond it is refused with a
        // non-zero answer, so no gap can arise in the bytes.
        if (position > into->bytes.size()) return 1;
        into->at = static_cast<std::size_t>(position);
        return 0;
    };
    // The interface takes both callbacks as plain pointers, so the compiler does not check them
    // here: the lambdas are first bound to lib3mf's callback types, which does check their
    // signatures. sink is handed back to them as user.
    Must(NMR::lib3mf_writer_writetocallback(writer.Get(), reinterpret_cast<void*>(write),
                                            reinterpret_cast<void*>(seek), &sink),
         "write the file", writer.Get());
    return Repacked(sink.bytes);
}

// sRGB's transfer curve undone: glTF's vertex colours are linear.
float Linear(std::uint8_t channel) {
    // The curve has a straight piece near black: channels 0 to 10 are at most 0.04045 and are
    // divided by 12.92, and from 11 on the power applies. 0 stays 0, 255 gives 1, and 128 gives
    // about 0.216.
    const double c = channel / 255.0;
    return float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

std::string EncodeGlb(const PrintMesh& mesh, const std::vector<TPrintColour>& colours) {
    const std::vector<std::array<float, 3>> normals = VertexNormals(mesh);
    // Turns Z up into Y up. It is a pure rotation, not a mirroring, so triangles keep their
    // winding and normals stay right. Positions are also scaled from millimetres to metres: (10,
    // 20, 30) becomes (0.01, 0.03, -0.02). Normals use a scale of 1 to keep their length.
    const auto toGltf = [](const std::array<float, 3>& v, float scale) {
        return std::array<float, 3>{v[0] * scale, v[2] * scale, -v[1] * scale};
    };
    const std::size_t n = mesh.positions.size();
    const std::size_t vertexBytes = n * 3 * sizeof(float);
    tinygltf::Buffer buffer;
    // One buffer holds four blocks in turn: positions, normals, colours, then indices. With 4
    // vertices and 2 triangles, each of the first three takes 48 bytes, the indices start at 144
    // and take 24, and the total is 168. Each element is 4 bytes wide, so every block starts on a
    // multiple of 4.
    buffer.data.resize(3 * vertexBytes + mesh.triangles.size() * 3 * sizeof(std::uint32_t));
    auto* floats = reinterpret_cast<float*>(buffer.data.data());
    std::vector<double> low(3, std::numeric_limits<double>::infinity());
    std::vector<double> high(3, -std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < n; ++i) {
        const std::array<float, 3> p = toGltf(mesh.positions[i], 0.001f);
        const std::array<float, 3> nn = toGltf(normals[i], 1.0f);
        for (int k = 0; k < 3; ++k) {
            floats[3 * i + k] = p[k];
            // n + i skips the block of positions, and 2 * n + i in the next line skips the normals
            // as well.
            floats[3 * (n + i) + k] = nn[k];
            floats[3 * (2 * n + i) + k] = Linear(colours[i][k]);
            // Taken from the converted floats that are stored, not from the millimetre positions,
            // so the bounds match the file's own data.
            low[k] = std::min(low[k], double(p[k]));
            high[k] = std::max(high[k], double(p[k]));
        }
    }
    auto* indices = reinterpret_cast<std::uint32_t*>(buffer.data.data() + 3 * vertexBytes);
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
        for (int k = 0; k < 3; ++k)
            indices[3 * t + k] = static_cast<std::uint32_t>(mesh.triangles[t][k]);

    tinygltf::Model model;
    model.asset.version = "2.0";
    model.asset.generator = std::string(programName);
    // The buffer is moved away here, so floats and indices must have been filled before and are
    // not to be used after.
    model.buffers.push_back(std::move(buffer));
    // Returns the new view's index, by which an accessor refers to it; addAccessor below does the
    // same for accessors, by which the primitive refers to them.
    const auto addView = [&](std::size_t offset, std::size_t length, int target) {
        tinygltf::BufferView view;
        view.buffer = 0;
        view.byteOffset = offset;
        view.byteLength = length;
        view.target = target;
        model.bufferViews.push_back(view);
        return int(model.bufferViews.size() - 1);
    };
    const auto addAccessor = [&](int view, int componentType, std::size_t count, int type) {
        tinygltf::Accessor accessor;
        accessor.bufferView = view;
        accessor.componentType = componentType;
        accessor.count = count;
        accessor.type = type;
        model.accessors.push_back(accessor);
        return int(model.accessors.size() - 1);
    };
    tinygltf::Primitive primitive;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    const char* attributes[] = {"POSITION", "NORMAL", "COLOR_0"};
    // The order of the names must be that of the blocks in the buffer, since a alone gives the
    // offset: 0 for positions, one block on for normals, two for colours.
    for (int a = 0; a < 3; ++a) {
        const int view = addView(a * vertexBytes, vertexBytes, TINYGLTF_TARGET_ARRAY_BUFFER);
        primitive.attributes[attributes[a]] =
            addAccessor(view, TINYGLTF_COMPONENT_TYPE_FLOAT, n, TINYGLTF_TYPE_VEC3);
    }
    // glTF requires the bounds on the position accessor; the other accessors go without.
    model.accessors[primitive.attributes["POSITION"]].minValues = low;
    model.accessors[primitive.attributes["POSITION"]].maxValues = high;
    const int indexView =
        addView(3 * vertexBytes, mesh.triangles.size() * 3 * sizeof(std::uint32_t),
                TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    // Counts single indices, not triangles, hence the factor 3 with a scalar type.
    primitive.indices = addAccessor(indexView, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT,
                                    mesh.triangles.size() * 3, TINYGLTF_TYPE_SCALAR);
    tinygltf::Mesh gltfMesh;
    gltfMesh.name = std::string(programName);
    gltfMesh.primitives.push_back(std::move(primitive));
    model.meshes.push_back(std::move(gltfMesh));
    // The chain a viewer follows: the default scene names node 0, which names mesh 0, which holds
    // the one primitive.
    tinygltf::Node node;
    node.mesh = 0;
    model.nodes.push_back(node);
    tinygltf::Scene scene;
    scene.nodes.push_back(0);
    model.scenes.push_back(scene);
    model.defaultScene = 0;

    std::ostringstream stream;
    tinygltf::TinyGLTF gltf;
    // The last two arguments ask for no pretty printing and for the binary container, so the JSON
    // and the buffer end up in one GLB stream.
    if (!gltf.WriteGltfSceneToStream(&model, stream, false, true))
        throw std::runtime_error("tinygltf could not write the file");
    return std::move(stream).str();
}

std::string Lowered(std::string s) {
    // ASCII letters only, so the answer does not change with the user's locale.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

} // namespace

std::optional<TPrintFileFormat> PrintFileFormatOfPath(const std::string& path) {
    // Only the last extension counts: "a.STL" gives ".stl", while "a.obj.bak" gives ".bak" and
    // ends in nullopt, as does a name without an extension.
    const std::string extension = Lowered(std::filesystem::path(path).extension().string());
    if (extension == ".stl") return TPrintFileFormat::Stl;
    if (extension == ".3mf") return TPrintFileFormat::ThreeMf;
    if (extension == ".glb") return TPrintFileFormat::Glb;
    if (extension == ".obj") return TPrintFileFormat::Obj;
    if (extension == ".ply") return TPrintFileFormat::Ply;
    return std::nullopt;
}

std::string_view SupportedPrintFileExtensions() {
    // Written out by hand, so it has to be kept in step with the comparisons in
    // PrintFileFormatOfPath.
    return ".stl, .3mf, .glb, .obj, .ply";
}

std::string EncodePrintFile(const PrintMesh& mesh, const std::vector<TPrintColour>& colours,
                            TPrintFileFormat format) {
    // Must come before the switch: the encoders index by corner and cast counts to 32 bits without
    // looking again.
    Check(mesh, colours, format);
    switch (format) {
    case TPrintFileFormat::Stl:
        return EncodeStl(mesh);
    case TPrintFileFormat::ThreeMf:
        return Encode3mf(mesh, colours);
    case TPrintFileFormat::Glb:
        return EncodeGlb(mesh, colours);
    case TPrintFileFormat::Obj:
        return EncodeObj(mesh, colours);
    case TPrintFileFormat::Ply:
        return EncodePly(mesh, colours);
    }
    // Reached only by a value that is none of the enumerators, as each case returns.
    throw std::runtime_error("unknown mesh file format");
}
