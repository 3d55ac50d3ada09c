// --export from outside, for what needs the program itself: each print format end to end, its
// report line's counts against what assimp reads from the file; the grid export's silence; bad
// input and unreadable corpus files refused in a line with exit 1 or 2 and nothing written. The
// print's files themselves are print_files_test.cpp's, in process.

#include "MeshCheck.h"
#include "PrintPictures.h"
#include "Process.h"
#include "bitmap/Bitmap.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using fixture::formatFrame;
using fixture::formatPicture;
using fixture::Grey;
using fixture::Noise;
using fixture::TPicture;
using fixture::Vec3;

namespace {

// ---- running the program

using TRun = fixture::TResult;

// The program in folder with args, no display, in English.
TRun RunProgram(const fs::path& folder, const std::vector<std::string>& args) {
    return fixture::RunHeadless(KOBERAN_PROGRAM, folder, args);
}

std::string ReadAll(const fs::path& path) {
    return fixture::ReadFile(path);
}

// The report line: "T triangles, V vertices; max error M of the relief (...)".
struct TReport {
    long triangles = -1, vertices = -1;
    double maxError = -1;
};
TReport ReportOf(const std::string& err) {
    TReport r;
    std::smatch m;
    if (std::regex_search(
            err, m, std::regex(R"((\d+) triangles, (\d+) vertices; max error ([0-9.e-]+) )"))) {
        r.triangles = std::stol(m[1]);
        r.vertices = std::stol(m[2]);
        r.maxError = std::stod(m[3]);
    } else {
        ADD_FAILURE() << "no report line in:\n" << err;
    }
    return r;
}

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

class ExportTest : public ::testing::Test {
protected:
    fixture::TempDir dir;
};

// ---- the formats, read from outside

const std::vector<std::string> formatArgs{"--solid", "--max-error", "0.02", "--width-mm",
                                          "60",      "--height-mm", "8",    "--base-mm",
                                          "1.5",     "map.bmp"};

// A point assimp prints as "label (x y z)".
Vec3 AssimpPoint(const std::string& report, const std::string& label) {
    std::smatch m;
    if (!std::regex_search(report, m,
                           std::regex(label + R"(\s*\((-?[0-9.]+) (-?[0-9.]+) (-?[0-9.]+)\))"))) {
        ADD_FAILURE() << "no \"" << label << "\" in:\n" << report;
        return {};
    }
    return {std::stod(m[1]), std::stod(m[2]), std::stod(m[3])};
}

class FormatTest : public ExportTest, public ::testing::WithParamInterface<const char*> {};

// assimp reads the program's counts and the frame's box: millimetres with Z up, but GLB's
// metres with Y up. It joins STL's corners where position and facet normal agree, which leaves
// at least one a point and at most three a face.
TEST_P(FormatTest, AssimpReadsTheCountsAndTheBox) {
    const std::string suffix = GetParam();
    const std::string name = "out." + suffix;
    SavePicture(dir / "map.bmp", formatPicture);
    const TRun run = RunProgram(dir.Path(), With({"--export", name}, formatArgs));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const TReport counts = ReportOf(run.err);
    const std::string report = fixture::ToolText({"assimp", "info", (dir / name).string()});
    // the error the report states is within the bound asked for, and noise is not met exactly
    EXPECT_GT(counts.maxError, 0);
    EXPECT_LE(counts.maxError, 0.02);
    EXPECT_EQ(fixture::ReportFigure(report, "Meshes"), 1);
    EXPECT_EQ(fixture::ReportFigure(report, "Faces"), counts.triangles);
    if (suffix == "stl" || suffix == "STL") {
        EXPECT_GE(fixture::ReportFigure(report, "Vertices"), counts.vertices);
        EXPECT_LE(fixture::ReportFigure(report, "Vertices"), 3.0 * counts.triangles);
    } else {
        EXPECT_EQ(fixture::ReportFigure(report, "Vertices"), counts.vertices);
    }
    const double depth =
                     formatFrame.widthMm * (formatPicture.height - 1) / (formatPicture.width - 1),
                 top = formatFrame.baseMm + formatFrame.heightMm;
    const bool gltf = suffix == "glb";
    // GLB's one material, the vertex colours' (assimp makes a default one for OBJ and PLY)
    if (gltf) {
        EXPECT_EQ(fixture::ReportFigure(report, "Materials"), 1);
    }
    const Vec3 low = gltf ? Vec3{0, 0, -depth / 1000} : Vec3{0, 0, 0};
    const Vec3 high = gltf ? Vec3{formatFrame.widthMm / 1000, top / 1000, 0}
                           : Vec3{formatFrame.widthMm, depth, top};
    const Vec3 reportedLow = AssimpPoint(report, "Minimum point"),
               reportedHigh = AssimpPoint(report, "Maximum point");
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(reportedLow[k], low[k], gltf ? 1e-5 : 0.01) << "axis " << k;
        EXPECT_NEAR(reportedHigh[k], high[k], gltf ? 1e-5 : 0.01) << "axis " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Suffixes, FormatTest,
                         ::testing::Values("stl", "3mf", "glb", "obj", "ply", "STL"));

// ---- bad input

struct TBadCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* names; // what the first line must mention
};

