#pragma once

// The samples a triangle of the grid holds, row by row, walked in whole numbers: the mesher's scan
// and the error measurements share it.

#include <algorithm>
#include <cstdint>

namespace gridspans {

inline std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

struct Point {
    std::int32_t x, y;
};

// The samples of each row inside the triangle (a, b, c), Orient(a, b, c) > 0, as [lo, hi],
// rows visited from the top vertex's down; empty when lo > hi. Closed: samples on an edge are
// inside. Owned: a sample on an edge or a vertex belongs to the one triangle that contains it
// moved by (e, e^2) for a vanishing e, so the triangles of a triangulation share out the
// rectangle's samples but for its last column and last row. Each edge's bound is walked in
// whole numbers, a quotient and a remainder, with no division per row.
template <bool owned> class RowSpans {
public:
    RowSpans(Point a, Point b, Point c) : y(std::min({a.y, b.y, c.y})) {
        const Point v[3] = {a, b, c};
        for (int i = 0; i < 3; ++i) {
            const Point p = v[i], q = v[(i + 1) % 3];
            const std::int64_t dx = q.x - p.x, dy = q.y - p.y;
            // Inside p -> q: dx (y - py) - dy (x - px) >= bias, i.e. dy x <= k(y).
            const std::int64_t bias = owned && !(dy < 0 || (dy == 0 && dx > 0)) ? 1 : 0;
            if (dy == 0) {
                // The triangle lies on the inner side; only the edge's own row can fail.
                if (bias) emptyRow = p.y;
                continue;
            }
            Bound& e = dy > 0 ? upper[uppers++] : lower[lowers++];
            const std::int64_t k = dx * (y - p.y) + dy * p.x - bias;
            // dy > 0: x <= floor(k / dy); dy < 0: x >= ceil(k / dy) = -floor(k / -dy). The
            // walk is of floor(k / |dy|), k growing by dx a row.
            e.divisor = dy > 0 ? dy : -dy;
            e.quotient = FloorDiv(k, e.divisor);
            e.remainder = k - e.quotient * e.divisor;
            e.stepQuotient = FloorDiv(dx, e.divisor);
            e.stepRemainder = dx - e.stepQuotient * e.divisor;
        }
    }
    std::int64_t Row() const { return y; }
    void Span(std::int64_t& lo, std::int64_t& hi) const {
        hi = upper[0].quotient;
        if (uppers == 2) hi = std::min(hi, upper[1].quotient);
        lo = -lower[0].quotient;
        if (lowers == 2) lo = std::max(lo, -lower[1].quotient);
        if (y == emptyRow) hi = lo - 1;
    }
    void Advance() {
        ++y;
        for (int i = 0; i < uppers; ++i) upper[i].Step();
        for (int i = 0; i < lowers; ++i) lower[i].Step();
    }

private:
    struct Bound {
        std::int64_t quotient = 0, remainder = 0, divisor = 1, stepQuotient = 0, stepRemainder = 0;
        void Step() {
            quotient += stepQuotient;
            remainder += stepRemainder;
            if (remainder >= divisor) {
                ++quotient;
                remainder -= divisor;
            }
        }
    };
    std::int64_t y;
    std::int64_t emptyRow = -1;
    Bound upper[2], lower[2];
    int uppers = 0, lowers = 0;
};

} // namespace gridspans
