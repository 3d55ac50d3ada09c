#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

// A failing platform operation raises one of these; the application's error handler shows
// what() as it stands (UTF-8), so the texts are the user's messages.
class EPlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "Cannot open file %s": the file could not be opened (missing, unreadable, a directory).
class EFOpenError : public EPlatformError {
public:
    using EPlatformError::EPlatformError;
};

// "Bitmap image is not valid": not a BMP, or one whose pixels cannot all be had.
class EInvalidGraphic : public EPlatformError {
public:
    using EPlatformError::EPlatformError;
};

struct TRGB {
    std::uint8_t R = 0, G = 0, B = 0;
    friend bool operator==(const TRGB&, const TRGB&) = default;
};

// The height-map image: a picture loaded from a BMP file, read pixel by pixel with (0, 0) the
// top-left pixel as displayed. Any position outside the picture reads as white.
class TBitmap {
public:
    TBitmap();
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;
    // The moved-from image is empty.
    TBitmap(TBitmap&& other) noexcept;
    TBitmap& operator=(TBitmap&& other) noexcept;

    // Replaces the picture with the file's. On failure throws EFOpenError or EInvalidGraphic, or
    // std::bad_alloc when memory runs out, and the previous picture stays exactly as it was. A
    // zero-length file empties the picture.
    void LoadFromFile(const std::string& path);

    // Replaces the picture with the one a BMP file of these bytes holds; the same errors (but
    // EFOpenError) and the same guarantee as LoadFromFile. No bytes empty the picture.
    void LoadFromBytes(std::span<const std::uint8_t> file);

    // A width x height picture whose pixel (x, y) is pixel(x, y); no picture where a side is
    // not positive. Throws std::bad_alloc when memory runs out.
    static TBitmap FromPixels(int width, int height,
                              const std::function<TRGB(int x, int y)>& pixel);

    int Width() const { return width; }
    int Height() const { return height; }

    TRGB Pixel(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return TRGB{255, 255, 255};
        const std::uint8_t* line = bits + static_cast<std::ptrdiff_t>(y) * bytesPerLine;
        std::uint32_t argb;
        if (indexed)
            argb = palette[line[x]];
        else
            argb = reinterpret_cast<const std::uint32_t*>(line)[x];
        return TRGB{static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
                    static_cast<std::uint8_t>(argb)};
    }

    // Bytes held by the decoded picture.
    std::size_t ByteCount() const;

    // The largest decoded picture accepted, counted as the image holds it (rows padded to four
    // bytes; a 1-bit file as its 8-bit copy). Every picture Qt's reader accepts (at most 16384 x
    // 16384 pixels) fits, a 32-bit one at four bytes a pixel included.
    static constexpr std::int64_t AllocationLimitBytes = std::int64_t(1) << 30;

private:
    struct Picture;
    void Adopt(std::unique_ptr<Picture> p) noexcept;

    std::unique_ptr<Picture> picture;
    int width = 0;
    int height = 0;
    const std::uint8_t* bits = nullptr;
    std::ptrdiff_t bytesPerLine = 0;
    bool indexed = false;
    const std::uint32_t* palette = nullptr;
};
