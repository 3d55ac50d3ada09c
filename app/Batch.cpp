#include "app/Batch.h"

#include "files/FileName.h"
#include "files/OutputFile.h"
#include "meshio/MeshFile.h"
#include "offscreen/Offscreen.h"
#include "platform/Application.h"
#include "scene/Scene.h"
#include "viewer/SceneGL.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImageWriter>

#include <cstdio>
#include <exception>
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
std::optional<QString> OutputRefusal(const TCommandLine& options) {
    const QString option = options.mode == TCommandLine::Mode::Render ? QStringLiteral("--render")
                                                                      : QStringLiteral("--export");
    const QString shown = DisplayFileName(options.output);
    const std::optional<QByteArray> output = FileNameBytes(options.output);
    if (!output)
        return QStringLiteral("%1: имя «%2» нельзя записать так, как оно задано")
            .arg(option, shown);
    const std::string path = output->toStdString();
    const std::optional<QByteArray> map = FileNameBytes(options.scene.map);
    if (map && SameExistingFile(path, map->toStdString()))
        return QStringLiteral("%1: «%2» — читаемая карта высот, записать поверх неё нельзя")
            .arg(option, shown);
    switch (OutputKindOf(path)) {
    case TOutputKind::Directory:
        return QStringLiteral("%1: «%2» — папка, а не файл").arg(option, shown);
    case TOutputKind::BlockDevice:
        return QStringLiteral("%1: «%2» — блочное устройство, писать на него нельзя")
            .arg(option, shown);
    case TOutputKind::Other:
        return QStringLiteral("%1: в «%2» нельзя записать файл").arg(option, shown);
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

OffscreenResult RenderSceneFrame(QSize size) {
    return RenderOffscreen(size, SceneSurfaceFormat(), [size] {
        InitSceneContext();
        SetupCamera(size.width(), size.height());
        DrawScene();
    });
}

int RunRender(const TCommandLine& options, int& argc, char** argv) {
    if (const int refused = RefuseOutput(options)) return refused;
    PrepareOffscreenPlatform();
    QGuiApplication application(argc, argv);
    if (!BuildTerrain(options)) return 1;
    const OffscreenResult frame = RenderSceneFrame(options.size);
    if (frame.image.isNull()) {
        Complain(QStringLiteral("Cannot draw the frame: %1").arg(frame.error));
        return 1;
    }
    // Encoded whole, then written by the one file writer, as the meshes are.
    try {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(frame.image))
            throw std::runtime_error("Cannot write file " + OutputPath(options) + ": " +
                                     writer.errorString().toStdString() + ".");
        WriteOutputFile(OutputPath(options),
                        std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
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
        WriteMeshFile(*Terrain, OutputPath(options), options.scale);
    } catch (const std::exception& error) {
        Complain(ExceptionText(error));
        return 1;
    }
    return 0;
}
