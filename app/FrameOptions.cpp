/*
 * Reads a printf-style frame name into a prefix, a suffix and a number layout, and joins them
 * again for each frame's file. The rest maps a file name's suffix to an encoder format, and that
 * format to the toolkit's name and the largest side it can take. No function keeps state, so a
 * parsed pattern can be reused for any frame number.
 */
#include "app/FrameOptions.h"

#include "offscreen/Offscreen.h"

#include <QFileInfo>

#include <webp/encode.h>

#include <algorithm>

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
        // A second number has no meaning for one frame counter, so "%d_%d" is refused.
        if (found) return std::nullopt;
        qsizetype j = i + 1;
        if (j < name.size() && name[j] == QLatin1Char('0')) {
            pattern.zeros = true;
            ++j;
        }
        // At most two width digits are taken: "%03d" gives zeros and width 3, while "%123d" stops
        // at the 3, which is not 'd', and is refused.
        const qsizetype digits = j;
        while (j < name.size() && name[j].isDigit() && j - digits < 2) ++j;
        pattern.width = digits < j ? name.mid(digits, j - digits).toInt() : 0;
        if (j >= name.size() || name[j] != QLatin1Char('d')) return std::nullopt;
        found = true;
        part = &pattern.suffix;
        // Left on the 'd'; the loop's own step moves past it to the suffix.
        i = j;
    }
    // The number names the file, not its folder: the frames share one folder.
    if (!found || pattern.suffix.contains(QLatin1Char('/'))) return std::nullopt;
    return pattern;
}

QString FrameFileName(const TFramePattern& pattern, int k) {
    // Only the number goes through arg(): a prefix holding "%1", written "%%1" by the user, stays
    // as it is. Width 3 with zeros turns 7 into "007" and leaves 1234 whole.
    return pattern.prefix +
           QStringLiteral("%1").arg(k, pattern.width, 10,
                                    pattern.zeros ? QLatin1Char('0') : QLatin1Char(' ')) +
           pattern.suffix;
}

std::optional<TFrameFormat> FrameFormatOfName(const QString& name) {
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix == QLatin1String("png")) return TFrameFormat::Png;
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return TFrameFormat::Jpeg;
    if (suffix == QLatin1String("bmp")) return TFrameFormat::Bmp;
    if (suffix == QLatin1String("webp")) return TFrameFormat::Webp;
    return std::nullopt;
}

int LargestFrameSide(TFrameFormat format) {
    return format == TFrameFormat::Webp ? std::min(WEBP_MAX_DIMENSION, MaxOffscreenSide)
                                        : MaxOffscreenSide;
}

const char* ImageFormatName(TFrameFormat format) {
    switch (format) {
    case TFrameFormat::Jpeg:
        return "jpg";
    case TFrameFormat::Bmp:
        return "bmp";
    case TFrameFormat::Webp:
        return "webp";
    case TFrameFormat::Png:
        break;
    }
    return "png";
}
