#pragma once

#include "app/OptionTable.h"

#include <QCommandLineParser>

// The command line's rules for shadows, sky light, contours and the top view that take more
// than one option.

// Whether the output is the top view's GeoTIFF: --view top, and a name ending .tif or .tiff.
bool TopViewGeoTiff(const QCommandLineParser& parser, const QString& output);

// Refuses what the relief's options do not go with (a usage error), and gives the shadows the
// placed light: with --shadows the GL light is the sun that casts them.
void FinishRelief(const QCommandLineParser& parser, const TOptionReading& reading,
                  TCommandLine& run);
