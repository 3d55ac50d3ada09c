#pragma once

#include "mesh/Mesh.h"
#include "render/Terrain.h"

#include <QSurfaceFormat>

#include <functional>

// How a frame of the terrain is drawn, for the window's view and for frames drawn off the screen
// alike: the same context settings, render state, camera and paint, so that both give the same
// picture. Every function but the first two needs a current GL context.

// The context settings: RGBA, double buffered, with a depth buffer, fixed-function GL.
QSurfaceFormat SceneSurfaceFormat();

// Whether this platform gives a GL context with SceneSurfaceFormat(), made current on an offscreen
// surface and released again. Needs the QGuiApplication; no context need be current. surfaceMade,
// where given, is told whether the offscreen surface was made as soon as that is known.
bool SceneContextAvailable(const std::function<void(bool)>& surfaceMade = {});

// Whether the framebuffer bound in the current context is complete, so that a frame drawn into it
// shows: the toolkit's view goes on painting into one it could not allocate.
bool FramebufferComplete();

// Whether the current context reported running out of memory since the last call (its other
// errors are cleared with it).
bool GLRanOutOfMemory();

// The state the picture relies on beyond the defaults: depth test, light 0, colour material, no
// normalising.
void InitRenderState();

// The render state of a new context: black clear colour, InitRenderState, and lighting as the
// view has it.
void InitFrameContext(const TView& view);

// Turns GL_LIGHTING on or off in the current context.
void ApplyLighting(bool lighting);

// The camera for a drawing area of w x h device pixels: viewport, 45-degree perspective, the
// camera at the view's distance looking down -Z; then colour material, light 0 and culling.
void SetupFrameCamera(int w, int h, const TView& view);

// Clears the buffers and draws the terrain (none: nothing) at the view's angles, with the view's
// light placed first where it has one.
void DrawFrame(const TGLMesh1* terrain, const TView& view);
