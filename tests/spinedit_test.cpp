// The whole-number field: typing, pasting, stepping and leaving, as a table of what each
// sequence of input leaves in the field.

#include "WindowTestFixture.h"
#include "app/Program.h"
#include "platform/SpinEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QVBoxLayout>

namespace {

class SpinEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gui::HaveDisplay()) GTEST_SKIP() << "no display: the field tests need X";
        auto* layout = new QVBoxLayout(&host);
        field = new TSpinEdit(&host);
        field->MinValue = 5;
        field->MaxValue = 255;
        field->Increment = 2;
        field->SetValue(65);
        other = new QPushButton("other", &host);
        layout->addWidget(field);
        layout->addWidget(other);
        host.show();
        ASSERT_TRUE(gui::Exposed(&host));
    }
    // Runs a script of input: letters are typed, "^A" selects all, "^V" pastes the clipboard,
    // "<up>" "<down>" "<pgup>" "<pgdn>" "<enter>" are keys, "[up]" "[down]" click the arrow
    // buttons, "|" leaves the field.
    void Run(const std::string& script) {
        for (std::size_t i = 0; i < script.size();) {
            auto is = [&](const char* token) {
                return script.compare(i, std::strlen(token), token) == 0;
            };
            auto eat = [&](const char* token) { i += std::strlen(token); };
            if (is("^A")) {
                QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
                eat("^A");
            } else if (is("^V")) {
                QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
                eat("^V");
            } else if (is("<up>")) {
                QTest::keyClick(field, Qt::Key_Up);
                eat("<up>");
            } else if (is("<down>")) {
                QTest::keyClick(field, Qt::Key_Down);
                eat("<down>");
            } else if (is("<pgup>")) {
                QTest::keyClick(field, Qt::Key_PageUp);
                eat("<pgup>");
            } else if (is("<pgdn>")) {
                QTest::keyClick(field, Qt::Key_PageDown);
                eat("<pgdn>");
            } else if (is("<enter>")) {
                QTest::keyClick(field, Qt::Key_Return);
                eat("<enter>");
            } else if (is("[up]")) {
                ClickArrow(QStyle::SC_SpinBoxUp);
                eat("[up]");
            } else if (is("[down]")) {
                ClickArrow(QStyle::SC_SpinBoxDown);
                eat("[down]");
            } else if (is("|")) {
                Leave();
                eat("|");
            } else {
                QTest::keyClick(field, script[i]);
                ++i;
            }
        }
    }
    QRect Arrow(QStyle::SubControl which) {
        QStyleOptionSpinBox option;
        option.initFrom(field);
        option.subControls = QStyle::SC_All;
        option.buttonSymbols = field->buttonSymbols();
        option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        option.frame = true;
        return field->style()->subControlRect(QStyle::CC_SpinBox, &option, which, field);
    }
    void ClickArrow(QStyle::SubControl which) {
        QTest::mouseClick(field, Qt::LeftButton, {}, Arrow(which).center());
    }
    void Leave() {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(field, &out);
    }

    QWidget host;
    TSpinEdit* field = nullptr;
    QPushButton* other = nullptr;
};

struct FieldCase {
    const char* name;
    std::string start; // text put in the field first ("" keeps 65)
    std::string clipboard;
    std::string script;
    std::string text;
    int value;
    int beeps;
    friend void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }
};

class FieldTest : public SpinEditTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(FieldTest, LeavesTextAndValue) {
    const FieldCase& c = GetParam();
    if (!c.start.empty()) field->SetText(QString::fromStdString(c.start));
    QApplication::clipboard()->setText(QString::fromStdString(c.clipboard));
    QSignalSpy beeps(field, &TSpinEdit::Beeped);
    Run(c.script);
    EXPECT_EQ(field->Text().toStdString(), c.text);
    EXPECT_EQ(field->Value(), c.value);
    EXPECT_EQ(beeps.count(), c.beeps);
}

