/*
 * Cuts a triangulated surface along a grid of lines into tiles whose shared sides match point for
 * point. TileLines places the lines, TrianglesByTile lists the triangles that may reach into each
 * tile, and CutTile clips those to one rectangle and fans what remains into triangles again.
 * Positions are kept as whole-number fractions, and a new one is found from the mesh edge or grid
 * line it lies on, not from an earlier cut, so triangles and tiles that meet at a point agree on
 * it. Floating point enters only with the heights and the final area test.
 */
#include "print/TileCut.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <unordered_map>

namespace {

using Big = __int128;

// A point of the plane in lowest terms, d > 0.
struct Exact {
    // The point is (x / d, y / d). Comparing members is enough for equality only because Reduced
    // leaves one form for each point; 2/4 and 1/2 would otherwise differ.
    std::int64_t x = 0, y = 0, d = 1;
    bool operator==(const Exact&) const = default;
};

// Hashes the same three members that equality compares, so it too relies on reduced points.
struct ExactHash {
    std::size_t operator()(const Exact& p) const {
        const auto mix = [](std::uint64_t h, std::int64_t v) {
            return (h ^ std::uint64_t(v)) * 0x100000001b3ull;
        };
        return std::size_t(mix(mix(mix(0xcbf29ce484222325ull, p.x), p.y), p.d));
    }
};

// d must not be 0. The sign moves to the numerators, so (6, -4, -2) becomes (-3, 2, 1); Clip::Side
// needs d above 0.
Exact Reduced(std::int64_t x, std::int64_t y, std::int64_t d) {
    if (d < 0) {
        x = -x;
        y = -y;
        d = -d;
    }
    const std::int64_t g = std::gcd(std::gcd(x, y), d);
    return g > 1 ? Exact{x / g, y / g, d / g} : Exact{x, y, d};
}

// What an edge of a clipped polygon lies on: an edge of the mesh (its two vertices, the lower
// first), or a line x = at or y = at.
struct Carrier {
    // An Edge uses a and b, the two lines use at.
    enum class Kind { Edge, LineX, LineY } kind = Kind::Edge;
    std::int32_t a = 0, b = 0;
    std::int64_t at = 0;
};

// Knowing what the outgoing edge lies on lets a later clip go back to the mesh itself, so
// denominators do not grow from one clip to the next.
struct Corner {
    Exact p;
    Carrier out; // the polygon's edge from this corner to the next
};

// The half-plane a tile keeps: x (or y) at least (or at most) at.
struct Clip {
    bool alongX = true;
    bool atMost = true;
    std::int64_t at = 0;

    // Below 0 inside, 0 on the line, above 0 outside.
    int Side(const Exact& p) const {
        // Multiplied out rather than divided, which keeps the test exact. For x = 7/2 and at = 3
        // it gives 7 - 3 * 2 = 1: outside where at most 3 is kept, inside where at least 3 is.
        const std::int64_t v = (alongX ? p.x : p.y) - at * p.d;
        const int s = (v > 0) - (v < 0);
        return atMost ? s : -s;
    }
};

// Where the mesh's edge (a, b) meets the clip's line; the edge crosses it.
Exact EdgeMeets(const SurfaceMesh& mesh, std::int32_t a, std::int32_t b, const Clip& clip) {
    if (a > b) std::swap(a, b);
    const SurfaceVertex &va = mesh.vertices[std::size_t(a)], &vb = mesh.vertices[std::size_t(b)];
    const std::int64_t dx = std::int64_t(vb.x) - va.x, dy = std::int64_t(vb.y) - va.y;
    // Both coordinates are put over dx, which is not 0 because the ends lie on opposite sides of
    // the line. From (0, 0) to (3, 2), the line x = 1 gives (3, 2, 3), the point (1, 2/3).
    if (clip.alongX)
        return Reduced(clip.at * dx, std::int64_t(va.y) * dx + dy * (clip.at - va.x), dx);
    return Reduced(std::int64_t(va.x) * dy + dx * (clip.at - va.y), clip.at * dy, dy);
}

Exact Meets(const SurfaceMesh& mesh, const Carrier& carrier, const Clip& clip) {
    if (carrier.kind == Carrier::Kind::Edge) return EdgeMeets(mesh, carrier.a, carrier.b, clip);
    // A line across the clip's (one along it is never crossed).
    return clip.alongX ? Exact{clip.at, carrier.at, 1} : Exact{carrier.at, clip.at, 1};
}

// One step of Sutherland and Hodgman's clipping, each new corner found on what its edge lies on.
std::vector<Corner> ClipBy(const SurfaceMesh& mesh, const std::vector<Corner>& polygon,
                           const Clip& clip) {
    std::vector<Corner> out;
    // Where the polygon leaves the kept side, its new edge runs along the clip's line, and a later
    // clip must find its corner there.
    const Carrier line{clip.alongX ? Carrier::Kind::LineX : Carrier::Kind::LineY, 0, 0, clip.at};
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Corner& p = polygon[i];
        const Corner& q = polygon[(i + 1) % polygon.size()];
        const int sp = clip.Side(p.p), sq = clip.Side(q.p);
        if (sp < 0) out.push_back(p);
        // A corner on the line is kept as it is. Only if the next one lies outside does the edge
        // from here change to the clip's line.
        if (sp == 0) out.push_back({p.p, sq > 0 ? line : p.out});
        // Strict signs on both sides, so a corner on the line is not added a second time as a
        // crossing. With one corner of a triangle inside and two outside, that corner and two
        // crossings remain.
        if ((sp < 0 && sq > 0) || (sp > 0 && sq < 0))
            out.push_back({Meets(mesh, p.out, clip), sp < 0 ? line : p.out});
    }
    return out;
}

