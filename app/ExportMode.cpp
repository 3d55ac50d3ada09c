#include "app/ExportMode.h"

#include "app/Bilingual.h"
#include "app/ExportForecast.h"
#include "app/ModeOutput.h"
#include "app/ModeTerrain.h"
#include "app/PrintFigures.h"
#include "app/PrintPieces.h"
#include "app/PrintProgress.h"
#include "app/SaidDetail.h"
#include "files/FileName.h"
#include "files/OutputFile.h"
#include "meshio/MeshFormat.h"
#include "meshio/WriteMesh.h"
#include "print/Print.h"

#include <malloc.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace {

// A number for the report: four significant digits, a point whatever the locale.
QString Figure(double value) {
    return QString::number(value, 'g', 4);
}

// The print file's format, by the output's extension (or --format for standard output); the one
// place this mode asks the print writers. The command line has refused any other.
TMeshFormat PrintFormatOf(const TCommandLine& options) {
    return MeshFormatOfPath(ToStandardOutput(options) ? "-." + options.meshFormat.toStdString()
                                                      : OutputPath(options),
                            TMeshUnit::Millimetre)
        .value();
}

// The print options as the library's request, without its map.
PrintRequest RequestOf(const TPrintOptions& print, TMeshFormat format) {
    PrintRequest request;
    request.maxError = print.maxError;
    request.maxTriangles = print.triangles;
    request.solid = print.solid;
    request.frame = PrintFrame{print.widthMm, print.heightMm, print.baseMm, print.invert};
    request.zExaggeration = print.zExaggeration;
    request.reliefGiven = print.heightGiven;
    request.exaggerationGiven = print.exaggerationGiven;
    request.format = format;
    request.threads = print.threads;
    return request;
}

// What the map is, for the texts that name it once the library has it.
struct MapFigures {
    bool picture = true;
    int columns = 0;
    int rows = 0;
};

// The library's refusal said in the user's language, as a TModeFailure of status 1.
[[noreturn]] void FailPrint(const TCommandLine& options, const MapFigures& map,
                            const PrintError& error) {
    const QString shown = DisplayFileName(options.scene.map);
    switch (error.kind) {
    case PrintError::Kind::TooSmall:
        Fail((map.picture ? Say("Карта высот «%1» размером %2 × %3 пикселей: для сетки нужно "
                                "хотя бы 2 × 2",
                                "The height map \"%1\" is %2 x %3 pixels: a mesh needs at least "
                                "2 x 2")
                          : Say("Карта высот «%1» размером %2 × %3 клеток: для сетки нужно хотя "
                                "бы 2 × 2",
                                "The height map \"%1\" is %2 x %3 cells: a mesh needs at least "
                                "2 x 2"))
                 .arg(shown)
                 .arg(map.columns)
                 .arg(map.rows));
    case PrintError::Kind::Scale:
        Fail(QStringLiteral("%1: %2").arg(shown, SaidDetail(QString::fromStdString(error.what()))));
    case PrintError::Kind::ImplausibleScale:
        Fail(QStringLiteral("%1: %2").arg(
            shown, Say("масштаб карты на местности неправдоподобен (не между 1 : 10^-12 и "
                       "1 : 10^12, или рельеф в нём — не конечное число мм): размер её клеток "
                       "неверен",
                       error.what())));
    case PrintError::Kind::Geometry:
        Fail(QStringLiteral("%1: %2").arg(
            shown, Say("клетки и высоты карты дают точки сетки, координаты которых — не конечные "
                       "числа",
                       error.what())));
    case PrintError::Kind::Writing:
    case PrintError::Kind::Encoding:
        Fail(QString::fromStdString("Cannot write file " + OutputPath(options) + ": " +
                                    error.what() + "."));
    case PrintError::Kind::Clip:
    case PrintError::Kind::NothingLeft:
        FailShape(options, error);
    case PrintError::Kind::BadRequest:
        break;
    }
    Fail(QString::fromStdString(error.what()));
}

