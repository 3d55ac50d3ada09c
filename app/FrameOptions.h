#pragma once

#include "mesh/Mesh.h"
#include "render/ImageFile.h"

#include <QCommandLineOption>
#include <QList>
#include <QString>

#include <optional>

class QCommandLineParser;

// The options only --render has beyond the window's state: a turntable of frames, height
// colours, a placed light and how the files are encoded.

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

// The options' descriptions for the parser.
QList<QCommandLineOption> FrameCommandLineOptions();

struct TFrameOptionsRead {
    QString error; // a usage error: exit 2
    QString text;  // to print on stdout and end with 0 (--colormap list)
};

// Reads the options FrameCommandLineOptions() added, for a --render to output (render false: any
// of them set is an error).
TFrameOptionsRead ReadFrameOptions(const QCommandLineParser& parser, bool render,
                                   const QString& output, TFrameOptions& into);