class BadInputTest : public ExportTest, public ::testing::WithParamInterface<TBadCase> {};

TEST_P(BadInputTest, IsRefusedInALineNamingItWithNothingWritten) {
    const TBadCase& c = GetParam();
    SavePicture(dir / "map.bmp", Noise(9, 7, 1, false));
    SavePicture(dir / "thin.bmp", TPicture{1, 6, [](int, int y) { return Grey(y * 10); }});
    SavePicture(dir / "low.bmp", TPicture{6, 1, [](int x, int) { return Grey(x * 10); }});
    const TRun run = RunProgram(dir.Path(), c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    const std::string first = run.err.substr(0, run.err.find('\n'));
    EXPECT_NE(first.find(c.names), std::string::npos) << run.err;
    EXPECT_EQ(first.rfind("koberan3d: ", 0), 0u) << run.err;
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.Path())) left.insert(e.path().filename());
    EXPECT_EQ(left, (std::set<std::string>{"map.bmp", "thin.bmp", "low.bmp"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputTest,
    ::testing::Values(
        TBadCase{
            "ErrorZero", {"--export", "o.stl", "--max-error", "0", "map.bmp"}, 2, "--max-error"},
        TBadCase{
            "ErrorOne", {"--export", "o.stl", "--max-error", "1", "map.bmp"}, 2, "--max-error"},
        TBadCase{"ErrorNotANumber",
                 {"--export", "o.stl", "--max-error", "1e", "map.bmp"},
                 2,
                 "--max-error"},
        TBadCase{
            "OneTriangle", {"--export", "o.stl", "--triangles", "1", "map.bmp"}, 2, "--triangles"},
        TBadCase{
            "NegativeWidth", {"--export", "o.stl", "--width-mm", "-5", "map.bmp"}, 2, "--width-mm"},
        TBadCase{"HeightNotFinite",
                 {"--export", "o.stl", "--height-mm", "inf", "map.bmp"},
                 2,
                 "--height-mm"},
        TBadCase{"SolidWithScale",
                 {"--export", "o.stl", "--solid", "--scale", "2", "map.bmp"},
                 2,
                 "--scale"},
        TBadCase{"SolidWithoutABase",
                 {"--export", "o.stl", "--solid", "--base-mm", "0", "map.bmp"},
                 2,
                 "--base-mm"},
        TBadCase{"UnknownSuffix", {"--export", "o.dxf", "--solid", "map.bmp"}, 2, "o.dxf"},
        TBadCase{"OneColumn", {"--export", "o.stl", "--solid", "thin.bmp"}, 1, "thin.bmp"},
        TBadCase{"OneRow", {"--export", "o.glb", "--max-error", "0.01", "low.bmp"}, 1, "low.bmp"},
        TBadCase{"NoMap", {"--export", "o.3mf", "--solid", "none.bmp"}, 1, "none.bmp"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- the grid export

// Without a print option the export writes the window's grid: no report, its model units, 65 x 65
// points.
TEST_F(ExportTest, TheGridExportIsAsBeforeAndPrintsNoReport) {
    SavePicture(dir / "map.bmp", Noise(60, 40, 7, false));
    const TRun grid = RunProgram(dir.Path(), {"--export", "grid.stl", "map.bmp"});
    ASSERT_EQ(grid.exitCode, 0) << grid.err;
    EXPECT_EQ(grid.err, "");
    EXPECT_EQ(fixture::ReadStl(ReadAll(dir / "grid.stl")).triangles.size(), 2u * 64 * 64);
}

// ---- the conformance corpus

// Every file the loader refuses, or too small to mesh, ends the export with 1 and writes
// nothing; the solids of those it takes are print_files_test.cpp's.
TEST_F(ExportTest, EveryCorpusFileThatDoesNotLoadIsRefusedWithNothingWritten) {
    const fs::path corpus = KOBERAN_BMPSUITE_DIR;
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    int refused = 0;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        if (entry.path().extension() != ".bmp") continue;
        SCOPED_TRACE(entry.path().string());
        TBitmap bitmap;
        try {
            bitmap.LoadFromFile(entry.path().string());
            if (bitmap.Width() >= 2 && bitmap.Height() >= 2) continue;
        } catch (const std::exception&) {
        }
        const fs::path out = dir / "out.stl";
        const TRun run = RunProgram(dir.Path(), {"--export", out.string(), "--solid", "--max-error",
                                                 "0.01", entry.path().string()});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_FALSE(fs::exists(out));
        ++refused;
    }
    EXPECT_GT(refused, 0);
}

} // namespace
