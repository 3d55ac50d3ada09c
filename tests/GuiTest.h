#pragma once

// Shared pieces of the tests that open real windows on the display (Xvfb in CI) and draw
// with the real GL.

#include "BmpWriter.h"

#include <QImage>
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class TfrmGL;
class TForm1;

namespace gui {

bool HaveDisplay();

// Lets queued events, paints included, run until nothing is pending.
void Settle(int ms = 50);

// Records and closes every message box that appears while it lives.
class MessageBoxCatcher {
public:
    struct Box {
        QString title, text;
        QMessageBox::Icon icon;
        bool onlyOk;
    };
    MessageBoxCatcher();
    ~MessageBoxCatcher();
    std::vector<Box> boxes;

private:
    QTimer timer;
};

// Polls until a modal dialog is up and fn returns true (it found what it drives), for file
// dialogs.
void WhenModal(const std::function<bool()>& fn);

// A test working in its own folder, holding a "land 1.bmp" the fixture writes (or not).
class GuiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes "land 1.bmp" (or another name) into the working folder.
    void WriteMap(const fixture::Bytes& bytes, const std::string& name = "land 1.bmp");
    // Creates the main window and the hidden options dialog as the program does, shown at a
    // fixed client size so the pictures are comparable.
    void StartProgram(int clientWidth = 480, int clientHeight = 360);
    // Paints the view and returns its picture.
    QImage Grab();
    // The picture the view shows now, from its last paint, without painting again.
    QImage Shown();

    fixture::TempDir dir;
    std::filesystem::path previousDir;
    std::unique_ptr<TfrmGL> window;
    std::unique_ptr<TForm1> options;
};

// Pixels that are not black.
int LitPixels(const QImage& image);
// The mean of 0.3 R + 0.59 G + 0.11 B over the pixels that are not black.
double MeanLitLuminance(const QImage& image);

} // namespace gui
