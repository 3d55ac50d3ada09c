/*
 * Builds BMP files in memory, low byte first, and writes them to disk. Encode takes the bytes of
 * Header, appends the rows as packed scanlines or as runs, then patches the size fields, which are
 * known only once the pixels are in place. The options are taken as given, so the caller must pair
 * each kind with the callback and palette it reads.
 */
#include "tools/BmpWriter.h"

#include <bit>
#include <fstream>
#include <stdexcept>

namespace bmpfile {
namespace {

void Put16(Bytes& b, std::uint32_t v) {
    b.push_back(v & 0xff);
    b.push_back((v >> 8) & 0xff);
}
void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v & 0xffff);
    Put16(b, v >> 16);
}
// Overwrites four bytes that b already holds, for fields whose value comes later; at + 4 must not
// pass the end.
void Put32At(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xff;
}

int BitsOf(Kind k) {
    switch (k) {
    case Kind::Pal1:
        return 1;
    case Kind::Pal4:
    case Kind::Rle4:
        return 4;
    case Kind::Pal8:
    case Kind::Rle8:
        return 8;
    case Kind::Rgb555:
    case Kind::Rgb565:
        return 16;
    case Kind::Rgb24:
        return 24;
    case Kind::Rgb32:
    case Kind::Rgb32Bitfields:
        return 32;
    }
    return 0;
}

// One nonzero mask replaces all three usual ones; a channel whose own mask stays 0 is then stored
// as nothing.
bool CustomMasks(const Options& o) {
    return o.masks[0] != 0 || o.masks[1] != 0 || o.masks[2] != 0;
}

// A channel into a mask, c * max / 255 rounded.
std::uint32_t Pack(std::uint8_t c, std::uint32_t mask) {
    // A zero mask has no lowest set bit: the shift would be 32, undefined for a 32-bit value.
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    // The largest value the channel can hold, provided the mask's bits are adjacent. For c = 128
    // and mask 0x07e0: shift 5, max 63, (8064 + 127) / 255 = 32, stored as 0x0400. 64 bits keep c
    // * max from overflowing under a wide mask.
    const std::uint64_t max = mask >> shift;
    return static_cast<std::uint32_t>((c * max + 127) / 255) << shift;
}

// One row of RLE: runs of equal indices, plain "count, value" pairs (no absolute mode).
void RleRow(Bytes& out, const std::vector<int>& row, bool fourBit) {
    std::size_t x = 0;
    while (x < row.size()) {
        // The count is one byte, so 300 equal pixels become runs of 255 and 45. It starts at 1
        // because a count of 0 marks an escape.
        std::size_t n = 1;
        while (x + n < row.size() && n < 255 && row[x + n] == row[x]) ++n;
        out.push_back(static_cast<std::uint8_t>(n));
        // RLE4 alternates between the two halves of the value byte, so a run of index 5 needs
        // 0x55.
        out.push_back(static_cast<std::uint8_t>(fourBit ? (row[x] << 4) | row[x] : row[x]));
        x += n;
    }
    // The escape 0, 0 ends the row.
    out.push_back(0);
    out.push_back(0);
}

} // namespace

Bytes Header(int width, int height, const Options& o, const std::vector<RGB>& palette,
             std::size_t dataSize) {
    const int bits = BitsOf(o.kind);
    const bool rle = o.kind == Kind::Rle4 || o.kind == Kind::Rle8;
    const bool bitfields = o.kind == Kind::Rgb565 || o.kind == Kind::Rgb32Bitfields;
    const std::uint32_t infoSize = o.coreHeader ? 12 : 40;
    const std::size_t colours = bits <= 8 ? palette.size() : 0;

    Bytes b;
    b.push_back('B');
    b.push_back('M');
    Put32(b, 0); // file size, filled in below
    Put32(b, 0);
    Put32(b, 0); // pixel data offset, filled in below
    Put32(b, infoSize);
    if (o.coreHeader) {
        Put16(b, width);
        Put16(b, height);
        Put16(b, 1);
        Put16(b, bits);
    } else {
        Put32(b, width);
        // A negative height, in two's complement, tells readers that the top row comes first.
        Put32(b, o.topDown ? -height : height);
        Put16(b, 1);
        Put16(b, bits);
        // The compression field: 1 is RLE8, 2 is RLE4, 3 is bit fields, 0 is plain rows.
        Put32(b, rle ? (bits == 8 ? 1 : 2) : bitfields ? 3 : 0);
        Put32(b, static_cast<std::uint32_t>(dataSize));
        Put32(b, 2835);
        Put32(b, 2835);
        Put32(b, static_cast<std::uint32_t>(colours));
        Put32(b, 0);
    }
    if (bitfields) {
        std::array<std::uint32_t, 3> masks =
            o.kind == Kind::Rgb565
                ? std::array<std::uint32_t, 3>{0xf800, 0x07e0, 0x001f}
                : std::array<std::uint32_t, 3>{0x00ff0000, 0x0000ff00, 0x000000ff};
        if (CustomMasks(o)) masks = o.masks;
        for (const std::uint32_t m : masks) Put32(b, m);
    }
    for (const RGB& c : palette) {
        // A palette passed with a deeper kind is left out, in step with the colour count of 0
        // above.
        if (bits > 8) break;
        b.push_back(c.b);
        b.push_back(c.g);
        b.push_back(c.r);
        if (!o.coreHeader) b.push_back(0);
    }
    // Must follow the palette, since the size so far is the pixel offset: 54 for plain 24-bit with
    // the 40-byte header, 54 + 4 * 256 = 1078 with 256 colours.
    Put32At(b, 10, static_cast<std::uint32_t>(b.size()));
    Put32At(b, 2, static_cast<std::uint32_t>(b.size() + dataSize));
    return b;
}

