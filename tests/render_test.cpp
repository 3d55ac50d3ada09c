// The render library, --render's frames and the turntable in process, on EGL's surfaceless GL:
// no display server, no window, none of the window's state. The mode's library calls
// (RunRender, RunTurntable, BuildModeTerrain) take the options as the command line would give
// them; their files are read back by Qt, by libwebp's demuxer and by Debian's webpmux. What the
// program says and how it ends is turntable_test.cpp's and dem_test.cpp's.

#include "ConeFixture.h"
#include "Fixtures.h"
#include "Process.h"
#include "PublishedRamps.h"
#include "RasterFiles.h"
#include "SampleDemFacts.h"
#include "app/FrameOptions.h"
#include "app/ModeTerrain.h"
#include "app/RenderMode.h"
#include "app/Turntable.h"
#include "meshio/MeshFormat.h"
#include "meshio/WriteMesh.h"
#include "render/Colormap.h"
#include "render/ImageFile.h"
#include "render/Light.h"
#include "render/Terrain.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <webp/demux.h>
#include <webp/mux.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using fixture::Write;

namespace {

// A small picture with a ridge, a pit and colours that change across it, so that a turn, a tilt
// or a light shows in the frame.
TBitmap Ridge() {
    return TBitmap::FromPixels(48, 40, [](int x, int y) {
        const double r = std::hypot(x - 20.0, y - 18.0);
        const auto h = static_cast<std::uint8_t>(std::clamp(250 - 9 * r + 3 * (x % 7), 0.0, 255.0));
        return TRGB{h, static_cast<std::uint8_t>(255 - h), static_cast<std::uint8_t>(4 * x)};
    });
}

std::unique_ptr<TGLMesh1> RidgeTerrain(bool filled) {
    TSceneOptions options;
    options.grid = 33;
    options.relief = 40;
    options.filled = filled;
    options.smooth = true;
    return BuildTerrain(options, Ridge());
}

QImage Frame(QSize size, const TGLMesh1& terrain, const TView& view) {
    const OffscreenResult frame = RenderFrame(size, terrain, view, OffscreenGL::EglSurfaceless);
    EXPECT_TRUE(frame.error.isEmpty()) << frame.error.toStdString();
    return frame.image;
}

TEST(RenderFrame, EachPartOfTheViewChangesTheFrameAndTheSameViewGivesTheSameFrame) {
    const std::unique_ptr<TGLMesh1> terrain = RidgeTerrain(true);
    const QSize size(160, 120);
    TView view;
    view.tilt = 40;
    view.spin = 20;
    view.distance = 9;
    view.lighting = true;
    view.light = TVector3f{0.5f, 0.7f, -0.5f};
    const QImage base = Frame(size, *terrain, view);
    ASSERT_FALSE(base.isNull());
    EXPECT_EQ(Frame(size, *terrain, view), base);

    struct Change {
        const char* what;
        void (*apply)(TView&);
    };
    const Change changes[] = {
        {"tilt", [](TView& v) { v.tilt += 15; }},
        {"spin", [](TView& v) { v.spin += 30; }},
        {"distance", [](TView& v) { v.distance -= 2; }},
        {"lighting", [](TView& v) { v.lighting = false; }},
        {"light",
         [](TView& v) {
             v.light = TVector3f{-0.6f, 0.5f, 0.6f};
         }},
    };
    for (const Change& c : changes) {
        TView changed = view;
        c.apply(changed);
        EXPECT_NE(Frame(size, *terrain, changed), base) << c.what;
    }
}

// The turntable draws each frame on one context, turning only the view's spin: frame k is the
// single frame of the view turned by k * 360 / N, the first the view itself.
TEST(Turntable, FrameKIsTheSingleFrameOfTheViewTurnedByKTurnsOverN) {
    const fixture::TempDir dir;
    TCommandLine options;
    options.mode = TCommandLine::Mode::Render;
    options.size = QSize(96, 72);
    options.output = QString::fromStdString((dir / "turn-%02d.png").string());
    options.frames.turntable = 5;
    options.frames.pattern = ParseFramePattern(options.output);
    ASSERT_TRUE(options.frames.pattern);
    const std::unique_ptr<TGLMesh1> terrain = RidgeTerrain(false);
    TView view;
    view.tilt = 35;
    view.spin = 100;
    ASSERT_EQ(RunTurntable(options, *terrain, view), 0);
    for (int k = 0; k < 5; ++k) {
        const QImage written(FrameFileName(*options.frames.pattern, k));
        ASSERT_FALSE(written.isNull()) << k;
        TView turned = view;
        turned.spin = static_cast<float>(100 + std::fmod(k * 72.0, 360.0));
        EXPECT_EQ(written.convertToFormat(QImage::Format_RGB32),
                  Frame(options.size, *terrain, turned))
            << "frame " << k;
    }
}

TEST(ImageFile, PngKeepsThePixelsAtEveryLevelAndAnUnknownFormatSaysWhy) {
    const std::unique_ptr<TGLMesh1> terrain = RidgeTerrain(true);
    TView view;
    view.tilt = 50;
    const QImage frame = Frame(QSize(64, 48), *terrain, view);
    QByteArray sizes[2];
    for (const int level : {0, 9}) {
        QString error;
        const QByteArray bytes = EncodeImage(frame, "png", -1, level, error);
        ASSERT_FALSE(bytes.isEmpty()) << error.toStdString();
        EXPECT_EQ(QImage::fromData(bytes, "png").convertToFormat(QImage::Format_RGB32), frame);
        sizes[level == 9] = bytes;
    }
    EXPECT_LT(sizes[1].size(), sizes[0].size()) << "zlib level 9 is no smaller than level 0";

    QString error;
    EXPECT_TRUE(EncodeImage(frame, "nonsense", -1, 1, error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

// libwebp's muxer given every frame at once, as the animation was made before it was streamed:
// what the chunks written one at a time must come to, byte for byte.
QByteArray MuxedAtOnce(QSize size, const std::vector<QByteArray>& frames, double fps) {
    WebPMux* mux = WebPMuxNew();
    const WebPMuxAnimParams params{0xff000000u, 0};
    EXPECT_EQ(WebPMuxSetCanvasSize(mux, size.width(), size.height()), WEBP_MUX_OK);
    EXPECT_EQ(WebPMuxSetAnimationParams(mux, &params), WEBP_MUX_OK);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        WebPMuxFrameInfo frame{};
        frame.bitstream = {reinterpret_cast<const std::uint8_t*>(frames[k].constData()),
                           static_cast<std::size_t>(frames[k].size())};
        frame.id = WEBP_CHUNK_ANMF;
        frame.duration = FrameTimestamp(int(k) + 1, fps) - FrameTimestamp(int(k), fps);
        frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
        frame.blend_method = WEBP_MUX_NO_BLEND;
        EXPECT_EQ(WebPMuxPushFrame(mux, &frame, 1), WEBP_MUX_OK);
    }
    WebPData assembled;
    WebPDataInit(&assembled);
    EXPECT_EQ(WebPMuxAssemble(mux, &assembled), WEBP_MUX_OK);
    QByteArray bytes(reinterpret_cast<const char*>(assembled.bytes), qsizetype(assembled.size));
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return bytes;
}

// The header and the frames' chunks, each made on its own, in order: the animation.
QByteArray Streamed(QSize size, const std::vector<QByteArray>& frames, double fps) {
    QString error;
    QByteArray chunks;
    TWebpAnimationFrame first;
    unsigned char flags = 0;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        TWebpAnimationFrame frame = WebpAnimationFrame(size, frames[k], int(k), fps, error);
        EXPECT_FALSE(frame.chunk.isEmpty()) << error.toStdString();
        flags |= WebpHeadFlags(frame);
        chunks += frame.chunk;
        if (k == 0) first = std::move(frame);
    }
    const QByteArray header = WebpAnimationHeader(first, chunks.size(), flags, error);
    EXPECT_FALSE(header.isEmpty()) << error.toStdString();
    return header + chunks;
}

// Durations are whole milliseconds that add up to the true running time: 7 frames at 24 frames
// a second last 292 ms (7000 / 24 = 291.67), not 7 x 42. Written a frame at a time, lossless or
// lossy, the file is the one the muxer makes of all the frames at once.
TEST(ImageFile, AnAnimationWrittenAFrameAtATimeIsTheMuxersAndAddsUpToItsRunningTime) {
    QImage picture(32, 24, QImage::Format_RGB32);
    for (const int quality : {-1, 70}) {
        SCOPED_TRACE("quality " + std::to_string(quality));
        std::vector<QByteArray> frames;
        for (int k = 0; k < 7; ++k) {
            picture.fill(qRgb(30 * k, 255 - 30 * k, 90));
            picture.setPixel(k, k, qRgb(255, 255, 255)); // frames of different lengths
            QString error;
            frames.push_back(EncodeWebpFrame(picture, quality, error));
            ASSERT_FALSE(frames.back().isEmpty()) << error.toStdString();
        }
        const QByteArray animation = Streamed(picture.size(), frames, 24);
        EXPECT_EQ(animation, MuxedAtOnce(picture.size(), frames, 24));

        const WebPData data{reinterpret_cast<const std::uint8_t*>(animation.constData()),
                            static_cast<std::size_t>(animation.size())};
        WebPDemuxer* demux = WebPDemux(&data);
        ASSERT_NE(demux, nullptr);
        EXPECT_EQ(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH), 32u);
        EXPECT_EQ(WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT), 7u);
        EXPECT_EQ(WebPDemuxGetI(demux, WEBP_FF_LOOP_COUNT), 0u);
        int total = 0;
        std::vector<int> durations;
        WebPIterator it;
        for (int ok = WebPDemuxGetFrame(demux, 1, &it); ok; ok = WebPDemuxNextFrame(&it)) {
            durations.push_back(it.duration);
            total += it.duration;
        }
        WebPDemuxReleaseIterator(&it);
        WebPDemuxDelete(demux);
        EXPECT_EQ(durations, (std::vector<int>{42, 41, 42, 42, 41, 42, 42}));
        EXPECT_EQ(total, 292);
    }
}

