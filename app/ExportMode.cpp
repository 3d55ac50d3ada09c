#include "app/ExportMode.h"

#include "app/Bilingual.h"
#include "app/ModeOutput.h"
#include "app/ModeTerrain.h"
#include "bitmap/Bitmap.h"
#include "files/FileName.h"
#include "files/OutputFile.h"
#include "meshio/MeshFormat.h"
#include "meshio/WriteMesh.h"
#include "raster/Raster.h"
#include "render/Colormap.h"
#include "surface/Mesher.h"
#include "surface/Solid.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace {

// The map's luminance at every pixel, as the grid generator computes it: each channel through
// the mesh's float colour and back to 0..255, then Luminance. A grey map's are whole numbers and
// are held as bytes, a quarter of the memory; the first that is not turns the field to floats.
HeightField LuminanceField(const TBitmap& map) {
    std::array<float, 256> channel{};
    for (int v = 0; v < 256; ++v)
        channel[v] = static_cast<float>(double(static_cast<float>(v / 255.0)) * 255);
    HeightField field;
    field.width = map.Width();
    field.height = map.Height();
    const std::size_t samples = std::size_t(field.width) * std::size_t(field.height);
    field.bytes.resize(samples);
    std::size_t i = 0;
    for (int y = 0; y < field.height; ++y)
        for (int x = 0; x < field.width; ++x, ++i) {
            const TRGB c = map.Pixel(x, y);
            const float l = Luminance(channel[c.R], channel[c.G], channel[c.B]);
            if (field.z.empty()) {
                if (l >= 0 && l <= 255 && l == std::floor(l)) {
                    field.bytes[i] = static_cast<std::uint8_t>(l);
                    continue;
                }
                field.z.assign(field.bytes.begin(), field.bytes.begin() + std::ptrdiff_t(i));
                field.z.resize(samples);
                field.bytes = {};
            }
            field.z[i] = l;
        }
    return field;
}

// A number for the report: four significant digits, a point whatever the locale.
QString Figure(double value) {
    return QString::number(value, 'g', 4);
}

// An exaggeration of the ground's scale asked of a map that has none: said, not refused, as the
// print is made all the same.
void TellExaggerationUnused(const TCommandLine& options) {
    Tell(Say("%1: нет масштаба на местности, --z-exaggeration не учтён",
             "%1: no ground scale, so --z-exaggeration is not used")
             .arg(DisplayFileName(options.scene.map)));
}

// Whether a missing cell lies in or on the triangle of the mesh's vertices.
bool TouchesMissingCell(const SurfaceMesh& mesh, const std::array<std::int32_t, 3>& t,
                        const CellMask& valid) {
    const SurfaceVertex &a = mesh.vertices[std::size_t(t[0])],
                        &b = mesh.vertices[std::size_t(t[1])],
                        &c = mesh.vertices[std::size_t(t[2])];
    const auto side = [](const SurfaceVertex& p, const SurfaceVertex& q, std::int64_t x,
                         std::int64_t y) {
        return (std::int64_t(q.x) - p.x) * (y - p.y) - (std::int64_t(q.y) - p.y) * (x - p.x);
    };
    const int x0 = std::min({a.x, b.x, c.x}), x1 = std::max({a.x, b.x, c.x});
    const int y0 = std::min({a.y, b.y, c.y}), y1 = std::max({a.y, b.y, c.y});
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            if (valid.Valid(x, y)) continue;
            const std::int64_t u = side(a, b, x, y), v = side(b, c, x, y), w = side(c, a, x, y);
            if ((u >= 0 && v >= 0 && w >= 0) || (u <= 0 && v <= 0 && w <= 0)) return true;
        }
    return false;
}

// Keeps only the vertices some triangle uses, in their order.
void DropUnusedVertices(SurfaceMesh& mesh) {
    std::vector<std::int32_t> index(mesh.vertices.size(), -1);
    for (const auto& t : mesh.triangles)
        for (const std::int32_t v : t) index[std::size_t(v)] = 0;
    std::int32_t kept = 0;
    for (std::size_t v = 0; v < index.size(); ++v)
        if (index[v] == 0) {
            index[v] = kept;
            mesh.vertices[std::size_t(kept++)] = mesh.vertices[v];
        }
    mesh.vertices.resize(std::size_t(kept));
    for (auto& t : mesh.triangles)
        for (std::int32_t& v : t) v = index[std::size_t(v)];
}

