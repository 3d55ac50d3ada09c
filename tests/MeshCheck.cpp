/*
 * Turns the contents of OBJ, PLY, STL, 3MF and GLB files into one plain TMesh and measures the
 * result. The readers report trouble as non-fatal gtest failures and return what they have, so a
 * caller may go on with an empty or partial mesh in a test that has already failed. CellErrors
 * works on the positions and triangles alone, so it takes a mesh from whichever reader, while
 * Admesh hands the STL file itself to an outside tool and picks figures out of its printed report.
 */
#include "MeshCheck.h"

#include "Process.h"

#include <Model/COM/NMR_DLLInterfaces.h>
#include <tiny_gltf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <regex>
#include <sstream>

namespace fixture {

namespace {

// Parses as float, not double, so the value is the one a float reader of the file would get. The
// whole token must be used up: "1.5x" fails the test yet returns 1.5, and a token with no number
// returns NaN.
float Number(const std::string& token) {
    float value = std::numeric_limits<float>::quiet_NaN();
    const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
    EXPECT_TRUE(result.ec == std::errc{} && result.ptr == token.data() + token.size())
        << "not a number: '" << token << "'";
    return value;
}

// The same whole-token rule: "12/3" would fail the test, which is why ReadObj cuts a corner at its
// slashes first.
int Index(const std::string& token) {
    int value = 0;
    const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
    EXPECT_TRUE(result.ec == std::errc{} && result.ptr == token.data() + token.size())
        << "not an index: '" << token << "'";
    return value;
}

// A little-endian reader over a file's bytes that fails the test rather than read past the end.
class TCursor {
public:
    // Keeps a reference, so the bytes must outlive the cursor.
    TCursor(const std::string& bytes, std::size_t offset) : data(bytes), at(offset) {}
    std::size_t Offset() const { return at; }
    bool AtEnd() const { return at >= data.size(); }
    // Takes sizes of 1 to 4 bytes, the width of the result.
    std::uint32_t U(int size) {
        if (at + size > data.size()) {
            ADD_FAILURE() << "read past the end at " << at;
            // Jumping to the end makes AtEnd true, which stops the loops that read vertices and
            // faces.
            at = data.size();
            return 0;
        }
        std::uint32_t value = 0;
        // Shifting gives the same value on a host of either byte order: the bytes 2C 01 give 44 +
        // 256 = 300. The cast to unsigned char keeps a byte above 7F from being sign-extended over
        // the higher bits.
        for (int i = 0; i < size; ++i)
            value |= std::uint32_t(static_cast<unsigned char>(data[at + i])) << (8 * i);
        at += size;
        return value;
    }
    float F() { return std::bit_cast<float>(U(4)); }
    Vec3 V() {
        // Declarators in one declaration are evaluated left to right, so the three reads follow
        // the file's order.
        const float x = F(), y = F(), z = F();
        return {x, y, z};
    }

private:
    const std::string& data;
    std::size_t at = 0;
};

// lib3mf's objects, released with their scope.
struct TLib3mf {
    // Null until a lib3mf call fills it, so an early return releases just the objects obtained so
    // far.
    NMR::PLib3MFBase* handle = nullptr;
    ~TLib3mf() {
        if (handle) NMR::lib3mf_release(handle);
    }
};

} // namespace

// lround takes halves away from zero: 0.5 * 255 = 127.5 gives 128. Values outside 0..1 are not
// clamped.
std::array<int, 3> Bytes(const Vec3& colour) {
    return {int(std::lround(colour[0] * 255)), int(std::lround(colour[1] * 255)),
            int(std::lround(colour[2] * 255))};
}

std::string ReadFile(const std::filesystem::path& path) {
    // Binary mode keeps line ends and other bytes as they are. A file that does not open gives an
    // empty string, which the caller's reader or comparison then has to notice.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TMesh ReadObj(const std::string& text) {
    TMesh mesh;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        std::vector<std::string> tokens;
        for (std::string token; fields >> token;) tokens.push_back(token);
        // The "#" must stand as a word of its own; "#text" falls through to the failure below.
        if (kind.empty() || kind == "#") continue;
        if (kind == "v" && (tokens.size() == 3 || tokens.size() == 6)) {
            mesh.positions.push_back({Number(tokens[0]), Number(tokens[1]), Number(tokens[2])});
            // Three more numbers after the position are the vertex's colour.
            if (tokens.size() == 6)
                mesh.colours.push_back({Number(tokens[3]), Number(tokens[4]), Number(tokens[5])});
        } else if (kind == "vn" && tokens.size() == 3) {
            mesh.normals.push_back({Number(tokens[0]), Number(tokens[1]), Number(tokens[2])});
        } else if (kind == "f" && tokens.size() == 3) {
            // A normal of -1 means that the corner names none, since real ones are 0-based after
            // the subtraction.
            std::array<std::int32_t, 3> corners{}, normals{-1, -1, -1};
            for (int i = 0; i < 3; ++i) {
                const std::string& t = tokens[i];
                const std::size_t slash = t.find('/');
                // OBJ counts from 1. For "3//7" the first slash is at 1, so the corner is 2; the
                // second is at 2, so the normal is 6. Without a slash substr takes the whole
                // token.
                corners[i] = Index(t.substr(0, slash)) - 1;
                if (slash == std::string::npos) continue;
                const std::size_t second = t.find('/', slash + 1);
                if (second != std::string::npos) normals[i] = Index(t.substr(second + 1)) - 1;
            }
            mesh.triangles.push_back(corners);
            // Judged by the first corner alone. A face without normals adds no entry, so
            // normalCorners runs parallel to triangles just when each face has them.
            if (normals[0] >= 0) mesh.normalCorners.push_back(normals);
        } else {
            ADD_FAILURE() << "unexpected line: '" << line << "'";
        }
    }
    if (!mesh.colours.empty()) {
        // A v line adds at most one colour, so equal counts mean that no vertex went without.
        EXPECT_EQ(mesh.colours.size(), mesh.positions.size()) << "a colour on every v or none";
    }
    return mesh;
}

