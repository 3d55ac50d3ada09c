#pragma once

// Shared pieces of the tests that open real windows on this process's own virtual display and
// draw with the real GL.

#include "Fixtures.h"
#include "ProcessQt.h"
#include "TestSupport.h"

#include <QImage>
#include <QMessageBox>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class TfrmGL;
class TForm1;
class TProgram;

namespace gui {

// Runs every event that is already queued, posted ones included, until none is left.
void Drain();

// Waits until the window is on the screen; generous, for a loaded machine.
::testing::AssertionResult Exposed(QWidget* window);

// Waits, running events, until done() holds or timeoutMs pass; returns done().
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 30000);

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

// Runs xdotool, which drives the pointer, the keys and the window manager through the X server
// as a user's hands or a taskbar would. Events run meanwhile: the window manager may wait on this
// process's windows.
::testing::AssertionResult UserDoes(const QStringList& args);

// Activates the window as a user would from a taskbar, through the window manager, and waits until
// it is active. A test's own activateWindow() carries the toolkit's last known server time, which
// the X server ignores when the window manager has moved the focus since.
::testing::AssertionResult ActivateAsUser(QWidget* window);

// Polls until a modal dialog is up and fn returns true (it found what it drives), for file
// dialogs.
void WhenModal(const std::function<bool()>& fn);

// Answers the next file dialog as a user would: types the name into its file name box and
// confirms, or, for "", cancels.
void AnswerFileDialog(const QString& name);

// A test working in its own folder, holding a "land 1.bmp" the fixture writes (or not).
class GuiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes "land 1.bmp" (or another name) into the working folder.
    void WriteMap(const fixture::Bytes& bytes, const std::string& name = "land 1.bmp");
    // Starts the program as main() does, but shown at a fixed client size so the pictures are
    // comparable, and waits until the window system has settled.
    void StartProgram(int clientWidth = 480, int clientHeight = 360,
                      const QString& startupMap = "land 1.bmp");
    // Shows the options dialog from the menu command and waits until it is on the screen.
    void OpenOptions();
    // Frames the view has shown since the program started.
    int Paints() const;
    // Waits until the view has shown more than `than` frames.
    bool WaitForPaintAfter(int than);
    // Paints the view and returns its picture.
    QImage Grab();
    // The picture the view shows now, from its last paint, without painting again.
    QImage Shown();

    fixture::TempDir dir;
    std::filesystem::path previousDir;
    std::unique_ptr<TProgram> program;
    TfrmGL* window = nullptr;
    TForm1* options = nullptr;
    std::unique_ptr<QSignalSpy> frames;
};

// A 96 x 80 map of rolling hills whose colours change across it (or of another size).
fixture::Bytes Hills(int w = 96, int h = 80);

// Pixels that are not black.
int LitPixels(const QImage& image);
// The mean of 0.3 R + 0.59 G + 0.11 B over the pixels that are not black.
double MeanLitLuminance(const QImage& image);

} // namespace gui
