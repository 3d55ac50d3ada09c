// A picture's grid, apart from the rasters': only a picture needs the toolkit's images.

#include "app/ModeTerrain.h"
#include "bitmap/Bitmap.h"
#include "render/Terrain.h"

namespace {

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

} // namespace

std::unique_ptr<TGLMesh1> PictureGrid(const TSceneOptions& scene, HeightSource& source) {
    TBitmap picture = PictureOf(source);
    source = HeightSource{};
    return GridFromPicture(scene, picture);
}
