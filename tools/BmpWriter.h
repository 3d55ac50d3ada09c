#pragma once

// The one BMP writer: every bit depth, RLE, bit fields, both row orders and the old 12-byte
// header. It serves the bundled map's generator, the tests, the benchmarks and the fuzz seeds.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace bmpfile {

struct RGB {
    std::uint8_t r = 0, g = 0, b = 0;
};

enum class Kind { Pal1, Pal4, Pal8, Rle4, Rle8, Rgb555, Rgb565, Rgb24, Rgb32, Rgb32Bitfields };

struct Options {
    Kind kind = Kind::Rgb24;
    bool topDown = false;
    bool coreHeader = false; // the old 12-byte header (palette and 24-bit files only)
    // Bit-field masks (red, green, blue) of an Rgb565 or Rgb32Bitfields file in place of the
    // usual ones; each channel c is then stored as c * max / 255, rounded.
    std::array<std::uint32_t, 3> masks{};
};

using Bytes = std::vector<std::uint8_t>;

// The headers, masks and palette of a file whose pixel data, dataSize bytes, follows them: the
// file size and image size fields count it, the data offset points just past the palette.
Bytes Header(int width, int height, const Options& options, const std::vector<RGB>& palette = {},
             std::size_t dataSize = 0);

// Palette files take the palette and an index per pixel; the others take a colour per pixel.
// RLE rows are runs of equal indices (no absolute mode), each row ended, then end of bitmap.
Bytes Encode(int width, int height, const Options& options,
             const std::function<RGB(int x, int y)>& colour,
             const std::function<int(int x, int y)>& index = {},
             const std::vector<RGB>& palette = {});

// A 24-bit file of one colour.
Bytes Solid(int width, int height, RGB c);

// Throws std::runtime_error when the file cannot be written.
void Save(const std::filesystem::path& path, const Bytes& bytes);

} // namespace bmpfile
