// The program from outside: its command line, the frames and meshes it writes without a window,
// opening a map by argument or by dropping it, and zooming with the wheel.

#include "GuiTest.h"
#include "ProcessQt.h"
#include "app/Batch.h"
#include "app/Program.h"
#include "files/FileName.h"
#include "mesh/Mesh.h"
#include "platform/SpinEdit.h"
#include "scene/Scene.h"

#include <QFile>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include <GL/gl.h>

#include <fstream>
#include <sstream>

using fixture::RGB;
using gui::GuiTest;

namespace {

// The wave keeps v between 28 and 228, so neither v nor 255 - v leaves a byte; at x = 0 the sine
// is 0 and the colour is (128, 127, 0). Blue is x * 2, at most 190 at the default width, and would
// wrap from x = 128 on.
fixture::Bytes Hills(int w = 96, int h = 80) {
    return fixture::Encode(w, h, {}, [](int x, int y) {
        const auto v = static_cast<std::uint8_t>(128 + 100 * std::sin(x / 9.0) * std::cos(y / 7.0));
        return RGB{v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(x * 2)};
    });
}

using ProgramRun = fixture::TQtResult;

// The real program in folder, with no display server at all.
ProgramRun Program(const QStringList& args, const std::filesystem::path& folder) {
    fixture::TCommand command;
    command.args = fixture::Args(QStringLiteral(KOBERAN_PROGRAM), args);
    command.folder = folder;
    // LC_ALL and LC_MESSAGES take precedence over LANG when a locale is chosen, so the two are
    // given no value below and LANG decides, whatever the environment of the test run holds.
    command.display = fixture::TDisplay::None;
    // The texts these cases check are the Russian ones.
    command.env = {
        {"LC_ALL", std::nullopt}, {"LC_MESSAGES", std::nullopt}, {"LANG", "ru_RU.UTF-8"}};
    return fixture::ToQt(fixture::Run(command));
}

// Directory iteration has no fixed order, so the names are sorted to let two listings be compared
// with ==. It does not descend into subfolders and sees names alone, not contents.
std::vector<std::string> Entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// ---- The program's command line, without any display ----

class CommandLineTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test and each parameter, so every run starts
    // in its own folder and can check what was left there.
    fixture::TempDir dir;
};

TEST_F(CommandLineTest, HelpAndVersionPrintAndEndWithoutADisplay) {
    const ProgramRun help = Program({"--help"}, dir.Path());
    EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.contains("Использование:")) << help.out.toStdString();
    for (const char* option : {"--render", "--export", "--grid", "--relief", "--distance", "FILE"})
        EXPECT_TRUE(help.out.contains(option)) << option;
    // Help is an answer, not an error: it belongs on standard output, and standard error must stay
    // empty.
    EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();

    const ProgramRun version = Program({"--version"}, dir.Path());
    EXPECT_EQ(version.exitCode, 0);
    // Trimming drops only the surrounding white space, so the output must be exactly this one
    // line, with nothing before or after it.
    EXPECT_EQ(version.out.trimmed(), QStringLiteral("koberan3d %1").arg(KOBERAN_VERSION));
}

struct UsageCase {
    // Also becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    QStringList args;
    const char* names; // what the message must mention
    // GoogleTest finds this by argument-dependent lookup and prints the name for a failed
    // parameter instead of the struct's raw bytes.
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
    // Trimming first keeps the final line break from adding an empty last element, which would
    // count towards the two lines required below. The size is asserted because lines[0] and
    // lines[1] are read next.
    const QStringList lines = r.err.trimmed().split('\n');
    ASSERT_GE(lines.size(), 2) << r.err.toStdString();
    EXPECT_TRUE(lines[0].contains(QString::fromUtf8(c.names))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("Использование: koberan3d")) << lines[1].toStdString();
    // Nothing is put into the folder beforehand, so any entry comes from the program;
    // GridOverTheTop names o.png as its output, which would show here.
    EXPECT_TRUE(Entries(dir.Path()).empty());
}

