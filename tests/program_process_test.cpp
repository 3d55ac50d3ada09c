// The program run as a process, as a script runs it: its command line, its usage errors and
// failures, the meshes it exports and the frames it renders without a window, each against the
// window's own picture.

#include "Fixtures.h"
#include "ProcessQt.h"
#include "WindowTestFixture.h"
#include "app/Program.h"
#include "app/RenderMode.h"
#include "mesh/Mesh.h"
#include "scene/Scene.h"
#include "viewer/SceneGL.h"

#include <QFile>
#include <QTest>

#include <GL/gl.h>

#include <fstream>
#include <sstream>

using fixture::RGB;
using gui::GuiTest;
using gui::Hills;

namespace {

using ProgramRun = fixture::TQtResult;

// The real program in folder, with no display server at all.
ProgramRun Program(const QStringList& args, const std::filesystem::path& folder) {
    fixture::TCommand command;
    command.args = fixture::Args(QStringLiteral(KOBERAN_PROGRAM), args);
    command.folder = folder;
    command.display = fixture::TDisplay::None;
    // The texts these cases check are the Russian ones.
    command.env = {
        {"LC_ALL", std::nullopt}, {"LC_MESSAGES", std::nullopt}, {"LANG", "ru_RU.UTF-8"}};
    return fixture::ToQt(fixture::Run(command));
}

} // namespace

// ---- The program's command line, without any display ----

class CommandLineTest : public ::testing::Test {
protected:
    fixture::TempDir dir;
};

TEST_F(CommandLineTest, HelpAndVersionPrintAndEndWithoutADisplay) {
    const ProgramRun help = Program({"--help"}, dir.Path());
    EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.contains("Использование:")) << help.out.toStdString();
    for (const char* option : {"--render", "--export", "--grid", "--relief", "--distance", "ФАЙЛ"})
        EXPECT_TRUE(help.out.contains(option)) << option;
    EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();

    const ProgramRun version = Program({"--version"}, dir.Path());
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.trimmed(), QStringLiteral("koberan3d %1").arg(KOBERAN_VERSION));
}

struct UsageCase {
    const char* name;
    QStringList args;
    const char* names; // what the message must mention
    friend void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }
};

class UsageErrorTest : public CommandLineTest, public ::testing::WithParamInterface<UsageCase> {};

