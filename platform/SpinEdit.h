#pragma once

#include <QAbstractSpinBox>

#include <optional>

// A whole-number field with up/down buttons. Typing takes digits, signs and the decimal
// separator and beeps at anything else; pasting takes any text. The value is the text read as
// a whole number, or MinValue when it is not one. Leaving the field brings a whole number that
// is out of range to the nearer bound; other text stays as typed.
class TSpinEdit : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit TSpinEdit(QWidget* parent = nullptr);

    int MinValue = 0;
    int MaxValue = 100;
    int Increment = 1;

    int Value() const;
    // Shows NewValue brought within the range.
    void SetValue(int NewValue);
    QString Text() const;
    // Puts text in the field as it stands, the cursor after it.
    void SetText(const QString& text);
    // What leaving the field does; also run when a dialog button is pressed.
    void Leave();

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

    static constexpr int RepeatDelayMs = 400;
    static constexpr int RepeatIntervalMs = 100;

signals:
    // A key the field does not take; it beeps.
    void Beeped();

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int Bounded(long long v) const;
    void Beep();
};

// The text as a whole number: optional leading blanks and sign, then decimal digits, or "$" or
// "0x" and hexadecimal digits, within 32 bits.
std::optional<int> ParseWholeNumber(const QString& text);
