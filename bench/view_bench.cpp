// Measurements of the real program on the real GL (Mesa's llvmpipe under Xvfb in CI), each
// printed as "name value unit":
//   view_bench frames     ms per frame at 255 x 255, outlines and filled, lighting off and on
//   view_bench startup    main() to the end of the first paint, with the bundled map
//   view_bench memory     peak resident memory: an empty mesh, then 255 x 255 from 1024 x 1024
//   view_bench soak       resident memory over 1,000 regenerations at 255 x 255
//   view_bench drag       paints for a burst of pointer moves while dragging at 255 x 255
//   view_bench paths      ms per frame at 255 x 255 in a 1280 x 986 view: Draw called directly,
//                         replayed from the paint's display list, and a vertex-buffer floor
//                         drawing the same pixels; the list's compile time. Rows carry the
//                         renderer's thread count (LP_NUM_THREADS, set by the caller).
//   view_bench memory [direct] [smooth]   as memory, drawn directly instead of by a list, smooth
// Run from the repository's top folder (startup reads data/land 1.bmp).

#include "BenchMaps.h"
#include "app/Program.h"
#include "platform/Application.h"
#include "platform/SpinEdit.h"
#include "scene/Scene.h"
#include "viewer/SceneGL.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTimer>

#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

// Rows prefixed "direct_" when the terrain is drawn directly and "smooth_" when it is smooth;
// peak figures need a process each. The 255 x 255 terrain is drawn filled first (what a list
// holds), then as outlines (drawn directly either way).
int Memory(bool direct, bool smooth) {
    (void)direct;
    const std::string prefix = std::string(direct ? "direct_" : "") + (smooth ? "smooth_" : "");
    const auto report = [&prefix](const std::string& name) {
        Report(prefix + "rss_" + name, StatusKb("VmRSS:") / 1024.0, "MiB");
        Report(prefix + "peak_rss_" + name, StatusKb("VmHWM:") / 1024.0, "MiB");
    };
    UseLargeMap();
    Program p;
    p.window.N8Click();
    smooth ? p.window.N11Click() : p.window.N12Click();
    Terrain->Clear();
    p.window.RequestRepaint();
    p.WaitForPaint();
    report("empty_mesh");
    p.Regenerate(255);
    report("255_built");
    Report(prefix + "mesh_arrays_255",
           double(Terrain->Vertices.capacity() * sizeof(TMeshVertex) +
                  Terrain->Faces.capacity() * sizeof(TMeshFace)) /
               (1024.0 * 1024.0),
           "MiB");
    p.WaitForPaint();
    report("255");
    p.window.N9Click();
    p.WaitForPaint();
    report("255_outlines");
    return 0;
}

// The frame's picture, read from the current context's framebuffer.
QImage ReadFrame(QSize size) {
    QImage image(size, QImage::Format_RGBA8888);
    glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    return image;
}

// The median of frames drawn by draw(), each finished before the clock stops.
double MedianFrameMs(const std::function<void()>& draw, int frames) {
    draw();
    glFinish();
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
        const auto start = Clock::now();
        draw();
        glFinish();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// The terrain's corners in a vertex buffer, attribute for attribute what Draw sends: the floor a
// display list can at best reach. Benchmark-only; the program draws through Draw.
class VertexBufferFloor {
public:
    explicit VertexBufferFloor(const TGLMesh1& mesh) : gl(QOpenGLContext::currentContext()) {
        const bool smooth = mesh.Smooth == 1;
        mode = mesh.DrawMode;
        std::vector<float> data;
        data.reserve(std::size_t(mesh.FaceCount) * 3 * Stride);
        for (std::int32_t i = 0; i < mesh.FaceCount; ++i) {
            const TMeshFace& face = mesh.Faces[i];
            for (const std::int32_t corner : face.Corners) {
                const TMeshVertex& v = mesh.Vertices[corner];
                const TVector3f& n = smooth ? v.Normal : face.Normal;
                data.insert(data.end(),
                            {v.Color.R, v.Color.G, v.Color.B, v.TexCoord.U, v.TexCoord.V, n.X, n.Y,
                             n.Z, v.Position.X, v.Position.Y, v.Position.Z});
            }
            firsts.push_back(GLint(i * 3));
            counts.push_back(3);
        }
        corners = GLsizei(data.size() / Stride);
        gl.glGenBuffers(1, &buffer);
        gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
        gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(float)), data.data(),
                        GL_STATIC_DRAW);
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
        multiDrawArrays = reinterpret_cast<MultiDrawArrays>(
            QOpenGLContext::currentContext()->getProcAddress("glMultiDrawArrays"));
    }
    ~VertexBufferFloor() { gl.glDeleteBuffers(1, &buffer); }
    VertexBufferFloor(const VertexBufferFloor&) = delete;
    VertexBufferFloor& operator=(const VertexBufferFloor&) = delete;

    // The terrain as DrawScene draws it, with the same clear and matrices.
    void DrawFrame() {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glPushMatrix();
        glRotatef(RotX, 1, 0, 0);
        glRotatef(RotY, 0, 1, 0);
        gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
        const auto at = [](int floats) {
            return reinterpret_cast<const void*>(std::uintptr_t(floats * sizeof(float)));
        };
        const GLsizei stride = Stride * sizeof(float);
        glColorPointer(3, GL_FLOAT, stride, at(0));
        glTexCoordPointer(2, GL_FLOAT, stride, at(3));
        glNormalPointer(GL_FLOAT, stride, at(5));
        glVertexPointer(3, GL_FLOAT, stride, at(8));
        for (const GLenum array :
             {GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_NORMAL_ARRAY, GL_VERTEX_ARRAY})
            glEnableClientState(array);
        // One primitive per triangle where the mode cannot join them, as Draw's begin/end pairs.
        if (mode == GL_TRIANGLES || !multiDrawArrays)
            glDrawArrays(mode, 0, corners);
        else
            multiDrawArrays(mode, firsts.data(), counts.data(), GLsizei(counts.size()));
        for (const GLenum array :
             {GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_NORMAL_ARRAY, GL_VERTEX_ARRAY})
            glDisableClientState(array);
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
        glPopMatrix();
    }

