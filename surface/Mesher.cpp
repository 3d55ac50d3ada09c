#include "surface/Mesher.h"

#include "surface/RowSpans.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace {

using gridspans::Point;
using gridspans::RowSpans;
using Index = std::int32_t;
constexpr Index none = -1;

// Twice the signed area of (a, b, c) in grid coordinates, exact. Positive when they turn
// counter-clockwise in axes with y up; on the picture, whose rows run down, that is clockwise.
// The mesher's triangles are positive; its output is wound the other way.
inline std::int64_t Orient(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by,
                           std::int64_t cx, std::int64_t cy) {
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// Positive when d lies strictly inside the circle through a, b, c (Orient(a, b, c) > 0).
// Exact for any grid below 2^30 on a side.
inline bool InCircle(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by,
                     std::int64_t cx, std::int64_t cy, std::int64_t dx, std::int64_t dy) {
    const std::int64_t adx = ax - dx, ady = ay - dy;
    const std::int64_t bdx = bx - dx, bdy = by - dy;
    const std::int64_t cdx = cx - dx, cdy = cy - dy;
    const __int128 alift = __int128(adx) * adx + __int128(ady) * ady;
    const __int128 blift = __int128(bdx) * bdx + __int128(bdy) * bdy;
    const __int128 clift = __int128(cdx) * cdx + __int128(cdy) * cdy;
    const __int128 det = alift * (__int128(bdx) * cdy - __int128(cdx) * bdy) +
                         blift * (__int128(cdx) * ady - __int128(adx) * cdy) +
                         clift * (__int128(adx) * bdy - __int128(bdx) * ady);
    return det > 0;
}

// The plane through three samples, z = z0 + gx (x - x0) + gy (y - y0).
struct Plane {
    double x0, y0, z0, gx, gy;
    Plane(Point a, float za, Point b, float zb, Point c, float zc) {
        const double ux = b.x - a.x, uy = b.y - a.y, uz = double(zb) - za;
        const double vx = c.x - a.x, vy = c.y - a.y, vz = double(zc) - za;
        const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        x0 = a.x;
        y0 = a.y;
        z0 = za;
        gx = -nx / nz;
        gy = -ny / nz;
    }
    double At(double x, double y) const { return z0 + gx * (x - x0) + gy * (y - y0); }
};

// Four samples of a type in one vector.
template <typename Sample> struct Lanes;
template <> struct Lanes<float> { using Four = float __attribute__((vector_size(16))); };
template <> struct Lanes<std::uint16_t> {
    using Four = std::uint16_t __attribute__((vector_size(8)));
};
template <> struct Lanes<std::uint8_t> {
    using Four = std::uint8_t __attribute__((vector_size(4)));
};

// Bounds below and above on the largest |row[i] - (z + g i)| for i in [0, n): that value in
// single precision, by four lanes twice, less and plus what single precision can have lost.
struct RowBound {
    double below, above;
};
template <typename Sample>
inline RowBound RowMaxBound(const Sample* row, std::int64_t n, double z, double g) {
    using F4 = float __attribute__((vector_size(16)));
    const float zf = static_cast<float>(z), gf = static_cast<float>(g);
    const F4 zv = {zf, zf, zf, zf}, gv = {gf, gf, gf, gf}, eight = {8, 8, 8, 8};
    F4 offset0 = {0, 1, 2, 3}, offset1 = {4, 5, 6, 7};
    F4 best0 = {0, 0, 0, 0}, best1 = best0;
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        typename Lanes<Sample>::Four s0, s1;
        std::memcpy(&s0, row + i, sizeof s0);
        std::memcpy(&s1, row + i + 4, sizeof s1);
        const F4 h0 = __builtin_convertvector(s0, F4), h1 = __builtin_convertvector(s1, F4);
        const F4 d0 = h0 - (zv + gv * offset0), d1 = h1 - (zv + gv * offset1);
        const F4 e0 = d0 < 0 ? -d0 : d0, e1 = d1 < 0 ? -d1 : d1;
        best0 = e0 > best0 ? e0 : best0;
        best1 = e1 > best1 ? e1 : best1;
        offset0 += eight;
        offset1 += eight;
    }
    float m = 0;
    for (int k = 0; k < 4; ++k) m = std::max({m, best0[k], best1[k]});
    for (; i < n; ++i) {
        const float d = float(row[i]) - (zf + gf * float(i));
        m = std::max(m, d < 0 ? -d : d);
    }
    // Each of the few single-precision steps rounds by at most half an ulp of a value no
    // larger than |z| + |g| n + m: a few such ulps, generously, 2^-20 of it.
    const double scale = double(m) + std::abs(z) + std::abs(g) * double(n) + 1.0;
    return {double(m) - scale * 0x1p-20, double(m) + scale * 0x1p-20};
}

// One tile of the field: the samples of [x0, x1] x [y0, y1]. With fixed sides, the vertices on
// its sides are given (each side in the order its boundary edge runs, corners left out) and no
// sample on a side is inserted: each side was meshed on its own, as a line. Otherwise the sides
// are meshed like the inside.
// A tile of an earlier mesh of the field: its first sample and its triangles, what a wider tile
// over it costs being about the triangles of those it covers.
struct TileCount {
    Index x0 = 0, y0 = 0;
    std::size_t triangles = 0;
};

struct Tile {
    Index x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool fixedSides = false;
    std::array<std::vector<Point>, 4> sides; // top, right, bottom, left
    std::vector<Point> seeds;                // inserted first, whatever their error
};

struct TileMesh {
    std::vector<Point> points;
    std::vector<Index> corner; // 3 per triangle, in the internal winding
};

