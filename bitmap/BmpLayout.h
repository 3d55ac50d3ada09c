#pragma once

#include <QImage>

#include <cstdint>
#include <optional>
#include <span>

namespace bmp {

// Qt's BMP reader refuses a picture of more pixels than this, whatever its depth.
constexpr std::int64_t DecoderPixelLimit = std::int64_t(16384) * 16384;

// What the header of a BMP file promises, checked against the bytes that are really there.
struct Layout {
    int width = 0;
    int height = 0; // rows, whichever way they are stored
    bool topDown = false;
    int bitCount = 0;
    std::uint32_t compression = 0;
    QImage::Format qtFormat = QImage::Format_Invalid;
    // Bytes of the largest image the load holds: the decoded picture, or for a 1-bit file its
    // 8-bit copy, each counted as QImage lays it out (rows padded to four bytes).
    std::int64_t pictureBytes = 0;
    // Significant bits of the red, green and blue channels of a 16- or 32-bit file, or 0 where
    // they are not known.
    int channelBits[3] = {0, 0, 0};
    // The red, green and blue masks of a bit-field file (contiguous, non-zero, disjoint).
    std::uint32_t masks[3] = {0, 0, 0};
    // A bit-field file with a channel wider than 8 bits, which Qt's reader reads as zero: its
    // pixels are decoded from dataStart by our own code.
    bool wideBitFields = false;
    // Where the pixel data begins: the header's offset, or the end of the colour table where the
    // offset points into it.
    std::int64_t dataStart = 0;
    // The colour table of a file of 8 bits or fewer: where it begins, its entries (3 bytes each
    // after the old 12-byte header, 4 after the others: blue, green, red, unused).
    std::int64_t paletteStart = 0;
    int paletteColours = 0;
    int paletteEntryBytes = 4;
};

// The layout of a file whose pixels can all be had, or nothing: not "BM", an impossible
// header, a picture Qt's reader refuses (over DecoderPixelLimit pixels) or one over
// allocationLimit bytes (as pictureBytes counts them), bit-field masks that are zero, broken,
// overlapping or wider than the pixel, uncompressed pixel data shorter than the header says,
// or an RLE stream that breaks off or writes outside the picture. Reads only inside file and
// allocates nothing.
std::optional<Layout> Inspect(std::span<const std::uint8_t> file, std::int64_t allocationLimit);

// The layout the headers in start promise, every check of Inspect's made but that the colour
// table and the pixel data are there: for a load that reads them itself and refuses a file that
// ends before them. Nothing for a refused header or one that start does not yet hold whole.
std::optional<Layout> InspectHeaders(std::span<const std::uint8_t> start,
                                     std::int64_t allocationLimit);

// The bytes of a file's headers: its first HeaderBytes, or all of a shorter file.
constexpr std::size_t HeaderBytes = 14 + 1024;

// Whether Inspect refuses the file for what its headers say alone (a picture too large, say),
// told from the file's first HeaderBytes, so that a file can be refused before it is read.
bool HeaderRefused(std::span<const std::uint8_t> start, std::int64_t allocationLimit);

// How much of a file a load reads, told from the bytes read so far: the headers, the colour
// table and the pixel data the headers declare, never what lies past them. Not final while more
// must be read to tell: the headers are not all there (bytes is where they end), or an RLE
// stream has not reached its end-of-bitmap code in what is held (streamGoesOn: read on). Final
// for a file whose headers are refused (Inspect refuses it on what is held) and for an RLE
// stream that ends or leaves the picture, where bytes may be fewer than held.
struct Extent {
    std::int64_t bytes = 0;
    bool final = false;
    bool streamGoesOn = false;
};
Extent ExtentOf(std::span<const std::uint8_t> start, std::int64_t allocationLimit);

// QImage's size of a width x height picture of the given depth: rows padded to four bytes.
constexpr std::int64_t ImageBytes(std::int64_t width, std::int64_t height, int depth) {
    return (width * depth + 31) / 32 * 4 * height;
}

} // namespace bmp
