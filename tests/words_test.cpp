// The program's words: what a library or a file's name brings into a line is shown, never obeyed
// by the terminal; numbers are said as a person reads them; and heights, scales and positions
// that no terrain can be made of are refused as the map's fault, alike in every mode.

#include "Fixtures.h"
#include "Process.h"
#include "RasterFiles.h"
#include "app/ModeOutput.h"
#include "app/OptionReading.h"
#include "print/Print.h"
#include "raster/Raster.h"
#include "raster/TrueScale.h"
#include "source/HeightSource.h"

#include <QCoreApplication>

#include <gdal.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---- Control characters ----

struct VisibleCase {
    const char* name;
    QString text;
    QString shown;
    friend void PrintTo(const VisibleCase& c, std::ostream* os) { *os << c.name; }
};

class VisibleTest : public ::testing::TestWithParam<VisibleCase> {};

TEST_P(VisibleTest, ShowsEachControlAsAnEscapeAndKeepsTheRest) {
    EXPECT_EQ(Visible(GetParam().text).toStdString(), GetParam().shown.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, VisibleTest,
    ::testing::Values(
        VisibleCase{"Plain", "map 1.tif", "map 1.tif"},
        VisibleCase{"Cyrillic", QString::fromUtf8("карта.tif"), QString::fromUtf8("карта.tif")},
        // a backslash is no control: kept as it is
        VisibleCase{"Backslash", "a\\x1b.tif", "a\\x1b.tif"},
        VisibleCase{"TitleSequence", "\x1b]0;PWNED\x07.tif", "\\x1b]0;PWNED\\x07.tif"},
        VisibleCase{"ClearScreen", "a\x1b[2Jb", "a\\x1b[2Jb"},
        VisibleCase{"NewlineAndReturn", "one\ntwo\r", "one\\x0atwo\\x0d"},
        VisibleCase{"TabAndNul", QString::fromUtf8("a\tb") + QChar(0), "a\\x09b\\x00"},
        VisibleCase{"Delete", "del\x7f", "del\\x7f"},
        VisibleCase{"C1Controls", QString(QChar(0x9b)) + "2J" + QChar(0x85) + QChar(0x80),
                    "\\x9b2J\\x85\\x80"},
        // the first character after the C1 block is a letter
        VisibleCase{"AfterC1", QString(QChar(0xa0)) + QChar(0xe9),
                    QString(QChar(0xa0)) + QChar(0xe9)},
        VisibleCase{"LineSeparators", QString("a") + QChar(0x2028) + "b" + QChar(0x2029),
                    "a\\u2028b\\u2029"}),
    [](const auto& p) { return std::string(p.param.name); });

// What a mode's failure says on stderr: its line escaped, the usage lines after it as they are.
TEST(TellTest, AFailureIsOneLineAndTheUsageLinesStay) {
    ::testing::internal::CaptureStderr();
    const int status = RunMode([]() -> int {
        throw TModeFailure{2, QString::fromUtf8("m\x1b[2J\nx\xc2\x9b.tif: GDAL says\r\nmore"),
                           "Usage: a\nMore: b"};
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 2);
    EXPECT_EQ(err,
              "koberan3d: m\\x1b[2J\\x0ax\\x9b.tif: GDAL says\\x0d\\x0amore\nUsage: a\nMore: b\n");
}

// ---- Numbers ----

struct NumberCase {
    double value;
    const char* said;
};

class ReadableNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ReadableNumberTest, SaysWholeNumbersInAllTheirDigits) {
    EXPECT_EQ(ReadableNumber(GetParam().value).toStdString(), GetParam().said);
}

INSTANTIATE_TEST_SUITE_P(Numbers, ReadableNumberTest,
                         ::testing::Values(NumberCase{2147483647, "2147483647"},
                                           NumberCase{1e6, "1000000"}, NumberCase{-360, "-360"},
                                           NumberCase{0, "0"}, NumberCase{65535, "65535"},
                                           NumberCase{0.001, "0.001"}, NumberCase{1e-6, "1e-06"},
                                           NumberCase{0.1, "0.1"}, NumberCase{2.5, "2.5"},
                                           NumberCase{1e300, "1e+300"}));

// ---- Scales and positions no print has ----

struct ScaleCase {
    const char* name;
    CellSize cell;
    double highMetres;
    double widthMm;
    double exaggeration;
    bool plausible;
    friend void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }
};

