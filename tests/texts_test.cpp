// What the command line says, word for word in both languages, as the binary says it: the lines
// people read most, whose wording is the point (a range said with the bounds it refuses, the
// options that make a refused format work, the window's line without a display, the help).

#include "Fixtures.h"
#include "Process.h"
#include "RasterFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

struct Language {
    const char* name;
    const char* locale; // LC_ALL
    bool russian;
};

constexpr Language Languages[] = {{"Russian", "ru_RU.UTF-8", true}, {"English", "C.UTF-8", false}};

fixture::TResult Program(const Language& language, const std::vector<std::string>& args,
                         const std::filesystem::path& folder) {
    fixture::TCommand command;
    command.args = {KOBERAN_PROGRAM};
    command.args.insert(command.args.end(), args.begin(), args.end());
    command.folder = folder;
    command.display = fixture::TDisplay::None;
    command.env = {{"LC_ALL", language.locale}, {"LANGUAGE", std::nullopt}};
    return fixture::Run(command);
}

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// Runs of spaces and line breaks as one space: the help's columns wrap where the terminal is.
std::string Flowed(const std::string& text) {
    std::string flowed;
    for (const char c : text)
        if (!(c == ' ' || c == '\n') || (!flowed.empty() && flowed.back() != ' '))
            flowed += (c == '\n' ? ' ' : c);
    return flowed;
}

struct LineCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* russian; // the first line on stderr
    const char* english;
};

const LineCase LineCases[] = {
    // 0 and 1 are refused as well as 1.5: the line says so
    {"ErrorOverTheOpenRange",
     {"--export", "o.stl", "--max-error", "1.5", "m.bmp"},
     2,
     "koberan3d: --max-error: ожидается число больше 0 и меньше 1, задано «1.5»",
     "koberan3d: --max-error: expected a number greater than 0 and less than 1, given \"1.5\""},
    {"ErrorAtTheOpenRangesBound",
     {"--export", "o.stl", "--max-error", "0", "m.bmp"},
     2,
     "koberan3d: --max-error: ожидается число больше 0 и меньше 1, задано «0»",
     "koberan3d: --max-error: expected a number greater than 0 and less than 1, given \"0\""},
    // a closed range says "from ... to"
    {"GridOutOfItsRange",
     {"--render", "o.png", "--grid", "3", "m.bmp"},
     2,
     "koberan3d: --grid: ожидается целое число от 5 до 255, задано «3»",
     "koberan3d: --grid: expected a whole number from 5 to 255, given \"3\""},
    // a print's format without a print option is a usage error naming what makes it work
    {"GlbWithoutAPrintOption",
     {"--export", "surf.glb", "m.bmp"},
     2,
     "koberan3d: --export: «surf.glb» — .glb пишется только из сетки для печати: задайте один из "
     "её параметров (--max-error, --triangles, --solid, --width-mm, --height-mm, --base-mm, "
     "--invert, --tiles, --tile, --tile-centered, --clip, --below, --lower-below) или запишите "
     "сетку как .obj, .ply, .stl",
     "koberan3d: --export: \"surf.glb\": .glb is written only from the print mesh: give one of its "
     "options (--max-error, --triangles, --solid, --width-mm, --height-mm, --base-mm, --invert, "
     "--tiles, --tile, --tile-centered, --clip, --below, --lower-below), "
     "or write the grid's mesh as .obj, .ply, .stl"},
    {"ThreeMfToStandardOutputWithoutAPrintOption",
     {"--export", "-", "--format", "3mf", "m.bmp"},
     2,
     "koberan3d: --format 3mf: этот формат пишется только из сетки для печати: задайте один из её "
     "параметров (--max-error, --triangles, --solid, --width-mm, --height-mm, --base-mm, "
     "--invert, --tiles, --tile, --tile-centered, --clip, --below, --lower-below) или формат "
     "сетки: obj, ply, stl",
     "koberan3d: --format 3mf: this format is written only from the print mesh: give one of its "
     "options (--max-error, --triangles, --solid, --width-mm, --height-mm, --base-mm, --invert, "
     "--tiles, --tile, --tile-centered, --clip, --below, --lower-below), "
     "or a grid format: obj, ply, stl"},
    // the window without any display server
    {"WindowWithoutADisplay",
     {},
     1,
     "koberan3d: Не удаётся открыть окно: нет дисплея: не задан дисплей X (DISPLAY). Для --render "
     "и --export дисплей не нужен.",
     "koberan3d: Cannot open the window: no display: no X display is set (DISPLAY). --render and "
     "--export need no display."},
};

class TextsTest : public ::testing::TestWithParam<Language> {
protected:
    fixture::TempDir dir;
};

