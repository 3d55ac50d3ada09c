// Measurements of the real program on the real GL (Mesa's llvmpipe under Xvfb in CI), each
// printed as "name value unit":
//   view_bench frames     ms per frame at 255 x 255, outlines and filled, lighting off and on
//   view_bench startup    main() to the end of the first paint, with the bundled map
//   view_bench memory     peak resident memory: an empty mesh, then 255 x 255 from 1024 x 1024
//   view_bench soak       resident memory over 1,000 regenerations at 255 x 255
//   view_bench drag       paints for a burst of pointer moves while dragging at 255 x 255
// Run from the repository's top folder (startup reads data/land 1.bmp).

#include "BenchMaps.h"
#include "platform/Application.h"
#include "platform/SpinEdit.h"
#include "scene/Scene.h"
#include "viewer/Program.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTimer>

#include <GL/gl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point mainStarted = Clock::now();

long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field) + 1));
    return -1;
}

void Report(const std::string& name, double value, const char* unit) {
    std::printf("%s %.3f %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

// Frames the view has shown.
struct FrameCounter {
    long frames = 0;
    explicit FrameCounter(TfrmGL& w) {
        QObject::connect(w.View, &QOpenGLWidget::frameSwapped, [this] { ++frames; });
    }
};

struct Program {
    TProgram program;
    TfrmGL& window = program.Window();
    TForm1& options = program.Options();
    FrameCounter counter{window};
    explicit Program(QSize view = QSize(1024, 768)) {
        window.show();
        window.View->setFixedSize(view);
        window.adjustSize();
        WaitForPaint();
    }
    // Waits for the next paint of the view to finish, the GL's work included.
    void WaitForPaint() {
        const long before = counter.frames;
        while (counter.frames == before) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        window.View->makeCurrent();
        glFinish();
        window.View->doneCurrent();
    }
    void Regenerate(int points) {
        options.SpinEdit3->SetValue(points);
        options.Button1Click();
    }
};

// Works in a folder whose "land 1.bmp" is a 1024 x 1024 map.
void UseLargeMap() {
    const auto folder = std::filesystem::temp_directory_path() / "koberan-bench-run";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(bench_maps::Write(1024, 24), folder / "land 1.bmp",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::current_path(folder);
}

int Frames() {
    UseLargeMap();
    Program p;
    p.Regenerate(255);
    p.WaitForPaint();
    for (const bool filled : {false, true})
        for (const bool lit : {false, true}) {
            filled ? p.window.N8Click() : p.window.N9Click();
            lit ? p.window.N14Click() : p.window.N15Click();
            p.WaitForPaint();
            const int frames = 20;
            const auto start = Clock::now();
            for (int i = 0; i < frames; ++i) {
                p.window.RequestRepaint();
                p.WaitForPaint();
            }
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count() / frames;
            Report(std::string("frame_255_") + (filled ? "filled" : "outlines") +
                       (lit ? "_lit" : "_unlit"),
                   ms, "ms");
        }
    return 0;
}

int Startup() {
    std::filesystem::current_path("data");
    TProgram program;
    TfrmGL& window = program.Window();
    FrameCounter counter(window);
    window.showMaximized();
    while (counter.frames == 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    window.View->makeCurrent();
    glFinish();
    Report("startup_to_first_paint",
           std::chrono::duration<double, std::milli>(Clock::now() - mainStarted).count(), "ms");
    return 0;
}

int Memory() {
    UseLargeMap();
    Program p;
    Terrain->Clear();
    p.window.RequestRepaint();
    p.WaitForPaint();
    Report("rss_empty_mesh", StatusKb("VmRSS:") / 1024.0, "MiB");
    Report("peak_rss_empty_mesh", StatusKb("VmHWM:") / 1024.0, "MiB");
    p.Regenerate(255);
    p.WaitForPaint();
    p.window.N8Click();
    p.WaitForPaint();
    Report("rss_255", StatusKb("VmRSS:") / 1024.0, "MiB");
    Report("peak_rss_255", StatusKb("VmHWM:") / 1024.0, "MiB");
    return 0;
}

int Soak() {
    UseLargeMap();
    Program p;
    for (int i = 1; i <= 1000; ++i) {
        p.Regenerate(i % 2 ? 255 : 253);
        if (i % 50 == 0) {
            p.WaitForPaint();
        }
        if (i == 10 || i == 100 || i == 1000)
            Report("rss_after_" + std::to_string(i) + "_regenerations", StatusKb("VmRSS:") / 1024.0,
                   "MiB");
    }
    Report("peak_rss_soak", StatusKb("VmHWM:") / 1024.0, "MiB");
    return 0;
}

int Drag() {
    UseLargeMap();
    Program p;
    p.Regenerate(255);
    p.window.N8Click();
    p.WaitForPaint();
    TGLView* v = p.window.View;
    auto send = [v](QEvent::Type type, QPoint at, Qt::MouseButton b, Qt::MouseButtons bs) {
        QMouseEvent e(type, QPointF(at), v->mapToGlobal(QPointF(at)), b, bs, Qt::NoModifier);
        QCoreApplication::sendEvent(v, &e);
    };
    send(QEvent::MouseButtonPress, {0, 0}, Qt::LeftButton, Qt::LeftButton);
    // A pointer that reports a move every millisecond for a second, from another thread, as
    // the window system delivers them while the program is busy painting.
    const long paints = p.counter.frames;
    const int moves = 1000;
    std::atomic<bool> done = false;
    std::thread pointer([&] {
        for (int i = 1; i <= moves; ++i) {
            const QPointF at(i % 400, (i / 3) % 300);
            QCoreApplication::postEvent(v, new QMouseEvent(QEvent::MouseMove, at, at, Qt::NoButton,
                                                           Qt::LeftButton, Qt::NoModifier));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    pointer.join();
    QCoreApplication::sendPostedEvents();
    send(QEvent::MouseButtonRelease, {0, 0}, Qt::LeftButton, Qt::NoButton);
    // Let the paint of the last move, if it is still to come, happen.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    Report("drag_moves", moves, "moves");
    Report("drag_paints", double(p.counter.frames - paints), "paints");
    // The picture left on the screen is the one the final angles draw.
    v->makeCurrent();
    QImage shown(v->size() * v->devicePixelRatioF(), QImage::Format_RGBA8888);
    glReadPixels(0, 0, shown.width(), shown.height(), GL_RGBA, GL_UNSIGNED_BYTE, shown.bits());
    v->doneCurrent();
    const QImage redrawn = p.window.View->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    Report("drag_last_picture_is_final_angle",
           shown.mirrored().convertToFormat(QImage::Format_RGB32) == redrawn, "bool");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    TApplication application(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "frames") return Frames();
    if (mode == "startup") return Startup();
    if (mode == "memory") return Memory();
    if (mode == "soak") return Soak();
    if (mode == "drag") return Drag();
    std::fprintf(stderr, "usage: view_bench frames|startup|memory|soak|drag\n");
    return 2;
}