// Samples are read as Sample, which holds each of them exactly: whole numbers as 8 or 16 bits
// take a quarter or half of the memory traffic of floats.
template <typename Sample> class Mesher {
public:
    Mesher(const Sample* samples, Index rowLength, const Tile& tile, double maxError,
           std::int64_t triangleCap, const CellMask* validCells,
           const std::atomic<bool>* stopped = nullptr)
        : width(rowLength), z(samples), threshold(maxError), maxTriangles(triangleCap),
          valid(validCells), stop(stopped), cx0(tile.fixedSides ? tile.x0 + 1 : tile.x0),
          cy0(tile.fixedSides ? tile.y0 + 1 : tile.y0),
          cx1(tile.fixedSides ? tile.x1 - 1 : tile.x1),
          cy1(tile.fixedSides ? tile.y1 - 1 : tile.y1) {}

    TileMesh Run(const Tile& tile) {
        AddVertex({tile.x0, tile.y0});
        AddVertex({tile.x1, tile.y0});
        AddVertex({tile.x1, tile.y1});
        AddVertex({tile.x0, tile.y1});
        const Index t0 = AddTriangle(0, 1, 2), t1 = AddTriangle(0, 2, 3);
        Link(3 * t0 + 2, 3 * t1);
        for (int side = 0; side < 4; ++side) InsertSide(side, tile.sides[side]);
        for (const Point& p : tile.seeds) {
            if (TriangleCount() + 2 > maxTriangles) break;
            InsertSeed(p);
        }
        for (Index t = 0; t < TriangleCount(); ++t) Scan(t);
        // An insertion adds two triangles, or one on the rectangle's side.
        while (!heap.empty() && TriangleCount() + 2 <= maxTriangles &&
               !(stop && stop->load(std::memory_order_relaxed))) {
            const Index t = heap.front().triangle;
            Insert(t, candidate[t]);
            RescanTouched();
        }
        if (valid) PreferValidDiagonals();
        return {std::move(points), std::move(corner)};
    }

private:
    const Index width;
    const Sample* z;
    const double threshold;
    const std::int64_t maxTriangles;
    const CellMask* const valid;
    const std::atomic<bool>* const stop;
    const Index cx0, cy0, cx1, cy1; // the samples that may be inserted
    Index lastSeed = 0;             // the triangle the last seed went into

    std::vector<Point> points;
    std::vector<Index> corner;    // 3 per triangle: the vertex each halfedge starts at
    std::vector<Index> opposite;  // 3 per triangle: the twin halfedge, or none on the boundary
    std::vector<Index> candidate; // per triangle: that sample's point, as x + y * width
    std::vector<Index> heapPos;   // per triangle: its place in the heap, or none
    struct Entry {
        float error; // the triangle's worst sample's distance
        Index triangle;
    };
    std::vector<Entry> heap; // triangles whose error is above the threshold, worst first
    std::vector<Index> touched;
    struct RowSpan {
        std::int64_t lo, hi, y;
        double zl, above;
    };
    std::vector<RowSpan> rows;
    std::vector<Index> pending;

    Index TriangleCount() const { return static_cast<Index>(candidate.size()); }
    static Index Next(Index e) { return e % 3 == 2 ? e - 2 : e + 1; }
    static Index Prev(Index e) { return e % 3 == 0 ? e + 2 : e - 1; }

    Index AddVertex(Point p) {
        points.push_back(p);
        return static_cast<Index>(points.size() - 1);
    }
    Index AddTriangle(Index a, Index b, Index c) {
        const Index t = TriangleCount();
        corner.insert(corner.end(), {a, b, c});
        opposite.insert(opposite.end(), {none, none, none});
        candidate.push_back(none);
        heapPos.push_back(none);
        return t;
    }
    void SetTriangle(Index t, Index a, Index b, Index c) {
        corner[3 * t] = a;
        corner[3 * t + 1] = b;
        corner[3 * t + 2] = c;
    }
    void Link(Index e, Index o) {
        opposite[e] = o;
        if (o != none) opposite[o] = e;
    }
    std::int64_t OrientOf(Index a, Index b, Point p) const {
        return Orient(points[a].x, points[a].y, points[b].x, points[b].y, p.x, p.y);
    }
    float Height(Point p) const {
        return static_cast<float>(
            z[static_cast<std::size_t>(p.y) * static_cast<std::size_t>(width) +
              static_cast<std::size_t>(p.x)]);
    }

    // The seeds are located by walking from the last one's triangle towards each (a visibility
    // walk, which ends in a Delaunay triangulation); they come in row order, so the walks are
    // short.
    void InsertSeed(Point p) {
        Index t = lastSeed;
        for (bool moved = true; moved;) {
            moved = false;
            for (Index e = 3 * t; e < 3 * t + 3 && !moved; ++e)
                if (OrientOf(corner[e], corner[Next(e)], p) < 0 && opposite[e] != none) {
                    t = opposite[e] / 3;
                    moved = true;
                }
        }
        lastSeed = t;
        for (Index e = 3 * t; e < 3 * t + 3; ++e)
            if (points[corner[e]].x == p.x && points[corner[e]].y == p.y) return;
        Insert(t, p.x + p.y * width);
        touched.clear();
    }

    // The given points of a side, in the order its boundary edge runs from corner `side`:
    // each splits the boundary edge from the one before.
    void InsertSide(int side, const std::vector<Point>& along) {
        if (along.empty()) return;
        Index e = none;
        for (Index h = 0; h < Index(corner.size()) && e == none; ++h)
            if (corner[h] == side && opposite[h] == none) e = h;
        for (const Point& p : along) {
            const Index v = AddVertex(p);
            SplitEdge(e, v);
            while (!pending.empty()) {
                const Index f = pending.back();
                pending.pop_back();
                Legalise(f);
            }
            e = none;
            for (Index t : touched)
                for (Index h = 3 * t; h < 3 * t + 3; ++h)
                    if (corner[h] == v && opposite[h] == none) e = h;
            touched.clear();
        }
    }

    // Inserts the sample into triangle t, which holds it (on an edge or inside, not at a
    // vertex), then flips edges until the triangulation is Delaunay again.
    void Insert(Index t, Index sample) {
        const Point p{sample % width, sample / width};
        const Index v = AddVertex(p);
        const Index e0 = 3 * t;
        Index onEdge = none;
        for (Index e = e0; e < e0 + 3; ++e)
            if (OrientOf(corner[e], corner[Next(e)], p) == 0) onEdge = e;
        if (onEdge == none) {
            SplitTriangle(t, v);
        } else {
            SplitEdge(onEdge, v);
        }
        while (!pending.empty()) {
            const Index e = pending.back();
            pending.pop_back();
            Legalise(e);
        }
    }

    // (a, b, c) becomes (a, b, v), (b, c, v), (c, a, v).
    void SplitTriangle(Index t, Index v) {
        const Index a = corner[3 * t], b = corner[3 * t + 1], c = corner[3 * t + 2];
        const Index hbc = opposite[3 * t + 1], hca = opposite[3 * t + 2];
        const Index t1 = AddTriangle(b, c, v), t2 = AddTriangle(c, a, v);
        SetTriangle(t, a, b, v);
        Link(3 * t + 1, 3 * t1 + 2);
        Link(3 * t1 + 1, 3 * t2 + 2);
        Link(3 * t2 + 1, 3 * t + 2);
        Link(3 * t1, hbc);
        Link(3 * t2, hca);
        touched.insert(touched.end(), {t, t1, t2});
        pending.insert(pending.end(), {3 * t, 3 * t1, 3 * t2});
    }

    // v lies on halfedge e = a -> b of (a, b, c), strictly between a and b: (a, v, c),
    // (v, b, c), and on the other side of the edge, if any, (b, v, d), (v, a, d).
    void SplitEdge(Index e, Index v) {
        const Index t = e / 3;
        const Index a = corner[e], b = corner[Next(e)], c = corner[Prev(e)];
        const Index hbc = opposite[Next(e)], hca = opposite[Prev(e)];
        const Index o = opposite[e];
        const Index tb = AddTriangle(v, b, c);
        SetTriangle(t, a, v, c);
        Link(3 * t + 1, 3 * tb + 2);
        Link(3 * t + 2, hca);
        Link(3 * tb + 1, hbc);
        touched.insert(touched.end(), {t, tb});
        pending.insert(pending.end(), {3 * t + 2, 3 * tb + 1});
        if (o == none) {
            opposite[3 * t] = none;
            opposite[3 * tb] = none;
            return;
        }
        const Index u = o / 3;
        const Index d = corner[Prev(o)];
        const Index hbd = opposite[Prev(o)], hda = opposite[Next(o)];
        const Index ud = AddTriangle(v, a, d);
        SetTriangle(u, b, v, d);
        Link(3 * u + 1, 3 * ud + 2);
        Link(3 * u + 2, hbd);
        Link(3 * ud + 1, hda);
        Link(3 * t, 3 * ud);
        Link(3 * tb, 3 * u);
        touched.insert(touched.end(), {u, ud});
        pending.insert(pending.end(), {3 * u + 2, 3 * ud + 1});
    }

    // e = a -> b in (a, b, p), p the new vertex; flips ab to pq when q, across it, lies inside
    // the circle through a, b, p, and goes on with the two edges that then face p.
    void Legalise(Index e) {
        const Index o = opposite[e];
        if (o == none) return;
        const Index en = Next(e), ep = Prev(e), on = Next(o), op = Prev(o);
        const Index a = corner[e], b = corner[en], p = corner[ep], q = corner[op];
        const Point pa = points[a], pb = points[b], pp = points[p], pq = points[q];
        if (!InCircle(pa.x, pa.y, pb.x, pb.y, pp.x, pp.y, pq.x, pq.y)) return;
        Flip(e);
        touched.push_back(o / 3);
        pending.push_back(e);
        pending.push_back(on);
    }

    // e = a -> b in (a, b, p), its twin in (b, a, q): the two become (q, b, p) and (p, a, q).
    void Flip(Index e) {
        const Index o = opposite[e];
        const Index ep = Prev(e), op = Prev(o);
        const Index p = corner[ep], q = corner[op];
        const Index hop = opposite[op], hep = opposite[ep];
        corner[e] = q;
        corner[o] = p;
        Link(e, hop);
        Link(o, hep);
        Link(ep, op);
    }

    bool Missing(Index v) const { return !valid->Valid(points[v].x, points[v].y); }

    // Where a unit square of the grid is split by the diagonal from a cell without a height while
    // the other diagonal joins two cells with one, the other diagonal: both splits are Delaunay
    // (the four corners lie on one circle), the new triangles hold no sample but their corners,
    // and the one of three cells with heights survives the surgery on missing cells. Each flip
    // takes away an edge with a missing end and adds none, so the passes end.
    void PreferValidDiagonals() {
        for (bool flipped = true; flipped;) {
            flipped = false;
            for (Index e = 0; e < Index(corner.size()); ++e) {
                const Index o = opposite[e];
                if (o == none || o < e) continue;
                const Index a = corner[e], b = corner[Next(e)], p = corner[Prev(e)],
                            q = corner[Prev(o)];
                if (!(Missing(a) || Missing(b)) || Missing(p) || Missing(q)) continue;
                const auto [x0, x1] =
                    std::minmax({points[a].x, points[b].x, points[p].x, points[q].x});
                const auto [y0, y1] =
                    std::minmax({points[a].y, points[b].y, points[p].y, points[q].y});
                if (x1 - x0 != 1 || y1 - y0 != 1) continue;
                Flip(e);
                flipped = true;
            }
        }
    }

    void RescanTouched() {
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        for (Index t : touched) Scan(t);
        touched.clear();
    }

    // Finds the triangle's worst sample, first in row order among equals, and files the
    // triangle in the heap by it.
    void Scan(Index t) {
        const Index ia = corner[3 * t], ib = corner[3 * t + 1], ic = corner[3 * t + 2];
        const Point a = points[ia], b = points[ib], c = points[ic];
        const Plane plane(a, Height(a), b, Height(b), c, Height(c));
        RowSpans<false> spans(a, b, c);
        const Index y1 = std::max({a.y, b.y, c.y});
        // First every row's bound in single precision; then the exact distances, in double
        // precision, only on the rows that may hold the worst sample. The first of equals in
        // row order wins.
        rows.clear();
        double floor = 0;
        for (; spans.Row() <= y1; spans.Advance()) {
            std::int64_t lo, hi;
            spans.Span(lo, hi);
            const std::int64_t y = spans.Row();
            if (y < cy0 || y > cy1) continue;
            lo = std::max<std::int64_t>(lo, cx0);
            hi = std::min<std::int64_t>(hi, cx1);
            if (lo > hi) continue;
            const Sample* row = z + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
            const double zl = plane.At(double(lo), double(y));
            const RowBound bound = RowMaxBound(row + lo, hi - lo + 1, zl, plane.gx);
            floor = std::max(floor, bound.below);
            rows.push_back({lo, hi, y, zl, bound.above});
        }
        double worst = 0;
        Index best = none;
        for (const RowSpan& r : rows) {
            if (r.above < floor) continue;
            const Sample* row = z + static_cast<std::size_t>(r.y) * static_cast<std::size_t>(width);
            for (std::int64_t x = r.lo; x <= r.hi; ++x) {
                const double d = double(row[x]) - (r.zl + plane.gx * double(x - r.lo));
                const double e = d < 0 ? -d : d;
                if (e > worst) {
                    worst = e;
                    best = static_cast<Index>(x + r.y * width);
                }
            }
        }
        // At a vertex the plane misses its own sample by rounding only: nothing to insert.
        if (best != none) {
            const Point p{best % width, best / width};
            for (const Point& q : {a, b, c})
                if (q.x == p.x && q.y == p.y) best = none;
        }
        candidate[t] = best;
        const bool above = best != none && worst > threshold;
        const Index at = heapPos[t];
        if (above) {
            const Entry entry{static_cast<float>(worst), t};
            if (at == none) {
                heap.push_back(entry);
                SiftUp(heap.size() - 1, entry);
            } else if (Before(entry, heap[at])) {
                SiftUp(std::size_t(at), entry);
            } else {
                SiftDown(std::size_t(at), entry);
            }
        } else if (at != none) {
            Remove(std::size_t(at));
        }
    }

    // A four-way heap holding each key with its triangle: a level's children share a cache
    // line and a comparison reads no other array. It orders by error and, among equal errors,
    // by triangle number, so that its order depends on nothing but the insertions.
    static bool Before(const Entry& a, const Entry& b) {
        return a.error > b.error || (a.error == b.error && a.triangle < b.triangle);
    }
    void Place(std::size_t i, const Entry& entry) {
        heap[i] = entry;
        heapPos[entry.triangle] = static_cast<Index>(i);
    }
    void SiftUp(std::size_t i, const Entry& entry) {
        while (i > 0) {
            const std::size_t parent = (i - 1) / 4;
            if (!Before(entry, heap[parent])) break;
            Place(i, heap[parent]);
            i = parent;
        }
        Place(i, entry);
    }
    void SiftDown(std::size_t i, const Entry& entry) {
        const std::size_t n = heap.size();
        for (;;) {
            const std::size_t first = 4 * i + 1;
            if (first >= n) break;
            std::size_t child = first;
            for (std::size_t c = first + 1; c < std::min(first + 4, n); ++c)
                if (Before(heap[c], heap[child])) child = c;
            if (!Before(heap[child], entry)) break;
            Place(i, heap[child]);
            i = child;
        }
        Place(i, entry);
    }
    void Remove(std::size_t i) {
        const Index t = heap[i].triangle;
        const Entry last = heap.back();
        heap.pop_back();
        heapPos[t] = none;
        if (last.triangle == t) return;
        if (i > 0 && Before(last, heap[(i - 1) / 4]))
            SiftUp(i, last);
        else
            SiftDown(i, last);
    }
};

