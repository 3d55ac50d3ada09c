#include "app/RenderMode.h"

#include "app/ModeOutput.h"
#include "app/ModeTerrain.h"
#include "app/Turntable.h"
#include "host/Driver.h"
#include "scene/Colormap.h"
#include "scene/Scene.h"
#include "viewer/SceneGL.h"

#include <new>
#include <stdexcept>
#include <string_view>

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

int RunRender(const TCommandLine& options, OffscreenGL gl) {
    RefuseOutput(options);
    Terrain = BuildModeTerrain(options);
    if (!options.frames.colormap.isEmpty()) ApplyColormap(*Terrain, options.frames.colormap);
    if (options.frames.turntable > 0) return RunTurntable(options);
    const OffscreenResult frame = RenderSceneFrame(options.size, gl, options.frames.light);
    KeepGLDriversLoaded();
    if (frame.outOfMemory) throw std::bad_alloc();
    if (frame.image.isNull()) Fail(QStringLiteral("Cannot draw the frame: %1").arg(frame.error));
    // Encoded whole, then written by the one file writer, as the meshes are.
    {
        const TFrameOptions& frames = options.frames;
        QString reason;
        const QByteArray bytes = frames.format == TFrameFormat::Webp
                                     ? EncodeWebpFrame(frame.image, frames.quality, reason)
                                     : EncodeImage(frame.image, ImageFormatName(frames.format),
                                                   frames.quality, frames.pngLevel, reason);
        if (bytes.isEmpty())
            throw std::runtime_error("Cannot write file " + OutputPath(options) + ": " +
                                     reason.toStdString() + ".");
        WriteOutput(options,
                    std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
    return 0;
}
