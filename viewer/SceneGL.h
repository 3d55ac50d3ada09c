#pragma once

#include "render/Frame.h"

// The window's frames: the render library's drawing (render/Frame.h) on the view the window's
// shared state describes at the moment of each call (RotX, RotY, Distance, Lighting) and its
// terrain. Each function needs a current GL context.

// The view of the shared state now.
TView WindowView();

// InitFrameContext on the window's view.
void InitSceneContext();

// SetupFrameCamera on the window's view.
void SetupCamera(int w, int h);

// DrawFrame of the shared terrain on the window's view.
void DrawScene();

// Turns GL_LIGHTING on or off in the current context, as the shared switch says.
void ApplyLighting();
