/*
 * Turns a height source into a coloured mesh, working out its proportions and vertical scale
 * first. BuildTerrainFromSource takes one aspect from GroundAspect and uses it for both the side
 * lengths and ElevationHeightScale, so that the two agree on which side is the longer. The ramp's
 * colours come last, as they depend on the built vertices' heights.
 */
#include "render/ElevationTerrain.h"

#include "render/Colormap.h"
#include "render/Terrain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

bool HasGroundScale(const HeightSource& source) {
    return source.kind == HeightSource::Kind::Raster && source.cellSize && source.metresPerHeight;
}

double GroundAspect(const HeightSource& source) {
    // Counts the gaps between cells: 101 columns by 51 rows of square cells give 50 / 100 = 0.5. A
    // single row or column counts as one gap, so neither count is zero.
    const double across = std::max(1, source.field.width - 1),
                 down = std::max(1, source.field.height - 1);
    const double aspect =
        source.cellSize ? down * source.cellSize->y / (across * source.cellSize->x) : down / across;
    return aspect > 0 && std::isfinite(aspect) ? aspect : 1;
}

double ElevationHeightScale(const HeightSource& source, float relief, double exaggeration,
                            double aspect) {
    if (!HasGroundScale(source)) {
        // A range of 0 to 510 at relief 50 gives 255 / 510 / 50 = 0.01; a flat one gives 0 instead
        // of dividing by zero.
        const double span = double(source.range.high) - double(source.range.low);
        return span > 0 ? 255.0 / span / relief : 0;
    }
    const double groundLonger = aspect > 1 ? source.field.height * source.cellSize->y
                                           : source.field.width * source.cellSize->x;
    const double unitsPerMetre = startup::Size / groundLonger;
    return *source.metresPerHeight * unitsPerMetre * exaggeration * double(startup::Relief.start) /
           relief;
}

void BuildTerrainFromSource(TGLMesh1& terrain, int grid, float relief, double exaggeration,
                            const HeightSource& source) {
    const double aspect = GroundAspect(source);
    const auto n = static_cast<std::uint8_t>(grid);
    // The longer side stays startup::Size: an aspect of 2 halves X, one of 0.5 halves Z.
    const auto sizeX = static_cast<float>(aspect > 1 ? startup::Size / aspect : startup::Size);
    const auto sizeZ = static_cast<float>(aspect < 1 ? startup::Size * aspect : startup::Size);
    terrain.BuildFromHeights(n, n, sizeX, sizeZ, source.field.width, source.field.height,
                             ElevationHeightScale(source, relief, exaggeration, aspect),
                             [&](int x, int y) -> std::optional<float> {
                                 if (!source.HasHeight(x, y)) return std::nullopt;
                                 return source.field.At(x, y);
                             });
    // Heights have no colours of their own.
    ApplyColormap(terrain, QStringLiteral("terrain"));
}