// The print mesh of an elevation raster: its values as heights, at the ground's scale where it
// has one; missing cells left out of a surface and at the base of a solid.
int RunElevationExport(const TCommandLine& options, const std::string& mapPath, TMeshFormat format,
                       std::chrono::steady_clock::time_point start) {
    const TPrintOptions& print = options.print;
    const std::string path = OutputPath(options);
    ElevationRaster raster;
    try {
        RasterReadOptions reading;
        reading.band = options.band;
        reading.nodata = options.nodata;
        raster = ReadElevation(mapPath, reading);
    } catch (const RasterError& error) {
        Fail(RasterMessage(options, error));
    }
    const int columns = raster.field.width, rows = raster.field.height;
    if (columns < 2 || rows < 2) {
        Fail(Say("Карта высот «%1» размером %2 × %3 клеток: для сетки нужно хотя бы 2 × 2",
                 "The height map \"%1\" is %2 x %3 cells: a mesh needs at least 2 x 2")
                 .arg(DisplayFileName(options.scene.map))
                 .arg(columns)
                 .arg(rows));
    }
    PrintFrame frame;
    frame.widthMm = print.widthMm;
    frame.reliefMm = print.heightMm;
    frame.baseMm = print.baseMm;
    frame.invert = print.invert;
    std::optional<PrintScale> scale;
    if (raster.cellSize && raster.metresPerUnit) {
        try {
            scale = TrueScale(raster, print.widthMm, print.zExaggeration);
        } catch (const std::exception& error) {
            Fail(QStringLiteral("%1: %2").arg(DisplayFileName(options.scene.map),
                                              QString::fromStdString(error.what())));
        }
        if (!print.heightGiven) frame.reliefMm = scale->reliefMm;
    }
    const HeightRange range{raster.low, raster.high};
    SurfaceMesh surface;
    TriangulateReport report;
    TriangulateOptions meshing;
    meshing.maxError = print.maxError * (double(range.high) - double(range.low));
    if (print.triangles > 0) meshing.maxTriangles = print.triangles;
    surface = Triangulate(raster.field, meshing, &report);
    if (!print.solid && raster.validCount < std::int64_t(columns) * rows)
        std::erase_if(surface.triangles, [&](const std::array<std::int32_t, 3>& t) {
            return TouchesMissingCell(surface, t, raster.valid);
        });
    if (!print.solid) DropUnusedVertices(surface);
    PrintMesh mesh =
        print.solid ? FrameSolid(surface, range, frame) : FrameSurface(surface, range, frame);
    // The frame spaces rows as columns; cells that are not square on the ground are not.
    if (scale && rows > 1) {
        const double framed = print.widthMm * (rows - 1) / (columns - 1);
        const float stretch = static_cast<float>(scale->depthMm / framed);
        for (auto& p : mesh.positions) p[1] *= stretch;
    }
    std::vector<TPrintColour> colours(format == TMeshFormat::Stl ? 0 : mesh.positions.size());
    const double span = double(range.high) - double(range.low);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const SurfaceVertex& v = surface.vertices[std::size_t(mesh.source[i])];
        const double t = span > 0 ? (double(v.z) - range.low) / span : 0;
        const TColor3f c = ColormapColor(QStringLiteral("terrain"), t).value_or(TColor3f{});
        const auto byte = [](float f) {
            return static_cast<std::uint8_t>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255));
        };
        colours[i] = {byte(c.R), byte(c.G), byte(c.B)};
    }
    mesh.source = {};
    surface = SurfaceMesh{};
    raster = ElevationRaster{};
    std::string bytes;
    try {
        bytes = EncodeMesh(PrintWriteMesh(mesh, colours), format);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("Cannot write file " + path + ": " + e.what() + ".");
    }
    const std::size_t written = mesh.triangles.size(), vertices = mesh.positions.size();
    mesh = PrintMesh{};
    colours = {};
    WriteOutput(options, bytes);
    const double fraction = span > 0 ? report.maxError / span : 0;
    const double rms = span > 0 ? report.rmsError / span : 0;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    QString line =
        Say("%1 треугольников, %2 вершин; наибольшая ошибка %3 высоты рельефа (%4 мм), "
            "среднеквадратичная %5 (%6 мм); %7 с",
            "%1 triangles, %2 vertices; max error %3 of the relief (%4 mm), RMS %5 (%6 mm); "
            "%7 s")
            .arg(written)
            .arg(vertices)
            .arg(Figure(fraction), Figure(fraction * frame.reliefMm), Figure(rms),
                 Figure(rms * frame.reliefMm), Figure(seconds));
    if (scale)
        line += Say("; масштаб 1 : %1, рельеф %2 мм", "; scale 1 : %1, relief %2 mm")
                    .arg(QString::number(scale->denominator, 'f', 0), Figure(frame.reliefMm));
    if (print.exaggerationGiven && !scale)
        TellExaggerationUnused(options);
    else if (print.exaggerationGiven && print.heightGiven)
        Tell(Say("--z-exaggeration не учтён: высоту рельефа задаёт --height-mm",
                 "--z-exaggeration is not used: --height-mm sets the relief"));
    Tell(line);
    return 0;
}