int ThreadCount(int requested) {
    return WorkerThreads(requested);
}

// Runs job(0) .. job(count - 1) on up to `threads` threads; the first exception, in job order,
// is rethrown once all have stopped.
template <typename Job> void ForEach(std::size_t count, int threads, const Job& job) {
    std::vector<std::exception_ptr> failures(count);
    std::atomic<std::size_t> next{0};
    // After a failure no job is taken up: every job before it already has been, so the first
    // failure in job order is the same, and failures out of memory do not pile up (each one held
    // may be in the runtime's small emergency store, whose exhaustion ends the process).
    std::atomic<bool> failed{false};
    const auto work = [&] {
        for (std::size_t k; !failed.load() && (k = next.fetch_add(1)) < count;) {
            try {
                job(k);
            } catch (...) {
                failures[k] = std::current_exception();
                failed.store(true);
            }
        }
    };
    {
        std::vector<std::jthread> pool;
        const auto workers = static_cast<std::size_t>(std::max(1, threads));
        // Where no more threads can be started (an address-space limit), the ones there are do
        // the work: this one at least.
        try {
            for (std::size_t i = 1; i < std::min(workers, count); ++i) pool.emplace_back(work);
        } catch (const std::system_error&) {
        }
        work();
    }
    for (const auto& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

// Runs each(begin, end) over [0, n) in fixed blocks on up to `threads` threads: a pass over
// every sample of a large field, which on one thread would hold the others up.
template <typename Each> void ForEachBlock(std::size_t n, int threads, const Each& each) {
    constexpr std::size_t block = std::size_t(1) << 20;
    ForEach((n + block - 1) / block, threads,
            [&](std::size_t k) { each(k * block, std::min(n, (k + 1) * block)); });
}

// The smallest and the largest of [z, z + n), n > 0, by four lanes twice: std::minmax_element
// compares one sample at a time, at a third of the speed. Where given, beyond is set when a
// sample is not finite or is beyond 1e30 (the smallest and largest then mean nothing): the
// field's check in the same pass over its samples.
template <typename Sample>
std::pair<float, float> RangeOf(const Sample* z, std::size_t n, bool* beyond = nullptr) {
    using F4 = float __attribute__((vector_size(16)));
    using I4 = std::int32_t __attribute__((vector_size(16)));
    const auto first = float(z[0]);
    const F4 limit = {1e30f, 1e30f, 1e30f, 1e30f};
    F4 lo0 = {first, first, first, first}, hi0 = lo0, lo1 = lo0, hi1 = lo0;
    I4 within = {-1, -1, -1, -1};
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        typename Lanes<Sample>::Four s0, s1;
        std::memcpy(&s0, z + i, sizeof s0);
        std::memcpy(&s1, z + i + 4, sizeof s1);
        const F4 h0 = __builtin_convertvector(s0, F4), h1 = __builtin_convertvector(s1, F4);
        lo0 = h0 < lo0 ? h0 : lo0;
        lo1 = h1 < lo1 ? h1 : lo1;
        hi0 = h0 > hi0 ? h0 : hi0;
        hi1 = h1 > hi1 ? h1 : hi1;
        // Not-a-number fails both comparisons.
        within &= (h0 <= limit) & (h0 >= -limit) & (h1 <= limit) & (h1 >= -limit);
    }
    float lo = first, hi = first;
    bool finite = true;
    for (int k = 0; k < 4; ++k) {
        lo = std::min({lo, lo0[k], lo1[k]});
        hi = std::max({hi, hi0[k], hi1[k]});
        finite = finite && within[k] != 0;
    }
    for (; i < n; ++i) {
        lo = std::min(lo, float(z[i]));
        hi = std::max(hi, float(z[i]));
        finite = finite && std::abs(float(z[i])) <= 1e30f;
    }
    if (beyond && !finite) *beyond = true;
    return {lo, hi};
}

// std::minmax_element's answer (the first smallest, the last largest) over [z, z + n), by
// blocks on the threads, each block's joined in order. Every sample is finite (CheckField) and
// held exactly as a float, so the first smallest is the first equal to the smallest value, the
// last largest the last equal to the largest (a zero of either sign equal to the other). Where
// given, beyond is set as RangeOf sets it, the answer then meaning nothing. The blocks are a
// core's cache: the search for the extremes reads a block again where the range left it.
template <typename Sample>
std::pair<const Sample*, const Sample*> MinMaxOf(const Sample* z, std::size_t n, int threads,
                                                 std::atomic<bool>* beyond = nullptr) {
    constexpr std::size_t block = std::size_t(1) << 17;
    std::vector<std::pair<const Sample*, const Sample*>> parts((n + block - 1) / block);
    ForEach(parts.size(), threads, [&](std::size_t k) {
        const Sample *begin = z + k * block, *end = z + std::min(n, (k + 1) * block);
        bool outside = false;
        const std::pair<float, float> range =
            RangeOf(begin, std::size_t(end - begin), beyond ? &outside : nullptr);
        if (outside) {
            beyond->store(true);
            parts[k] = {begin, begin};
            return;
        }
        const float lo = range.first, hi = range.second;
        const auto low = std::find_if(begin, end, [lo](Sample v) { return float(v) == lo; });
        const Sample* high = end - 1;
        while (float(*high) != hi) --high;
        parts[k] = {low, high};
    });
    std::pair<const Sample*, const Sample*> best{z, z};
    for (const auto& [lo, hi] : parts) {
        if (*lo < *best.first) best.first = lo;
        if (!(*hi < *best.second)) best.second = hi;
    }
    return best;
}

struct ErrorSum {
    double max = 0, sumSquares = 0;
};

// Adds the vertical distance of each sample that a triangle owns to its plane.
// The triangle's corners in the output's winding.
void MeasureTriangle(const HeightField& field, const SurfaceVertex& va, const SurfaceVertex& vc,
                     const SurfaceVertex& vb, ErrorSum& part) {
    const auto width = static_cast<std::size_t>(field.width);
    // Back to the internal winding, which the spans expect.
    const Point a{va.x, va.y}, b{vb.x, vb.y}, c{vc.x, vc.y};
    const Plane plane(a, va.z, b, vb.z, c, vc.z);
    RowSpans<true> spans(a, b, c);
    const std::int32_t y1 = std::max({a.y, b.y, c.y});
    for (; spans.Row() <= y1; spans.Advance()) {
        std::int64_t lo, hi;
        spans.Span(lo, hi);
        const std::int64_t y = spans.Row();
        const auto measureRow = [&](const auto* row) {
            for (std::int64_t x = lo; x <= hi; ++x) {
                const double d = double(row[x]) - plane.At(double(x), double(y));
                part.max = std::max(part.max, std::abs(d));
                part.sumSquares += d * d;
            }
        };
        const std::size_t start = std::size_t(y) * width;
        if (field.z.empty())
            measureRow(field.bytes.data() + start);
        else
            measureRow(field.z.data() + start);
    }
}

// A result of ForEachInOrder's as it is made, or what making it threw.
template <typename Result> struct Made {
    std::optional<Result> result;
    std::exception_ptr failure;
    bool ready = false;
};

template <typename Make> auto MakeOne(const Make& make, std::size_t k) {
    Made<decltype(make(k))> made;
    try {
        made.result.emplace(make(k));
    } catch (...) {
        made.failure = std::current_exception();
    }
    return made;
}

// ForEachInOrder where its window holds every result: each is made on the threads as they come
// free (in `order` where given, a permutation of 0 .. count - 1), then they are taken in order.
// With no result waited for one by one, the calling thread makes them too, and no thread is woken
// for each (a 8192² field's mesh on 15 threads: a quarter of the voluntary context switches).
// After a failure none after it in order is made; those before it are, then taken, and the
// first failure in order is rethrown, as ForEachInOrder does.
template <typename Make, typename Take>
void MakeAllThenTake(std::size_t count, int threads, const Make& make, const Take& take,
                     const std::vector<std::size_t>& order) {
    std::vector<Made<decltype(make(std::size_t{}))>> slots(count);
    std::atomic<std::size_t> firstFailure{count};
    ForEach(count, threads, [&](std::size_t i) {
        const std::size_t k = order.size() == count ? order[i] : i;
        if (k > firstFailure.load()) return;
        slots[k] = MakeOne(make, k);
        if (!slots[k].failure) return;
        for (std::size_t seen = firstFailure.load();
             k < seen && !firstFailure.compare_exchange_weak(seen, k);) {
        }
    });
    const std::size_t failed = firstFailure.load();
    for (std::size_t k = 0; k < failed; ++k) {
        take(std::move(*slots[k].result));
        slots[k] = {};
    }
    if (failed < count) std::rethrow_exception(slots[failed].failure);
}

// Runs make(0) .. make(count - 1) on up to `threads` threads and hands each result to take on
// the calling thread, in order, with at most `window` made ahead of the one taken, so that what
// is held at once is bounded by the window and not by the count. The first failure in order
// (make's, or take's) is rethrown once every thread has stopped. A thread is woken only when
// what it waits for has come (the result it takes next; a free place in the window), and after
// the lock is let go: with many small results a wake-up for each of them on every thread cost
// more than making them. Where the window holds them all, the threads may make them in another
// order (a permutation of 0 .. count - 1); they are taken in theirs all the same.
template <typename Make, typename Take>
void ForEachInOrder(std::size_t count, int threads, std::size_t window, const Make& make,
                    const Take& take, const std::vector<std::size_t>& order = {}) {
    if (window >= count && threads > 1) {
        MakeAllThenTake(count, threads, make, take, order);
        return;
    }
    using Slot = Made<decltype(make(std::size_t{}))>;
    std::vector<Slot> slots(std::max<std::size_t>(1, window));
    std::mutex mutex;
    std::condition_variable readied, freed;
    std::size_t next = 0, taken = 0;
    bool failed = false;
    bool awaited = false; // the caller waits for slot `taken`
    int blocked = 0;      // the workers waiting for a free place
    const auto work = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            const auto room = [&] {
                return failed || next >= count || next < taken + slots.size();
            };
            if (!room()) {
                ++blocked;
                freed.wait(lock, room);
                --blocked;
            }
            if (failed || next >= count) return;
            const std::size_t k = next++;
            lock.unlock();
            Slot made = MakeOne(make, k);
            lock.lock();
            made.ready = true;
            slots[k % slots.size()] = std::move(made);
            if (k == taken && awaited) {
                lock.unlock();
                readied.notify_one();
                lock.lock();
            }
        }
    };
    std::exception_ptr failure;
    {
        std::vector<std::jthread> pool;
        // Where no thread can be started (an address-space limit), this one does the work.
        try {
            for (int i = 0; i < threads && threads > 1 && std::size_t(i) < count; ++i)
                pool.emplace_back(work);
        } catch (const std::system_error&) {
        }
        for (std::size_t k = 0; k < count && !failure; ++k) {
            Slot slot;
            if (pool.empty()) {
                slot = MakeOne(make, k);
            } else {
                std::unique_lock lock(mutex);
                awaited = true;
                readied.wait(lock, [&] { return slots[k % slots.size()].ready; });
                awaited = false;
                slot = std::move(slots[k % slots.size()]);
                slots[k % slots.size()] = Slot{};
                ++taken;
                const bool wake = blocked > 0;
                lock.unlock();
                if (wake) freed.notify_one();
            }
            try {
                if (slot.failure) std::rethrow_exception(slot.failure);
                take(std::move(*slot.result));
            } catch (...) {
                failure = std::current_exception();
            }
        }
        {
            const std::lock_guard lock(mutex);
            failed = true;
        }
        freed.notify_all();
    }
    if (failure) std::rethrow_exception(failure);
}

