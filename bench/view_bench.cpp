// Measurements of the real program on the real GL (Mesa's llvmpipe under Xvfb in CI), each
// printed as "name value unit":
//   view_bench frames     ms per frame at 255 x 255, outlines and filled, lighting off and on
//   view_bench startup    main() to the end of the first paint, with the bundled map
//   view_bench memory [smooth]   peak resident memory: an empty mesh, then 255 x 255 from
//                         1024 x 1024 built, drawn filled and drawn as outlines
//   view_bench soak       resident memory over 1,000 regenerations at 255 x 255
//   view_bench drag       paints for a burst of pointer moves while dragging at 255 x 255
//   view_bench paths      ms per frame at 255 x 255 in a 1280 x 986 view: the paint's DrawScene,
//                         the same immediate-mode calls replayed from flat arrays (the floor of
//                         immediate mode), and a vertex-buffer floor; whether both floors give
//                         the paint's pixels
//   view_bench present    ms per presented frame, swap included, of the same paint in the
//                         program's QOpenGLWidget and in a QOpenGLWindow in a window container,
//                         each window maximised (a 1280 x 986 view on a 1280 x 1024 screen),
//                         empty and at 255 x 255; whether both show the same pixels
// Frame rows carry the renderer's thread count (LP_NUM_THREADS, set by the caller).
// Run from the repository's top folder (startup reads data/land 1.bmp).

