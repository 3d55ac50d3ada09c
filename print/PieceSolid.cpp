#include "print/PieceSolid.h"

#include <algorithm>
#include <map>
#include <utility>

PrintMesh FramePiece(const TileTop& top, const PieceFrame& frame) {
    PrintMesh mesh;
    mesh.positions.reserve(top.points.size());
    mesh.source.reserve(top.points.size());
    for (std::size_t i = 0; i < top.points.size(); ++i) {
        const CutPoint& p = top.points[i];
        const std::array<double, 3> at =
            FramePoint(frame.frame, frame.columns, frame.rows, frame.range, p.X(), p.Y(), p.z);
        mesh.positions.push_back({static_cast<float>(at[0]),
                                  static_cast<float>(at[1] * frame.depthStretch),
                                  static_cast<float>(at[2])});
        mesh.source.push_back(std::int32_t(i));
    }
    mesh.triangles = top.triangles;
    return mesh;
}

void ClosePiece(PrintMesh& mesh) {
    // An edge's uses, counted either way: +1 from a to b, -1 from b to a.
    std::map<std::pair<std::int32_t, std::int32_t>, int> uses;
    for (const auto& t : mesh.triangles)
        for (int k = 0; k < 3; ++k) {
            const std::int32_t a = t[std::size_t(k)], b = t[std::size_t((k + 1) % 3)];
            uses[{std::min(a, b), std::max(a, b)}] += a < b ? 1 : -1;
        }
    const auto top = std::int32_t(mesh.positions.size());
    for (std::int32_t i = 0; i < top; ++i) {
        const auto& p = mesh.positions[std::size_t(i)];
        mesh.positions.push_back({p[0], p[1], 0.0f});
        mesh.source.push_back(mesh.source[std::size_t(i)]);
    }
    const std::size_t faces = mesh.triangles.size();
    for (std::size_t f = 0; f < faces; ++f) {
        const auto t = mesh.triangles[f];
        mesh.triangles.push_back({t[0] + top, t[2] + top, t[1] + top});
    }
    // An outline edge runs a -> b in its triangle; the wall below faces out from it.
    for (const auto& [edge, count] : uses) {
        if (count == 0) continue;
        const auto [a, b] = count > 0 ? edge : std::pair{edge.second, edge.first};
        mesh.triangles.push_back({b, a, a + top});
        mesh.triangles.push_back({b, a + top, b + top});
    }
}

void CentrePiece(PrintMesh& mesh) {
    if (mesh.positions.empty()) return;
    float lo[2] = {mesh.positions[0][0], mesh.positions[0][1]}, hi[2] = {lo[0], lo[1]};
    for (const auto& p : mesh.positions)
        for (int k = 0; k < 2; ++k) {
            lo[k] = std::min(lo[k], p[std::size_t(k)]);
            hi[k] = std::max(hi[k], p[std::size_t(k)]);
        }
    for (auto& p : mesh.positions)
        for (int k = 0; k < 2; ++k) p[std::size_t(k)] -= (lo[k] + hi[k]) / 2;
}
