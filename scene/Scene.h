#pragma once

#include "mesh/Mesh.h"
#include "platform/Bitmap.h"

#include <cstdint>
#include <memory>

// The state the main window, the options dialog and the command-line modes share: the one
// terrain, its height map, the view angles and the drag. Declared here once; ResetScene() puts
// all of it back to how a start finds it.

extern std::unique_ptr<TGLMesh1> Terrain;
extern std::unique_ptr<TBitmap> HeightMap;
extern float RotX;
extern float RotY;
extern std::int32_t LastX;
extern std::int32_t LastY;
extern bool Dragging;
// The camera's distance from the terrain's centre along its line of sight (the wheel zooms).
extern float Distance;
// Whether GL_LIGHTING is on; kept so that a new GL context gets the same switch.
extern bool Lighting;

// The values every start begins with.
namespace startup {
inline constexpr const char* Map = "land 1.bmp";
inline constexpr int Grid = 65;
inline constexpr float Size = 7.0f;
inline constexpr float Relief = 80.0f;
inline constexpr float Tilt = 45.0f;
inline constexpr float Distance = 10.0f;
} // namespace startup

// The range of the camera's distance: the wheel and the command line keep within it.
namespace zoom {
inline constexpr float Nearest = 2.0f;
inline constexpr float Farthest = 25.0f;
// Each notch of a wheel (120 units) divides or multiplies the distance by this.
inline constexpr double NotchFactor = 1.1;
} // namespace zoom

// Empties the terrain and the map and puts the view back to its start: no terrain, no map,
// angles 0, no drag, the start distance, lighting off.
void ResetScene();