// The binary's side of a usage error (the whole table runs in process, commandline_test.cpp):
// a one-line message naming what is wrong, then the usage line; exit 2, nothing written.
TEST_P(UsageErrorTest, SaysWhatIsWrongAndEndsWithTwo) {
    const UsageCase& c = GetParam();
    const ProgramRun r = Program(c.args, dir.Path());
    EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    const QStringList lines = r.err.trimmed().split('\n');
    ASSERT_GE(lines.size(), 2) << r.err.toStdString();
    EXPECT_TRUE(lines[0].contains(QString::fromUtf8(c.names))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("Использование: koberan3d")) << lines[1].toStdString();
    EXPECT_TRUE(fixture::Entries(dir.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, UsageErrorTest,
    ::testing::Values(UsageCase{"UnknownOption", {"--frobnicate"}, "--frobnicate"},
                      UsageCase{"SecondFile", {"a.bmp", "b.bmp"}, "b.bmp"},
                      UsageCase{"GridOverTheTop", {"--render", "o.png", "--grid", "256"}, "--grid"},
                      // told before any map is read, as --render's suffix is
                      UsageCase{"ExportUnknownFormat", {"--export", "out.xyz"}, "out.xyz"}),
    [](const auto& p) { return std::string(p.param.name); });

struct FailureCase {
    const char* name;
    QStringList args;
    bool writeMap;
    const char* message;
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class ModeFailureTest : public CommandLineTest,
                        public ::testing::WithParamInterface<FailureCase> {};

// A map that cannot be loaded or an output that cannot be written: the message, exit 1, and no
// file left behind, not even a partial or temporary one.
TEST_P(ModeFailureTest, SaysSoEndsWithOneAndLeavesNoFile) {
    const FailureCase& c = GetParam();
    if (c.writeMap) fixture::Save(dir / "land 1.bmp", Hills());
    std::filesystem::create_directory(dir / "sub");
    const auto before = fixture::Entries(dir.Path());
    const ProgramRun r = Program(c.args, dir.Path());
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
    EXPECT_EQ(fixture::Entries(dir.Path()), before);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "sub"));
}

INSTANTIATE_TEST_SUITE_P(Files, ModeFailureTest,
                         ::testing::Values(FailureCase{"RenderMissingMap",
                                                       {"--render", "out.png", "nowhere.bmp"},
                                                       false,
                                                       "Не удалось открыть файл nowhere.bmp."},
                                           FailureCase{"ExportMissingDefaultMap",
                                                       {"--export", "out.ply"},
                                                       false,
                                                       "Не удалось открыть файл land 1.bmp."},
                                           FailureCase{"ExportNotABitmap",
                                                       {"--export", "out.stl", "sub"},
                                                       true,
                                                       "Не удалось открыть файл sub."},
                                           FailureCase{"RenderIntoAMissingFolder",
                                                       {"--render", "no/such/out.png"},
                                                       true,
                                                       "no/such/out.png"},
                                           FailureCase{"ExportIntoAMissingFolder",
                                                       {"--export", "no/such/out.obj"},
                                                       true,
                                                       "no/such/out.obj"}),
                         [](const auto& p) { return std::string(p.param.name); });

// The OBJ holds the mesh the same options build: positions and colours, corner for corner.
TEST_F(CommandLineTest, ExportedObjHoldsTheTerrainTheOptionsBuild) {
    fixture::Save(dir / "map.bmp", Hills());
    const ProgramRun r =
        Program({"--export", "t.obj", "--grid", "9", "--relief", "40", "--scale", "2", "map.bmp"},
                dir.Path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    TBitmap map;
    map.LoadFromFile((dir / "map.bmp").string());
    TGLMesh1 mesh;
    mesh.BuildFromHeightMap(9, 9, 7.0f, 7.0f, 40.0f, map);

    std::ifstream in(dir / "t.obj");
    std::string line;
    std::size_t vertex = 0, face = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "v") {
            ASSERT_LT(vertex, mesh.Vertices.size());
            const TMeshVertex& v = mesh.Vertices[vertex++];
            float x, y, z, red, green, blue;
            fields >> x >> y >> z >> red >> green >> blue;
            EXPECT_EQ(x, 2 * v.Position.X);
            EXPECT_EQ(y, 2 * v.Position.Y);
            EXPECT_EQ(z, 2 * v.Position.Z);
            EXPECT_EQ(red, v.Color.R);
            EXPECT_EQ(green, v.Color.G);
            EXPECT_EQ(blue, v.Color.B);
        } else if (kind == "f") {
            ASSERT_LT(face, mesh.Faces.size());
            for (const int corner : mesh.Faces[face].Corners) {
                std::string ref;
                fields >> ref;
                EXPECT_EQ(std::stoi(ref), corner + 1);
            }
            ++face;
        }
    }
    EXPECT_EQ(vertex, 81u);
    EXPECT_EQ(face, 128u);
}

// ---- Frames off the screen, against the window's own ----

struct FrameCase {
    const char* name;
    bool filled, smooth, lit;
    friend void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }
};

class RenderTest : public GuiTest, public ::testing::WithParamInterface<FrameCase> {};

// The same state drawn in the window and drawn off the screen, in this process and by the
// program run with no display server at all: not one pixel differs.
TEST_P(RenderTest, FrameEqualsTheWindowsPixelForPixel) {
    const FrameCase& c = GetParam();
    WriteMap(Hills());
    StartProgram(400, 300);
    if (c.filled) window->N8Click();
    if (c.smooth) window->N11Click();
    if (c.lit) window->N14Click();
    RotY = 30;
    const QImage shown = Grab();
    ASSERT_EQ(shown.size(), QSize(400, 300));
    EXPECT_GT(gui::LitPixels(shown), 5000);

    const OffscreenResult here = RenderFrame(QSize(400, 300), *Terrain, WindowView());
    ASSERT_TRUE(here.error.isEmpty()) << here.error.toStdString();
    EXPECT_TRUE(gui::SameImage(here.image, shown, std::string("RenderHere") + c.name));

    QStringList args = {"--render", "frame.png", "--size", "400x300", "--roty", "30"};
    if (c.filled) args << "--filled";
    if (c.smooth) args << "--smooth";
    if (c.lit) args << "--lit";
    const ProgramRun r = Program(args, dir.Path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QImage written(QString::fromStdString((dir / "frame.png").string()));
    EXPECT_TRUE(gui::SameImage(written, shown, std::string("RenderProgram") + c.name));
}

// Every drawing mode: outlines or filled triangles, each unlit, lit with flat normals and lit
// with smooth normals.
INSTANTIATE_TEST_SUITE_P(Modes, RenderTest,
                         ::testing::Values(FrameCase{"Outlines", false, false, false},
                                           FrameCase{"OutlinesLit", false, false, true},
                                           FrameCase{"OutlinesSmoothLit", false, true, true},
                                           FrameCase{"Filled", true, false, false},
                                           FrameCase{"FilledLit", true, false, true},
                                           FrameCase{"FilledSmoothLit", true, true, true}),
                         [](const auto& p) { return std::string(p.param.name); });
