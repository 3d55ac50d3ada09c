#include "scene/Scene.h"

#include "files/FileName.h"
#include "raster/Raster.h"
#include "render/ElevationTerrain.h"
#include "source/MapReasons.h"

#include <QFileInfo>

#include <optional>
#include <stdexcept>

std::unique_ptr<TGLMesh1> Terrain;
std::unique_ptr<TBitmap> HeightMap;
std::unique_ptr<HeightSource> ElevationMap;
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
    ElevationMap.reset();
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
    ElevationMap.reset();
    Terrain = NewTerrain(options);
}

// The terrain from the map loaded last, as the options build it.
void BuildFromLoadedMap(const TSceneOptions& options) {
    if (ElevationMap)
        BuildTerrainFromElevation(*Terrain, options.grid, options.relief);
    else
        BuildTerrainFromMap(*Terrain, options, *HeightMap);
}

// The raster grid samples at most 255 points a side: a larger raster is read at every few cells.
constexpr std::int64_t WindowRasterSamples = 1024 * 1024;

// The raster at name, or nothing where GDAL reads no raster there. Throws std::runtime_error
// naming the file and why, in Russian, when it is a raster that cannot be used.
std::optional<HeightSource> ReadRaster(const QString& path, const std::string& name) {
    const auto failure = [&](const char* reason) {
        return std::runtime_error(QStringLiteral("%1: %2")
                                      .arg(DisplayFileName(path), QString::fromUtf8(reason))
                                      .toStdString());
    };
    SourceOptions reading;
    reading.maxSamples = WindowRasterSamples;
    try {
        return ReadHeightSource(name, reading);
    } catch (const RasterError& error) {
        if (error.kind == RasterError::Kind::NotARaster) return std::nullopt;
        throw failure(RussianReason(error));
    } catch (const MapError& error) {
        throw failure(RussianReason(error));
    }
}

} // namespace

void BuildScene(const TSceneOptions& options) {
    StartScene(options);
    LoadHeightMap(options.map);
    BuildFromLoadedMap(options);
}

void BuildSceneFromPicture(const TSceneOptions& options, TBitmap picture) {
    StartScene(options);
    *HeightMap = std::move(picture);
    BuildTerrainFromMap(*Terrain, options, *HeightMap);
}

void LoadHeightMap(const QString& path) {
    const std::optional<QByteArray> bytes = FileNameBytes(path);
    if (!bytes) throw EFOpenError("Cannot open file " + DisplayFileName(path).toStdString());
    const std::string name = bytes->toStdString();
    if (!HeightMap) HeightMap = std::make_unique<TBitmap>();
    if (IsElevationFile(name)) {
        if (std::optional<HeightSource> raster = ReadRaster(path, name)) {
            ElevationMap = std::make_unique<HeightSource>(std::move(*raster));
            *HeightMap = TBitmap();
            lastLoadedMap = QFileInfo(path).absoluteFilePath();
            return;
        }
    }
    HeightMap->LoadFromFile(name);
    ElevationMap.reset();
    lastLoadedMap = QFileInfo(path).absoluteFilePath();
}

void BuildTerrainFromElevation(TGLMesh1& terrain, int grid, float relief) {
    BuildTerrainFromSource(terrain, grid, relief, 1.0, *ElevationMap);
}

QString LastLoadedMap() {
    return lastLoadedMap;
}