// The samples strictly between two vertices of a straight line of samples, at sample i of the
// line at(i), that must be vertices too for the line between them to be within maxError:
// the worst is split off until none is left, the first of equals first. Appends positions
// (0 < i < n), in order.
template <typename At>
void SimplifyLine(const At& at, Index n, double maxError, const std::vector<Index>& forced,
                  std::vector<Index>& out) {
    std::vector<Index> cuts{0};
    cuts.insert(cuts.end(), forced.begin(), forced.end());
    cuts.push_back(n);
    std::vector<std::pair<Index, Index>> stack;
    for (std::size_t k = cuts.size() - 1; k > 0; --k) stack.emplace_back(cuts[k - 1], cuts[k]);
    while (!stack.empty()) {
        const auto [i, j] = stack.back();
        stack.pop_back();
        const double zi = at(i), zj = at(j);
        double worst = maxError;
        Index split = none;
        for (Index t = i + 1; t < j; ++t) {
            const double d = std::abs(at(t) - (zi + (zj - zi) * double(t - i) / double(j - i)));
            if (d > worst) {
                worst = d;
                split = t;
            }
        }
        if (split == none) {
            if (j < n) out.push_back(j);
            continue;
        }
        stack.emplace_back(split, j);
        stack.emplace_back(i, split);
    }
}

