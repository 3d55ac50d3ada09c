// 3MF through lib3mf: millimetres, a colour per corner, names that come from the content, and
// the package repacked by libzip.

#include "meshio/Encoders.h"
#include "meshio/Lib3mfOnDemand.h"
#include "meshio/ZipOnDemand.h"

#include <QCryptographicHash>

#include <Common/Platform/NMR_ExportStream_Callback.h>
#include <Model/COM/NMR_DLLInterfaces.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace meshio {

namespace {

// libzip's archives and sources, freed with their scope unless handed on.
struct TZipDiscard {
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
    std::unique_ptr<zip_source_t, TZipDiscard> in(
        zip_source_buffer_create(package.data(), package.size(), 0, &error));
    if (!in) fail("read");
    std::unique_ptr<zip_t, TZipDiscard> from(zip_open_from_source(in.get(), ZIP_RDONLY, &error));
    if (!from) fail("read");
    in.release(); // the archive owns its source now
    zip_source_t* const outSource = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!outSource) fail("written");
    zip_source_keep(outSource);
    std::unique_ptr<zip_source_t, TZipDiscard> outKept(outSource);
    std::unique_ptr<zip_t, TZipDiscard> to(zip_open_from_source(outSource, ZIP_TRUNCATE, &error));
    if (!to) fail("written");
    const zip_int64_t entries = zip_get_num_entries(from.get(), 0);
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
            zip_source_free(source);
            fail("written");
        }
        // A fixed date, 1 January 1980, so that the same mesh gives the same bytes.
        if (zip_file_set_mtime(to.get(), zip_uint64_t(added), 315532800, 0) != 0) fail("written");
    }
    // Closing writes the archive into the kept source, whose bytes are then read back.
    if (zip_close(to.get()) != 0) fail("written");
    to.release();
    zip_stat_t stat;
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
        if (handle) NMR::lib3mf_release(handle);
    }
    TLib3mf(const TLib3mf&) = delete;
    TLib3mf& operator=(const TLib3mf&) = delete;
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
    hash.addData(QByteArrayView(role));
    QByteArray d = hash.result().left(16);
    d[6] = static_cast<char>((d[6] & 0x0f) | 0x50);
    d[8] = static_cast<char>((d[8] & 0x3f) | 0x80);
    const QByteArray hex = d.toHex();
    return (hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) +
            '-' + hex.mid(20, 12))
        .toStdString();
}

// The mesh in lib3mf's records. Each corner carries its vertex's colour: 3MF's way of colouring
// a mesh by vertex; a mesh without colours has no corner colours.
struct TThreeMfGeometry {
    std::vector<NMR::MODELMESHVERTEX> vertices;
    std::vector<NMR::MODELMESHTRIANGLE> triangles;
    std::vector<NMR::MODELMESH_TRIANGLECOLOR_SRGB> corners;
};

TThreeMfGeometry Geometry(const TWriteMesh& mesh) {
    TThreeMfGeometry g;
    g.vertices.resize(mesh.positions.size());
    for (std::size_t i = 0; i < g.vertices.size(); ++i)
        std::copy_n(mesh.positions[i].begin(), 3, g.vertices[i].m_fPosition);
    const std::vector<TWriteVector>* const colours = mesh.colours ? &*mesh.colours : nullptr;
    g.triangles.resize(mesh.triangles.size());
    if (colours) g.corners.resize(mesh.triangles.size());
    for (std::size_t t = 0; t < g.triangles.size(); ++t)
        for (int k = 0; k < 3; ++k) {
            const std::int32_t v = mesh.triangles[t][k];
            g.triangles[t].m_nIndices[k] = static_cast<DWORD>(v);
            if (!colours) continue;
            const TWriteVector& c = (*colours)[v];
            g.corners[t].m_Colors[k] = {ColourByte(c[0]), ColourByte(c[1]), ColourByte(c[2]), 255};
        }
    return g;
}

// The mesh object, named, its geometry set, and coloured when it has colours; handler is its
// property handler, kept as long as the model.
void AddMesh(NMR::PLib3MFBase* model, TLib3mf& object, TLib3mf& handler, TThreeMfGeometry& g) {
    Must(NMR::lib3mf_model_addmeshobject(
             model, reinterpret_cast<NMR::PLib3MFModelMeshObject**>(object.Out())),
         "add the mesh");
    Must(NMR::lib3mf_object_setnameutf8(object.Get(), programName.data()), "name the mesh");
    Must(NMR::lib3mf_meshobject_setgeometry(
             object.Get(), g.vertices.data(), static_cast<DWORD>(g.vertices.size()),
             g.triangles.data(), static_cast<DWORD>(g.triangles.size())),
         "set the geometry");
    Must(NMR::lib3mf_meshobject_createpropertyhandler(
             object.Get(), reinterpret_cast<NMR::PLib3MFPropertyHandler**>(handler.Out())),
         "colour the mesh");
    if (g.corners.empty()) return;
    Must(NMR::lib3mf_propertyhandler_setgradientcolorarray(handler.Get(), g.corners.data()),
         "colour the mesh", handler.Get());
    // A coloured object must name a colour of its own too: the first corner's.
    const NMR::MODELMESHCOLOR_SRGB& first = g.corners[0].m_Colors[0];
    TLib3mf fallback;
    Must(NMR::lib3mf_object_createdefaultpropertyhandler(
             object.Get(), reinterpret_cast<NMR::PLib3MFDefaultPropertyHandler**>(fallback.Out())),
         "colour the mesh", object.Get());
    Must(NMR::lib3mf_defaultpropertyhandler_setcolorrgb(fallback.Get(), first.m_Red, first.m_Green,
                                                        first.m_Blue),
         "colour the mesh", fallback.Get());
}

