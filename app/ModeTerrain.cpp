#include "app/ModeTerrain.h"

#include "app/Bilingual.h"
#include "app/ModeOutput.h"
#include "bitmap/Bitmap.h"
#include "files/FileName.h"
#include "platform/Application.h"
#include "raster/Raster.h"
#include "relief/Relief.h"
#include "render/Colormap.h"
#include "render/Terrain.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// The raster's message for the map the options name, in the user's language, naming the file as
// the BMP loader's messages do.
QString RasterMessage(const TCommandLine& options, const RasterError& error) {
    const char* russian = "";
    switch (error.kind) {
    case RasterError::Kind::CannotOpen:
        russian = "файл нельзя открыть";
        break;
    case RasterError::Kind::NotARaster:
        russian = "это не растр, который читает GDAL";
        break;
    case RasterError::Kind::NoSuchBand:
        russian = "в растре нет такого канала";
        break;
    case RasterError::Kind::NotHeights:
        russian = "канал растра — не высоты (комплексные числа или цвет картинки)";
        break;
    case RasterError::Kind::AllNodata:
        russian = "ни у одной клетки нет высоты";
        break;
    case RasterError::Kind::ReadFailed:
        russian = "растр не удалось дочитать";
        break;
    case RasterError::Kind::BadRequest:
        russian = "недопустимые параметры чтения";
        break;
    }
    return QStringLiteral("%1: %2").arg(DisplayFileName(options.scene.map),
                                        Say(russian, error.what()));
}

// The map source's refusal of what it read, in the user's language, naming the file.
QString MapMessage(const TCommandLine& options, const MapError& error) {
    const char* russian = "";
    switch (error.kind) {
    case MapError::Kind::HeightsOutOfRange:
        russian = "высоты карты — не конечные числа или больше 10^30 по модулю (после масштаба и "
                  "смещения канала): из них не построить ландшафт";
        break;
    case MapError::Kind::ValuesOutOfRange:
        russian = "значения карты вне диапазона, в котором читаются высоты (до 3.4e+38 по "
                  "модулю): ни у одной клетки нет высоты";
        break;
    }
    return QStringLiteral("%1: %2").arg(DisplayFileName(options.scene.map),
                                        Say(russian, error.what()));
}

// The one place a picture becomes the grid: built as the window's start builds it, as the
// options say, without the window's state.
std::unique_ptr<TGLMesh1> GridFromPicture(const TSceneOptions& scene, const TBitmap& picture) {
    return BuildTerrain(scene, picture);
}

// A picture source's own pixels.
TBitmap PictureOf(const HeightSource& source) {
    return TBitmap::FromPixels(source.field.width, source.field.height, [&](int x, int y) {
        const CellColour c = source.Colour(x, y);
        return TRGB{c[0], c[1], c[2]};
    });
}

// Whether a raster's heights can be drawn at the ground's scale: its cells' ground size and its
// heights' unit are both known.
bool HasGroundScale(const HeightSource& source) {
    return source.kind == HeightSource::Kind::Raster && source.cellSize && source.metresPerHeight;
}

// What a raster's heights are multiplied by on the grid. At the ground's scale: metres per
// height, times grid units per ground metre (startup::Size over the longer ground side, the
// grid's samples spanning the raster's cells as the picture's span its pixels), times
// --z-exaggeration X and 80 / relief, so that the default relief at X = 1 is true scale.
// Without one, as a picture of the heights would be: the range as 0..255, over the relief.
double HeightScale(const TCommandLine& options, const HeightSource& source, double aspect) {
    const float relief = options.scene.relief;
    if (!HasGroundScale(source)) {
        const double span = double(source.range.high) - double(source.range.low);
        return span > 0 ? 255.0 / span / relief : 0;
    }
    const double groundLonger = aspect > 1 ? source.field.height * source.cellSize->y
                                           : source.field.width * source.cellSize->x;
    const double unitsPerMetre = startup::Size / groundLonger;
    const double exaggeration =
        options.print.zExaggeration * double(startup::Relief.start) / relief;
    return *source.metresPerHeight * unitsPerMetre * exaggeration;
}

// The grid of an elevation raster, its ground proportions kept (its cells' ground size where it
// has one, else square cells), its heights the raster's own, coloured by the "terrain" ramp.
std::unique_ptr<TGLMesh1> ElevationGrid(const TCommandLine& options, const HeightSource& source) {
    const double across = std::max(1, source.field.width - 1),
                 down = std::max(1, source.field.height - 1);
    const double aspect =
        source.cellSize ? down * source.cellSize->y / (across * source.cellSize->x) : down / across;
    TSceneOptions scene = options.scene;
    scene.aspect = aspect > 0 && std::isfinite(aspect) ? aspect : 1;
    const auto n = static_cast<std::uint8_t>(scene.grid);
    const auto sizeX =
        static_cast<float>(scene.aspect > 1 ? startup::Size / scene.aspect : startup::Size);
    const auto sizeZ =
        static_cast<float>(scene.aspect < 1 ? startup::Size * scene.aspect : startup::Size);
    std::unique_ptr<TGLMesh1> grid = NewTerrain(scene);
    grid->BuildFromHeights(n, n, sizeX, sizeZ, source.field.width, source.field.height,
                           HeightScale(options, source, scene.aspect),
                           [&](int x, int y) -> std::optional<float> {
                               if (!source.HasHeight(x, y)) return std::nullopt;
                               return source.field.At(x, y);
                           });
    // Heights have no colours of their own.
    ApplyColormap(*grid, QStringLiteral("terrain"));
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
        Fail(RasterMessage(options, error));
    } catch (const MapError& error) {
        Fail(MapMessage(options, error));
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
    const double across = std::max(1, source.field.width - 1),
                 down = std::max(1, source.field.height - 1);
    double aspect =
        source.cellSize ? down * source.cellSize->y / (across * source.cellSize->x) : down / across;
    aspect = aspect > 0 && std::isfinite(aspect) ? aspect : 1;
    const double sizeX = aspect > 1 ? startup::Size / aspect : startup::Size;
    const double sizeZ = aspect < 1 ? startup::Size * aspect : startup::Size;
    return {sizeX / std::max(1, source.field.width), sizeZ / std::max(1, source.field.height),
            HeightScale(options, source, aspect)};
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
        TBitmap picture = PictureOf(source);
        source = HeightSource{};
        return GridFromPicture(options.scene, picture);
    } catch (const std::exception& error) {
        Fail(ExceptionText(error));
    }
}
