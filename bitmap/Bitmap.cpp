#include "bitmap/Bitmap.h"

#include "bitmap/BmpLayout.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <functional>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct TBitmap::Picture {
    QImage image;
    // Indexed pictures read their colours from here: always 256 entries, so an index beyond the
    // file's palette reads as a defined colour (black).
    std::array<std::uint32_t, 256> palette{};
};

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

TBitmap::TBitmap(TBitmap&& other) noexcept {
    *this = std::move(other);
}

TBitmap& TBitmap::operator=(TBitmap&& other) noexcept {
    if (this != &other) {
        Adopt(std::move(other.picture));
        other.Adopt(nullptr);
    }
    return *this;
}

std::size_t TBitmap::ByteCount() const {
    return picture ? static_cast<std::size_t>(picture->image.sizeInBytes()) : 0;
}

namespace {

[[noreturn]] void ThrowInvalid() {
    throw EInvalidGraphic("Bitmap image is not valid");
}

// Qt reports an image it could not allocate as a null image; that is running out of memory,
// never an empty picture.
QImage Allocated(QImage image) {
    if (image.isNull()) throw std::bad_alloc();
    return image;
}

// The destination Qt's reader decodes into, filled beforehand so that pixels the file leaves
// undefined (RLE skips and early ends) read as palette entry 0, or black.
QImage PrefilledDestination(const bmp::Layout& layout) {
    QImage image = Allocated(QImage(layout.width, layout.height, layout.qtFormat));
    if (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono)
        image.fill(0);
    else
        image.fill(0xff000000u);
    return image;
}

// Qt shifts a channel narrower than 8 bits up into the byte (a 5-bit 31 becomes 248); bring
// every such channel to the full range, value * 255 / max rounded.
void ScaleNarrowChannels(QImage& image, const bmp::Layout& layout) {
    std::array<std::array<std::uint8_t, 256>, 3> table{};
    bool any = false;
    for (int c = 0; c < 3; ++c) {
        const int bits = layout.channelBits[c];
        for (int v = 0; v < 256; ++v) table[c][v] = static_cast<std::uint8_t>(v);
        if (bits <= 0 || bits >= 8) continue;
        any = true;
        const int max = (1 << bits) - 1;
        for (int v = 0; v < 256; ++v) {
            const int raw = v >> (8 - bits);
            table[c][v] = static_cast<std::uint8_t>((raw * 255 + max / 2) / max);
        }
    }
    if (!any) return;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            line[x] = qRgba(table[0][qRed(p)], table[1][qGreen(p)], table[2][qBlue(p)], qAlpha(p));
        }
    }
}

// Qt's reader reads a bit-field channel wider than 8 bits as zero, so those files are decoded
// here, by the rule the narrow channels follow: value * 255 / max, rounded. Inspect has checked
// the masks and that every row is in the file.
QImage DecodeWideBitFields(std::span<const std::uint8_t> file, const bmp::Layout& layout) {
    QImage image = Allocated(QImage(layout.width, layout.height, QImage::Format_RGB32));
    const int bytesPerPixel = layout.bitCount / 8;
    const std::int64_t stride = (std::int64_t(layout.width) * layout.bitCount + 31) / 32 * 4;
    struct Channel {
        std::uint32_t mask = 0;
        int shift = 0;
        std::uint64_t max = 0;
    };
    std::array<Channel, 3> channels{};
    for (int c = 0; c < 3; ++c) {
        const std::uint32_t mask = layout.masks[c];
        channels[c].mask = mask;
        channels[c].shift = std::countr_zero(mask);
        channels[c].max = mask >> channels[c].shift;
    }
    for (int row = 0; row < layout.height; ++row) {
        const int y = layout.topDown ? row : layout.height - 1 - row;
        const std::uint8_t* in = file.data() + layout.dataStart + row * stride;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < layout.width; ++x, in += bytesPerPixel) {
            std::uint32_t value = 0;
            for (int i = 0; i < bytesPerPixel; ++i) value |= std::uint32_t(in[i]) << (8 * i);
            std::array<int, 3> rgb{};
            for (int c = 0; c < 3; ++c) {
                const Channel& ch = channels[c];
                const std::uint64_t v = (value & ch.mask) >> ch.shift;
                rgb[c] = static_cast<int>((v * 255 + ch.max / 2) / ch.max);
            }
            out[x] = qRgb(rgb[0], rgb[1], rgb[2]);
        }
    }
    return image;
}

QImage DecodeWithQt(std::span<const std::uint8_t> file, const bmp::Layout& layout) {
    // Qt checks its own limit only when it allocates the destination itself, which it does when
    // the one given is not of the layout's size and format; the same limit holds either way.
    QImageReader::setAllocationLimit(static_cast<int>(TBitmap::AllocationLimitBytes >> 20));
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(file.data()),
                                               static_cast<qsizetype>(file.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    reader.setAutoTransform(false);
    QImage image = PrefilledDestination(layout);
    if (!reader.read(&image) || image.isNull() || image.width() != layout.width ||
        image.height() != layout.height)
        ThrowInvalid();
    return image;
}

} // namespace