#include "BenchMaps.h"
#include "ProcessFigures.h"
#include "app/Program.h"
#include "platform/Application.h"
#include "platform/SpinEdit.h"
#include "scene/Scene.h"
#include "viewer/SceneGL.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLWindow>
#include <QScreen>
#include <QTimer>

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point mainStarted = Clock::now();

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
    // A view of the given size in the restored window, or, given none, the view of the window
    // maximised. Restored, the window keeps its fixed size on the screen and shows a larger view
    // only in part: good for the GL's work, not for what presenting the frame costs.
    explicit Program(std::optional<QSize> view = QSize(1024, 768)) {
        if (view) {
            window.show();
            window.View->setFixedSize(*view);
            window.adjustSize();
        } else {
            window.showMaximized();
        }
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

// Rows prefixed "smooth_" when the terrain is smooth; peak figures need a process each. The
// 255 x 255 terrain is drawn filled first, then as outlines.
int Memory(bool smooth) {
    const std::string prefix = smooth ? "smooth_" : "";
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

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median times of frames drawn by each of draws, one frame of each in turn so that a change
// in the machine's load falls on all, each finished before the clock stops; and the picture of
// each.
std::vector<double> MedianFrameMs(const std::vector<std::function<void()>>& draws, int frames,
                                  QSize size, std::vector<QImage>& pictures) {
    std::vector<std::vector<double>> ms(draws.size());
    for (int f = -1; f < frames; ++f)
        for (std::size_t k = 0; k < draws.size(); ++k) {
            const auto start = Clock::now();
            draws[k]();
            glFinish();
            if (f >= 0) ms[k].push_back(MsSince(start));
        }
    std::vector<double> medians;
    pictures.clear();
    for (std::size_t k = 0; k < draws.size(); ++k) {
        medians.push_back(Median(ms[k]));
        draws[k]();
        pictures.push_back(ReadFrame(size));
    }
    return medians;
}

// DrawScene's frame around a terrain drawn by body: the same clear and matrices.
template <typename Body> void SceneFrame(const Body& body) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushMatrix();
    glRotatef(RotX, 1, 0, 0);
    glRotatef(RotY, 0, 1, 0);
    body();
    glPopMatrix();
}

// The floor of immediate mode: the calls Draw makes, begin/end pair for begin/end pair and
// argument for argument, replayed from one flat array in call order by a loop compiled for the
// mesh's options, so no record is walked and no option is tested per triangle. What Draw costs
// beyond this is the price of its data layout; what this costs is the price of the calls.
class ImmediateFloor {
public:
    explicit ImmediateFloor(const TGLMesh1& mesh)
        : mode(mesh.DrawMode), count(mesh.FaceCount),
          loop(LoopFor(Options(mesh.Smooth == 0, mesh.UseColors != 0, mesh.UseTexCoords != 0,
                               mesh.Smooth == 1))) {
        const bool faceNormals = mesh.Smooth == 0, cornerNormals = mesh.Smooth == 1;
        const auto add = [this](const float* values, int n) {
            args.insert(args.end(), values, values + n);
        };
        for (std::int32_t i = 0; i < mesh.FaceCount; ++i) {
            const TMeshFace& face = mesh.Faces[i];
            if (faceNormals) add(&face.Normal.X, 3);
            for (const std::int32_t corner : face.Corners) {
                const TMeshVertex& v = mesh.Vertices[corner];
                if (mesh.UseColors) add(&v.Color.R, 3);
                if (mesh.UseTexCoords) add(&v.TexCoord.U, 2);
                if (cornerNormals) add(&v.Normal.X, 3);
                add(&v.Position.X, 3);
            }
        }
    }

    void DrawFrame() const {
        SceneFrame([this] { (this->*loop)(); });
    }

private:
    static constexpr int Options(bool faceNormals, bool colors, bool texCoords,
                                 bool cornerNormals) {
        return int(faceNormals) | int(colors) << 1 | int(texCoords) << 2 | int(cornerNormals) << 3;
    }

    template <int Set> void Loop() const {
        constexpr bool faceNormals = Set & 1, colors = Set & 2, texCoords = Set & 4,
                       cornerNormals = Set & 8;
        const float* p = args.data();
        const GLenum primitive = mode;
        for (std::int32_t i = 0, n = count; i < n; ++i) {
            glBegin(primitive);
            if constexpr (faceNormals) glNormal3fv(p), p += 3;
            for (int k = 0; k < 3; ++k) {
                if constexpr (colors) glColor3f(p[0], p[1], p[2]), p += 3;
                if constexpr (texCoords) glTexCoord2fv(p), p += 2;
                if constexpr (cornerNormals) glNormal3fv(p), p += 3;
                glVertex3fv(p), p += 3;
            }
            glEnd();
        }
    }

    using LoopFn = void (ImmediateFloor::*)() const;
    template <int... Sets>
    static constexpr std::array<LoopFn, sizeof...(Sets)>
    MakeLoops(std::integer_sequence<int, Sets...>) {
        return {&ImmediateFloor::Loop<Sets>...};
    }
    static LoopFn LoopFor(int set) {
        static constexpr auto loops = MakeLoops(std::make_integer_sequence<int, 16>{});
        return loops[std::size_t(set)];
    }

    GLenum mode;
    std::int32_t count;
    LoopFn loop;
    std::vector<float> args;
};

// The terrain's corners in a vertex buffer, attribute for attribute what Draw sends: what the
// renderer could do without immediate mode. Benchmark-only; the program draws through Draw.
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

    void DrawFrame() {
        SceneFrame([this] { DrawArrays(); });
    }

private:
    void DrawArrays() {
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
    }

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

struct Mode {
    const char* name;
    bool filled, smooth, lit;
};
const Mode frameModes[] = {{"outlines", false, false, false},
                           {"filled_flat_lit", true, false, true},
                           {"filled_smooth_lit", true, true, true}};

void SetMode(TfrmGL& window, const Mode& m) {
    m.filled ? window.N8Click() : window.N9Click();
    m.smooth ? window.N11Click() : window.N12Click();
    m.lit ? window.N14Click() : window.N15Click();
}

std::string ThreadSuffix() {
    const char* threads = std::getenv("LP_NUM_THREADS");
    return std::string("_t") + (threads ? threads : "default");
}

// A frame at 255 x 255 three ways, in the program's own view and context: the paint's
// DrawScene, the floor of its immediate-mode calls, and the vertex-buffer floor. The GL's work
// only; presenting the frame is the subject of Present.
int Paths() {
    const std::string suffix = ThreadSuffix();
    UseLargeMap();
    Program p(QSize(1280, 986));
    p.Regenerate(255);
    p.WaitForPaint();
    TGLView* v = p.window.View;
    const QSize size = v->size() * v->devicePixelRatioF();
    const int frames = 15;
    bool samePixels = true;
    for (const Mode& m : frameModes) {
        SetMode(p.window, m);
        p.WaitForPaint();
        v->makeCurrent();
        std::vector<double> ms;
        std::vector<QImage> pictures;
        {
            const ImmediateFloor floor(*Terrain);
            VertexBufferFloor vbo(*Terrain);
            ms = MedianFrameMs(
                {DrawScene, [&floor] { floor.DrawFrame(); }, [&vbo] { vbo.DrawFrame(); }}, frames,
                size, pictures);
        }
        v->doneCurrent();
        const std::string name = std::string(m.name) + suffix;
        Report("frame_direct_" + name, ms[0], "ms");
        Report("frame_legal_" + name, ms[1], "ms");
        Report("frame_vbo_" + name, ms[2], "ms");
        const bool legalSame = pictures[1] == pictures[0];
        const bool bufferedSame = pictures[2] == pictures[0];
        Report("same_pixels_legal_" + name, legalSame, "bool");
        Report("same_pixels_vbo_" + name, bufferedSame, "bool");
        samePixels = samePixels && legalSame && bufferedSame;
    }
    return samePixels ? 0 : 1;
}

// The program's paint in a QOpenGLWindow instead of its QOpenGLWidget: the same context settings,
// render state, camera and DrawScene, drawn straight to the window's surface and swapped, with
// no framebuffer object of its own and no composition into the top-level window.
class WindowView : public QOpenGLWindow {
public:
    // The widget draws into a framebuffer object with 24 depth and 8 stencil bits; asked for
    // 24 depth bits alone, GLX gives the window 32.
    WindowView() {
        QSurfaceFormat format = SceneSurfaceFormat();
        format.setStencilBufferSize(8);
        setFormat(format);
    }

protected:
    void initializeGL() override { InitSceneContext(); }
    // Unlike the widget's, called with no context of its own current, and maybe with the
    // widget's: the camera goes to this window's context and the caller's stays current.
    void resizeGL(int w, int h) override {
        QOpenGLContext* const previous = QOpenGLContext::currentContext();
        QSurface* const surface = previous ? previous->surface() : nullptr;
        makeCurrent();
        const qreal ratio = devicePixelRatio();
        SetupCamera(qRound(w * ratio), qRound(h * ratio));
        if (previous)
            previous->makeCurrent(surface);
        else
            doneCurrent();
    }
    void paintGL() override { DrawScene(); }
};

// A main window like the program's, with a window container for a WindowView as its client
// area under a menu bar of the program's menu titles, so that maximised the view gets the
// program's view size.
struct WindowHost {
    QMainWindow frame;
    WindowView* view = new WindowView; // owned by its container
    long frames = 0;
    explicit WindowHost(const QMenuBar& menus) {
        QWidget* container = QWidget::createWindowContainer(view, &frame);
        for (const QAction* menu : menus.actions()) frame.menuBar()->addAction(menu->text());
        frame.setCentralWidget(container);
        QObject::connect(view, &QOpenGLWindow::frameSwapped, [this] { ++frames; });
    }
};

// One way of putting the paint on the screen, as Present drives it.
struct Presenter {
    const char* name;
    QWidget& top;
    QWindow* surface;                // the window whose exposure lets it paint
    std::function<QSize()> viewSize; // in device pixels
    std::function<void()> paint;     // paints, composes where it does, and swaps, now
    std::function<void()> request;   // asks for a repaint as the program does
    std::function<void()> finish;    // waits for its context's GL work to end
    std::function<QImage()> shown;   // the view's pixels on the screen
    std::function<long()> frames;    // frames swapped so far
};

// Processes events until done() holds; a presenter that stops presenting ends the run rather
// than hanging it.
template <typename Done> void WaitUntil(const Done& done, const char* what) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 30000) {
            std::fprintf(stderr, "view_bench: no frame from the %s in 30 s\n", what);
            std::exit(3);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// How far two pictures of one size are apart: the pixels that differ and the largest
// difference in a channel.
struct Difference {
    long pixels = 0;
    int largest = 0;
};
Difference Compare(const QImage& a, const QImage& b) {
    Difference d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (p == q) continue;
            ++d.pixels;
            for (const int shift : {0, 8, 16})
                d.largest =
                    std::max(d.largest, std::abs(int(p >> shift & 0xff) - int(q >> shift & 0xff)));
        }
    return d;
}