// Twice the signed area of a, b and p, times p.d; 0 means p is in line with a and b. Numerators of
// p can already be products of two coordinates, hence the 128 bits.
Big Orient(const SurfaceVertex& a, const SurfaceVertex& b, const Exact& p) {
    return Big(std::int64_t(b.x) - a.x) * (Big(p.y) - Big(a.y) * p.d) -
           Big(std::int64_t(b.y) - a.y) * (Big(p.x) - Big(a.x) * p.d);
}

// The surface's height on its edge (a, b), the same from either triangle of the edge.
double EdgeHeight(const SurfaceMesh& mesh, std::int32_t a, std::int32_t b, const Exact& p) {
    // The order matters to the rounding: two triangles run along a shared edge in opposite
    // directions and must still get the same height to the last bit.
    if (a > b) std::swap(a, b);
    const SurfaceVertex &va = mesh.vertices[std::size_t(a)], &vb = mesh.vertices[std::size_t(b)];
    const std::int64_t dx = std::int64_t(vb.x) - va.x, dy = std::int64_t(vb.y) - va.y;
    // The longer axis keeps the divisor from being 0 on an upright or level edge. On the edge (0,
    // 0) to (3, 2), the point (3, 2, 3) gives t = 3 / 9, a third of the way.
    const bool byX = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    const Big num = byX ? Big(p.x) - Big(va.x) * p.d : Big(p.y) - Big(va.y) * p.d;
    const Big den = Big(byX ? dx : dy) * p.d;
    const double t = double(num) / double(den);
    return double(va.z) + (double(vb.z) - double(va.z)) * t;
}

// The cut point at p of triangle t: a vertex, a point of an edge or one inside.
CutPoint PointOf(const SurfaceMesh& mesh, const std::array<std::int32_t, 3>& t, const Exact& p) {
    CutPoint point{p.x, p.y, p.d};
    for (const std::int32_t v : t) {
        const SurfaceVertex& sv = mesh.vertices[std::size_t(v)];
        // Vertices have whole coordinates, so only a point with d = 1 can be one. Its height is
        // then taken unchanged.
        if (p.d == 1 && p.x == sv.x && p.y == sv.y) {
            point.z = sv.z;
            point.vertex = v;
            return point;
        }
    }
    std::array<Big, 3> o{};
    for (int k = 0; k < 3; ++k) {
        const std::int32_t a = t[std::size_t(k)], b = t[std::size_t((k + 1) % 3)];
        o[std::size_t(k)] = Orient(mesh.vertices[std::size_t(a)], mesh.vertices[std::size_t(b)], p);
        // Tried before the weighting below, so a point on an edge depends on that edge alone and
        // not on which of its triangles asked first.
        if (o[std::size_t(k)] == 0) {
            point.z = EdgeHeight(mesh, a, b, p);
            return point;
        }
    }
    // Inside: each vertex weighted by the area across from it.
    const double total = double(o[0] + o[1] + o[2]);
    // o[k] belongs to the edge from corner k to the next, so it weighs the third corner. Areas 1,
    // 2 and 3 give the corners 2/6, 3/6 and 1/6; the winding's sign and the factor p.d cancel.
    point.z = (double(o[1]) * mesh.vertices[std::size_t(t[0])].z +
               double(o[2]) * mesh.vertices[std::size_t(t[1])].z +
               double(o[0]) * mesh.vertices[std::size_t(t[2])].z) /
              total;
    return point;
}

double Area(const CutPoint& a, const CutPoint& b, const CutPoint& c) {
    return (b.X() - a.X()) * (c.Y() - a.Y()) - (b.Y() - a.Y()) * (c.X() - a.X());
}

} // namespace

std::vector<int> TileLines(int samples, int count) {
    // n samples span n - 1 cells, and each tile needs at least one, which also keeps the lines
    // strictly increasing.
    if (count < 1 || samples - 1 < count) throw std::invalid_argument("more tiles than cells");
    std::vector<int> lines;
    for (int k = 0; k <= count; ++k) lines.push_back(int(std::int64_t(samples - 1) * k / count));
    return lines;
}

