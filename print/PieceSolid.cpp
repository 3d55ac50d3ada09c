#include "print/PieceSolid.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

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

namespace {

// An edge's uses, counted either way: +1 from a to b, -1 from b to a (a < b); the outline's are
// not 0.
using Edges = std::unordered_map<std::uint64_t, int>;

std::uint64_t EdgeKey(std::int32_t a, std::int32_t b) {
    return std::uint64_t(std::uint32_t(std::min(a, b))) << 32 | std::uint32_t(std::max(a, b));
}

Edges EdgeUses(const PrintMesh& mesh) {
    Edges uses;
    uses.reserve(mesh.triangles.size() * 2);
    for (const auto& t : mesh.triangles)
        for (int k = 0; k < 3; ++k) {
            const std::int32_t a = t[std::size_t(k)], b = t[std::size_t((k + 1) % 3)];
            uses[EdgeKey(a, b)] += a < b ? 1 : -1;
        }
    return uses;
}

// The triangles about vertex v (about: their indexes) in fans joined by edges that are not on
// the outline.
std::vector<std::vector<std::size_t>> FansAbout(const PrintMesh& mesh, std::int32_t v,
                                                const std::vector<std::size_t>& about,
                                                const Edges& uses) {
    std::vector<int> fan(about.size(), -1);
    std::vector<std::vector<std::size_t>> fans;
    const auto joined = [&](std::size_t t, std::size_t u) {
        for (const std::int32_t w : mesh.triangles[t]) {
            const auto& other = mesh.triangles[u];
            if (w != v && std::find(other.begin(), other.end(), w) != other.end() &&
                uses.at(EdgeKey(v, w)) == 0)
                return true;
        }
        return false;
    };
    for (std::size_t i = 0; i < about.size(); ++i) {
        if (fan[i] >= 0) continue;
        fan[i] = int(fans.size());
        fans.push_back({about[i]});
        for (std::size_t k = 0; k < fans.back().size(); ++k)
            for (std::size_t j = 0; j < about.size(); ++j)
                if (fan[j] < 0 && joined(fans.back()[k], about[j])) {
                    fan[j] = fan[i];
                    fans.back().push_back(about[j]);
                }
    }
    return fans;
}

// The vertices the outline leaves more than once, each with the triangles about it; in the
// vertices' order, so that the same mesh loses the same triangles.
std::map<std::int32_t, std::vector<std::size_t>> Pinches(const PrintMesh& mesh, const Edges& uses) {
    std::unordered_map<std::int32_t, int> leaving;
    for (const auto& [key, count] : uses)
        if (count != 0) ++leaving[std::int32_t(count > 0 ? key >> 32 : key & 0xffffffffu)];
    std::map<std::int32_t, std::vector<std::size_t>> about;
    for (const auto& [v, count] : leaving)
        if (count > 1) about[v];
    if (about.empty()) return about;
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
        for (const std::int32_t v : mesh.triangles[t])
            if (auto it = about.find(v); it != about.end()) it->second.push_back(t);
    return about;
}

// Where the outline passes a vertex twice, the parts meeting there would share an edge of their
// walls four times: all but the largest fan of triangles about it are left out, pass by pass,
// until the outline passes no vertex twice.
void DropPinches(PrintMesh& mesh) {
    for (bool again = true; again;) {
        again = false;
        const Edges uses = EdgeUses(mesh);
        std::vector<bool> dropped(mesh.triangles.size(), false);
        for (const auto& [v, triangles] : Pinches(mesh, uses)) {
            std::vector<std::size_t> left;
            for (const std::size_t t : triangles)
                if (!dropped[t]) left.push_back(t);
            auto fans = FansAbout(mesh, v, left, uses);
            std::stable_sort(fans.begin(), fans.end(),
                             [](const auto& a, const auto& b) { return a.size() > b.size(); });
            for (std::size_t f = 1; f < fans.size(); ++f)
                for (const std::size_t t : fans[f]) dropped[t] = again = true;
        }
        std::size_t kept = 0;
        for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
            if (!dropped[t]) mesh.triangles[kept++] = mesh.triangles[t];
        mesh.triangles.resize(kept);
    }
}

} // namespace

namespace {

// The position at z = 0 under top vertex v, made the first time it is asked for.
struct Below {
    PrintMesh& mesh;
    std::vector<std::int32_t> copy;

    std::int32_t operator()(std::int32_t v) {
        std::int32_t& c = copy[std::size_t(v)];
        if (c < 0) {
            const auto& p = mesh.positions[std::size_t(v)];
            c = std::int32_t(mesh.positions.size());
            mesh.positions.push_back({p[0], p[1], 0.0f});
            mesh.source.push_back(mesh.source[std::size_t(v)]);
        }
        return c;
    }
};

} // namespace

void ClosePiece(PrintMesh& mesh, bool rectangle) {
    if (!rectangle) DropPinches(mesh);
    const Edges uses = EdgeUses(mesh);
    const std::size_t faces = mesh.triangles.size();
    Below below{mesh, std::vector<std::int32_t>(mesh.positions.size(), -1)};
    std::int32_t centre = -1;
    if (rectangle) {
        float lo[2] = {mesh.positions[0][0], mesh.positions[0][1]}, hi[2] = {lo[0], lo[1]};
        for (const auto& p : mesh.positions)
            for (int k = 0; k < 2; ++k) {
                lo[k] = std::min(lo[k], p[std::size_t(k)]);
                hi[k] = std::max(hi[k], p[std::size_t(k)]);
            }
        centre = std::int32_t(mesh.positions.size());
        mesh.positions.push_back({(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, 0.0f});
        mesh.source.push_back(mesh.source[0]);
    } else {
        for (std::size_t f = 0; f < faces; ++f) {
            const auto t = mesh.triangles[f];
            mesh.triangles.push_back({below(t[0]), below(t[2]), below(t[1])});
        }
    }
    // An outline edge runs a -> b in its triangle; the wall below faces out from it, and a
    // rectangle's bottom is a fan from its centre to the outline. In the triangles' order, so
    // that the same top gives the same solid.
    for (std::size_t f = 0; f < faces; ++f)
        for (int k = 0; k < 3; ++k) {
            const std::int32_t a = mesh.triangles[f][std::size_t(k)],
                               b = mesh.triangles[f][std::size_t((k + 1) % 3)];
            if (uses.at(EdgeKey(a, b)) == 0) continue;
            const std::int32_t a0 = below(a), b0 = below(b);
            mesh.triangles.push_back({b, a, a0});
            mesh.triangles.push_back({b, a0, b0});
            if (rectangle) mesh.triangles.push_back({b0, a0, centre});
        }
}

void DropUnusedPositions(PrintMesh& mesh) {
    std::vector<std::int32_t> index(mesh.positions.size(), -1);
    for (const auto& t : mesh.triangles)
        for (const std::int32_t v : t) index[std::size_t(v)] = 0;
    std::int32_t kept = 0;
    for (std::size_t v = 0; v < index.size(); ++v)
        if (index[v] == 0) {
            index[v] = kept;
            mesh.positions[std::size_t(kept)] = mesh.positions[v];
            mesh.source[std::size_t(kept++)] = mesh.source[v];
        }
    mesh.positions.resize(std::size_t(kept));
    mesh.source.resize(std::size_t(kept));
    for (auto& t : mesh.triangles)
        for (std::int32_t& v : t) v = index[std::size_t(v)];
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
