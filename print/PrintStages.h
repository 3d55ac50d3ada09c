#pragma once

// Inside print/: the stages of MakePrint, which a shaped print (print/Shape.h) takes too.

#include "print/Print.h"
#include "print/PrintParts.h"

#include <optional>
#include <string>
#include <vector>

namespace print_parts {

// The surface within the bound less `margin` of it (print/Print.cpp).
SurfaceMesh SurfaceOf(const PrintRequest& request, TriangulateReport& report, double margin);

std::string Encoded(PrintMesh mesh, const std::vector<TPrintColour>& colours, TMeshFormat format);

void Measure(PrintResult& result, const TriangulateReport& report, const HeightRange& range,
             const Framing& framing);

} // namespace print_parts

namespace printstages = print_parts;

// The print of a request whose shape asks for anything. Throws as MakePrint does.
PrintResult MakeShapedPrint(PrintRequest request);
