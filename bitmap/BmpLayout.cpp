#include "bitmap/BmpLayout.h"

#include <bit>

namespace bmp {
namespace {

constexpr std::uint32_t BiRgb = 0, BiRle8 = 1, BiRle4 = 2, BiBitfields = 3;
constexpr std::int64_t FileHeaderSize = 14;

struct Reader {
    std::span<const std::uint8_t> bytes;
    bool Has(std::int64_t at, std::int64_t n) const {
        return at >= 0 && n >= 0 && at + n <= static_cast<std::int64_t>(bytes.size());
    }
    std::uint32_t U16(std::int64_t at) const { return bytes[at] | (bytes[at + 1] << 8); }
    std::uint32_t U32(std::int64_t at) const {
        return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
               (std::uint32_t(bytes[at + 3]) << 24);
    }
};

// Width of a contiguous mask, or 0 for an empty or broken one.
int MaskBits(std::uint32_t mask) {
    if (mask == 0) return 0;
    const std::uint32_t shifted = mask >> std::countr_zero(mask);
    return (shifted & (shifted + 1)) == 0 ? std::popcount(shifted) : 0;
}

// Where a walk of an RLE stream stops: at its end-of-bitmap code, at a run that leaves the
// picture (Breaks), or at the end of the bytes held; pos is the first byte after the stream or
// where the walk stopped, and rowsDone tells whether the stream may end there, its last row
// reached.
struct RleWalk {
    enum class Stop { Ends, Breaks, RunsOut };
    Stop stop = Stop::RunsOut;
    std::int64_t pos = 0;
    bool rowsDone = false;
};

// Walks an RLE stream without decoding it: every run must land inside the picture.
RleWalk WalkRleStream(const Reader& r, std::int64_t pos, std::int64_t w, std::int64_t h,
                      bool fourBit) {
    std::int64_t x = 0, y = 0;
    const auto stop = [&](RleWalk::Stop how) { return RleWalk{how, pos, y >= h}; };
    for (;;) {
        if (!r.Has(pos, 2)) return stop(RleWalk::Stop::RunsOut);
        const std::uint32_t count = r.bytes[pos], code = r.bytes[pos + 1];
        pos += 2;
        if (count > 0) {
            if (y >= h || x + count > w) return stop(RleWalk::Stop::Breaks);
            x += count;
            continue;
        }
        switch (code) {
        case 0: // end of line
            x = 0;
            if (++y > h) return stop(RleWalk::Stop::Breaks);
            break;
        case 1: // end of bitmap
            return stop(RleWalk::Stop::Ends);
        case 2: // delta
            // A delta cut short is no complete stream, even after the last row.
            if (!r.Has(pos, 2)) return RleWalk{RleWalk::Stop::RunsOut, pos, false};
            x += r.bytes[pos];
            y += r.bytes[pos + 1];
            pos += 2;
            if (x > w || y > h) return stop(RleWalk::Stop::Breaks);
            break;
        default: { // absolute run of `code` pixels, padded to a 16-bit boundary
            const std::int64_t n = code;
            const std::int64_t bytes = fourBit ? (n + 1) / 2 : n;
            if (y >= h || x + n > w) return stop(RleWalk::Stop::Breaks);
            if (!r.Has(pos, bytes)) return stop(RleWalk::Stop::RunsOut);
            x += n;
            pos += bytes + (bytes & 1);
        }
        }
    }
}

// The stream must reach its end-of-bitmap code, or at least its last row, before the file
// ends.
bool RleStreamFits(const Reader& r, std::int64_t pos, std::int64_t w, std::int64_t h,
                   bool fourBit) {
    const RleWalk walk = WalkRleStream(r, pos, w, h, fourBit);
    return walk.stop == RleWalk::Stop::Ends ||
           (walk.stop == RleWalk::Stop::RunsOut && walk.rowsDone);
}

} // namespace

namespace {

// NOLINTNEXTLINE(readability-function-size,readability-function-cognitive-complexity): one pass over the header's fields in the order the file holds them, each check beside the field it reads, so that what is refused can be read against the format
std::optional<Layout> Check(std::span<const std::uint8_t> file, std::int64_t allocationLimit,
                            bool wholeFile) {
    const Reader r{file};
    if (!r.Has(0, FileHeaderSize + 4) || file[0] != 'B' || file[1] != 'M') return std::nullopt;
    const std::int64_t offBits = r.U32(10);
    const std::int64_t infoSize = r.U32(14);
    if (infoSize < 12 || infoSize > 1024 || !r.Has(FileHeaderSize, infoSize)) return std::nullopt;

    Layout l;
    std::int64_t w, h;
    std::uint32_t planes, clrUsed = 0;
    const bool core = infoSize < 40;
    if (core) {
        if (infoSize != 12) return std::nullopt;
        w = static_cast<std::int16_t>(r.U16(18));
        h = static_cast<std::int16_t>(r.U16(20));
        planes = r.U16(22);
        l.bitCount = static_cast<int>(r.U16(24));
    } else {
        w = static_cast<std::int32_t>(r.U32(18));
        h = static_cast<std::int32_t>(r.U32(22));
        planes = r.U16(26);
        l.bitCount = static_cast<int>(r.U16(28));
        l.compression = r.U32(30);
        clrUsed = r.U32(46);
    }
    const int bits = l.bitCount;
    const std::uint32_t comp = l.compression;
    if (planes != 1) return std::nullopt;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return std::nullopt;
    const bool rle = comp == BiRle8 || comp == BiRle4;
    if (!(comp == BiRgb || (comp == BiRle8 && bits == 8) || (comp == BiRle4 && bits == 4) ||
          (comp == BiBitfields && (bits == 16 || bits == 32))))
        return std::nullopt;
    const bool topDown = h < 0;
    if (topDown) h = -h;
    if (w <= 0 || h <= 0 || (topDown && rle)) return std::nullopt;
    // Both sides may be near 2^31, so the product is never formed before the bound holds.
    if (w > DecoderPixelLimit / h) return std::nullopt;
    l.width = static_cast<int>(w);
    l.height = static_cast<int>(h);
    l.topDown = topDown;

    std::int64_t tableEnd = FileHeaderSize + infoSize;
    if (comp == BiBitfields && infoSize == 40) tableEnd += 12;
    if (bits <= 8) {
        const std::int64_t colours = clrUsed ? clrUsed : (std::int64_t(1) << bits);
        if (colours > 256) return std::nullopt;
        l.paletteStart = tableEnd;
        l.paletteColours = static_cast<int>(colours);
        l.paletteEntryBytes = core ? 3 : 4;
        tableEnd += colours * (core ? 3 : 4);
        l.qtFormat = bits == 1 ? QImage::Format_Mono : QImage::Format_Indexed8;
        // A 1-bit picture is kept as its 8-bit copy.
        l.pictureBytes = ImageBytes(w, h, 8);
    } else {
        bool alpha = false;
        if (comp == BiBitfields) {
            if (!r.Has(54, 12)) return std::nullopt;
            // Qt reads an alpha mask only from a header of version 4 or later.
            const std::uint32_t alphaMask = infoSize >= 108 && r.Has(66, 4) ? r.U32(66) : 0;
            const std::uint32_t pixelBits =
                bits == 32 ? 0xffffffffu : (std::uint32_t(1) << bits) - 1;
            std::uint32_t seen = alphaMask;
            if (alphaMask != 0 && MaskBits(alphaMask) == 0) return std::nullopt;
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t mask = r.U32(54 + 4 * c);
                // A zero, broken or overlapping mask, or one beyond the pixel's bits, has no
                // right reading; such a file is refused rather than decoded some way.
                if (MaskBits(mask) == 0 || (mask & seen) != 0 || (mask & ~pixelBits) != 0)
                    return std::nullopt;
                seen |= mask;
                l.masks[c] = mask;
                l.channelBits[c] = MaskBits(mask);
                if (l.channelBits[c] > 8) l.wideBitFields = true;
            }
            alpha = alphaMask != 0 && !l.wideBitFields;
        } else if (bits == 16) {
            l.channelBits[0] = l.channelBits[1] = l.channelBits[2] = 5;
        } else {
            l.channelBits[0] = l.channelBits[1] = l.channelBits[2] = 8;
        }
        l.qtFormat = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
        l.pictureBytes = ImageBytes(w, h, 32);
    }
    if (l.pictureBytes > allocationLimit) return std::nullopt;
    const std::int64_t dataStart = offBits >= tableEnd ? offBits : tableEnd;
    l.dataStart = dataStart;
    if (!wholeFile) return l;
    if (!r.Has(0, tableEnd)) return std::nullopt;

