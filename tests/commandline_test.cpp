// The command line read in process, as a table: what each list of arguments asks for, or the
// text and exit code it ends with. No display and no window system: the program reads its
// arguments before it touches either. Runs of the real binary are in program_process_test.cpp.

#include "app/CommandLine.h"
#include "app/OptionTable.h"
#include "meshio/MeshFormat.h"
#include "render/Colormap.h"
#include "tools/BmpWriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>

namespace {

// Every field of a run, on one line, so that a difference shows which.
std::string Describe(const TCommandLine& c) {
    // Both sides of a comparison go through this one function, so numbers are rounded alike: the
    // stream keeps six significant digits, prints booleans as 0 or 1, and writes -1000000 as
    // -1e+06.
    std::ostringstream s;
    // Indexed by the numeric value of the mode, so the words must stand in the order of the
    // enumerators. A mode added at the end needs its word here, or the index runs past the array.
    const char* modes[] = {"window", "render", "export"};
    s << modes[static_cast<int>(c.mode)] << " map=" << c.scene.map.toStdString()
      << " output=" << c.output.toStdString() << " size=" << c.size.width() << "x"
      << c.size.height() << " scale=" << c.scale << " grid=" << c.scene.grid
      << " relief=" << c.scene.relief << " filled=" << c.scene.filled
      << " smooth=" << c.scene.smooth << " lit=" << c.scene.lit << " rotx=" << c.scene.rotX
      << " roty=" << c.scene.rotY << " distance=" << c.scene.distance;
    // The parts from here on are printed only when they are in use. This keeps the line for the
    // defaults short, and a part present on one side alone still shows up as a difference.
    if (!c.meshFormat.isEmpty()) s << " format=" << c.meshFormat.toStdString();
    const TPrintOptions& p = c.print;
    if (p.active)
        s << " print: max-error=" << p.maxError << " triangles=" << p.triangles
          << " solid=" << p.solid << " width=" << p.widthMm << " height=" << p.heightMm
          << " base=" << p.baseMm << " invert=" << p.invert << " z-exaggeration=" << p.zExaggeration
          << " height-given=" << p.heightGiven << " exaggeration-given=" << p.exaggerationGiven;
    if (c.band != 1) s << " band=" << c.band;
    // Tests whether a value was given, not what it is: a missing value of 0 is still printed,
    // while an absent one leaves no trace.
    if (c.nodata) s << " nodata=" << *c.nodata;
    return s.str();
}

// What main() gets from the arguments, and what was said on the way: the text on standard
// output or standard error, the exit status.
struct Outcome {
    // Empty when the program is to end without a run: after a text that was asked for, with exit
    // code 0, or after a usage error, with exit code 2.
    std::optional<TCommandLine> run;
    QString text;
    int exitCode = 0;
    // Worked out from whether standard error received anything, so it is false for a silent run as
    // well as for a text on standard output.
    bool toStderr = false;
};

// The list is taken by value because the program's name is put in front of it, as it would stand
// in argv. Callers therefore pass just what a user would type after the name.
Outcome Parse(QStringList arguments) {
    arguments.prepend(QStringLiteral("koberan3d"));
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The reading has to sit between the start of both captures and their end. GoogleTest allows
    // one capture of each stream at a time, so both must be collected below before another Parse
    // begins.
    TArguments read = ReadArguments(arguments);
    const QString out = QString::fromStdString(::testing::internal::GetCapturedStdout());
    const QString err = QString::fromStdString(::testing::internal::GetCapturedStderr());
    // The two streams are joined, standard output first, so a test sees all that was said in one
    // string. Which stream was used is kept apart as the last field.
    return {std::move(read.run), out + err, read.status, !err.isEmpty()};
}

// One row of the table: the arguments, and the changes they should make to a default command line.
// A case names just the fields it expects to move, and any other field that moves makes the
// comparison fail if Describe prints it.
struct RunCase {
    const char* name;
    QStringList args;
    std::function<void(TCommandLine&)> expect; // applied to the defaults
    // GoogleTest finds this by argument lookup when it prints the parameter of a test. Without it
    // the struct would be dumped as raw bytes.
    friend void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }
};

class RunTest : public ::testing::TestWithParam<RunCase> {};

// Runs a case through Parse, builds the expected command line from the defaults, and compares the
// two as text through Describe, so that a failure prints both lines in full.
TEST_P(RunTest, AsksForWhatTheArgumentsSay) {
    const RunCase& c = GetParam();
    const Outcome parsed = Parse(c.args);
    // An assertion and not an expectation, because the run is dereferenced further down and an
    // empty one must stop the test here. The message shows what the program complained of.
    ASSERT_TRUE(parsed.run) << parsed.text.toStdString();
    EXPECT_TRUE(parsed.text.isEmpty());
    // Starts from the same default construction the program's own type gives, so this table cannot
    // notice a default that changed. The test after this one spells the defaults out for that
    // reason.
    TCommandLine expected;
    c.expect(expected);
    EXPECT_EQ(Describe(*parsed.run), Describe(expected));
}

// The start-up values the defaults must be: the window's start, a 1280 x 960 frame, scale 1.
TEST(RunTest, DefaultsAreTheWindowsStart) {
    const Outcome parsed = Parse({});
    ASSERT_TRUE(parsed.run);
    // Written as a literal and not built from TCommandLine, so that a change to any default
    // printed here fails. There is no format, print, band or nodata part because Describe leaves
    // those out at their defaults.
    EXPECT_EQ(Describe(*parsed.run),
              "window map=land 1.bmp output= size=1280x960 scale=1 grid=65 "
              "relief=80 filled=0 smooth=0 lit=0 rotx=45 roty=0 distance=10");
}

using Mode = TCommandLine::Mode;