// The time from asking for a frame to its swap, the GL's work finished.
double PresentMs(Presenter& presenter, bool now) {
    const long before = presenter.frames();
    const auto start = Clock::now();
    now ? presenter.paint() : presenter.request();
    WaitUntil([&] { return presenter.frames() != before; }, presenter.name);
    presenter.finish();
    return MsSince(start);
}

// Shows the presenter's window alone and maximised, so that it shows its whole view, and waits
// until the window manager has maximised it, it is exposed and it has presented a frame. The
// view's size then, in device pixels.
QSize ShowAlone(Presenter& shown, Presenter& hidden) {
    hidden.top.hide();
    shown.top.showMaximized();
    const int screenWidth = shown.top.screen()->availableGeometry().width();
    WaitUntil(
        [&] {
            return shown.surface->isExposed() &&
                   shown.viewSize().width() ==
                       qRound(screenWidth * shown.surface->devicePixelRatio());
        },
        shown.name);
    PresentMs(shown, false);
    return shown.viewSize();
}

struct PresentCase {
    const char* name;
    const Mode* mode; // none: an empty frame
};

// One case of Present(): the frames timed on both presenters and their pictures compared; false
// when a presenter's view does not come back at its size or the two show different pixels.
bool PresentOneCase(const PresentCase& c, TfrmGL& window, WindowView* w,
                    Presenter* const (&presenters)[2], const QSize (&sizes)[2],
                    const std::string& suffix) {
    const int rounds = 3, framesPerBlock = 8;
    SetMode(window, c.mode ? *c.mode : frameModes[0]);
    w->makeCurrent();
    ApplyLighting();
    w->doneCurrent();
    std::unique_ptr<TGLMesh1> kept;
    if (!c.mode) kept = std::move(Terrain);
    std::vector<double> paintMs[2], updateMs[2];
    QImage shown[2];
    for (int round = 0; round < rounds; ++round)
        for (int i = 0; i < 2; ++i) {
            if (ShowAlone(*presenters[i], *presenters[1 - i]) != sizes[i]) return false;
            for (int f = 0; f < framesPerBlock; ++f) {
                paintMs[i].push_back(PresentMs(*presenters[i], true));
                updateMs[i].push_back(PresentMs(*presenters[i], false));
            }
            shown[i] = presenters[i]->shown();
        }
    QImage windowInObject;
    {
        w->makeCurrent();
        QOpenGLFramebufferObject object(sizes[1], QOpenGLFramebufferObject::CombinedDepthStencil);
        object.bind();
        DrawScene();
        windowInObject = object.toImage().convertToFormat(QImage::Format_RGB32);
        object.release();
        w->doneCurrent();
    }
    if (kept) Terrain = std::move(kept);
    for (int i = 0; i < 2; ++i) {
        const std::string name = std::string(presenters[i]->name) + "_" + c.name + suffix;
        Report("present_paint_" + name, Median(paintMs[i]), "ms");
        Report("present_update_" + name, Median(updateMs[i]), "ms");
    }
    const std::string name = c.name + suffix;
    const bool same = shown[0] == shown[1] && !shown[0].isNull();
    Report("same_pixels_present_" + name, same, "bool");
    const Difference d = Compare(shown[0], shown[1]);
    Report("present_pixels_differing_" + name, double(d.pixels), "px");
    Report("present_largest_difference_" + name, d.largest, "levels");
    Report("same_pixels_window_context_in_object_" + name, windowInObject == shown[0], "bool");
    return same;
}

