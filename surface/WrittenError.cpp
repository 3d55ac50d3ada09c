/*
 * Measures how far the samples of a height field stand, vertically, from the triangles that
 * approximate them once the corners have been rounded to floats. For one triangle it fits a plane
 * through the float corners, walks the grid samples row by row by the integer vertices, and keeps
 * the largest gap. The whole-mesh figure hands out blocks of triangles to threads through a shared
 * counter, then takes the largest of the blocks' results.
 */
#include "surface/WrittenError.h"

#include "surface/RowSpans.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using gridspans::Point;

// The plane through three written positions as z = z0 + gx (x - x0) + gy (y - y0), in double
// precision from their floats; none where they stand on one line seen from above.
struct WrittenPlane {
    double x0 = 0, y0 = 0, z0 = 0, gx = 0, gy = 0;
    bool valid = false;
    WrittenPlane(const std::array<float, 3>& a, const std::array<float, 3>& b,
                 const std::array<float, 3>& c) {
        const double ux = double(b[0]) - a[0], uy = double(b[1]) - a[1], uz = double(b[2]) - a[2];
        const double vx = double(c[0]) - a[0], vy = double(c[1]) - a[1], vz = double(c[2]) - a[2];
        // Twice the signed area seen from above, and the divisor of both slopes: at 0 the plane
        // stays invalid. Corners (0,0,0), (1,0,2), (0,1,3) give nz = 1, gx = 2, gy = 3.
        const double nz = ux * vy - uy * vx;
        if (nz == 0) return;
        x0 = a[0];
        y0 = a[1];
        z0 = a[2];
        gx = -(uy * vz - uz * vy) / nz;
        gy = -(uz * vx - ux * vz) / nz;
        valid = true;
    }
    double At(double x, double y) const { return z0 + gx * (x - x0) + gy * (y - y0); }
};

} // namespace

double WrittenTriangleError(const HeightField& field, const WrittenCorners& corners,
                            const GridToPrint& frame) {
    // Back to the spans' winding.
    const SurfaceVertex &va = *corners.vertices[0], &vb = *corners.vertices[2],
                        &vc = *corners.vertices[1];
    const WrittenPlane plane(*corners.positions[0], *corners.positions[2], *corners.positions[1]);
    if (!plane.valid) return 0;
    const Point a{va.x, va.y}, b{vb.x, vb.y}, c{vc.x, vc.y};
    // Closed spans, so samples on a side shared by two triangles are measured against both planes.
    gridspans::RowSpans<false> spans(a, b, c);
    const std::int32_t y1 = std::max({a.y, b.y, c.y});
    double worst = 0;
    for (; spans.Row() <= y1; spans.Advance()) {
        std::int64_t lo = 0, hi = 0;
        spans.Span(lo, hi);
        const auto y = static_cast<std::int32_t>(spans.Row());
        const double py = frame.topMm - frame.rowMm * double(y);
        for (std::int64_t x = lo; x <= hi; ++x) {
            // The sample's place is worked out in doubles, never rounded to float, so the corners'
            // rounding counts in the error.
            const double pz =
                frame.baseMm +
                (double(field.At(static_cast<int>(x), y)) - frame.reference) * frame.zPerHeight;
            worst = std::max(worst, std::abs(pz - plane.At(frame.columnMm * double(x), py)));
        }
    }
    return worst;
}

namespace {

double TriangleError(const HeightField& field, const SurfaceMesh& mesh,
                     std::span<const std::array<float, 3>> positions, const GridToPrint& frame,
                     const std::array<std::int32_t, 3>& t) {
    const auto a = std::size_t(t[0]), b = std::size_t(t[1]), c = std::size_t(t[2]);
    return WrittenTriangleError(field,
                                {{&mesh.vertices[a], &mesh.vertices[b], &mesh.vertices[c]},
                                 {&positions[a], &positions[b], &positions[c]}},
                                frame);
}

} // namespace

double WrittenMaxError(const HeightField& field, const SurfaceMesh& mesh,
                       std::span<const std::array<float, 3>> positions, const GridToPrint& frame,
                       int threads) {
    constexpr std::size_t block = 1 << 12;
    // Rounded up: 4097 triangles make 2 blocks, none make 0.
    const std::size_t blocks = (mesh.triangles.size() + block - 1) / block;
    // One slot per block, written only by the worker that drew it, so no lock is needed.
    std::vector<double> worst(blocks, 0);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t k; (k = next.fetch_add(1)) < blocks;) {
            const std::size_t end = std::min(mesh.triangles.size(), (k + 1) * block);
            for (std::size_t t = k * block; t < end; ++t)
                worst[k] = std::max(
                    worst[k], TriangleError(field, mesh, positions, frame, mesh.triangles[t]));
        }
    };
    {
        // Leaving this scope joins the threads, so every slot is final before the maximum is read.
        std::vector<std::jthread> pool;
        const auto workers = static_cast<std::size_t>(WorkerThreads(threads));
        try {
            // Counts from 1 because the calling thread works too. If a thread can't be started,
            // those already running and the caller still draw every block.
            for (std::size_t i = 1; i < std::min(workers, blocks); ++i) pool.emplace_back(work);
        } catch (const std::system_error&) {
        }
        work();
    }
    return worst.empty() ? 0 : *std::max_element(worst.begin(), worst.end());
}
