// The program from outside under the faults a user's system can put it in: an address-space
// limit, a display that cannot be reached or a Qt platform that cannot start, and memory that
// runs out inside the GL driver. Every run works or says why, and ends with 0 or 1, never by a
// signal.

#include "Fixtures.h"
#include "Process.h"
#include "VirtualDisplay.h"
#include "host/AddressSpace.h"

#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <pthread.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using fixture::addressSanitizer;

constexpr const char* outOfMemoryLine = "koberan3d: Out of memory.";
constexpr const char* windowTitle = "Koberan 3D Landscape by Tamrik";
// The message box is captioned with the executable's name.
constexpr const char* boxTitle = "koberan3d";

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// How many tools had to be killed at their timeout, never having ended.
int toolsKilled = 0;

// A tool's standard output, where it ran and ended with 0.
std::optional<std::string> Tool(std::vector<std::string> args) {
    const fixture::TResult run = fixture::RunTool(std::move(args));
    toolsKilled += run.started && !run.finished;
    if (!run.Succeeded()) return {};
    return run.out;
}

// An X display number no server holds.
std::string FreeDisplay() {
    for (int n = 4000 + getpid() % 1000;; ++n) {
        const std::string number = std::to_string(n);
        if (!fs::exists("/tmp/.X11-unix/X" + number) && !fs::exists("/tmp/.X" + number + "-lock"))
            return ":" + number;
    }
}

// ---- Running the program ----

struct Launch {
    std::vector<std::string> args;
    // Changes to this process's environment; no value unsets the variable.
    std::map<std::string, std::optional<std::string>> env;
    std::uint64_t addressSpace = 0; // RLIMIT_AS in bytes; 0 for none
};

using ProgramRun = fixture::TResult;

// The program, started in folder with a private runtime folder and without any display, Qt
// platform or renderer setting of the caller's unless the launch gives one.
fixture::TCommand ProgramCommand(const Launch& launch, const fs::path& folder) {
    fixture::TCommand command;
    command.args = {KOBERAN_PROGRAM};
    command.args.insert(command.args.end(), launch.args.begin(), launch.args.end());
    command.folder = folder;
    command.display = fixture::TDisplay::None;
    for (const char* name : {"LP_NUM_THREADS", "MALLOC_ARENA_MAX", "XDG_SESSION_TYPE"})
        command.env[name] = std::nullopt;
    const fs::path runtime = folder / ".runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    command.env["XDG_RUNTIME_DIR"] = runtime.string();
    for (const auto& [name, value] : launch.env) command.env[name] = value;
    command.out = fixture::TStream::Null;
    if (launch.addressSpace) command.addressSpace = launch.addressSpace;
    return command;
}

ProgramRun RunProgram(const Launch& launch, const fs::path& folder) {
    return fixture::Run(ProgramCommand(launch, folder));
}

// The program's own lines on stderr (the toolkit and the driver may add theirs).
std::vector<std::string> OwnLines(const std::string& err) {
    std::vector<std::string> own;
    for (const std::string& line : Lines(err))
        if (line.starts_with("koberan3d: ")) own.push_back(line);
    return own;
}

// ---- The window, driven as a user would ----