// The same paint, with the same terrain and state and a view of the same size, presented by the
// program's QOpenGLWidget and by a QOpenGLWindow in a window container: the median time of a
// frame painted at once ("paint") and of one requested by update() ("update"), swap included,
// and whether both put the same pixels on the screen (if not, how many differ, and whether the
// window's context drawing into a framebuffer object like the widget's gives the widget's
// picture: then the difference lies in the window's own framebuffer, not in the calls or the
// state). Empty frames clear only, which leaves the widget's own cost. Each presenter draws
// with the other's window hidden, in alternate blocks so that a change in the machine's load
// falls on both.
int Present() {
    const std::string suffix = ThreadSuffix();
    UseLargeMap();
    Program p(std::nullopt);
    p.Regenerate(255);
    p.WaitForPaint();
    TfrmGL& window = p.window;
    TGLView* v = window.View;
    WindowHost host(*window.MainMenu1);
    WindowView* w = host.view;
    QScreen* screen = QGuiApplication::primaryScreen();
    Presenter widget{"widget",
                     window,
                     window.windowHandle(),
                     [v] { return v->size() * v->devicePixelRatioF(); },

                     [v] { v->repaint(); },
                     [&window] { window.RequestRepaint(); },
                     [v] {
                         v->makeCurrent();
                         glFinish();
                         v->doneCurrent();
                     },
                     [&window, v, screen] {
                         const QPoint at = v->mapTo(&window, QPoint(0, 0));
                         return screen
                             ->grabWindow(window.winId(), at.x(), at.y(), v->width(), v->height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
                     },
                     [&p] { return p.counter.frames; }};
    Presenter windowed{"window", host.frame, w, [w] { return w->size() * w->devicePixelRatio(); },

                       // What QWidget::repaint does for the widget: the update request sent
                       // at once instead of posted.
                       [w] {
                           w->update();
                           QEvent now(QEvent::UpdateRequest);
                           QCoreApplication::sendEvent(w, &now);
                       },
                       [w] { w->update(); },
                       [w] {
                           w->makeCurrent();
                           glFinish();
                           w->doneCurrent();
                       },
                       [w, screen] {
                           return screen->grabWindow(w->winId(), 0, 0, w->width(), w->height())
                               .toImage()
                               .convertToFormat(QImage::Format_RGB32);
                       },
                       [&host] { return host.frames; }};
    Presenter* presenters[] = {&widget, &windowed};
    const QSize sizes[] = {ShowAlone(widget, windowed), ShowAlone(windowed, widget)};
    for (int i = 0; i < 2; ++i) {
        Report(std::string("present_view_width_") + presenters[i]->name, sizes[i].width(), "px");
        Report(std::string("present_view_height_") + presenters[i]->name, sizes[i].height(), "px");
    }
    if (sizes[0] != sizes[1]) return 1;

    const PresentCase cases[] = {{"empty", nullptr},
                                 {frameModes[0].name, &frameModes[0]},
                                 {frameModes[1].name, &frameModes[1]},
                                 {frameModes[2].name, &frameModes[2]}};
    bool samePixels = true;
    for (const PresentCase& c : cases)
        samePixels = PresentOneCase(c, window, w, presenters, sizes, suffix) && samePixels;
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
        return Memory(given("smooth"));
    }
    if (mode == "paths") return Paths();
    if (mode == "present") return Present();
    if (mode == "soak") return Soak();
    if (mode == "drag") return Drag();
    std::fprintf(stderr,
                 "usage: view_bench frames|startup|memory [smooth]|soak|drag|paths|present\n");
    return 2;
}
