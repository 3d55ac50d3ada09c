#pragma once

#include "mesh/Mesh.h"
#include "render/ImageFile.h"

#include <QString>

#include <optional>

// The options only --render has beyond the window's state: a turntable of frames, height
// colours, a placed light and how the files are encoded.

// A turntable's frames in a turn, and an animation's frames per second.
inline constexpr int MinTurntableFrames = 2, MaxTurntableFrames = 3600;
inline constexpr double MinFps = 0.1, MaxFps = 1000;

enum class TFrameFormat { Png, Jpeg, Bmp, Webp };

// A file name with one printf-style frame number ("%d", "%03d"; "%%" is a percent sign).
struct TFramePattern {
    QString prefix, suffix;
    int width = 0;      // at least this many digits
    bool zeros = false; // padded with zeros, not spaces
};

// The pattern in name, or nothing when it has no frame number, more than one, or a stray '%'.
std::optional<TFramePattern> ParseFramePattern(const QString& name);

// The name of frame k (from 0).
QString FrameFileName(const TFramePattern& pattern, int k);

struct TFrameOptions {
    int turntable = 0;              // frames in a turn; 0 for the one frame
    double fps = 24;                // frames per second of an animation
    int quality = -1;               // 0-100 for lossy WebP and JPEG; -1 lossless WebP,
                                    // the toolkit's default JPEG quality
    int pngLevel = DefaultPngLevel; // zlib level 0-9
    QString colormap;               // a ramp by height; empty for the pixels' colours
    std::optional<TVector3f> light; // towards the light in the terrain's frame; none for
                                    // the window's light
    TFrameFormat format = TFrameFormat::Png;
    std::optional<TFramePattern> pattern; // the turntable's file per frame
};

// The format a frame's name asks for by its suffix (.png, .jpg or .jpeg, .bmp, .webp), or nothing
// for any other suffix.
std::optional<TFrameFormat> FrameFormatOfName(const QString& name);

// The widest and tallest frame a format's encoder writes: WebP's own limit (libwebp's
// WEBP_MAX_DIMENSION, 16383), the frame's own (16384) for the others.
int LargestFrameSide(TFrameFormat format);

// The toolkit's name of a frame format ("png", "jpg", "bmp", "webp").
const char* ImageFormatName(TFrameFormat format);
