// The render library and the turntable in process, on EGL's surfaceless GL: no display server,
// no window, none of the window's state.

#include "Fixtures.h"
#include "app/FrameOptions.h"
#include "app/RenderMode.h"
#include "app/Turntable.h"
#include "render/ImageFile.h"
#include "render/Terrain.h"

#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>
#include <webp/demux.h>

#include <cmath>
#include <memory>
#include <vector>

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

// Durations are whole milliseconds that add up to the true running time: 7 frames at 24 frames
// a second last 292 ms (7000 / 24 = 291.67), not 7 x 42.
TEST(ImageFile, AnAnimationsFramesAddUpToItsRunningTime) {
    QImage picture(32, 24, QImage::Format_RGB32);
    std::vector<QByteArray> frames;
    for (int k = 0; k < 7; ++k) {
        picture.fill(qRgb(30 * k, 255 - 30 * k, 90));
        QString error;
        frames.push_back(EncodeWebpFrame(picture, -1, error));
        ASSERT_FALSE(frames.back().isEmpty()) << error.toStdString();
    }
    QString error;
    const QByteArray animation = AssembleWebpAnimation(picture.size(), frames, 24, error);
    ASSERT_FALSE(animation.isEmpty()) << error.toStdString();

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

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // EGL's surfaceless GL needs no window system: a core application, as --render makes
    // without a display server.
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
