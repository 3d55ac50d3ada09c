#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <vector>

// The frames' encoders, for one frame and for a turntable alike: PNG, JPEG and BMP through the
// toolkit's image writer, WebP frames and looping WebP animations through libwebp.

// zlib level for PNG: 1 encodes a 1280 x 960 terrain frame three times as fast as zlib's
// default 6, for a file about a fifth larger (measured: README, "Scripting").
inline constexpr int DefaultPngLevel = 1;

// QImageWriter::setCompression's value for zlib level 0-9: Qt's PNG handler takes 0-100 and
// uses level c * 9 / 91, rounded down, so this is the smallest c that gives the level.
constexpr int QtPngCompression(int zlibLevel) {
    return (zlibLevel * 91 + 8) / 9;
}
static_assert(QtPngCompression(0) == 0 && QtPngCompression(1) * 9 / 91 == 1 &&
              QtPngCompression(9) * 9 / 91 == 9 && QtPngCompression(9) <= 100);

// A picture in format ("png", "jpg", "bmp") at quality (-1 the toolkit's default; JPEG only) and
// zlib level (PNG only); empty with the reason in error when it cannot be encoded.
QByteArray EncodeImage(const QImage& image, const char* format, int quality, int pngLevel,
                       QString& error);

// One WebP picture, lossless for quality -1, else lossy at quality 0-100; a frame of an animation
// or a file of its own. Empty with the reason in error when it cannot be encoded.
QByteArray EncodeWebpFrame(const QImage& image, int quality, QString& error);

// Frame k's start in milliseconds at fps frames per second: durations are whole milliseconds
// that add up to the true running time, so the animation keeps time over a long turn.
int FrameTimestamp(int k, double fps);

// A looping animated WebP of canvas size, black behind, is written a frame at a time: each
// frame k (a whole picture of that size from EncodeWebpFrame, shown from FrameTimestamp(k, fps))
// becomes its chunk on its own, so that frames are written as they come and dropped; the file is
// the header, then the frames' chunks in order. Both come from libwebp's muxer, which lays them
// out as it would in one animation of all the frames.
struct TWebpAnimationFrame {
    QByteArray head;  // the file's header, RIFF size and flags as for this frame alone
    QByteArray chunk; // the frame's ANMF chunk
};

// Frame k's chunk and a header. Empty with what failed in error ("out of memory", "canvas",
// "frame", "assembly").
TWebpAnimationFrame WebpAnimationFrame(QSize size, const QByteArray& frame, int k, double fps,
                                       QString& error);

// The header of the animation whose frames' chunks, the first of them `first`, come to
// frameBytes; `flags` are every frame's head's flags taken together (WebpHeadFlags). Empty with
// the reason in error when the file would be longer than WebP's 32-bit sizes can say.
QByteArray WebpAnimationHeader(const TWebpAnimationFrame& first, unsigned long long frameBytes,
                               unsigned char flags, QString& error);

// The feature flags (VP8X) a frame's head asks of the file: alpha where the frame has any.
unsigned char WebpHeadFlags(const TWebpAnimationFrame& frame);