TMesh ReadPly(const std::string& bytes) {
    TMesh mesh;
    const std::size_t end = bytes.find("end_header\n");
    // rfind from position 0 tests for a prefix without searching the rest of the file.
    if (bytes.rfind("ply\nformat binary_little_endian 1.0\n", 0) != 0 || end == std::string::npos) {
        ADD_FAILURE() << "not a binary little-endian PLY file";
        return mesh;
    }
    // Cut before "end_header", so that the layout's closing $ meets the end of the last property
    // line.
    const std::string header = bytes.substr(0, end);
    std::smatch m;
    // The search is free at its start, which lets comment lines stand before the vertex element,
    // but from there on the properties must follow in just this order. Group 1 is the vertex
    // count, group 2 the optional colour block and group 3 the face count.
    const std::regex layout(R"(element vertex (\d+)\n)"
                            R"(property float x\nproperty float y\nproperty float z\n)"
                            R"(property float nx\nproperty float ny\nproperty float nz\n)"
                            R"((property uchar red\nproperty uchar green\nproperty uchar blue\n)?)"
                            R"(element face (\d+)\nproperty list uchar int vertex_indices\n$)");
    if (!std::regex_search(header, m, layout)) {
        ADD_FAILURE() << "not the vertex and face layout read here:\n" << header;
        return mesh;
    }
    const std::size_t vertices = std::stoul(m[1]), faces = std::stoul(m[3]);
    const bool colours = m[2].matched;
    // Six floats are 24 bytes; three colour bytes make it 27.
    const std::size_t vertexBytes = colours ? 27 : 24;
    // "end_header\n" is 11 bytes long, and a face is one count byte and three 4-byte corners. Four
    // coloured vertices and two faces thus need 4 * 27 + 2 * 13 = 134 bytes after the header.
    EXPECT_EQ(bytes.size(), end + 11 + vertices * vertexBytes + faces * 13)
        << vertexBytes << " bytes a vertex, 13 a face";
    TCursor in(bytes, end + 11);
    // AtEnd keeps a truncated file from reporting a failure for each vertex it lacks.
    for (std::size_t i = 0; i < vertices && !in.AtEnd(); ++i) {
        mesh.positions.push_back(in.V());
        mesh.normals.push_back(in.V());
        if (!colours) continue;
        const double r = in.U(1), g = in.U(1), b = in.U(1);
        mesh.colours.push_back({r / 255, g / 255, b / 255});
    }
    for (std::size_t i = 0; i < faces && !in.AtEnd(); ++i) {
        // A wrong count fails the test, but three corners are still read, as the size check
        // assumes.
        EXPECT_EQ(in.U(1), 3u) << "face " << i;
        std::array<std::int32_t, 3> face{};
        for (std::int32_t& corner : face) corner = static_cast<std::int32_t>(in.U(4));
        mesh.triangles.push_back(face);
    }
    return mesh;
}

