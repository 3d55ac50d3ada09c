#pragma once

#include "bitmap/Bitmap.h"
#include "mesh/Mesh.h"

#include <QString>

#include <cstdint>
#include <memory>

// The state the main window, the options dialog and the command-line modes share: the one
// terrain, its height map, the view angles and the drag. Declared here once; ResetScene() puts
// all of it back to how the program finds it before a start, and BuildScene() makes a start.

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

// A value every start begins with and the range it may take.
template <typename T> struct TSetting { T start, min, max; };

// The one table of start values and limits: the window's start, the dialog's fields, the wheel
// and the command line's defaults, ranges and help all read it.
namespace startup {
inline constexpr const char* Map = "land 1.bmp";
inline constexpr TSetting<int> Grid{65, 5, 255};
inline constexpr int GridStep = 2; // the dialog's step buttons
inline constexpr TSetting<int> Relief{80, 20, 5000};
inline constexpr float Size = 7.0f; // the grid's extent along X and Z
inline constexpr float Tilt = 45.0f;
inline constexpr float Spin = 0.0f;
inline constexpr TSetting<float> Distance{10.0f, 2.0f, 25.0f};
// Each notch of a wheel (120 units) divides or multiplies the distance by this.
inline constexpr double NotchFactor = 1.1;
} // namespace startup

// What a start is made of: the map, the grid and relief it is built with, how it is drawn and
// seen. The defaults are the window's start.
struct TSceneOptions {
    QString map = QString::fromUtf8(startup::Map);
    int grid = startup::Grid.start;
    float relief = static_cast<float>(startup::Relief.start);
    bool filled = false;
    bool smooth = false;
    bool lit = false;
    float rotX = startup::Tilt;
    float rotY = startup::Spin;
    float distance = startup::Distance.start;
    // The terrain's depth (Z) over its width (X) on the ground: the grid is startup::Size along
    // its longer side and this in proportion along the other. A picture's is 1, square.
    double aspect = 1;
};

// Empties the terrain and the map and puts the view back to before a start: no terrain, no map,
// both angles 0, no drag, the start distance, lighting off.
void ResetScene();

// Makes the start the options describe: the angles, distance and lighting switch set, a new map
// and a new terrain with its drawing options, the map loaded and the terrain built from it. When
// the map cannot be loaded the load's exception goes on and the terrain stays empty, so the view
// still has a terrain to draw.
void BuildScene(const TSceneOptions& options);

// The same start on a picture already in memory instead of the options' file.
void BuildSceneFromPicture(const TSceneOptions& options, TBitmap picture);

// Loads the height map from the file, as TBitmap::LoadFromFile does (the map stays as it was
// when that fails), and on success remembers the file as the map last loaded.
void LoadHeightMap(const QString& path);

// The absolute path of the map last loaded since the reset; empty when none has been. Kept in
// memory only: the program stores no setting.
QString LastLoadedMap();
