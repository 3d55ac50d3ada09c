#pragma once

#include "mesh/Mesh.h"

#include <QSurfaceFormat>

#include <optional>

// How the scene is drawn, for the window's view and for frames drawn off the screen alike: the
// same context settings, render state, camera and paint, so both give the same picture. Each
// function needs a current GL context.

// The context settings: RGBA, double buffered, with a depth buffer, fixed-function GL.
QSurfaceFormat SceneSurfaceFormat();

// Whether this platform gives a GL context with SceneSurfaceFormat(), made current on an offscreen
// surface and released again. Needs the QGuiApplication; no context need be current.
bool SceneContextAvailable();

// Whether the framebuffer bound in the current context is complete, so that a frame drawn into it
// shows: the toolkit's view goes on painting into one it could not allocate.
bool FramebufferComplete();

// Whether the current context reported running out of memory since the last call (its other
// errors are cleared with it).
bool GLRanOutOfMemory();

// The render state of a new context: black clear colour, depth test, light 0, colour material,
// no normalising; lighting as the shared switch says.
void InitSceneContext();

// The state the picture relies on beyond the defaults.
void InitRenderState();

// The camera for a drawing area of w x h device pixels: viewport, 45-degree perspective, the
// camera at the current distance looking down -Z; then colour material, light 0 and culling.
void SetupCamera(int w, int h);

// Clears the buffers and draws the terrain at the current angles.
void DrawScene();

// As DrawScene(), with GL_LIGHT0 made a directional light towards `light` in the terrain's frame
// (so it turns with the terrain) when one is given; otherwise the light is left as it is.
void DrawSceneWithLight(const std::optional<TVector3f>& light);

// Turns GL_LIGHTING on or off in the current context, as the shared switch says.
void ApplyLighting();