TMesh ReadStl(const std::string& bytes) {
    TMesh mesh;
    if (bytes.size() < 84) {
        ADD_FAILURE() << "shorter than the 84-byte header: " << bytes.size();
        return mesh;
    }
    EXPECT_NE(bytes.substr(0, 5), "solid") << "a binary file must not look like a text one";
    TCursor in(bytes, 80);
    const std::uint32_t count = in.U(4);
    // A facet is a normal and three corners, 12 floats or 48 bytes, and a 2-byte attribute. Two
    // facets make a file of 84 + 100 = 184 bytes.
    EXPECT_EQ(bytes.size(), 84 + std::size_t(count) * 50) << "50 bytes a facet";
    // Welds corners by exact equality, with no tolerance, so corners that differ in the last bit
    // stay apart and show up as a crack.
    std::map<Vec3, std::int32_t> index;
    // The second condition stops before a facet that is not wholly there, so a count too large for
    // the file does not run the cursor past the end.
    for (std::uint32_t t = 0; t < count && 84 + std::size_t(t + 1) * 50 <= bytes.size(); ++t) {
        mesh.normals.push_back(in.V());
        std::array<Vec3, 3> corners;
        std::array<std::int32_t, 3> triangle{};
        for (int c = 0; c < 3; ++c) {
            corners[c] = in.V();
            // A new corner gets the next free position; a known one keeps its first index. Two
            // facets sharing an edge bring six corners but four positions.
            const auto [it, added] =
                index.try_emplace(corners[c], std::int32_t(mesh.positions.size()));
            if (added) mesh.positions.push_back(corners[c]);
            triangle[c] = it->second;
        }
        EXPECT_EQ(in.U(2), 0u) << "attribute of facet " << t;
        mesh.corners.push_back(corners);
        mesh.triangles.push_back(triangle);
    }
    return mesh;
}