// A header for frames past the 4 GiB a RIFF file can say is refused, not wrapped round.
TEST(ImageFile, AnAnimationOver4GiBIsRefused) {
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(qRgb(10, 20, 30));
    QString error;
    const QByteArray bytes = EncodeWebpFrame(picture, -1, error);
    const TWebpAnimationFrame frame = WebpAnimationFrame(picture.size(), bytes, 0, 24, error);
    ASSERT_FALSE(frame.chunk.isEmpty()) << error.toStdString();
    // libwebp's largest RIFF payload, the header's own bytes after the RIFF size included
    constexpr unsigned long long largest = 0xfffffff6ULL;
    const auto own = static_cast<unsigned long long>(frame.head.size()) - 8;
    const QByteArray header = WebpAnimationHeader(frame, largest - own, 0, error);
    ASSERT_EQ(header.size(), frame.head.size()) << error.toStdString();
    const auto* riff = reinterpret_cast<const unsigned char*>(header.constData()) + 4;
    EXPECT_EQ(riff[0] | riff[1] << 8 | riff[2] << 16 | (unsigned long long)(riff[3]) << 24,
              largest);
    error.clear();
    EXPECT_TRUE(WebpAnimationHeader(frame, largest - own + 2, 0, error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

// ---- --render's options as the library takes them

// --render OUTPUT --size WxH MAP: the start's view, the format by the output's suffix and, for a
// turntable, its frame pattern, as the command line sets them.
TCommandLine RenderOptions(const fs::path& map, const fs::path& output, QSize size,
                           int turntable = 0) {
    TCommandLine options;
    options.mode = TCommandLine::Mode::Render;
    options.scene.map = QString::fromStdString(map.string());
    options.output = QString::fromStdString(output.string());
    options.size = size;
    options.frames.turntable = turntable;
    const std::optional<TFrameFormat> format = FrameFormatOfName(options.output);
    EXPECT_TRUE(format) << output;
    options.frames.format = format.value_or(TFrameFormat::Png);
    if (turntable > 0 && options.frames.format != TFrameFormat::Webp)
        options.frames.pattern = ParseFramePattern(options.output);
    return options;
}

// Seen from straight above (--rotx 90), filled.
TCommandLine FromAbove(const fs::path& map, const fs::path& output, QSize size) {
    TCommandLine options = RenderOptions(map, output, size);
    options.scene.filled = true;
    options.scene.rotX = 90;
    return options;
}

// --light-az AZ --light-alt ALT: the light placed, and so lighting on.
void PlaceLight(TCommandLine& options, double azimuth, double altitude) {
    options.frames.light = LightDirection(azimuth, altitude);
    options.scene.lit = true;
}

QByteArray FileBytes(const fs::path& path) {
    QFile file(QString::fromStdString(path.string()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The frame --render writes with the options, read back.
QImage Rendered(const TCommandLine& options) {
    EXPECT_EQ(RunRender(options, OffscreenGL::EglSurfaceless), 0);
    return QImage(options.output).convertToFormat(QImage::Format_RGB32);
}

// ---- turntables of a picture

// Asymmetric in both directions: a slope rising to the east and a bump in the north-west, so
// that every quarter turn looks different.
fixture::Bytes Asymmetric() {
    return fixture::Encode(64, 48, {}, [](int x, int y) {
        const double bump = 120 * std::exp(-((x - 14) * (x - 14) + (y - 10) * (y - 10)) / 60.0);
        const auto v = static_cast<std::uint8_t>(std::min(255.0, 40 + 2 * x + bump));
        return fixture::RGB{v, static_cast<std::uint8_t>(200 - y * 3),
                            static_cast<std::uint8_t>(x * 3)};
    });
}

// --size 160x120 --filled --lit --grid 33 map.bmp, the turntable tests' frame.
class TurntableFrames : public ::testing::Test {
protected:
    void SetUp() override { fixture::Save(dir / "map.bmp", Asymmetric()); }
    TCommandLine Options(const std::string& output, int turntable = 0) const {
        TCommandLine options = RenderOptions(dir / "map.bmp", dir / output, {160, 120}, turntable);
        options.scene.filled = true;
        options.scene.lit = true;
        options.scene.grid = 33;
        return options;
    }
    fixture::TempDir dir;
};

// Frame k of a four-frame turn is the single frame a quarter turn k further on, byte for byte:
// frame 0 the --render of the same options; and no two frames are alike.
TEST_F(TurntableFrames, FramesAreTheTurnsSingleFrames) {
    TCommandLine turn = Options("f-%03d.png", 4);
    turn.scene.rotY = 10;
    ASSERT_EQ(RunRender(turn, OffscreenGL::EglSurfaceless), 0);
    EXPECT_EQ(
        fixture::Entries(dir.Path()),
        (std::vector<std::string>{"f-000.png", "f-001.png", "f-002.png", "f-003.png", "map.bmp"}));
    std::vector<QByteArray> frames;
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const std::string name = "single" + std::to_string(k) + ".png";
        TCommandLine one = Options(name);
        one.scene.rotY = static_cast<float>(10 + 90 * k);
        ASSERT_EQ(RunRender(one, OffscreenGL::EglSurfaceless), 0);
        frames.push_back(FileBytes(dir / ("f-00" + std::to_string(k) + ".png")));
        EXPECT_FALSE(frames.back().isEmpty());
        EXPECT_EQ(frames.back(), FileBytes(dir / name));
    }
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b) EXPECT_NE(frames[a], frames[b]) << a << " " << b;
}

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

MuxInfo WebpmuxInfo(const fs::path& file) {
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
    double fps;
    std::vector<int> durations; // whole milliseconds, adding up to the true running time
    friend void PrintTo(const WebpCase& c, std::ostream* os) { *os << c.name; }
};

class WebpTest : public TurntableFrames, public ::testing::WithParamInterface<WebpCase> {};

// The lossless animation holds the turn's frames pixel for pixel, loops for ever, and keeps the
// asked frame time, as libwebp's demuxer and webpmux read it.
TEST_P(WebpTest, DecodesToTheTurnsFramesAtTheAskedFrameTime) {
    const WebpCase& c = GetParam();
    TCommandLine webp = Options("t.webp", 4);
    webp.frames.fps = c.fps;
    ASSERT_EQ(RunRender(webp, OffscreenGL::EglSurfaceless), 0);
    ASSERT_EQ(RunRender(Options("f%d.png", 4), OffscreenGL::EglSurfaceless), 0);

    const DecodedAnimation a = Decode(FileBytes(dir / "t.webp"));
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
                         ::testing::Values(WebpCase{"Fps25", 25, {40, 40, 40, 40}},
                                           WebpCase{"Fps24", 24, {42, 41, 42, 42}},
                                           WebpCase{"Fps3", 3, {333, 334, 333, 333}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(TurntableFrames, QualityMakesTheWebpLossy) {
    if (!HaveWebpmux()) GTEST_SKIP() << "webpmux (Debian's webp) is not installed";
    TCommandLine webp = Options("t.webp", 3);
    webp.frames.quality = 50;
    ASSERT_EQ(RunRender(webp, OffscreenGL::EglSurfaceless), 0);
    const MuxInfo info = WebpmuxInfo(dir / "t.webp");
    EXPECT_EQ(info.frames, 3) << info.text.toStdString();
    EXPECT_EQ(info.compression, QStringLiteral("lossy")) << info.text.toStdString();
    EXPECT_EQ(Decode(FileBytes(dir / "t.webp")).frames.size(), 3u);
}

// Level 0 stores the pixels, every higher level is no larger, and each level's file holds the
// same picture; the options' default level is 1.
TEST_F(TurntableFrames, PngLevelTradesSizeForTheSamePicture) {
    std::vector<qsizetype> sizes;
    QImage first;
    for (int level : {0, 1, 6, 9}) {
        const std::string name = "l" + std::to_string(level) + ".png";
        TCommandLine options = Options(name);
        options.frames.pngLevel = level;
        ASSERT_EQ(RunRender(options, OffscreenGL::EglSurfaceless), 0);
        const QByteArray bytes = FileBytes(dir / name);
        sizes.push_back(bytes.size());
        const QImage image = QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32);
        if (first.isNull()) first = image;
        EXPECT_TRUE(image == first) << level;
    }
    EXPECT_GE(sizes[0], 160 * 120 * 3);
    EXPECT_LT(sizes[1], sizes[0] / 2);
    EXPECT_LE(sizes[2], sizes[1]);
    EXPECT_LE(sizes[3], sizes[2]);
    ASSERT_EQ(RunRender(Options("default.png"), OffscreenGL::EglSurfaceless), 0);
    EXPECT_EQ(FileBytes(dir / "default.png"), FileBytes(dir / "l1.png"));
}

// ---- height colours and the placed light, drawn

using fixture::RampCase;
using fixture::Ramps;

class RampFrameTest : public ::testing::TestWithParam<RampCase> {};

// Three flat bands, low, halfway and high, with as many grid points in each, so the middle band
// is exactly halfway: seen from above without light, each band shows its ramp colour.
TEST_P(RampFrameTest, RenderedBandsShowTheRampsColours) {
    const RampCase& c = GetParam();
    fixture::TempDir dir;
    fixture::Save(dir / "bands.bmp", fixture::Encode(90, 90, {}, [](int x, int) {
                      const auto v = static_cast<std::uint8_t>(x < 30 ? 0 : x < 60 ? 100 : 200);
                      return fixture::RGB{v, v, v};
                  }));
    TCommandLine options = FromAbove(dir / "bands.bmp", dir / "b.png", {200, 200});
    options.scene.grid = 9;
    options.scene.relief = 40;
    options.scene.distance = 14;
    options.frames.colormap = QString::fromLatin1(c.name);
    const QImage image = Rendered(options);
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

INSTANTIATE_TEST_SUITE_P(Published, RampFrameTest, ::testing::ValuesIn(Ramps),
                         [](const auto& p) { return std::string(p.param.name); });

struct LightCase {
    const char* name;
    bool ridgeAlongRows; // a ridge running north-south, else east-west
    double azimuth;
    float spin;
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
                      return fixture::RGB{v, v, v};
                  }));
    TCommandLine options = FromAbove(dir / "ridge.bmp", dir / "l.png", {200, 200});
    options.scene.grid = 41;
    options.scene.relief = 40;
    options.scene.distance = 14;
    options.scene.rotY = c.spin;
    PlaceLight(options, c.azimuth, 20);
    const QImage image = Rendered(options);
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
                         ::testing::Values(LightCase{"FromTheRight", true, 90, 0, 1},
                                           LightCase{"FromTheLeft", true, 270, 0, 0},
                                           LightCase{"FromTheTop", false, 0, 0, 2},
                                           LightCase{"FromTheBottom", false, 180, 0, 3},
                                           LightCase{"FromTheRightTurnedHalfRound", true, 90, 180,
                                                     0}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- elevation rasters, drawn

// The frame's pixels that are the background's (its top left corner's colour).
long BackgroundPixels(const QImage& image) {
    const QRgb background = image.pixel(0, 0);
    long count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) == background;
    return count;
}

TEST(ElevationFrame, DrawsTheHeightsAndLeavesMissingCellsUndrawn) {
    fixture::TempDir dir;
    fixture::TRaster r;
    r.width = 8;
    r.height = 8;
    r.nodata = -9999;
    r.value = [](int x, int y) { return 100.0 + 3 * x + 2 * y; };
    Write(r, dir / "whole.tif");
    r.value = [](int x, int y) {
        return x >= 2 && x < 6 && y >= 2 && y < 6 ? -9999.0 : 100.0 + 3 * x + 2 * y;
    };
    Write(r, dir / "holed.tif");
    QImage frames[2];
    const char* names[2] = {"whole", "holed"};
    for (int i = 0; i < 2; ++i) {
        const std::string name = names[i];
        TCommandLine options = FromAbove(dir / (name + ".tif"), dir / (name + ".png"), {160, 120});
        options.scene.distance = 8;
        frames[i] = Rendered(options);
        EXPECT_EQ(frames[i].size(), QSize(160, 120));
    }
    // Seen from above, the grid covers the frame's middle; a quarter of its cells missing
    // leave a hole of background there.
    const QRgb background = frames[0].pixel(0, 0);
    EXPECT_NE(frames[0].pixel(80, 60), background);
    EXPECT_EQ(frames[1].pixel(80, 60), frames[1].pixel(0, 0));
    EXPECT_GT(BackgroundPixels(frames[1]), BackgroundPixels(frames[0]) + 160 * 120 / 20);
    // the terrain ramp by height: the lowest corner and the highest differ in colour
    EXPECT_NE(frames[0].pixel(80 - 40, 60), frames[0].pixel(80 + 40, 60));
}

struct TProportionCase {
    const char* name;
    int width, height;
    std::optional<std::array<double, 6>> transform;
    double expected; // the drawn terrain's width over its depth
};

void PrintTo(const TProportionCase& c, std::ostream* os) {
    *os << c.name;
}

class ElevationProportionTest : public ::testing::TestWithParam<TProportionCase> {};

// Seen from straight above, the drawn terrain keeps the model's ground proportions: its cells'
// ground size where it is georeferenced, square cells where not.
TEST_P(ElevationProportionTest, TheTerrainKeepsTheGroundsProportions) {
    const TProportionCase& c = GetParam();
    fixture::TempDir dir;
    fixture::TRaster r;
    r.width = c.width;
    r.height = c.height;
    r.transform = c.transform;
    if (c.transform) r.epsg = 32633;
    r.value = [](int x, int y) { return 100.0 + x + y; };
    Write(r, dir / "map.tif");
    // nearly flat (the largest relief divisor), so that perspective barely bends its outline
    TCommandLine options = FromAbove(dir / "map.tif", dir / "top.png", {400, 400});
    options.scene.relief = 5000;
    const QImage frame = Rendered(options);
    ASSERT_FALSE(frame.isNull());
    const QRgb background = frame.pixel(0, 0);
    int left = frame.width(), right = -1, top = frame.height(), bottom = -1;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (frame.pixel(x, y) != background) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, left) << "nothing drawn";
    const double drawn = double(right - left + 1) / double(bottom - top + 1);
    EXPECT_NEAR(drawn, c.expected, c.expected * 0.05)
        << (right - left + 1) << " x " << (bottom - top + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rasters, ElevationProportionTest,
    ::testing::Values(TProportionCase{"Square", 64, 64, std::nullopt, 1.0},
                      TProportionCase{"TwiceAsWide", 129, 65, std::nullopt, 2.0},
                      TProportionCase{"TwiceAsDeep", 33, 65, std::nullopt, 0.5},
                      // square in cells, but each cell 30 m across and 10 m down
                      TProportionCase{"WideCells", 65, 65,
                                      std::array<double, 6>{400000, 30, 0, 6000000, 0, -10}, 3.0}),
    [](const ::testing::TestParamInfo<TProportionCase>& p) { return p.param.name; });

// Seen from straight above at a relief too flat to matter, the grid of 255 points covers a square
// of 7 units about the frame's centre: the lake's cells are a hole of background there, of the
// lake's share of the square, and the terrain ramp runs from its blue at the valley's floor to its
// white at the peak.
TEST(SampleDemFrame, ShowsTheLakeUndrawnAndTheTerrainRampByHeight) {
    fixture::TempDir dir;
    ASSERT_EQ(sampledem::WriteGeoTiff((dir / "dem.tif").string()), "");
    const fixture::TSampleFacts facts = fixture::SampleFacts();
    // a lake of a few thousand cells, its centre one of them
    ASSERT_GT(facts.lakeCells, 1000);
    ASSERT_LT(facts.lakeCells, sampledem::Size * sampledem::Size / 8);
    ASSERT_EQ(sampledem::Height(facts.lakeCentre[0], facts.lakeCentre[1]), sampledem::NoData);
    constexpr int side = 400;
    constexpr double distance = 9;
    TCommandLine options = FromAbove(dir / "dem.tif", dir / "top.png", {side, side});
    options.scene.distance = distance;
    options.scene.relief = 5000;
    options.scene.grid = 255;
    const QImage frame = Rendered(options);
    ASSERT_EQ(frame.size(), QSize(side, side));
    const double perUnit = side / 2.0 / (distance * std::tan(22.5 * M_PI / 180));
    // Grid point j stands at j 7 / 255 - 3.5 and samples cell j 256 / 255.
    const auto pixelOf = [&](const std::array<int, 2>& cell) {
        const double x = cell[0] * 255.0 / 256 * 7 / 255 - 3.5,
                     z = cell[1] * 255.0 / 256 * 7 / 255 - 3.5;
        return QPoint(int(std::lround(side / 2 + x * perUnit)),
                      int(std::lround(side / 2 + z * perUnit)));
    };
    const QRgb background = frame.pixel(0, 0);
    EXPECT_EQ(frame.pixel(pixelOf(facts.lakeCentre)), background);
    const QColor peak = frame.pixelColor(pixelOf(facts.peak));
    EXPECT_GT(std::min({peak.red(), peak.green(), peak.blue()}), 220) << peak.name().toStdString();
    const QColor floor = frame.pixelColor(pixelOf(facts.floor));
    EXPECT_GT(floor.blue(), floor.red() + 80) << floor.name().toStdString();
    // the hole: the lake's share of the square, and a rim of one grid step where the grid's
    // triangles touch a missing cell
    const int lo = int(std::ceil(side / 2 - 3.5 * perUnit)) + 2,
              hi = int(std::floor(side / 2 + (3.5 - 7.0 / 255) * perUnit)) - 2;
    long hole = 0;
    for (int y = lo; y <= hi; ++y)
        for (int x = lo; x <= hi; ++x) hole += frame.pixel(x, y) == background;
    const double lakeShare = double(facts.lakeCells) / (sampledem::Size * sampledem::Size);
    const double square = std::pow(hi - lo + 1, 2);
    EXPECT_GT(hole, 0.9 * lakeShare * square);
    EXPECT_LT(hole, 1.3 * lakeShare * square);
}

// --export's grid of a raster, as OBJ: 8 x 8 points sample cells 0..7 one to one, so the point
// on the missing cell loses its six triangles of the 2 x 7 x 7.
TEST(ElevationGrid, TheWindowsGridLeavesMissingCellsOut) {
    fixture::TempDir dir;
    fixture::TRaster r;
    r.width = 8;
    r.height = 8;
    r.nodata = -9999;
    r.value = [](int x, int y) { return x == 4 && y == 4 ? -9999.0 : 100.0 + x * y; };
    Write(r, dir / "holed.tif");
    TCommandLine options;
    options.mode = TCommandLine::Mode::Export;
    options.scene.map = QString::fromStdString((dir / "holed.tif").string());
    options.scene.grid = 8;
    const std::unique_ptr<TGLMesh1> grid = BuildModeTerrain(options);
    std::istringstream obj(EncodeMesh(GridWriteMesh(*grid), TMeshFormat::Obj));
    long faces = 0;
    for (std::string line; std::getline(obj, line);) faces += line.rfind("f ", 0) == 0;
    EXPECT_EQ(faces, 2 * 7 * 7 - 6);
}

// ---- an elevation raster's grid at the ground's scale

struct ConeCase {
    const char* name;
    double exaggeration;
    float relief;
    double ratio; // the grid's height over its width
    friend void PrintTo(const ConeCase& c, std::ostream* os) { *os << c.name; }
};

class TrueScaleGridTest : public ::testing::TestWithParam<ConeCase> {};

// The cone stands a tenth as high as it is wide at true scale; --z-exaggeration multiplies
// that, and a relief below or above the default's 80 does as it does for a picture.
TEST_P(TrueScaleGridTest, TheConeIsAsSteepAsOnTheGround) {
    const ConeCase& c = GetParam();
    fixture::TempDir dir;
    Write(fixture::Cone(true), dir / "cone.tif");
    TCommandLine options;
    options.mode = TCommandLine::Mode::Render;
    options.scene.map = QString::fromStdString((dir / "cone.tif").string());
    options.scene.grid = 255;
    options.scene.relief = c.relief;
    options.print.zExaggeration = c.exaggeration;
    options.print.exaggerationGiven = true;
    const std::unique_ptr<TGLMesh1> grid = BuildModeTerrain(options);
    EXPECT_NEAR(fixture::HeightToWidth(*grid), c.ratio, c.ratio * 0.01);
    EXPECT_EQ(grid->FaceCount, 2 * 254 * 254);
}

INSTANTIATE_TEST_SUITE_P(Cone, TrueScaleGridTest,
                         ::testing::Values(ConeCase{"TrueScale", 1, 80, 0.1},
                                           ConeCase{"Doubled", 2, 80, 0.2},
                                           ConeCase{"HalfTheRelief", 1, 40, 0.2},
                                           ConeCase{"TwiceTheRelief", 3, 160, 0.15}),
                         [](const auto& p) { return std::string(p.param.name); });

// Without georeferencing the cone is drawn as a grey picture of its heights always was (the
// range as 0..255 over the relief, nearest pixel): each vertex within the picture's rounding
// and the half pixel between nearest and bilinear sampling, a fraction of its 3.2 units' span.
TEST(TrueScaleGridTest, AnUnscaledRasterKeepsThePicturesHeights) {
    fixture::TempDir dir;
    const fixture::TRaster cone = fixture::Cone(false);
    Write(cone, dir / "cone.tif");
    TCommandLine options;
    options.mode = TCommandLine::Mode::Render;
    options.scene.map = QString::fromStdString((dir / "cone.tif").string());
    const std::unique_ptr<TGLMesh1> grid = BuildModeTerrain(options);
    // The range the picture spans: the lowest cell is 0, the highest just short of the apex.
    double highest = 0;
    for (int y = 0; y < cone.height; ++y)
        for (int x = 0; x < cone.width; ++x) highest = std::max(highest, cone.value(x, y));
    const TBitmap picture = TBitmap::FromPixels(cone.width, cone.height, [&](int x, int y) {
        const auto g = static_cast<std::uint8_t>(std::lround(cone.value(x, y) / highest * 255));
        return TRGB{g, g, g};
    });
    const std::unique_ptr<TGLMesh1> before = BuildTerrain(options.scene, picture);
    ASSERT_EQ(grid->VertexCount, before->VertexCount);
    double worst = 0;
    for (std::int32_t i = 0; i < grid->VertexCount; ++i) {
        EXPECT_EQ(grid->Vertices[i].Position.X, before->Vertices[i].Position.X);
        EXPECT_EQ(grid->Vertices[i].Position.Z, before->Vertices[i].Position.Z);
        worst = std::max(
            worst, std::abs(double(grid->Vertices[i].Position.Y) - before->Vertices[i].Position.Y));
    }
    EXPECT_LT(worst, 0.02);
    EXPECT_NEAR(fixture::HeightToWidth(*grid), fixture::HeightToWidth(*before), 0.01);
}

// The rows of a frame with any pixel of the terrain on its black background.
int TerrainRows(const QImage& frame) {
    int rows = 0;
    for (int y = 0; y < frame.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
        rows += std::any_of(line, line + frame.width(), [](QRgb p) { return qGray(p) > 2; });
    }
    return rows;
}

// Seen level from the side (no tilt, so a height's place in the frame is proportional to it
// whatever its depth), the cone drawn by --render at twice the exaggeration stands twice as tall
// in the frame, within a pixel at either end of its 55.
TEST(TrueScaleGridTest, ASideViewIsTwiceAsTallAtTwiceTheExaggeration) {
    fixture::TempDir dir;
    Write(fixture::Cone(true), dir / "cone.tif");
    int rows[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        TCommandLine options;
        options.mode = TCommandLine::Mode::Render;
        options.scene.map = QString::fromStdString((dir / "cone.tif").string());
        options.scene.filled = true;
        options.scene.rotX = 0;
        options.scene.distance = 25;
        options.size = QSize(3200, 1600);
        options.output = QString::fromStdString((dir / "side.png").string());
        options.print.zExaggeration = k + 1;
        options.print.exaggerationGiven = true;
        rows[k] = TerrainRows(Rendered(options));
    }
    ASSERT_GT(rows[0], 40);
    EXPECT_NEAR(double(rows[1]) / rows[0], 2, 2.0 * 2 / rows[0]);
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // EGL's surfaceless GL needs no window system: a core application, as --render makes
    // without a display server.
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
