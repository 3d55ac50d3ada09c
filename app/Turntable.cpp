#include "app/Turntable.h"

#include "app/EncoderPool.h"
#include "app/FrameSink.h"
#include "app/ModeOutput.h"
#include "app/RenderMode.h"
#include "app/WebpAnimation.h"
#include "files/FileName.h"
#include "files/OutputFile.h"
#include "offscreen/Offscreen.h"
#include "platform/Application.h"
#include "render/Frame.h"
#include "render/ImageFile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>

#include <malloc.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// A name's bytes, or an empty string where no file can have it (writing it then says so).
std::string NameBytes(const QString& name) {
    const std::optional<QByteArray> bytes = FileNameBytes(name);
    return bytes ? bytes->toStdString() : std::string();
}

// A file per frame. Each is written into a private folder beside the targets and moved onto its
// name only when every frame is written, so a failure or a signal leaves none of them and
// replaces nothing. Each name is then written as a single frame's would be: a link's target
// replaced, a FIFO or a device written in place.
class TFrameFiles : public TFrameSink {
public:
    TFrameFiles(const TFrameOptions& options, const QString& output)
        : frames(options), folder(QFileInfo(output).absolutePath()), staging(NameBytes(folder)) {}

    // Finds before any frame is drawn what would stop a frame being moved onto its name.
    QString Start() const {
        if (!staging.Error().empty())
            return QStringLiteral("Cannot write to %1: %2")
                .arg(folder, QString::fromLocal8Bit(staging.Error()));
        for (int k = 0; k < frames.turntable; ++k) {
            const QString refusal = Refusal(Target(k));
            if (!refusal.isEmpty())
                return QStringLiteral("Cannot write %1: %2").arg(Target(k), refusal);
        }
        return {};
    }

    QString Add(int k, const QImage& image) override {
        QString error;
        const QByteArray bytes = EncodeImage(image, ImageFormatName(frames.format), frames.quality,
                                             frames.pngLevel, error);
        if (bytes.isEmpty()) return QStringLiteral("Cannot encode frame %1: %2").arg(k).arg(error);
        return WriteFrameFile(Staged(k), bytes);
    }

    QString Finish() override {
        std::vector<std::pair<std::string, std::string>> moves;
        for (int k = 0; k < frames.turntable; ++k)
            moves.emplace_back(NameBytes(QFileInfo(Target(k)).fileName()), NameBytes(Target(k)));
        try {
            staging.MoveOnto(moves);
        } catch (const std::exception& error) {
            return QString::fromUtf8(error.what());
        }
        return {};
    }

private:
    // Why a frame's name takes no file, or empty.
    static QString Refusal(const QString& target) {
        switch (OutputKindOf(NameBytes(target))) {
        case TOutputKind::Directory:
            return QStringLiteral("it is a folder");
        case TOutputKind::BlockDevice:
            return QStringLiteral("it is a block device, which is not written over");
        case TOutputKind::Other:
            return QStringLiteral("it is not a file that can be written");
        default:
            return {};
        }
    }
    QString Target(int k) const { return FrameFileName(*frames.pattern, k); }
    QString Staged(int k) const {
        return QDir(FileNameFromBytes(QByteArray::fromStdString(staging.Path())))
            .filePath(QFileInfo(Target(k)).fileName());
    }

    const TFrameOptions& frames;
    QString folder;
    TStagingFolder staging;
};

// Encoders enough to keep pace with the drawing, leaving the drawing its own core; frames held
// at once (waiting and being encoded) come to at most a few hundred megabytes, or one frame
// waiting and one being encoded when a frame alone is bigger than that.
constexpr double FrameBudget = 512.0 * 1024 * 1024;

double FrameBytes(QSize size) {
    return 4.0 * size.width() * size.height();
}

int EncoderThreads(QSize size) {
    const auto cores = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    const double byMemory = std::max(1.0, FrameBudget / 2 / FrameBytes(size));
    return std::clamp(static_cast<int>(std::min<double>(cores - 1, byMemory)), 1, 8);
}

std::size_t QueueCapacity(QSize size, int workers) {
    return static_cast<std::size_t>(
        std::clamp(FrameBudget / 2 / FrameBytes(size), 1.0, double(workers)));
}

} // namespace