// The program's windows on the screen titled exactly so. (xdotool's own --name search also
// matches the window's class, which is the executable's name, the message box's title.)
std::vector<std::string> Windows(pid_t pid, const std::string& title) {
    const auto out = Tool({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
    std::vector<std::string> titled;
    for (const std::string& window : out ? Lines(*out) : std::vector<std::string>{}) {
        const auto name = Tool({"xdotool", "getwindowname", window});
        if (name && *name == title + "\n") titled.push_back(window);
    }
    return titled;
}

// The screen's rectangle that the window covers, as "WxH+X+Y"; none once the window is gone.
std::optional<std::string> WindowGeometry(const std::string& window) {
    const auto info = Tool({"xwininfo", "-id", window});
    if (!info) return {};
    const auto field = [&](const std::string& name) -> std::optional<std::string> {
        std::smatch match;
        if (!std::regex_search(*info, match, std::regex(name + R"(:\s*([0-9]+))"))) return {};
        return match[1].str();
    };
    const auto width = field("Width"), height = field("Height");
    const auto x = field("Absolute upper-left X"), y = field("Absolute upper-left Y");
    if (!width || !height || !x || !y) return {};
    return *width + "x" + *height + "+" + *x + "+" + *y;
}

// The window's picture, cut from the screen's. `import -window ID` itself cannot be used: when
// the window is gone as it starts (the program ends its window before its message box), it falls
// back to asking for a click on the window wanted, and waits for one until it is killed.
QImage Screenshot(const std::string& window) {
    const auto geometry = WindowGeometry(window);
    if (!geometry) return {};
    const auto png = Tool({"import", "-window", "root", "-crop", *geometry, "+repage", "png:-"});
    if (!png) return {};
    return QImage::fromData(QByteArray::fromStdString(*png), "PNG")
        .convertToFormat(QImage::Format_RGB32);
}

bool Press(const std::string& window, const char* key) {
    return fixture::RunTool({"xdotool", "windowactivate", "--sync", window, "key", key},
                            std::chrono::seconds(30))
        .Succeeded();
}

// The share of the picture's pixels that are not black.
double LitShare(const QImage& image) {
    if (image.isNull()) return 0;
    long lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) lit += (image.pixel(x, y) & 0xffffff) != 0;
    return double(lit) / (double(image.width()) * image.height());
}

// A frame of the terrain: the menu bar across the top is drawn and the view's middle is lit.
bool ShowsTerrain(const QImage& image) {
    if (image.isNull() || image.height() < 100) return false;
    bool menu = false;
    for (int x = 0; x < image.width() && !menu; ++x) menu = (image.pixel(x, 5) & 0xffffff) != 0;
    int lit = 0, all = 0;
    for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y)
        for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x, ++all)
            lit += (image.pixel(x, y) & 0xffffff) != 0;
    return menu && lit * 10 > all;
}

int RendererThreads(pid_t pid) {
    int threads = 0;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
        threads += ReadAll(task.path() / "comm").starts_with("llvmpipe-");
    return threads;
}

struct WindowRun {
    ProgramRun run;
    bool boxShown = false;
    QImage frame;             // the first frame of the terrain it showed
    int rendererThreads = -1; // while the frame showed
};

// Starts the window, and answers whatever it shows: a message box with OK, a frame of the
// terrain (once `frameWanted` holds for it) with Esc.
WindowRun DriveWindow(const Launch& launch, const fs::path& folder,
                      const std::function<bool(const QImage&)>& frameWanted) {
    WindowRun result;
    fixture::TProcess program(ProgramCommand(launch, folder));
    bool escaped = false;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (program.Running() && std::chrono::steady_clock::now() < deadline) {
        if (const auto boxes = Windows(program.Pid(), boxTitle); !boxes.empty()) {
            result.boxShown = true;
            Press(boxes.front(), "Return");
        } else if (const auto windows = Windows(program.Pid(), windowTitle);
                   !escaped && !windows.empty()) {
            const QImage shot = Screenshot(windows.front());
            if (ShowsTerrain(shot) && frameWanted(shot)) {
                result.frame = shot;
                result.rendererThreads = RendererThreads(program.Pid());
                escaped = Press(windows.front(), "Escape");
            }
        }
        std::this_thread::sleep_for(50ms);
    }
    result.run = program.Finish(5s);
    return result;
}

