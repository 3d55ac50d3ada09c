#include "relief/Relief.h"

#include <algorithm>
#include <cmath>

namespace {

struct Corner {
    float x, y;
    double v;
};

// Where the level crosses the edge from a to b, whose ends lie on either side of it.
void Crossing(const Corner& a, const Corner& b, double level, float& x, float& y) {
    const double t = (level - a.v) / (b.v - a.v);
    x = static_cast<float>(a.x + t * (b.x - a.x));
    y = static_cast<float>(a.y + t * (b.y - a.y));
}

// The edges a segment joins for each of the 16 ways the corners lie above or below the level
// (bit c set for corner c above, corners clockwise from the top left; edge e from corner e to
// e + 1). -1 ends the list; the saddles 5 and 10 are resolved by the caller.
constexpr int Edges[16][4] = {
    {-1, -1, -1, -1}, {3, 0, -1, -1},   {0, 1, -1, -1},   {3, 1, -1, -1},
    {1, 2, -1, -1},   {-1, -1, -1, -1}, {0, 2, -1, -1},   {3, 2, -1, -1},
    {2, 3, -1, -1},   {0, 2, -1, -1},   {-1, -1, -1, -1}, {1, 2, -1, -1},
    {1, 3, -1, -1},   {0, 1, -1, -1},   {3, 0, -1, -1},   {-1, -1, -1, -1},
};

// The segments of one square at one level, appended to out.
void Square(const Corner (&c)[4], double level, std::int64_t k, std::vector<ContourSegment>& out) {
    int index = 0;
    for (int i = 0; i < 4; ++i)
        if (c[i].v >= level) index |= 1 << i;
    int pairs[4] = {Edges[index][0], Edges[index][1], Edges[index][2], Edges[index][3]};
    if (index == 5 || index == 10) {
        // The mean of the corners says whether the middle joins the corners above or below.
        const bool middleAbove = (c[0].v + c[1].v + c[2].v + c[3].v) / 4 >= level;
        const bool cutFirst = (index == 5) == middleAbove; // corners 1 and 3 cut off
        const int a[4] = {0, 1, 2, 3}, b[4] = {3, 0, 1, 2};
        const int* p = cutFirst ? a : b;
        pairs[0] = p[0];
        pairs[1] = p[1];
        pairs[2] = p[2];
        pairs[3] = p[3];
    }
    for (int s = 0; s < 4 && pairs[s] >= 0; s += 2) {
        ContourSegment segment;
        segment.level = k;
        Crossing(c[pairs[s]], c[(pairs[s] + 1) % 4], level, segment.x0, segment.y0);
        Crossing(c[pairs[s + 1]], c[(pairs[s + 1] + 1) % 4], level, segment.x1, segment.y1);
        out.push_back(segment);
    }
}

} // namespace

std::vector<ContourSegment> TraceContours(const HeightField& field, const CellMask& valid,
                                          double interval, std::size_t maxSegments) {
    std::vector<ContourSegment> out;
    if (!(interval > 0) || !std::isfinite(interval)) return out;
    const auto has = [&](int x, int y) { return valid.Width() == 0 || valid.Valid(x, y); };
    for (int y = 0; y + 1 < field.height; ++y)
        for (int x = 0; x + 1 < field.width; ++x) {
            if (!has(x, y) || !has(x + 1, y) || !has(x + 1, y + 1) || !has(x, y + 1)) continue;
            const Corner c[4] = {{float(x), float(y), field.At(x, y)},
                                 {float(x + 1), float(y), field.At(x + 1, y)},
                                 {float(x + 1), float(y + 1), field.At(x + 1, y + 1)},
                                 {float(x), float(y + 1), field.At(x, y + 1)}};
            const double low = std::min({c[0].v, c[1].v, c[2].v, c[3].v});
            const double high = std::max({c[0].v, c[1].v, c[2].v, c[3].v});
            // Levels beyond a whole number's reach would overflow the count.
            if (!(std::abs(low / interval) < 1e15 && std::abs(high / interval) < 1e15)) continue;
            for (auto k = std::int64_t(std::ceil(low / interval)); double(k) * interval <= high;
                 ++k) {
                Square(c, double(k) * interval, k, out);
                if (out.size() >= maxSegments) {
                    out.resize(maxSegments);
                    return out;
                }
            }
        }
    return out;
}