// The last argument turns each case's name into part of the test's name, so the names must be
// unique within the table and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Arguments, RunTest,
                         ::testing::Values(
                             RunCase{"NoArguments", {}, [](TCommandLine&) {}},
                             RunCase{"AFile",
                                     {"карта высот.bmp"},
                                     [](TCommandLine& c) {
                                         // The name has Cyrillic letters and a space and still
                                         // comes through as one argument, unchanged. It is decoded
                                         // as UTF-8 explicitly, as the source text is.
                                         c.scene.map = QString::fromUtf8("карта высот.bmp");
                                     }},
                             RunCase{"RenderWithEveryFrameOption",
                                     {"--render", "o.png", "--size", "640x480", "--grid", "33",
                                      "--relief", "40.5", "--filled", "--smooth", "--lit", "--rotx",
                                      "10", "--roty", "-20.5", "--distance", "3", "m.bmp"},
                                     [](TCommandLine& c) {
                                         // Each option in this case is given a value other than
                                         // its default (33 against 65 for the grid, 10 against 45
                                         // for the first angle), so an option that was read and
                                         // dropped would show. The -20.5 after --roty must be
                                         // taken as a value although it begins with a dash.
                                         c.mode = Mode::Render;
                                         c.output = "o.png";
                                         c.size = {640, 480};
                                         // Filled by position, so it depends on the order in which
                                         // the scene's fields are declared: file, grid, relief,
                                         // three switches, two angles, distance. A field inserted
                                         // among them shifts the values after it.
                                         c.scene = {"m.bmp", 33, 40.5f,  true, true,
                                                    true,    10, -20.5f, 3};
                                     }},
                             RunCase{"ExportWithItsOptions",
                                     {"--export", "t.stl", "--grid", "255", "--relief", "5000",
                                      "--scale", "2.5"},
                                     [](TCommandLine& c) {
                                         c.mode = Mode::Export;
                                         c.output = "t.stl";
                                         // 255 and 5000 are the top ends of the grid and relief
                                         // ranges that the help states, so this case also shows
                                         // that both ends are included.
                                         c.scene.grid = 255;
                                         c.scene.relief = 5000;
                                         c.scale = 2.5f;
                                     }},
                             RunCase{"MeshToStandardOutput",
                                     {"--export", "-", "--format", "PLY"},
                                     [](TCommandLine& c) {
                                         c.mode = Mode::Export;
                                         c.output = "-";
                                         // The format was typed in capitals and is expected in
                                         // lower case: the parser normalises it, and later code
                                         // can compare it without regard to how it was typed.
                                         c.meshFormat = "ply";
                                     }},
                             RunCase{"LowestLimits",
                                     {"--render", "o.png", "--grid", "5", "--relief", "20",
                                      "--distance", "2", "--size", "1x1"},
                                     [](TCommandLine& c) {
                                         c.mode = Mode::Render;
                                         c.output = "o.png";
                                         // 5, 20 and 2 are the lowest grid, relief and distance
                                         // accepted, and a frame of one pixel the smallest size.
                                         // One step lower is refused in the usage error table,
                                         // where the grid is 4 and the relief 19.
                                         c.scene.grid = 5;
                                         c.scene.relief = 20;
                                         c.scene.distance = 2;
                                         c.size = {1, 1};
                                     }},
                             RunCase{
                                 "HighestLimits",
                                 {"--render", "o.png", "--distance", "25", "--size", "16384x16384"},
                                 [](TCommandLine& c) {
                                     c.mode = Mode::Render;
                                     c.output = "o.png";
                                     c.scene.distance = 25;
                                     // The largest side is 16384. It holds here because the output
                                     // is a PNG; a WebP frame stops at 16383, which the cases
                                     // further down check.
                                     c.size = {16384, 16384};
                                 }},
                             RunCase{"ValuesAfterAnEqualsSign",
                                     {"--export=a.obj", "--grid=9"},
                                     [](TCommandLine& c) {
                                         // The form with an equals sign has to give the same
                                         // result as the value in an argument of its own, for the
                                         // mode's output as well as for a number.
                                         c.mode = Mode::Export;
                                         c.output = "a.obj";
                                         c.scene.grid = 9;
                                     }},
                             RunCase{"OneDashLongOptions",
                                     {"-render", "o.png", "-lit"},
                                     [](TCommandLine& c) {
                                         // A single dash before a long name must be read as that
                                         // long option. If it were read as a run of one-letter
                                         // options, -lit would ask for l, i and t and be refused.
                                         c.mode = Mode::Render;
                                         c.output = "o.png";
                                         c.scene.lit = true;
                                     }},
                             RunCase{"PrintWithEveryOption",
                                     {"--export", "p.3mf", "--max-error", "0.004", "--triangles",
                                      "5000", "--solid", "--width-mm", "120.5", "--height-mm", "0",
                                      "--base-mm", "3", "--invert", "m.bmp"},
                                     [](TCommandLine& c) {
                                         c.mode = Mode::Export;
                                         c.output = "p.3mf";
                                         c.scene.map = "m.bmp";
                                         // Filled by position too: active, error bound, triangle
                                         // cap, solid, width, height, base, invert. The two flags
                                         // for what was given come later in the struct and keep
                                         // their defaults unless set by name.
                                         c.print = {true, 0.004, 5000, true, 120.5, 0, 3, true};
                                         // The height asked for is 0, so the number alone does not
                                         // tell a height that was given from one that was not. The
                                         // flag carries that.
                                         c.print.heightGiven = true;
                                     }},
                             // an elevation raster's band, missing value and exaggeration; the
                             // exaggeration alone is the grid's, not a print option
                             RunCase{"ElevationOptions",
                                     {"--export", "p.stl", "--z-exaggeration", "2.5", "--band", "3",
                                      "--nodata", "-32768", "dem.tif"},
                                     [](TCommandLine& c) {
                                         c.mode = Mode::Export;
                                         c.output = "p.stl";
                                         c.scene.map = "dem.tif";
                                         c.print.zExaggeration = 2.5;
                                         c.print.exaggerationGiven = true;
                                         c.band = 3;
                                         // The value begins with a dash and must still be read as
                                         // the number for --nodata, not as an unknown option.
                                         c.nodata = -32768;
                                     }},
                             // the grid's frames and export take the exaggeration too
                             RunCase{"ExaggerationWithRender",
                                     {"--render", "o.png", "--z-exaggeration", "2", "dem.tif"},
                                     [](TCommandLine& c) {
                                         c.mode = Mode::Render;
                                         c.output = "o.png";
                                         c.scene.map = "dem.tif";
                                         c.print.zExaggeration = 2;
                                         c.print.exaggerationGiven = true;
                                     }},
                             RunCase{"ExaggerationWithGrid",
                                     {"--export", "o.obj", "--z-exaggeration", "2", "--grid", "9"},
                                     [](TCommandLine& c) {
                                         c.mode = Mode::Export;
                                         c.output = "o.obj";
                                         // A grid size next to --z-exaggeration is accepted, while
                                         // a grid size next to a print option such as --max-error
                                         // is a usage error.
                                         c.scene.grid = 9;
                                         c.print.zExaggeration = 2;
                                         c.print.exaggerationGiven = true;
                                     }},
                             // given at their defaults, both still count as given (the export says
                             // which is unused)
                             RunCase{"HeightAndExaggerationGivenAtTheirDefaults",
                                     {"--export", "p.stl", "--height-mm", "10", "--z-exaggeration",
                                      "1", "dem.tif"},
                                     [](TCommandLine& c) {
                                         c.mode = Mode::Export;
                                         c.output = "p.stl";
                                         c.scene.map = "dem.tif";
                                         c.print.active = true;
                                         // Asking for a height turns the print mesh on, and with
                                         // neither an error bound nor a triangle cap given the
                                         // parser fills in the default bound. The height itself is
                                         // not set here because 10 is already its default.
                                         c.print.maxError = TPrintOptions::defaultMaxError;
                                         c.print.heightGiven = true;
                                         c.print.exaggerationGiven = true;
                                     }},
                             RunCase{"BandForTheGridAndTheFrame",
                                     {"--render", "o.png", "--band", "2", "dem.hgt"},
                                     [](TCommandLine& c) {
                                         c.mode = Mode::Render;
                                         c.output = "o.png";
                                         c.scene.map = "dem.hgt";
                                         // The map named here need not exist: a file whose kind
                                         // cannot be told does not make --band an error at this
                                         // stage.
                                         c.band = 2;
                                     }},
                             // the print frame alone meshes to the default bound, in the default
                             // frame
                             RunCase{"SolidAlone",
                                     {"--export", "p.stl", "--solid"},
                                     [](TCommandLine& c) {
                                         c.mode = Mode::Export;
                                         c.output = "p.stl";
                                         c.print.active = true;
                                         c.print.solid = true;
                                         // Any print option turns the print mesh on, and it then
                                         // needs something to stop at. Without --max-error and
                                         // --triangles that is the default bound.
                                         c.print.maxError = TPrintOptions::defaultMaxError;
                                     }},
                             // a cap alone sets no bound: the best surface within it
                             RunCase{"TrianglesAlone",
                                     {"--export", "p.glb", "--triangles", "2"},
                                     [](TCommandLine& c) {
                                         c.mode = Mode::Export;
                                         c.output = "p.glb";
                                         c.print.active = true;
                                         // Two is the lowest cap accepted, since 1 is refused in
                                         // the usage error table. The error bound is left as the
                                         // struct has it, unlike in the cases around this one.
                                         c.print.triangles = 2;
                                     }},
                             RunCase{"ASheetWithoutABase",
                                     {"--export", "p.obj", "--base-mm", "0"},
                                     [](TCommandLine& c) {
                                         c.mode = Mode::Export;
                                         c.output = "p.obj";
                                         c.print.active = true;
                                         // A base of 0 is a valid request for an open sheet. The
                                         // same 0 together with --solid is a usage error, as a
                                         // solid needs a base under it.
                                         c.print.baseMm = 0;
                                         c.print.maxError = TPrintOptions::defaultMaxError;
                                     }},
                             RunCase{"AnglesBeyondATurn",
                                     {"--render", "o.png", "--rotx", "-1000000", "--roty", "725"},
                                     [](TCommandLine& c) {
                                         c.mode = Mode::Render;
                                         c.output = "o.png";
                                         // -1000000 is the lowest angle accepted. Neither angle is
                                         // reduced to a single turn: 725 is two turns and 5
                                         // degrees, and it is kept as 725.
                                         c.scene.rotX = -1e6f;
                                         c.scene.rotY = 725;
                                     }}),
                         [](const auto& p) { return std::string(p.param.name); });