// The seeds, inserted before any sample by its error: the first sample of the largest and of
// the smallest height (unless a corner, or the field is flat), then, where cells have no height,
// the mask's boundary (Mesher.h), in row order, each once.
// lowest and highest: the positions of MinMaxOf's answer.
std::vector<Point> SeedsOf(const HeightField& field, std::size_t lowest, std::size_t highest,
                           const CellMask* valid) {
    const Index w = field.width, h = field.height;
    std::vector<Point> seeds;
    const auto isCorner = [&](Point p) {
        return (p.x == 0 || p.x == w - 1) && (p.y == 0 || p.y == h - 1);
    };
    const auto at = [&](std::size_t i) {
        return field.z.empty() ? float(field.bytes[i]) : field.z[i];
    };
    if (at(lowest) < at(highest))
        for (const std::size_t it : {highest, lowest}) {
            const auto i = static_cast<Index>(it);
            const Point p{i % w, i / w};
            if (!isCorner(p)) seeds.push_back(p);
        }
    if (!valid || valid->Width() != w || valid->Height() != h) return seeds;
    std::vector<Index> boundary;
    valid->ForEachInvalid([&](int x, int y) {
        bool bordersValid = false;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= w || ny >= h || !valid->Valid(nx, ny)) continue;
                bordersValid = true;
                boundary.push_back(ny * w + nx);
            }
        if (bordersValid) boundary.push_back(y * w + x);
    });
    std::sort(boundary.begin(), boundary.end());
    boundary.erase(std::unique(boundary.begin(), boundary.end()), boundary.end());
    const std::vector<Point> extremes = seeds;
    for (const Index i : boundary) {
        const Point p{i % w, i / w};
        const bool taken = std::any_of(extremes.begin(), extremes.end(),
                                       [&](Point q) { return q.x == p.x && q.y == p.y; });
        if (!taken && !isCorner(p)) seeds.push_back(p);
    }
    return seeds;
}

// The threads for the tiles' sides: a line costs a few nanoseconds a sample, and a thread's start
// tens of microseconds, so that a small field's few thousand samples on lines are done sooner by
// one thread than by starting the others.
int SideThreads(Index w, Index h, Index nx, Index ny, int threads) {
    constexpr std::int64_t samplesPerThread = std::int64_t(1) << 14;
    const std::int64_t onLines = std::int64_t(ny + 1) * w + std::int64_t(nx + 1) * h;
    return int(std::clamp<std::int64_t>(onLines / samplesPerThread, 1, threads));
}

// A wider mesh's tiles, of `size` samples a side, nx by ny, the costliest first (by the triangles
// of the earlier mesh's tiles over each, the first of equals first), so that the last to be made
// are the quickest: a few wide tiles on many threads otherwise wait for one started last. None
// where there is no earlier mesh or no use for an order.
std::vector<std::size_t> CostliestFirst(const std::vector<TileCount>& earlier, Index size, Index nx,
                                        Index ny, bool wanted) {
    if (!wanted || earlier.empty()) return {};
    std::vector<std::size_t> cost(std::size_t(nx) * std::size_t(ny), 0);
    for (const TileCount& t : earlier)
        cost[std::size_t(std::min(t.y0 / size, ny - 1)) * std::size_t(nx) +
             std::size_t(std::min(t.x0 / size, nx - 1))] += t.triangles;
    std::vector<std::size_t> order(cost.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return cost[a] > cost[b]; });
    return order;
}

