// A BMP picture as a map: apart from the rasters, since only a picture needs the toolkit's image
// reader.

#include "bitmap/Bitmap.h"
#include "mesh/Mesh.h"
#include "source/HeightSource.h"

#include <cmath>
#include <utility>

namespace {

// The luminance of every pixel, as the grid generator computes it (TGLMesh1::BuildFromHeightMap):
// each channel through the mesh's float colour and back to 0..255, then Luminance.
HeightField LuminanceField(const TBitmap& map) {
    std::array<float, 256> channel{};
    for (int v = 0; v < 256; ++v)
        channel[v] = static_cast<float>(double(static_cast<float>(v / 255.0)) * 255);
    HeightField field;
    field.width = map.Width();
    field.height = map.Height();
    const std::size_t samples = std::size_t(field.width) * std::size_t(field.height);
    field.bytes.resize(samples);
    std::size_t i = 0;
    for (int y = 0; y < field.height; ++y)
        for (int x = 0; x < field.width; ++x, ++i) {
            const TRGB c = map.Pixel(x, y);
            const float l = Luminance(channel[c.R], channel[c.G], channel[c.B]);
            if (field.z.empty()) {
                if (l >= 0 && l <= 255 && l == std::floor(l)) {
                    field.bytes[i] = static_cast<std::uint8_t>(l);
                    continue;
                }
                field.z.assign(field.bytes.begin(), field.bytes.begin() + std::ptrdiff_t(i));
                field.z.resize(samples);
                field.bytes = {};
            }
            field.z[i] = l;
        }
    return field;
}

bool IsGrey(const TBitmap& map) {
    for (int y = 0; y < map.Height(); ++y)
        for (int x = 0; x < map.Width(); ++x) {
            const TRGB c = map.Pixel(x, y);
            if (c.R != c.G || c.G != c.B) return false;
        }
    return true;
}

std::vector<CellColour> ColoursOf(const TBitmap& map) {
    std::vector<CellColour> colours;
    colours.reserve(std::size_t(map.Width()) * std::size_t(map.Height()));
    for (int y = 0; y < map.Height(); ++y)
        for (int x = 0; x < map.Width(); ++x) {
            const TRGB c = map.Pixel(x, y);
            colours.push_back({c.R, c.G, c.B});
        }
    return colours;
}

} // namespace

HeightSource SourceFromPicture(const TBitmap& picture, std::string name) {
    HeightSource source;
    source.kind = HeightSource::Kind::Picture;
    source.name = std::move(name);
    source.field = LuminanceField(picture);
    source.range = RangeOf(source.field);
    // A grey pixel's luminance is its grey exactly (each of 0..255 checked), so a grey picture's
    // field is bytes, and they are its colours.
    source.grey = IsGrey(picture);
    if (!source.grey) source.colours = ColoursOf(picture);
    return source;
}

HeightSource ReadPictureSource(const std::string& path) {
    TBitmap picture;
    picture.LoadFromFile(path);
    return SourceFromPicture(picture, path);
}
