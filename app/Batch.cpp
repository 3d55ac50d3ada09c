#include "app/Batch.h"

#include "app/Turntable.h"
#include "app/Words.h"

#include "files/FileName.h"
#include "files/OutputFile.h"
#include "host/Driver.h"
#include "meshio/MeshFormat.h"
#include "meshio/WriteMesh.h"
#include "offscreen/Offscreen.h"
#include "platform/Application.h"
#include "raster/Raster.h"
#include "scene/Colormap.h"
#include "scene/Scene.h"
#include "surface/Mesher.h"
#include "surface/Solid.h"
#include "viewer/SceneGL.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImageWriter>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

namespace {

// One line on stderr after the program's name, as it stands.
void Tell(const QString& line) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                 line.toLocal8Bit().constData());
}

// A failure's message, with the full stop the message box would give it.
void Complain(const QString& message) {
    Tell(ExceptionMessage(message));
}

// The shared state as the window's start would leave it, built as the options say; false, with
// the message said, when the map cannot be had.
bool BuildTerrain(const TCommandLine& options) {
    ResetScene();
    try {
        BuildScene(options.scene);
    } catch (const std::exception& error) {
        Complain(ExceptionText(error));
        return false;
    }
    return true;
}

// Why the output named cannot be written as the user means, as an argument error; none when it
// can. Told before anything is built, so that nothing is touched.
// "-" names standard output.
bool ToStandardOutput(const TCommandLine& options) {
    return options.output == QLatin1String("-");
}

std::optional<QString> OutputRefusal(const TCommandLine& options) {
    if (ToStandardOutput(options)) return std::nullopt;
    const QString option = options.mode == TCommandLine::Mode::Render ? QStringLiteral("--render")
                                                                      : QStringLiteral("--export");
    const QString shown = DisplayFileName(options.output);
    const std::optional<QByteArray> output = FileNameBytes(options.output);
    if (!output)
        return Say("%1: имя «%2» нельзя записать так, как оно задано",
                   "%1: the name \"%2\" cannot be written as given")
            .arg(option, shown);
    const std::string path = output->toStdString();
    const std::optional<QByteArray> map = FileNameBytes(options.scene.map);
    if (map && SameExistingFile(path, map->toStdString()))
        return Say("%1: «%2» — читаемая карта высот, записать поверх неё нельзя",
                   "%1: \"%2\" is the height map being read; it cannot be written over")
            .arg(option, shown);
    switch (OutputKindOf(path)) {
    case TOutputKind::Directory:
        return Say("%1: «%2» — папка, а не файл", "%1: \"%2\" is a folder, not a file")
            .arg(option, shown);
    case TOutputKind::BlockDevice:
        return Say("%1: «%2» — блочное устройство, писать на него нельзя",
                   "%1: \"%2\" is a block device; it is not written to")
            .arg(option, shown);
    case TOutputKind::Other:
        return Say("%1: в «%2» нельзя записать файл", "%1: no file can be written to \"%2\"")
            .arg(option, shown);
    case TOutputKind::Absent:
    case TOutputKind::File:
    case TOutputKind::Stream:
    case TOutputKind::Unknown:
        break;
    }
    return std::nullopt;
}

// 2 with the refusal said in one line, or 0 when the output may be written.
int RefuseOutput(const TCommandLine& options) {
    const std::optional<QString> refusal = OutputRefusal(options);
    if (!refusal) return 0;
    Tell(*refusal);
    return 2;
}

// The output's bytes as the user gave them; OutputRefusal has made sure there are some.
std::string OutputPath(const TCommandLine& options) {
    return FileNameBytes(options.output).value_or(QByteArray()).toStdString();
}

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

// Whether the file starts as a BMP does; one that cannot be read counts as one, so that the
// BMP loader says why.
bool LooksLikeBmp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {};
    if (!in.read(magic, 2)) return true;
    return magic[0] == 'B' && magic[1] == 'M';
}

