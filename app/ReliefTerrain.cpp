/*
 * Builds the terrain that --render draws, with shadows, sky light and contour lines where asked.
 * StartRenderTerrain reads the map, starts the per-cell light factor, traces the contours and
 * builds the grid; TPendingTerrain::Finish then waits for the factor, bakes it in and lays the
 * lines. Between the two, the pending object owns the heights that a worker thread may still be
 * reading. Without any of these effects the terrain is built directly, and Finish has nothing to
 * add.
 */
#include "app/ReliefTerrain.h"

#include "app/Bilingual.h"
#include "app/ModeOutput.h"
#include "app/ModeTerrain.h"
#include "files/FileName.h"
#include "platform/Application.h"
#include "render/Colormap.h"

#include <exception>
#include <system_error>

namespace {

// More segments than a frame shows as lines: beyond them the map is said to be too dense.
constexpr std::size_t MaxContourSegments = 4'000'000;

// Runs body(i) for every cell's row-major index, a row at a time on every core.
template <typename Body> void EachCell(const HeightSource& source, const Body& body) {
    // Widened before multiplying, as a 50000 by 50000 map has more cells than an int can count.
    // Rows run in parallel, so body may write only to its own index.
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
    // The tracer is given the same limit, so a full list is taken as cut short; exactly 4000000
    // segments also bring the message.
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
        // Lifts visibility from 0..1 to ShadowFloor..1, so full shadow is not black: with a floor
        // of 0.4, visibility 0 gives 0.4, 0.5 gives 0.7 and 1 stays 1.
        EachCell(source,
                 [&](std::size_t i) { factor[i] = ShadowFloor + (1 - ShadowFloor) * factor[i]; });
    }
    if (relief.sky) {
        const std::vector<float> sky =
            SkyViewFactor(source.field, ground, relief.skyDirections, threads);
        // An empty factor means no shadows were computed, so the sky stands alone; otherwise the
        // two multiply, cell by cell.
        if (factor.empty())
            factor = sky;
        else
            EachCell(source, [&](std::size_t i) { factor[i] *= sky[i]; });
    }
    // With neither effect, each cell gets 1, which leaves a product unchanged.
    if (factor.empty())
        factor.assign(std::size_t(source.field.width) * std::size_t(source.field.height), 1.0f);
    return factor;
}

TPendingTerrain StartRenderTerrain(const TCommandLine& options) {
    const TReliefOptions& relief = options.relief;
    TellUnusedRelief(options);
    TPendingTerrain pending;
    if (!relief.OnTerrain()) {
        pending.terrain = BuildModeTerrain(options);
        if (!options.frames.colormap.isEmpty())
            ApplyColormap(*pending.terrain, options.frames.colormap);
        return pending;
    }
    // Held by pointer, so the heights keep their address when pending is moved while the worker
    // refers to them.
    pending.source = std::make_unique<HeightSource>(ReadModeSource(options, ReliefSamples));
    HeightSource& source = *pending.source;
    // Kept apart from the source, because Finish frees the source before it uses these sizes.
    pending.width = source.field.width;
    pending.height = source.field.height;
    pending.cols = pending.rows = options.scene.grid;
    pending.every = relief.contourEvery;
    try {
        if (relief.shadows || relief.sky) {
            const ReliefGround ground = DrawnGround(options, source);
            // A picture's heights go with its grid; a raster's stay while the grid is built.
            const auto compute = [&relief, &source, ground] {
                return ReliefFactor(relief, source, ground);
            };
            // Only a raster's factor may run beside the grid building. The task refers to
            // options.relief, so options must outlive the wait in Finish; ground is copied because
            // it ends with this block.
            if (source.kind == HeightSource::Kind::Raster) {
                try {
                    pending.factor = std::async(std::launch::async, compute);
                } catch (const std::system_error&) {
                    // No thread to spare: computed here, before the grid.
                }
            }
            // Covers both a picture and a thread that could not start: no future is held, so the
            // factor is computed before the grid takes the heights.
            if (!pending.factor.valid()) pending.ready = compute();
        }
        // Also has to come before BuildSourceTerrain, while a picture's heights are still there.
        pending.segments = ModeContours(options, source);
    } catch (const std::exception& error) {
        Fail(ExceptionText(error));
    }
    pending.terrain = BuildSourceTerrain(options, source);
    if (!options.frames.colormap.isEmpty())
        ApplyColormap(*pending.terrain, options.frames.colormap);
    return pending;
}

void TPendingTerrain::Finish(TContourLines& contours) {
    try {
        // Waits for the worker and rethrows its exception here, where it becomes a Fail. Only
        // after this may the source be freed, since the worker reads from it.
        if (factor.valid()) ready = factor.get();
        source.reset();
        if (!ready.empty()) BakeCellFactor(*terrain, cols, rows, width, height, ready);
        ready = {};
        // With no segments, the caller's contours are left as they were.
        if (!segments.empty())
            contours = LayContours(*terrain, cols, rows, width, height, segments, every);
    } catch (const std::exception& error) {
        Fail(ExceptionText(error));
    }
}

std::unique_ptr<TGLMesh1> BuildRenderTerrain(const TCommandLine& options, TContourLines& contours) {
    TPendingTerrain pending = StartRenderTerrain(options);
    pending.Finish(contours);
    return std::move(pending.terrain);
}