template <typename Sample>
// NOLINTNEXTLINE(readability-function-size,readability-function-cognitive-complexity): the mesher's core, one loop of greedy insertion over the tiles with the queue, the triangulation and the scan of each new triangle's samples sharing its locals; split, the hot loop would pass them through calls
void MeshField(const HeightField& field, const Sample* z, const std::vector<Point>& seeds,
               const std::vector<TileCount>& earlier, const TriangulateOptions& options,
               bool measure, std::size_t ahead, const SurfaceTileSink& finished,
               const std::function<void(SurfaceTile&)>& prepare) {
    const Index w = field.width, h = field.height;
    const auto height = [&](Index x, Index y) {
        return double(z[std::size_t(y) * std::size_t(w) + std::size_t(x)]);
    };

    // A cap on the triangles is shared out greedily over the whole field: one tile, its sides
    // free. Otherwise square tiles, their sides meshed first as lines, then their insides in
    // parallel; the tiles depend on the field's size alone.
    const bool tiled =
        options.tileSize > 0 && options.maxTriangles == std::numeric_limits<std::int64_t>::max();
    const Index size = tiled ? std::max(2, options.tileSize) : std::max(w, h);
    const Index nx = (w - 2) / size + 1, ny = (h - 2) / size + 1;
    const auto X = [&](Index k) { return std::min(k * size, w - 1); };
    const auto Y = [&](Index j) { return std::min(j * size, h - 1); };
    std::vector<Tile> tiles(std::size_t(nx) * std::size_t(ny));
    for (Index j = 0; j < ny; ++j)
        for (Index k = 0; k < nx; ++k) {
            Tile& t = tiles[std::size_t(j) * nx + k];
            t.x0 = X(k);
            t.x1 = X(k + 1);
            t.y0 = Y(j);
            t.y1 = Y(j + 1);
            t.fixedSides = tiled;
        }
    if (!tiled) {
        tiles.front().seeds = seeds;
    } else {
        // A seed inside a tile is that tile's; one on a side is a vertex of the side's line,
        // each side once, shared by the tiles on either side of it.
        const auto onLine = [&](Index v, Index last) { return v % size == 0 || v == last; };
        const auto tileOf = [&](Index v, Index n) { return std::min(v / size, n - 1); };
        // forced[line][tile along it]: positions from the segment's start, in order
        std::vector<std::vector<Index>> rowsForced(std::size_t(ny + 1) * nx),
            columnsForced(std::size_t(nx + 1) * ny);
        const auto lineOf = [&](Index v, Index n, Index last) { return v == last ? n : v / size; };
        for (const Point& p : seeds) {
            const bool row = onLine(p.y, h - 1), column = onLine(p.x, w - 1);
            if (row && column) continue; // a corner of tiles: a vertex already
            if (row)
                rowsForced[std::size_t(lineOf(p.y, ny, h - 1)) * nx + tileOf(p.x, nx)].push_back(
                    p.x - X(tileOf(p.x, nx)));
            else if (column)
                columnsForced[std::size_t(lineOf(p.x, nx, w - 1)) * ny + tileOf(p.y, ny)].push_back(
                    p.y - Y(tileOf(p.y, ny)));
            else
                tiles[std::size_t(tileOf(p.y, ny)) * nx + tileOf(p.x, nx)].seeds.push_back(p);
        }
        for (auto* lists : {&rowsForced, &columnsForced})
            for (auto& forced : *lists) std::sort(forced.begin(), forced.end());
        // Each side on its own, in parallel: a side's line goes to the two tiles beside it only.
        const std::size_t rowSides = std::size_t(ny + 1) * std::size_t(nx);
        const std::size_t sides = rowSides + std::size_t(nx + 1) * std::size_t(ny);
        ForEach(sides, SideThreads(w, h, nx, ny, ThreadCount(options.threads)), [&](std::size_t s) {
            std::vector<Index> cut;
            std::vector<Point> line;
            if (s < rowSides) {
                const auto j = static_cast<Index>(s / std::size_t(nx)),
                           k = static_cast<Index>(s % std::size_t(nx));
                const Index y = Y(j), x0 = X(k), x1 = X(k + 1);
                SimplifyLine([&](Index i) { return height(x0 + i, y); }, x1 - x0, options.maxError,
                             rowsForced[s], cut);
                for (Index i : cut) line.push_back({x0 + i, y});
                if (j < ny) tiles[std::size_t(j) * nx + k].sides[0] = line;
                std::reverse(line.begin(), line.end());
                if (j > 0) tiles[std::size_t(j - 1) * nx + k].sides[2] = line;
                return;
            }
            const std::size_t c = s - rowSides;
            const auto k = static_cast<Index>(c / std::size_t(ny)),
                       j = static_cast<Index>(c % std::size_t(ny));
            const Index x = X(k), y0 = Y(j), y1 = Y(j + 1);
            SimplifyLine([&](Index i) { return height(x, y0 + i); }, y1 - y0, options.maxError,
                         columnsForced[c], cut);
            for (Index i : cut) line.push_back({x, y0 + i});
            if (k > 0) tiles[std::size_t(j) * nx + k - 1].sides[1] = line;
            std::reverse(line.begin(), line.end());
            if (k < nx) tiles[std::size_t(j) * nx + k].sides[3] = line;
        });
    }

    // Each tile handed on as it is finished, in order, and let go: a few are held at once.
    const int threads = ThreadCount(options.threads);
    const auto make = [&](std::size_t i) {
        const Tile& t = tiles[i];
        const TileMesh m = Mesher<Sample>(z, w, t, options.maxError, options.maxTriangles,
                                          options.valid, options.stop)
                               .Run(t);
        SurfaceTile out;
        out.x0 = t.x0;
        out.y0 = t.y0;
        out.x1 = t.x1;
        out.y1 = t.y1;
        out.vertices.reserve(m.points.size());
        for (const Point& p : m.points) out.vertices.push_back({p.x, p.y, float(height(p.x, p.y))});
        out.triangles.reserve(m.corner.size() / 3);
        for (std::size_t c = 0; c < m.corner.size(); c += 3)
            out.triangles.push_back({m.corner[c], m.corner[c + 2], m.corner[c + 1]});
        if (measure) {
            ErrorSum part;
            for (const auto& c : out.triangles)
                MeasureTriangle(field, out.vertices[std::size_t(c[0])],
                                out.vertices[std::size_t(c[1])], out.vertices[std::size_t(c[2])],
                                part);
            out.maxError = part.max;
            out.sumSquares = part.sumSquares;
        }
        if (prepare) prepare(out);
        return out;
    };
    const std::size_t window = ahead > 0 ? ahead * std::size_t(threads) : tiles.size();
    ForEachInOrder(tiles.size(), threads, window, make, finished,
                   CostliestFirst(earlier, size, nx, ny, threads > 1 && window >= tiles.size()));
}

// The tiles joined in order, each point once: a point on a tile's side may be another tile's too.
SurfaceMesh Joined(std::vector<SurfaceTile>& tiles, int w, int h) {
    SurfaceMesh mesh;
    mesh.width = w;
    mesh.height = h;
    std::unordered_map<std::int64_t, Index> shared;
    std::vector<Index> global;
    // Sized once: a vector grown by doubling would hold its old and its new array at once.
    std::size_t points = 0, triangles = 0;
    for (const SurfaceTile& m : tiles) {
        points += m.vertices.size();
        triangles += m.triangles.size();
    }
    mesh.vertices.reserve(points);
    mesh.triangles.reserve(triangles);
    for (SurfaceTile& t : tiles) {
        global.resize(t.vertices.size());
        for (std::size_t v = 0; v < t.vertices.size(); ++v) {
            const SurfaceVertex& p = t.vertices[v];
            const bool onSide = p.x == t.x0 || p.x == t.x1 || p.y == t.y0 || p.y == t.y1;
            const auto next = static_cast<Index>(mesh.vertices.size());
            Index id = next;
            if (onSide) id = shared.try_emplace(std::int64_t(p.y) * w + p.x, next).first->second;
            if (id == next) mesh.vertices.push_back(p);
            global[v] = id;
        }
        for (const auto& c : t.triangles)
            mesh.triangles.push_back(
                {global[std::size_t(c[0])], global[std::size_t(c[1])], global[std::size_t(c[2])]});
        t = SurfaceTile{};
    }
    return mesh;
}

// A tile's share of the triangles below which its sides, meshed as lines within the bound, cost
// more triangles than the threads save time: at such coarse bounds the field is meshed again in
// tiles four, sixteen, ... times as large (whole, as one, once they would cover it), until each
// would hold about as many, and the mesh of fewer triangles kept. The tiles still depend on the
// field and the bound alone.
constexpr std::size_t coarseShare = 1024;

} // namespace

