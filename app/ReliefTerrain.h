#pragma once

#include "app/CommandLine.h"
#include "mesh/Mesh.h"
#include "render/ReliefPaint.h"
#include "source/HeightSource.h"

#include <cstdint>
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

// The grid terrain --render draws: BuildModeTerrain with --colormap's ramp, and with shadows or
// sky light their factor baked into its colours; contour lines laid on it into contours (left
// empty without --contours). Throws TModeFailure as BuildModeTerrain does.
std::unique_ptr<TGLMesh1> BuildRenderTerrain(const TCommandLine& options, TContourLines& contours);
