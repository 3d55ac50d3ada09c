// --render's turntables, height colours and placed light, from outside: the program run as a
// script runs it, with no display server (EGL) and on this process's own Xvfb (Qt's GL), its
// files read back by Qt, by libwebp's demuxer and by Debian's webpmux.

#include "Fixtures.h"
#include "ProcessQt.h"
#include "VirtualDisplay.h"
#include "app/FrameOptions.h"
#include "mesh/Mesh.h"
#include "render/Colormap.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <webp/demux.h>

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

std::vector<std::string> Entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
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

// Frame k of a four-frame turn is the single frame a quarter turn k further on, byte for byte:
// frame 0 the --render of the same options; and no two frames are alike.
TEST_F(TurntableTest, FramesAreTheTurnsSingleFrames) {
    const ProgramRun turn = Run({"--render", "f-%03d.png", "--turntable", "4", "--roty", "10"});
    ASSERT_EQ(turn.exitCode, 0) << turn.err.toStdString();
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"f-000.png", "f-001.png", "f-002.png",
                                                             "f-003.png", "map.bmp"}));
    std::vector<QByteArray> frames;
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const std::string name = "single" + std::to_string(k) + ".png";
        const ProgramRun one =
            Run({"--render", QString::fromStdString(name), "--roty", QString::number(10 + 90 * k)});
        ASSERT_EQ(one.exitCode, 0) << one.err.toStdString();
        frames.push_back(Bytes(dir / ("f-00" + std::to_string(k) + ".png")));
        EXPECT_FALSE(frames.back().isEmpty());
        EXPECT_EQ(frames.back(), Bytes(dir / name));
    }
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b) EXPECT_NE(frames[a], frames[b]) << a << " " << b;
}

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

// ---- The animated WebP ----

struct DecodedAnimation {
    int width = 0, height = 0, loops = -1;
    std::vector<int> ends; // each frame's end in milliseconds
    std::vector<QImage> frames;
};

struct AnimDecoderDeleter {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

// Every frame composed on the canvas by libwebp's own animation decoder.
DecodedAnimation Decode(const QByteArray& file) {
    DecodedAnimation a;
    WebPData data{reinterpret_cast<const std::uint8_t*>(file.constData()),
                  static_cast<std::size_t>(file.size())};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return a;
    options.color_mode = MODE_BGRA;
    const std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder(
        WebPAnimDecoderNew(&data, &options));
    if (!decoder) return a;
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info)) return a;
    a.width = int(info.canvas_width);
    a.height = int(info.canvas_height);
    a.loops = int(info.loop_count);
    while (WebPAnimDecoderHasMoreFrames(decoder.get())) {
        std::uint8_t* pixels = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder.get(), &pixels, &timestamp)) break;
        // BGRA bytes are Format_ARGB32's words on a little-endian machine, which this is.
        a.frames.push_back(QImage(pixels, a.width, a.height, a.width * 4, QImage::Format_ARGB32)
                               .convertToFormat(QImage::Format_RGB32));
        a.ends.push_back(timestamp);
    }
    return a;
}

// What Debian's webpmux says of the file: its frame count and each frame's duration.
struct MuxInfo {
    int frames = -1;
    std::vector<int> durations;
    QString compression;
    QString text;
};

MuxInfo WebpmuxInfo(const std::filesystem::path& file) {
    const fixture::TResult r = fixture::RunTool({"webpmux", "-info", file.string()});
    MuxInfo info;
    if (!r.Succeeded()) return info;
    info.text = QString::fromStdString(r.out);
    static const QRegularExpression count(QStringLiteral("Number of frames: (\\d+)"));
    if (const auto m = count.match(info.text); m.hasMatch()) info.frames = m.captured(1).toInt();
    // "  1:  160   120    no        0        0       40       none    no    1234    lossless"
    static const QRegularExpression row(
        QStringLiteral("^\\s*\\d+:\\s+\\d+\\s+\\d+\\s+\\w+\\s+\\d+\\s+\\d+\\s+(\\d+)\\s+\\w+\\s+"
                       "\\w+\\s+\\d+\\s+(\\w+)"));
    for (const QString& line : info.text.split('\n'))
        if (const auto m = row.match(line); m.hasMatch()) {
            info.durations.push_back(m.captured(1).toInt());
            info.compression = m.captured(2);
        }
    return info;
}

bool HaveWebpmux() {
    return fixture::RunTool({"webpmux", "-version"}, std::chrono::seconds(30)).Succeeded();
}

struct WebpCase {
    const char* name;
    const char* fps;
    std::vector<int> durations; // whole milliseconds, adding up to the true running time
    friend void PrintTo(const WebpCase& c, std::ostream* os) { *os << c.name; }
};

class WebpTest : public TurntableTest, public ::testing::WithParamInterface<WebpCase> {};

