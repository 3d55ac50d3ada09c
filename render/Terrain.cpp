/*
 * Turns scene options into a view and a grid mesh, setting the mesh's drawing switches first and
 * filling it from the picture second, so an existing mesh can take the second step alone.
 */
#include "render/Terrain.h"

#include <GL/gl.h>

#include <cmath>

TView ViewOf(const TSceneOptions& options) {
    TView view;
    view.tilt = options.rotX;
    view.spin = options.rotY;
    view.distance = options.distance;
    view.lighting = options.lit;
    return view;
}

std::unique_ptr<TGLMesh1> NewTerrain(const TSceneOptions& options) {
    auto terrain = std::make_unique<TGLMesh1>();
    terrain->DrawMode = options.filled ? GL_TRIANGLES : GL_LINE_LOOP;
    terrain->UseColors = 1;
    terrain->UseTexCoords = 1;
    terrain->Smooth = options.smooth ? 1 : 0;
    return terrain;
}

void BuildTerrainFromMap(TGLMesh1& terrain, const TSceneOptions& options, const TBitmap& map) {
    // The count must fit a byte: startup::Grid's 5 to 255 does, 256 would wrap to 0.
    const auto n = static_cast<std::uint8_t>(options.grid);
    // A zero, negative, infinite or NaN aspect falls back to a square.
    const double aspect = options.aspect > 0 && std::isfinite(options.aspect) ? options.aspect : 1;
    // Only the shorter side shrinks: aspect 2 gives 3.5 by 7, aspect 0.5 gives 7 by 3.5.
    const auto sizeX = static_cast<float>(aspect > 1 ? startup::Size / aspect : startup::Size);
    const auto sizeZ = static_cast<float>(aspect < 1 ? startup::Size * aspect : startup::Size);
    terrain.BuildFromHeightMap(n, n, sizeX, sizeZ, options.relief, map);
}

std::unique_ptr<TGLMesh1> BuildTerrain(const TSceneOptions& options, const TBitmap& map) {
    std::unique_ptr<TGLMesh1> terrain = NewTerrain(options);
    BuildTerrainFromMap(*terrain, options, map);
    return terrain;
}
