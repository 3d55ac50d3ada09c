#pragma once

#include "app/CommandLine.h"
#include "mesh/Mesh.h"
#include "offscreen/Offscreen.h"
#include "render/Terrain.h"

// --render: one frame of the terrain the options describe, drawn with the window's context
// settings, render state and paint, off the screen, on the GL given, written as PNG, JPEG, BMP or
// WebP by the output's suffix; with --turntable the turn's frames (app/Turntable.h). Needs the
// application object the GL asks for (a QGuiApplication for Qt's GL, a QCoreApplication for
// EGL's). Returns 0 when written; throws TModeFailure or what the GL or the writer throws, with no
// file left.
int RunRender(const TCommandLine& options, OffscreenGL gl);

// One frame of the terrain in the view, as the window's view of size device pixels would draw
// it, on the GL given.
OffscreenResult RenderFrame(QSize size, const TGLMesh1& terrain, const TView& view,
                            OffscreenGL gl = OffscreenGL::Automatic);
