// The libraries each command line loads, read from the dynamic loader's own log of the program
// (LD_DEBUG=files): a lone --version loads no toolkit, a picture, a plain grey PNG and the help
// texts no GDAL, another raster GDAL; the help and a raster's exports the toolkit's core alone, no
// image library, GL or X; and the answers stay the program's, whichever part gives them.

#include "Fixtures.h"
#include "Process.h"
#include "RasterFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Everything the loader logged, of the program and of any child it started.
std::string LoaderLog(const fs::path& folder) {
    std::string log;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("ld.", 0) != 0) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        log.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return log;
}

bool Loaded(const std::string& log, const std::string& soname) {
    return log.find("file=" + soname) != std::string::npos;
}

// What a window, a frame or a picture needs, and a command line that has none has no use for.
// (GDAL brings fontconfig and its fonts' libraries itself, for its PDF driver.)
const char* const drawingLibraries[] = {"libQt6Gui.so", "libQt6Widgets.so", "libQt6OpenGL.so",
                                        "libGL.so",     "libOpenGL.so",     "libGLX.so",
                                        "libEGL.so",    "libX11.so",        "libxcb.so"};

struct StartCase {
    const char* name;
    std::vector<std::string> args;
    bool toolkit;               // Qt's core library loaded
    bool gdal;                  // GDAL loaded
    bool drawing;               // any of drawingLibraries loaded
    const char* out = nullptr;  // the whole standard output, where it is checked
    const char* made = nullptr; // a file the run writes
};

class StartLibrariesTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartLibrariesTest, EachModeLoadsWhatItNeeds) {
    const StartCase& c = GetParam();
    fixture::TempDir dir;
    bmpfile::Save(dir / "map.bmp", bmpfile::Encode(9, 7, {}, [](int x, int y) {
                      const auto grey = std::uint8_t(20 * x + 7 * y);
                      return bmpfile::RGB{grey, grey, grey};
                  }));
    fixture::TRaster raster;
    raster.width = 9;
    raster.height = 7;
    raster.value = [](int x, int y) { return 100.0 + 3 * x + 2 * y; };
    fixture::Write(raster, dir / "map.tif");
    fixture::TRaster png = raster;
    png.driver = "PNG";
    png.type = GDT_UInt16;
    png.value = [](int x, int y) { return 1000.0 + 300 * x + 200 * y; };
    fixture::Write(png, dir / "map.png");
    const fs::path logs = dir / "logs";
    fs::create_directory(logs);

    fixture::TCommand command;
    command.args = {KOBERAN_PROGRAM};
    command.args.insert(command.args.end(), c.args.begin(), c.args.end());
    command.folder = dir.Path();
    command.display = fixture::TDisplay::None;
    command.english = true;
    command.env["LD_DEBUG"] = "files";
    command.env["LD_DEBUG_OUTPUT"] = (logs / "ld").string();
    const fixture::TResult run = fixture::Run(command);

    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    const std::string log = LoaderLog(logs);
    ASSERT_TRUE(Loaded(log, "libc.so.6")) << "no loader log in " << logs;
    EXPECT_EQ(Loaded(log, "libQt6Core.so"), c.toolkit);
    EXPECT_EQ(Loaded(log, "libgdal.so"), c.gdal);
    bool drawing = false;
    for (const char* soname : drawingLibraries)
        if (Loaded(log, soname)) {
            drawing = true;
            EXPECT_TRUE(c.drawing) << soname << " loaded";
        }
    EXPECT_EQ(drawing, c.drawing);
    if (c.out) {
        EXPECT_EQ(run.out, c.out);
    }
    if (c.made) {
        EXPECT_GT(fs::file_size(dir / c.made), 84u);
    }
}

const std::string versionLine = "koberan3d " KOBERAN_VERSION "\n";

// A version asked for with anything else is the program's to answer: the same line.
INSTANTIATE_TEST_SUITE_P(
    Modes, StartLibrariesTest,
    ::testing::Values(
        StartCase{"Version", {"--version"}, false, false, false, versionLine.c_str()},
        StartCase{"VersionShort", {"-v"}, false, false, false, versionLine.c_str()},
        StartCase{"VersionSingleDash", {"-version"}, false, false, false, versionLine.c_str()},
        StartCase{
            "VersionWithAMap", {"--version", "map.tif"}, true, false, false, versionLine.c_str()},
        StartCase{"Help", {"--help"}, true, false, false},
        StartCase{"PictureExport",
                  {"--export", "map.stl", "map.bmp"},
                  true,
                  false,
                  true,
                  nullptr,
                  "map.stl"},
        StartCase{"PicturePrint",
                  {"--export", "print.stl", "--solid", "map.bmp"},
                  true,
                  false,
                  true,
                  nullptr,
                  "print.stl"},
        StartCase{"RasterExport",
                  {"--export", "dem.stl", "map.tif"},
                  true,
                  true,
                  false,
                  nullptr,
                  "dem.stl"},
        StartCase{"RasterPrint",
                  {"--export", "dem.stl", "--solid", "map.tif"},
                  true,
                  true,
                  false,
                  nullptr,
                  "dem.stl"},
        StartCase{"PngExport",
                  {"--export", "png.stl", "map.png"},
                  true,
                  false,
                  false,
                  nullptr,
                  "png.stl"},
        StartCase{"PngPrint",
                  {"--export", "png.stl", "--max-error", "0.01", "map.png"},
                  true,
                  false,
                  false,
                  nullptr,
                  "png.stl"}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
