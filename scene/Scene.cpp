#include "scene/Scene.h"

std::unique_ptr<TGLMesh1> Terrain;
std::unique_ptr<TBitmap> HeightMap;
float RotX = 0;
float RotY = 0;
std::int32_t LastX = 0;
std::int32_t LastY = 0;
bool Dragging = false;
float Distance = startup::Distance;
bool Lighting = false;

void ResetScene() {
    Terrain.reset();
    HeightMap.reset();
    RotX = 0;
    RotY = 0;
    LastX = 0;
    LastY = 0;
    Dragging = false;
    Distance = startup::Distance;
    Lighting = false;
}