// ---- The fixture: a folder with the bundled map, and a display of this process's own ----

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override { fs::copy_file(KOBERAN_LAND_MAP, dir / "land 1.bmp"); }

    // This process's own X server and window manager, started on first use.
    static std::string OwnDisplay() {
        static gui::VirtualDisplay display;
        static std::string name;
        static bool tried = false;
        if (!tried) {
            tried = true;
            std::string error;
            // DISPLAY stays set for xdotool and import; the program gets it only where a case
            // gives it.
            if (display.Start(error)) name = std::getenv("DISPLAY");
        }
        return name;
    }

    fixture::TempDir dir;
};

// The program ends its window before its message box, maybe while the window's picture is being
// taken: that picture is none, and its tools end by themselves rather than wait to be killed.
TEST_F(ProgramTest, AScreenshotOfAWindowThatIsGoneIsNoneAtOnce) {
    if (OwnDisplay().empty()) GTEST_SKIP() << "no display of our own (Xvfb, openbox)";
    const int killedBefore = toolsKilled;
    // An id in the server's own range that names no window.
    EXPECT_TRUE(Screenshot("0x1ffff0").isNull());
    EXPECT_EQ(toolsKilled, killedBefore) << "a tool waited until it was killed";
}

// ---- Under an address-space limit ----

enum class Mode { Window, Render, Export };

struct LimitCase {
    Mode mode;
    int mebibytes;
    friend void PrintTo(const LimitCase& c, std::ostream* os) {
        *os << (c.mode == Mode::Window   ? "Window"
                : c.mode == Mode::Render ? "Render"
                                         : "Export")
            << c.mebibytes << "MiB";
    }
};

class AddressSpaceLimit : public ProgramTest, public ::testing::WithParamInterface<LimitCase> {};

std::string Outcome(const ProgramRun& run) {
    const std::vector<std::string> own = OwnLines(run.err);
    return "exit " + std::to_string(run.exitCode) + (own.empty() ? "" : ", \"" + own.back() + "\"");
}

