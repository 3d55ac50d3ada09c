/*
 * A whole-number field whose text is the only store of its value: Value parses the text on demand,
 * and SetValue writes a clamped number back. Typing is filtered by character, not by range, so the
 * text may be incomplete or out of range while it is edited. Leave applies the range when the
 * focus goes, and code that reads the field without a focus change should call it first.
 */
#include "platform/SpinEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QProxyStyle>

#include <algorithm>
#include <limits>
#include <optional>

namespace {

// Holding an up or down button repeats the step after 400 ms, then every 100 ms.
class TSpinEditStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_SpinBox_ClickAutoRepeatThreshold) return TSpinEdit::RepeatDelayMs;
        if (hint == SH_SpinBox_ClickAutoRepeatRate) return TSpinEdit::RepeatIntervalMs;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

} // namespace

// Accepts leading spaces, one sign, then decimal digits or hexadecimal ones after "$" or "0x":
// "$1F" gives 31 and "-0x10" gives -16. Trailing spaces are refused.
std::optional<int> ParseWholeNumber(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    int base = 10;
    if (i < text.size() && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == u'0' &&
               (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // Nothing is left after the sign or prefix, as in "", "-" or "0x".
    if (i == text.size()) return std::nullopt;
    long long v = 0;
    for (; i < text.size(); ++i) {
        // isDigit also accepts digits of other scripts, hence the ASCII test.
        const int digit = text[i].isDigit() && text[i].unicode() < 128 ? text[i].unicode() - '0'
                          : base == 16 && QStringLiteral("abcdef").contains(text[i].toLower())
                              ? text[i].toLower().unicode() - 'a' + 10
                              : -1;
        if (digit < 0 || digit >= base) return std::nullopt;
        v = v * base + digit;
        // Stopping here keeps v from overflowing on long input. One more than the maximum is let
        // through because 2147483648 is valid after a minus sign; the check below refuses it
        // without one.
        if (v > std::numeric_limits<int>::max() + 1LL) return std::nullopt;
    }
    if (negative) v = -v;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(v);
}

TSpinEdit::TSpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
    auto* style = new TSpinEditStyle;
    // setStyle does not take ownership, so the parent link is what deletes the style with the
    // field.
    style->setParent(this);
    setStyle(style);
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
}

QString TSpinEdit::Text() const {
    return lineEdit()->text();
}

void TSpinEdit::SetText(const QString& text) {
    lineEdit()->setText(text);
    lineEdit()->end(false);
}

// Unreadable text gives MinValue, but a readable number is not clamped: with limits 2 to 100,
// "500" gives 500 until Leave rewrites it as 100.
int TSpinEdit::Value() const {
    return ParseWholeNumber(Text()).value_or(MinValue);
}

// Takes a long long so that stepBy can pass a sum beyond int. MinValue must not exceed MaxValue.
int TSpinEdit::Bounded(long long v) const {
    return static_cast<int>(std::clamp<long long>(v, MinValue, MaxValue));
}

void TSpinEdit::SetValue(int NewValue) {
    lineEdit()->setText(QString::number(Bounded(NewValue)));
}

void TSpinEdit::Leave() {
    const std::optional<int> v = ParseWholeNumber(Text());
    // Unreadable text and in-range numbers stay as typed, so "007" is not rewritten.
    if (v && Bounded(*v) != *v) SetValue(*v);
}

void TSpinEdit::stepBy(int steps) {
    SetValue(Bounded(static_cast<long long>(Value()) + static_cast<long long>(steps) * Increment));
    lineEdit()->selectAll();
}

// Accepts any text, leaving the range to Leave and SetValue.
QValidator::State TSpinEdit::validate(QString&, int&) const {
    return QValidator::Acceptable;
}

void TSpinEdit::fixup(QString&) const {}

// Both arrows stay enabled at the limits, where stepBy clamps the result.
QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const {
    return StepUpEnabled | StepDownEnabled;
}

void TSpinEdit::Beep() {
    QApplication::beep();
    emit Beeped();
}

void TSpinEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        QAbstractSpinBox::keyPressEvent(event);
        return;
    case Qt::Key_PageUp:
    // The base class would step by ten on these keys.
    case Qt::Key_PageDown:
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Beep();
        // Accepting the key keeps Enter from reaching the dialog, where it could press a default
        // button.
        event->accept();
        return;
    default:
        break;
    }
    const QString text = event->text();
    // Shortcuts such as Ctrl+V skip the character filter, so pasted text can contain "$" or
    // letters that beep when typed.
    const bool typed =
        !text.isEmpty() && text[0].isPrint() &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (typed) {
        const QString separator = locale().decimalPoint();
        for (const QChar c : text) {
            if (!(c.isDigit() && c.unicode() < 128) && c != u'+' && c != u'-' &&
                !separator.contains(c)) {
                Beep();
                event->accept();
                return;
            }
        }
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void TSpinEdit::focusOutEvent(QFocusEvent* event) {
    // Runs before the base class, which emits editingFinished, so listeners find the clamped text.
    Leave();
    QAbstractSpinBox::focusOutEvent(event);
}
