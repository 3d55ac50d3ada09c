// GLB (binary glTF 2.0) through tinygltf: metres, Y up, linear vertex colours.

#include "meshio/Encoders.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace meshio {

namespace {

// sRGB's transfer curve undone: glTF's vertex colours are linear.
float Linear(std::uint8_t channel) {
    const double c = channel / 255.0;
    return float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

// A millimetre vector, Z up, in glTF's frame, Y up, times scale (1 / 1000 to metres).
TWriteVector ToGltf(const TWriteVector& v, float scale) {
    return {v[0] * scale, v[2] * scale, -v[1] * scale};
}

// The one buffer: positions, normals and (with colours) colours, each a block of floats per
// vertex, then the corners' indices; and the positions' bounds, which glTF requires.
struct TPacked {
    tinygltf::Buffer buffer;
    int attributes = 0;
    std::vector<double> low, high;
};

TPacked Pack(const TWriteMesh& mesh) {
    std::vector<TWriteVector> computed;
    const std::vector<TWriteVector>& normals = VertexNormals(mesh, computed);
    const std::vector<TWriteVector>* const colours = mesh.colours ? &*mesh.colours : nullptr;
    const std::size_t n = mesh.positions.size();
    const std::size_t vertexBytes = n * 3 * sizeof(float);
    TPacked packed;
    packed.attributes = colours ? 3 : 2;
    const std::size_t indexOffset = packed.attributes * vertexBytes;
    packed.buffer.data.resize(indexOffset + mesh.triangles.size() * 3 * sizeof(std::uint32_t));
    auto* floats = reinterpret_cast<float*>(packed.buffer.data.data());
    packed.low.assign(3, std::numeric_limits<double>::infinity());
    packed.high.assign(3, -std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < n; ++i) {
        const TWriteVector p = ToGltf(mesh.positions[i], 0.001f);
        const TWriteVector nn = ToGltf(normals[i], 1.0f);
        for (int k = 0; k < 3; ++k) {
            floats[3 * i + k] = p[k];
            floats[3 * (n + i) + k] = nn[k];
            if (colours) floats[3 * (2 * n + i) + k] = Linear(ColourByte((*colours)[i][k]));
            packed.low[k] = std::min(packed.low[k], double(p[k]));
            packed.high[k] = std::max(packed.high[k], double(p[k]));
        }
    }
    auto* indices = reinterpret_cast<std::uint32_t*>(packed.buffer.data.data() + indexOffset);
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
        for (int k = 0; k < 3; ++k)
            indices[3 * t + k] = static_cast<std::uint32_t>(mesh.triangles[t][k]);
    return packed;
}

int AddView(tinygltf::Model& model, std::size_t offset, std::size_t length, int target) {
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = offset;
    view.byteLength = length;
    view.target = target;
    model.bufferViews.push_back(view);
    return int(model.bufferViews.size() - 1);
}

int AddAccessor(tinygltf::Model& model, int view, int componentType, std::size_t count, int type) {
    tinygltf::Accessor accessor;
    accessor.bufferView = view;
    accessor.componentType = componentType;
    accessor.count = count;
    accessor.type = type;
    model.accessors.push_back(accessor);
    return int(model.accessors.size() - 1);
}

// The triangles, their attributes each a view of its own block of the buffer.
tinygltf::Primitive Primitive(tinygltf::Model& model, const TPacked& packed, std::size_t vertices,
                              std::size_t triangles) {
    const std::size_t vertexBytes = vertices * 3 * sizeof(float);
    tinygltf::Primitive primitive;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    const char* const attributes[] = {"POSITION", "NORMAL", "COLOR_0"};
    for (int a = 0; a < packed.attributes; ++a) {
        const int view = AddView(model, a * vertexBytes, vertexBytes, TINYGLTF_TARGET_ARRAY_BUFFER);
        primitive.attributes[attributes[a]] =
            AddAccessor(model, view, TINYGLTF_COMPONENT_TYPE_FLOAT, vertices, TINYGLTF_TYPE_VEC3);
    }
    model.accessors[primitive.attributes["POSITION"]].minValues = packed.low;
    model.accessors[primitive.attributes["POSITION"]].maxValues = packed.high;
    const int indexView =
        AddView(model, packed.attributes * vertexBytes, triangles * 3 * sizeof(std::uint32_t),
                TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    primitive.indices = AddAccessor(model, indexView, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT,
                                    triangles * 3, TINYGLTF_TYPE_SCALAR);
    return primitive;
}

} // namespace

std::string EncodeGlb(const TWriteMesh& mesh) {
    TPacked packed = Pack(mesh);
    tinygltf::Model model;
    model.asset.version = "2.0";
    model.asset.generator = std::string(programName);
    tinygltf::Primitive primitive =
        Primitive(model, packed, mesh.positions.size(), mesh.triangles.size());
    model.buffers.push_back(std::move(packed.buffer));
    // The vertex colours as the surface's colour: COLOR_0 (where there is one) multiplies a white
    // base on a rough dielectric, so that a viewer shows them as they are, not glTF's default
    // metal or a grey of its own.
    // tinygltf leaves out the factors that equal glTF's defaults (white, roughness 1).
    tinygltf::Material material;
    material.name = "vertex colours";
    material.pbrMetallicRoughness.baseColorFactor = {1.0, 1.0, 1.0, 1.0};
    material.pbrMetallicRoughness.metallicFactor = 0.0;
    material.pbrMetallicRoughness.roughnessFactor = 1.0;
    model.materials.push_back(std::move(material));
    primitive.material = 0;
    tinygltf::Mesh gltfMesh;
    gltfMesh.name = std::string(programName);
    gltfMesh.primitives.push_back(std::move(primitive));
    model.meshes.push_back(std::move(gltfMesh));
    tinygltf::Node node;
    node.mesh = 0;
    model.nodes.push_back(node);
    tinygltf::Scene scene;
    scene.nodes.push_back(0);
    model.scenes.push_back(scene);
    model.defaultScene = 0;

    std::ostringstream stream;
    tinygltf::TinyGLTF gltf;
    if (!gltf.WriteGltfSceneToStream(&model, stream, false, true))
        throw std::runtime_error("tinygltf could not write the file");
    return std::move(stream).str();
}

} // namespace meshio