int WorkerThreads(int requested) {
    if (requested > 0) return requested;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) return std::max(1, CPU_COUNT(&cpus));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::optional<int> WiderTileSize(const HeightField& field, const TriangulateOptions& options,
                                 std::size_t triangles) {
    const bool tiled =
        options.tileSize > 0 && options.maxTriangles == std::numeric_limits<std::int64_t>::max();
    if (!tiled) return std::nullopt;
    const std::int64_t size = std::max(2, options.tileSize);
    const auto tilesAt = [&](std::int64_t side) {
        return ((field.width - 2) / side + 1) * ((field.height - 2) / side + 1);
    };
    std::int64_t wider = size;
    // Tiles of 1024 samples and more stay at least 16, so that a large field keeps its threads
    // (their sides then cost a small share of the triangles); a smaller field may go whole.
    const auto widerStill = [&] {
        const std::int64_t next = tilesAt(wider * 2);
        return tilesAt(wider) > 1 && triangles < coarseShare * std::size_t(tilesAt(wider)) &&
               !(wider * 2 >= 1024 && next > 1 && next < 16);
    };
    while (widerStill()) wider *= 2;
    if (wider == size) return std::nullopt;
    return tilesAt(wider) > 1 ? static_cast<int>(wider) : 0;
}

namespace {

[[noreturn]] void ThrowBeyond() {
    throw std::invalid_argument("the height field has a sample that is not finite or "
                                "is beyond 1e30");
}

// With scanSamples false, the samples' own check is left to whoever reads them all next.
void CheckField(const HeightField& field, const TriangulateOptions& options,
                bool scanSamples = true) {
    if (field.width < 2 || field.height < 2)
        throw std::invalid_argument("the height field is narrower than 2 samples");
    if (std::int64_t(field.width) * field.height > std::numeric_limits<Index>::max())
        throw std::invalid_argument("the height field has more than 2^31 samples");
    const std::size_t samples = std::size_t(field.width) * std::size_t(field.height);
    if ((field.z.empty() ? field.bytes.size() : field.z.size()) != samples ||
        (!field.z.empty() && !field.bytes.empty()))
        throw std::invalid_argument("the height field's size disagrees with its samples");
    if (options.maxTriangles < 2)
        throw std::invalid_argument("a surface needs at least 2 triangles");
    if (!(options.maxError >= 0) || !std::isfinite(options.maxError))
        throw std::invalid_argument("the largest error must be a finite number, 0 or more");
    if (!scanSamples) return;
    // Beyond 1e30 the single-precision bounds of the scan could overflow.
    std::atomic<bool> beyond{false};
    ForEachBlock(field.z.size(), ThreadCount(options.threads), [&](std::size_t i, std::size_t end) {
        for (; i < end; ++i)
            if (!(std::abs(field.z[i]) <= 1e30f)) beyond.store(true);
    });
    if (beyond.load()) ThrowBeyond();
}

// The narrowest of 8 bits, 16 bits or floats that holds every sample of z exactly, by blocks on
// the threads: 0, 1 or 2. A block's scan ends at the first float, and none starts after one.
int NarrowestType(const std::vector<float>& z, int threads) {
    std::atomic<int> widest{0};
    ForEachBlock(z.size(), threads, [&](std::size_t i, std::size_t end) {
        int kind = 0;
        for (; i < end && kind < 2 && widest.load(std::memory_order_relaxed) < 2; ++i) {
            const float v = z[i];
            if (!(v >= 0 && v <= 65535 && v == std::floor(v)))
                kind = 2;
            else if (v > 255)
                kind = 1;
        }
        for (int seen = widest.load(); seen < kind && !widest.compare_exchange_weak(seen, kind);) {
        }
    });
    return widest.load();
}

// The samples as Sample, copied by blocks on the threads.
template <typename Sample>
std::unique_ptr<Sample[]> Narrowed(const std::vector<float>& z, int threads) {
    auto out = std::make_unique_for_overwrite<Sample[]>(z.size());
    ForEachBlock(z.size(), threads, [&](std::size_t i, std::size_t end) {
        std::transform(z.begin() + std::ptrdiff_t(i), z.begin() + std::ptrdiff_t(end), &out[i],
                       [](float v) { return static_cast<Sample>(v); });
    });
    return out;
}

// What every mesh of a field shares, whatever its tiles, made once: the field checked (one pass
// over the samples with the search for the extremes), its samples in the narrowest type that
// holds them all exactly, and the seeds.
class FieldSamples {
public:
    FieldSamples(const HeightField& heights, const TriangulateOptions& options) : field(heights) {
        CheckField(field, options, false);
        const int threads = ThreadCount(options.threads);
        const std::size_t n = std::size_t(field.width) * std::size_t(field.height);
        std::atomic<bool> beyond{false};
        std::size_t lowest = 0, highest = 0;
        if (field.z.empty()) {
            const auto [lo, hi] = MinMaxOf(field.bytes.data(), n, threads);
            lowest = std::size_t(lo - field.bytes.data());
            highest = std::size_t(hi - field.bytes.data());
        } else {
            const auto [lo, hi] = MinMaxOf(field.z.data(), n, threads, &beyond);
            if (beyond.load()) ThrowBeyond();
            lowest = std::size_t(lo - field.z.data());
            highest = std::size_t(hi - field.z.data());
            narrowest = NarrowestType(field.z, threads);
            if (narrowest == 0) bytes = Narrowed<std::uint8_t>(field.z, threads);
            if (narrowest == 1) words = Narrowed<std::uint16_t>(field.z, threads);
        }
        seeds = SeedsOf(field, lowest, highest, options.valid);
    }

    // At most `ahead` tiles a thread are made ahead of the one handed on; 0 lets them all be,
    // where all are held anyway. Where the tiles of an earlier mesh are given, the costliest
    // tiles are made first.
    void Mesh(const TriangulateOptions& options, bool measure, std::size_t ahead,
              const SurfaceTileSink& finished,
              const std::function<void(SurfaceTile&)>& prepare = {},
              const std::vector<TileCount>& earlier = {}) const {
        const auto mesh = [&](const auto* z) {
            MeshField(field, z, seeds, earlier, options, measure, ahead, finished, prepare);
        };
        if (field.z.empty()) {
            mesh(field.bytes.data());
        } else if (narrowest == 0) {
            mesh(bytes.get());
        } else if (narrowest == 1) {
            mesh(words.get());
        } else {
            mesh(field.z.data());
        }
    }

private:
    const HeightField& field;
    int narrowest = 0;
    std::unique_ptr<std::uint8_t[]> bytes;
    std::unique_ptr<std::uint16_t[]> words;
    std::vector<Point> seeds;
};

} // namespace

void TriangulateTiles(const HeightField& field, const TriangulateOptions& options,
                      const SurfaceTileSink& finished,
                      const std::function<void(SurfaceTile&)>& prepare) {
    // A tile a thread may be held up (by the machine's other work, or a tile of more triangles
    // than most) without holding the others: they go on while sixteen a thread are waiting.
    FieldSamples(field, options).Mesh(options, true, 16, finished, prepare);
}

SurfaceMesh Triangulate(const HeightField& field, const TriangulateOptions& options,
                        TriangulateReport* report) {
    const auto start = std::chrono::steady_clock::now();
    const FieldSamples samples(field, options);
    // The tiles are joined once, those of the mesh kept: the join is on one thread.
    const auto meshed = [&](const TriangulateOptions& tiling,
                            const std::vector<TileCount>& earlier) {
        std::vector<SurfaceTile> tiles;
        std::size_t triangles = 0;
        samples.Mesh(
            tiling, false, 0,
            [&](SurfaceTile&& tile) {
                triangles += tile.triangles.size();
                tiles.push_back(std::move(tile));
            },
            {}, earlier);
        return std::pair{std::move(tiles), triangles};
    };
    auto [tiles, triangles] = meshed(options, {});
    if (const auto wider = WiderTileSize(field, options, triangles)) {
        TriangulateOptions again = options;
        again.tileSize = *wider;
        std::vector<TileCount> counts;
        counts.reserve(tiles.size());
        for (const SurfaceTile& t : tiles) counts.push_back({t.x0, t.y0, t.triangles.size()});
        // Greedy insertion is not the fewest triangles: where the wider tiles need more, the
        // first mesh stays.
        auto widened = meshed(again, counts);
        if (widened.second < triangles) tiles = std::move(widened.first);
    }
    SurfaceMesh mesh = Joined(tiles, field.width, field.height);
    const auto stop = std::chrono::steady_clock::now();
    if (report) {
        const SurfaceError measured = MeasureError(field, mesh, options.threads);
        report->triangles = static_cast<std::int64_t>(mesh.triangles.size());
        report->vertices = static_cast<std::int64_t>(mesh.vertices.size());
        report->maxError = measured.maxError;
        report->rmsError = measured.rmsError;
        report->seconds = std::chrono::duration<double>(stop - start).count();
    }
    return mesh;
}

