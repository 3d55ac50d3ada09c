#include "scene/Scene.h"

#include "files/FileName.h"

#include <QFileInfo>

std::unique_ptr<TGLMesh1> Terrain;
std::unique_ptr<TBitmap> HeightMap;
float RotX = 0;
float RotY = 0;
std::int32_t LastX = 0;
std::int32_t LastY = 0;
bool Dragging = false;
float Distance = startup::Distance.start;
bool Lighting = false;

namespace {
QString lastLoadedMap;
} // namespace

void ResetScene() {
    Terrain.reset();
    HeightMap.reset();
    lastLoadedMap.clear();
    RotX = 0;
    RotY = 0;
    LastX = 0;
    LastY = 0;
    Dragging = false;
    Distance = startup::Distance.start;
    Lighting = false;
}

namespace {

// The view and an empty map and terrain with the options' drawing switches.
void StartScene(const TSceneOptions& options) {
    RotX = options.rotX;
    RotY = options.rotY;
    Distance = options.distance;
    Lighting = options.lit;
    HeightMap = std::make_unique<TBitmap>();
    Terrain = NewTerrain(options);
}

} // namespace

void BuildScene(const TSceneOptions& options) {
    StartScene(options);
    LoadHeightMap(options.map);
    BuildTerrainFromMap(*Terrain, options, *HeightMap);
}

void BuildSceneFromPicture(const TSceneOptions& options, TBitmap picture) {
    StartScene(options);
    *HeightMap = std::move(picture);
    BuildTerrainFromMap(*Terrain, options, *HeightMap);
}

void LoadHeightMap(const QString& path) {
    const std::optional<QByteArray> bytes = FileNameBytes(path);
    if (!bytes) throw EFOpenError("Cannot open file " + DisplayFileName(path).toStdString());
    HeightMap->LoadFromFile(bytes->toStdString());
    lastLoadedMap = QFileInfo(path).absoluteFilePath();
}

QString LastLoadedMap() {
    return lastLoadedMap;
}