// The lossless animation holds the turn's frames pixel for pixel, loops for ever, and keeps the
// asked frame time, as libwebp's demuxer and webpmux read it.
TEST_P(WebpTest, DecodesToTheTurnsFramesAtTheAskedFrameTime) {
    const WebpCase& c = GetParam();
    ASSERT_EQ(Run({"--render", "t.webp", "--turntable", "4", "--fps", c.fps}).exitCode, 0);
    ASSERT_EQ(Run({"--render", "f%d.png", "--turntable", "4"}).exitCode, 0);

    const DecodedAnimation a = Decode(Bytes(dir / "t.webp"));
    EXPECT_EQ(a.width, 160);
    EXPECT_EQ(a.height, 120);
    EXPECT_EQ(a.loops, 0);
    ASSERT_EQ(a.frames.size(), 4u);
    int end = 0;
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        end += c.durations[k];
        EXPECT_EQ(a.ends[k], end);
        const QImage png(
            QString::fromStdString((dir / ("f" + std::to_string(k) + ".png")).string()));
        EXPECT_TRUE(a.frames[k] == png.convertToFormat(QImage::Format_RGB32));
    }

    if (!HaveWebpmux()) GTEST_SKIP() << "webpmux (Debian's webp) is not installed";
    const MuxInfo info = WebpmuxInfo(dir / "t.webp");
    EXPECT_EQ(info.frames, 4) << info.text.toStdString();
    EXPECT_EQ(info.durations, c.durations) << info.text.toStdString();
    EXPECT_EQ(info.compression, QStringLiteral("lossless"));
}