    if (rle)
        return RleStreamFits(r, dataStart, w, h, comp == BiRle4) ? std::optional(l) : std::nullopt;
    const std::int64_t stride = (w * bits + 31) / 32 * 4;
    if (!r.Has(dataStart, stride * h)) return std::nullopt;
    return l;
}

} // namespace

std::optional<Layout> Inspect(std::span<const std::uint8_t> file, std::int64_t allocationLimit) {
    return Check(file, allocationLimit, true);
}

std::optional<Layout> InspectHeaders(std::span<const std::uint8_t> start,
                                     std::int64_t allocationLimit) {
    return Check(start, allocationLimit, false);
}

bool HeaderRefused(std::span<const std::uint8_t> start, std::int64_t allocationLimit) {
    return !Check(start, allocationLimit, false);
}

Extent ExtentOf(std::span<const std::uint8_t> start, std::int64_t allocationLimit) {
    const Reader r{start};
    const auto held = static_cast<std::int64_t>(start.size());
    constexpr std::int64_t sizeField = FileHeaderSize + 4;
    if (held < sizeField) return {sizeField, false};
    if (start[0] != 'B' || start[1] != 'M') return {held, true};
    const std::int64_t infoSize = r.U32(14);
    if (infoSize < 12 || infoSize > 1024) return {held, true};
    std::int64_t headers = FileHeaderSize + infoSize;
    // A version 1 header keeps its bit-field masks just after it.
    if (held >= headers && infoSize == 40 && r.U32(30) == BiBitfields) headers += 12;
    if (held < headers) return {headers, false};
    const std::optional<Layout> l = Check(start, allocationLimit, false);
    if (!l) return {held, true};
    if (l->compression == BiRle8 || l->compression == BiRle4) {
        if (held < l->dataStart) return {l->dataStart, false};
        const RleWalk walk =
            WalkRleStream(r, l->dataStart, l->width, l->height, l->compression == BiRle4);
        if (walk.stop == RleWalk::Stop::RunsOut) return {held + 1, false, true};
        return {walk.pos, true};
    }
    const std::int64_t stride = (std::int64_t(l->width) * l->bitCount + 31) / 32 * 4;
    return {l->dataStart + stride * l->height, true};
}

} // namespace bmp