template <typename T> void AddBytes(QCryptographicHash& digest, const std::vector<T>& records) {
    digest.addData(QByteArrayView(reinterpret_cast<const char*>(records.data()),
                                  qsizetype(records.size() * sizeof(T))));
}

// The object's, the build item's and the build's UUIDs, from the geometry and its colours (and
// the object's place among several, so that two alike are still two).
void NameByContent(NMR::PLib3MFBase* model, NMR::PLib3MFBase* object, NMR::PLib3MFBase* item,
                   const TThreeMfGeometry& g, const QByteArray& place = {}) {
    QCryptographicHash digest(QCryptographicHash::Sha1);
    digest.addData(place);
    AddBytes(digest, g.vertices);
    AddBytes(digest, g.triangles);
    AddBytes(digest, g.corners);
    const QByteArray content = digest.result();
    Must(NMR::lib3mf_object_setuuidutf8(object, ContentUuid(content, "object").c_str()),
         "name the mesh", object);
    Must(NMR::lib3mf_builditem_setuuidutf8(item, ContentUuid(content, "item").c_str()),
         "place the mesh", item);
    Must(NMR::lib3mf_model_setbuilduuidutf8(model, ContentUuid(content, "build").c_str()),
         "place the mesh", model);
}

// The writer seeks back to finish the zip's entries: written into a string at a position.
struct TSink {
    std::string bytes;
    std::size_t at = 0;
};

// lib3mf's stream callbacks answer 0 for done.
NMR::nfUint32 SinkWrite(NMR::nfByte* data, NMR::nfUint32 count, void* user) {
    auto* into = static_cast<TSink*>(user);
    if (into->bytes.size() < into->at + count) into->bytes.resize(into->at + count);
    std::memcpy(into->bytes.data() + into->at, data, count);
    into->at += count;
    return 0;
}

NMR::nfUint32 SinkSeek(NMR::nfUint64 position, void* user) {
    auto* into = static_cast<TSink*>(user);
    if (position > into->bytes.size()) return 1;
    into->at = static_cast<std::size_t>(position);
    return 0;
}

std::string WriteModel(NMR::PLib3MFBase* model) {
    TLib3mf writer;
    Must(NMR::lib3mf_model_querywriter(model, "3mf",
                                       reinterpret_cast<NMR::PLib3MFModelWriter**>(writer.Out())),
         "start the writer");
    const NMR::ExportStream_WriteCallbackType write = SinkWrite;
    const NMR::ExportStream_SeekCallbackType seek = SinkSeek;
    TSink sink;
    Must(NMR::lib3mf_writer_writetocallback(writer.Get(), reinterpret_cast<void*>(write),
                                            reinterpret_cast<void*>(seek), &sink),
         "write the file", writer.Get());
    return Repacked(sink.bytes);
}

} // namespace

std::string Encode3mf(const TWriteMesh& mesh) {
    LoadLib3mf();
    LoadZip();
    TThreeMfGeometry g = Geometry(mesh);
    TLib3mf model, object, handler, item;
    Must(NMR::lib3mf_createmodel(reinterpret_cast<NMR::PLib3MFModel**>(model.Out())),
         "create a model");
    Must(NMR::lib3mf_model_setunit(model.Get(), NMR::MODELUNIT_MILLIMETER), "set the unit");
    AddMesh(model.Get(), object, handler, g);
    Must(NMR::lib3mf_model_addbuilditem(model.Get(), object.Get(), nullptr,
                                        reinterpret_cast<NMR::PLib3MFModelBuildItem**>(item.Out())),
         "place the mesh");
    NameByContent(model.Get(), object.Get(), item.Get(), g);
    return WriteModel(model.Get());
}

// Each object named by its own content, the build by them all in their order.
std::string Encode3mfObjects(const std::vector<TWriteMesh>& meshes) {
    LoadLib3mf();
    LoadZip();
    std::vector<TThreeMfGeometry> geometry;
    for (const TWriteMesh& mesh : meshes) geometry.push_back(Geometry(mesh));
    TLib3mf model;
    Must(NMR::lib3mf_createmodel(reinterpret_cast<NMR::PLib3MFModel**>(model.Out())),
         "create a model");
    Must(NMR::lib3mf_model_setunit(model.Get(), NMR::MODELUNIT_MILLIMETER), "set the unit");
    std::vector<TLib3mf> objects(meshes.size()), handlers(meshes.size()), items(meshes.size());
    QCryptographicHash build(QCryptographicHash::Sha1);
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        AddMesh(model.Get(), objects[i], handlers[i], geometry[i]);
        Must(NMR::lib3mf_model_addbuilditem(
                 model.Get(), objects[i].Get(), nullptr,
                 reinterpret_cast<NMR::PLib3MFModelBuildItem**>(items[i].Out())),
             "place the mesh");
        NameByContent(model.Get(), objects[i].Get(), items[i].Get(), geometry[i],
                      QByteArray::number(qulonglong(i)));
        AddBytes(build, geometry[i].vertices);
        AddBytes(build, geometry[i].triangles);
    }
    Must(NMR::lib3mf_model_setbuilduuidutf8(model.Get(),
                                            ContentUuid(build.result(), "build").c_str()),
         "place the mesh", model.Get());
    return WriteModel(model.Get());
}

} // namespace meshio
