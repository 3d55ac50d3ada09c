/*
 * Builds the modeless options dialog and connects its buttons to the map and terrain shared with
 * the rest of the program. A click first brings both number fields into range, then runs its
 * handler inside Guarded, so an exception ends in a message box. Changing the map and building the
 * terrain are separate steps: Button2Click ends after loading, while Button1Click builds from the
 * current map and emits TerrainChanged. OpenMap runs both steps for a path supplied by its caller.
 */
#include "options/menu.h"

#include "platform/Application.h"
#include "platform/Placement.h"
#include "platform/SpinEdit.h"
#include "platform/TitleBar.h"
#include "scene/Scene.h"
#include "source/MapReasons.h"

#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

TForm1* Form1 = nullptr;

namespace {

QFrame* Bevel(QWidget* parent, const char* name, QRect geometry) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Sunken);
    frame->setGeometry(geometry);
    return frame;
}

QLabel* Label(QWidget* parent, const char* name, const char* caption, QPoint at) {
    auto* label = new QLabel(QString::fromUtf8(caption), parent);
    label->setObjectName(name);
    label->move(at);
    label->adjustSize();
    return label;
}

TSpinEdit* Field(QWidget* parent, const char* name, QRect geometry, const TSetting<int>& setting,
                 int step) {
    auto* field = new TSpinEdit(parent);
    field->setObjectName(name);
    field->setGeometry(geometry);
    field->MinValue = setting.min;
    field->MaxValue = setting.max;
    field->Increment = step;
    // The bounds must be set before this call, because SetValue clamps to whatever limits the
    // field holds at that moment.
    field->SetValue(setting.start);
    return field;
}

} // namespace

TForm1::TForm1(QWidget* mainWindow) : QDialog(mainWindow), OpenDialog1(this) {
    setObjectName("Form1");
    setWindowTitle(QString::fromUtf8(Caption));
    // A dialog frame with only a close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    KeepTitleBarHints(this, TTitleBar::CloseOnly);
    setModal(false);
    setFixedSize(290, 152);
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

    Bevel2 = Bevel(this, "Bevel2", QRect(8, 8, 273, 57));
    Label3 = Label(this, "Label3", "Кол. тч. W/H", QPoint(24, 16));
    SpinEdit3 = Field(this, "SpinEdit3", QRect(16, 32, 121, 22), startup::Grid, startup::GridStep);
    Label5 = Label(this, "Label5", "Рельефность", QPoint(160, 16));
    SpinEdit5 = Field(this, "SpinEdit5", QRect(152, 32, 121, 22), startup::Relief, 1);
    Bevel1 = Bevel(this, "Bevel1", QRect(8, 72, 273, 73));
    Button2 =
        AddButton("Button2", "Сменить карту высот", QRect(16, 80, 121, 25), &TForm1::Button2Click);
    Button3 = AddButton("Button3", "Закрыть", QRect(152, 80, 121, 25), &TForm1::Button3Click);
    Button1 = AddButton("Button1", "Перегенерить", QRect(16, 112, 257, 25), &TForm1::Button1Click);

    // Must follow the creation of the buttons and labels: it measures the former and resizes the
    // latter.
    FitCaptions();

    // Each call places its second widget after its first, so the pairs have to chain in this
    // order.
    setTabOrder(Button1, SpinEdit5);
    setTabOrder(SpinEdit5, SpinEdit3);
    setTabOrder(SpinEdit3, Button2);
    setTabOrder(Button2, Button3);
    Button1->setFocus();

    OpenDialog1.DefaultExt = QStringLiteral("bmp");
    // The pictures first and the default; then every elevation raster the program reads.
    OpenDialog1.Filter = QString::fromUtf8("Точечные рисунки BMP|*.bmp;|Растры высот|");
    // The filter text ends inside the second entry's pattern list, so a suffix "abc" adds "*.abc;"
    // to that entry. NameFilters skips the empty piece after the last semicolon.
    for (const char* suffix : ElevationSuffixes())
        OpenDialog1.Filter += QStringLiteral("*.%1;").arg(suffix);
}

