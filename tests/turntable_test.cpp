// --render's turntables, height colours and placed light, from outside, for what needs the
// program itself: the same bytes run after run with no display server (EGL) and on this
// process's own Xvfb (Qt's GL), the options' defaults as the command line sets them, and bad
// input refused in a line with nothing left behind; and the frame names and ramps, which need no
// GL. The frames themselves are render_test.cpp's, in process.

#include "Fixtures.h"
#include "ProcessQt.h"
#include "PublishedRamps.h"
#include "VirtualDisplay.h"
#include "app/FrameOptions.h"
#include "app/RenderMode.h"
#include "mesh/Mesh.h"
#include "render/Colormap.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using fixture::RGB;

namespace {

bool ownDisplay = false;

// Asymmetric in both directions: a slope rising to the east and a bump in the north-west, so
// that every quarter turn looks different.
fixture::Bytes Asymmetric() {
    return fixture::Encode(64, 48, {}, [](int x, int y) {
        const double bump = 120 * std::exp(-((x - 14) * (x - 14) + (y - 10) * (y - 10)) / 60.0);
        const auto v = static_cast<std::uint8_t>(std::min(255.0, 40 + 2 * x + bump));
        return RGB{v, static_cast<std::uint8_t>(200 - y * 3), static_cast<std::uint8_t>(x * 3)};
    });
}

enum class Display { None, Own };

using ProgramRun = fixture::TQtResult;

// The real program in folder: with no display server at all, or on this process's Xvfb.
ProgramRun Program(const QStringList& args, const std::filesystem::path& folder,
                   Display display = Display::None) {
    fixture::TCommand command;
    command.args = fixture::Args(QStringLiteral(KOBERAN_PROGRAM), args);
    command.folder = folder;
    command.display = fixture::TDisplay::None;
    if (display == Display::Own) command.env["DISPLAY"] = std::getenv("DISPLAY");
    return fixture::ToQt(fixture::Run(command));
}

QByteArray Bytes(const std::filesystem::path& path) {
    QFile file(QString::fromStdString(path.string()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QStringList Frame = {"--size", "160x120", "--filled", "--lit", "--grid", "33", "map.bmp"};

class TurntableTest : public ::testing::Test {
protected:
    void SetUp() override { fixture::Save(dir / "map.bmp", Asymmetric()); }
    ProgramRun Run(QStringList args, Display display = Display::None) {
        return Program(args << Frame, dir.Path(), display);
    }
    fixture::TempDir dir;
};

// ---- Frames ----

struct DeterminismCase {
    const char* name;
    QStringList args;
    const char* file; // one of the files it writes
    friend void PrintTo(const DeterminismCase& c, std::ostream* os) { *os << c.name; }
};

class DeterminismTest : public TurntableTest,
                        public ::testing::WithParamInterface<DeterminismCase> {};

// The same command writes the same bytes: twice without a display server, and on a display
// server through Qt's GL.
TEST_P(DeterminismTest, SameCommandSameBytesWithAndWithoutADisplay) {
    const DeterminismCase& c = GetParam();
    std::vector<QByteArray> runs;
    for (const Display display : {Display::None, Display::None, Display::Own}) {
        if (display == Display::Own && !ownDisplay) continue;
        const ProgramRun r = Run(c.args, display);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        runs.push_back(Bytes(dir / c.file));
        ASSERT_FALSE(runs.back().isEmpty());
        std::filesystem::remove(dir / c.file);
    }
    for (std::size_t i = 1; i < runs.size(); ++i) EXPECT_EQ(runs[i], runs[0]) << "run " << i;
    if (!ownDisplay) GTEST_SKIP() << "no display of our own: only the runs without one compared";
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, DeterminismTest,
    ::testing::Values(
        DeterminismCase{"OneFrame",
                        {"--render", "one.png", "--colormap", "terrain", "--light-az", "300"},
                        "one.png"},
        DeterminismCase{
            "PngFrames", {"--render", "f%d.png", "--turntable", "5", "--smooth"}, "f3.png"},
        DeterminismCase{
            "JpegFrames", {"--render", "f%d.jpg", "--turntable", "3", "--quality", "80"}, "f2.jpg"},
        DeterminismCase{"LosslessWebp",
                        {"--render", "t.webp", "--turntable", "6", "--colormap", "magma"},
                        "t.webp"},
        DeterminismCase{
            "LossyWebp", {"--render", "t.webp", "--turntable", "3", "--quality", "60"}, "t.webp"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- The defaults ----

// Without --png-level the program writes what the library writes at level 1: the command line's
// default is the encoders' one.
TEST_F(TurntableTest, TheDefaultPngLevelIsOne) {
    const ProgramRun program = Run({"--render", "default.png"});
    ASSERT_EQ(program.exitCode, 0) << program.err.toStdString();
    TCommandLine options;
    options.mode = TCommandLine::Mode::Render;
    options.scene.map = QString::fromStdString((dir / "map.bmp").string());
    options.output = QString::fromStdString((dir / "l1.png").string());
    options.size = QSize(160, 120);
    options.scene.filled = true;
    options.scene.lit = true;
    options.scene.grid = 33;
    options.frames.pngLevel = 1;
    ASSERT_EQ(RunRender(options, OffscreenGL::EglSurfaceless), 0);
    EXPECT_FALSE(Bytes(dir / "l1.png").isEmpty());
    EXPECT_EQ(Bytes(dir / "default.png"), Bytes(dir / "l1.png"));
}

// ---- Height colours ----

using fixture::RampCase;
using fixture::Ramps;

void ExpectColour(const TColor3f& actual, const TColor3f& expected, const char* where) {
    EXPECT_NEAR(actual.R, expected.R, 1e-6) << where;
    EXPECT_NEAR(actual.G, expected.G, 1e-6) << where;
    EXPECT_NEAR(actual.B, expected.B, 1e-6) << where;
}

class RampTest : public ::testing::TestWithParam<RampCase> {};

// The lowest, the halfway and the highest vertex take the ramp's first, middle and last colour,
// wherever the heights lie; the names list it.
TEST_P(RampTest, LowestMiddleAndHighestVertexTakeTheEndsAndMiddle) {
    const RampCase& c = GetParam();
    EXPECT_TRUE(ColormapNames().contains(QString::fromLatin1(c.name)));
    TGLMesh1 mesh;
    for (const float y : {3.5f, -1.25f, 1.125f, 0.0f}) {
        TMeshVertex v;
        v.Position.Y = y;
        v.Color = {0.5f, 0.25f, 0.125f};
        mesh.Vertices.push_back(v);
    }
    mesh.VertexCount = 4;
    ASSERT_TRUE(ApplyColormap(mesh, QString::fromLatin1(c.name)));
    ExpectColour(mesh.Vertices[1].Color, c.low, "lowest");
    ExpectColour(mesh.Vertices[2].Color, c.middle, "halfway");
    ExpectColour(mesh.Vertices[0].Color, c.high, "highest");
    ExpectColour(*ColormapColor(QString::fromLatin1(c.name), 0.5), c.middle, "t = 0.5");
}

INSTANTIATE_TEST_SUITE_P(Published, RampTest, ::testing::ValuesIn(Ramps),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Colormap, UnknownNameLeavesTheMeshAsItWas) {
    TGLMesh1 mesh;
    mesh.Vertices.resize(2);
    mesh.Vertices[1].Position.Y = 1;
    mesh.Vertices[1].Color = {0.25f, 0.5f, 0.75f};
    EXPECT_FALSE(ApplyColormap(mesh, QStringLiteral("jet")));
    EXPECT_EQ(mesh.Vertices[1].Color.G, 0.5f);
    EXPECT_FALSE(ColormapColor(QStringLiteral("jet"), 0.5));
}

// ---- Bad input ----

struct BadCase {
    const char* name;
    QStringList args;
    int exitCode;
    const char* names;     // what the program's line must mention
    bool withFrame = true; // the arguments followed by the frame's size, grid and map
    friend void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }
};

class BadInputTest : public TurntableTest, public ::testing::WithParamInterface<BadCase> {};

// One line naming what is wrong, exit 2 for an argument and 1 for a file not written, and the
// folder as it was: no frame, no partial or temporary file.
TEST_P(BadInputTest, SaysWhatIsWrongAndLeavesNothing) {
    const BadCase& c = GetParam();
    std::filesystem::create_directory(dir / "f-002.png");
    const auto before = fixture::Entries(dir.Path());
    const ProgramRun r = c.withFrame ? Run(c.args) : Program(c.args, dir.Path());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
    // The toolkit may warn first (an unset XDG_RUNTIME_DIR); the program's line is its own.
    const QStringList lines = r.err.split('\n').filter(QRegularExpression("^koberan3d: "));
    ASSERT_EQ(lines.size(), 1) << r.err.toStdString();
    EXPECT_TRUE(lines[0].contains(QString::fromUtf8(c.names))) << r.err.toStdString();
    EXPECT_EQ(fixture::Entries(dir.Path()), before);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "f-002.png"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadInputTest,
    ::testing::Values(
        BadCase{"OneFrame", {"--render", "f%d.png", "--turntable", "1"}, 2, "--turntable"},
        BadCase{"TooManyFrames", {"--render", "f%d.png", "--turntable", "3601"}, 2, "--turntable"},
        BadCase{"FramesNotANumber", {"--render", "t.webp", "--turntable", "x"}, 2, "--turntable"},
        BadCase{"UnknownRamp", {"--render", "o.png", "--colormap", "jet"}, 2, "jet"},
        BadCase{"PngFramesWithoutANumber", {"--render", "f.png", "--turntable", "3"}, 2, "f.png"},
        BadCase{"TwoFrameNumbers", {"--render", "f%d-%d.png", "--turntable", "3"}, 2, "%d-%d"},
        BadCase{"UnknownSuffix", {"--render", "f%d.gif", "--turntable", "3"}, 2, "f%d.gif"},
        BadCase{"QualityOverTheTop",
                {"--render", "t.webp", "--turntable", "3", "--quality", "101"},
                2,
                "--quality"},
        BadCase{"QualityUnderTheBottom",
                {"--render", "f%d.jpg", "--turntable", "3", "--quality", "-1"},
                2,
                "--quality"},
        BadCase{"QualityForPng",
                {"--render", "f%d.png", "--turntable", "3", "--quality", "50"},
                2,
                "--quality"},
        BadCase{"PngLevelTen", {"--render", "o.png", "--png-level", "10"}, 2, "--png-level"},
        BadCase{"FpsWithoutTurntable", {"--render", "o.png", "--fps", "30"}, 2, "--fps"},
        BadCase{"AltitudeBelowTheHorizon",
                {"--render", "o.png", "--light-alt", "-5"},
                2,
                "--light-alt"},
        BadCase{"TurntableWithoutRender",
                {"--export", "o.obj", "--turntable", "3"},
                2,
                "--turntable",
                false},
        BadCase{"FramesIntoAnUnwritableFolder",
                {"--render", "/proc/f-%03d.png", "--turntable", "3"},
                1,
                "/proc"},
        BadCase{"WebpIntoAnUnwritableFolder",
                {"--render", "/proc/t.webp", "--turntable", "3"},
                1,
                "/proc/t.webp"},
        BadCase{"FramesIntoAMissingFolder",
                {"--render", "no/such/f-%03d.png", "--turntable", "3"},
                1,
                "no/such"},
        BadCase{
            "AFrameOverAFolder", {"--render", "f-%03d.png", "--turntable", "4"}, 1, "f-002.png"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- Frame names ----

TEST(FramePattern, NamesEachFrameOrSaysThereIsNoNumber) {
    const struct {
        const char* pattern;
        const char* frame7; // empty: no pattern
    } cases[] = {
        {"f-%03d.png", "f-007.png"},
        {"%d.png", "7.png"},
        {"a%%b%2d.jpg", "a%b 7.jpg"},
        {"out/%04d.webp", "out/0007.webp"},
        {"f.png", ""},
        {"f-%d-%d.png", ""},
        {"f-%s.png", ""},
        {"f-%", ""},
        {"run%d/f.png", ""},
        {"50%.png", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const auto p = ParseFramePattern(QString::fromUtf8(c.pattern));
        if (*c.frame7 == 0) {
            EXPECT_FALSE(p);
        } else {
            ASSERT_TRUE(p);
            EXPECT_EQ(FrameFileName(*p, 7).toStdString(), c.frame7);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    gui::VirtualDisplay display;
    std::string error;
    ownDisplay = display.Start(error);
    if (!ownDisplay) {
        unsetenv("DISPLAY");
        std::printf("No display of our own (%s): runs on Qt's GL are skipped.\n", error.c_str());
    }
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
