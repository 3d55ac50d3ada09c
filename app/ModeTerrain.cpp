#include "app/ModeTerrain.h"

#include "app/Bilingual.h"
#include "app/ModeOutput.h"
#include "app/SaidDetail.h"
#include "files/FileName.h"
#include "platform/ExceptionText.h"
#include "raster/Raster.h"
#include "relief/Relief.h"
#include "render/ElevationTerrain.h"
#include "render/Terrain.h"
#include "source/MapReasons.h"

#include <algorithm>
#include <exception>

namespace {

// The reader's message for the map the options name, in the user's language, naming the file as
// the BMP loader's messages do: the text itself where its Russian is known, with its figures,
// else what its kind says.
template <typename Error> QString ReadingMessage(const TCommandLine& options, const Error& error) {
    const QString english = QString::fromUtf8(error.what());
    const QString known = RussianDetail(english);
    const QByteArray russian = known.isEmpty() ? QByteArray(RussianReason(error)) : known.toUtf8();
    return QStringLiteral("%1: %2").arg(DisplayFileName(options.scene.map),
                                        Say(russian.constData(), error.what()));
}

// The grid of an elevation raster at the ground's proportions and, where it has one, scale.
std::unique_ptr<TGLMesh1> ElevationGrid(const TCommandLine& options, const HeightSource& source) {
    std::unique_ptr<TGLMesh1> grid = NewTerrain(options.scene);
    BuildTerrainFromSource(*grid, options.scene.grid, options.scene.relief,
                           options.print.zExaggeration, source);
    return grid;
}

// What a picture's heights and cells are on the grid: startup::Size across the longer side
// (the window's square grid), luminance over the relief.
ReliefGround PictureGround(const TSceneOptions& scene, const HeightSource& source) {
    const double w = std::max(1, source.field.width), h = std::max(1, source.field.height);
    return {startup::Size / w, startup::Size / h, 1.0 / scene.relief};
}

// The line said where --z-exaggeration is given for a map it cannot count for.
void TellUnusedExaggeration(const TCommandLine& options, const HeightSource& source) {
    if (!options.print.exaggerationGiven || HasGroundScale(source)) return;
    Tell(Say("%1: нет масштаба на местности, --z-exaggeration не учтён",
             "%1: no ground scale, so --z-exaggeration is not used")
             .arg(DisplayFileName(options.scene.map)));
}

} // namespace

HeightSource ReadModeSource(const TCommandLine& options, std::int64_t maxSamples) {
    const std::optional<QByteArray> name = FileNameBytes(options.scene.map);
    if (!name) Fail(QStringLiteral("Cannot open file %1").arg(DisplayFileName(options.scene.map)));
    SourceOptions reading;
    reading.band = options.band;
    reading.nodata = options.nodata;
    reading.maxSamples = maxSamples;
    try {
        return ReadHeightSource(name->toStdString(), reading);
    } catch (const RasterError& error) {
        Fail(ReadingMessage(options, error));
    } catch (const MapError& error) {
        Fail(ReadingMessage(options, error));
    } catch (const std::exception& error) {
        Fail(ExceptionText(error));
    }
}

ReliefGround DrawnGround(const TCommandLine& options, const HeightSource& source) {
    if (source.kind == HeightSource::Kind::Picture) return PictureGround(options.scene, source);
    // At the ground's scale, in metres, the heights exaggerated as the grid draws them.
    if (HasGroundScale(source))
        return {source.cellSize->x, source.cellSize->y,
                *source.metresPerHeight * options.print.zExaggeration *
                    double(startup::Relief.start) / options.scene.relief};
    const double aspect = GroundAspect(source);
    const double sizeX = aspect > 1 ? startup::Size / aspect : startup::Size;
    const double sizeZ = aspect < 1 ? startup::Size * aspect : startup::Size;
    return {
        sizeX / std::max(1, source.field.width), sizeZ / std::max(1, source.field.height),
        ElevationHeightScale(source, options.scene.relief, options.print.zExaggeration, aspect)};
}

std::unique_ptr<TGLMesh1> BuildModeTerrain(const TCommandLine& options) {
    // The grid takes at most 255 samples a side: a raster of more than a million cells is read at
    // every few cells (from an overview of that size where the file has one), so that a large
    // model is drawn without being held whole twice, as heights and picture.
    HeightSource source = ReadModeSource(options, 1024 * 1024);
    return BuildSourceTerrain(options, source);
}

std::unique_ptr<TGLMesh1> BuildSourceTerrain(const TCommandLine& options, HeightSource& source) {
    TellUnusedExaggeration(options, source);
    try {
        if (source.kind == HeightSource::Kind::Raster) return ElevationGrid(options, source);
        return PictureGrid(options.scene, source);
    } catch (const std::exception& error) {
        Fail(ExceptionText(error));
    }
}