class ImplausibleScaleTest : public ::testing::TestWithParam<ScaleCase> {};

// 11 columns of the cell across widthMm: 1 : 10 x cell (m) x 1000 / widthMm.
TEST_P(ImplausibleScaleTest, IsRefusedRatherThanPrinted) {
    const ScaleCase& c = GetParam();
    const auto scale = [&] {
        return TrueScale(c.cell, 11, 11, 0, c.highMetres, c.widthMm, c.exaggeration);
    };
    if (c.plausible)
        EXPECT_NO_THROW(scale());
    else
        EXPECT_THROW(scale(), ImplausibleScale);
}

INSTANTIATE_TEST_SUITE_P(
    Scales, ImplausibleScaleTest,
    ::testing::Values(ScaleCase{"Ordinary", {30, 30}, 1000, 100, 1, true},
                      ScaleCase{"NearTheLargest", {0.9999e10, 1e10}, 1, 100, 1, true},
                      ScaleCase{"OverTheLargest", {1.0001e10, 1e10}, 1, 100, 1, false},
                      ScaleCase{"HugeCells", {1e300, 1e300}, 1, 100, 1, false},
                      ScaleCase{"NearTheSmallest", {1.0001e-14, 1e-14}, 1e-12, 100, 1, true},
                      ScaleCase{"UnderTheSmallest", {0.9999e-14, 1e-14}, 1e-12, 100, 1, false},
                      ScaleCase{"TinyCells", {1e-300, 1e-300}, 1000, 100, 1, false},
                      // a plausible scale, and a relief at it beyond any number
                      ScaleCase{"ReliefPastADouble", {1, 1}, 1e300, 1e6, 1e6, false}),
    [](const auto& p) { return std::string(p.param.name); });

// A scale that holds, and heights at it that the mesh's floats do not: the map's fault, not the
// writer's.
TEST(PrintGeometryTest, PositionsBeyondAFloatAreTheMapsError) {
    HeightSource source;
    source.kind = HeightSource::Kind::Raster;
    source.field.width = source.field.height = 3;
    source.field.z = {0, 1e29f, 0, 1e29f, 0, 1e29f, 0, 1e29f, 0};
    source.range = {0, 1e29f};
    source.cellSize = CellSize{1, 1};
    source.metresPerHeight = 1;
    PrintRequest request;
    request.source = std::move(source);
    request.maxError = 0.01;
    request.frame = PrintFrame{1e6, 10, 2, false};
    request.zExaggeration = 1e6;
    request.format = TMeshFormat::Stl;
    try {
        MakePrint(std::move(request));
        ADD_FAILURE() << "made";
    } catch (const PrintError& error) {
        EXPECT_EQ(error.kind, PrintError::Kind::Geometry) << error.what();
        EXPECT_NE(std::string(error.what()).find("the map's"), std::string::npos);
    }
}

// ---- Heights no terrain can be made of, in the map source and in every mode ----

struct Raster {
    GDALDataType type = GDT_Float32;
    std::function<double(int x, int y)> value; // none for x + 10 y
    std::optional<double> nodata;
    double scale = 1, offset = 0;
};

// An 8 x 8 GeoTIFF of 30 m UTM cells.
void Write(const Raster& r, const fs::path& path) {
    fixture::TRaster t;
    t.width = t.height = 8;
    t.type = r.type;
    t.value = r.value ? r.value : [](int x, int y) { return x + 10.0 * y; };
    t.nodata = r.nodata;
    t.scale = r.scale;
    t.offset = r.offset;
    t.transform = std::array<double, 6>{500000, 30, 0, 5000000, 0, -30};
    t.epsg = 32633;
    fixture::Write(t, path);
}

struct HeightsCase {
    const char* name;
    Raster raster;
    const char* said; // what the line says after the map's name, in every mode
    friend void PrintTo(const HeightsCase& c, std::ostream* os) { *os << c.name; }
};

class UnusableHeightsTest : public ::testing::TestWithParam<HeightsCase> {};

