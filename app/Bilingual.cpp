#include "app/Bilingual.h"

#include <QCommandLineParser>
#include <QLocale>

#include <cmath>

QString Say(const char* russian, const char* english) {
    return QLocale::system().language() == QLocale::Russian ? QString::fromUtf8(russian)
                                                            : QString::fromUtf8(english);
}

std::optional<double> ReadNumberOption(const QCommandLineParser& parser, const QString& option,
                                       double min, double max, bool whole, QString& error) {
    const QString text = parser.value(option);
    bool ok = false;
    const double v = whole ? double(text.toInt(&ok)) : text.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < min || v > max) {
        error = Say("--%1: ожидается %2 от %3 до %4, задано «%5»",
                    "--%1: expected %2 from %3 to %4, given \"%5\"")
                    .arg(option,
                         whole ? Say("целое число", "a whole number") : Say("число", "a number"))
                    .arg(min)
                    .arg(max)
                    .arg(text);
        return std::nullopt;
    }
    return v;
}
