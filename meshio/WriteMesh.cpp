/*
 * Turns the program's two kinds of mesh into the TWriteMesh that encoders such as Encode3mf take.
 * A grid mesh is checked, scaled and copied with its own vertex normals, colours and face normals.
 * A print keeps its positions and triangles as they are and gains only a unit and, when given,
 * colours. Both print overloads fill the geometry first, because WithColours looks at the
 * positions to tell what an empty colour list means.
 */
#include "meshio/WriteMesh.h"

#include "mesh/Mesh.h"
#include "surface/Solid.h"

#include <cmath>
#include <stdexcept>

namespace {

bool Finite(const TVector3f& v) {
    return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z);
}

// A point on no triangle has a normal of 0 / 0; readers reject "nan", and zero is what the
// formats mean by "no normal".
TWriteVector WrittenNormal(const TVector3f& n) {
    // One bad component zeroes the whole vector: (nan, 0, 1) is written as (0, 0, 0).
    return Finite(n) ? TWriteVector{n.X, n.Y, n.Z} : TWriteVector{};
}

} // namespace

TWriteMesh GridWriteMesh(const TGLMesh1& mesh, float scale) {
    // A negative scale would mirror the mesh and turn its triangles inside out; zero would flatten
    // it to a point.
    if (!std::isfinite(scale) || !(scale > 0))
        throw std::runtime_error("the scale must be a finite number above zero");
    if (mesh.VertexCount < 0 ||
        static_cast<std::size_t>(mesh.VertexCount) != mesh.Vertices.size() || mesh.FaceCount < 0 ||
        static_cast<std::size_t>(mesh.FaceCount) != mesh.Faces.size())
        throw std::runtime_error("the mesh's vertex and face counts disagree with its arrays");
    TWriteMesh out;
    // Emplaced even for a mesh without vertices, so the list is then present but empty.
    std::vector<TWriteVector>& normals = out.normals.emplace();
    std::vector<TWriteVector>& colours = out.colours.emplace();
    out.positions.reserve(mesh.Vertices.size());
    normals.reserve(mesh.Vertices.size());
    colours.reserve(mesh.Vertices.size());
    for (const TMeshVertex& v : mesh.Vertices) {
        const TVector3f& p = v.Position;
        out.positions.push_back({static_cast<float>(double(p.X) * scale),
                                 static_cast<float>(double(p.Y) * scale),
                                 static_cast<float>(double(p.Z) * scale)});
        // The same factor on all three axes leaves directions alone, so normals are not scaled.
        normals.push_back(WrittenNormal(v.Normal));
        colours.push_back({v.Color.R, v.Color.G, v.Color.B});
    }
    std::vector<TWriteVector>& faceNormals = out.faceNormals.emplace();
    out.triangles.reserve(mesh.Faces.size());
    faceNormals.reserve(mesh.Faces.size());
    for (const TMeshFace& face : mesh.Faces) {
        out.triangles.push_back({face.Corners[0], face.Corners[1], face.Corners[2]});
        faceNormals.push_back(WrittenNormal(face.Normal));
    }
    return out;
}

namespace {

// The colours of a print with the positions and triangles already in out.
TWriteMesh WithColours(TWriteMesh out, const std::vector<TPrintColour>& colours) {
    // Set ahead of the early return, so that an uncoloured print has its unit too.
    out.unit = TMeshUnit::Millimetre;
    // An empty list is no colour, but for a mesh with no positions, whose list is empty either way.
    if (colours.empty() && !out.positions.empty()) return out;
    // Bytes become fractions, 51 giving 0.2 and 255 giving 1; the values stay sRGB.
    std::vector<TWriteVector>& converted = out.colours.emplace();
    converted.reserve(colours.size());
    for (const TPrintColour& c : colours)
        converted.push_back({float(c[0]) / 255.0f, float(c[1]) / 255.0f, float(c[2]) / 255.0f});
    return out;
}

} // namespace

TWriteMesh PrintWriteMesh(const PrintMesh& mesh, const std::vector<TPrintColour>& colours) {
    TWriteMesh out;
    out.positions = mesh.positions;
    out.triangles = mesh.triangles;
    return WithColours(std::move(out), colours);
}

TWriteMesh PrintWriteMesh(PrintMesh&& mesh, const std::vector<TPrintColour>& colours) {
    TWriteMesh out;
    out.positions = std::move(mesh.positions);
    out.triangles = std::move(mesh.triangles);
    // Moving leaves the vectors valid but unspecified, so the caller's mesh is reset to an empty
    // one.
    mesh = PrintMesh{};
    return WithColours(std::move(out), colours);
}