// The print mesh of the whole picture, written by the one file writer; one line on stderr says
// what was made.
int RunPrintExport(const TCommandLine& options) {
    const std::string path = OutputPath(options);
    const std::optional<TMeshFormat> format =
        MeshFormatOfPath(ToStandardOutput(options) ? "-." + options.meshFormat.toStdString() : path,
                         TMeshUnit::Millimetre);
    if (!format)
        throw TModeFailure{
            2, Say("--export: «%1» — сетку для печати можно записать только как %2",
                   "--export: \"%1\": the print mesh is written only as %2")
                   .arg(DisplayFileName(options.output),
                        QString::fromStdString(SupportedMeshExtensions(TMeshUnit::Millimetre)))};
    const TPrintOptions& print = options.print;
    const auto start = std::chrono::steady_clock::now();
    {
        TBitmap map;
        const std::optional<QByteArray> mapName = FileNameBytes(options.scene.map);
        if (!mapName)
            throw EFOpenError("Cannot open file " +
                              DisplayFileName(options.scene.map).toStdString());
        if (IsElevationMap(options))
            return RunElevationExport(options, mapName->toStdString(), *format, start);
        map.LoadFromFile(mapName->toStdString());
        if (map.Width() < 2 || map.Height() < 2) {
            Fail(Say("Карта высот «%1» размером %2 × %3 пикселей: для сетки нужно хотя бы "
                     "2 × 2",
                     "The height map \"%1\" is %2 x %3 pixels: a mesh needs at least 2 x 2")
                     .arg(DisplayFileName(options.scene.map))
                     .arg(map.Width())
                     .arg(map.Height()));
        }

        SurfaceMesh surface;
        HeightRange range;
        TriangulateReport report;
        {
            const HeightField field = LuminanceField(map);
            range = RangeOf(field);
            TriangulateOptions meshing;
            meshing.maxError = print.maxError * (double(range.high) - double(range.low));
            if (print.triangles > 0) meshing.maxTriangles = print.triangles;
            surface = Triangulate(field, meshing, &report);
        }
        PrintFrame frame;
        frame.widthMm = print.widthMm;
        frame.reliefMm = print.heightMm;
        frame.baseMm = print.baseMm;
        frame.invert = print.invert;
        PrintMesh mesh =
            print.solid ? FrameSolid(surface, range, frame) : FrameSurface(surface, range, frame);
        // STL has no colours; the others take each position's pixel. What the encoding does
        // not need goes first: the file's bytes are the largest thing held.
        std::vector<TPrintColour> colours(*format == TMeshFormat::Stl ? 0 : mesh.positions.size());
        for (std::size_t i = 0; i < colours.size(); ++i) {
            const SurfaceVertex& v = surface.vertices[mesh.source[i]];
            const TRGB c = map.Pixel(v.x, v.y);
            colours[i] = {c.R, c.G, c.B};
        }
        mesh.source = {};
        surface = SurfaceMesh{};
        map = TBitmap{};
        std::string bytes;
        try {
            bytes = EncodeMesh(PrintWriteMesh(mesh, colours), *format);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error("Cannot write file " + path + ": " + e.what() + ".");
        }
        const std::size_t written = mesh.triangles.size(), vertices = mesh.positions.size();
        mesh = PrintMesh{};
        colours = {};
        WriteOutput(options, bytes);

        const double span = double(range.high) - double(range.low);
        const double fraction = span > 0 ? report.maxError / span : 0;
        const double rms = span > 0 ? report.rmsError / span : 0;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (print.exaggerationGiven) TellExaggerationUnused(options);
        Tell(Say("%1 треугольников, %2 вершин; наибольшая ошибка %3 высоты рельефа (%4 мм), "
                 "среднеквадратичная %5 (%6 мм); %7 с",
                 "%1 triangles, %2 vertices; max error %3 of the relief (%4 mm), RMS %5 (%6 mm); "
                 "%7 s")
                 .arg(written)
                 .arg(vertices)
                 .arg(Figure(fraction), Figure(fraction * print.heightMm), Figure(rms),
                      Figure(rms * print.heightMm), Figure(seconds)));
    }
    return 0;
}

} // namespace

int RunExport(const TCommandLine& options) {
    RefuseOutput(options);
    if (options.print.active) return RunPrintExport(options);
    const std::unique_ptr<TGLMesh1> terrain = BuildModeTerrain(options);
    const std::optional<TMeshFormat> format =
        MeshFormatOfExtension(("." + options.meshFormat).toStdString(), TMeshUnit::None);
    if (ToStandardOutput(options) && !format)
        throw TModeFailure{
            2, Say("--format %1: сетку без параметров печати можно записать как %2",
                   "--format %1: the grid's mesh is written as %2")
                   .arg(options.meshFormat,
                        QString::fromStdString(SupportedMeshExtensions(TMeshUnit::None)))};
    if (ToStandardOutput(options))
        WriteStandardOutput(EncodeMesh(GridWriteMesh(*terrain, options.scale), *format));
    else
        WriteMeshFile(*terrain, OutputPath(options), options.scale);
    return 0;
}
