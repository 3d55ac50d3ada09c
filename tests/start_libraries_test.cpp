// The libraries each command line loads, read from the dynamic loader's own log of the program
// (LD_DEBUG=files): a lone --version loads no toolkit, a picture, a plain grey PNG and the help
// texts no GDAL, another raster GDAL; the help and a raster's exports the toolkit's core alone, no
// image library, GL or X; only a 3MF lib3mf and libzip, only a WebP libwebp (and an animation its
// muxer); and the answers stay the program's, whichever part gives them.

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

// The libraries a run may load, by the start of their sonames.
enum TLibrary : unsigned {
    Toolkit = 1U << 0U, // Qt's core library
    Gdal = 1U << 1U,
    Lib3mf = 1U << 2U,
    Zip = 1U << 3U,
    Webp = 1U << 4U,
    WebpMux = 1U << 5U,
    Drawing = 1U << 6U, // any of drawingLibraries
};

struct TSoname {
    TLibrary library;
    const char* prefix;
};

// "libwebp.so" is not the start of its muxer's soname nor of its demuxer's.
const TSoname Sonames[] = {{Toolkit, "libQt6Core.so"}, {Gdal, "libgdal.so"},
                           {Lib3mf, "lib3MF.so"},      {Zip, "libzip.so"},
                           {Webp, "libwebp.so"},       {WebpMux, "libwebpmux.so"}};

// What a window, a frame or a picture needs, and a command line that has none has no use for.
// (GDAL brings fontconfig and its fonts' libraries itself, for its PDF driver.)
const char* const drawingLibraries[] = {"libQt6Gui.so", "libQt6Widgets.so", "libQt6OpenGL.so",
                                        "libGL.so",     "libOpenGL.so",     "libGLX.so",
                                        "libEGL.so",    "libX11.so",        "libxcb.so"};

struct StartCase {
    const char* name;
    std::vector<std::string> args;
    unsigned loads;             // the libraries loaded, every other one not
    const char* out = nullptr;  // the whole standard output, where it is checked
    const char* made = nullptr; // a file the run writes
};

class StartLibrariesTest : public ::testing::TestWithParam<StartCase> {};

// The maps the runs read: a picture, a raster and a plain grey PNG.
void SaveMaps(const fs::path& dir) {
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
}

// The program run in DIR with ARGS, in English, with no display.
fixture::TCommand ProgramIn(const fs::path& dir, const std::vector<std::string>& args) {
    fixture::TCommand command;
    command.args = {KOBERAN_PROGRAM};
    command.args.insert(command.args.end(), args.begin(), args.end());
    command.folder = dir;
    command.display = fixture::TDisplay::None;
    command.english = true;
    return command;
}