namespace {

// The figures from the sums over the triangles' samples, with the last column and the last row
// added from the vertices on them (others among vertices are passed over).
SurfaceError EdgeLinesAdded(const HeightField& field, const std::vector<SurfaceVertex>& vertices,
                            ErrorSum total) {
    // The last column and the last row, which no triangle owns, lie on boundary edges: the
    // surface there runs straight between the boundary vertices on that side.
    const auto edgeLine = [&](bool column) {
        std::vector<std::pair<std::int32_t, float>> line;
        for (const SurfaceVertex& v : vertices)
            if (column ? v.x == field.width - 1 : v.y == field.height - 1)
                line.emplace_back(column ? v.y : v.x, v.z);
        std::sort(line.begin(), line.end());
        const std::int32_t n = column ? field.height - 1 : field.width;
        for (std::size_t i = 0; i + 1 < line.size(); ++i) {
            const auto [s0, z0] = line[i];
            const auto [s1, z1] = line[i + 1];
            // Each segment takes its first sample; the row's last segment also its end, the
            // corner, which the column leaves out.
            const std::int32_t end = !column && i + 2 == line.size() ? s1 + 1 : std::min(s1, n);
            for (std::int32_t s = s0; s < end; ++s) {
                const double at = z0 + (double(z1) - z0) * double(s - s0) / double(s1 - s0);
                const float h =
                    column ? field.At(field.width - 1, s) : field.At(s, field.height - 1);
                const double d = double(h) - at;
                total.max = std::max(total.max, std::abs(d));
                total.sumSquares += d * d;
            }
        }
    };
    edgeLine(true);
    edgeLine(false);
    const double samples = double(field.width) * double(field.height);
    return {total.max, std::sqrt(total.sumSquares / samples)};
}

} // namespace

SurfaceError TileErrors(const HeightField& field, double maxError, double sumSquares,
                        const std::vector<SurfaceVertex>& lastColumnAndRow) {
    return EdgeLinesAdded(field, lastColumnAndRow, {maxError, sumSquares});
}

SurfaceError MeasureError(const HeightField& field, const SurfaceMesh& mesh, int threads) {
    using Partial = ErrorSum;
    // Fixed blocks summed in their order: the figures do not depend on the thread count.
    constexpr std::size_t block = 1 << 12;
    const std::size_t blocks = (mesh.triangles.size() + block - 1) / block;
    std::vector<Partial> partials(blocks);
    const auto measureBlock = [&](std::size_t k) {
        Partial part;
        const std::size_t end = std::min(mesh.triangles.size(), (k + 1) * block);
        for (std::size_t t = k * block; t < end; ++t) {
            const auto& c = mesh.triangles[t];
            MeasureTriangle(field, mesh.vertices[std::size_t(c[0])],
                            mesh.vertices[std::size_t(c[1])], mesh.vertices[std::size_t(c[2])],
                            part);
        }
        partials[k] = part;
    };
    ForEach(blocks, ThreadCount(threads), measureBlock);
    Partial total;
    for (const Partial& p : partials) {
        total.max = std::max(total.max, p.max);
        total.sumSquares += p.sumSquares;
    }
    return EdgeLinesAdded(field, mesh.vertices, total);
}

namespace {

// The triangles of Triangulate's mesh at `options` (no cap), counted tile by tile.
std::size_t TrianglesAt(const HeightField& field, const TriangulateOptions& options) {
    const FieldSamples samples(field, options);
    std::vector<TileCount> counts;
    const auto counted = [&](const TriangulateOptions& tiling) {
        std::size_t triangles = 0;
        std::vector<TileCount> earlier = std::move(counts);
        counts.clear();
        samples.Mesh(
            tiling, false, 16,
            [&](SurfaceTile&& tile) {
                triangles += tile.triangles.size();
                counts.push_back({tile.x0, tile.y0, tile.triangles.size()});
            },
            {}, earlier);
        return triangles;
    };
    const std::size_t first = counted(options);
    const auto wider = WiderTileSize(field, options, first);
    if (!wider) return first;
    TriangulateOptions again = options;
    again.tileSize = *wider;
    return std::min(first, counted(again));
}

} // namespace

TriangulateOptions BoundForCap(const HeightField& field, const TriangulateOptions& options) {
    constexpr std::int64_t uncapped = std::numeric_limits<std::int64_t>::max();
    if (options.maxTriangles == uncapped || options.tileSize <= 0) return options;
    // What Triangulate refuses, it refuses itself, with its reason.
    try {
        CheckField(field, options);
    } catch (const std::invalid_argument&) {
        return options;
    }
    TriangulateOptions free = options;
    free.maxTriangles = uncapped;
    const auto cap = static_cast<std::size_t>(options.maxTriangles);
    const auto count = [&](double bound) {
        free.maxError = bound;
        return TrianglesAt(field, free);
    };
    const auto spanOf = [&](const auto& samples) {
        const auto [lowest, highest] =
            MinMaxOf(samples.data(), samples.size(), ThreadCount(options.threads));
        return double(*highest) - double(*lowest);
    };
    const double span = field.z.empty() ? spanOf(field.bytes) : spanOf(field.z);
    // hi's mesh is within the cap, lo's is not (lo 0: not yet counted).
    double hi = span, lo = 0;
    std::size_t atHi = count(hi), atLo = 0;
    if (!(span > 0) || atHi > cap) return options;
    if (options.maxError > 0) {
        if (options.maxError >= hi) return free;
        lo = options.maxError;
        atLo = count(lo);
        if (atLo <= cap) {
            free.maxError = lo;
            return free;
        }
    }
    // The count falls about as a power of the bound: each step aims at a little under the cap on
    // the line through the two nearest counts in log-log, and halves the bracket (geometrically)
    // where that falls outside it. It ends once the count is within 0.2% under the cap or the
    // bracket within a thousandth of the bound, or with nothing above the cap yet, once the bound
    // is below what a float of the relief holds: the mesh is then as exact as it gets.
    const double aim = double(cap) * 0.999;
    const auto searching = [&] {
        return double(atHi) < 0.998 * double(cap) && hi > lo * (1 + 1e-3) &&
               (lo > 0 || hi > span * 0x1p-24);
    };
    for (int step = 0; step < 40 && searching(); ++step) {
        double next = lo > 0 ? std::sqrt(lo * hi) : hi / 16;
        if (lo > 0 && atLo > atHi) {
            const double power = std::log(double(atLo) / double(atHi)) / std::log(hi / lo);
            const double guess = hi * std::pow(double(atHi) / aim, 1 / power);
            if (guess > lo && guess < hi) next = guess;
        } else if (lo == 0 && atHi > 0) {
            // Nothing below yet: as if the count went as the inverse of the bound, at most 16 down.
            next = hi * std::max(1.0 / 16, double(atHi) / aim);
        }
        const std::size_t at = count(next);
        if (at <= cap) {
            hi = next;
            atHi = at;
        } else {
            lo = next;
            atLo = at;
        }
    }
    free.maxError = hi;
    return free;
}