// The lines the mode says after the file is written: what the request left unused, then what
// was made.
void TellPrint(const TCommandLine& options, const PrintResult& result, std::size_t fileBytes) {
    for (const PrintNotice notice : result.notices)
        Tell(notice == PrintNotice::ExaggerationWithoutScale
                 ? Say("%1: нет масштаба на местности, --z-exaggeration не учтён",
                       "%1: no ground scale, so --z-exaggeration is not used")
                       .arg(DisplayFileName(options.scene.map))
                 : Say("--z-exaggeration не учтён: высоту рельефа задаёт --height-mm",
                       "--z-exaggeration is not used: --height-mm sets the relief"));
    QString line =
        Say("%1 треугольников, %2 вершин; наибольшая ошибка %3 высоты рельефа (%4 мм), "
            "среднеквадратичная %5 (%6 мм); %7 с",
            "%1 triangles, %2 vertices; max error %3 of the relief (%4 mm), RMS %5 (%6 mm); "
            "%7 s")
            .arg(result.triangles)
            .arg(result.vertices)
            .arg(Figure(result.maxError), Figure(result.maxErrorMm), Figure(result.rmsError),
                 Figure(result.rmsErrorMm), Figure(result.seconds));
    if (result.scale)
        line +=
            Say("; масштаб 1 : %1, рельеф %2 мм", "; scale 1 : %1, relief %2 mm")
                .arg(QString::number(result.scale->denominator, 'f', 0), Figure(result.reliefMm));
    Tell(line + ExtentText(result, fileBytes));
    if (const auto warning = ReliefWarning(result)) Tell(*warning);
}

// The print written to the output as it is made, by the one file writer: a write that fails
// is said as the writer says it.
PrintResult StreamPrintOutput(const TCommandLine& options, PrintRequest request) {
    PrintResult result;
    const bool toStandardOutput = ToStandardOutput(options);
    const std::string path = OutputPath(options);
    PrintStream stream;
    if (!toStandardOutput) {
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        stream.scratchFolder = folder.empty() ? std::string(".") : folder.string();
    }
    const TOutputFill fill = [&](int fd, bool seekable) {
        stream.fd = fd;
        stream.seekable = seekable;
        request.stream = &stream;
        try {
            result = MakePrint(std::move(request));
        } catch (const PrintError& error) {
            if (error.kind == PrintError::Kind::Writing) return error.code;
            throw;
        }
        return 0;
    };
    if (toStandardOutput)
        WriteStandardOutputBy(fill);
    else
        WriteOutputFileBy(path, fill);
    return result;
}

// The print mesh of the whole map, written by the one file writer; one line on stderr says what
// was made.
int RunPrintExport(const TCommandLine& options) {
    PrintRequest request = RequestOf(options.print, PrintFormatOf(options));
    ShapeRequest(options, request);
    auto progress = std::make_unique<TPrintProgress>(options.print.quiet);
    progress->Stage(ReadingText());
    request.source = ReadModeSource(options, 0);
    request.onStage = [&progress](PrintStage stage) { progress->Stage(StageText(stage)); };
    const MapFigures map{request.source.kind == HeightSource::Kind::Picture,
                         request.source.field.width, request.source.field.height};
    ForetellPrint(options, request);
    PrintResult result;
    // Tiles, a clip and the sea are cut from the whole surface, which is held.
    if (request.format && StreamedFormat(*request.format) && !request.shape.Any()) {
        try {
            result = StreamPrintOutput(options, std::move(request));
        } catch (const PrintError& error) {
            FailPrint(options, map, error);
        }
        progress.reset();
        TellPrint(options, result, result.streamedBytes);
        return 0;
    }
    try {
        result = MakePrint(std::move(request));
    } catch (const PrintError& error) {
        FailPrint(options, map, error);
    }
    // The seconds said count the writing too.
    const auto writing = std::chrono::steady_clock::now();
    progress->Stage(WritingText());
    // Tiles in files of their own are counted together.
    std::size_t fileBytes = result.bytes.size();
    if (result.bytes.empty())
        for (const PrintPiece& piece : result.pieces) fileBytes += piece.bytes.size();
    if (!WritePieces(options, result)) WriteOutput(options, result.bytes);
    progress.reset();
    result.bytes = {};
    result.seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - writing).count();
    TellPrint(options, result, fileBytes);
    return 0;
}

// The terrain's grid, written as the output's extension (or --format for standard output) says;
// the one place this mode asks the grid's mesh writers.
int RunGridExport(const TCommandLine& options) {
    const std::unique_ptr<TGLMesh1> terrain = BuildModeTerrain(options);
    if (!ToStandardOutput(options)) {
        WriteMeshFile(*terrain, OutputPath(options), options.scale);
        return 0;
    }
    // The command line has refused a format the grid is not written in.
    const TMeshFormat format =
        MeshFormatOfExtension(("." + options.meshFormat).toStdString(), TMeshUnit::None).value();
    WriteStandardOutput(EncodeMesh(GridWriteMesh(*terrain, options.scale), format));
    return 0;
}

} // namespace

int RunExport(const TCommandLine& options) {
    // glibc's mmap threshold otherwise rises to the largest block freed so far (the picture,
    // once its heights are read), so that the mesher's and the writers' large arrays come from
    // the heap and are kept to the end. Fixed, they go back to the system when freed: on a
    // 2048 x 2048 picture's solid at E 0.002 the peak is 308 MiB instead of 380.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    return options.print.active ? RunPrintExport(options) : RunGridExport(options);
}
