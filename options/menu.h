#pragma once

#include "platform/OpenDialog.h"

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class TSpinEdit;
class TForm1;

// The options dialog, once the program has made it.
extern TForm1* Form1;

// The options dialog: grid resolution, relief, another height map, regeneration. Modeless and
// transient for the main window, so it stays above it.
class TForm1 : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* Caption = "Опты Koberan...";

    explicit TForm1(QWidget* mainWindow);

    void Button1Click();
    void Button2Click();
    void Button3Click();

    // Shows the dialog without making it modal, or brings it to the front.
    void ShowOptions();
    // Loads the map at path and rebuilds the terrain from it with the fields' values, as
    // changing the map and then regenerating would.
    void OpenMap(const QString& path);

    QFrame* Bevel2 = nullptr;
    QLabel* Label3 = nullptr;
    TSpinEdit* SpinEdit3 = nullptr;
    QLabel* Label5 = nullptr;
    TSpinEdit* SpinEdit5 = nullptr;
    QFrame* Bevel1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button1 = nullptr;
    TOpenDialog OpenDialog1;

signals:
    // The terrain was rebuilt: the main window repaints.
    void TerrainChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPushButton* AddButton(const char* name, const char* caption, QRect geometry,
                           void (TForm1::*handler)());
    void FitCaptions();
    bool shownBefore = false;
};
