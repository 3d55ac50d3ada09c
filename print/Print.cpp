#include "print/Print.h"

#include "print/PrintParts.h"
#include "print/PrintStages.h"
#include "print/PrintStream.h"
#include "print/WrittenBound.h"
#include "render/Colormap.h"
#include "surface/Mesher.h"
#include "surface/MissingCells.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace print_parts {

using Kind = PrintError::Kind;

double Span(const HeightRange& range) {
    return double(range.high) - double(range.low);
}

Framing FramingOf(const PrintRequest& request) {
    const HeightSource& source = request.source;
    Framing framing{request.frame, std::nullopt};
    if (!source.cellSize || !source.metresPerHeight) return framing;
    const double metres = *source.metresPerHeight;
    try {
        framing.scale = TrueScale(*source.cellSize, source.field.width, source.field.height,
                                  source.range.low * metres, source.range.high * metres,
                                  request.frame.widthMm, request.zExaggeration);
    } catch (const ImplausibleScale& error) {
        throw PrintError(Kind::ImplausibleScale, error.what());
    } catch (const std::invalid_argument& error) {
        throw PrintError(Kind::Scale, error.what());
    }
    if (!request.reliefGiven) framing.frame.reliefMm = framing.scale->reliefMm;
    return framing;
}

std::optional<float> StretchOf(const Framing& framing, int columns, int rows) {
    if (!framing.scale) return std::nullopt;
    const double framed = framing.frame.widthMm * (rows - 1) / (columns - 1);
    return static_cast<float>(framing.scale->depthMm / framed);
}

void FailGeometry() {
    throw PrintError(Kind::Geometry, "the map's cells and heights give the print positions that "
                                     "are not finite numbers");
}

TPrintColour RampColour(const HeightRange& range, float height) {
    const double span = Span(range);
    const double t = span > 0 ? (double(height) - range.low) / span : 0;
    const TColor3f c = ColormapColor(QStringLiteral("terrain"), t).value_or(TColor3f{});
    const auto byte = [](float f) {
        return static_cast<std::uint8_t>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255));
    };
    return {byte(c.R), byte(c.G), byte(c.B)};
}

void Measure(PrintResult& result, double maxError, double rmsError, const HeightRange& range,
             const Framing& framing) {
    const double span = Span(range);
    result.maxError = span > 0 ? maxError / span : 0;
    result.rmsError = span > 0 ? rmsError / span : 0;
    result.reliefMm = framing.frame.reliefMm;
    result.maxErrorMm = result.maxError * result.reliefMm;
    result.rmsErrorMm = result.rmsError * result.reliefMm;
    result.scale = framing.scale;
}

std::vector<PrintNotice> NoticesOf(const PrintRequest& request, const Framing& framing) {
    if (request.exaggerationGiven && !framing.scale) return {PrintNotice::ExaggerationWithoutScale};
    if (request.exaggerationGiven && request.reliefGiven)
        return {PrintNotice::ExaggerationUnderRelief};
    return {};
}

TriangulateOptions MeshingOf(const PrintRequest& request, double margin) {
    TriangulateOptions meshing;
    meshing.maxError = request.maxError * (1 - margin) * Span(request.source.range);
    if (request.maxTriangles > 0) meshing.maxTriangles = request.maxTriangles;
    meshing.threads = request.threads;
    // A solid keeps the cells without a height, at its base; a surface is cut along them.
    const CellMask& valid = request.source.valid;
    if (!request.solid && valid.Width() > 0) meshing.valid = &valid;
    // A cap is met by the tiles meshed to the finest bound that keeps within it.
    if (request.maxTriangles > 0) return BoundForCap(request.source.field, meshing);
    return meshing;
}

} // namespace print_parts

namespace print_parts {

// The surface within the bound less `margin` of it (so that the file's floats stay within the
// bound), without the triangles on missing cells unless it is to be closed, where they lie at
// its base.
SurfaceMesh SurfaceOf(const PrintRequest& request, TriangulateReport& report, double margin) {
    const TriangulateOptions meshing = MeshingOf(request, margin);
    SurfaceMesh surface;
    try {
        surface = Triangulate(request.source.field, meshing, &report);
    } catch (const std::invalid_argument& error) {
        throw PrintError(Kind::BadRequest, error.what());
    }
    if (!request.solid) {
        DropTrianglesOnMissingCells(surface, request.source.valid);
        DropUnusedVertices(surface);
    }
    return surface;
}

PrintMesh Framed(const SurfaceMesh& surface, const PrintRequest& request, const Framing& framing) {
    const HeightRange& range = request.source.range;
    PrintMesh mesh;
    try {
        mesh = request.solid ? FrameSolid(surface, range, framing.frame)
                             : FrameSurface(surface, range, framing.frame);
    } catch (const std::invalid_argument& error) {
        throw PrintError(Kind::BadRequest, error.what());
    }
    // The frame spaces rows as columns; cells that are not square on the ground are not.
    if (const std::optional<float> stretch = StretchOf(framing, surface.width, surface.height))
        for (auto& p : mesh.positions) p[1] *= *stretch;
    // The figures the map gives (a relief exaggerated past a float, cells too small for their
    // heights) can be past what the mesh's floats hold; the map, not the writer, is at fault.
    for (const auto& p : mesh.positions)
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) FailGeometry();
    return mesh;
}