TEST_P(TextsTest, LinesAreSaidWordForWord) {
    const Language& language = GetParam();
    for (const LineCase& c : LineCases) {
        SCOPED_TRACE(c.name);
        const fixture::TResult run = Program(language, c.args, dir.Path());
        ASSERT_TRUE(run.finished) << run.Describe();
        EXPECT_EQ(run.exitCode, c.exitCode) << run.Describe();
        EXPECT_EQ(FirstLine(run.err), language.russian ? c.russian : c.english);
    }
}

// A line a library below the command line gives, one of each kind: the same figures and names in
// the user's language. prefix: the line goes on with the C library's words, which are its own.
struct LibraryCase {
    const char* name;
    std::vector<std::string> args;
    const char* russian;
    const char* english;
    bool prefix = false;
};

const LibraryCase LibraryCases[] = {
    {"PrintTileNotAmongTheTiles",
     {"--export", "o.3mf", "--tiles", "2x2", "--tile", "3,3", "hills.tif"},
     "koberan3d: заданной плитки среди плиток нет.",
     "koberan3d: the tile asked for is not among the tiles."},
    {"ClipFileMissing",
     {"--export", "c.stl", "--clip", "none.geojson", "hills.tif"},
     "koberan3d: Нельзя вырезать «hills.tif» по «none.geojson»: это не обычный файл на этой "
     "машине.",
     "koberan3d: Cannot cut \"hills.tif\" along \"none.geojson\": not a regular file on this "
     "machine."},
    {"RasterBandNotThere",
     {"--export", "o.stl", "--band", "3", "hills.tif"},
     "koberan3d: hills.tif: канала 3 нет: каналов в растре — 1.",
     "koberan3d: hills.tif: band 3 is not there: the raster has 1 band."},
    {"FileInAMissingFolder",
     {"--export", "nofolder/o.stl", "hills.tif"},
     "koberan3d: Не удалось записать файл nofolder/o.stl: ",
     "koberan3d: Cannot write file nofolder/o.stl: ",
     true},
    {"BitmapNotValid",
     {"--export", "o.stl", "bad.bmp"},
     "koberan3d: Файл BMP повреждён.",
     "koberan3d: Bitmap image is not valid."},
};

TEST_P(TextsTest, LibraryLinesAreSaidInTheLanguage) {
    const Language& language = GetParam();
    fixture::TRaster hills;
    hills.width = 4;
    hills.height = 3;
    hills.transform = std::array<double, 6>{400000, 10, 0, 6000000, 0, -10};
    hills.epsg = 32633;
    hills.value = [](int x, int y) { return 100 + x + 2 * y; };
    fixture::Write(hills, dir / "hills.tif");
    std::ofstream(dir / "bad.bmp") << "BMxxxx";
    for (const LibraryCase& c : LibraryCases) {
        SCOPED_TRACE(c.name);
        const fixture::TResult run = Program(language, c.args, dir.Path());
        ASSERT_TRUE(run.finished) << run.Describe();
        EXPECT_EQ(run.exitCode, 1) << run.Describe();
        const std::string line = FirstLine(run.err);
        const std::string want = language.russian ? c.russian : c.english;
        EXPECT_EQ(c.prefix ? line.substr(0, want.size()) : line, want);
    }
}

// The usage line and the argument's name in the help are the language's; the frame's formats are
// the ones --render writes.
TEST_P(TextsTest, HelpNamesTheArgumentAndTheFramesFormats) {
    const Language& language = GetParam();
    const fixture::TResult help = Program(language, {"--help"}, dir.Path());
    ASSERT_EQ(help.exitCode, 0) << help.Describe();
    const std::string text = Flowed(help.out);
    const std::vector<std::string> wanted =
        language.russian
            ? std::vector<std::string>{"Использование: koberan3d [параметры] [ФАЙЛ]",
                                       "Аргументы: ФАЙЛ Карта высот: картинка BMP",
                                       "--render <OUT> Нарисовать кадр без окна и записать его в "
                                       "PNG, JPEG, BMP или WebP по расширению OUT (с --turntable "
                                       "— кадры)."}
            : std::vector<std::string>{"Usage: koberan3d [options] [FILE]",
                                       "Arguments: FILE The height map: a BMP picture",
                                       "--render <OUT> Draw a frame without a window and write it "
                                       "as PNG, JPEG, BMP or WebP by OUT's suffix (frames with "
                                       "--turntable)."};
    for (const std::string& line : wanted) EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(text.find(language.russian ? "FILE" : "ФАЙЛ"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Languages, TextsTest, ::testing::ValuesIn(Languages),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