Bytes Encode(int width, int height, const Options& o, const std::function<RGB(int, int)>& colour,
             const std::function<int(int, int)>& index, const std::vector<RGB>& palette) {
    const int bits = BitsOf(o.kind);
    const bool rle = o.kind == Kind::Rle4 || o.kind == Kind::Rle8;
    const bool custom = CustomMasks(o);
    Bytes b = Header(width, height, o, palette);
    const std::size_t dataStart = b.size();

    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so 4 words or 16
    // bytes.
    const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    Bytes line(stride, 0);
    std::vector<int> row(static_cast<std::size_t>(width));
    for (int i = 0; i < height; ++i) {
        const int y = o.topDown ? i : height - 1 - i; // picture row stored at position i
        if (rle) {
            for (int x = 0; x < width; ++x) row[x] = index(x, y);
            RleRow(b, row, bits == 4);
            continue;
        }
        // The 1-bit and 4-bit cases OR into the line, so bits of the previous row would otherwise
        // show through.
        std::fill(line.begin(), line.end(), 0);
        for (int x = 0; x < width; ++x) {
            switch (o.kind) {
            case Kind::Pal1:
                // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
                if (index(x, y)) line[x / 8] |= 0x80 >> (x % 8);
                break;
            case Kind::Pal4:
                // Even x takes the high half. An index above 15 would spill out of its half.
                line[x / 2] |= index(x, y) << (x % 2 ? 0 : 4);
                break;
            case Kind::Pal8:
                line[x] = static_cast<std::uint8_t>(index(x, y));
                break;
            case Kind::Rgb555: {
                const RGB c = colour(x, y);
                // Keeps the top five bits of each channel, cut off rather than rounded; bit 15
                // stays 0.
                const unsigned v = (c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3);
                line[2 * x] = v & 0xff;
                line[2 * x + 1] = v >> 8;
                break;
            }
            case Kind::Rgb565: {
                const RGB c = colour(x, y);
                const unsigned v =
                    custom ? Pack(c.r, o.masks[0]) | Pack(c.g, o.masks[1]) | Pack(c.b, o.masks[2])
                           : (c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3);
                line[2 * x] = v & 0xff;
                line[2 * x + 1] = (v >> 8) & 0xff;
                break;
            }
            case Kind::Rgb24: {
                const RGB c = colour(x, y);
                line[3 * x] = c.b;
                line[3 * x + 1] = c.g;
                line[3 * x + 2] = c.r;
                break;
            }
            case Kind::Rgb32:
            case Kind::Rgb32Bitfields: {
                const RGB c = colour(x, y);
                const std::uint32_t v =
                    custom ? Pack(c.r, o.masks[0]) | Pack(c.g, o.masks[1]) | Pack(c.b, o.masks[2])
                           : std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
                for (int k = 0; k < 4; ++k) line[4 * x + k] = (v >> (8 * k)) & 0xff;
                break;
            }
            default:
                break;
            }
        }
        b.insert(b.end(), line.begin(), line.end());
    }
    if (rle) {
        b.push_back(0);
        b.push_back(1);
    }
    Put32At(b, 2, static_cast<std::uint32_t>(b.size()));
    // Offset 34 is the image size only in the 40-byte header; after the 12-byte one it would hit
    // palette or pixels.
    if (!o.coreHeader) Put32At(b, 34, static_cast<std::uint32_t>(b.size() - dataStart));
    return b;
}

Bytes Solid(int width, int height, RGB c) {
    return Encode(width, height, Options{}, [c](int, int) { return c; });
}

void Save(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the test below also catches a late write failure, as well as
    // a failed open.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

} // namespace bmpfile