// SecondFile expects b.bmp, not a.bmp: the message has to point at the surplus argument, not at
// the first one, which is acceptable.
INSTANTIATE_TEST_SUITE_P(
    Arguments, UsageErrorTest,
    ::testing::Values(UsageCase{"UnknownOption", {"--frobnicate"}, "--frobnicate"},
                      UsageCase{"SecondFile", {"a.bmp", "b.bmp"}, "b.bmp"},
                      UsageCase{
                          "GridOverTheTop", {"--render", "o.png", "--grid", "256"}, "--grid"}),
    [](const auto& p) { return std::string(p.param.name); });

struct FailureCase {
    const char* name;
    QStringList args;
    // Whether the default map, "land 1.bmp", exists before the run. The cases that test the output
    // name no map, so they need it to get past loading.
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
    // An empty folder that ExportNotABitmap passes as its map. It is made before the listing is
    // taken, so it counts as already there.
    std::filesystem::create_directory(dir / "sub");
    const auto before = Entries(dir.Path());
    const ProgramRun r = Program(c.args, dir.Path());
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
    // Equal listings rule out an output, a temporary file and also a "no" folder created on the
    // way to no/such.
    EXPECT_EQ(Entries(dir.Path()), before);
    // The listing does not look inside sub, so a file written there needs this separate check.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "sub"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, ModeFailureTest,
    ::testing::Values(
        FailureCase{"RenderMissingMap",
                    {"--render", "out.png", "nowhere.bmp"},
                    false,
                    "Cannot open file nowhere.bmp."},
        FailureCase{"ExportMissingDefaultMap",
                    {"--export", "out.ply"},
                    false,
                    "Cannot open file land 1.bmp."},
        FailureCase{
            "ExportNotABitmap", {"--export", "out.stl", "sub"}, true, "Cannot open file sub."},
        FailureCase{
            "RenderIntoAMissingFolder", {"--render", "no/such/out.png"}, true, "no/such/out.png"},
        FailureCase{
            "ExportIntoAMissingFolder", {"--export", "no/such/out.obj"}, true, "no/such/out.obj"},
        FailureCase{"ExportUnknownFormat", {"--export", "out.xyz"}, true, "out.xyz"}),
    [](const auto& p) { return std::string(p.param.name); });

// The OBJ holds the mesh the same options build: positions and colours, corner for corner.
TEST_F(CommandLineTest, ExportedObjHoldsTheTerrainTheOptionsBuild) {
    fixture::Save(dir / "map.bmp", Hills());
    const ProgramRun r =
        Program({"--export", "t.obj", "--grid", "9", "--relief", "40", "--scale", "2", "map.bmp"},
                dir.Path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    // The expected mesh is built here from the same bitmap, with the grid and relief given on the
    // command line. The 7 by 7 extent is not an option in that command, so it has to match what
    // the program uses by itself. The scale is left out here and applied in the comparison.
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
            // Stops the test before a surplus vertex line would index past the end of the mesh.
            ASSERT_LT(vertex, mesh.Vertices.size());
            const TMeshVertex& v = mesh.Vertices[vertex++];
            float x, y, z, red, green, blue;
            fields >> x >> y >> z >> red >> green >> blue;
            // The comparison is exact, so the text must carry enough digits for each float to read
            // back unchanged. Scale 2 multiplies all three coordinates but leaves the colours
            // alone.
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
                // OBJ counts vertices from 1 and the mesh from 0, so corner 0 is written as 1.
                // stoi stops at the first character that is not a digit, so a reference such as
                // 5//5 would read as 5 too.
                EXPECT_EQ(std::stoi(ref), corner + 1);
            }
            ++face;
        }
    }
    // 9 x 9 points give 81 vertices, and 8 x 8 cells of two triangles give 128 faces. Without
    // these totals an empty or cut-off file would pass, since the loop checks only the lines it
    // finds.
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
    // Each click switches a mode away from its start-up state, so a flag that is false relies on
    // the window starting with that mode off.
    if (c.filled) window->N8Click();
    if (c.smooth) window->N11Click();
    if (c.lit) window->N14Click();
    RotY = 30;
    const QImage shown = Grab();
    ASSERT_EQ(shown.size(), QSize(400, 300));
    // Guards against two blank frames comparing equal: more than 5000 of the 120000 pixels must
    // show terrain.
    EXPECT_GT(gui::LitPixels(shown), 5000);

    // Only the size is passed; the angle and the drawing modes come from the shared state set
    // above, so this must run after the clicks and the change of RotY.
    const OffscreenResult here = RenderSceneFrame(QSize(400, 300));
    ASSERT_TRUE(here.error.isEmpty()) << here.error.toStdString();
    EXPECT_TRUE(gui::SameImage(here.image, shown, std::string("RenderHere") + c.name));

    // The window's state spelled as options. The angle about the other axis and the distance are
    // not given, so the program's defaults must agree with the window's, and the map is the
    // default one in the folder.
    QStringList args = {"--render", "frame.png", "--size", "400x300", "--roty", "30"};
    if (c.filled) args << "--filled";
    if (c.smooth) args << "--smooth";
    if (c.lit) args << "--lit";
    const ProgramRun r = Program(args, dir.Path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QImage written(QString::fromStdString((dir / "frame.png").string()));
    EXPECT_TRUE(gui::SameImage(written, shown, std::string("RenderProgram") + c.name));
}