fixture::TResult RunProgram(const fs::path& folder, const std::vector<std::string>& args) {
    return fixture::RunHeadless(KOBERAN_PROGRAM, folder, args);
}

// The frame, the grid export and the print export each end with 1 and the same one line, and
// write nothing.
TEST_P(UnusableHeightsTest, IsRefusedAlikeByEveryMode) {
    const HeightsCase& c = GetParam();
    const fixture::TempDir dir;
    Write(c.raster, dir / "m.tif");
    const std::string line = "koberan3d: m.tif: " + std::string(c.said) + ".\n";
    for (const std::vector<std::string>& mode : {std::vector<std::string>{"--render", "o.png"},
                                                 {"--export", "o.stl"},
                                                 {"--export", "o.3mf", "--solid"}}) {
        std::vector<std::string> args = mode;
        args.push_back("m.tif");
        const fixture::TResult run = RunProgram(dir.Path(), args);
        SCOPED_TRACE(mode[1]);
        EXPECT_EQ(run.exitCode, 1) << run.Describe();
        EXPECT_EQ(run.err, line);
        EXPECT_FALSE(fs::exists(dir / mode[1]));
    }
}

constexpr const char* heightsBeyond =
    "the map's heights are not finite numbers or beyond 10^30 either way (after the band's "
    "scale and offset): there is no terrain to make of them";

INSTANTIATE_TEST_SUITE_P(
    Rasters, UnusableHeightsTest,
    ::testing::Values(
        // heights 1e38 .. 8e39: infinite as floats
        HeightsCase{"ScaleAndOffsetToInfinity", {GDT_Float32, {}, {}, 1e38, 1e38}, heightsBeyond},
        HeightsCase{"OffsetDownToMinusInfinity", {GDT_Float32, {}, {}, 1, -1e39}, heightsBeyond},
        // finite floats, past what their differences hold
        HeightsCase{"ScaleBeyondTenToTheThirty", {GDT_Float32, {}, {}, 1e31, 0}, heightsBeyond},
        HeightsCase{"ValuesNearTenToTheThreeHundred",
                    {GDT_Float64, [](int x, int) { return 1e300 * (1 + x); }, -9999.0},
                    "the map's values are beyond the range a height is read in (at most "
                    "3.4e+38 either way): no cell has a height to show"},
        // what only nodata is, is still said as that
        HeightsCase{"EveryCellNodata",
                    {GDT_Float64, [](int, int) { return -9999.0; }, -9999.0},
                    "all 64 cells are nodata: there is no height to show"}),
    [](const auto& p) { return std::string(p.param.name); });

// The map source's side of the same: the kind a caller tells by.
TEST(MapErrorTest, TheSourceTellsOutOfRangeFromNodata) {
    const fixture::TempDir dir;
    Write({GDT_Float32, {}, {}, 1e38, 1e38}, dir / "inf.tif");
    Write({GDT_Float64, [](int, int) { return -1e300; }, 0.0}, dir / "far.tif");
    const auto kindOf = [](const fs::path& path) {
        try {
            ReadHeightSource(path.string());
        } catch (const MapError& error) {
            return int(error.kind);
        }
        return -1;
    };
    EXPECT_EQ(kindOf(dir / "inf.tif"), int(MapError::Kind::HeightsOutOfRange));
    EXPECT_EQ(kindOf(dir / "far.tif"), int(MapError::Kind::ValuesOutOfRange));
}

// Names and a library's text with controls in them: one line, each control escaped.
TEST(ProgramWordsTest, ANameWithControlsIsSaidOnOneLine) {
    const fixture::TempDir dir;
    const std::string missing = "m\x1b]0;PWNED\x07\x1b[2Jz\nnext\xc2\x9bline\x7f.tif";
    const std::string text = "n\x1b[2J\ny.tif";
    std::ofstream(dir / text) << "no raster\n";
    for (const std::string& name : {missing, text}) {
        const fixture::TResult run = RunProgram(dir.Path(), {"--export", "o.stl", name});
        EXPECT_EQ(run.exitCode, 1) << run.Describe();
        ASSERT_FALSE(run.err.empty());
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("\xc2\x9b"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\x7f'), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("\\x1b[2J"), std::string::npos) << run.err;
    }
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("koberan3d"));
    return RUN_ALL_TESTS();
}
