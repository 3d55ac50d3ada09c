// Tiles and clips on the command line, from outside: the tiles spread over a job runner (GNU
// parallel) are the bytes of the whole set, PrusaSlicer reads every tile and a clipped solid as
// manifold and slices them, one 3MF holds the tiles as its objects, and what cannot be tiled or
// cut is refused in one line, nothing written.

#include "Fixtures.h"
#include "MeshCheck.h"
#include "Process.h"
#include "RasterFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using TRun = fixture::TResult;

// 40 x 30 cells of 10 m in UTM 33 N, hills.
fixture::TRaster Hills() {
    fixture::TRaster r;
    r.width = 40;
    r.height = 30;
    r.transform = std::array<double, 6>{400000, 10, 0, 6000000, 0, -10};
    r.epsg = 32633;
    r.value = [](int x, int y) { return 100 + 25 * std::sin(x / 5.0) * std::cos(y / 4.0) + x; };
    return r;
}

// A square inside the map, 80 m in from its sides, in the map's own coordinates.
const char* const Square =
    R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"EPSG:32633"}},)"
    R"("features":[{"type":"Feature","properties":{},"geometry":{"type":"Polygon",)"
    R"("coordinates":[[[400080,5999920],[400320,5999920],[400320,5999780],[400080,5999780],)"
    R"([400080,5999920]]]}}]})";

struct Folder {
    fixture::TempDir dir;
    Folder() {
        fixture::Write(Hills(), dir / "hills.tif");
        std::ofstream(dir / "square.geojson") << Square;
        // the same square 500 km to the east
        std::string far = Square;
        for (std::size_t at = 0; (at = far.find("4003", at)) != std::string::npos;) far[at] = '9';
        for (std::size_t at = 0; (at = far.find("4000", at)) != std::string::npos;) far[at] = '9';
        std::ofstream(dir / "far.geojson") << far;
        // a square far past any number a map's cells reach, about the whole map
        std::ofstream(dir / "huge.geojson")
            << R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"EPSG:32633"}},)"
               R"("features":[{"type":"Feature","properties":{},"geometry":{"type":"Polygon",)"
               R"("coordinates":[[[-1e308,-1e308],[1e308,-1e308],[1e308,1e308],[-1e308,1e308],)"
               R"([-1e308,-1e308]]]}}]})";
    }
};

TRun Program(const fs::path& folder, const std::vector<std::string>& args) {
    return fixture::RunHeadless(KOBERAN_PROGRAM, folder, args);
}

// A tool run in folder, which is also its home, so that nothing is written beside the user's.
TRun Tool(const fs::path& folder, std::vector<std::string> args) {
    fixture::TCommand command;
    command.args = std::move(args);
    command.folder = folder;
    command.display = fixture::TDisplay::None;
    command.env["HOME"] = folder.string();
    command.timeout = std::chrono::minutes(4);
    return fixture::Run(std::move(command));
}

const std::vector<std::string> SetArgs{"--tiles",     "2x2",  "--solid",
                                       "--max-error", "0.01", "hills.tif"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.begin(), more.begin(), more.end());
    return args;
}

// The README's job-runner form: each job writes one tile, and the four are the set's bytes.
TEST(TilesCliTest, GnuParallelWritesTheSetsTilesOneJobEach) {
    if (!fixture::OnPath("parallel"))
        GTEST_SKIP() << "GNU parallel is not installed (Debian: parallel)";
    const Folder folder;
    const TRun set = Program(folder.dir.Path(), With(SetArgs, {"--export", "set-%c-%r.stl"}));
    ASSERT_TRUE(set.Succeeded()) << set.Describe();
    std::vector<std::string> jobs{"parallel",        "--will-cite",   "--halt",
                                  "now,fail=1",      KOBERAN_PROGRAM, "--export",
                                  "job-{1}-{2}.stl", "--tile",        "{1},{2}"};
    jobs.insert(jobs.end(), SetArgs.begin(), SetArgs.end());
    jobs.insert(jobs.end(), {":::", "1", "2", ":::", "1", "2"});
    const TRun run = Tool(folder.dir.Path(), jobs);
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    for (const char* tile : {"1-1", "1-2", "2-1", "2-2"}) {
        const std::string job =
            fixture::ReadFile(folder.dir / ("job-" + std::string(tile) + ".stl"));
        EXPECT_GT(job.size(), 84u) << tile;
        EXPECT_EQ(job, fixture::ReadFile(folder.dir / ("set-" + std::string(tile) + ".stl")))
            << tile;
    }
}

