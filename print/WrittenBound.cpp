#include "print/WrittenBound.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

GridToPrint PrintGridOf(int columns, int rows, const HeightRange& range, const PrintFrame& frame,
                        const std::optional<PrintScale>& scale) {
    GridToPrint grid;
    const double step = frame.widthMm / double(columns - 1);
    double stretch = 1;
    if (scale) stretch = scale->depthMm / (frame.widthMm * (rows - 1) / (columns - 1));
    grid.columnMm = step;
    grid.rowMm = step * stretch;
    grid.topMm = double(rows - 1) * grid.rowMm;
    grid.baseMm = frame.baseMm;
    const double span = double(range.high) - double(range.low);
    grid.reference = frame.invert ? range.high : range.low;
    grid.zPerHeight = span > 0 ? (frame.invert ? -1 : 1) * frame.reliefMm / span : 0;
    return grid;
}

double FileErrorMm(const HeightField& field, const SurfaceMesh& surface,
                   std::span<const std::array<float, 3>> positions, const GridToPrint& grid,
                   std::optional<TMeshFormat> format, int threads) {
    if (format != TMeshFormat::Glb)
        return WrittenMaxError(field, surface, positions, grid, threads);
    // The writer's factor is a float, 1.0000000475e-3, not 1e-3: the file's model is larger than
    // the print by that much, and the samples stand where a metre is a metre.
    constexpr float toMetres = 0.001f;
    std::vector<std::array<float, 3>> metres(surface.vertices.size());
    for (std::size_t i = 0; i < metres.size(); ++i)
        for (std::size_t k = 0; k < 3; ++k) metres[i][k] = positions[i][k] * toMetres;
    GridToPrint inMetres = grid;
    for (double* mm : {&inMetres.columnMm, &inMetres.rowMm, &inMetres.topMm, &inMetres.baseMm,
                       &inMetres.zPerHeight})
        *mm *= 0.001;
    return WrittenMaxError(field, surface, metres, inMetres, threads) * 1000;
}

namespace {

struct Steps {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    double step = 0;
};

// The lowest and highest heights and the largest step between neighbours in a row or a column,
// over the cells with heights: rows of a field without a mask by plain loops the compiler
// vectorises, a masked field cell by cell. Steps to a missing cell are not on the surface (a
// solid's walls down to the base are vertical, where rounding across does not move z).
template <typename Sample> Steps StepsOf(const Sample* z, int w, int h, const CellMask* valid) {
    Steps s;
    float low = std::numeric_limits<float>::infinity(), high = -low, step = 0;
    for (int y = 0; y < h; ++y) {
        const Sample* row = z + std::size_t(y) * std::size_t(w);
        const Sample* above = y > 0 ? row - w : nullptr;
        if (!valid) {
            for (int x = 0; x < w; ++x) {
                const auto v = float(row[x]);
                low = std::min(low, v);
                high = std::max(high, v);
                if (x > 0) step = std::max(step, std::abs(v - float(row[x - 1])));
                if (above) step = std::max(step, std::abs(v - float(above[x])));
            }
            continue;
        }
        for (int x = 0; x < w; ++x) {
            if (!valid->Valid(x, y)) continue;
            const auto v = float(row[x]);
            low = std::min(low, v);
            high = std::max(high, v);
            if (x > 0 && valid->Valid(x - 1, y))
                step = std::max(step, std::abs(v - float(row[x - 1])));
            if (above && valid->Valid(x, y - 1))
                step = std::max(step, std::abs(v - float(above[x])));
        }
    }
    s.low = low;
    s.high = high;
    s.step = step;
    return s;
}

} // namespace

double FirstMarginOf(const HeightField& field, const CellMask& valid, const GridToPrint& grid,
                     double boundMm) {
    if (!(boundMm > 0)) return FirstMargin;
    const bool masked = valid.Width() == field.width && valid.Height() == field.height;
    const CellMask* mask = masked ? &valid : nullptr;
    const Steps steps = field.z.empty()
                            ? StepsOf(field.bytes.data(), field.width, field.height, mask)
                            : StepsOf(field.z.data(), field.width, field.height, mask);
    const double low = steps.low, high = steps.high, step = steps.step;
    if (!(high >= low)) return FirstMargin;
    const auto z = [&](double v) {
        return std::abs(grid.baseMm + (v - grid.reference) * grid.zPerHeight);
    };
    const double zTop = std::max(z(low), z(high));
    const double xyMax = std::max(grid.columnMm * double(field.width - 1), grid.topMm);
    const double slope = step * std::abs(grid.zPerHeight) / std::min(grid.columnMm, grid.rowMm);
    const auto halfUlp = [](double v) {
        const auto f = static_cast<float>(v);
        return 0.5 * double(std::nextafter(f, std::numeric_limits<float>::infinity()) - f);
    };
    // z rounds at the corners and, in a GLB, once more by its writer's float factor.
    const double rounding = 2 * halfUlp(zTop) + halfUlp(xyMax) * slope;
    // Positions past a float's range are the framing's to refuse.
    const double margin = rounding / boundMm;
    return std::isfinite(margin) ? std::clamp(margin, FirstMargin, 1.0 / 64) : FirstMargin;
}

std::optional<double> NextMargin(double margin, double measured, double bound) {
    constexpr double last = 1.0 / 16;
    if (!(measured > bound) || !(bound > 0) || margin >= last) return std::nullopt;
    // Twice the share the floats went over by more, and at least twice the last margin: a
    // greedy insertion's count grows fast as its bound shrinks on whole-number heights, where
    // many samples lie at the same distance, so the margin is kept as small as it works.
    return std::min(last, std::max(2 * margin, margin + 2 * (measured - bound) / bound));
}
