#include "app/Batch.h"

#include "host/Driver.h"
#include "meshio/MeshFile.h"
#include "offscreen/Offscreen.h"
#include "platform/Application.h"
#include "scene/Scene.h"
#include "viewer/SceneGL.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImageWriter>
#include <QSaveFile>

#include <cstdio>
#include <exception>
#include <new>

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

} // namespace

OffscreenResult RenderSceneFrame(QSize size) {
    return RenderOffscreen(size, SceneSurfaceFormat(), [size] {
        InitSceneContext();
        SetupCamera(size.width(), size.height());
        DrawScene();
    });
}

int RunRender(const TCommandLine& options, int& argc, char** argv) {
    PrepareOffscreenPlatform();
    QGuiApplication application(argc, argv);
    if (!BuildTerrain(options)) return 1;
    OffscreenResult frame;
    try {
        frame = RenderSceneFrame(options.size);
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
    // Written beside the target and renamed over it, so a failure leaves no partial file;
    // unbuffered, since a buffered save file does not see a failed last write.
    QSaveFile file(options.output);
    QImageWriter writer(&file, "png");
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !writer.write(frame.image) ||
        !file.commit()) {
        const QString reason =
            file.error() != QFileDevice::NoError ? file.errorString() : writer.errorString();
        file.cancelWriting();
        Complain(QStringLiteral("Cannot write %1: %2").arg(options.output, reason));
        return 1;
    }
    return 0;
}

int RunExport(const TCommandLine& options, int& argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (!BuildTerrain(options)) return 1;
    try {
        WriteMeshFile(*Terrain, options.output.toStdString(), options.scale);
    } catch (const std::exception& error) {
        Complain(ExceptionText(error));
        return 1;
    }
    return 0;
}
