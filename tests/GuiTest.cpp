/*
 * Drives real windows from test code that never enters the application's main loop: painting,
 * timers and input advance while Settle or a modal dialog's own loop pumps events. SetUp moves
 * into the scratch folder and zeroes the global view state, StartProgram builds the window and
 * waits for its paints to cease, and TearDown undoes both. A modal dialog blocks whoever opened
 * it, so timers firing inside its loop have to answer it.
 */
#include "GuiTest.h"

#include "platform/Application.h"
#include "viewer/frmMain.h"
#include "options/menu.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QOpenGLWidget>

#include <GL/gl.h>

#include <cstdlib>

namespace gui {

bool HaveDisplay() {
    return std::getenv("DISPLAY") && *std::getenv("DISPLAY");
}

// Pumps for the whole time given even when the queue is empty, and makes one pass for 0.
void Settle(int ms) {
    QElapsedTimer clock;
    clock.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
    } while (clock.elapsed() < ms);
}

MessageBoxCatcher::MessageBoxCatcher() {
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [this] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible()) continue;
            const auto buttons = box->buttons();
            // Recorded before the click, since closing the box lets its owner destroy it. The
            // button is looked up just when it is the sole one.
            boxes.push_back(
                {box->windowTitle(), box->text(), box->icon(),
                 buttons.size() == 1 && box->standardButton(buttons[0]) == QMessageBox::Ok});
            if (!buttons.isEmpty())
                buttons[0]->click();
            else
                box->done(0);
        }
    });
    timer.start();
}

MessageBoxCatcher::~MessageBoxCatcher() {
    timer.stop();
}

// The timer outlives this call and frees itself after fn first returns true, so whatever fn refers
// to must live until then.
void WhenModal(const std::function<bool()>& fn) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, fn] {
        if (QApplication::activeModalWidget() && fn()) timer->deleteLater();
    });
    timer->start();
}

void GuiTest::SetUp() {
    if (!HaveDisplay())
        GTEST_SKIP() << "no display: the window tests need X (scripts/test.sh starts Xvfb)";
    previousDir = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    RotX = 0;
    RotY = 0;
    LastX = 0;
    LastY = 0;
    Dragging = false;
}

void GuiTest::TearDown() {
    // The dialog was built on the window's pointer, so it goes first.
    options.reset();
    window.reset();
    Terrain.reset();
    HeightMap.reset();
    Settle(10);
    // Empty when SetUp skipped, as gtest still calls TearDown then. Leaving the folder here comes
    // before dir's destructor removes it.
    if (!previousDir.empty()) std::filesystem::current_path(previousDir);
}

void GuiTest::WriteMap(const fixture::Bytes& bytes, const std::string& name) {
    fixture::Save(dir / name, bytes);
}

void GuiTest::StartProgram(int clientWidth, int clientHeight) {
    window = std::make_unique<TfrmGL>();
    options = std::make_unique<TForm1>(window.get());
    window->show();
    window->View->setFixedSize(clientWidth, clientHeight);
    window->adjustSize();
    Settle(100);
    // Waits at most 50 rounds of 20 ms, about a second, for the first paint.
    for (int i = 0; i < 50 && window->paintCount == 0; ++i) Settle(20);
    // Until the window system has stopped sending exposes and resizes, so that a test counting
    // paints counts only its own.
    for (int i = 0; i < 30; ++i) {
        // One 100 ms round without a paint ends the wait; after 30 rounds it goes on regardless.
        const auto paints = window->paintCount;
        Settle(100);
        if (window->paintCount == paints) break;
    }
}

QImage GuiTest::Grab() {
    return window->View->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
}

QImage GuiTest::Shown() {
    QOpenGLWidget* v = window->View;
    v->makeCurrent();
    // GL counts device pixels: a 480 x 360 view at a ratio of 2 reads as 960 x 720.
    const QSize size = v->size() * v->devicePixelRatioF();
    QImage image(size, QImage::Format_RGBA8888);
    glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    v->doneCurrent();
    // glReadPixels delivers the bottom row first, so the picture is flipped.
    return image.mirrored().convertToFormat(QImage::Format_RGB32);
}

int LitPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xffffff) != 0;
    return n;
}

double MeanLitLuminance(const QImage& image) {
    double sum = 0;
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Black pixels stay out of both sum and count, so the size of the background does not
            // change the mean.
            if ((p & 0xffffff) == 0) continue;
            sum += 0.3 * qRed(p) + 0.59 * qGreen(p) + 0.11 * qBlue(p);
            ++n;
        }
    return n ? sum / n : 0;
}

} // namespace gui

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // QApplication would end the process without a display; this way the tests run and skip
    // themselves in SetUp.
    if (!gui::HaveDisplay()) {
        std::printf("No display: the window tests are skipped.\n");
        return RUN_ALL_TESTS();
    }
    // Qt's own file dialog, so the tests can drive it.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    TApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