// Ends with 0 and the picture or mesh an unlimited run makes, or with 1 and "Out of memory."
// (the window: in its box too); never by a signal, never a black picture.
TEST_P(AddressSpaceLimit, WorksOrSaysOutOfMemory) {
    if (addressSanitizer)
        GTEST_SKIP() << "AddressSanitizer reserves its shadow memory, terabytes of address space, "
                        "so it cannot start under a limit.";
    const LimitCase c = GetParam();
    const std::uint64_t limit = std::uint64_t(c.mebibytes) << 20;

    if (c.mode == Mode::Window) {
        const std::string display = OwnDisplay();
        if (display.empty()) GTEST_SKIP() << "no display of our own (Xvfb, openbox)";
        Launch launch{{}, {{"DISPLAY", display}}, 0};
        const WindowRun reference =
            DriveWindow(launch, dir.Path(), [](const QImage&) { return true; });
        ASSERT_EQ(reference.run.exitCode, 0) << reference.run.Describe();
        ASSERT_FALSE(reference.frame.isNull()) << "no frame without a limit";

        launch.addressSpace = limit;
        const WindowRun limited = DriveWindow(
            launch, dir.Path(), [&](const QImage& shot) { return shot == reference.frame; });
        const ProgramRun& run = limited.run;
        ASSERT_TRUE(run.finished && !run.signal) << run.Describe();
        if (run.exitCode == 0) {
            EXPECT_FALSE(limited.frame.isNull()) << "ended without the terrain's frame";
            EXPECT_FALSE(limited.boxShown) << run.Describe();
            pthread_attr_t attributes;
            std::size_t stack = 0;
            pthread_getattr_default_np(&attributes);
            pthread_attr_getstacksize(&attributes, &stack);
            pthread_attr_destroy(&attributes);
            const int cores = static_cast<int>(std::thread::hardware_concurrency());
            EXPECT_EQ(limited.rendererThreads,
                      FitRenderer(limit, stack + sysconf(_SC_PAGESIZE), cores).threads)
                << "the renderer's threads were not fitted to the limit";
            std::cout << "[ limit ] window " << c.mebibytes << " MiB: exit 0, frame shown, "
                      << limited.rendererThreads << " renderer threads\n";
        } else {
            EXPECT_EQ(run.exitCode, 1) << run.Describe();
            EXPECT_TRUE(limited.boxShown) << "no message box";
            const std::vector<std::string> own = OwnLines(run.err);
            ASSERT_EQ(own.size(), 1u) << run.Describe();
            EXPECT_EQ(own[0], outOfMemoryLine);
            std::cout << "[ limit ] window " << c.mebibytes << " MiB: " << Outcome(run)
                      << ", box shown\n";
        }
        return;
    }

    const bool render = c.mode == Mode::Render;
    const std::string output = render ? "out.png" : "out.stl";
    const Launch unlimited{{render ? "--render" : "--export", output}, {}, 0};
    const ProgramRun reference = RunProgram(unlimited, dir.Path());
    ASSERT_EQ(reference.exitCode, 0) << reference.Describe();
    const std::string expected = ReadAll(dir / output);
    fs::remove(dir / output);
    if (render) {
        ASSERT_GT(LitShare(QImage::fromData(QByteArray::fromStdString(expected), "PNG")), 0.1)
            << "the picture without a limit shows no terrain";
    }

    Launch limited = unlimited;
    limited.addressSpace = limit;
    const ProgramRun run = RunProgram(limited, dir.Path());
    ASSERT_TRUE(run.finished && !run.signal) << run.Describe();
    if (run.exitCode == 0) {
        const std::string written = ReadAll(dir / output);
        if (render) {
            const QImage picture = QImage::fromData(QByteArray::fromStdString(written), "PNG");
            const QImage want = QImage::fromData(QByteArray::fromStdString(expected), "PNG");
            ASSERT_FALSE(picture.isNull());
            EXPECT_TRUE(picture == want) << "not the picture an unlimited run draws";
        } else {
            EXPECT_TRUE(written == expected) << "not the mesh an unlimited run writes";
        }
    } else {
        EXPECT_EQ(run.exitCode, 1) << run.Describe();
        const std::vector<std::string> own = OwnLines(run.err);
        ASSERT_EQ(own.size(), 1u) << run.Describe();
        EXPECT_EQ(own[0], outOfMemoryLine);
        EXPECT_FALSE(fs::exists(dir / output)) << "a file left behind";
    }
    std::cout << "[ limit ] " << (render ? "render " : "export ") << c.mebibytes
              << " MiB: " << Outcome(run) << "\n";
}

std::vector<LimitCase> LimitCases() {
    std::vector<LimitCase> cases;
    for (const Mode mode : {Mode::Window, Mode::Render, Mode::Export})
        for (const int mebibytes : {300, 600, 1024, 2048}) cases.push_back({mode, mebibytes});
    return cases;
}

std::string LimitCaseName(const ::testing::TestParamInfo<LimitCase>& c) {
    std::ostringstream name;
    PrintTo(c.param, &name);
    return name.str();
}

INSTANTIATE_TEST_SUITE_P(Limits, AddressSpaceLimit, ::testing::ValuesIn(LimitCases()),
                         LimitCaseName);

// The fit leaves room for the program and never asks for more threads than there are cores;
// more address space never means fewer threads or arenas.
TEST(RendererFit, FitsTheLimitAndGrowsWithIt) {
    const std::size_t stack = (8u << 20) + 4096;
    for (const int cores : {1, 2, 15, 64}) {
        TRendererFit previous;
        for (std::uint64_t limit = 64ull << 20; limit <= (64ull << 30); limit += 64ull << 20) {
            SCOPED_TRACE(testing::Message() << cores << " cores, " << (limit >> 20) << " MiB");
            const TRendererFit fit = FitRenderer(limit, stack, cores);
            ASSERT_GE(fit.threads, 0);
            ASSERT_LE(fit.threads, cores);
            ASSERT_GE(fit.arenas, 1);
            ASSERT_LE(fit.arenas, 8 * cores);
            const std::uint64_t cost = ProgramReserve + (fit.arenas - 1) * ArenaReserve +
                                       std::uint64_t(fit.threads) * 2 * stack;
            if (fit.threads > 0 || fit.arenas > 1) {
                ASSERT_LE(cost, limit);
            }
            ASSERT_GE(fit.threads, previous.threads);
            ASSERT_GE(fit.arenas, previous.arenas);
            previous = fit;
        }
        EXPECT_EQ(previous.threads, cores) << "ample address space gives every core a thread";
    }
    EXPECT_EQ(FitRenderer(300ull << 20, stack, 15), (TRendererFit{0, 1}));
}

