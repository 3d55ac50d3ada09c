#include "print/WrittenBound.h"

#include <algorithm>
#include <vector>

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

std::optional<double> NextMargin(double margin, double measured, double bound) {
    constexpr double last = 1.0 / 16;
    if (!(measured > bound) || !(bound > 0) || margin >= last) return std::nullopt;
    // Twice the share the floats went over by more, and at least twice the last margin: a
    // greedy insertion's count grows fast as its bound shrinks on whole-number heights, where
    // many samples lie at the same distance, so the margin is kept as small as it works.
    return std::min(last, std::max(2 * margin, margin + 2 * (measured - bound) / bound));
}
