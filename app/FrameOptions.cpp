#include "app/FrameOptions.h"

#include "app/Bilingual.h"
#include "render/Colormap.h"
#include "render/Light.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include <cmath>

namespace {

const QString Turntable = QStringLiteral("turntable");
const QString Fps = QStringLiteral("fps");
const QString Quality = QStringLiteral("quality");
const QString PngLevel = QStringLiteral("png-level");
const QString Colormap = QStringLiteral("colormap");
const QString LightAz = QStringLiteral("light-az");
const QString LightAlt = QStringLiteral("light-alt");

constexpr int MinFrames = 2, MaxFrames = 3600;
constexpr double MinFps = 0.1, MaxFps = 1000;

std::optional<TFrameFormat> FormatOf(const QString& name) {
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix == QLatin1String("png")) return TFrameFormat::Png;
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return TFrameFormat::Jpeg;
    if (suffix == QLatin1String("bmp")) return TFrameFormat::Bmp;
    if (suffix == QLatin1String("webp")) return TFrameFormat::Webp;
    return std::nullopt;
}

} // namespace

std::optional<TFramePattern> ParseFramePattern(const QString& name) {
    TFramePattern pattern;
    bool found = false;
    QString* part = &pattern.prefix;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i] != QLatin1Char('%')) {
            *part += name[i];
            continue;
        }
        if (i + 1 < name.size() && name[i + 1] == QLatin1Char('%')) {
            *part += QLatin1Char('%');
            ++i;
            continue;
        }
        if (found) return std::nullopt;
        qsizetype j = i + 1;
        if (j < name.size() && name[j] == QLatin1Char('0')) {
            pattern.zeros = true;
            ++j;
        }
        const qsizetype digits = j;
        while (j < name.size() && name[j].isDigit() && j - digits < 2) ++j;
        pattern.width = digits < j ? name.mid(digits, j - digits).toInt() : 0;
        if (j >= name.size() || name[j] != QLatin1Char('d')) return std::nullopt;
        found = true;
        part = &pattern.suffix;
        i = j;
    }
    // The number names the file, not its folder: the frames share one folder.
    if (!found || pattern.suffix.contains(QLatin1Char('/'))) return std::nullopt;
    return pattern;
}

QString FrameFileName(const TFramePattern& pattern, int k) {
    return pattern.prefix +
           QStringLiteral("%1").arg(k, pattern.width, 10,
                                    pattern.zeros ? QLatin1Char('0') : QLatin1Char(' ')) +
           pattern.suffix;
}

QList<QCommandLineOption> FrameCommandLineOptions() {
    return {
        {Turntable,
         Say("Нарисовать N кадров (%1–%2) полного оборота вокруг вертикали от --roty: OUT с "
             "номером "
             "кадра (кадр-%03d.png, .jpg) — файл на кадр с 0, OUT.webp — одна зацикленная "
             "анимация WebP.",
             "Draw N frames (%1-%2) of a whole turn about the vertical from --roty: OUT with a "
             "frame number (frame-%03d.png, .jpg) writes a file a frame from 0, OUT.webp one "
             "looping WebP animation.")
             .arg(MinFrames)
             .arg(MaxFrames),
         QStringLiteral("N")},
        {Fps,
         Say("Кадров в секунду анимации WebP (по умолчанию 24).",
             "Frames per second of a WebP animation (default 24)."),
         QStringLiteral("F")},
        {Quality,
         Say("Качество 0–100 для WebP с потерями и JPEG (по умолчанию WebP без потерь).",
             "Quality 0-100 for lossy WebP and JPEG (default: lossless WebP)."),
         QStringLiteral("Q")},
        {PngLevel,
         Say("Уровень сжатия PNG 0–9 (по умолчанию %1; больше — меньше и дольше).",
             "PNG compression level 0-9 (default %1; higher is smaller and slower).")
             .arg(DefaultPngLevel),
         QStringLiteral("L")},
        {Colormap,
         Say("Цвет по высоте из шкалы NAME вместо цвета картинки; list — список шкал.",
             "Colour by height from the ramp NAME instead of the picture's colours; list lists "
             "the ramps."),
         QStringLiteral("NAME")},
        {LightAz,
         Say("Откуда светит свет, градусов по часовой от верхнего края карты (север), как в "
             "gdaldem "
             "hillshade (по умолчанию %1); включает свет.",
             "Where the light comes from, degrees clockwise from the map's top edge (north), as "
             "in gdaldem hillshade (default %1); turns the light on.")
             .arg(DefaultLightAzimuth),
         QStringLiteral("DEG")},
        {LightAlt,
         Say("Высота света над горизонтом, 0–90 градусов (по умолчанию %1); включает свет.",
             "The light's altitude above the horizon, 0-90 degrees (default %1); turns the light "
             "on.")
             .arg(DefaultLightAltitude),
         QStringLiteral("DEG")},
    };
}