// ---- Just too little address space ----

struct TooLittleCase {
    const char* name;
    std::vector<std::string> args; // the map last
    int mebibytes;
    bool bigMap; // a 4096 x 4096 map, big.bmp, besides the bundled one
    friend void PrintTo(const TooLittleCase& c, std::ostream* os) { *os << c.name; }
};

class TooLittleAddressSpace : public ProgramTest,
                              public ::testing::WithParamInterface<TooLittleCase> {
protected:
    // A 4096 x 4096 map of gentle hills, made once for the suite.
    static const fixture::Bytes& BigMap() {
        static const fixture::Bytes map = fixture::Encode(4096, 4096, {}, [](int x, int y) {
            const auto v = static_cast<std::uint8_t>(128 + 60 * std::sin(x / 300.0) +
                                                     60 * std::cos(y / 200.0));
            return fixture::RGB{v, v, v};
        });
        return map;
    }
};

// Where the memory or a thread cannot be had (a worker pool's threads, the GL driver), the
// program says so in exactly one line, "Out of memory.", and ends with 1: no driver's lines
// before it, no thread's error, no abort, and no file. A streamed STL or OBJ needs little beside
// its threads' stacks, so those cases name their threads: on fewer cores the export would fit.
TEST_P(TooLittleAddressSpace, SaysOutOfMemoryInOneLine) {
    if (addressSanitizer)
        GTEST_SKIP() << "AddressSanitizer reserves its shadow memory, terabytes of address space, "
                        "so it cannot start under a limit.";
    const TooLittleCase& c = GetParam();
    if (c.bigMap) fixture::Save(dir / "big.bmp", BigMap());
    const Launch launch{c.args, {}, std::uint64_t(c.mebibytes) << 20};
    const ProgramRun run = RunProgram(launch, dir.Path());
    ASSERT_TRUE(run.finished) << run.Describe();
    EXPECT_EQ(run.signal, 0) << run.Describe();
    EXPECT_EQ(run.exitCode, 1) << run.Describe();
    std::vector<std::string> lines = Lines(run.err);
    // The height-step line said before the work is not the failure's.
    std::erase_if(lines, [](const std::string& line) {
        return line.find("is finer than the map's height step") != std::string::npos;
    });
    // A 3MF, which its library holds whole, is refused before the work in a line of its own.
    if (c.args.size() > 1 && c.args[1].ends_with(".3mf")) {
        ASSERT_EQ(lines.size(), 1u) << run.Describe();
        EXPECT_NE(lines[0].find("the export is not started"), std::string::npos) << lines[0];
    } else {
        EXPECT_EQ(lines, std::vector<std::string>{outOfMemoryLine}) << run.Describe();
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        const std::string name = entry.path().filename();
        if (name != "land 1.bmp" && name != "big.bmp" && name != ".runtime") left.push_back(name);
    }
    EXPECT_EQ(left, std::vector<std::string>{}) << "left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Limits, TooLittleAddressSpace,
    ::testing::Values(
        TooLittleCase{"SolidExport280MiB", {"--export", "m.3mf", "--solid", "big.bmp"}, 280, true},
        TooLittleCase{"SolidExport200MiB",
                      {"--export", "m.stl", "--solid", "--threads", "15", "big.bmp"},
                      200,
                      true},
        TooLittleCase{"SolidExport220MiB",
                      {"--export", "m.obj", "--solid", "--threads", "15", "big.bmp"},
                      220,
                      true},
        TooLittleCase{"Render180MiB", {"--render", "r.png"}, 180, false},
        TooLittleCase{"Render220MiB", {"--render", "r.png"}, 220, false},
        TooLittleCase{"Turntable250MiB",
                      {"--render", "f-%03d.png", "--turntable", "4", "--size", "320x240"},
                      250,
                      false}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- Displays that cannot be reached, platforms that cannot start ----

struct DisplayCase {
    const char* name;
    std::map<std::string, std::optional<std::string>> env;
    const char* named; // what the window's line must name
    friend void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name; }
};

class UnusableDisplay : public ProgramTest, public ::testing::WithParamInterface<DisplayCase> {
protected:
    // ":free" stands for an X display number no server holds.
    static Launch WithEnvironment(std::vector<std::string> args, const DisplayCase& c) {
        Launch launch{std::move(args), c.env, 0};
        for (auto& [name, value] : launch.env)
            if (value == ":free") value = FreeDisplay();
        return launch;
    }
};

// The command-line modes fall back to EGL's surfaceless GL and draw the same picture.
TEST_P(UnusableDisplay, RenderDrawsThePictureWithoutIt) {
    const ProgramRun reference = RunProgram({{"--render", "want.png"}, {}, 0}, dir.Path());
    ASSERT_EQ(reference.exitCode, 0) << reference.Describe();
    const ProgramRun run =
        RunProgram(WithEnvironment({"--render", "got.png"}, GetParam()), dir.Path());
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    const QImage want((dir / "want.png").c_str());
    const QImage got((dir / "got.png").c_str());
    ASSERT_FALSE(want.isNull());
    EXPECT_TRUE(got == want) << "not the picture drawn without a display";
}

// The window says in one line what it cannot start on and ends with 1.
TEST_P(UnusableDisplay, WindowSaysWhichAndEndsWithOne) {
    const Launch launch = WithEnvironment({}, GetParam());
    const ProgramRun run = RunProgram(launch, dir.Path());
    ASSERT_TRUE(run.finished && !run.signal) << run.Describe();
    EXPECT_EQ(run.exitCode, 1) << run.Describe();
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.Describe();
    std::string named = GetParam().named;
    if (named == ":free") named = *launch.env.at("DISPLAY");
    EXPECT_NE(lines[0].find(named), std::string::npos) << lines[0];
    EXPECT_TRUE(lines[0].starts_with("koberan3d: Cannot open the window: ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(". --render and --export need no display.")) << lines[0];
}

std::string DisplayCaseName(const ::testing::TestParamInfo<DisplayCase>& c) {
    return c.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Displays, UnusableDisplay,
    ::testing::Values(
        DisplayCase{"NoDisplayAtAll", {}, "no display: no X display is set (DISPLAY)"},
        DisplayCase{"StaleX", {{"DISPLAY", ":free"}}, ":free"},
        DisplayCase{"StaleWayland",
                    {{"WAYLAND_DISPLAY", "koberan-no-compositor"}, {"QT_QPA_PLATFORM", "wayland"}},
                    "koberan-no-compositor"},
        DisplayCase{"StaleWaylandThenX",
                    {{"WAYLAND_DISPLAY", "koberan-no-compositor"}, {"DISPLAY", ":free"}},
                    "koberan-no-compositor"},
        DisplayCase{"NoSuchPlatform", {{"QT_QPA_PLATFORM", "nonsense"}}, "nonsense"},
        DisplayCase{"FramebufferPlatform", {{"QT_QPA_PLATFORM", "linuxfb"}}, "linuxfb"}),
    DisplayCaseName);

// With a display that works, a Qt platform that cannot start still gives the same picture.
TEST_F(ProgramTest, RenderOnAWorkingDisplayWithAnUnusablePlatform) {
    const std::string display = OwnDisplay();
    if (display.empty()) GTEST_SKIP() << "no display of our own (Xvfb, openbox)";
    const ProgramRun reference = RunProgram({{"--render", "want.png"}, {}, 0}, dir.Path());
    ASSERT_EQ(reference.exitCode, 0) << reference.Describe();
    for (const char* platform : {"nonsense", "eglfs", "linuxfb"}) {
        SCOPED_TRACE(platform);
        const ProgramRun run = RunProgram(
            {{"--render", "got.png"}, {{"DISPLAY", display}, {"QT_QPA_PLATFORM", platform}}, 0},
            dir.Path());
        ASSERT_EQ(run.exitCode, 0) << run.Describe();
        EXPECT_TRUE(QImage((dir / "got.png").c_str()) == QImage((dir / "want.png").c_str()));
    }
}

// ---- Memory that runs out inside the GL driver ----

// The shim's glEnd throws std::bad_alloc on its first call, as the driver's compiler does when
// it runs out; LD_PRELOAD puts it before the GL library.
std::map<std::string, std::optional<std::string>> ThrowingGlEnd() {
    std::map<std::string, std::optional<std::string>> env{{"LD_PRELOAD", KOBERAN_THROWING_GLEND}};
    // AddressSanitizer's runtime must otherwise come first among the libraries.
    if (addressSanitizer) {
        const char* options = std::getenv("ASAN_OPTIONS");
        env["ASAN_OPTIONS"] = std::string(options ? options : "") + ":verify_asan_link_order=0";
    }
    return env;
}

TEST_F(ProgramTest, RenderThatRunsOutInTheDriverSaysOutOfMemory) {
    const ProgramRun run = RunProgram({{"--render", "out.png"}, ThrowingGlEnd(), 0}, dir.Path());
    ASSERT_TRUE(run.finished && !run.signal) << run.Describe();
    EXPECT_EQ(run.exitCode, 1) << run.Describe();
    EXPECT_EQ(Lines(run.err), std::vector<std::string>{outOfMemoryLine}) << run.Describe();
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

TEST_F(ProgramTest, WindowThatRunsOutInTheDriverSaysOutOfMemoryInItsBox) {
    const std::string display = OwnDisplay();
    if (display.empty()) GTEST_SKIP() << "no display of our own (Xvfb, openbox)";
    auto env = ThrowingGlEnd();
    env["DISPLAY"] = display;
    const WindowRun window =
        DriveWindow({{}, env, 0}, dir.Path(), [](const QImage&) { return true; });
    ASSERT_TRUE(window.run.finished && !window.run.signal) << window.run.Describe();
    EXPECT_EQ(window.run.exitCode, 1) << window.run.Describe();
    EXPECT_TRUE(window.boxShown);
    EXPECT_EQ(OwnLines(window.run.err), std::vector<std::string>{outOfMemoryLine})
        << window.run.Describe();
}

// ---- The ordinary end ----

// Started and ended with Esc, the window ends with 0; the sanitizer build's leak check runs at
// that exit.
TEST_F(ProgramTest, WindowEndsOnEscapeWithZero) {
    const std::string display = OwnDisplay();
    if (display.empty()) GTEST_SKIP() << "no display of our own (Xvfb, openbox)";
    const WindowRun window = DriveWindow({{}, {{"DISPLAY", display}}, 0}, dir.Path(),
                                         [](const QImage&) { return true; });
    EXPECT_FALSE(window.frame.isNull()) << "no frame of the terrain";
    EXPECT_EQ(window.run.exitCode, 0) << window.run.Describe();
    EXPECT_TRUE(window.run.err.find("LeakSanitizer") == std::string::npos) << window.run.err;
}

} // namespace
