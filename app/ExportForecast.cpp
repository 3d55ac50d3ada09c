#include "app/ExportForecast.h"

#include "app/Bilingual.h"
#include "app/ModeOutput.h"
#include "files/FileName.h"
#include "print/Forecast.h"

namespace {

// Past this many triangles the size of what is coming is said.
constexpr std::int64_t manyTriangles = 20'000'000;

QString Figure(double value) {
    return QString::number(value, 'g', 4);
}

// Bytes in decimal units, as file managers show them: "6.3 GB", "450 MB".
QString Bytes(std::uint64_t bytes) {
    const double b = double(bytes);
    if (b >= 1e9) return Say("%1 ГБ", "%1 GB").arg(QString::number(b / 1e9, 'f', 1));
    if (b >= 1e6) return Say("%1 МБ", "%1 MB").arg(QString::number(b / 1e6, 'f', 0));
    return Say("%1 КБ", "%1 kB").arg(QString::number(std::max(1.0, b / 1e3), 'f', 0));
}

QString FormatName(TMeshFormat format) {
    return format == TMeshFormat::Glb ? QStringLiteral("GLB") : QStringLiteral("3MF");
}

// The memory left, where a 3MF or GLB print, which its library holds whole, would not fit in it.
std::optional<std::uint64_t> TooLittleLeft(const PrintRequest& request,
                                           const PrintForecast& forecast) {
    const TMeshFormat format = request.format.value_or(TMeshFormat::Stl);
    if (format != TMeshFormat::ThreeMf && format != TMeshFormat::Glb) return std::nullopt;
    const std::optional<std::uint64_t> left = MemoryLeft();
    if (left && forecast.memoryBytes > *left) return left;
    return std::nullopt;
}

} // namespace

void ForetellPrint(const TCommandLine& options, const PrintRequest& request) {
    // The forecast's meshes take about as long as a small map's print: where even a mesh of
    // every cell would be said nothing of, they are not made.
    if (const std::optional<PrintForecast> most = CeilingForecast(request))
        if (most->triangles <= manyTriangles && !TooLittleLeft(request, *most)) return;
    const PrintForecast forecast = ForecastPrint(request);
    if (forecast.step)
        Tell(Say("--max-error %1 мельче шага высот карты (%2 высоты рельефа): сетка повторит "
                 "каждую ступень; --max-error %3 и больше — нет",
                 "--max-error %1 is finer than the map's height step (%2 of the relief): the "
                 "mesh traces every step; --max-error %3 or more does not")
                 .arg(Figure(request.maxError), Figure(*forecast.step),
                      Figure(*forecast.coarserBound)));
    if (forecast.triangles > manyTriangles)
        Tell(Say("около %1 млн треугольников: «%2» займёт около %3",
                 "about %1 million triangles: \"%2\" will take about %3")
                 .arg(QString::number(double(forecast.triangles) / 1e6, 'f', 0),
                      ToStandardOutput(options) ? QStringLiteral("-")
                                                : DisplayFileName(options.output),
                      Bytes(forecast.fileBytes)));
    if (const std::optional<std::uint64_t> left = TooLittleLeft(request, forecast))
        Fail(Say("%1 держит сетку целиком: для около %2 млн треугольников нужно около %3 "
                 "памяти, а осталось %4; экспорт не начат (STL, PLY и OBJ пишутся по частям)",
                 "%1 holds the mesh whole: about %2 million triangles need about %3 of memory "
                 "and %4 is left; the export is not started (STL, PLY and OBJ are written as "
                 "they are made)")
                 .arg(FormatName(request.format.value_or(TMeshFormat::Stl)),
                      QString::number(double(forecast.triangles) / 1e6, 'f', 1),
                      Bytes(forecast.memoryBytes), Bytes(*left)));
}
