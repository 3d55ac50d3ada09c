#pragma once

#include "bitmap/Bitmap.h"
#include "mesh/Mesh.h"

#include <QString>

#include <memory>
#include <optional>

// The grid terrain and the view it is drawn in, for the window and the command-line frames
// alike: what a start is made of, the one table of start values and limits, and the terrain
// built from a picture without any shared state.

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

struct TContourLines;

// How a frame sees the terrain: turned about X by tilt, then about Y by spin, the camera at
// distance along its line of sight, GL lighting on or off, and where given GL_LIGHT0 made a
// directional light towards light in the terrain's frame (so that it turns with the terrain);
// without one the light is left where the context has it.
struct TView {
    float tilt = 0;
    float spin = 0;
    float distance = startup::Distance.start;
    bool lighting = false;
    std::optional<TVector3f> light;
    // Contour lines drawn over the terrain, where given (render/ReliefPaint.h).
    const TContourLines* contours = nullptr;
};

// The view a start describes.
TView ViewOf(const TSceneOptions& options);

// An empty terrain with the options' drawing switches: filled or outlined triangles, the
// picture's colours, smooth or flat normals.
std::unique_ptr<TGLMesh1> NewTerrain(const TSceneOptions& options);

// Builds the options' grid from the picture into terrain, as the window builds its start: grid x
// grid points over startup::Size along the longer side and the aspect's share of it along the
// other, heights the luminance over the relief. Throws what TGLMesh1::BuildFromHeightMap throws,
// the terrain left as that leaves it.
void BuildTerrainFromMap(TGLMesh1& terrain, const TSceneOptions& options, const TBitmap& map);

// NewTerrain, then BuildTerrainFromMap.
std::unique_ptr<TGLMesh1> BuildTerrain(const TSceneOptions& options, const TBitmap& map);
