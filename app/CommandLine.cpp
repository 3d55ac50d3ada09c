#include "app/CommandLine.h"

#include "app/Bilingual.h"
#include "meshio/MeshFormat.h"
#include "render/Terrain.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// An option's help: its range and default, from the table of start values.
template <typename T> QString WithRange(const QString& text, const TSetting<T>& setting) {
    return text.arg(setting.min).arg(setting.max).arg(setting.start);
}

} // namespace

TParsedCommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    const TCommandLine defaults;
    const QString map = QString::fromUtf8(startup::Map);
    parser.setApplicationDescription(
        Say("Koberan 3D Landscape: открывает картинку BMP как карту высот и показывает её "
            "объёмным ландшафтом.\nБез параметров открывает окно с картой «%1» из рабочей папки.",
            "Koberan 3D Landscape: opens a BMP picture as a height map and shows it as a 3-D "
            "landscape.\nWithout arguments it opens its window on \"%1\" in the working folder.")
            .arg(map));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({"h", "help"},
                                  Say("Показать эту справку и выйти.", "Show this help and exit."));
    const QCommandLineOption version({"v", "version"}, Say("Показать версию программы и выйти.",
                                                           "Show the program's version and exit."));
    const QCommandLineOption render("render",
                                    Say("Нарисовать один кадр без окна и записать его в PNG.",
                                        "Draw one frame without a window and write it as PNG."),
                                    QStringLiteral("OUT.png"));
    const QCommandLineOption exportMesh(
        "export",
        Say("Записать сетку ландшафта в файл OBJ, PLY или STL (по расширению); с параметрами "
            "печати ниже — также 3MF или GLB.",
            "Write the landscape's mesh as OBJ, PLY or STL (by the suffix); with the print "
            "options below also 3MF or GLB."),
        QStringLiteral("OUT"));
    const QCommandLineOption size(
        "size",
        Say("Размер кадра (по умолчанию %1x%2).", "The frame's size (default %1x%2).")
            .arg(defaults.size.width())
            .arg(defaults.size.height()),
        QStringLiteral("WxH"));
    const QCommandLineOption grid(
        "grid",
        WithRange(Say("Точек сетки по каждой стороне, %1–%2 (по умолчанию %3).",
                      "Grid points along each side, %1-%2 (default %3)."),
                  startup::Grid),
        QStringLiteral("N"));
    const QCommandLineOption relief(
        "relief",
        WithRange(Say("Рельефность, %1–%2; больше — площе (по умолчанию %3).",
                      "The relief divisor, %1-%2; larger is flatter (default "
                      "%3)."),
                  startup::Relief),
        QStringLiteral("R"));
    const QCommandLineOption filled("filled", Say("Рисовать гранями (по умолчанию линиями).",
                                                  "Draw filled triangles (default: outlines)."));
    const QCommandLineOption smooth("smooth", Say("Сглаженные нормали.", "Smooth normals."));
    const QCommandLineOption lit("lit", Say("Включить свет.", "Turn the light on."));
    const QCommandLineOption rotX(
        "rotx",
        Say("Наклон в градусах (по умолчанию %1).", "The tilt in degrees (default %1).")
            .arg(startup::Tilt),
        QStringLiteral("DEG"));
    const QCommandLineOption rotY(
        "roty",
        Say("Поворот в градусах (по умолчанию %1).", "The spin in degrees (default %1).")
            .arg(startup::Spin),
        QStringLiteral("DEG"));
    const QCommandLineOption distance(
        "distance",
        WithRange(Say("Расстояние до камеры, %1–%2 (по умолчанию %3).",
                      "The camera's distance, %1-%2 (default %3)."),
                  startup::Distance),
        QStringLiteral("D"));
    const QCommandLineOption scale("scale",
                                   Say("Множитель координат при экспорте (по умолчанию %1).",
                                       "The factor on exported coordinates (default %1).")
                                       .arg(defaults.scale),
                                   QStringLiteral("S"));
    const QCommandLineOption format(
        "format",
        Say("Формат сетки для «--export -» (в стандартный вывод): %1; с параметрами печати "
            "также %2.",
            "The mesh's format for \"--export -\" (to standard output): %1; with the print "
            "options also %2.")
            .arg(QString::fromStdString(SupportedMeshExtensions(TMeshUnit::None)).remove(u'.'),
                 QStringLiteral("3mf, glb")),
        QStringLiteral("FMT"));
    const TPrintOptions printDefaults;
    const QCommandLineOption maxError(
        "max-error",
        Say("Экспорт всей картинки с точностью E: ни одна точка не дальше E × высоты рельефа от "
            "поверхности, 0 < E < 1 (по умолчанию %1).",
            "Export the whole picture to within E: no pixel further than E times the relief's "
            "height from the surface, 0 < E < 1 (default %1).")
            .arg(TPrintOptions::defaultMaxError),
        QStringLiteral("E"));
    const QCommandLineOption triangles(
        "triangles",
        Say("Экспорт всей картинки не более чем N треугольниками поверхности.",
            "Export the whole picture in at most N triangles of surface."),
        QStringLiteral("N"));
    const QCommandLineOption solid(
        "solid", Say("Замкнуть поверхность в тело: стенки и плоское дно (для печати).",
                     "Close the surface into a solid: walls and a flat bottom (for printing)."));
    const QCommandLineOption widthMm(
        "width-mm",
        Say("Ширина модели в мм (по умолчанию %1).", "The model's width in mm (default %1).")
            .arg(printDefaults.widthMm),
        QStringLiteral("W"));
    const QCommandLineOption heightMm(
        "height-mm",
        Say("Высота рельефа в мм от низшей точки до высшей (по умолчанию %1).",
            "The relief's height in mm, lowest to highest point (default %1).")
            .arg(printDefaults.heightMm),
        QStringLiteral("H"));
    const QCommandLineOption baseMm(
        "base-mm",
        Say("Толщина основания под низшей точкой в мм (по умолчанию %1).",
            "The base under the lowest point in mm (default %1).")
            .arg(printDefaults.baseMm),
        QStringLiteral("B"));
    const QCommandLineOption invert(
        "invert", Say("Тёмное выше светлого (литофания).", "Darker is higher (lithophanes)."));
    const QCommandLineOption zExaggeration(
        "z-exaggeration",
        Say("Для карты высот с привязкой к местности: высоты в X раз крупнее масштаба карты "
            "(по умолчанию 1); --height-mm важнее.",
            "For a georeferenced elevation raster: heights X times the map's ground scale "
            "(default 1); --height-mm overrides it."),
        QStringLiteral("X"));
    const QCommandLineOption band(
        "band",
        Say("Канал растра высот (не BMP), считая с 1 (по умолчанию 1).",
            "The elevation raster's (not a BMP's) band, from 1 (default 1)."),
        QStringLiteral("N"));
    const QCommandLineOption nodata(
        "nodata",
        Say("Значение растра высот, которым помечены клетки без высоты (вместо его собственного).",
            "The elevation raster's value that marks cells with no height (instead of its own)."),
        QStringLiteral("V"));
    parser.addOptions({help,   version, render,   exportMesh, size,     grid,  relief,   filled,
                       smooth, lit,     rotX,     rotY,       distance, scale, maxError, triangles,
                       solid,  widthMm, heightMm, baseMm,     invert,   format});
    parser.addOptions({zExaggeration, band, nodata});
    parser.addOptions(FrameCommandLineOptions());
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 Say("Карта высот BMP (по умолчанию «%1» в рабочей папке); для "
                                     "--render и --export также растр высот, который читает GDAL.",
                                     "The BMP height map (default \"%1\" in the working folder); "
                                     "for --render and --export also an elevation raster GDAL "
                                     "reads.")
                                     .arg(map),
                                 QStringLiteral("[FILE]"));

    TParsedCommandLine result;
    // The program's name, not the path it was started by.
    const QString name = QCoreApplication::applicationName();
    const QString usageLine =
        Say("Использование: %1 [параметры] [FILE]", "Usage: %1 [options] [FILE]").arg(name);
    const QString usage = usageLine + Say("\nПодробнее: %1 --help", "\nMore: %1 --help").arg(name);
    auto fail = [&](const QString& message) {
        result.text = QStringLiteral("%1: %2\n%3\n").arg(name, message, usage);
        result.exitCode = 2;
        result.toStderr = true;
        return result;
    };

    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return fail(Say("неизвестный параметр «%1%2»", "unknown option \"%1%2\"")
                            .arg(unknown[0].size() == 1 ? "-" : "--", unknown[0]));
        return fail(parser.errorText());
    }
    if (parser.isSet(help)) {
        // The toolkit's usage line names the path the program was started by; its headings are
        // in English.
        QString text = parser.helpText();
        text.replace(0, text.indexOf(u'\n'), usageLine);
        text.replace(QStringLiteral("\nOptions:\n"), Say("\nПараметры:\n", "\nOptions:\n"))
            .replace(QStringLiteral("\nArguments:\n"), Say("\nАргументы:\n", "\nArguments:\n"));
        result.text = text;
        return result;
    }
    if (parser.isSet(version)) {
        result.text = QStringLiteral("%1 %2\n").arg(name, QCoreApplication::applicationVersion());
        return result;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return fail(Say("лишний аргумент «%1»: можно открыть только один файл",
                        "extra argument \"%1\": only one file can be opened")
                        .arg(files[1]));

    TCommandLine run;
    if (!files.isEmpty()) run.scene.map = files[0];
    if (parser.isSet(render) && parser.isSet(exportMesh))
        return fail(Say("--render и --export нельзя задать вместе",
                        "--render and --export cannot be given together"));
    if (parser.isSet(render)) {
        run.mode = TCommandLine::Mode::Render;
        run.output = parser.value(render);
    } else if (parser.isSet(exportMesh)) {
        run.mode = TCommandLine::Mode::Export;
        run.output = parser.value(exportMesh);
    }
    if (run.mode != TCommandLine::Mode::Window && run.output.isEmpty())
        return fail(Say("не задан файл для записи", "no file to write is given"));

    // Options of the frame and the mesh mean nothing to the window, which starts as always.
    const QCommandLineOption* const frameOptions[] = {&size, &filled, &smooth,  &lit,
                                                      &rotX, &rotY,   &distance};
    const QCommandLineOption* const meshOptions[] = {&grid, &relief};
    for (const QCommandLineOption* o : frameOptions)
        if (parser.isSet(*o) && run.mode != TCommandLine::Mode::Render)
            return fail(Say("--%1 действует только с --render", "--%1 works only with --render")
                            .arg(o->names().last()));
    for (const QCommandLineOption* o : {&band, &nodata})
        if (parser.isSet(*o) && run.mode == TCommandLine::Mode::Window)
            return fail(Say("--%1 действует только с --render или --export",
                            "--%1 works only with --render or --export")
                            .arg(o->names().last()));
    for (const QCommandLineOption* o : meshOptions)
        if (parser.isSet(*o) && run.mode == TCommandLine::Mode::Window)
            return fail(Say("--%1 действует только с --render или --export",
                            "--%1 works only with --render or --export")
                            .arg(o->names().last()));
    if (parser.isSet(scale) && run.mode != TCommandLine::Mode::Export)
        return fail(Say("--scale действует только с --export", "--scale works only with --export"));
    // A mesh written to standard output has no name to tell its format by.
    const bool meshToStandardOutput =
        run.mode == TCommandLine::Mode::Export && run.output == QLatin1String("-");
    if (parser.isSet(format) && !meshToStandardOutput)
        return fail(Say("--format действует только с «--export -»",
                        "--format works only with \"--export -\""));
    if (meshToStandardOutput) {
        const QString formatName = parser.value(format).toLower();
        if (formatName.isEmpty() || !MeshFormatOfPath("-." + formatName.toStdString()))
            return fail(
                Say("--export -: формат задаётся параметром --format: %1",
                    "--export -: give the format with --format: %1")
                    .arg(QString::fromStdString(SupportedMeshExtensions(TMeshUnit::Millimetre))
                             .remove(u'.')));
        run.meshFormat = formatName;
    }
    // The print mesh is the whole picture in millimetres: the grid's size, divisor and factor
    // would be silently ignored, so they are refused with it.
    const QCommandLineOption* const printOptions[] = {
        &maxError, &triangles, &solid, &widthMm, &heightMm, &baseMm, &invert, &zExaggeration};
    const QCommandLineOption* const gridOptions[] = {&grid, &relief, &scale};
    for (const QCommandLineOption* o : printOptions) {
        if (!parser.isSet(*o)) continue;
        if (run.mode != TCommandLine::Mode::Export)
            return fail(Say("--%1 действует только с --export", "--%1 works only with --export")
                            .arg(o->names().last()));
        for (const QCommandLineOption* g : gridOptions)
            if (parser.isSet(*g))
                return fail(Say("--%1 относится к экспорту сетки, его нельзя задать вместе с --%2",
                                "--%1 belongs to the grid export; it cannot be given with --%2")
                                .arg(g->names().last(), o->names().last()));
        run.print.active = true;
    }

    QString error;
    if (parser.isSet(size)) {
        static const QRegularExpression pattern(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$"));
        const auto m = pattern.match(parser.value(size));
        const int w = m.hasMatch() ? m.captured(1).toInt() : 0;
        const int h = m.hasMatch() ? m.captured(2).toInt() : 0;
        if (w < 1 || h < 1 || w > 16384 || h > 16384)
            return fail(Say("--size: ожидается ШИРИНАxВЫСОТА от 1x1 до 16384x16384, задано «%1»",
                            "--size: expected WIDTHxHEIGHT from 1x1 to 16384x16384, given \"%1\"")
                            .arg(parser.value(size)));
        run.size = QSize(w, h);
    }
    auto number = [&](const QCommandLineOption& o, double min, double max, bool whole, auto& into) {
        if (!parser.isSet(o) || !error.isEmpty()) return;
        if (const auto v = ReadNumberOption(parser, o.names().last(), min, max, whole, error))
            into = static_cast<std::remove_reference_t<decltype(into)>>(*v);
    };
    number(grid, startup::Grid.min, startup::Grid.max, true, run.scene.grid);
    number(relief, startup::Relief.min, startup::Relief.max, false, run.scene.relief);
    number(rotX, -1e6, 1e6, false, run.scene.rotX);
    number(rotY, -1e6, 1e6, false, run.scene.rotY);
    number(distance, startup::Distance.min, startup::Distance.max, false, run.scene.distance);
    number(scale, 1e-6, 1e6, false, run.scale);
    number(maxError, 0, 1, false, run.print.maxError);
    number(triangles, 2, std::numeric_limits<std::int32_t>::max(), true, run.print.triangles);
    number(widthMm, 1e-3, 1e6, false, run.print.widthMm);
    number(heightMm, 0, 1e6, false, run.print.heightMm);
    number(baseMm, 0, 1e6, false, run.print.baseMm);
    number(zExaggeration, 1e-6, 1e6, false, run.print.zExaggeration);
    number(band, 1, 65535, true, run.band);
    double nodataValue = 0;
    number(nodata, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), false,
           nodataValue);
    if (parser.isSet(nodata) && error.isEmpty()) run.nodata = nodataValue;
    run.print.heightGiven = parser.isSet(heightMm);
    run.print.exaggerationGiven = parser.isSet(zExaggeration);
    if (!error.isEmpty()) return fail(error);
    if (parser.isSet(maxError) && !(run.print.maxError > 0 && run.print.maxError < 1))
        return fail(Say("--max-error: ожидается число больше 0 и меньше 1, задано «%1»",
                        "--max-error: expected a number above 0 and below 1, given \"%1\"")
                        .arg(parser.value(maxError)));
    run.print.solid = parser.isSet(solid);
    run.print.invert = parser.isSet(invert);
    if (run.print.solid && !(run.print.baseMm > 0))
        return fail(Say("--base-mm: у тела основание должно быть толще 0 мм, задано «%1»",
                        "--base-mm: a solid needs a base above 0 mm, given \"%1\"")
                        .arg(parser.value(baseMm)));
    if (run.print.active && !parser.isSet(maxError) && !parser.isSet(triangles))
        run.print.maxError = TPrintOptions::defaultMaxError;
    run.scene.filled = parser.isSet(filled);
    run.scene.smooth = parser.isSet(smooth);
    run.scene.lit = parser.isSet(lit);
    const TFrameOptionsRead frames =
        ReadFrameOptions(parser, run.mode == TCommandLine::Mode::Render, run.output, run.frames);
    if (!frames.text.isEmpty()) {
        result.text = frames.text;
        return result;
    }
    if (!frames.error.isEmpty()) return fail(frames.error);
    // A placed light is a light: it would show nothing with lighting off.
    if (run.frames.light) run.scene.lit = true;
    result.run = run;
    return result;
}
