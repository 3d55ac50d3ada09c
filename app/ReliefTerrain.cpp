#include "app/ReliefTerrain.h"

#include "app/Bilingual.h"
#include "app/ModeOutput.h"
#include "app/ModeTerrain.h"
#include "files/FileName.h"
#include "platform/Application.h"
#include "render/Colormap.h"

#include <exception>

namespace {

// More segments than a frame shows as lines: beyond them the map is said to be too dense.
constexpr std::size_t MaxContourSegments = 4'000'000;

// Runs body(i) for every cell's row-major index, a row at a time on every core.
template <typename Body> void EachCell(const HeightSource& source, const Body& body) {
    const auto width = std::size_t(source.field.width);
    ForRows(source.field.height, [&](int y) {
        const std::size_t row = std::size_t(y) * width;
        for (std::size_t i = row; i < row + width; ++i) body(i);
    });
}

} // namespace

void TellUnusedRelief(const TCommandLine& options) {
    if (options.relief.everyUnused)
        Tell(Say("без --contours нет горизонталей, --contour-every не учтён",
                 "no contour lines without --contours, so --contour-every is not used"));
}

std::vector<ContourSegment> ModeContours(const TCommandLine& options, const HeightSource& source) {
    if (!(options.relief.contourInterval > 0)) return {};
    std::vector<ContourSegment> segments = TraceContours(
        source.field, source.valid, options.relief.contourInterval, MaxContourSegments);
    if (segments.size() >= MaxContourSegments)
        Tell(Say("%1: горизонталей больше %2 отрезков, нарисованы первые",
                 "%1: the contour lines take more than %2 segments; the first are drawn")
                 .arg(DisplayFileName(options.scene.map))
                 .arg(MaxContourSegments));
    return segments;
}

std::vector<float> ReliefFactor(const TReliefOptions& relief, const HeightSource& source,
                                const ReliefGround& ground) {
    const int threads = ReliefThreads();
    std::vector<float> factor;
    if (relief.shadows) {
        factor = SunVisibility(source.field, ground, relief.azimuth, relief.altitude,
                               relief.sunSize, threads);
        EachCell(source,
                 [&](std::size_t i) { factor[i] = ShadowFloor + (1 - ShadowFloor) * factor[i]; });
    }
    if (relief.sky) {
        const std::vector<float> sky =
            SkyViewFactor(source.field, ground, relief.skyDirections, threads);
        if (factor.empty())
            factor = sky;
        else
            EachCell(source, [&](std::size_t i) { factor[i] *= sky[i]; });
    }
    if (factor.empty())
        factor.assign(std::size_t(source.field.width) * std::size_t(source.field.height), 1.0f);
    return factor;
}

std::unique_ptr<TGLMesh1> BuildRenderTerrain(const TCommandLine& options, TContourLines& contours) {
    const TReliefOptions& relief = options.relief;
    TellUnusedRelief(options);
    if (!relief.OnTerrain()) {
        std::unique_ptr<TGLMesh1> terrain = BuildModeTerrain(options);
        if (!options.frames.colormap.isEmpty()) ApplyColormap(*terrain, options.frames.colormap);
        return terrain;
    }
    HeightSource source = ReadModeSource(options, ReliefSamples);
    const int width = source.field.width, height = source.field.height;
    std::vector<float> factor;
    std::vector<ContourSegment> segments;
    try {
        if (relief.shadows || relief.sky)
            factor = ReliefFactor(relief, source, DrawnGround(options, source));
        segments = ModeContours(options, source);
    } catch (const std::exception& error) {
        Fail(ExceptionText(error));
    }
    std::unique_ptr<TGLMesh1> terrain = BuildSourceTerrain(options, source);
    if (!options.frames.colormap.isEmpty()) ApplyColormap(*terrain, options.frames.colormap);
    const int n = options.scene.grid;
    try {
        if (!factor.empty()) BakeCellFactor(*terrain, n, n, width, height, factor);
        if (!segments.empty())
            contours = LayContours(*terrain, n, n, width, height, segments, relief.contourEvery);
    } catch (const std::exception& error) {
        Fail(ExceptionText(error));
    }
    return terrain;
}