// A colour for each of the print's positions, from the surface vertex it comes from: none for
// STL, which has no colours.
std::vector<TPrintColour> ColoursOf(const PrintMesh& mesh, const SurfaceMesh& surface,
                                    const PrintRequest& request) {
    const HeightSource& source = request.source;
    std::vector<TPrintColour> colours(request.format == TMeshFormat::Stl ? 0
                                                                         : mesh.positions.size());
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const SurfaceVertex& v = surface.vertices[std::size_t(mesh.source[i])];
        colours[i] = source.HasColours() ? source.Colour(v.x, v.y) : RampColour(source.range, v.z);
    }
    return colours;
}

// The one place the print is encoded.
std::string Encoded(PrintMesh mesh, const std::vector<TPrintColour>& colours, TMeshFormat format) {
    try {
        return EncodeMesh(PrintWriteMesh(std::move(mesh), colours), format);
    } catch (const std::runtime_error& error) {
        throw PrintError(Kind::Encoding, error.what());
    }
}

void Measure(PrintResult& result, const TriangulateReport& report, const HeightRange& range,
             const Framing& framing) {
    Measure(result, report.maxError, report.rmsError, range, framing);
}

} // namespace print_parts

using namespace print_parts;

PrintResult MakePrint(PrintRequest request) {
    const HeightField& field = request.source.field;
    if (field.width < 2 || field.height < 2)
        throw PrintError(Kind::TooSmall, "the map is " + std::to_string(field.width) + " x " +
                                             std::to_string(field.height) +
                                             " cells: a mesh needs at least 2 x 2");
    if (request.shape.Any()) return MakeShapedPrint(std::move(request));
    const Framing framing = FramingOf(request);
    if (request.stream && request.format && StreamedFormat(*request.format)) {
        PrintResult result = StreamPrint(request, framing);
        result.notices = NoticesOf(request, framing);
        result.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - request.start).count();
        return result;
    }
    PrintResult result;
    std::vector<TPrintColour> colours;
    PrintMesh mesh;
    const auto stage = [&](PrintStage s) {
        if (request.onStage) request.onStage(s);
    };
    const GridToPrint grid = PrintGridOf(request.source.field.width, request.source.field.height,
                                         request.source.range, framing.frame, framing.scale);
    std::optional<double> margin = FirstMarginOf(request.source.field, request.source.valid, grid,
                                                 request.maxError * framing.frame.reliefMm);
    while (margin) {
        mesh = PrintMesh{}; // a try's mesh goes before the next is made
        stage(PrintStage::Meshing);
        TriangulateReport report;
        const SurfaceMesh surface = SurfaceOf(request, report, *margin);
        Measure(result, report.maxError, report.rmsError, request.source.range, framing);
        mesh = Framed(surface, request, framing);
        // The figure is the file's: measured on its floats, over the samples it covers.
        stage(PrintStage::Measuring);
        const double writtenMm = FileErrorMm(request.source.field, surface, mesh.positions, grid,
                                             request.format, request.threads);
        result.maxErrorMm = writtenMm;
        result.maxError = result.reliefMm > 0 ? writtenMm / result.reliefMm : 0;
        margin = request.maxTriangles > 0 ? std::nullopt
                                          : NextMargin(*margin, result.maxError, request.maxError);
        if (!margin) colours = ColoursOf(mesh, surface, request);
    }
    // What the encoding does not need goes first: the file's bytes are the largest thing held.
    mesh.source = {};
    request.source = HeightSource{};
    result.triangles = std::int64_t(mesh.triangles.size());
    result.vertices = std::int64_t(mesh.positions.size());
    for (const auto& p : mesh.positions)
        for (std::size_t k = 0; k < 3; ++k)
            result.extentMm[k] = std::max(result.extentMm[k], double(p[k]));
    if (request.format) {
        stage(PrintStage::Encoding);
        result.bytes = Encoded(std::move(mesh), colours, *request.format);
    } else {
        result.mesh = std::move(mesh);
        result.colours = std::move(colours);
    }
    result.notices = NoticesOf(request, framing);
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - request.start).count();
    return result;
}