TMesh Read3mf(const std::string& bytesIn) {
    TMesh mesh;
    // The buffer call takes a pointer to non-const bytes, so it gets a copy.
    std::string bytes = bytesIn;
    // Destroyed in reverse order, so the model is released after the objects obtained from it.
    TLib3mf model, reader, objects, object, handler;
    // Drops whatever was read so far: a failed call yields an empty mesh, not half a one.
    const auto failed = [](const char* what) {
        ADD_FAILURE() << "lib3mf: " << what;
        return TMesh();
    };
    if (NMR::lib3mf_createmodel(reinterpret_cast<NMR::PLib3MFModel**>(&model.handle)) != 0)
        return failed("no model");
    // lib3mf returns 0 for success, so a nonzero result takes the failure branch here and below.
    if (NMR::lib3mf_model_queryreader(model.handle, "3mf",
                                      reinterpret_cast<NMR::PLib3MFModelReader**>(&reader.handle)))
        return failed("no reader");
    if (NMR::lib3mf_reader_readfrombuffer(reader.handle, reinterpret_cast<BYTE*>(bytes.data()),
                                          bytes.size()))
        return failed("the file does not read");
    DWORD unit = 0;
    if (NMR::lib3mf_model_getunit(model.handle, &unit)) return failed("no unit");
    mesh.millimetres = unit == DWORD(NMR::MODELUNIT_MILLIMETER);
    if (NMR::lib3mf_model_getmeshobjects(
            model.handle, reinterpret_cast<NMR::PLib3MFModelResourceIterator**>(&objects.handle)))
        return failed("no mesh objects");
    BOOL more = false;
    // The iterator starts before the first object, so it must move once before there is a current
    // one. Objects after the first are not read.
    if (NMR::lib3mf_resourceiterator_movenext(objects.handle, &more) || !more)
        return failed("no mesh object");
    if (NMR::lib3mf_resourceiterator_getcurrent(
            objects.handle, reinterpret_cast<NMR::PLib3MFModelResource**>(&object.handle)))
        return failed("no current object");
    DWORD vertexCount = 0, triangleCount = 0;
    NMR::lib3mf_meshobject_getvertexcount(object.handle, &vertexCount);
    NMR::lib3mf_meshobject_gettrianglecount(object.handle, &triangleCount);
    // The counts size the arrays before lib3mf fills them; the calls below pass the same counts as
    // the capacity.
    std::vector<NMR::MODELMESHVERTEX> vertices(vertexCount);
    std::vector<NMR::MODELMESHTRIANGLE> triangles(triangleCount);
    if (NMR::lib3mf_meshobject_getvertices(object.handle, vertices.data(), vertexCount, nullptr))
        return failed("no vertices");
    if (NMR::lib3mf_meshobject_gettriangleindices(object.handle, triangles.data(), triangleCount,
                                                  nullptr))
        return failed("no triangles");
    for (const auto& v : vertices)
        mesh.positions.push_back({v.m_fPosition[0], v.m_fPosition[1], v.m_fPosition[2]});
    for (const auto& t : triangles)
        mesh.triangles.push_back({std::int32_t(t.m_nIndices[0]), std::int32_t(t.m_nIndices[1]),
                                  std::int32_t(t.m_nIndices[2])});
    BOOL manifold = false;
    NMR::lib3mf_meshobject_ismanifoldandoriented(object.handle, &manifold);
    mesh.manifoldAndOriented = manifold;
    if (NMR::lib3mf_meshobject_createpropertyhandler(
            object.handle, reinterpret_cast<NMR::PLib3MFPropertyHandler**>(&handler.handle)))
        return failed("no property handler");
    // One entry per triangle, in the order of mesh.triangles. A missing colour fails the test once
    // and ends the loop, but unlike the failures above it keeps the geometry.
    for (DWORD t = 0; t < triangleCount; ++t) {
        NMR::MODELMESH_TRIANGLECOLOR_SRGB colour{};
        if (NMR::lib3mf_propertyhandler_getcolor(handler.handle, t, &colour)) {
            ADD_FAILURE() << "lib3mf: no colour on triangle " << t;
            break;
        }
        std::array<Vec3, 3> corners;
        for (int k = 0; k < 3; ++k) {
            const auto& c = colour.m_Colors[k];
            corners[k] = {c.m_Red / 255.0, c.m_Green / 255.0, c.m_Blue / 255.0};
        }
        mesh.cornerColours.push_back(corners);
    }
    return mesh;
}

