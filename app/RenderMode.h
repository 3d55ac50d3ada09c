#pragma once

#include "app/CommandLine.h"
#include "offscreen/Offscreen.h"

#include <optional>

// --render: one frame of the terrain the options describe, drawn with the window's context
// settings, render state and paint, off the screen, on the GL given, written as PNG, JPEG, BMP or
// WebP by the output's suffix; with --turntable the turn's frames (app/Turntable.h). Needs the
// application object the GL asks for (a QGuiApplication for Qt's GL, a QCoreApplication for
// EGL's). Returns 0 when written; throws TModeFailure or what the GL or the writer throws, with no
// file left.
int RunRender(const TCommandLine& options, OffscreenGL gl);

// One frame of the shared scene as the window's view of size device pixels would draw it, on
// the GL given; with a light, GL_LIGHT0 is placed towards it in the terrain's frame.
OffscreenResult RenderSceneFrame(QSize size, OffscreenGL gl = OffscreenGL::Automatic,
                                 const std::optional<TVector3f>& light = std::nullopt);