namespace {

// A descriptor closed with its scope.
class TFileDescriptor {
public:
    explicit TFileDescriptor(int opened) : fd(opened) {}
    ~TFileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    int Get() const { return fd; }

private:
    int fd = -1;
};

// An RLE stream's end is found by reading on in chunks that double, from this one.
constexpr std::size_t FirstChunk = std::size_t(64) << 10;

// Uncompressed 8-, 24- and 32-bit files, the height maps people have, are read straight into
// the picture: each byte once, with no copy of the file, no prefill and no second buffer.
// Others go through the file's bytes and Qt's reader.
bool ReadDirectly(const bmp::Layout& l) {
    return l.compression == 0 && !l.wideBitFields &&
           (l.bitCount == 8 || l.bitCount == 24 || l.bitCount == 32);
}

// Reads exactly n bytes at the descriptor's position; false when the file ends first.
template <typename Fail> bool ReadFully(int fd, std::uint8_t* into, std::size_t n, Fail fail) {
    while (n > 0) {
        const ssize_t got = ::read(fd, into, std::min<std::size_t>(n, std::size_t(1) << 30));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw fail();
        if (got == 0) return false;
        into += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// The pixel rows of an uncompressed file, read from the descriptor's position (the pixel data's
// start) into a picture of the layout's format. Rows of 8 and 32 bits are stored as the image
// holds them and land in place; 24-bit rows pass through a small buffer. Throws EInvalidGraphic
// when the file ends before its last row, as a truncated file is refused, and cannotRead() when
// reading fails. headers holds the file up to the pixel data.
template <typename Fail>
QImage DecodeDirectly(int fd, const bmp::Layout& l, std::span<const std::uint8_t> headers,
                      Fail cannotRead) {
    QImage image = Allocated(QImage(
        l.width, l.height, l.bitCount == 8 ? QImage::Format_Indexed8 : QImage::Format_RGB32));
    const auto stride =
        static_cast<std::size_t>((std::int64_t(l.width) * l.bitCount + 31) / 32 * 4);
    const auto rowAt = [&](int i) { return image.scanLine(l.topDown ? i : l.height - 1 - i); };
    if (l.bitCount == 8) {
        QList<QRgb> colours;
        for (int c = 0; c < l.paletteColours; ++c) {
            const std::uint8_t* e = headers.data() + l.paletteStart + c * l.paletteEntryBytes;
            colours.push_back(qRgb(e[2], e[1], e[0]));
        }
        image.setColorTable(colours);
    }
    if (l.bitCount != 24) {
        // Rows padded to four bytes, as QImage pads its rows: each read lands in place.
        for (int i = 0; i < l.height; ++i)
            if (!ReadFully(fd, rowAt(i), stride, cannotRead)) ThrowInvalid();
        if (l.bitCount == 32)
            for (int y = 0; y < l.height; ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < l.width; ++x) line[x] |= 0xff000000u;
            }
        return image;
    }
    const std::size_t rowsPerRead = std::max<std::size_t>(1, (std::size_t(1) << 20) / stride);
    std::vector<std::uint8_t> buffer(rowsPerRead * stride);
    for (int i = 0; i < l.height;) {
        const int rows = static_cast<int>(std::min<std::size_t>(rowsPerRead, l.height - i));
        if (!ReadFully(fd, buffer.data(), std::size_t(rows) * stride, cannotRead)) ThrowInvalid();
        for (int k = 0; k < rows; ++k, ++i) {
            const std::uint8_t* in = buffer.data() + std::size_t(k) * stride;
            auto* out = reinterpret_cast<QRgb*>(rowAt(i));
            for (int x = 0; x < l.width; ++x, in += 3) out[x] = qRgb(in[2], in[1], in[0]);
        }
    }
    return image;
}

// A file read into a buffer of our own, only as far as asked. What the file held when opened is
// read at once; past that (a file that grew since) one byte tells first, so that the buffer is
// not enlarged for nothing.
class TBoundedRead {
public:
    TBoundedRead(int fd, std::size_t openedSize, std::function<EFOpenError()> cannotOpen)
        : file(fd), fileSize(openedSize), failure(std::move(cannotOpen)) {}

    // Reads on to `end`; false when the file ends first.
    bool ReadTo(std::size_t end) {
        while (filled < end) {
            std::size_t room = std::min(end, fileSize) - std::min(filled, fileSize);
            if (room == 0) {
                std::uint8_t next = 0;
                if (ReadSome(&next, 1) == 0) return false;
                bytes.push_back(next);
                ++filled;
                room = std::min(end - filled, std::max(filled, FirstChunk));
                if (room == 0) continue;
            }
            bytes.resize(filled + room);
            const std::size_t got = ReadSome(bytes.data() + filled, room);
            filled += got;
            bytes.resize(filled);
            if (got == 0) return false;
        }
        return true;
    }

    std::span<const std::uint8_t> Read() const { return std::span(bytes.data(), filled); }
    std::size_t Filled() const { return filled; }
    std::vector<std::uint8_t>& Bytes() { return bytes; }

private:
    std::size_t ReadSome(std::uint8_t* into, std::size_t n) {
        for (;;) {
            const ssize_t got = ::read(file, into, n);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) throw failure();
        }
    }

    int file;
    std::size_t fileSize;
    std::function<EFOpenError()> failure;
    std::vector<std::uint8_t> bytes;
    std::size_t filled = 0;
};

} // namespace

