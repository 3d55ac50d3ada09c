#include "print/WrittenBound.h"

#include <algorithm>

GridToPrint PrintGridOf(const SurfaceMesh& mesh, const HeightRange& range, const PrintFrame& frame,
                        const std::optional<PrintScale>& scale) {
    GridToPrint grid;
    const double step = frame.widthMm / double(mesh.width - 1);
    double stretch = 1;
    if (scale) stretch = scale->depthMm / (frame.widthMm * (mesh.height - 1) / (mesh.width - 1));
    grid.columnMm = step;
    grid.rowMm = step * stretch;
    grid.topMm = double(mesh.height - 1) * grid.rowMm;
    grid.baseMm = frame.baseMm;
    const double span = double(range.high) - double(range.low);
    grid.reference = frame.invert ? range.high : range.low;
    grid.zPerHeight = span > 0 ? (frame.invert ? -1 : 1) * frame.reliefMm / span : 0;
    return grid;
}

std::optional<double> NextMargin(double margin, double measured, double bound) {
    constexpr double last = 1.0 / 16;
    if (!(measured > bound) || !(bound > 0) || margin >= last) return std::nullopt;
    // Twice the share the floats went over by, and at least eight times the last margin.
    return std::min(last, std::max(8 * margin, 2 * (measured - bound) / bound));
}
