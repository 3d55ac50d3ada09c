#include "surface/MissingCells.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Twice the signed area of (p, q, (x, y)), exact in 64 bits for any grid of at most 2^31 samples.
std::int64_t Side(const SurfaceVertex& p, const SurfaceVertex& q, std::int64_t x, std::int64_t y) {
    return (std::int64_t(q.x) - p.x) * (y - p.y) - (std::int64_t(q.y) - p.y) * (x - p.x);
}

} // namespace

// Every cell of its bounding box is looked at, so the cost is the triangle's area, and the
// missing cells are few where it matters.

bool TouchesMissingCell(const SurfaceVertex& a, const SurfaceVertex& b, const SurfaceVertex& c,
                        const CellMask& valid) {
    const int x0 = std::min({a.x, b.x, c.x}), x1 = std::max({a.x, b.x, c.x});
    const int y0 = std::min({a.y, b.y, c.y}), y1 = std::max({a.y, b.y, c.y});
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            if (valid.Valid(x, y)) continue;
            const std::int64_t u = Side(a, b, x, y), v = Side(b, c, x, y), w = Side(c, a, x, y);
            if ((u >= 0 && v >= 0 && w >= 0) || (u <= 0 && v <= 0 && w <= 0)) return true;
        }
    return false;
}

void DropTrianglesOnMissingCells(SurfaceMesh& mesh, const CellMask& valid) {
    if (valid.Width() == 0 && valid.Height() == 0) return;
    if (valid.Width() != mesh.width || valid.Height() != mesh.height)
        throw std::invalid_argument("the mask's size is not the mesh's");
    if (valid.CountValid() == std::int64_t(mesh.width) * mesh.height) return;
    std::erase_if(mesh.triangles, [&](const std::array<std::int32_t, 3>& t) {
        return TouchesMissingCell(mesh.vertices[std::size_t(t[0])],
                                  mesh.vertices[std::size_t(t[1])],
                                  mesh.vertices[std::size_t(t[2])], valid);
    });
}

void DropUnusedVertices(SurfaceMesh& mesh) {
    std::vector<std::int32_t> index(mesh.vertices.size(), -1);
    for (const auto& t : mesh.triangles)
        for (const std::int32_t v : t) index[std::size_t(v)] = 0;
    std::int32_t kept = 0;
    for (std::size_t v = 0; v < index.size(); ++v)
        if (index[v] == 0) {
            index[v] = kept;
            mesh.vertices[std::size_t(kept++)] = mesh.vertices[v];
        }
    mesh.vertices.resize(std::size_t(kept));
    for (auto& t : mesh.triangles)
        for (std::int32_t& v : t) v = index[std::size_t(v)];
}
