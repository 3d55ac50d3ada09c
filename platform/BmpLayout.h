#pragma once

#include <QImage>

#include <cstdint>
#include <optional>
#include <span>

namespace bmp {

// What the header of a BMP file promises, checked against the bytes that are really there.
struct Layout {
    int width = 0;
    int height = 0; // rows, whichever way they are stored
    int bitCount = 0;
    std::uint32_t compression = 0;
    QImage::Format qtFormat = QImage::Format_Invalid;
    // Significant bits of the red, green and blue channels of a 16- or 32-bit file, or 0 where
    // they are not known.
    int channelBits[3] = {0, 0, 0};
};

// The layout of a file whose pixels can all be had, or nothing: not "BM", an impossible
// header, a picture over allocationLimit bytes (at four bytes a pixel), uncompressed pixel data
// shorter than the header says, or an RLE stream that breaks off or writes outside the picture.
// Reads only inside file.
std::optional<Layout> Inspect(std::span<const std::uint8_t> file, std::int64_t allocationLimit);

} // namespace bmp
