#include "surface/Solid.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

void Check(const PrintFrame& frame, int columns, int rows) {
    if (!std::isfinite(frame.widthMm) || !std::isfinite(frame.reliefMm) ||
        !std::isfinite(frame.baseMm) || !(frame.widthMm > 0) || !(frame.reliefMm >= 0) ||
        !(frame.baseMm >= 0))
        throw std::invalid_argument("the print's width must be above 0, its relief and base 0 "
                                    "or more");
    if (columns < 2 || rows < 2)
        throw std::invalid_argument("the picture is narrower than 2 samples");
}

std::array<float, 3> ToFloat(const std::array<double, 3>& p) {
    return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
}

} // namespace

HeightRange RangeOf(const HeightField& field) {
    if (!field.z.empty()) {
        const auto [lo, hi] = std::minmax_element(field.z.begin(), field.z.end());
        return {*lo, *hi};
    }
    if (field.bytes.empty()) return {};
    const auto [lo, hi] = std::minmax_element(field.bytes.begin(), field.bytes.end());
    return {float(*lo), float(*hi)};
}

std::array<double, 3> FramePoint(const PrintFrame& frame, int columns, int rows,
                                 const HeightRange& range, double column, double row,
                                 double value) {
    Check(frame, columns, rows);
    const double step = frame.widthMm / double(columns - 1);
    const double span = double(range.high) - double(range.low);
    double z = frame.baseMm;
    if (span > 0) {
        const double above = frame.invert ? double(range.high) - value : value - double(range.low);
        z += above / span * frame.reliefMm;
    }
    return {column * step, (double(rows - 1) - row) * step, z};
}

namespace {

// The surface into out, whose arrays have room for extra more positions and 3 extra triangles,
// so that a solid's walls and bottom are added without growing them.
void FrameSurfaceInto(PrintMesh& out, const SurfaceMesh& mesh, const HeightRange& range,
                      const PrintFrame& frame, std::size_t extra) {
    out.positions.reserve(mesh.vertices.size() + extra);
    out.source.reserve(mesh.vertices.size() + extra);
    for (const SurfaceVertex& v : mesh.vertices) {
        out.source.push_back(static_cast<std::int32_t>(out.positions.size()));
        out.positions.push_back(
            ToFloat(FramePoint(frame, mesh.width, mesh.height, range, v.x, v.y, v.z)));
    }
    // Seen from above the frame shows the picture upright: the winding carries over.
    out.triangles.reserve(mesh.triangles.size() + 3 * extra);
    out.triangles.insert(out.triangles.end(), mesh.triangles.begin(), mesh.triangles.end());
}

} // namespace

PrintMesh FrameSurface(const SurfaceMesh& mesh, const HeightRange& range, const PrintFrame& frame) {
    Check(frame, mesh.width, mesh.height);
    PrintMesh out;
    FrameSurfaceInto(out, mesh, range, frame, 0);
    return out;
}

namespace {

// The surface's boundary counter-clockwise seen from above: along the picture's last row, up its
// last column, back along its first row and down its first column; and where the loop reaches
// the picture's corners BL, BR, TR, TL.
struct Boundary {
    std::vector<std::int32_t> loop;
    std::array<std::int32_t, 4> cornerAt{};
};

Boundary BoundaryOf(const SurfaceMesh& mesh) {
    const std::int32_t right = mesh.width - 1, bottom = mesh.height - 1;
    // Each side's list holds its first corner and not its last.
    std::vector<std::int32_t> sides[4];
    for (std::int32_t i = 0; i < std::int32_t(mesh.vertices.size()); ++i) {
        const SurfaceVertex& v = mesh.vertices[i];
        if (v.y == bottom && v.x < right) sides[0].push_back(i);
        if (v.x == right && v.y > 0) sides[1].push_back(i);
        if (v.y == 0 && v.x > 0) sides[2].push_back(i);
        if (v.x == 0 && v.y < bottom) sides[3].push_back(i);
    }
    const auto& vs = mesh.vertices;
    std::sort(sides[0].begin(), sides[0].end(), [&](auto a, auto b) { return vs[a].x < vs[b].x; });
    std::sort(sides[1].begin(), sides[1].end(), [&](auto a, auto b) { return vs[a].y > vs[b].y; });
    std::sort(sides[2].begin(), sides[2].end(), [&](auto a, auto b) { return vs[a].x > vs[b].x; });
    std::sort(sides[3].begin(), sides[3].end(), [&](auto a, auto b) { return vs[a].y < vs[b].y; });
    Boundary boundary;
    for (int s = 0; s < 4; ++s) {
        boundary.cornerAt[std::size_t(s)] = static_cast<std::int32_t>(boundary.loop.size());
        boundary.loop.insert(boundary.loop.end(), sides[s].begin(), sides[s].end());
    }
    return boundary;
}

// The bottom's copies of the boundary at z = 0, the loop's i-th at position top + i of out.
struct Bottom {
    PrintMesh& out;
    const std::vector<SurfaceVertex>& vs;
    const std::vector<std::int32_t>& loop;
    std::int32_t top = 0;

