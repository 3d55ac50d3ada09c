#include "app/ModeTerrain.h"

#include "app/Bilingual.h"
#include "app/ModeOutput.h"
#include "bitmap/Bitmap.h"
#include "files/FileName.h"
#include "platform/Application.h"
#include "raster/Raster.h"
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

// A raster's heights as the grid samples them: a grey picture, lowest black, highest white. A
// missing cell is black with a blue of 1, whose luminance is what the grid's mean height has
// always counted for it; the mask, not the colour, says which triangles go.
TBitmap HeightPicture(const HeightSource& source) {
    constexpr TRGB missing{0, 0, 1};
    const HeightRange range = source.range;
    const double span = double(range.high) - double(range.low);
    return TBitmap::FromPixels(source.field.width, source.field.height, [&](int x, int y) {
        if (!source.HasHeight(x, y)) return missing;
        const double t = span > 0 ? (double(source.field.At(x, y)) - range.low) / span : 0;
        const auto g = static_cast<std::uint8_t>(std::lround(std::clamp(t, 0.0, 1.0) * 255));
        return TRGB{g, g, g};
    });
}

// Leaves out the grid's triangles on a vertex whose sampled cell has no height, and makes the
// normals again. An n x n grid's vertex j * n + e samples, as TGLMesh1::BuildFromHeightMap does,
// pixel (j * sx, e * sy), sx = width / n as a float, the exact product rounded to a whole pixel
// (ties to even), one past the last column or row reading that column or row.
void DropGridFacesOnMissingCells(TGLMesh1& grid, const CellMask& valid, int n) {
    const int width = valid.Width(), height = valid.Height();
    const float pixX = static_cast<float>(double(width) / n);
    const float pixY = static_cast<float>(double(height) / n);
    std::vector<bool> missing(grid.Vertices.size());
    for (int j = 0; j < n; ++j)
        for (int e = 0; e < n; ++e) {
            const auto x = static_cast<int>(std::nearbyint(j * double(pixX)));
            const auto y = static_cast<int>(std::nearbyint(e * double(pixY)));
            missing[std::size_t(j) * std::size_t(n) + std::size_t(e)] =
                !valid.Valid(std::min(x, width - 1), std::min(y, height - 1));
        }
    std::erase_if(grid.Faces, [&](const TMeshFace& face) {
        return std::any_of(std::begin(face.Corners), std::end(face.Corners),
                           [&](std::int32_t c) { return missing[std::size_t(c)]; });
    });
    grid.FaceCount = static_cast<std::int32_t>(grid.Faces.size());
    grid.CalcVertexNormals();
}

// The grid of an elevation raster, its ground proportions kept: its cells' ground size where it
// has one, else square cells.
std::unique_ptr<TGLMesh1> ElevationGrid(const TSceneOptions& options, HeightSource source) {
    TSceneOptions scene = options;
    const double across = std::max(1, source.field.width - 1),
                 down = std::max(1, source.field.height - 1);
    scene.aspect =
        source.cellSize ? down * source.cellSize->y / (across * source.cellSize->x) : down / across;
    TBitmap picture = HeightPicture(source);
    const CellMask valid = std::move(source.valid);
    source = HeightSource{};
    std::unique_ptr<TGLMesh1> grid = GridFromPicture(scene, picture);
    DropGridFacesOnMissingCells(*grid, valid, static_cast<std::uint8_t>(scene.grid));
    // Heights have no colours of their own.
    ApplyColormap(*grid, QStringLiteral("terrain"));
    return grid;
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

std::unique_ptr<TGLMesh1> BuildModeTerrain(const TCommandLine& options) {
    // The grid takes at most 255 samples a side: a raster of more than a million cells is read at
    // every few cells (from an overview of that size where the file has one), so that a large
    // model is drawn without being held whole twice, as heights and picture.
    HeightSource source = ReadModeSource(options, 1024 * 1024);
    try {
        if (source.kind == HeightSource::Kind::Raster)
            return ElevationGrid(options.scene, std::move(source));
        TBitmap picture = PictureOf(source);
        source = HeightSource{};
        return GridFromPicture(options.scene, picture);
    } catch (const std::exception& error) {
        Fail(ExceptionText(error));
    }
}