TEST_P(StartLibrariesTest, EachModeLoadsWhatItNeeds) {
    const StartCase& c = GetParam();
    fixture::TempDir dir;
    SaveMaps(dir.Path());
    const fs::path logs = dir / "logs";
    fs::create_directory(logs);

    fixture::TCommand command = ProgramIn(dir.Path(), c.args);
    command.env["LD_DEBUG"] = "files";
    command.env["LD_DEBUG_OUTPUT"] = (logs / "ld").string();
    const fixture::TResult run = fixture::Run(command);

    ASSERT_TRUE(run.Succeeded()) << run.Describe();
    const std::string log = LoaderLog(logs);
    ASSERT_TRUE(Loaded(log, "libc.so.6")) << "no loader log in " << logs;
    for (const TSoname& soname : Sonames) {
        // GDAL brings libraries of its own (libwebp for its WebP driver), which tell nothing of
        // ours.
        if ((c.loads & Gdal) != 0 && (soname.library & (Toolkit | Gdal)) == 0) continue;
        EXPECT_EQ(Loaded(log, soname.prefix), (c.loads & soname.library) != 0) << soname.prefix;
    }
    bool drawing = false;
    for (const char* soname : drawingLibraries)
        if (Loaded(log, soname)) {
            drawing = true;
            EXPECT_TRUE((c.loads & Drawing) != 0) << soname << " loaded";
        }
    EXPECT_EQ(drawing, (c.loads & Drawing) != 0);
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
        StartCase{"Version", {"--version"}, 0, versionLine.c_str()},
        StartCase{"VersionShort", {"-v"}, 0, versionLine.c_str()},
        StartCase{"VersionSingleDash", {"-version"}, 0, versionLine.c_str()},
        StartCase{"VersionWithAMap", {"--version", "map.tif"}, Toolkit, versionLine.c_str()},
        StartCase{"Help", {"--help"}, Toolkit},
        StartCase{"PictureExport",
                  {"--export", "map.stl", "map.bmp"},
                  Toolkit | Drawing,
                  nullptr,
                  "map.stl"},
        StartCase{"PicturePrint",
                  {"--export", "print.stl", "--solid", "map.bmp"},
                  Toolkit | Drawing,
                  nullptr,
                  "print.stl"},
        StartCase{"PrintTo3mf",
                  {"--export", "print.3mf", "--solid", "map.bmp"},
                  Toolkit | Drawing | Lib3mf | Zip,
                  nullptr,
                  "print.3mf"},
        StartCase{
            "RasterExport", {"--export", "dem.stl", "map.tif"}, Toolkit | Gdal, nullptr, "dem.stl"},
        StartCase{"RasterPrint",
                  {"--export", "dem.stl", "--solid", "map.tif"},
                  Toolkit | Gdal,
                  nullptr,
                  "dem.stl"},
        StartCase{"PngExport", {"--export", "png.stl", "map.png"}, Toolkit, nullptr, "png.stl"},
        StartCase{"PngPrint",
                  {"--export", "png.stl", "--max-error", "0.01", "map.png"},
                  Toolkit,
                  nullptr,
                  "png.stl"},
        StartCase{"PngTo3mf",
                  {"--export", "png.3mf", "--solid", "map.png"},
                  Toolkit | Lib3mf | Zip,
                  nullptr,
                  "png.3mf"},
        StartCase{"RenderPng",
                  {"--render", "frame.png", "map.bmp"},
                  Toolkit | Drawing,
                  nullptr,
                  "frame.png"},
        StartCase{"RenderWebp",
                  {"--render", "map.webp", "map.bmp"},
                  Toolkit | Drawing | Webp,
                  nullptr,
                  "map.webp"},
        StartCase{"TurntableWebp",
                  {"--render", "turn.webp", "--turntable", "2", "map.bmp"},
                  Toolkit | Drawing | Webp | WebpMux,
                  nullptr,
                  "turn.webp"}),
    [](const auto& p) { return std::string(p.param.name); });

// A library loaded on demand that cannot be loaded: a file of its soname that is no library,
// found first on the library path, stands for one missing or broken.
struct UnloadableCase {
    const char* name;
    std::vector<std::string> args;
    const char* soname;  // the file that is no library
    const char* message; // what the error names
};

class UnloadableLibraryTest : public ::testing::TestWithParam<UnloadableCase> {};

// The mode fails as a failed write does: the reason on standard error, exit 1, and nothing
// written, not even in part.
TEST_P(UnloadableLibraryTest, FailsWithTheReasonAndWritesNothing) {
    const UnloadableCase& c = GetParam();
    fixture::TempDir dir;
    SaveMaps(dir.Path());
    const fs::path fake = dir / "fake";
    fs::create_directory(fake);
    std::ofstream(fake / c.soname) << "not a library\n";
    const auto before = std::distance(fs::directory_iterator(dir.Path()), {});

    fixture::TCommand command = ProgramIn(dir.Path(), c.args);
    command.env["LD_LIBRARY_PATH"] = fake.string();
    const fixture::TResult run = fixture::Run(command);

    EXPECT_TRUE(run.finished) << run.Describe();
    EXPECT_EQ(run.exitCode, 1) << run.Describe();
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find((fake / c.soname).string()), std::string::npos) << run.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), before);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, UnloadableLibraryTest,
    ::testing::Values(UnloadableCase{"Lib3mf",
                                     {"--export", "print.3mf", "--solid", "map.bmp"},
                                     KOBERAN_LIB3MF_SONAME,
                                     "lib3mf cannot be loaded (" KOBERAN_LIB3MF_SONAME ")"},
                      // lib3mf needs libzip itself: its load fails, naming libzip's file
                      UnloadableCase{"Zip",
                                     {"--export", "print.3mf", "--solid", "map.bmp"},
                                     KOBERAN_ZIP_SONAME,
                                     "lib3mf cannot be loaded (" KOBERAN_LIB3MF_SONAME ")"},
                      UnloadableCase{"WebpPicture",
                                     {"--render", "map.webp", "map.bmp"},
                                     KOBERAN_WEBP_SONAME,
                                     "libwebp cannot be loaded (" KOBERAN_WEBP_SONAME ")"},
                      UnloadableCase{"WebpAnimation",
                                     {"--render", "turn.webp", "--turntable", "2", "map.bmp"},
                                     KOBERAN_WEBPMUX_SONAME,
                                     "libwebpmux cannot be loaded (" KOBERAN_WEBPMUX_SONAME ")"}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
