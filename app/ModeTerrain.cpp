#include "app/ModeTerrain.h"

#include "app/Bilingual.h"
#include "app/ModeOutput.h"
#include "files/FileName.h"
#include "platform/Application.h"
#include "raster/Raster.h"
#include "render/Colormap.h"
#include "scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <fstream>

namespace {

// Whether the file starts as a BMP does; one that cannot be read counts as one, so that the
// BMP loader says why.
bool LooksLikeBmp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {};
    if (!in.read(magic, 2)) return true;
    return magic[0] == 'B' && magic[1] == 'M';
}

// The shared state as the window's start would leave it, built as the options say.
void BuildTerrain(const TCommandLine& options) {
    ResetScene();
    try {
        BuildScene(options.scene);
    } catch (const std::exception& error) {
        Fail(ExceptionText(error));
    }
}

// The shared state on an elevation raster, as BuildTerrain makes it on a picture: the grid
// samples a grey picture of the heights, lowest black, highest white. A missing cell is black with
// a blue of 1, a colour no grey has, and the grid's triangles on one are left out. Throws, the
// failure thrown, when the raster cannot be had.
void BuildElevationTerrain(const TCommandLine& options) {
    ResetScene();
    try {
        ElevationRaster raster;
        try {
            RasterReadOptions reading;
            reading.band = options.band;
            reading.nodata = options.nodata;
            // The grid takes at most 255 samples a side: a raster of more than a million cells is
            // read at every few cells (from an overview of that size where the file has one), so
            // that a large model is drawn without being held whole twice, as heights and picture.
            reading.maxSamples = 1024 * 1024;
            raster =
                ReadElevation(FileNameBytes(options.scene.map).value_or("").toStdString(), reading);
        } catch (const RasterError& error) {
            Fail(RasterMessage(options, error));
        }
        constexpr TRGB missing{0, 0, 1};
        const double span = double(raster.high) - double(raster.low);
        TBitmap picture =
            TBitmap::FromPixels(raster.field.width, raster.field.height, [&](int x, int y) {
                if (!raster.valid.Valid(x, y)) return missing;
                const double t = span > 0 ? (double(raster.field.At(x, y)) - raster.low) / span : 0;
                const auto g =
                    static_cast<std::uint8_t>(std::lround(std::clamp(t, 0.0, 1.0) * 255));
                return TRGB{g, g, g};
            });
        // The model keeps its ground proportions: its cells' ground size where it has one, else
        // square cells.
        TSceneOptions scene = options.scene;
        const double across = std::max(1, raster.field.width - 1),
                     down = std::max(1, raster.field.height - 1);
        scene.aspect = raster.cellSize ? down * raster.cellSize->y / (across * raster.cellSize->x)
                                       : down / across;
        raster = ElevationRaster{};
        BuildSceneFromPicture(scene, std::move(picture));
    } catch (const TModeFailure&) {
        throw;
    } catch (const std::exception& error) {
        Fail(ExceptionText(error));
    }
    const std::vector<TMeshVertex>& vertices = Terrain->Vertices;
    std::erase_if(Terrain->Faces, [&](const TMeshFace& face) {
        return std::any_of(std::begin(face.Corners), std::end(face.Corners), [&](std::int32_t c) {
            const TColor3f& colour = vertices[std::size_t(c)].Color;
            return colour.R != colour.B;
        });
    });
    Terrain->FaceCount = static_cast<std::int32_t>(Terrain->Faces.size());
    Terrain->CalcVertexNormals();
}

} // namespace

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

bool IsElevationMap(const TCommandLine& options) {
    const std::optional<QByteArray> name = FileNameBytes(options.scene.map);
    return name && !LooksLikeBmp(name->toStdString());
}

std::unique_ptr<TGLMesh1> BuildModeTerrain(const TCommandLine& options) {
    if (IsElevationMap(options)) {
        BuildElevationTerrain(options);
        // Heights have no colours of their own.
        ApplyColormap(*Terrain, QStringLiteral("terrain"));
    } else
        BuildTerrain(options);
    return std::move(Terrain);
}
