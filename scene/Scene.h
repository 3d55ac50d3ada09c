#pragma once

#include "bitmap/Bitmap.h"
#include "mesh/Mesh.h"
#include "render/Terrain.h"
#include "source/HeightSource.h"

#include <QString>

#include <cstdint>
#include <memory>

// The state the main window, the options dialog and the command-line modes share: the one
// terrain, its height map, the view angles and the drag. Declared here once; ResetScene() puts
// all of it back to how the program finds it before a start, and BuildScene() makes a start.

extern std::unique_ptr<TGLMesh1> Terrain;
extern std::unique_ptr<TBitmap> HeightMap;
// The elevation raster the terrain is built from, while the map loaded last is one (read at every
// few cells, from an overview of that size where the file has one, so that any size opens in
// bounded time and memory); null while it is a picture, which HeightMap holds.
extern std::unique_ptr<HeightSource> ElevationMap;
extern float RotX;
extern float RotY;
extern std::int32_t LastX;
extern std::int32_t LastY;
extern bool Dragging;
// The camera's distance from the terrain's centre along its line of sight (the wheel zooms).
extern float Distance;
// Whether GL_LIGHTING is on; kept so that a new GL context gets the same switch.
extern bool Lighting;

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
// when that fails), and on success remembers the file as the map last loaded. A file that does
// not start as a BMP does and that GDAL reads as a raster becomes ElevationMap instead (HeightMap
// emptied); one GDAL cannot read at all goes to the BMP loader, which says what it is not. A
// raster that fails part-way throws std::runtime_error naming the file and why, in Russian, and
// leaves both maps as they were.
void LoadHeightMap(const QString& path);

// Builds grid x grid points of ElevationMap into terrain, as BuildTerrainFromSource does, the
// relief giving the exaggeration (80 / relief, the start value true scale).
void BuildTerrainFromElevation(TGLMesh1& terrain, int grid, float relief);

// The absolute path of the map last loaded since the reset; empty when none has been. Kept in
// memory only: the program stores no setting.
QString LastLoadedMap();
