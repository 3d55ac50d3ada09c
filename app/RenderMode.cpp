/*
 * Draws one frame of the described terrain offscreen, encodes it whole and writes it, after
 * passing the top view and the turntable on to their own functions. The terrain may come back with
 * its shadows and sky light still being computed, so finish has to bake them in and hang the
 * contour lines on the view before the single frame is drawn.
 */
#include "app/RenderMode.h"

#include "app/ModeOutput.h"
#include "app/ModeTerrain.h"
#include "app/ReliefTerrain.h"
#include "app/TopView.h"
#include "app/Turntable.h"
#include "host/Driver.h"
#include "render/Colormap.h"
#include "render/Frame.h"
#include "render/ImageFile.h"

#include <new>
#include <stdexcept>
#include <string_view>

OffscreenResult RenderFrame(QSize size, const TGLMesh1& terrain, const TView& view,
                            OffscreenGL gl) {
    // The context is set up first, then the camera, then the terrain is drawn, all inside the
    // callback, where the GL context is current.
    return RenderOffscreen(
        size, SceneSurfaceFormat(),
        [size, &terrain, &view] {
            InitFrameContext(view);
            SetupFrameCamera(size.width(), size.height(), view);
            DrawFrame(&terrain, view);
        },
        gl);
}

int RunRender(const TCommandLine& options, OffscreenGL gl) {
    if (options.relief.top) return RunTopView(options);
    TContourLines contours;
    TPendingTerrain pending = StartRenderTerrain(options);
    const TGLMesh1& terrain = *pending.terrain;
    TView view = ViewOf(options.scene);
    view.light = options.frames.light;
    const auto finish = [&pending, &contours](TView& drawn) {
        pending.Finish(contours);
        // The view only points at the lines, so contours has to outlive every draw made with it.
        if (!contours.thin.empty() || !contours.thick.empty()) drawn.contours = &contours;
    };
    if (options.frames.turntable > 0)
        return RunTurntable(options, terrain, view,
                            pending.Pending() ? TFinishTerrain(finish) : TFinishTerrain());
    finish(view);
    const OffscreenResult frame = RenderFrame(options.size, terrain, view, gl);
    KeepGLDriversLoaded();
    // Asked before the null image, so that a lack of memory is not reported as a drawing failure.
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
        // Empty bytes mean the encoder failed, with the cause in reason; nothing has been written
        // to the output yet.
        if (bytes.isEmpty())
            throw std::runtime_error("Cannot write file " + OutputPath(options) + ": " +
                                     reason.toStdString() + ".");
        WriteOutput(options,
                    std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
    return 0;
}