std::vector<std::vector<std::int32_t>>
TrianglesByTile(const SurfaceMesh& mesh, const std::vector<int>& xs, const std::vector<int>& ys) {
    const std::size_t columns = xs.size() - 1;
    std::vector<std::vector<std::int32_t>> tiles(columns * (ys.size() - 1));
    // The tiles whose open span (lines[k], lines[k + 1]) meets (lo, hi).
    const auto span = [](const std::vector<int>& lines, int lo, int hi) {
        const auto first = std::upper_bound(lines.begin() + 1, lines.end(), lo) - lines.begin() - 1;
        const auto last = std::lower_bound(lines.begin(), lines.end() - 1, hi) - lines.begin() - 1;
        return std::pair{std::size_t(first), std::size_t(std::max<std::ptrdiff_t>(last, -1) + 1)};
    };
    for (std::size_t i = 0; i < mesh.triangles.size(); ++i) {
        const auto& t = mesh.triangles[i];
        const auto& vs = mesh.vertices;
        const SurfaceVertex &a = vs[std::size_t(t[0])], &b = vs[std::size_t(t[1])],
                            &c = vs[std::size_t(t[2])];
        // Goes by the bounding box, so a slanted triangle may be listed for a tile it misses;
        // CutTile's clipping leaves nothing of it there.
        const auto [c0, c1] = span(xs, std::min({a.x, b.x, c.x}), std::max({a.x, b.x, c.x}));
        const auto [r0, r1] = span(ys, std::min({a.y, b.y, c.y}), std::max({a.y, b.y, c.y}));
        for (std::size_t r = r0; r < r1; ++r)
            for (std::size_t k = c0; k < c1; ++k) tiles[r * columns + k].push_back(std::int32_t(i));
    }
    return tiles;
}

TileTop CutTile(const SurfaceMesh& mesh, const TileRect& rect,
                const std::vector<std::int32_t>& candidates) {
    TileTop top;
    top.rect = rect;
    const std::array<Clip, 4> clips{Clip{true, false, rect.x0}, Clip{true, true, rect.x1},
                                    Clip{false, false, rect.y0}, Clip{false, true, rect.y1}};
    // Shared by all the tile's triangles, so corners at the same place become one point and the
    // pieces stay joined.
    std::unordered_map<Exact, std::int32_t, ExactHash> index;
    std::vector<std::int32_t> corners;
    for (const std::int32_t i : candidates) {
        const auto& t = mesh.triangles[std::size_t(i)];
        const auto& vs = mesh.vertices;
        const SurfaceVertex &a = vs[std::size_t(t[0])], &b = vs[std::size_t(t[1])],
                            &c = vs[std::size_t(t[2])];
        // Tested again here, so candidates may hold triangles that do not reach into this tile.
        // Touching its border is not enough.
        if (std::max({a.x, b.x, c.x}) <= rect.x0 || std::min({a.x, b.x, c.x}) >= rect.x1 ||
            std::max({a.y, b.y, c.y}) <= rect.y0 || std::min({a.y, b.y, c.y}) >= rect.y1)
            continue;
        std::vector<Corner> polygon;
        for (int k = 0; k < 3; ++k) {
            const SurfaceVertex& v = vs[std::size_t(t[std::size_t(k)])];
            const std::int32_t p = t[std::size_t(k)], q = t[std::size_t((k + 1) % 3)];
            polygon.push_back(
                {{v.x, v.y, 1}, {Carrier::Kind::Edge, std::min(p, q), std::max(p, q), 0}});
        }
        // A polygon down to one or two corners is not clipped further. Its corners may still be
        // added below, so points can hold some that no triangle uses.
        for (const Clip& clip : clips)
            if (polygon.size() >= 3) polygon = ClipBy(mesh, polygon, clip);
        corners.clear();
        for (const Corner& corner : polygon) {
            const auto [it, added] = index.try_emplace(corner.p, std::int32_t(0));
            // The first triangle to reach a point sets its height; later ones reuse it.
            if (added) {
                it->second = std::int32_t(top.points.size());
                top.points.push_back(PointOf(mesh, t, corner.p));
            }
            if (corners.empty() || corners.back() != it->second) corners.push_back(it->second);
        }
        while (corners.size() > 1 && corners.back() == corners.front()) corners.pop_back();
        // A triangle clipped by four half-planes stays convex, so a fan from its first corner
        // covers it and keeps its winding. At most 7 corners give 5 triangles.
        for (std::size_t k = 1; k + 1 < corners.size(); ++k) {
            const std::array<std::int32_t, 3> tri{corners[0], corners[k], corners[k + 1]};
            // Three corners in a line make a triangle without area, which is left out.
            if (Area(top.points[std::size_t(tri[0])], top.points[std::size_t(tri[1])],
                     top.points[std::size_t(tri[2])]) != 0)
                top.triangles.push_back(tri);
        }
    }
    return top;
}
