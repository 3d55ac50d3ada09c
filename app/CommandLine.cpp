#include "app/CommandLine.h"

#include "scene/Scene.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>

#include <cmath>

namespace {

struct Number {
    const char* option;
    double min, max;
};

// A number within [min, max], or an error text naming the option.
std::optional<double> ReadNumber(const QCommandLineParser& parser, const Number& n, bool whole,
                                 QString& error) {
    const QString text = parser.value(QString::fromLatin1(n.option));
    bool ok = false;
    const double v = whole ? double(text.toInt(&ok)) : text.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < n.min || v > n.max) {
        error = QCoreApplication::translate("cli", "--%1: ожидается %2 от %3 до %4, задано «%5»")
                    .arg(QString::fromLatin1(n.option),
                         whole ? QStringLiteral("целое число") : QStringLiteral("число"))
                    .arg(n.min)
                    .arg(n.max)
                    .arg(text);
        return std::nullopt;
    }
    return v;
}

} // namespace

TParsedCommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    const TCommandLine defaults;
    const QString map = QString::fromUtf8(startup::Map);
    parser.setApplicationDescription(
        QStringLiteral(
            "Koberan 3D Landscape: открывает картинку BMP как карту высот и показывает её объёмным "
            "ландшафтом.\nБез параметров открывает окно с картой «%1» из рабочей папки.")
            .arg(map));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({"h", "help"}, QStringLiteral("Показать эту справку и выйти."));
    const QCommandLineOption version({"v", "version"},
                                     QStringLiteral("Показать версию программы и выйти."));
    const QCommandLineOption render(
        "render", QStringLiteral("Нарисовать один кадр без окна и записать его в PNG."),
        QStringLiteral("OUT.png"));
    const QCommandLineOption exportMesh(
        "export",
        QStringLiteral("Записать сетку ландшафта в файл OBJ, PLY или STL (по расширению)."),
        QStringLiteral("OUT"));
    const QCommandLineOption size("size",
                                  QStringLiteral("Размер кадра (по умолчанию %1x%2).")
                                      .arg(defaults.size.width())
                                      .arg(defaults.size.height()),
                                  QStringLiteral("WxH"));
    const QCommandLineOption grid("grid",
                                  QStringLiteral("Точек сетки по каждой стороне, %1–%2 (по "
                                                 "умолчанию %3).")
                                      .arg(startup::Grid.min)
                                      .arg(startup::Grid.max)
                                      .arg(startup::Grid.start),
                                  QStringLiteral("N"));
    const QCommandLineOption relief("relief",
                                    QStringLiteral("Рельефность, %1–%2; больше — площе (по "
                                                   "умолчанию %3).")
                                        .arg(startup::Relief.min)
                                        .arg(startup::Relief.max)
                                        .arg(startup::Relief.start),
                                    QStringLiteral("R"));
    const QCommandLineOption filled("filled",
                                    QStringLiteral("Рисовать гранями (по умолчанию линиями)."));
    const QCommandLineOption smooth("smooth", QStringLiteral("Сглаженные нормали."));
    const QCommandLineOption lit("lit", QStringLiteral("Включить свет."));
    const QCommandLineOption rotX(
        "rotx", QStringLiteral("Наклон в градусах (по умолчанию %1).").arg(startup::Tilt),
        QStringLiteral("DEG"));
    const QCommandLineOption rotY(
        "roty", QStringLiteral("Поворот в градусах (по умолчанию %1).").arg(startup::Spin),
        QStringLiteral("DEG"));
    const QCommandLineOption distance("distance",
                                      QStringLiteral("Расстояние до камеры, %1–%2 (по умолчанию "
                                                     "%3).")
                                          .arg(startup::Distance.min)
                                          .arg(startup::Distance.max)
                                          .arg(startup::Distance.start),
                                      QStringLiteral("D"));
    const QCommandLineOption scale("scale",
                                   QStringLiteral("Множитель координат при экспорте (по "
                                                  "умолчанию %1).")
                                       .arg(defaults.scale),
                                   QStringLiteral("S"));
    parser.addOptions({help, version, render, exportMesh, size, grid, relief, filled, smooth, lit,
                       rotX, rotY, distance, scale});
    parser.addOptions(FrameCommandLineOptions());
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QStringLiteral("Карта высот BMP (по умолчанию «%1» в рабочей папке).").arg(map),
        QStringLiteral("[FILE]"));

    TParsedCommandLine result;
    const QString usage =
        QStringLiteral("Использование: %1 [параметры] [FILE]\nПодробнее: %1 --help")
            .arg(QCoreApplication::applicationName());
    auto fail = [&](const QString& message) {
        result.text =
            QStringLiteral("%1: %2\n%3\n").arg(QCoreApplication::applicationName(), message, usage);
        result.exitCode = 2;
        result.toStderr = true;
        return result;
    };

    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return fail(QStringLiteral("неизвестный параметр «%1%2»")
                            .arg(unknown[0].size() == 1 ? "-" : "--", unknown[0]));
        return fail(parser.errorText());
    }
    if (parser.isSet(help)) {
        // The toolkit's headings are in English; the rest of the text is ours.
        result.text =
            parser.helpText()
                .replace(QStringLiteral("Usage:"), QStringLiteral("Использование:"))
                .replace(QStringLiteral("\nOptions:\n"), QStringLiteral("\nПараметры:\n"))
                .replace(QStringLiteral("\nArguments:\n"), QStringLiteral("\nАргументы:\n"));
        return result;
    }
    if (parser.isSet(version)) {
        result.text = QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                    QCoreApplication::applicationVersion());
        return result;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return fail(
            QStringLiteral("лишний аргумент «%1»: можно открыть только один файл").arg(files[1]));

    TCommandLine run;
    if (!files.isEmpty()) run.scene.map = files[0];
    if (parser.isSet(render) && parser.isSet(exportMesh))
        return fail(QStringLiteral("--render и --export нельзя задать вместе"));
    if (parser.isSet(render)) {
        run.mode = TCommandLine::Mode::Render;
        run.output = parser.value(render);
    } else if (parser.isSet(exportMesh)) {
        run.mode = TCommandLine::Mode::Export;
        run.output = parser.value(exportMesh);
    }
    if (run.mode != TCommandLine::Mode::Window && run.output.isEmpty())
        return fail(QStringLiteral("не задан файл для записи"));

    // Options of the frame and the mesh mean nothing to the window, which starts as always.
    const QCommandLineOption* const frameOptions[] = {&size, &filled, &smooth,  &lit,
                                                      &rotX, &rotY,   &distance};
    const QCommandLineOption* const meshOptions[] = {&grid, &relief};
    for (const QCommandLineOption* o : frameOptions)
        if (parser.isSet(*o) && run.mode != TCommandLine::Mode::Render)
            return fail(QStringLiteral("--%1 действует только с --render").arg(o->names().last()));
    for (const QCommandLineOption* o : meshOptions)
        if (parser.isSet(*o) && run.mode == TCommandLine::Mode::Window)
            return fail(QStringLiteral("--%1 действует только с --render или --export")
                            .arg(o->names().last()));
    if (parser.isSet(scale) && run.mode != TCommandLine::Mode::Export)
        return fail(QStringLiteral("--scale действует только с --export"));

    QString error;
    if (parser.isSet(size)) {
        static const QRegularExpression pattern(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$"));
        const auto m = pattern.match(parser.value(size));
        const int w = m.hasMatch() ? m.captured(1).toInt() : 0;
        const int h = m.hasMatch() ? m.captured(2).toInt() : 0;
        if (w < 1 || h < 1 || w > 16384 || h > 16384)
            return fail(
                QStringLiteral("--size: ожидается ШИРИНАxВЫСОТА от 1x1 до 16384x16384, задано «%1»")
                    .arg(parser.value(size)));
        run.size = QSize(w, h);
    }
    auto number = [&](const QCommandLineOption& o, const Number& n, bool whole, auto& into) {
        if (!parser.isSet(o) || !error.isEmpty()) return;
        if (const auto v = ReadNumber(parser, n, whole, error))
            into = static_cast<std::remove_reference_t<decltype(into)>>(*v);
    };
    number(grid, {"grid", double(startup::Grid.min), double(startup::Grid.max)}, true,
           run.scene.grid);
    number(relief, {"relief", double(startup::Relief.min), double(startup::Relief.max)}, false,
           run.scene.relief);
    number(rotX, {"rotx", -1e6, 1e6}, false, run.scene.rotX);
    number(rotY, {"roty", -1e6, 1e6}, false, run.scene.rotY);
    number(distance, {"distance", startup::Distance.min, startup::Distance.max}, false,
           run.scene.distance);
    number(scale, {"scale", 1e-6, 1e6}, false, run.scale);
    if (!error.isEmpty()) return fail(error);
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
