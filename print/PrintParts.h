#pragma once

// Inside print/: what the whole-mesh and the streamed ways of making a print share.

#include "print/Print.h"
#include "surface/Mesher.h"

#include <optional>
#include <vector>

namespace print_parts {

double Span(const HeightRange& range);

// The frame the request asks for, at the ground's scale where the source has one.
struct Framing {
    PrintFrame frame;
    std::optional<PrintScale> scale;
};
Framing FramingOf(const PrintRequest& request);

// What the rows' y is multiplied by where the cells are not square on the ground: the frame
// spaces rows as columns. None without a ground scale.
std::optional<float> StretchOf(const Framing& framing, int columns, int rows);

// The figures the map gives (a relief exaggerated past a float, cells too small for their
// heights) can be past what the mesh's floats hold; the map, not the writer, is at fault.
[[noreturn]] void FailGeometry();

// A raster's colour: its height on the "terrain" ramp.
TPrintColour RampColour(const HeightRange& range, float height);

// The errors, in height units, as fractions of the relief and in millimetres.
void Measure(PrintResult& result, double maxError, double rmsError, const HeightRange& range,
             const Framing& framing);

// The mesher's options for the request, its bound less `margin` of it.
TriangulateOptions MeshingOf(const PrintRequest& request, double margin);

std::vector<PrintNotice> NoticesOf(const PrintRequest& request, const Framing& framing);

} // namespace print_parts