TMesh ReadGlb(const std::string& bytes) {
    TMesh mesh;
    tinygltf::Model model;
    tinygltf::TinyGLTF loader;
    std::string error, warning;
    if (!loader.LoadBinaryFromMemory(&model, &error, &warning,
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     unsigned(bytes.size()))) {
        ADD_FAILURE() << "tinygltf: " << error;
        return mesh;
    }
    // Checked before the first mesh and primitive are indexed below.
    if (model.meshes.size() != 1 || model.meshes[0].primitives.size() != 1) {
        ADD_FAILURE() << "not one mesh of one primitive";
        return mesh;
    }
    const tinygltf::Primitive& primitive = model.meshes[0].primitives[0];
    const auto floats = [&](const char* attribute) {
        std::vector<Vec3> out;
        const auto found = primitive.attributes.find(attribute);
        // An absent attribute gives an empty list and no failure, so callers must check the sizes
        // of what they need.
        if (found == primitive.attributes.end()) return out;
        const tinygltf::Accessor& a = model.accessors[found->second];
        EXPECT_EQ(a.componentType, TINYGLTF_COMPONENT_TYPE_FLOAT) << attribute;
        EXPECT_EQ(a.type, TINYGLTF_TYPE_VEC3) << attribute;
        const tinygltf::BufferView& view = model.bufferViews[a.bufferView];
        // An accessor's data starts at its own offset within its view, added to the view's offset
        // within the buffer.
        const auto* data = reinterpret_cast<const float*>(model.buffers[view.buffer].data.data() +
                                                          view.byteOffset + a.byteOffset);
        out.resize(a.count);
        // Steps by three floats, 12 bytes, so the attribute must be tightly packed and not
        // interleaved with others.
        for (std::size_t i = 0; i < a.count; ++i)
            out[i] = {data[3 * i], data[3 * i + 1], data[3 * i + 2]};
        return out;
    };
    mesh.positions = floats("POSITION");
    mesh.normals = floats("NORMAL");
    mesh.colours = floats("COLOR_0");
    // A negative index means that the primitive names no material, which leaves the list empty.
    if (primitive.material >= 0) {
        const tinygltf::Material& m = model.materials.at(std::size_t(primitive.material));
        const tinygltf::PbrMetallicRoughness& pbr = m.pbrMetallicRoughness;
        // Builds seven numbers whose order callers rely on: four of base colour at 0 to 3,
        // metallic at 4, roughness at 5 and the texture count at 6.
        mesh.material = pbr.baseColorFactor;
        mesh.material.push_back(pbr.metallicFactor);
        mesh.material.push_back(pbr.roughnessFactor);
        int textures = 0;
        // tinygltf marks an unused texture slot with a negative index. The count is of slots, so
        // one texture used in two slots counts twice.
        for (const int texture :
             {pbr.baseColorTexture.index, pbr.metallicRoughnessTexture.index, m.normalTexture.index,
              m.occlusionTexture.index, m.emissiveTexture.index})
            textures += texture >= 0 ? 1 : 0;
        mesh.material.push_back(textures);
    }
    const tinygltf::Accessor& index = model.accessors[primitive.indices];
    // The cast below reads 4-byte indices, so a file with shorter ones has to fail here.
    EXPECT_EQ(index.componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT);
    const tinygltf::BufferView& view = model.bufferViews[index.bufferView];
    const auto* corners = reinterpret_cast<const std::uint32_t*>(
        model.buffers[view.buffer].data.data() + view.byteOffset + index.byteOffset);
    // Three indices make a triangle: 36 give 12.
    for (std::size_t t = 0; t < index.count / 3; ++t)
        mesh.triangles.push_back({std::int32_t(corners[3 * t]), std::int32_t(corners[3 * t + 1]),
                                  std::int32_t(corners[3 * t + 2])});
    return mesh;
}

bool TAdmesh::Closed() const {
    // False also when admesh did not run, so a caller has to look at ran first to tell a skipped
    // check from an open mesh.
    if (!ran || parts != 1) return false;
    for (const auto& [label, count] : repairs)
        if (count != 0) return false;
    return true;
}

TAdmesh Admesh(const std::filesystem::path& stl) {
    TAdmesh admesh;
    // A missing tool is no failure: ran stays false and the figures stay -1.
    if (!OnPath("admesh")) return admesh;
    admesh.report =
        ToolText({"admesh", "--exact", "--normal-directions", "--normal-values", stl.string()});
    // The report's heading is the proof that admesh got through the file; an installed tool that
    // does not print it fails the test, with its output in the message.
    admesh.ran = admesh.report.find("Results produced by ADMesh") != std::string::npos;
    if (!admesh.ran) {
        ADD_FAILURE() << "admesh did not report on " << stl << ":\n" << admesh.report;
        return admesh;
    }
    admesh.facets = ReportFigure(admesh.report, "Number of facets");
    admesh.parts = ReportFigure(admesh.report, "Number of parts");
    admesh.volume = ReportFigure(admesh.report, "Volume");
    // The labels are searched for in the report, so they must match admesh's wording.
    for (const char* label : {"Degenerate facets", "Edges fixed", "Facets removed", "Facets added",
                              "Facets reversed", "Backwards edges", "Total disconnected facets"})
        admesh.repairs.emplace_back(label, ReportFigure(admesh.report, label));
    return admesh;
}

