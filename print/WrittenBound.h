#pragma once

// The bound held in the written file: the print's error measured on its float positions, and the
// tighter bound the mesher takes where the floats pushed a sample past the one asked for.

#include "print/Print.h"
#include "surface/Mesher.h"
#include "surface/WrittenError.h"

#include <optional>

// Where the print puts each sample of a mesh of the frame, its rows at the ground's scale where
// it has one.
GridToPrint PrintGridOf(int columns, int rows, const HeightRange& range, const PrintFrame& frame,
                        const std::optional<PrintScale>& scale);

// The written surface's largest error in millimetres, over every sample under it, on the floats
// the format holds: the positions themselves, or for GLB, in metres, each times 0.001f as its
// writer puts them (meshio/Glb.cpp), against the samples in true metres.
double FileErrorMm(const HeightField& field, const SurfaceMesh& surface,
                   std::span<const std::array<float, 3>> positions, const GridToPrint& grid,
                   std::optional<TMeshFormat> format, int threads);

// The share of the bound the mesher gives up on its first try: what the floats can round away,
// half an ulp of the highest z and, times the field's steepest step between neighbours (in mm
// per mm), half an ulp of the widest x or y, against the bound in millimetres; at least
// FirstMargin, at most 1/64.
// Cells without a height (a mask of the field's size) are left out.
double FirstMarginOf(const HeightField& field, const CellMask& valid, const GridToPrint& grid,
                     double boundMm);

// The share of the bound the mesher gives up on its next try, after one with `margin` whose file
// came to `measured` against `bound` (both as fractions of the relief); none once tries enough
// have been made.
inline constexpr double FirstMargin = 0x1p-14;
std::optional<double> NextMargin(double margin, double measured, double bound);