// Every tile of the set and the clipped solid: manifold in PrusaSlicer's eyes, and sliced.
TEST(TilesCliTest, PrusaSlicerReadsEachTileAndAClippedSolidAsManifoldAndSlicesThem) {
    if (!fixture::OnPath("prusa-slicer"))
        GTEST_SKIP() << "PrusaSlicer is not installed (Debian: prusa-slicer)";
    const Folder folder;
    ASSERT_TRUE(Program(folder.dir.Path(), With(SetArgs, {"--export", "t%c%r.stl"})).Succeeded());
    const TRun clip =
        Program(folder.dir.Path(), {"--export", "clip.stl", "--clip", "square.geojson", "--solid",
                                    "--max-error", "0.01", "hills.tif"});
    ASSERT_TRUE(clip.Succeeded()) << clip.Describe();
    for (const char* name : {"t11", "t12", "t21", "t22", "clip"}) {
        const std::string stl = std::string(name) + ".stl";
        const TRun info = Tool(folder.dir.Path(), {"prusa-slicer", "--info", stl});
        ASSERT_TRUE(info.Succeeded()) << name << ": " << info.Describe();
        EXPECT_NE(info.out.find("manifold = yes"), std::string::npos) << name << ": " << info.out;
        const TRun slice = Tool(folder.dir.Path(), {"prusa-slicer", "--export-gcode", "-o",
                                                    std::string(name) + ".gcode", stl});
        ASSERT_TRUE(slice.Succeeded()) << name << ": " << slice.Describe();
        const std::string gcode = fixture::ReadFile(folder.dir / (std::string(name) + ".gcode"));
        EXPECT_NE(gcode.find("G1 "), std::string::npos) << name;
    }
}

// A polygon whose corners are near the largest doubles takes in the whole map, as any polygon
// about it does.
TEST(TilesCliTest, APolygonAboutTheWholeMapKeepsEveryCell) {
    const Folder folder;
    const TRun huge = Program(folder.dir.Path(), {"--export", "huge.stl", "--clip", "huge.geojson",
                                                  "--max-error", "0.01", "hills.tif"});
    ASSERT_TRUE(huge.Succeeded()) << huge.Describe();
    const TRun plain = Program(folder.dir.Path(), {"--export", "plain.stl", "--below", "-1000",
                                                   "--max-error", "0.01", "hills.tif"});
    ASSERT_TRUE(plain.Succeeded()) << plain.Describe();
    EXPECT_EQ(fixture::ReadFile(folder.dir / "huge.stl"),
              fixture::ReadFile(folder.dir / "plain.stl"));
}

// A name without %c and %r in .3mf: one file whose model has the four tiles as its objects.
TEST(TilesCliTest, OneThreeMfHoldsTheTilesAsItsObjects) {
    if (!fixture::OnPath("unzip")) GTEST_SKIP() << "unzip is not installed (Debian: unzip)";
    const Folder folder;
    const TRun run = Program(folder.dir.Path(), With(SetArgs, {"--export", "all.3mf"}));
    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    const TRun model = Tool(folder.dir.Path(), {"unzip", "-p", "all.3mf", "3D/3dmodel.model"});
    ASSERT_TRUE(model.Succeeded()) << model.Describe();
    std::size_t objects = 0, items = 0;
    for (std::size_t at = 0; (at = model.out.find("<object ", at)) != std::string::npos; ++at)
        ++objects;
    for (std::size_t at = 0; (at = model.out.find("<item ", at)) != std::string::npos; ++at)
        ++items;
    EXPECT_EQ(objects, 4u);
    EXPECT_EQ(items, 4u);
}

struct Refusal {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* says;
};

class TilesRefusalTest : public ::testing::TestWithParam<Refusal> {};

// One line that says why, the status, and no file left behind.
TEST_P(TilesRefusalTest, SaysWhyAndWritesNothing) {
    const Folder folder;
    const TRun run = Program(folder.dir.Path(), GetParam().args);
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.Describe();
    EXPECT_NE(run.err.find(GetParam().says), std::string::npos) << run.err;
    EXPECT_EQ(
        fixture::Entries(folder.dir.Path()),
        (std::vector<std::string>{"far.geojson", "hills.tif", "huge.geojson", "square.geojson"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TilesRefusalTest,
    ::testing::Values(Refusal{"TilesWithoutTheirNames",
                              {"--export", "t.stl", "--tiles", "2x2", "hills.tif"},
                              2,
                              "--tiles needs a file name with %c and %r"},
                      Refusal{"MoreTilesThanCells",
                              {"--export", "t%c.stl", "--tiles", "50x1", "hills.tif"},
                              1,
                              "more tiles than the map has cells"},
                      Refusal{"ATileNotInTheSet",
                              {"--export", "t.stl", "--tiles", "2x2", "--tile", "3,1", "hills.tif"},
                              1,
                              "the tile asked for is not among the tiles"},
                      Refusal{"ATileWithoutANumber",
                              {"--export", "t.stl", "--tile", "2", "hills.tif"},
                              2,
                              "--tile \"2\": takes a tile's column and row"},
                      Refusal{
                          "NoClipFile",
                          {"--export", "c.stl", "--clip", "none.geojson", "hills.tif"},
                          1,
                          "Cannot cut \"hills.tif\" along \"none.geojson\": not a regular file"},
                      Refusal{"ARasterForAClip",
                              {"--export", "c.stl", "--clip", "hills.tif", "hills.tif"},
                              1,
                              "not a GeoJSON, KML, Shapefile or GeoPackage file"},
                      Refusal{"APolygonOffTheMap",
                              {"--export", "c.stl", "--clip", "far.geojson", "hills.tif"},
                              1,
                              "no cell of the map lies inside the polygon"},
                      Refusal{"EverythingUnderTheSea",
                              {"--export", "c.stl", "--below", "1000", "hills.tif"},
                              1,
                              "no cell keeps a height"},
                      Refusal{"LoweringWithoutADepth",
                              {"--export", "c.stl", "--lower-below", "5", "hills.tif"},
                              2,
                              "--lower-below \"5\": takes a height and a depth"}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