QPushButton* TForm1::AddButton(const char* name, const char* caption, QRect geometry,
                               void (TForm1::*handler)()) {
    auto* button = new QPushButton(QString::fromUtf8(caption), this);
    button->setObjectName(name);
    button->setGeometry(geometry);
    connect(button, &QPushButton::clicked, this, [this, button, handler] {
        // The focus leaves a field before a button acts, so the button sees values in range.
        button->setFocus(Qt::OtherFocusReason);
        // Moving the focus is not enough: a field that did not hold it gets no focus-out event,
        // yet may hold out-of-range text put there by SetText.
        SpinEdit3->Leave();
        SpinEdit5->Leave();
        Guarded([&] { (this->*handler)(); });
    });
    return button;
}

// The components keep their places and sizes; the font shrinks until every caption fits.
void TForm1::FitCaptions() {
    // Tries half-point steps, such as 9, 8.5, 8, and stops at 6 points even if a caption is still
    // too wide. A font sized in pixels reports a point size of -1, so it is left unchanged.
    QFont font = this->font();
    const auto fits = [this](const QFont& f) {
        const QFontMetrics metrics(f);
        for (const QPushButton* b : {Button1, Button2, Button3})
            if (metrics.horizontalAdvance(b->text()) + 8 > b->width()) return false;
        return true;
    };
    while (!fits(font) && font.pointSizeF() > 6) font.setPointSizeF(font.pointSizeF() - 0.5);
    setFont(font);
    Label3->adjustSize();
    Label5->adjustSize();
}

void TForm1::ShowOptions() {
    // Centring happens on the first showing only; later calls leave the dialog where the user
    // moved it.
    if (!shownBefore) {
        shownBefore = true;
        CentreFrameWhenFramed(this);
    }
    // A minimised dialog comes back where it was: with no taskbar it would be lost otherwise.
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

// Unreadable field text counts as the field's minimum. The height-map branch narrows the grid
// count to 8 bits, so the field's maximum must not exceed 255: 256 would become 0.
void TForm1::Button1Click() {
    const float relief = static_cast<float>(SpinEdit5->Value());
    const int n = SpinEdit3->Value();
    {
        TBusyCursor busy;
        if (ElevationMap)
            BuildTerrainFromElevation(*Terrain, n, relief);
        else
            Terrain->BuildFromHeightMap(static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n),
                                        startup::Size, startup::Size, relief, *HeightMap);
    }
    // Emitted after the busy pointer's scope has closed, so slots run with the normal pointer. If
    // building throws, this line is not reached.
    emit TerrainChanged();
}

void TForm1::Button2Click() {
    // The dialog starts in the folder of the map last loaded (at the start, by argument, by a
    // drop or from here); a name typed there is taken in that folder.
    if (const QString last = LastLoadedMap(); !last.isEmpty()) {
        OpenDialog1.InitialDir = QFileInfo(last).absolutePath();
        // A remembered file name would be selected in the dialog and could override the folder
        // just set.
        OpenDialog1.FileName.clear();
    }
    if (!OpenDialog1.Execute()) return;
    // Starts after the file dialog has closed, so the user picks a file with the normal pointer.
    // Cancelling returns earlier and leaves the current map in place.
    TBusyCursor busy;
    LoadHeightMap(OpenDialog1.FileName);
}

// Has no Guarded of its own: an exception from loading passes to the caller before the terrain is
// rebuilt.
void TForm1::OpenMap(const QString& path) {
    {
        TBusyCursor busy;
        LoadHeightMap(path);
    }
    // No button was clicked on this path, so the fields are brought into range here before
    // Button1Click reads them.
    SpinEdit3->Leave();
    SpinEdit5->Leave();
    Button1Click();
}

void TForm1::Button3Click() {
    // Hides the dialog without destroying it, as WA_DeleteOnClose is not set here; ShowOptions can
    // show the same object again.
    close();
}

// Esc does nothing here; every other key as usual.
void TForm1::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // QDialog's own handler would reject the dialog on this key, which hides it.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
