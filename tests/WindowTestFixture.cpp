/*
 * Starts the program under test in a real window, drives it as a user would and reads back what it
 * drew. main brings up the display and the application, then each GuiTest works in its own folder.
 * StartProgram makes the program and a spy on its view's frameSwapped signal; Paints and
 * WaitForPaintAfter count with that spy, so they need StartProgram first. Waits run the event
 * loop, since the windows under test belong to this same process.
 */
#include "WindowTestFixture.h"

#include "app/Program.h"
#include "platform/Application.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QOpenGLWidget>
#include <QTest>

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>

namespace gui {

void Drain() {
    // Handling an event may post another, hence more than one round; the count is fixed so that a
    // widget that keeps posting cannot hold the caller here.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

::testing::AssertionResult Exposed(QWidget* window) {
    if (QTest::qWaitForWindowExposed(window, 30000)) return ::testing::AssertionSuccess();
    VirtualDisplay* display = VirtualDisplay::Current();
    return ::testing::AssertionFailure()
           << "the window never showed; " << (display ? display->Report() : "no display of ours");
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    return QTest::qWaitFor(done, timeoutMs);
}

MessageBoxCatcher::MessageBoxCatcher() {
    timer.setInterval(20);
    // The timer also fires inside the nested event loop of a box's exec(), so a box is closed
    // while the code that opened it is still blocked.
    QObject::connect(&timer, &QTimer::timeout, [this] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            // A closed box can stay in the list until it is destroyed; the visibility check keeps
            // it from being recorded again.
            if (!box || !box->isVisible()) continue;
            const auto buttons = box->buttons();
            // Copied before the click, which closes the box and may let its owner destroy it.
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

::testing::AssertionResult UserDoes(const QStringList& args) {
    const fixture::TResult run = RunWhileEventsRun(fixture::Args("xdotool", args));
    if (!run.started) return ::testing::AssertionFailure() << "xdotool did not start";
    if (!run.Succeeded())
        return ::testing::AssertionFailure()
               << "xdotool " << args.join(' ').toStdString() << " failed: " << run.Describe();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ActivateAsUser(QWidget* window) {
    // --sync waits for the window manager's side only. The toolkit learns of the activation from
    // an event that may come later, hence the second wait below.
    if (auto done = UserDoes({"windowactivate", "--sync", QString::number(window->winId())}); !done)
        return done;
    if (WaitFor([&] { return window->isActiveWindow(); })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the window manager activated the window, the toolkit "
                                            "never saw it active";
}

void WhenModal(const std::function<bool()>& fn) {
    // On the heap because the caller returns before the dialog opens: WhenModal must be called
    // first, as a modal exec() would block it. The timer deletes itself once fn has returned true
    // and polls on until then.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, fn] {
        if (QApplication::activeModalWidget() && fn()) timer->deleteLater();
    });
    timer->start();
}

void AnswerFileDialog(const QString& name) {
    gui::WhenModal([name] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return false;
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        // Without a name box the dialog is cancelled too, so the test does not hang in its exec().
        if (name.isEmpty() || !edit) {
            dialog->reject();
        } else {
            edit->setText(name);
            // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so
            // the file dialog's own version still runs.
            static_cast<QDialog*>(dialog)->accept();
        }
        return true;
    });
}

void GuiTest::SetUp() {
    if (!HaveDisplay()) GTEST_SKIP() << "no display: the window tests need Xvfb and openbox";
    previousDir = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
}

void GuiTest::TearDown() {
    // The spy goes before the view it listens to. The program is destroyed while the test's folder
    // is still current, so relative paths it uses while closing resolve there.
    frames.reset();
    program.reset();
    window = nullptr;
    options = nullptr;
    Drain();
    // Empty when SetUp skipped the test before changing folder; TearDown runs even then.
    if (!previousDir.empty()) std::filesystem::current_path(previousDir);
}

void GuiTest::WriteMap(const fixture::Bytes& bytes, const std::string& name) {
    fixture::Save(dir / name, bytes);
}

void GuiTest::StartProgram(int clientWidth, int clientHeight, const QString& startupMap) {
    program = std::make_unique<TProgram>(startupMap);
    window = &program->Window();
    options = &program->Options();
    // Made before show(), so that the very first frame is counted.
    frames = std::make_unique<QSignalSpy>(window->View, &QOpenGLWidget::frameSwapped);
    window->show();
    window->View->setFixedSize(clientWidth, clientHeight);
    window->adjustSize();
    ASSERT_TRUE(gui::Exposed(window));
    ASSERT_TRUE(WaitForPaintAfter(0)) << "the view never painted";
    // Until the window system has stopped sending exposes and resizes, so that a test counting
    // paints counts only its own: no new frame over a few round trips of the event loop.
    int quiet = 0;
    // Needs four rounds in a row without a new frame, and gives up after 100 rounds. With 2 frames
    // at the start and 2, 3, 3, 3, 3, 3 after each round, quiet goes 1, 0, 1, 2, 3, 4 and the loop
    // ends after six.
    for (int i = 0; i < 100 && quiet < 4; ++i) {
        const int before = Paints();
        QTest::qWait(50);
        Drain();
        quiet = Paints() == before ? quiet + 1 : 0;
    }
}

void GuiTest::OpenOptions() {
    window->N2Click();
    ASSERT_TRUE(gui::Exposed(options));
    Drain();
}

int GuiTest::Paints() const {
    return frames ? static_cast<int>(frames->count()) : 0;
}

bool GuiTest::WaitForPaintAfter(int than) {
    return WaitFor([&] { return Paints() > than; });
}

QImage GuiTest::Grab() {
    return window->View->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
}

QImage GuiTest::Shown() {
    QOpenGLWidget* v = window->View;
    v->makeCurrent();
    // The framebuffer is measured in device pixels: a 480 x 360 view at a ratio of 2 is read as
    // 960 x 720.
    const QSize size = v->size() * v->devicePixelRatioF();
    QImage image(size, QImage::Format_RGBA8888);
    glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    v->doneCurrent();
    // GL returns the bottom row first, while a QImage starts at the top.
    return image.mirrored().convertToFormat(QImage::Format_RGB32);
}

fixture::Bytes Hills(int w, int h) {
    return fixture::Encode(w, h, {}, [](int x, int y) {
        // Stays within 28 to 228, so the cast loses only the fraction. The blue below wraps in
        // wider maps: x = 128 gives 256, stored as 0.
        const auto v = static_cast<std::uint8_t>(128 + 100 * std::sin(x / 9.0) * std::cos(y / 7.0));
        return fixture::RGB{v, static_cast<std::uint8_t>(255 - v),
                            static_cast<std::uint8_t>(x * 2)};
    });
}

int LitPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xffffff) != 0;
    // The mask drops alpha, which is 0xff in an opaque black pixel and would otherwise make it
    // count as lit.
    return n;
}

double MeanLitLuminance(const QImage& image) {
    double sum = 0;
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Black is left out of the mean as well as the sum: one white pixel on black gives
            // 255, however large the picture. An all-black picture gives 0.
            if ((p & 0xffffff) == 0) continue;
            sum += 0.3 * qRed(p) + 0.59 * qGreen(p) + 0.11 * qBlue(p);
            ++n;
        }
    return n ? sum / n : 0;
}

} // namespace gui

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery only lists the tests: no display needed.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    // Declared before the application, so it is destroyed after it and the X server outlives the
    // toolkit's connection.
    gui::VirtualDisplay display;
    // The tests still run without a display, so that SetUp reports each window test as skipped.
    if (!gui::StartOwnDisplay(display, "the window tests")) return RUN_ALL_TESTS();
    // Qt's own file dialog, so the tests can drive it.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    TApplication application(argc, argv);
    gui::ShowFirstWindow();
    return RUN_ALL_TESTS();
}
