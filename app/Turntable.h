#pragma once

#include "app/CommandLine.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// --render --turntable: N frames of one turn about the vertical axis, drawn on this thread's one
// GL context while other threads encode the frames before them, written as a file per frame or
// as one looping animated WebP.

// The turntable's frames become files here, through the program's one file writer (so a failure
// leaves no partial file). Empty on success, else the message. Safe to call from any thread.
QString WriteFrameFile(const QString& path, const QByteArray& bytes);

// The toolkit's name of a frame format ("png", "jpg", "bmp", "webp").
const char* ImageFormatName(TFrameFormat format);

// A picture in format ("png", "jpg", "bmp") at quality (-1 the toolkit's default; JPEG only) and
// zlib level (PNG only); empty with the reason in error when it cannot be encoded.
QByteArray EncodeImage(const QImage& image, const char* format, int quality, int pngLevel,
                       QString& error);

// One frame of an animated WebP, lossless for quality -1, else lossy at quality 0-100.
QByteArray EncodeWebpFrame(const QImage& image, int quality, QString& error);

// Frame k's start in milliseconds at fps frames per second: durations are whole milliseconds
// that add up to the true running time, so the animation keeps time over a long turn.
int FrameTimestamp(int k, double fps);

// Draws the turntable the options describe from the built scene and writes it; needs the
// QGuiApplication. Returns 0 when written; throws TModeFailure when not drawn or not written (no
// frame and no partial file left).
int RunTurntable(const TCommandLine& options);