TFrameOptionsRead ReadFrameOptions(const QCommandLineParser& parser, bool render,
                                   const QString& output, TFrameOptions& into) {
    TFrameOptionsRead read;
    if (parser.isSet(Colormap) && parser.value(Colormap) == QLatin1String("list")) {
        read.text = ColormapNames().join(QLatin1Char('\n')) + QLatin1Char('\n');
        return read;
    }
    for (const QString& o : {Turntable, Fps, Quality, PngLevel, Colormap, LightAz, LightAlt})
        if (parser.isSet(o) && !render) {
            read.error =
                Say("--%1 действует только с --render", "--%1 works only with --render").arg(o);
            return read;
        }
    if (!render) return read;

    QString& error = read.error;
    TFrameOptions o;
    // A frame's format is its name's suffix; a name with none (a stream such as /dev/stdout, or
    // "-" for standard output) gets PNG.
    if (output != QLatin1String("-") && !QFileInfo(output).suffix().isEmpty()) {
        const auto format = FormatOf(output);
        if (!format) {
            error = Say("--render: «%1»: формат задаётся расширением: .png, .jpg, .bmp или .webp",
                        "--render: \"%1\": the format is named by the suffix: .png, .jpg, .bmp "
                        "or .webp")
                        .arg(output);
            return read;
        }
        o.format = *format;
    }
    if (parser.isSet(Turntable)) {
        const auto n = ReadNumberOption(parser, Turntable, MinFrames, MaxFrames, true, error);
        if (!n) return read;
        o.turntable = int(*n);
        if (output == QLatin1String("-") || QFileInfo(output).suffix().isEmpty()) {
            error = Say("--turntable: «%1» — ожидается имя с номером кадра (.png, .jpg, .bmp) или "
                        ".webp",
                        "--turntable: \"%1\": expected a name with a frame number (.png, .jpg, "
                        ".bmp) or .webp")
                        .arg(output);
            return read;
        }
        if (o.format != TFrameFormat::Webp) {
            o.pattern = ParseFramePattern(output);
            if (!o.pattern) {
                error = Say("--turntable: в имени «%1» нет номера кадра (например кадр-%03d.%2)",
                            "--turntable: the name \"%1\" has no frame number (e.g. "
                            "frame-%03d.%2)")
                            .arg(output, QFileInfo(output).suffix());
                return read;
            }
        }
    } else if (parser.isSet(Fps)) {
        error = Say("--fps действует только с --turntable", "--fps works only with --turntable");
        return read;
    }
    if (parser.isSet(Fps)) {
        const auto fps = ReadNumberOption(parser, Fps, MinFps, MaxFps, false, error);
        if (!fps) return read;
        if (o.format != TFrameFormat::Webp) {
            error = Say("--fps действует только с анимацией .webp",
                        "--fps works only with a .webp animation");
            return read;
        }
        o.fps = *fps;
    }
    if (parser.isSet(Quality)) {
        const auto q = ReadNumberOption(parser, Quality, 0, 100, true, error);
        if (!q) return read;
        if (o.format == TFrameFormat::Png || o.format == TFrameFormat::Bmp) {
            error = Say("--quality действует только с кадрами .webp или .jpg",
                        "--quality works only with .webp or .jpg frames");
            return read;
        }
        o.quality = int(*q);
    }
    if (parser.isSet(PngLevel)) {
        const auto level = ReadNumberOption(parser, PngLevel, 0, 9, true, error);
        if (!level) return read;
        if (o.format != TFrameFormat::Png) {
            error = Say("--png-level действует только с кадрами .png",
                        "--png-level works only with .png frames");
            return read;
        }
        o.pngLevel = int(*level);
    }
    if (parser.isSet(Colormap)) {
        o.colormap = parser.value(Colormap);
        if (!ColormapNames().contains(o.colormap)) {
            error = Say("--colormap: нет шкалы «%1»; есть %2",
                        "--colormap: no ramp \"%1\"; there are %2")
                        .arg(o.colormap, ColormapNames().join(QStringLiteral(", ")));
            return read;
        }
    }
    if (parser.isSet(LightAz) || parser.isSet(LightAlt)) {
        double az = DefaultLightAzimuth, alt = DefaultLightAltitude;
        if (parser.isSet(LightAz)) {
            const auto v = ReadNumberOption(parser, LightAz, -360, 360, false, error);
            if (!v) return read;
            az = *v;
        }
        if (parser.isSet(LightAlt)) {
            const auto v = ReadNumberOption(parser, LightAlt, 0, 90, false, error);
            if (!v) return read;
            alt = *v;
        }
        o.light = LightDirection(az, alt);
    }
    into = o;
    return read;
}