// One row of the refusals: arguments that must not lead to a run, and a piece of text the message
// has to contain.
struct UsageCase {
    const char* name;
    QStringList args;
    // Looked for as a substring of the first line and decoded as UTF-8, because some entries
    // include the Russian quotation marks. An entry with the marks also pins how the offending
    // argument is quoted.
    const char* names; // what the message must mention
    friend void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }
};

class UsageErrorTest : public ::testing::TestWithParam<UsageCase> {};

// A one-line message naming what is wrong, then the usage lines; exit 2, on stderr.
TEST_P(UsageErrorTest, SaysWhatIsWrongAndEndsWithTwo) {
    const UsageCase& c = GetParam();
    const Outcome parsed = Parse(c.args);
    // The three checks belong together: no run, exit code 2, and text on standard error, so that a
    // script reading standard output never takes a complaint for a result.
    EXPECT_FALSE(parsed.run);
    EXPECT_EQ(parsed.exitCode, 2);
    EXPECT_TRUE(parsed.toStderr);
    const QStringList lines = parsed.text.split('\n');
    // Asserted because the lines are indexed below. The exact count also catches an extra warning
    // from a library, or a message that broke over two lines.
    ASSERT_EQ(lines.size(), 4) << parsed.text.toStdString(); // three lines and the last newline
    EXPECT_TRUE(lines[0].startsWith("koberan3d: ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QString::fromUtf8(c.names))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QString::fromUtf8("Использование: koberan3d [параметры] [ФАЙЛ]"));
    EXPECT_EQ(lines[2], QString::fromUtf8("Подробнее: koberan3d --help"));
}

// Where two options conflict, the text shows which one is blamed: --export after --render,
// --base-mm for a solid on no base, --grid or --relief beside a print option. Many numbers sit
// just past a limit: 4 and 256 for a grid of 5 to 255, 1.99 for a distance from 2, 16385 for a
// side of at most 16384, and 2147483648, one more than an int holds. The value 0,002 is refused
// because the decimal sign is a point.
INSTANTIATE_TEST_SUITE_P(
    Arguments, UsageErrorTest,
    ::testing::Values(
        UsageCase{"UnknownOption", {"--frobnicate"}, "«--frobnicate»"},
        UsageCase{"UnknownShortOption", {"-q"}, "«-q»"},
        UsageCase{"SecondFile", {"a.bmp", "b.bmp"}, "«b.bmp»"},
        UsageCase{"RenderWithoutItsFile", {"--render"}, "--render"},
        UsageCase{"RenderToAnEmptyName", {"--render", ""}, "не задан файл"},
        UsageCase{"BothModes", {"--render", "o.png", "--export", "o.obj"}, "--export"},
        UsageCase{"GridUnderTheBottom", {"--export", "o.obj", "--grid", "4"}, "--grid"},
        UsageCase{"GridOverTheTop", {"--render", "o.png", "--grid", "256"}, "--grid"},
        UsageCase{"GridNotANumber", {"--export", "o.obj", "--grid", "x"}, "--grid"},
        UsageCase{"GridNotWhole", {"--export", "o.obj", "--grid", "6.5"}, "--grid"},
        UsageCase{"ReliefUnderTheBottom", {"--render", "o.png", "--relief", "19"}, "--relief"},
        UsageCase{"ReliefOverTheTop", {"--render", "o.png", "--relief", "5000.5"}, "--relief"},
        UsageCase{"DistanceTooNear", {"--render", "o.png", "--distance", "1.99"}, "--distance"},
        UsageCase{"DistanceTooFar", {"--render", "o.png", "--distance", "26"}, "--distance"},
        UsageCase{"AngleNotFinite", {"--render", "o.png", "--rotx", "nan"}, "--rotx"},
        UsageCase{"AngleTooLarge", {"--render", "o.png", "--roty", "1e7"}, "--roty"},
        UsageCase{"ScaleZero", {"--export", "o.obj", "--scale", "0"}, "--scale"},
        UsageCase{"BadSize", {"--render", "o.png", "--size", "12x"}, "--size"},
        UsageCase{"SizeOfNoPixels", {"--render", "o.png", "--size", "0x10"}, "--size"},
        UsageCase{"SizeOverTheLimit", {"--render", "o.png", "--size", "16385x1"}, "--size"},
        UsageCase{"FrameOptionWithoutRender", {"--lit"}, "--lit"},
        UsageCase{"FrameOptionWithExport", {"--export", "o.obj", "--roty", "3"}, "--roty"},
        UsageCase{"MeshOptionWithoutAMode", {"--relief", "30"}, "--relief"},
        UsageCase{"ScaleWithRender", {"--render", "o.png", "--scale", "2"}, "--scale"},
        UsageCase{"RenderToAnUnknownSuffix", {"--render", "o.tiff"}, "«o.tiff»"},
        UsageCase{"MeshToStandardOutputWithoutItsFormat", {"--export", "-"}, "--format"},
        UsageCase{"MeshToStandardOutputInAnUnknownFormat",
                  {"--export", "-", "--format", "dxf"},
                  "--format"},
        UsageCase{"FormatWithANamedFile", {"--export", "o.stl", "--format", "stl"}, "--format"},
        UsageCase{"FormatWithRender", {"--render", "-", "--format", "stl"}, "--format"},
        UsageCase{"ErrorOfZero", {"--export", "o.stl", "--max-error", "0"}, "--max-error"},
        UsageCase{"ErrorOfOne", {"--export", "o.stl", "--max-error", "1"}, "--max-error"},
        UsageCase{"ErrorNegative", {"--export", "o.stl", "--max-error", "-0.1"}, "--max-error"},
        UsageCase{"ErrorNotANumber", {"--export", "o.stl", "--max-error", "0,002"}, "--max-error"},
        UsageCase{"TrianglesOne", {"--export", "o.stl", "--triangles", "1"}, "--triangles"},
        UsageCase{"TrianglesNotWhole", {"--export", "o.stl", "--triangles", "10.5"}, "--triangles"},
        UsageCase{"TrianglesBeyondInt",
                  {"--export", "o.stl", "--triangles", "2147483648"},
                  "--triangles"},
        UsageCase{"WidthZero", {"--export", "o.stl", "--width-mm", "0"}, "--width-mm"},
        UsageCase{"HeightNegative", {"--export", "o.stl", "--height-mm", "-1"}, "--height-mm"},
        UsageCase{"BaseNotFinite", {"--export", "o.stl", "--base-mm", "nan"}, "--base-mm"},
        UsageCase{"SolidOnNoBase", {"--export", "o.stl", "--solid", "--base-mm", "0"}, "--base-mm"},
        UsageCase{"SolidWithScale", {"--export", "o.stl", "--solid", "--scale", "2"}, "--scale"},
        UsageCase{
            "PrintWithGrid", {"--export", "o.stl", "--max-error", "0.01", "--grid", "9"}, "--grid"},
        UsageCase{
            "PrintWithRelief", {"--export", "o.stl", "--invert", "--relief", "30"}, "--relief"},
        UsageCase{"PrintWithRender", {"--render", "o.png", "--solid"}, "--solid"},
        UsageCase{"PrintWithoutAMode", {"--width-mm", "50"}, "--width-mm"},
        UsageCase{"BandWithoutAMode", {"--band", "2"}, "--band"},
        UsageCase{"NodataWithoutAMode", {"--nodata", "0"}, "--nodata"},
        UsageCase{"BandZero", {"--export", "o.stl", "--band", "0"}, "--band"},
        UsageCase{"BandNotWhole", {"--render", "o.png", "--band", "1.5"}, "--band"},
        UsageCase{"NodataNotANumber", {"--export", "o.stl", "--nodata", "none"}, "--nodata"},
        UsageCase{"NodataNotFinite", {"--export", "o.stl", "--nodata", "nan"}, "--nodata"},
        UsageCase{
            "ExaggerationZero", {"--export", "o.stl", "--z-exaggeration", "0"}, "--z-exaggeration"},
        UsageCase{"ExaggerationWithoutAMode", {"--z-exaggeration", "2"}, "--z-exaggeration"}),
    [](const auto& p) { return std::string(p.param.name); });

// Asks for the help by its long and its short name and expects the same from both: no run, exit
// code 0 and the text on standard output, so that it can be piped to a pager.
TEST(InformationTest, HelpListsEveryOptionInRussianOnStdout) {
    for (const char* flag : {"--help", "-h"}) {
        const Outcome parsed = Parse({flag});
        SCOPED_TRACE(flag);
        EXPECT_FALSE(parsed.run);
        EXPECT_EQ(parsed.exitCode, 0);
        EXPECT_FALSE(parsed.toStderr);
        const QString& text = parsed.text;
        // (The toolkit names the program in the usage line from this process's own arguments.)
        EXPECT_TRUE(text.startsWith(QString::fromUtf8("Использование: "))) << text.toStdString();
        // The line breaks in the strings matter: they require each heading to stand alone on its
        // line, where a bare word could also match inside a description.
        for (const char* heading : {"\nПараметры:\n", "\nАргументы:\n"})
            EXPECT_TRUE(text.contains(QString::fromUtf8(heading))) << heading;
        // A list kept by hand, so an option dropped from the table is still missed here. The check
        // that each row of the table appears in the help is made in the test of the completion
        // file.
        for (const char* option :
             {"--render",         "--export",    "--size",      "--grid",      "--relief",
              "--filled",         "--smooth",    "--lit",       "--rotx",      "--roty",
              "--distance",       "--scale",     "--max-error", "--triangles", "--solid",
              "--width-mm",       "--height-mm", "--base-mm",   "--invert",    "--version",
              "--z-exaggeration", "--band",      "--nodata",    "ФАЙЛ"})
            EXPECT_TRUE(text.contains(option)) << option;
        // The ranges and defaults the help states are the start-up table's.
        for (const char* figure : {"5–255 (по умолчанию 65)", "20–5000", "(по умолчанию 80)",
                                   "2–25 (по умолчанию 10)", "(по умолчанию 1280x960)"})
            EXPECT_TRUE(text.contains(QString::fromUtf8(figure))) << figure;
        // These are the toolkit's own English headings. They would appear if its built-in help
        // text were printed without the translation.
        EXPECT_FALSE(text.contains("Usage:"));
        EXPECT_FALSE(text.contains("Options:"));
    }
}

// The text must be exactly the name, the version and one line break. The number is the one main()
// below sets, which shows that the text is built from the application's settings.
TEST(InformationTest, VersionIsTheProgramsNameAndVersion) {
    for (const char* flag : {"--version", "-v"}) {
        const Outcome parsed = Parse({flag});
        EXPECT_FALSE(parsed.run) << flag;
        EXPECT_EQ(parsed.exitCode, 0) << flag;
        EXPECT_FALSE(parsed.toStderr) << flag;
        EXPECT_EQ(parsed.text, QStringLiteral("koberan3d 9.8.7\n")) << flag;
    }
}

// ---- Every row of the table of options ----

QString Name(const TOptionRow& row) {
    // The bare name, without dashes. Callers put the two dashes in front themselves, and the
    // messages with a place for the name take it bare.
    return QString::fromLatin1(row.names.name);
}

// A value each row takes wherever it works.
QString GoodValue(const TOptionRow& row) {
    // Gives a value that the row's own rules accept, so that in the tests of needs nothing but the
    // missing need can cause a refusal.
    const TRange& r = row.value.range;
    switch (row.value.kind) {
    case TOptionKind::Whole:
    case TOptionKind::Number:
        // The ends of an open range are refused, so its middle is taken: 0.5 for an error bound
        // between 0 and 1. A closed range gives its lowest value, such as 5 for the grid.
        // Seventeen significant digits are enough for a double to be read back unchanged.
        return QString::number(r.open ? (r.min + r.max) / 2 : r.min, 'g', 17);
    case TOptionKind::Size:
        // One argument fills both places, so a lowest side of 1 becomes 1x1.
        return QStringLiteral("%1x%1").arg(r.min);
    case TOptionKind::Choice:
        return row.value.choices().first();
    case TOptionKind::Text:
        // an output each mode writes, by its suffix; a mesh's format
        if (row.rules.group == TOptionGroup::Mode)
            return Name(row) == "render" ? QStringLiteral("o.png") : QStringLiteral("o.stl");
        // a tile, a height and a depth: two numbers each
        if (Name(row) == "tile") return QStringLiteral("2,1");
        // The comma separates two numbers here and is not a decimal sign. A text option with a
        // form of its own needs a branch like this one, or it gets the mesh format below.
        if (Name(row) == "lower-below") return QStringLiteral("0,2");
        return QStringLiteral("stl");
    case TOptionKind::Switch:
        break;
    }
    // A switch has no value. The callers look at the kind of the row and never put this empty
    // string among the arguments.
    return {};
}

// The needs of a row are a set of bits, and Needs builds the mask for a list of them, here a list
// of one.
bool Has(const TOptionRow& row, TNeed need) {
    return (row.rules.needs & Needs({need})) != 0;
}

// Arguments before the row's own that give it what it needs, bar one need when broken is set:
// the mode (and its output) and, for a frame, the turntable.
QStringList Context(const TOptionRow& row, std::optional<TNeed> broken = std::nullopt) {
    // True for a need that the row has and that is not the one to be broken, so the code below
    // satisfies a need through this and breaks it by comparing with broken.
    const auto needs = [&](TNeed n) { return Has(row, n) && broken != n; };
    // Relies on the order of the enumerators: the needs that concern the mode come first, up to
    // and including MeshToStandardOutput. A need added among them is treated here as one about the
    // mode.
    const bool modeBroken = broken && *broken <= TNeed::MeshToStandardOutput;
    if (modeBroken) {
        // An export to a named file breaks both of these: it is not a render, and it is not a mesh
        // to standard output, although it is still an export.
        if (broken == TNeed::Render || broken == TNeed::MeshToStandardOutput)
            return {"--export", "o.stl"};
        // A need for an export is broken by a render. The remaining needs about the mode are
        // broken by giving no mode at all.
        return broken == TNeed::Export ? QStringList{"--render", "o.png"} : QStringList{};
    }
    // Tested before the general export, because an export to a named file would not satisfy a row
    // that asks for standard output.
    if (Has(row, TNeed::MeshToStandardOutput)) return {"--export", "-"};
    if (Has(row, TNeed::Export) || Has(row, TNeed::RenderOrExport)) return {"--export", "o.stl"};
    // From here on the row needs a render, so what is left to choose is the name of the output and
    // whether there is a turntable.
    if (!Has(row, TNeed::Render)) return {};
    // A frame's name that meets each frame need asked and breaks the one broken.
    // (A WebP is at most 16383 pixels a side, so the frame's size is tried on a PNG.)
    QString out = row.value.kind == TOptionKind::Size ? "o.png" : "t.webp";
    // The assignments run in order and a later one wins. A row that needs lossy frames gets o.jpg;
    // with that need broken, this line chooses o.png and the next does not apply. A row that needs
    // PNG frames gets o.png here, and o.jpg when that is the need to break.
    if (needs(TNeed::PngFrames) || broken == TNeed::LossyFrames) out = "o.png";
    if (needs(TNeed::LossyFrames) || broken == TNeed::PngFrames) out = "o.jpg";
    // Comes last so that it overrides the names above: PNG files with a number in the name are
    // frames of a turntable, but not a WebP animation.
    if (broken == TNeed::WebpAnimation) out = "f%d.png";
    QStringList args{"--render", out};
    // Left out when the turntable is the need being broken. The output's name is then still one
    // that meets the row's other needs.
    if (needs(TNeed::Turntable))
        args << "--turntable"
             << "3";
    return args;
}

// Joins the full context of a row, the option and its value into a list for Parse. It is used
// where all needs are met; the test that breaks a need builds its own list from a broken context.
QStringList WithValue(const TOptionRow& row, const QString& value) {
    QStringList args = Context(row);
    args << "--" + Name(row);
    // A switch stands alone: text after it would be read as a separate argument.
    if (row.value.kind != TOptionKind::Switch) args << value;
    return args;
}

// A value as it would be typed, and whether the range should take it.
struct Bound {
    QString value;
    bool accepted;
};

// The values either side of each end of a row's range.
std::vector<Bound> Bounds(const TOptionRow& row) {
    const TRange& r = row.value.range;
    // Seventeen significant digits keep neighbouring doubles apart. With fewer, the number just
    // under 1 would be written as 1 and an accepted value would turn into a refused one.
    const auto number = [](double v) { return QString::number(v, 'g', 17); };
    const double inf = std::numeric_limits<double>::infinity();
    switch (row.value.kind) {
    case TOptionKind::Whole:
        // Whole numbers are tried one step outside the range. For the grid that is 5 and 255
        // accepted, 4 and 256 refused.
        return {{number(r.min), true},
                {number(r.max), true},
                {number(r.min - 1), false},
                {number(r.max + 1), false}};
    case TOptionKind::Number:
        // The ends of an open range are themselves the refused values, and their nearest
        // neighbours inside are the accepted ones. For a bound between 0 and 1 these are the
        // smallest positive double and the largest one below 1.
        if (r.open)
            return {{number(std::nextafter(r.min, inf)), true},
                    {number(std::nextafter(r.max, -inf)), true},
                    {number(r.min), false},
                    {number(r.max), false}};
        // In a closed range the ends are accepted and the nearest double beyond each is refused,
        // so even the smallest slip in a comparison shows.
        return {{number(r.min), true},
                {number(r.max), true},
                {number(std::nextafter(r.min, -inf)), false},
                {number(std::nextafter(r.max, inf)), false}};
    case TOptionKind::Size: {
        const auto size = [](double w, double h) { return QStringLiteral("%1x%2").arg(w).arg(h); };
        // Both accepted sizes are square, while each refused one has a single side out of range:
        // with sides of 1 to 16384 these are 0x1 and 1x16385. So the width is tried under the
        // limit and the height over it.
        return {{size(r.min, r.min), true},
                {size(r.max, r.max), true},
                {size(r.min - 1, r.min), false},
                {size(r.min, r.max + 1), false}};
    }
    // Choices, texts and switches have no range. An empty list keeps them out of the loop and out
    // of the count in the test below.
    default:
        return {};
    }
}

// Each end of every range: the value just inside is taken, the one just outside refused with
// the option's name.
TEST(OptionTableTest, EveryRangeIsEnforcedAtBothEnds) {
    int ranges = 0;
    for (const TOptionRow& row : OptionRows()) {
        const std::vector<Bound> bounds = Bounds(row);
        // Adds one for a row that has a range and nothing for the others.
        ranges += !bounds.empty();
        for (const Bound& b : bounds) {
            const QStringList args = WithValue(row, b.value);
            SCOPED_TRACE(args.join(' ').toStdString());
            const Outcome parsed = Parse(args);
            if (b.accepted) {
                EXPECT_TRUE(parsed.run) << parsed.text.toStdString();
                // An accepted value needs no more than a run; the checks below are for the
                // refusals.
                continue;
            }
            EXPECT_FALSE(parsed.run);
            EXPECT_EQ(parsed.exitCode, 2);
            // The name and the colon after it are required at the very start, so a refusal for
            // some other reason, such as a need not met, does not pass for a refusal of the value.
            EXPECT_TRUE(parsed.text.startsWith("koberan3d: --" + Name(row) + ": "))
                << parsed.text.toStdString();
        }
    }
    EXPECT_GE(ranges, 20); // the table's numbers and the size, not a table lost
}

// Each need of every row: given all the others and not that one, the option is refused with
// the need's own words and its name; given all, it is taken.
TEST(OptionTableTest, EveryOptionWorksOnlyWithWhatItNeeds) {
    int needs = 0;
    for (const TOptionRow& row : OptionRows()) {
        // Rows of this group, such as the help, end with a text whatever else is given, so there
        // is no run to accept or refuse.
        if (row.rules.group == TOptionGroup::Answer) continue; // no run: a text
        const QString value = GoodValue(row);
        {
            const QStringList args = WithValue(row, value);
            SCOPED_TRACE(args.join(' ').toStdString());
            // Parse is called a second time only if the expectation fails, to show its message.
            EXPECT_TRUE(Parse(args).run) << Parse(args).text.toStdString();
        }
        // Walks the needs by number, up to PngFrames. Each one up to there that a row can have
        // must be breakable by Context, and a need numbered after it is not tried by this loop.
        for (int n = 0; n <= int(TNeed::PngFrames); ++n) {
            const TNeed need = TNeed(n);
            if (!Has(row, need)) continue;
            ++needs;
            // Breaking the mode takes the other render settings away too: a row that needs a
            // render and a turntable is left with an export alone. The message expected is still
            // the one about the mode, so the program has to check the mode first.
            QStringList args = Context(row, need);
            args << "--" + Name(row);
            if (row.value.kind != TOptionKind::Switch) args << value;
            SCOPED_TRACE(args.join(' ').toStdString());
            const Outcome parsed = Parse(args);
            EXPECT_EQ(parsed.exitCode, 2);
            // The whole first line is compared, with the option's name put into the need's
            // message. Finding just the name would also accept a refusal for a different need.
            EXPECT_EQ(parsed.text.split('\n')[0].toStdString(),
                      ("koberan3d: " + NeedMessage(need).arg(Name(row))).toStdString());
        }
    }
    // Guards against a loop that checked nothing, for instance if the rows lost their needs.
    EXPECT_GE(needs, 30);
}

// The completion file is written by hand: it offers every row's name and no other, lets a
// value follow each option that takes one and only those, and offers the choices the program
// takes.
TEST(OptionTableTest, TheCompletionAndTheHelpOfferEveryRow) {
    // The path is worked out from where this source file was when it was compiled: up from its
    // folder to the parent, then into data. The test therefore needs the source tree to be in
    // place when it runs.
    QFile file(QString::fromUtf8((std::filesystem::path(__FILE__).parent_path().parent_path() /
                                  "data" / "koberan3d.bash-completion")
                                     .c_str()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QString completion = QString::fromUtf8(file.readAll());
    // Cuts out the text from the first marker, which is included, up to the next occurrence of the
    // second, which is not. The markers are literal pieces of the completion script, so rewording
    // those lines there means changing them here.
    const auto section = [&](const QString& from, const QString& to) {
        const qsizetype start = completion.indexOf(from);
        return completion.mid(start, completion.indexOf(to, start) - start);
    };
    // Matches two dashes followed by small letters or dashes. An option whose name had a digit or
    // a capital would be cut short at that character.
    static const QRegularExpression option("--[a-z-]+");
    const auto names = [](const QString& text) {
        QStringList found;
        for (const auto& m : option.globalMatch(text)) found << m.captured().mid(2);
        // Sorted, so the order of the options in the script is free. Duplicates are kept, so an
        // option offered twice makes the comparison fail.
        found.sort();
        return found;
    };
    // The marker begins with --help itself, so that this option is among the names found.
    const QString offered = section("compgen -W '--help", "-- \"$cur\"");
    // Covers the branches of the script that come before the one for the help, which is where the
    // options followed by a value are handled.
    const QString takesValue = section("case $prev in", "-h | --help");
    const Outcome help = Parse({"--help"});
    QStringList all, withValue;
    for (const TOptionRow& row : OptionRows()) {
        all << Name(row);
        // Whatever is not a switch takes a value, so it must have a branch in the script, and a
        // switch must not.
        if (row.value.kind != TOptionKind::Switch) withValue << Name(row);
        // Where the row names its value, the help must show it straight after the option in angle
        // brackets; where it does not, the name alone is enough.
        EXPECT_TRUE(help.text.contains("--" + Name(row) + (row.names.valueName ? " <" : "")))
            << Name(row).toStdString();
    }
    all.sort();
    withValue.sort();
    EXPECT_EQ(names(offered), all);
    EXPECT_EQ(names(takesValue), withValue);
    // Captures the words between the single quotes in the branch for the colormap.
    static const QRegularExpression words(
        "--colormap\\)\\s*COMPREPLY=\\(\\$\\(compgen -W '([^']*)'");
    // The order counts here, unlike for the options: the names as the program lists them, then the
    // extra word list, which the option takes as well.
    EXPECT_EQ(words.match(completion).captured(1), ColormapNames().join(' ') + " list");
    static const QRegularExpression formats(
        "--format\\)\\s*COMPREPLY=\\(\\$\\(compgen -W '([^']*)'");
    // The grid's formats, then those only the print mesh is written in.
    const auto formatNames = [](TMeshUnit unit) {
        // Turns text such as .obj, .ply, .stl into the three bare words, by dropping the dots and
        // splitting at the comma and space.
        return QString::fromStdString(SupportedMeshExtensions(unit))
            .remove('.')
            .split(QStringLiteral(", "));
    };
    // The grid's formats come first, then the print formats not yet in the list. With obj, ply,
    // stl for the grid and stl, 3mf, glb, obj, ply for print, the script must offer obj ply stl
    // 3mf glb in that order.
    QStringList expected = formatNames(TMeshUnit::None);
    for (const QString& format : formatNames(TMeshUnit::Millimetre))
        if (!expected.contains(format)) expected << format;
    EXPECT_EQ(formats.match(completion).captured(1), expected.join(' '));
}

// ---- Refused before the map is read ----

// The maps the cases name, in a scratch folder: a FIFO nobody writes, which reading would wait on
// for ever, and a BMP picture, whose first two bytes tell its kind.
// (A folder of its own, not the test support's: that library sets the locale its tests want.)
class MapFiles {
public:
    MapFiles() {
        // The six capitals at the end are required by mkdtemp, which overwrites them in place with
        // a unique ending. That is why it is given the string's own buffer, and why the string
        // holds the real path afterwards.
        std::string name =
            (std::filesystem::temp_directory_path() / "koberan-maps-XXXXXX").string();
        EXPECT_NE(mkdtemp(name.data()), nullptr);
        dir = name;
        // Opening a FIFO for reading normally blocks until something opens it for writing, so code
        // that read the map too early would hang the test instead of passing unnoticed.
        EXPECT_EQ(mkfifo((dir / "fifo.tif").c_str(), 0600), 0);
        bmpfile::Save(dir / "map.bmp", bmpfile::Solid(4, 4, {10, 20, 30}));
    }
    // Removes the folder with what is in it, the FIFO included, when the test body ends, also when
    // it ends early at a failed assertion.
    ~MapFiles() { std::filesystem::remove_all(dir); }
    // A copy would hold the same folder, and the first of the two to be destroyed would delete it
    // under the other.
    MapFiles(const MapFiles&) = delete;
    MapFiles& operator=(const MapFiles&) = delete;
    // Joins the name to the folder and does not look whether the file is there, so a case can also
    // ask for the path of a map that does not exist.
    QString Path(const char* name) const { return QString::fromStdString((dir / name).string()); }

private:
    std::filesystem::path dir;
};

// One row of the refusals that can be told without reading the map. It holds the message by its
// identifier and not its text, because GoogleTest builds the table before main() has set the
// language.
struct EarlyCase {
    const char* name;
    QStringList args; // "@" + a name is that map's path
    TMessage message; // the line said
    // what it says them of, in order; "#whole" and "#number" for the kinds of number, whose
    // words are had only once the language is set
    QStringList figures;
    friend void PrintTo(const EarlyCase& c, std::ostream* os) { *os << c.name; }
};

class BeforeTheMapTest : public ::testing::TestWithParam<EarlyCase> {};

// The line each case is refused with, the usage lines after it, exit 2: and the map, a FIFO, is
// never opened (the test would hang), a BMP only for its first bytes.
TEST_P(BeforeTheMapTest, IsAUsageErrorSaidAsTheTableSays) {
    const EarlyCase& c = GetParam();
    // Made before the arguments, which need its paths, and kept until the end of the test, so that
    // the files are there while Parse runs.
    const MapFiles maps;
    QStringList args;
    for (const QString& a : c.args)
        args << (a.startsWith('@') ? maps.Path(a.mid(1).toUtf8().constData()) : a);
    const Outcome parsed = Parse(args);
    EXPECT_FALSE(parsed.run);
    EXPECT_EQ(parsed.exitCode, 2);
    // This refusal is worded by the table of needs, so its text is fetched from there; the others
    // come straight from the list of messages.
    QString line = c.message == TMessage::OnlyWithElevationMap ? NeedMessage(TNeed::ElevationMap)
                                                               : Message(c.message);
    // Each call to arg fills the lowest numbered place still open, so the order of the figures is
    // the order of the places. For the error bound they are the option's name, 0, 1, and the value
    // as it was typed.
    for (const QString& figure : c.figures)
        line = line.arg(figure == "#whole"    ? Message(TMessage::WholeNumber)
                        : figure == "#number" ? Message(TMessage::Number)
                                              : figure);
    const QStringList lines = parsed.text.split('\n');
    // The same shape as any usage error: the message, two usage lines and the empty piece after
    // the last line break.
    ASSERT_EQ(lines.size(), 4) << parsed.text.toStdString();
    EXPECT_EQ(lines[0].toStdString(), ("koberan3d: " + line).toStdString());
}

using M = TMessage;
// The options that make the print mesh, as a message that asks for one names them.
const char* const PrintOptions =
    "--max-error, --triangles, --solid, --width-mm, --height-mm, --base-mm, --invert, --tiles, "
    "--tile, --tile-centered, --clip, --below, --lower-below";
// Refused values are repeated as they were typed, so 2e6 stays 2e6 and 1e-300 stays 1e-300, while
// the limits beside them are written out as -1000000 and 1000000. The numbers lie close to the
// rules: 0.000999 under a floor of 0.001, and 16384 over the 16383 of a WebP, once as width and
// once as height. 1e999 is too large for a double, so it counts as not finite. O.3MF is quoted as
// typed, but its suffix is named in lower case.
INSTANTIATE_TEST_SUITE_P(
    Arguments, BeforeTheMapTest,
    ::testing::Values(
        EarlyCase{"RenderTwice",
                  {"--render", "a.png", "--render", "b.png", "@fifo.tif"},
                  M::Repeated,
                  {"render"}},
        EarlyCase{"GridTwice",
                  {"--export", "o.stl", "--grid", "9", "--grid", "11"},
                  M::Repeated,
                  {"grid"}},
        // the same value twice is no less a repetition
        EarlyCase{"SwitchTwice", {"--render", "o.png", "--lit", "--lit"}, M::Repeated, {"lit"}},
        EarlyCase{"ShortAndLongName", {"-h", "--help"}, M::Repeated, {"help"}},
        EarlyCase{"BandOfABmp",
                  {"--render", "o.png", "--band", "2", "@map.bmp"},
                  M::OnlyWithElevationMap,
                  {"band"}},
        EarlyCase{"NodataOfABmp",
                  {"--export", "o.stl", "--nodata", "5", "@map.bmp"},
                  M::OnlyWithElevationMap,
                  {"nodata"}},
        EarlyCase{"BaseUnderTheFloor",
                  {"--export", "o.stl", "--solid", "--base-mm", "1e-300", "@fifo.tif"},
                  M::UnderTheFloor,
                  {"base-mm", "0.001", "1e-300"}},
        EarlyCase{"SurfaceBaseUnderTheFloor",
                  {"--export", "o.stl", "--base-mm", "0.000999", "@fifo.tif"},
                  M::UnderTheFloor,
                  {"base-mm", "0.001", "0.000999"}},
        EarlyCase{"WebpTooWide",
                  {"--render", "o.webp", "--size", "16384x100", "@fifo.tif"},
                  M::FrameTooLarge,
                  {".webp", "16383", "16384x100"}},
        EarlyCase{"WebpTurntableTooTall",
                  {"--render", "t.webp", "--turntable", "2", "--size", "100x16384", "@fifo.tif"},
                  M::FrameTooLarge,
                  {".webp", "16383", "100x16384"}},
        EarlyCase{"GridSuffix",
                  {"--export", "o.xyz", "@fifo.tif"},
                  M::GridSuffix,
                  {"o.xyz", ".obj, .ply, .stl"}},
        // a print's format, without the print options
        EarlyCase{"GridAsGlb",
                  {"--export", "o.glb", "--grid", "9", "@fifo.tif"},
                  M::PrintFormatOfGrid,
                  {"o.glb", ".glb", PrintOptions, ".obj, .ply, .stl"}},
        // the suffix as the format knows it, whatever its case
        EarlyCase{"GridAs3mfInCapitals",
                  {"--export", "O.3MF", "@fifo.tif"},
                  M::PrintFormatOfGrid,
                  {"O.3MF", ".3mf", PrintOptions, ".obj, .ply, .stl"}},
        EarlyCase{"GridWithoutASuffix",
                  {"--export", "/dev/stdout", "@fifo.tif"},
                  M::GridSuffix,
                  {"/dev/stdout", ".obj, .ply, .stl"}},
        EarlyCase{"PrintSuffix",
                  {"--export", "o.xyz", "--solid", "@fifo.tif"},
                  M::PrintSuffix,
                  {"o.xyz", ".stl, .3mf, .glb, .obj, .ply"}},
        EarlyCase{"GridToStandardOutputAsGlb",
                  {"--export", "-", "--format", "glb", "@fifo.tif"},
                  M::PrintFormatToStandardOutput,
                  {"glb", PrintOptions, "obj, ply, stl"}},
        EarlyCase{"GridToStandardOutputAsXyz",
                  {"--export", "-", "--format", "xyz", "@fifo.tif"},
                  M::FormatForStandardOutput,
                  {"stl, 3mf, glb, obj, ply"}},
        // an open range says its bounds are refused, whichever side the value falls
        EarlyCase{"ErrorOverTheOpenRange",
                  {"--export", "o.stl", "--max-error", "1.5", "@fifo.tif"},
                  M::OutsideOpenRange,
                  {"max-error", "0", "1", "1.5"}},
        EarlyCase{"ErrorAtTheOpenRangesBound",
                  {"--export", "o.stl", "--max-error", "1", "@fifo.tif"},
                  M::OutsideOpenRange,
                  {"max-error", "0", "1", "1"}},
        EarlyCase{"ErrorUnderTheOpenRange",
                  {"--export", "o.stl", "--max-error", "-3", "@fifo.tif"},
                  M::OutsideOpenRange,
                  {"max-error", "0", "1", "-3"}},
        EarlyCase{"ErrorNotANumberInTheOpenRange",
                  {"--export", "o.stl", "--max-error", "nan", "@fifo.tif"},
                  M::OutsideOpenRange,
                  {"max-error", "0", "1", "nan"}},
        EarlyCase{"TrianglesLimitInWholeNumbers",
                  {"--export", "o.stl", "--triangles", "0", "@fifo.tif"},
                  M::OutOfRange,
                  {"triangles", "#whole", "2", "2147483647", "0"}},
        EarlyCase{"AngleLimitInWholeNumbers",
                  {"--render", "o.png", "--rotx", "2e6", "@fifo.tif"},
                  M::OutOfRange,
                  {"rotx", "#number", "-1000000", "1000000", "2e6"}},
        EarlyCase{"NodataNotFinite",
                  {"--export", "o.stl", "--nodata", "1e999", "@fifo.tif"},
                  M::FiniteNumber,
                  {"nodata", "1e999"}}),
    [](const auto& p) { return std::string(p.param.name); });

// A case that must lead to a run. What the run holds is not compared, so the arguments are all
// there is to give.
struct TakenCase {
    const char* name;
    QStringList args; // "@" + a name is that map's path
    friend void PrintTo(const TakenCase& c, std::ostream* os) { *os << c.name; }
};

// The counterpart of the refusals above: these cases show that the rules do not reach further than
// they should.
class AtTheLimitsTest : public ::testing::TestWithParam<TakenCase> {};

// Just inside each of those rules: a run, nothing said; the FIFO not waited on.
TEST_P(AtTheLimitsTest, IsTaken) {
    const TakenCase& c = GetParam();
    // Each test has a folder of its own, so tests running at the same time in different processes
    // do not meet in it.
    const MapFiles maps;
    QStringList args;
    for (const QString& a : c.args)
        args << (a.startsWith('@') ? maps.Path(a.mid(1).toUtf8().constData()) : a);
    const Outcome parsed = Parse(args);
    EXPECT_TRUE(parsed.run) << parsed.text.toStdString();
    // A run leaves the exit code at 0, so a case cannot pass with a run and an error code at once.
    EXPECT_EQ(parsed.exitCode, 0);
}

// The pairs with the refusals: a base of 0.001 is taken where 0.000999 is not, and 0 is taken for
// a sheet because it asks for no base at all. 16383x16383 is taken for a WebP, and 16384x16384 for
// a PNG. The capitals in O.STL do not matter to the suffix, and o.glb is accepted once --solid
// makes it a print mesh.
INSTANTIATE_TEST_SUITE_P(
    Arguments, AtTheLimitsTest,
    ::testing::Values(
        // its kind cannot be told without waiting: loading it will say what it is
        TakenCase{"BandOfAFifo", {"--render", "o.png", "--band", "2", "@fifo.tif"}},
        TakenCase{"BandOfAMissingFile", {"--render", "o.png", "--band", "2", "@none.tif"}},
        TakenCase{"BaseAtTheFloor", {"--export", "o.stl", "--solid", "--base-mm", "0.001"}},
        TakenCase{"SheetOnNoBase", {"--export", "o.stl", "--base-mm", "0"}},
        TakenCase{"WebpAtItsLimit", {"--render", "o.webp", "--size", "16383x16383"}},
        TakenCase{"PngBeyondWebpsLimit", {"--render", "o.png", "--size", "16384x16384"}},
        TakenCase{"GridSuffixInCapitals", {"--export", "O.STL", "@fifo.tif"}},
        TakenCase{"PrintAsGlb", {"--export", "o.glb", "--solid", "@fifo.tif"}}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace

// The tests need a main() of their own because the language, the name and the version must be set
// before any of them runs. GoogleTest goes first and takes its own flags out of argv.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The table holds the Russian texts; the English ones are the language tests' concern.
    qputenv("LC_ALL", "ru_RU.UTF-8");
    // Built after the environment variable is set, because Qt takes the locale from the
    // environment when the application object is made. It has to live until the tests have run.
    QCoreApplication application(argc, argv);
    // The texts name the program as main() sets it up; the version is this test's own.
    QCoreApplication::setApplicationName(QStringLiteral("koberan3d"));
    // The test of --version expects exactly this number, so the two must be changed together.
    QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
    return RUN_ALL_TESTS();
}
