#pragma once

// Writes small BMP fixtures for the tests: every bit depth, RLE, bit fields, both row orders
// and the old 12-byte header.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fixture {

struct RGB {
    std::uint8_t r = 0, g = 0, b = 0;
};

enum class Kind { Pal1, Pal4, Pal8, Rle4, Rle8, Rgb555, Rgb565, Rgb24, Rgb32, Rgb32Bitfields };

struct Options {
    Kind kind = Kind::Rgb24;
    bool topDown = false;
    bool coreHeader = false; // the old 12-byte header (palette and 24-bit files only)
};

using Bytes = std::vector<std::uint8_t>;

// Palette files take the palette and an index per pixel; the others take a colour per pixel.
Bytes Encode(int width, int height, const Options& options,
             const std::function<RGB(int x, int y)>& colour,
             const std::function<int(int x, int y)>& index = {},
             const std::vector<RGB>& palette = {});

void Save(const std::filesystem::path& path, const Bytes& bytes);

// A 24-bit file of one colour.
Bytes Solid(int width, int height, RGB c);

// A fresh temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path; }
    std::filesystem::path operator/(const std::string& name) const { return path / name; }

private:
    std::filesystem::path path;
};

} // namespace fixture