TCellErrors CellErrors(const TMesh& mesh, int columns, int rows, double step,
                       const std::function<double(int column, int row)>& expectedZ) {
    TCellErrors result;
    // Below any real distance, so the first triangle over a cell replaces it and an uncovered cell
    // keeps it.
    result.worst.assign(std::size_t(columns) * std::size_t(rows), -1);
    // Worked out once per cell, because a cell on a shared edge or corner is met by several
    // triangles. Row-major from the top row, like worst.
    std::vector<double> expected(result.worst.size());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) expected[std::size_t(r) * columns + c] = expectedZ(c, r);
    for (const auto& t : mesh.triangles) {
        const Vec3 &a = mesh.positions[std::size_t(t[0])], &b = mesh.positions[std::size_t(t[1])],
                   &cc = mesh.positions[std::size_t(t[2])];
        // Twice the signed area seen from above, positive when counterclockwise: (0,0), (1,0),
        // (0,1) gives 1.
        const double det = (b[0] - a[0]) * (cc[1] - a[1]) - (b[1] - a[1]) * (cc[0] - a[0]);
        // A vertical triangle has 0 here, so it is counted along with those facing down. Skipping
        // both leaves a solid's walls and base out of the heights and keeps det from dividing by
        // zero.
        if (det <= 0) {
            ++result.facingDown;
            continue;
        }
        // The triangle's bounding box in cells, widened by at least half a cell so that rounding
        // cannot lose a cell on its border. With step 0.5 and x from 1 to 2, 1.5 floors to 1 and
        // 4.5 rounds up to 5; the weights below then turn away cells 1 and 5.
        const int x0 = int(std::floor(std::min({a[0], b[0], cc[0]}) / step - 0.5));
        const int x1 = int(std::ceil(std::max({a[0], b[0], cc[0]}) / step + 0.5));
        const int y0 = int(std::floor(std::min({a[1], b[1], cc[1]}) / step - 0.5));
        const int y1 = int(std::ceil(std::max({a[1], b[1], cc[1]}) / step + 0.5));
        // Clamped to the grid, as the widened box can reach beyond it.
        for (int gy = std::max(0, y0); gy <= std::min(rows - 1, y1); ++gy)
            for (int gx = std::max(0, x0); gx <= std::min(columns - 1, x1); ++gx) {
                const double px = gx * step, py = gy * step;
                // Each weight is the area of the triangle that the cell makes with the other two
                // corners, over the whole area. With the cell on a, the numerator equals det and
                // la is 1.
                const double la = ((b[0] - px) * (cc[1] - py) - (b[1] - py) * (cc[0] - px)) / det;
                const double lb = ((cc[0] - px) * (a[1] - py) - (cc[1] - py) * (a[0] - px)) / det;
                const double lc = 1 - la - lb;
                // A weight below zero puts the cell outside the triangle; the small allowance
                // keeps a cell on a shared edge from falling between both neighbours.
                if (la < -1e-6 || lb < -1e-6 || lc < -1e-6) continue;
                // gy counts up from the bottom and rows down from the top. On a grid of 4 columns
                // and 3 rows, gx 1 and gy 0 give 2 * 4 + 1 = 9, in the last row.
                const std::size_t i = std::size_t(rows - 1 - gy) * columns + gx;
                const double z = la * a[2] + lb * b[2] + lc * cc[2];
                // Keeps the largest error, so one bad triangle over a cell is not hidden by a good
                // one that also covers it.
                result.worst[i] = std::max(result.worst[i], std::abs(z - expected[i]));
            }
    }
    return result;
}

} // namespace fixture