void TBitmap::LoadFromFile(const std::string& path) {
    const std::function<EFOpenError()> cannotOpen = [&path] {
        return EFOpenError("Cannot open file " + path);
    };
    // The path is the user's bytes as given; one with a NUL in it names no file.
    if (path.find('\0') != std::string::npos) throw cannotOpen();
    // Only regular files, told from the file opened: a folder cannot be read, and a pipe or a
    // device could block the program or never end (without a writer a FIFO's open would wait).
    const TFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat status {};
    if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode))
        throw cannotOpen();
    const auto fileSize = static_cast<std::size_t>(std::max<off_t>(status.st_size, 0));

    // Read once into our own buffer, so that what is checked is exactly what gets decoded even
    // if the file is replaced or rewritten meanwhile, and running out of memory is a
    // std::bad_alloc, never a short read. Only what the headers declare is read: the headers,
    // then the colour table and the pixels, never the bytes past them, whatever the file's size.
    TBoundedRead in(file.Get(), fileSize, cannotOpen);
    for (;;) {
        const bmp::Extent extent = bmp::ExtentOf(in.Read(), AllocationLimitBytes);
        const auto wanted = static_cast<std::size_t>(extent.bytes);
        if (extent.final && !extent.streamGoesOn && wanted > in.Filled()) {
            const std::optional<bmp::Layout> layout =
                bmp::InspectHeaders(in.Read(), AllocationLimitBytes);
            if (layout && ReadDirectly(*layout) && in.Filled() <= std::size_t(layout->dataStart)) {
                // The colour table and any gap up to the pixels, then the pixels straight in.
                if (!in.ReadTo(std::size_t(layout->dataStart))) ThrowInvalid();
                auto next = std::make_unique<Picture>();
                next->image = DecodeDirectly(file.Get(), *layout, in.Read(), cannotOpen);
                if (next->image.format() == QImage::Format_Indexed8) {
                    const QList<QRgb> colours = next->image.colorTable();
                    next->palette.fill(0xff000000u);
                    std::copy_n(colours.begin(), std::min<qsizetype>(colours.size(), 256),
                                next->palette.begin());
                }
                Adopt(std::move(next));
                return;
            }
        }
        if (extent.final && wanted <= in.Filled()) {
            in.Bytes().resize(wanted);
            break;
        }
        const std::size_t end =
            extent.streamGoesOn ? in.Filled() + std::max(in.Filled(), FirstChunk) : wanted;
        if (!in.ReadTo(end)) break;
    }
    LoadFromBytes(in.Bytes());
}

void TBitmap::LoadFromBytes(std::span<const std::uint8_t> file) {
    auto next = std::make_unique<Picture>();
    if (file.empty()) {
        Adopt(std::move(next));
        return;
    }

    const std::optional<bmp::Layout> layout = bmp::Inspect(file, AllocationLimitBytes);
    if (!layout) ThrowInvalid();

    QImage image =
        layout->wideBitFields ? DecodeWideBitFields(file, *layout) : DecodeWithQt(file, *layout);
    if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB)
        image = Allocated(image.convertToFormat(QImage::Format_Indexed8));
    if (image.format() == QImage::Format_Indexed8) {
        const QList<QRgb> colours = image.colorTable();
        next->palette.fill(0xff000000u);
        std::copy_n(colours.begin(), std::min<qsizetype>(colours.size(), 256),
                    next->palette.begin());
    } else {
        if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
            image = Allocated(image.convertToFormat(QImage::Format_RGB32));
        if (!layout->wideBitFields) ScaleNarrowChannels(image, *layout);
    }
    next->image = std::move(image);
    Adopt(std::move(next));
}

TBitmap TBitmap::FromPixels(int width, int height, const std::function<TRGB(int, int)>& pixel) {
    auto next = std::make_unique<Picture>();
    if (width > 0 && height > 0) {
        next->image = Allocated(QImage(width, height, QImage::Format_RGB32));
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(next->image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const TRGB c = pixel(x, y);
                line[x] = qRgb(c.R, c.G, c.B);
            }
        }
    }
    TBitmap bitmap;
    bitmap.Adopt(std::move(next));
    return bitmap;
}

void TBitmap::Adopt(std::unique_ptr<Picture> p) noexcept {
    picture = std::move(p);
    if (!picture) {
        width = height = 0;
        bits = nullptr;
        bytesPerLine = 0;
        indexed = false;
        palette = nullptr;
        return;
    }
    const QImage& image = picture->image;
    width = image.width();
    height = image.height();
    indexed = image.format() == QImage::Format_Indexed8;
    bits = width > 0 ? image.constBits() : nullptr;
    bytesPerLine = image.bytesPerLine();
    palette = picture->palette.data();
}