private:
    static constexpr int Stride = 11;
    using MultiDrawArrays = void (*)(GLenum, const GLint*, const GLsizei*, GLsizei);
    QOpenGLFunctions gl;
    GLenum mode = GL_TRIANGLES;
    GLuint buffer = 0;
    GLsizei corners = 0;
    std::vector<GLint> firsts;
    std::vector<GLsizei> counts;
    MultiDrawArrays multiDrawArrays = nullptr;
};

// A frame at 255 x 255 three ways, in the program's own view and context, for outlines and
// filled lit terrains. The paint compiles the program's list; the timed frames then replay it.
int Paths() {
    const char* threads = std::getenv("LP_NUM_THREADS");
    const std::string suffix = std::string("_t") + (threads ? threads : "default");
    UseLargeMap();
    Program p(QSize(1280, 986));
    p.Regenerate(255);
    p.WaitForPaint();
    TGLView* v = p.window.View;
    const QSize size = v->size() * v->devicePixelRatioF();
    struct Mode {
        const char* name;
        bool filled, smooth, lit;
    };
    const Mode modes[] = {{"outlines", false, false, false},
                          {"filled_flat_lit", true, false, true},
                          {"filled_smooth_lit", true, true, true}};
    const int frames = 11;
    bool samePixels = true;
    for (const Mode& m : modes) {
        m.filled ? p.window.N8Click() : p.window.N9Click();
        m.smooth ? p.window.N11Click() : p.window.N12Click();
        m.lit ? p.window.N14Click() : p.window.N15Click();
        p.WaitForPaint();
        v->makeCurrent();
        const double direct = MedianFrameMs(DrawScene, frames);
        const QImage directImage = ReadFrame(size);
        const double listed = MedianFrameMs(DrawScene, frames);
        const QImage listImage = ReadFrame(size);
        // A list of this bench's own, whatever the program's choice for the mode, to show what
        // replaying would give.
        const GLuint own = glGenLists(1);
        const auto compileStart = Clock::now();
        glNewList(own, GL_COMPILE);
        Terrain->Draw();
        glEndList();
        glFinish();
        const double compileMs =
            std::chrono::duration<double, std::milli>(Clock::now() - compileStart).count();
        const double ownList = MedianFrameMs(
            [own] {
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                glPushMatrix();
                glRotatef(RotX, 1, 0, 0);
                glRotatef(RotY, 0, 1, 0);
                glCallList(own);
                glPopMatrix();
            },
            frames);
        const QImage ownImage = ReadFrame(size);
        glDeleteLists(own, 1);
        double floor = 0;
        QImage floorImage;
        {
            VertexBufferFloor vbo(*Terrain);
            floor = MedianFrameMs([&vbo] { vbo.DrawFrame(); }, frames);
            floorImage = ReadFrame(size);
        }
        v->doneCurrent();
        const std::string name = std::string(m.name) + suffix;
        Report("frame_direct_" + name, direct, "ms");
        Report("frame_list_" + name, listed, "ms");
        Report("frame_replay_" + name, ownList, "ms");
        Report("frame_floor_" + name, floor, "ms");
        Report("compile_" + name, compileMs, "ms");
        const bool same = listImage == directImage && ownImage == directImage;
        const bool floorSame = floorImage == directImage;
        Report("same_pixels_list_" + name, same, "bool");
        Report("same_pixels_floor_" + name, floorSame, "bool");
        samePixels = samePixels && same;
    }
    return samePixels ? 0 : 1;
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
    if (mode == "memory") {
        const auto given = [&](const char* word) {
            return std::find(argv + 2, argv + argc, std::string(word)) != argv + argc;
        };
        return Memory(given("direct"), given("smooth"));
    }
    if (mode == "paths") return Paths();
    if (mode == "soak") return Soak();
    if (mode == "drag") return Drag();
    std::fprintf(stderr,
                 "usage: view_bench frames|startup|memory [direct] [smooth]|soak|drag|paths\n");
    return 2;
}