// The two ends of the range: every mode off and every mode on.
INSTANTIATE_TEST_SUITE_P(Modes, RenderTest,
                         ::testing::Values(FrameCase{"Outlines", false, false, false},
                                           FrameCase{"FilledSmoothLit", true, true, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- Opening a map by argument ----

TEST_F(GuiTest, FileArgumentOpensThatMap) {
    // The default map is red and the named one blue, so a start that ignored the argument would
    // show up as red vertices below.
    WriteMap(fixture::Solid(32, 32, RGB{255, 0, 0}));
    WriteMap(fixture::Solid(32, 32, RGB{0, 0, 255}), "blue.bmp");
    StartProgram(320, 240, "blue.bmp");
    ASSERT_TRUE(Terrain);
    // 8192 is 2 * 64 * 64: two triangles for each cell of a grid with 65 points a side.
    EXPECT_EQ(Terrain->FaceCount, 8192) << "the start-up grid";
    EXPECT_EQ(Terrain->Vertices[0].Color.B, 1.0f);
    EXPECT_EQ(Terrain->Vertices[0].Color.R, 0.0f);
    const QImage image = Grab();
    EXPECT_GT(gui::LitPixels(image), 1000);
}

TEST_F(GuiTest, MissingFileArgumentIsReportedAndTheWindowOpens) {
    // Must exist before StartProgram, because the message appears during the start.
    gui::MessageBoxCatcher catcher;
    StartProgram(320, 240, "nowhere/map.bmp");
    ASSERT_EQ(catcher.boxes.size(), 1u);
    EXPECT_EQ(catcher.boxes[0].text, QString("Cannot open file nowhere/map.bmp."));
    EXPECT_TRUE(window->isVisible());
    // With no map loaded there is no terrain, so the view stays black.
    EXPECT_EQ(gui::LitPixels(Grab()), 0);
}

// The window's start takes the map's name as the bytes given: one that is not UTF-8 opens, and
// one missing is named readably, each byte that is not UTF-8 as U+FFFD.
TEST_F(GuiTest, NonUtf8FileArgumentOpensThatMap) {
    // The bytes 0xFF and 0xFE never occur in UTF-8. The dot after them is no hexadecimal digit, so
    // it ends the escape.
    WriteMap(fixture::Solid(32, 32, RGB{0, 0, 255}), "\xff\xfe.bmp");
    StartProgram(320, 240, FileNameFromBytes("\xff\xfe.bmp"));
    ASSERT_TRUE(Terrain);
    // Checked before Vertices[0] is read, which an empty terrain would not have.
    ASSERT_GT(Terrain->VertexCount, 0);
    EXPECT_EQ(Terrain->Vertices[0].Color.B, 1.0f);
    EXPECT_EQ(Terrain->Vertices[0].Color.R, 0.0f);
}

TEST_F(GuiTest, MissingNonUtf8FileArgumentIsNamedReadably) {
    gui::MessageBoxCatcher catcher;
    StartProgram(320, 240, FileNameFromBytes("\xfe\xff.bmp"));
    ASSERT_EQ(catcher.boxes.size(), 1u);
    EXPECT_EQ(catcher.boxes[0].text, QString::fromUtf8("Cannot open file \uFFFD\uFFFD.bmp."));
    EXPECT_TRUE(window->isVisible());
}

// ---- Drag and drop ----

namespace {

// Qt's drag and drop events keep only a pointer to the data and do not own it, so the caller must
// hold the result until the event has been handled.
std::unique_ptr<QMimeData> Urls(const QList<QUrl>& urls) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

QUrl File(const std::filesystem::path& p) {
    return QUrl::fromLocalFile(QString::fromStdString(p.string()));
}

bool DragEnterAccepted(QWidget* w, const QMimeData* data) {
    QDragEnterEvent e(QPoint(50, 50), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once and returns after the handler, so the event's answer can be read
    // on the next line.
    QApplication::sendEvent(w, &e);
    return e.isAccepted();
}

// As the window system delivers a drop: entering, then the drop itself, which the window
// answers when its handler returns.
void Drop(QWidget* w, const QMimeData* data) {
    // A failed ASSERT returns from this function only, so the drop is not sent but the calling
    // test goes on.
    ASSERT_TRUE(DragEnterAccepted(w, data));
    QDropEvent e(QPointF(50, 50), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
    EXPECT_TRUE(e.isAccepted());
}

} // namespace

TEST_F(GuiTest, DragEnterTakesOnlyOneLocalBmpFile) {
    WriteMap(Hills());
    StartProgram();
    // None of the files named here are created: the answer has to come from the number of URLs,
    // their being local and the suffix, not from opening the file.
    const struct {
        const char* name;
        std::unique_ptr<QMimeData> data;
        bool accepted;
    } cases[] = {
        {"one bmp", Urls({File(dir / "a.bmp")}), true},
        {"upper-case suffix", Urls({File(dir / "A.BMP")}), true},
        {"two files", Urls({File(dir / "a.bmp"), File(dir / "b.bmp")}), false},
        {"not a bmp", Urls({File(dir / "a.png")}), false},
        {"remote", Urls({QUrl("https://example.org/a.bmp")}), false},
        {"text",
         [] {
             // Plain text that looks like a path carries no URL, so it must be refused.
             auto d = std::make_unique<QMimeData>();
             d->setText("/tmp/a.bmp");
             return d;
         }(),
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DragEnterAccepted(window, c.data.get()), c.accepted) << c.name;
}

TEST_F(GuiTest, DroppingAMapLoadsItAndRebuildsWithTheDialogsValues) {
    WriteMap(Hills());
    WriteMap(fixture::Solid(40, 40, RGB{250, 250, 0}), "yellow.bmp");
    WriteMap({'n', 'o', 'p', 'e'}, "broken.bmp");
    StartProgram();
    // Typing into the dialog changes nothing yet; the values wait for the next rebuild. The failed
    // drop must leave the old 8192 faces, and the good one must pick up the 33.
    options->SpinEdit3->SetText("33");
    options->SpinEdit5->SetText("3000");
    const QImage before = Grab();

    // A bad file: its message, once the drop is answered (the drag source waits until then),
    // and the map and terrain stay.
    {
        gui::MessageBoxCatcher catcher;
        const auto drop = Urls({File(dir / "broken.bmp")});
        Drop(window, drop.get());
        EXPECT_TRUE(catcher.boxes.empty()) << "the box opened before the drop was answered";
        // Waiting lets the event loop run, which is when the postponed message opens.
        ASSERT_TRUE(gui::WaitFor([&] { return !catcher.boxes.empty(); }));
        ASSERT_EQ(catcher.boxes.size(), 1u);
        EXPECT_EQ(catcher.boxes[0].text, QString("Bitmap image is not valid."));
    }
    EXPECT_EQ(HeightMap->Width(), 96);
    EXPECT_EQ(Terrain->FaceCount, 8192);
    EXPECT_TRUE(gui::SameImage(Grab(), before, "BadDrop"));

    // Read before the drop, so a repaint that happens during it is still counted.
    const int paints = Paints();
    const auto drop = Urls({File(dir / "yellow.bmp")});
    Drop(window, drop.get());
    EXPECT_TRUE(WaitForPaintAfter(paints)) << "a repaint";
    EXPECT_EQ(HeightMap->Width(), 40);
    // 33 points a side make 32 cells, and two triangles in each give 2048 faces.
    EXPECT_EQ(Terrain->FaceCount, 2 * 32 * 32) << "the dialog's grid";
    EXPECT_EQ(Terrain->Vertices[0].Color.B, 0.0f);
    const QImage after = Grab();
    EXPECT_NE(after, before);
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            const QRgb p = after.pixel(x, y);
            // The mask drops the alpha byte, so opaque black background counts as empty. The
            // yellow map has no blue while the hills do, so a lit pixel with blue would be left
            // over from the old terrain.
            if ((p & 0xffffff) != 0) {
                ASSERT_EQ(qBlue(p), 0) << "only the yellow map shows";
            }
        }
}

// ---- Zooming with the wheel ----

namespace {

void Wheel(QWidget* w, int delta) {
    // The pixel delta is left empty and the turn is given as an angle delta, where 120 is one
    // notch of an ordinary wheel.
    QWheelEvent e(QPointF(100, 100), w->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, delta),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

} // namespace

TEST_F(GuiTest, WheelMovesTheCameraAlongItsLineOfSight) {
    WriteMap(Hills());
    StartProgram();
    // Filled triangles make the number of lit pixels follow the area the terrain covers, which the
    // comparisons below use as a measure of nearness.
    window->N8Click();
    const QImage start = Grab();
    EXPECT_EQ(Distance, 10.0f);

    int paints = Paints();
    Wheel(window->View, 120); // away from the user: closer
    EXPECT_TRUE(WaitForPaintAfter(paints));
    // Handles whatever is still queued, so that a second repaint would be counted by the next
    // check.
    gui::Drain();
    EXPECT_EQ(Paints(), paints + 1) << "one repaint for the event";
    // One notch divides the distance by 1.1: 10 becomes about 9.09.
    EXPECT_FLOAT_EQ(Distance, 10.0f / 1.1f);
    const QImage closer = Grab();
    EXPECT_GT(gui::LitPixels(closer), gui::LitPixels(start) * 1.1);
    EXPECT_EQ(RotX, 45.0f) << "angles stay";
    EXPECT_EQ(RotY, 0.0f);
    EXPECT_FALSE(Dragging);

    Wheel(window->View, -60); // half a notch back, as a high-resolution wheel sends it
    // Half a notch multiplies by the square root of 1.1, about 1.0488, so 9.09 becomes 9.53 and a
    // second half brings back 10. The steps are compared with a tolerance because the roundings
    // add up.
    EXPECT_NEAR(Distance, 10.0f / std::sqrt(1.1f), 1e-5);
    Wheel(window->View, -60);
    EXPECT_NEAR(Distance, 10.0f, 1e-5);

    // From 10, 17 notches already reach the lower limit; the rest must leave the distance at
    // exactly 2.
    for (int i = 0; i < 100; ++i) Wheel(window->View, 120);
    EXPECT_EQ(Distance, 2.0f) << "no nearer than 2";
    EXPECT_GT(gui::LitPixels(Grab()), 0);
    // From 2, 27 notches reach 25. This also shows that the surplus turns above were not stored:
    // had they been, 100 notches back would end at 10.
    for (int i = 0; i < 100; ++i) Wheel(window->View, -120);
    EXPECT_EQ(Distance, 25.0f) << "no farther than 25";
    const QImage far = Grab();
    EXPECT_GT(gui::LitPixels(far), 0);
    EXPECT_LT(gui::LitPixels(far), gui::LitPixels(start));
}
