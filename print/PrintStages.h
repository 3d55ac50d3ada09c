#pragma once

// Inside print/: the stages of MakePrint, which a shaped print (print/Shape.h) takes too.

#include "print/Print.h"

#include <optional>
#include <string>
#include <vector>

namespace printstages {

double Span(const HeightRange& range);

// The frame the request asks for, at the ground's scale where the source has one.
struct Framing {
    PrintFrame frame;
    std::optional<PrintScale> scale;
};

Framing FramingOf(const PrintRequest& request);

// The surface within the bound, without the triangles on missing cells unless it is to be
// closed, where they lie at its base.
SurfaceMesh SurfaceOf(const PrintRequest& request, TriangulateReport& report);

TPrintColour RampColour(const HeightRange& range, float height);

std::string Encoded(PrintMesh mesh, const std::vector<TPrintColour>& colours, TMeshFormat format);

void Measure(PrintResult& result, const TriangulateReport& report, const HeightRange& range,
             const Framing& framing);

std::vector<PrintNotice> NoticesOf(const PrintRequest& request, const Framing& framing);

} // namespace printstages

// The print of a request whose shape asks for anything. Throws as MakePrint does.
PrintResult MakeShapedPrint(PrintRequest request);
