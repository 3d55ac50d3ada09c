#pragma once

#include "app/CommandLine.h"
#include "mesh/Mesh.h"
#include "render/ReliefPaint.h"
#include "source/HeightSource.h"

#include <cstdint>
#include <future>
#include <memory>
#include <vector>

// The map's cells at full resolution for shadows, sky light, contours and the top view: up to
// this many (a 8192 x 8192 map), beyond it read at every few cells as a raster's read says.
inline constexpr std::int64_t ReliefSamples = std::int64_t(8192) * 8192;

// The line said where --contour-every is given without --contours.
void TellUnusedRelief(const TCommandLine& options);

// The contour lines --contours asks for on the source (none without it): at most a few million
// segments, the rest left out and said to be.
std::vector<ContourSegment> ModeContours(const TCommandLine& options, const HeightSource& source);

// The factor per cell of the source the relief options ask for: the sun the cell sees (a
// shadow keeping ShadowFloor of the colour) times its sky view factor; all ones for neither.
std::vector<float> ReliefFactor(const TReliefOptions& relief, const HeightSource& source,
                                const ReliefGround& ground);

// A render's grid terrain built while a raster's shadows and sky light are still being computed
// on other cores, so that what comes next (the GL starting) overlaps them: Finish() waits for
// them and bakes them in. Destroying it waits for them too.
class TPendingTerrain {
public:
    std::unique_ptr<TGLMesh1> terrain;

    // Whether shadows or sky light are still to come.
    bool Pending() const { return factor.valid(); }
    // Bakes the factor into the terrain's colours and lays the contour lines into contours;
    // throws TModeFailure where the factor could not be had. Once only.
    void Finish(TContourLines& contours);

private:
    friend TPendingTerrain StartRenderTerrain(const TCommandLine& options);
    int cols = 0, rows = 0, width = 0, height = 0, every = 0;
    std::vector<float> ready;
    std::vector<ContourSegment> segments;
    std::unique_ptr<HeightSource> source; // read by the factor's computation until it ends
    std::future<std::vector<float>> factor;
};

// The grid terrain --render draws: BuildModeTerrain with --colormap's ramp, and with shadows or
// sky light their factor to be baked into its colours; contour lines to be laid on it (none
// without --contours). Throws TModeFailure as BuildModeTerrain does.
TPendingTerrain StartRenderTerrain(const TCommandLine& options);

// StartRenderTerrain finished: the terrain baked, its contour lines in contours.
std::unique_ptr<TGLMesh1> BuildRenderTerrain(const TCommandLine& options, TContourLines& contours);