INSTANTIATE_TEST_SUITE_P(FrameTimes, WebpTest,
                         ::testing::Values(WebpCase{"Fps25", "25", {40, 40, 40, 40}},
                                           WebpCase{"Fps24", "24", {42, 41, 42, 42}},
                                           WebpCase{"Fps3", "3", {333, 334, 333, 333}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(TurntableTest, QualityMakesTheWebpLossy) {
    if (!HaveWebpmux()) GTEST_SKIP() << "webpmux (Debian's webp) is not installed";
    ASSERT_EQ(Run({"--render", "t.webp", "--turntable", "3", "--quality", "50"}).exitCode, 0);
    const MuxInfo info = WebpmuxInfo(dir / "t.webp");
    EXPECT_EQ(info.frames, 3) << info.text.toStdString();
    EXPECT_EQ(info.compression, QStringLiteral("lossy")) << info.text.toStdString();
    EXPECT_EQ(Decode(Bytes(dir / "t.webp")).frames.size(), 3u);
}

// ---- PNG level ----

// Level 0 stores the pixels, every higher level is no larger, and each level's file holds the
// same picture.
TEST_F(TurntableTest, PngLevelTradesSizeForTheSamePicture) {
    std::vector<qsizetype> sizes;
    QImage first;
    for (int level : {0, 1, 6, 9}) {
        const QString name = QStringLiteral("l%1.png").arg(level);
        ASSERT_EQ(Run({"--render", name, "--png-level", QString::number(level)}).exitCode, 0);
        const QByteArray bytes = Bytes(dir / name.toStdString());
        sizes.push_back(bytes.size());
        const QImage image = QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32);
        if (first.isNull()) first = image;
        EXPECT_TRUE(image == first) << level;
    }
    EXPECT_GE(sizes[0], 160 * 120 * 3);
    EXPECT_LT(sizes[1], sizes[0] / 2);
    EXPECT_LE(sizes[2], sizes[1]);
    EXPECT_LE(sizes[3], sizes[2]);
    ASSERT_EQ(Run({"--render", "default.png"}).exitCode, 0);
    EXPECT_EQ(Bytes(dir / "default.png"), Bytes(dir / "l1.png"));
}

// ---- Height colours ----

struct RampCase {
    const char* name;
    TColor3f low, middle, high; // the published colours at 0, 0.5 and 1
    friend void PrintTo(const RampCase& c, std::ostream* os) { *os << c.name; }
};

// viridis and magma: matplotlib's _cm_listed.py entries 0, 128 and 255. terrain and gray:
// matplotlib's segments sampled at 0, 128 / 255 and 1, as its 256-entry table holds them.
const RampCase Ramps[] = {
    {"terrain", {0.2f, 0.2f, 0.6f}, {0.99607843f, 0.99498039f, 0.59788235f}, {1, 1, 1}},
    {"viridis",
     {0.267004f, 0.004874f, 0.329415f},
     {0.127568f, 0.566949f, 0.550556f},
     {0.993248f, 0.906157f, 0.143936f}},
    {"magma",
     {0.001462f, 0.000466f, 0.013866f},
     {0.716387f, 0.214982f, 0.475290f},
     {0.987053f, 0.991438f, 0.749504f}},
    {"gray", {0, 0, 0}, {0.50196078f, 0.50196078f, 0.50196078f}, {1, 1, 1}},
};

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

// Three flat bands, low, halfway and high, with as many grid points in each, so the middle band
// is exactly halfway: seen from above without light, each band shows its ramp colour.
TEST_P(RampTest, RenderedBandsShowTheRampsColours) {
    const RampCase& c = GetParam();
    fixture::TempDir dir;
    fixture::Save(dir / "bands.bmp", fixture::Encode(90, 90, {}, [](int x, int) {
                      const auto v = static_cast<std::uint8_t>(x < 30 ? 0 : x < 60 ? 100 : 200);
                      return RGB{v, v, v};
                  }));
    const ProgramRun r =
        Program({"--render", "b.png", "--size", "200x200", "--filled", "--grid", "9", "--relief",
                 "40", "--rotx", "90", "--distance", "14", "--colormap", c.name, "bands.bmp"},
                dir.Path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QImage image(QString::fromStdString((dir / "b.png").string()));
    ASSERT_FALSE(image.isNull());
    std::vector<std::pair<TColor3f, const char*>> bands = {{c.middle, "middle"}, {c.high, "high"}};
    // gray's lowest colour is the background's black, so its band would prove nothing.
    if (std::string(c.name) != "gray") bands.emplace_back(c.low, "low");
    for (const auto& [colour, where] : bands) {
        const int r8 = int(std::lround(colour.R * 255)), g8 = int(std::lround(colour.G * 255)),
                  b8 = int(std::lround(colour.B * 255));
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                count += std::abs(qRed(p) - r8) <= 1 && std::abs(qGreen(p) - g8) <= 1 &&
                         std::abs(qBlue(p) - b8) <= 1;
            }
        EXPECT_GT(count, 500) << where;
    }
}

// ---- The light ----

struct LightCase {
    const char* name;
    bool ridgeAlongRows; // a ridge running north-south, else east-west
    const char* azimuth;
    const char* spin;
    int brighter; // the side of the picture that is lit: 0 left, 1 right, 2 top, 3 bottom
    friend void PrintTo(const LightCase& c, std::ostream* os) { *os << c.name; }
};

class LightTest : public ::testing::TestWithParam<LightCase> {};

// A symmetric ridge seen from above (north up): the slope facing the light is the brighter, by
// the pixel sums of the two halves; a terrain turned half round takes its light with it.
TEST_P(LightTest, LitSlopeFacesTheLight) {
    const LightCase& c = GetParam();
    fixture::TempDir dir;
    const bool alongRows = c.ridgeAlongRows;
    fixture::Save(dir / "ridge.bmp", fixture::Encode(81, 81, {}, [alongRows](int x, int y) {
                      const int d = std::abs((alongRows ? x : y) - 40);
                      const auto v = static_cast<std::uint8_t>(std::max(0, 250 - 6 * d));
                      return RGB{v, v, v};
                  }));
    const ProgramRun r = Program(
        {"--render", "l.png",      "--size",  "200x200",     "--filled",   "--grid",   "41",
         "--relief", "40",         "--rotx",  "90",          "--distance", "14",       "--roty",
         c.spin,     "--light-az", c.azimuth, "--light-alt", "20",         "ridge.bmp"},
        dir.Path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QImage image(QString::fromStdString((dir / "l.png").string()));
    ASSERT_EQ(image.size(), QSize(200, 200));
    double sums[4] = {0, 0, 0, 0}; // left, right, top, bottom
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double v = qGray(image.pixel(x, y));
            sums[x < 100 ? 0 : 1] += v;
            sums[y < 100 ? 2 : 3] += v;
        }
    const int other = c.brighter ^ 1;
    EXPECT_GT(sums[c.brighter], 1.5 * sums[other]) << "left " << sums[0] << " right " << sums[1]
                                                   << " top " << sums[2] << " bottom " << sums[3];
}

INSTANTIATE_TEST_SUITE_P(Directions, LightTest,
                         ::testing::Values(LightCase{"FromTheRight", true, "90", "0", 1},
                                           LightCase{"FromTheLeft", true, "270", "0", 0},
                                           LightCase{"FromTheTop", false, "0", "0", 2},
                                           LightCase{"FromTheBottom", false, "180", "0", 3},
                                           LightCase{"FromTheRightTurnedHalfRound", true, "90",
                                                     "180", 0}),
                         [](const auto& p) { return std::string(p.param.name); });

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
    const auto before = Entries(dir.Path());
    const ProgramRun r = c.withFrame ? Run(c.args) : Program(c.args, dir.Path());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
    // The toolkit may warn first (an unset XDG_RUNTIME_DIR); the program's line is its own.
    const QStringList lines = r.err.split('\n').filter(QRegularExpression("^koberan3d: "));
    ASSERT_EQ(lines.size(), 1) << r.err.toStdString();
    EXPECT_TRUE(lines[0].contains(QString::fromUtf8(c.names))) << r.err.toStdString();
    EXPECT_EQ(Entries(dir.Path()), before);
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