INSTANTIATE_TEST_SUITE_P(
    Input, FieldTest,
    ::testing::Values(
        FieldCase{"DigitsAppend", "", "", "1", "651", 651, 0},
        FieldCase{"LettersBeep", "", "", "abc", "65", 65, 3},
        FieldCase{"EnterBeeps", "", "", "<enter>", "65", 65, 1},
        FieldCase{"SignsAreTaken", "", "", "^A-+1", "-+1", 5, 0},
        FieldCase{"OverTheTopIsKeptUntilLeaving", "", "", "^A300", "300", 300, 0},
        FieldCase{"LeavingBringsItToTheTop", "", "", "^A300|", "255", 255, 0},
        FieldCase{"LeavingBringsItToTheBottom", "", "", "^A3|", "5", 5, 0},
        FieldCase{"NegativeToTheBottom", "", "", "^A-40|", "5", 5, 0},
        FieldCase{"EvenStaysEven", "", "", "^A64|", "64", 64, 0},
        FieldCase{"PasteTakesAnyText", "", "abc", "^A^V", "abc", 5, 0},
        FieldCase{"PastedTextStaysOnLeaving", "", "abc", "^A^V|", "abc", 5, 0},
        FieldCase{"PastedNumberIsClampedOnLeaving", "", "1000", "^A^V|", "255", 255, 0},
        FieldCase{"PastedHexadecimalReadsAsItsNumber", "", "$1F", "^A^V", "$1F", 31, 0},
        FieldCase{"PastedHexadecimalIsClampedOnLeaving", "", "0xFFF", "^A^V|", "255", 255, 0},
        FieldCase{"UpKeyAddsTheStep", "", "", "<up>", "67", 67, 0},
        FieldCase{"PageKeysDoNothing", "", "", "<pgup><pgup><pgdn>", "65", 65, 0},
        FieldCase{"DownKeySubtractsIt", "", "", "<down><down>", "61", 61, 0},
        FieldCase{"UpArrowButton", "", "", "[up][up]", "69", 69, 0},
        FieldCase{"DownArrowButton", "", "", "[down]", "63", 63, 0},
        FieldCase{"StepStopsAtTheTop", "254", "", "<up>", "255", 255, 0},
        FieldCase{"StepStopsAtTheBottom", "6", "", "[down]", "5", 5, 0},
        FieldCase{"StepFromTextStartsAtTheMinimum", "abc", "", "<up>", "7", 7, 0},
        FieldCase{"StepFromOverTheTop", "300", "", "<down>", "255", 255, 0},
        FieldCase{"LeavingKeepsAnInRangeNumber", "", "", "|", "65", 65, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SpinEditTest, TheLocalesDecimalSeparatorIsTaken) {
    const QString separator = field->locale().decimalPoint();
    field->SetText("6");
    QTest::keyClicks(field, separator + "5");
    EXPECT_EQ(field->Text(), "6" + separator + "5");
    EXPECT_EQ(field->Value(), 5) << "not a whole number: reads as the minimum";
}

TEST_F(SpinEditTest, SteppingFromAnOddStartReachesOnlyOddValues) {
    std::set<int> seen;
    for (int i = 0; i < 120; ++i) {
        field->stepBy(1);
        seen.insert(field->Value());
    }
    for (int i = 0; i < 150; ++i) {
        field->stepBy(-1);
        seen.insert(field->Value());
    }
    for (int v : seen) EXPECT_EQ(v % 2, 1) << v;
    EXPECT_EQ(*seen.begin(), 5);
    EXPECT_EQ(*seen.rbegin(), 255);
    EXPECT_EQ(seen.size(), 126u);
}

// Holding an arrow steps once at once, repeats the step after 400 ms, then every 100 ms.
TEST_F(SpinEditTest, HoldingAnArrowRepeats) {
    // A field stops repeating when its window loses activation, which a window that takes no
    // focus never has.
    host.hide();
    host.setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    host.setAttribute(Qt::WA_ShowWithoutActivating);
    host.show();
    ASSERT_TRUE(gui::Exposed(&host));
    const QPoint up = Arrow(QStyle::SC_SpinBoxUp).center();

    // The press itself steps; nothing more happens until events run.
    QTest::mousePress(field, Qt::LeftButton, {}, up);
    EXPECT_EQ(field->Value(), 67) << "the press steps once";
    QTest::mouseRelease(field, Qt::LeftButton, {}, up);
    EXPECT_EQ(field->Value(), 67);

    // The holds are timed with the wall clock: on a loaded machine a wait can last longer
    // than asked, and the bounds follow what really elapsed.
    QElapsedTimer held;
    const int before = field->Value();
    held.start();
    QTest::mousePress(field, Qt::LeftButton, {}, up);
    // Held for a second at least, and until it has repeated: a starved event loop waits longer.
    const bool repeated = QTest::qWaitFor(
        [&] { return held.elapsed() >= 1000 && field->Value() - before >= 4; }, 30000);
    QTest::mouseRelease(field, Qt::LeftButton, {}, up);
    const qint64 ms = held.elapsed();
    const int steps = (field->Value() - before) / 2;
    EXPECT_TRUE(repeated) << "the step repeats while the button is held";
    EXPECT_GE(steps, 2) << "the step repeats while the button is held";
    EXPECT_LE(steps, 2 + (ms - TSpinEdit::RepeatDelayMs) / TSpinEdit::RepeatIntervalMs)
        << "no faster than every 100 ms after 400 ms (held " << ms << " ms)";

    // A hold shorter than the delay steps once. A hold the machine stretched past the delay
    // says nothing, so it is tried again; the check is never left out unsaid.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int start = field->Value();
        held.restart();
        QTest::mousePress(field, Qt::LeftButton, {}, up);
        QTest::qWait(150);
        QTest::mouseRelease(field, Qt::LeftButton, {}, up);
        if (held.elapsed() >= TSpinEdit::RepeatDelayMs - 20) continue;
        EXPECT_EQ(field->Value(), start + 2) << "one step before the repeat starts";
        return;
    }
    GTEST_SKIP() << "every 150 ms hold lasted 380 ms or more: too loaded to tell a short hold";
}

} // namespace
