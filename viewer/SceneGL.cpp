/*
 * Forwards the shared view state and terrain to the render library, read afresh on every call.
 */
#include "viewer/SceneGL.h"

#include "scene/Scene.h"

TView WindowView() {
    TView view;
    view.tilt = RotX;
    view.spin = RotY;
    view.distance = Distance;
    view.lighting = Lighting;
    return view;
}

void InitSceneContext() {
    InitFrameContext(WindowView());
}

void SetupCamera(int w, int h) {
    SetupFrameCamera(w, h, WindowView());
}

void DrawScene() {
    DrawFrame(Terrain.get(), WindowView());
}

// The argument selects the one-parameter overload, so this does not recurse.
void ApplyLighting() {
    ApplyLighting(Lighting);
}