QString WriteFrameFile(const QString& path, const QByteArray& bytes) {
    // The file writer keeps one temporary file ready for the signals at a time.
    static std::mutex writing;
    const std::lock_guard lock(writing);
    const std::optional<QByteArray> name = FileNameBytes(path);
    if (!name)
        return QStringLiteral("Cannot write file %1: the name cannot be written as given.")
            .arg(DisplayFileName(path));
    try {
        WriteOutputFile(
            name->toStdString(),
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

namespace {

// The sink the output names, checked before any frame is drawn.
std::unique_ptr<TFrameSink> StartSink(const TCommandLine& options) {
    QString error;
    std::unique_ptr<TFrameSink> sink;
    if (options.frames.format == TFrameFormat::Webp) {
        auto animation =
            std::make_unique<TWebpAnimation>(options.frames, options.output, options.size);
        error = animation->Start();
        sink = std::move(animation);
    } else {
        auto files = std::make_unique<TFrameFiles>(options.frames, options.output);
        error = files->Start();
        sink = std::move(files);
    }
    if (!error.isEmpty()) Fail(error);
    return sink;
}

// Draws the terrain once, unseen, then finishes it: Mesa builds what a drawing needs on the
// first one, while the relief is still being computed. False, with what finish threw kept.
bool FinishUnseen(const TGLMesh1& terrain, TView& view, const TFinishTerrain& finish,
                  std::exception_ptr& unfinished) {
    DrawFrame(&terrain, view);
    try {
        finish(view);
    } catch (...) {
        unfinished = std::current_exception();
        return false;
    }
    return true;
}

} // namespace

int RunTurntable(const TCommandLine& options, const TGLMesh1& terrain, const TView& view,
                 const TFinishTerrain& finish) {
    const TFrameOptions& frames = options.frames;
    const QSize size = options.size;
    const std::unique_ptr<TFrameSink> sink = StartSink(options);

    // Mesa's software renderer frees and allocates its vertex buffers again on every frame, and
    // so does each frame's picture: glibc would hand those pages back to the kernel each time
    // and fault them in again (under perf, close to half of a turn's time went to page faults).
    // Kept in the heap instead, they are reused; the peak is the same. (32 MiB is the largest
    // mapping threshold glibc takes.)
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    const int workers = EncoderThreads(size);
    TEncoderPool pool(workers, QueueCapacity(size, workers),
                      [&sink](int k, const QImage& image) { return sink->Add(k, image); });
    const int count = frames.turntable;
    int handedOut = 0;
    // A frame's picture or the GL that could not be had is said as running out of memory.
    bool outOfMemory = false;
    std::exception_ptr unfinished;
    // The last frame is the one RenderOffscreen reads back; every earlier one is read here.
    const OffscreenResult last = RenderOffscreen(size, SceneSurfaceFormat(), [&] {
        TView turned = view;
        InitFrameContext(turned);
        SetupFrameCamera(size.width(), size.height(), turned);
        if (finish && !FinishUnseen(terrain, turned, finish, unfinished)) return;
        for (int k = 0; k < count; ++k) {
            // The turn is reduced to [0, 360) before it is added, so frame 0 is drawn at
            // --roty itself and a frame N would be frame 0 again.
            turned.spin =
                static_cast<float>(double(view.spin) + std::fmod(double(k) * 360.0 / count, 360.0));
            DrawFrame(&terrain, turned);
            if (k + 1 == count) return;
            QImage image(size, QImage::Format_RGB32);
            if (image.isNull()) {
                outOfMemory = true;
                pool.Fail(QStringLiteral("Not enough memory for frame %1.").arg(k));
                return;
            }
            ReadFrame(image);
            if (!pool.Submit(k, std::move(image))) return;
            ++handedOut;
        }
    });
    if (unfinished) {
        pool.Fail(QStringLiteral("The terrain was not finished."));
        pool.Finish();
        std::rethrow_exception(unfinished);
    }
    if (last.image.isNull()) {
        outOfMemory = outOfMemory || last.outOfMemory;
        pool.Fail(QStringLiteral("Cannot draw the frames: %1").arg(last.error));
    } else if (handedOut + 1 == count) {
        pool.Submit(count - 1, last.image);
    }
    QString error = pool.Finish();
    if (outOfMemory) throw std::bad_alloc();
    if (error.isEmpty()) error = sink->Finish();
    if (!error.isEmpty()) Fail(error);
    return 0;
}