    std::int32_t Below(std::int32_t i) const { return top + i; }
};

// The walls: two triangles from each boundary edge down to its copy at z = 0. Returns the bottom
// those copies make.
Bottom AddWalls(PrintMesh& out, const SurfaceMesh& mesh, const std::vector<std::int32_t>& loop) {
    const auto n = static_cast<std::int32_t>(loop.size());
    const Bottom bottom{out, mesh.vertices, loop, static_cast<std::int32_t>(out.positions.size())};
    for (std::int32_t v : loop) {
        const auto& p = out.positions[std::size_t(v)];
        out.positions.push_back({p[0], p[1], 0.0f});
        out.source.push_back(v);
    }
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t j = (i + 1) % n;
        out.triangles.push_back({loop[std::size_t(i)], bottom.Below(i), bottom.Below(j)});
        out.triangles.push_back({loop[std::size_t(i)], bottom.Below(j), loop[std::size_t(j)]});
    }
    return bottom;
}

// The bottom's triangle on loop positions a, b, c, wound to face down.
void FacingDown(const Bottom& bottom, std::int32_t a, std::int32_t b, std::int32_t c) {
    const SurfaceVertex &pa = bottom.vs[std::size_t(bottom.loop[std::size_t(a)])],
                        &pb = bottom.vs[std::size_t(bottom.loop[std::size_t(b)])],
                        &pc = bottom.vs[std::size_t(bottom.loop[std::size_t(c)])];
    // picture rows run down: counter-clockwise on the picture is clockwise from above
    const std::int64_t turn = (std::int64_t(pb.x) - pa.x) * (std::int64_t(pc.y) - pa.y) -
                              (std::int64_t(pb.y) - pa.y) * (std::int64_t(pc.x) - pa.x);
    if (turn > 0)
        bottom.out.triangles.push_back({bottom.Below(a), bottom.Below(b), bottom.Below(c)});
    else
        bottom.out.triangles.push_back({bottom.Below(a), bottom.Below(c), bottom.Below(b)});
}

// One right triangle of the bottom, filled by rungs from one leg to the other closing on the
// right angle, which no rung may touch before the last triangle, so that no triangle has three
// vertices on one side. legA and legB are loop positions from the diagonal's ends to the right
// angle, inclusive.
void Zip(const Bottom& bottom, const std::vector<std::int32_t>& legA,
         const std::vector<std::int32_t>& legB) {
    const auto m = static_cast<std::int64_t>(legA.size()) - 1;
    const auto k = static_cast<std::int64_t>(legB.size()) - 1;
    const auto at = [](const std::vector<std::int32_t>& leg, std::int64_t i) {
        return leg[std::size_t(i)];
    };
    std::int64_t i = 0, j = 0;
    while (i < m - 1 || j < k - 1) {
        const bool advanceA = j >= k - 1 || (i < m - 1 && (i + 1) * k <= (j + 1) * m);
        if (advanceA) {
            FacingDown(bottom, at(legA, i), at(legB, j), at(legA, i + 1));
            ++i;
        } else {
            FacingDown(bottom, at(legA, i), at(legB, j), at(legB, j + 1));
            ++j;
        }
    }
    FacingDown(bottom, at(legA, m - 1), at(legB, k - 1), at(legA, m));
}

// The loop positions from `from` to `to` inclusive, stepping by direction around a loop of n.
std::vector<std::int32_t> Walk(std::int32_t n, std::int32_t from, std::int32_t to, int direction) {
    std::vector<std::int32_t> leg;
    for (std::int32_t i = from;; i = (i + direction + n) % n) {
        leg.push_back(i);
        if (i == to) break;
    }
    return leg;
}

} // namespace

PrintMesh FrameSolid(const SurfaceMesh& mesh, const HeightRange& range, const PrintFrame& frame) {
    Check(frame, mesh.width, mesh.height);
    if (!(frame.baseMm > 0)) throw std::invalid_argument("a solid's base must be above 0");
    const std::int32_t right = mesh.width - 1, bottomRow = mesh.height - 1;
    std::size_t boundaryCount = 0;
    for (const SurfaceVertex& v : mesh.vertices)
        boundaryCount += v.x == 0 || v.y == 0 || v.x == right || v.y == bottomRow;
    PrintMesh out;
    FrameSurfaceInto(out, mesh, range, frame, boundaryCount);

    const Boundary boundary = BoundaryOf(mesh);
    const Bottom bottom = AddWalls(out, mesh, boundary.loop);
    // The bottom: the diagonal from the picture's bottom-right corner to its top-left splits the
    // rectangle into two right triangles with vertices on their legs.
    const auto n = static_cast<std::int32_t>(boundary.loop.size());
    const auto [bl, br, tr, tl] = boundary.cornerAt;
    Zip(bottom, Walk(n, br, bl, -1), Walk(n, tl, bl, +1));
    Zip(bottom, Walk(n, tl, tr, -1), Walk(n, br, tr, +1));
    return out;
}
