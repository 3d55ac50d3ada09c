#include "app/Batch.h"

#include "app/Turntable.h"
#include "app/Words.h"

#include "files/FileName.h"
#include "files/OutputFile.h"
#include "host/Driver.h"
#include "meshio/MeshFile.h"
#include "offscreen/Offscreen.h"
#include "platform/Application.h"
#include "scene/Colormap.h"
#include "scene/Scene.h"
#include "viewer/SceneGL.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImageWriter>

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

namespace {

void Complain(const QString& message) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                 ExceptionMessage(message).toLocal8Bit().constData());
}

// The shared state as the window's start would leave it, built as the options say; false, with
// the message said, when the map cannot be had.
bool BuildTerrain(const TCommandLine& options) {
    ResetScene();
    try {
        BuildScene(options.scene);
    } catch (const std::exception& error) {
        Complain(ExceptionText(error));
        return false;
    }
    return true;
}

// Why the output named cannot be written as the user means, as an argument error; none when it
// can. Told before anything is built, so that nothing is touched.
// "-" names standard output.
bool ToStandardOutput(const TCommandLine& options) {
    return options.output == QLatin1String("-");
}

std::optional<QString> OutputRefusal(const TCommandLine& options) {
    if (ToStandardOutput(options)) return std::nullopt;
    const QString option = options.mode == TCommandLine::Mode::Render ? QStringLiteral("--render")
                                                                      : QStringLiteral("--export");
    const QString shown = DisplayFileName(options.output);
    const std::optional<QByteArray> output = FileNameBytes(options.output);
    if (!output)
        return Say("%1: имя «%2» нельзя записать так, как оно задано",
                   "%1: the name \"%2\" cannot be written as given")
            .arg(option, shown);
    const std::string path = output->toStdString();
    const std::optional<QByteArray> map = FileNameBytes(options.scene.map);
    if (map && SameExistingFile(path, map->toStdString()))
        return Say("%1: «%2» — читаемая карта высот, записать поверх неё нельзя",
                   "%1: \"%2\" is the height map being read; it cannot be written over")
            .arg(option, shown);
    switch (OutputKindOf(path)) {
    case TOutputKind::Directory:
        return Say("%1: «%2» — папка, а не файл", "%1: \"%2\" is a folder, not a file")
            .arg(option, shown);
    case TOutputKind::BlockDevice:
        return Say("%1: «%2» — блочное устройство, писать на него нельзя",
                   "%1: \"%2\" is a block device; it is not written to")
            .arg(option, shown);
    case TOutputKind::Other:
        return Say("%1: в «%2» нельзя записать файл", "%1: no file can be written to \"%2\"")
            .arg(option, shown);
    case TOutputKind::Absent:
    case TOutputKind::File:
    case TOutputKind::Stream:
    case TOutputKind::Unknown:
        break;
    }
    return std::nullopt;
}

// 2 with the refusal said in one line, or 0 when the output may be written.
int RefuseOutput(const TCommandLine& options) {
    const std::optional<QString> refusal = OutputRefusal(options);
    if (!refusal) return 0;
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                 refusal->toLocal8Bit().constData());
    return 2;
}

// The output's bytes as the user gave them; OutputRefusal has made sure there are some.
std::string OutputPath(const TCommandLine& options) {
    return FileNameBytes(options.output).value_or(QByteArray()).toStdString();
}

} // namespace

OffscreenResult RenderSceneFrame(QSize size, OffscreenGL gl,
                                 const std::optional<TVector3f>& light) {
    return RenderOffscreen(
        size, SceneSurfaceFormat(),
        [size, &light] {
            InitSceneContext();
            SetupCamera(size.width(), size.height());
            DrawSceneWithLight(light);
        },
        gl);
}

int RunRender(const TCommandLine& options, int& argc, char** argv) {
    if (const int refused = RefuseOutput(options)) return refused;
    // Without a display server the frame comes from EGL and needs no window system: a core
    // application, which unlike Qt's platforms asks for no runtime folder (and makes none).
    OffscreenGL gl = PrepareOffscreenPlatform().gl;
    // Qt's platforms ask for a runtime folder, and make one where XDG_RUNTIME_DIR names none;
    // EGL draws the same picture without it.
    if (gl == OffscreenGL::Qt && qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        gl = OffscreenGL::EglSurfaceless;
    const std::unique_ptr<QCoreApplication> application =
        gl == OffscreenGL::EglSurfaceless ? std::make_unique<QCoreApplication>(argc, argv)
                                          : std::make_unique<QGuiApplication>(argc, argv);
    if (!BuildTerrain(options)) return 1;
    if (!options.frames.colormap.isEmpty()) ApplyColormap(*Terrain, options.frames.colormap);
    if (options.frames.turntable > 0) return RunTurntable(options);
    OffscreenResult frame;
    try {
        frame = RenderSceneFrame(options.size, gl, options.frames.light);
        KeepGLDriversLoaded();
    } catch (const std::exception& error) {
        Complain(ExceptionText(error));
        return 1;
    }
    if (frame.outOfMemory) {
        Complain(ExceptionText(std::bad_alloc()));
        return 1;
    }
    if (frame.image.isNull()) {
        Complain(QStringLiteral("Cannot draw the frame: %1").arg(frame.error));
        return 1;
    }
    // Encoded whole, then written by the one file writer, as the meshes are.
    try {
        const TFrameOptions& frames = options.frames;
        QString reason;
        const QByteArray bytes = frames.format == TFrameFormat::Webp
                                     ? EncodeWebpFrame(frame.image, frames.quality, reason)
                                     : EncodeImage(frame.image, ImageFormatName(frames.format),
                                                   frames.quality, frames.pngLevel, reason);
        if (bytes.isEmpty())
            throw std::runtime_error("Cannot write file " + OutputPath(options) + ": " +
                                     reason.toStdString() + ".");
        const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        if (ToStandardOutput(options))
            WriteStandardOutput(view);
        else
            WriteOutputFile(OutputPath(options), view);
    } catch (const std::exception& error) {
        Complain(ExceptionText(error));
        return 1;
    }
    return 0;
}

int RunExport(const TCommandLine& options, int& argc, char** argv) {
    if (const int refused = RefuseOutput(options)) return refused;
    QCoreApplication application(argc, argv);
    if (!BuildTerrain(options)) return 1;
    try {
        if (ToStandardOutput(options))
            WriteStandardOutput(EncodeMeshFile(
                *Terrain, *MeshFileFormatOfExtension(("." + options.meshFormat).toStdString()),
                options.scale));
        else
            WriteMeshFile(*Terrain, OutputPath(options), options.scale);
    } catch (const std::exception& error) {
        Complain(ExceptionText(error));
        return 1;
    }
    return 0;
}
