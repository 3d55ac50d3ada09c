/*
 * Turns an option's text into a checked TOptionValue: ReadOptionValue picks the check by the row's
 * kind, and a refused text ends in RefuseUsage, which throws, so a number, size or choice that is
 * returned has passed its row's limits. Text rows are passed on unchecked, for their store to
 * read.
 */
#include "app/OptionReading.h"

#include "app/ModeOutput.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

using Kind = TOptionKind;

// Whole numbers up to 2^53 are held exactly, so all their digits are theirs.
constexpr double largestExactWhole = 9007199254740992.0;

double ReadNumber(const TOptionRow& row, const QString& text) {
    const bool whole = row.value.kind == Kind::Whole;
    const TRange& range = row.value.range;
    bool ok = false;
    // toInt refuses 2.5, 1e3 and whatever lies past 2147483647, however wide the row's range is.
    const double v = whole ? double(text.toInt(&ok)) : text.toDouble(&ok);
    // A range over every finite number has no bounds a person would read.
    constexpr double largest = std::numeric_limits<double>::max();
    if (!whole && range.min == -largest && range.max == largest && !(ok && std::isfinite(v)))
        RefuseUsage(Message(TMessage::FiniteNumber).arg(OptionName(row), text));
    // An open range says so for every value it refuses: its bounds are refused too.
    if (range.open && !(ok && v > range.min && v < range.max))
        RefuseUsage(
            Message(TMessage::OutsideOpenRange)
                .arg(OptionName(row), ReadableNumber(range.min), ReadableNumber(range.max), text));
    if (!ok || !std::isfinite(v) || v < range.min || v > range.max)
        RefuseUsage(Message(TMessage::OutOfRange)
                        .arg(OptionName(row),
                             Message(whole ? TMessage::WholeNumber : TMessage::Number),
                             ReadableNumber(range.min), ReadableNumber(range.max), text));
    // Zero is let through on purpose: with a floor of 0.001, 0 and 0.001 are taken and 0.0005 is
    // refused.
    if (v > 0 && v < row.value.leastAboveZero)
        RefuseUsage(Message(TMessage::UnderTheFloor)
                        .arg(OptionName(row), ReadableNumber(row.value.leastAboveZero), text));
    return v;
}

QSize ReadSize(const TOptionRow& row, const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$"));
    const TRange& range = row.value.range;
    const auto m = pattern.match(text);
    // A text that does not match counts as 0x0 and is refused because the row's least side is 1; a
    // row that allowed 0 would take it. Five digits a side keep toInt from overflowing.
    const int w = m.hasMatch() ? m.captured(1).toInt() : 0;
    const int h = m.hasMatch() ? m.captured(2).toInt() : 0;
    if (w < range.min || h < range.min || w > range.max || h > range.max)
        RefuseUsage(
            Message(TMessage::BadSize)
                .arg(OptionName(row), ReadableNumber(range.min), ReadableNumber(range.max), text));
    return {w, h};
}

} // namespace

void RefuseUsage(const QString& message) {
    const QString name = Visible(QCoreApplication::applicationName());
    throw TModeFailure{
        2, message, Message(TMessage::UsageLine).arg(name) + Message(TMessage::MoreLine).arg(name)};
}

QString OptionName(const TOptionRow& row) {
    return QString::fromLatin1(row.names.name);
}

QString ReadableNumber(double value) {
    // The usual six digits would show 2147483647 as 2.14748e+09. Past 2^53 the short form is kept,
    // so 1e30 is not written out in 31 digits.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) <= largestExactWhole)
        return QString::number(value, 'f', 0);
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

TOptionValue ReadOptionValue(const TOptionRow& row, const QString& text) {
    TOptionValue value;
    value.text = text;
    switch (row.value.kind) {
    case Kind::Whole:
    case Kind::Number:
        value.number = ReadNumber(row, text);
        break;
    case Kind::Size:
        value.size = ReadSize(row, text);
        break;
    case Kind::Choice:
        // Names must match whole and in case: "Top" is not "top".
        if (!row.value.choices().contains(text))
            RefuseUsage(
                Message(TMessage::NoSuchChoice)
                    .arg(OptionName(row), text, row.value.choices().join(QStringLiteral(", "))));
        break;
    case Kind::Switch:
    case Kind::Text:
        break;
    }
    return value;
}