// The raster's message, naming the file as the BMP loader's do.
QString RasterMessage(const TCommandLine& options, const RasterError& error) {
    const char* russian = "";
    switch (error.kind) {
    case RasterError::Kind::CannotOpen:
        russian = "файл нельзя открыть";
        break;
    case RasterError::Kind::NotARaster:
        russian = "это не растр, который читает GDAL";
        break;
    case RasterError::Kind::NoSuchBand:
        russian = "в растре нет такого канала";
        break;
    case RasterError::Kind::NotHeights:
        russian = "канал растра — не высоты (комплексные числа или цвет картинки)";
        break;
    case RasterError::Kind::AllNodata:
        russian = "ни у одной клетки нет высоты";
        break;
    case RasterError::Kind::ReadFailed:
        russian = "растр не удалось дочитать";
        break;
    case RasterError::Kind::BadRequest:
        russian = "недопустимые параметры чтения";
        break;
    }
    return QStringLiteral("%1: %2").arg(DisplayFileName(options.scene.map),
                                        Say(russian, error.what()));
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

// Whether the map named is to be read as an elevation raster rather than a BMP.
bool IsElevationMap(const TCommandLine& options) {
    const std::optional<QByteArray> name = FileNameBytes(options.scene.map);
    return name && !LooksLikeBmp(name->toStdString());
}

// The shared state on an elevation raster, as BuildTerrain makes it on a picture: the grid
// samples a grey picture of the heights, lowest black, highest white. A missing cell is black with
// a blue of 1, a colour no grey has, and the grid's triangles on one are left out. False, with the
// message said, when the raster cannot be had.
bool BuildElevationTerrain(const TCommandLine& options) {
    ResetScene();
    try {
        ElevationRaster raster;
        try {
            RasterReadOptions reading;
            reading.band = options.band;
            reading.nodata = options.nodata;
            // The grid takes at most 255 samples a side: a raster of more than a million cells is
            // read at every few cells (from an overview of that size where the file has one), so
            // that a large model is drawn without being held whole twice, as heights and picture.
            reading.maxSamples = 1024 * 1024;
            raster =
                ReadElevation(FileNameBytes(options.scene.map).value_or("").toStdString(), reading);
        } catch (const RasterError& error) {
            Complain(RasterMessage(options, error));
            return false;
        }
        constexpr TRGB missing{0, 0, 1};
        const double span = double(raster.high) - double(raster.low);
        TBitmap picture =
            TBitmap::FromPixels(raster.field.width, raster.field.height, [&](int x, int y) {
                if (!raster.valid.Valid(x, y)) return missing;
                const double t = span > 0 ? (double(raster.field.At(x, y)) - raster.low) / span : 0;
                const auto g =
                    static_cast<std::uint8_t>(std::lround(std::clamp(t, 0.0, 1.0) * 255));
                return TRGB{g, g, g};
            });
        // The model keeps its ground proportions: its cells' ground size where it has one, else
        // square cells.
        TSceneOptions scene = options.scene;
        const double across = std::max(1, raster.field.width - 1),
                     down = std::max(1, raster.field.height - 1);
        scene.aspect = raster.cellSize ? down * raster.cellSize->y / (across * raster.cellSize->x)
                                       : down / across;
        raster = ElevationRaster{};
        BuildSceneFromPicture(scene, std::move(picture));
    } catch (const std::exception& error) {
        Complain(ExceptionText(error));
        return false;
    }
    const std::vector<TMeshVertex>& vertices = Terrain->Vertices;
    std::erase_if(Terrain->Faces, [&](const TMeshFace& face) {
        return std::any_of(std::begin(face.Corners), std::end(face.Corners), [&](std::int32_t c) {
            const TColor3f& colour = vertices[std::size_t(c)].Color;
            return colour.R != colour.B;
        });
    });
    Terrain->FaceCount = static_cast<std::int32_t>(Terrain->Faces.size());
    Terrain->CalcVertexNormals();
    return true;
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
        Complain(RasterMessage(options, error));
        return 1;
    }
    const int columns = raster.field.width, rows = raster.field.height;
    if (columns < 2 || rows < 2) {
        Complain(Say("Карта высот «%1» размером %2 × %3 клеток: для сетки нужно хотя бы 2 × 2",
                     "The height map \"%1\" is %2 x %3 cells: a mesh needs at least 2 x 2")
                     .arg(DisplayFileName(options.scene.map))
                     .arg(columns)
                     .arg(rows));
        return 1;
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
            Complain(QStringLiteral("%1: %2").arg(DisplayFileName(options.scene.map),
                                                  QString::fromStdString(error.what())));
            return 1;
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
    if (ToStandardOutput(options))
        WriteStandardOutput(bytes);
    else
        WriteOutputFile(path, bytes);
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
    if (!format) {
        Tell(Say("--export: «%1» — сетку для печати можно записать только как %2",
                 "--export: \"%1\": the print mesh is written only as %2")
                 .arg(DisplayFileName(options.output),
                      QString::fromStdString(SupportedMeshExtensions(TMeshUnit::Millimetre))));
        return 2;
    }
    const TPrintOptions& print = options.print;
    const auto start = std::chrono::steady_clock::now();
    try {
        TBitmap map;
        const std::optional<QByteArray> mapName = FileNameBytes(options.scene.map);
        if (!mapName)
            throw EFOpenError("Cannot open file " +
                              DisplayFileName(options.scene.map).toStdString());
        if (!LooksLikeBmp(mapName->toStdString()))
            return RunElevationExport(options, mapName->toStdString(), *format, start);
        map.LoadFromFile(mapName->toStdString());
        if (map.Width() < 2 || map.Height() < 2) {
            Complain(Say("Карта высот «%1» размером %2 × %3 пикселей: для сетки нужно хотя бы "
                         "2 × 2",
                         "The height map \"%1\" is %2 x %3 pixels: a mesh needs at least 2 x 2")
                         .arg(DisplayFileName(options.scene.map))
                         .arg(map.Width())
                         .arg(map.Height()));
            return 1;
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
        if (ToStandardOutput(options))
            WriteStandardOutput(bytes);
        else
            WriteOutputFile(path, bytes);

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
    } catch (const std::exception& error) {
        Complain(ExceptionText(error));
        return 1;
    }
    return 0;
}

} // namespace

OffscreenResult RenderSceneFrame(QSize size, OffscreenGL gl,
                                 const std::optional<TVector3f>& light) {
    return RenderOffscreen(
        size, SceneSurfaceFormat(),
        [size, &light] {
            InitSceneContext();
            SetupCamera(size.width(), size.height());
            DrawSceneWithLight(light);
        },
        gl);
}

int RunRender(const TCommandLine& options, int& argc, char** argv) {
    if (const int refused = RefuseOutput(options)) return refused;
    // Without a display server the frame comes from EGL and needs no window system: a core
    // application, which unlike Qt's platforms asks for no runtime folder (and makes none).
    OffscreenGL gl = PrepareOffscreenPlatform().gl;
    // Qt's platforms ask for a runtime folder, and make one where XDG_RUNTIME_DIR names none;
    // EGL draws the same picture without it.
    if (gl == OffscreenGL::Qt && qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        gl = OffscreenGL::EglSurfaceless;
    const std::unique_ptr<QCoreApplication> application =
        gl == OffscreenGL::EglSurfaceless ? std::make_unique<QCoreApplication>(argc, argv)
                                          : std::make_unique<QGuiApplication>(argc, argv);
    if (IsElevationMap(options)) {
        if (!BuildElevationTerrain(options)) return 1;
        // Heights have no colours of their own.
        if (options.frames.colormap.isEmpty()) ApplyColormap(*Terrain, QStringLiteral("terrain"));
    } else if (!BuildTerrain(options))
        return 1;
    if (!options.frames.colormap.isEmpty()) ApplyColormap(*Terrain, options.frames.colormap);
    if (options.frames.turntable > 0) return RunTurntable(options);
    OffscreenResult frame;
    try {
        frame = RenderSceneFrame(options.size, gl, options.frames.light);
        KeepGLDriversLoaded();
    } catch (const std::exception& error) {
        Complain(ExceptionText(error));
        return 1;
    }
    if (frame.outOfMemory) {
        Complain(ExceptionText(std::bad_alloc()));
        return 1;
    }
    if (frame.image.isNull()) {
        Complain(QStringLiteral("Cannot draw the frame: %1").arg(frame.error));
        return 1;
    }
    // Encoded whole, then written by the one file writer, as the meshes are.
    try {
        const TFrameOptions& frames = options.frames;
        QString reason;
        const QByteArray bytes = frames.format == TFrameFormat::Webp
                                     ? EncodeWebpFrame(frame.image, frames.quality, reason)
                                     : EncodeImage(frame.image, ImageFormatName(frames.format),
                                                   frames.quality, frames.pngLevel, reason);
        if (bytes.isEmpty())
            throw std::runtime_error("Cannot write file " + OutputPath(options) + ": " +
                                     reason.toStdString() + ".");
        const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        if (ToStandardOutput(options))
            WriteStandardOutput(view);
        else
            WriteOutputFile(OutputPath(options), view);
    } catch (const std::exception& error) {
        Complain(ExceptionText(error));
        return 1;
    }
    return 0;
}

int RunExport(const TCommandLine& options, int& argc, char** argv) {
    if (const int refused = RefuseOutput(options)) return refused;
    QCoreApplication application(argc, argv);
    if (options.print.active) return RunPrintExport(options);
    if (IsElevationMap(options)) {
        if (!BuildElevationTerrain(options)) return 1;
        ApplyColormap(*Terrain, QStringLiteral("terrain"));
    } else if (!BuildTerrain(options))
        return 1;
    const std::optional<TMeshFormat> format =
        MeshFormatOfExtension(("." + options.meshFormat).toStdString(), TMeshUnit::None);
    if (ToStandardOutput(options) && !format) {
        Tell(Say("--format %1: сетку без параметров печати можно записать как %2",
                 "--format %1: the grid's mesh is written as %2")
                 .arg(options.meshFormat,
                      QString::fromStdString(SupportedMeshExtensions(TMeshUnit::None))));
        return 2;
    }
    try {
        if (ToStandardOutput(options))
            WriteStandardOutput(EncodeMesh(GridWriteMesh(*Terrain, options.scale), *format));
        else
            WriteMeshFile(*Terrain, OutputPath(options), options.scale);
    } catch (const std::exception& error) {
        Complain(ExceptionText(error));
        return 1;
    }
    return 0;
}
