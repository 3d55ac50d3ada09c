#include "platform/Bitmap.h"

#include "platform/BmpLayout.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <array>

struct TBitmap::Picture {
    QImage image;
    // Indexed pictures read their colours from here: always 256 entries, so an index beyond the
    // file's palette reads as a defined colour (black).
    std::array<std::uint32_t, 256> palette{};
};

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

std::size_t TBitmap::ByteCount() const {
    return picture ? static_cast<std::size_t>(picture->image.sizeInBytes()) : 0;
}

namespace {

[[noreturn]] void ThrowInvalid() {
    throw EInvalidGraphic("Bitmap image is not valid");
}

// The destination Qt's reader decodes into, filled beforehand so that pixels the file leaves
// undefined (RLE skips and early ends) read as palette entry 0, or black.
QImage PrefilledDestination(const bmp::Layout& layout) {
    QImage image(layout.width, layout.height, layout.qtFormat);
    if (image.isNull()) ThrowInvalid();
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

} // namespace

void TBitmap::LoadFromFile(const std::string& path) {
    const QString name = QString::fromStdString(path);
    QFile file(name);
    // Only regular files: a folder cannot be read, and a pipe or a device could block the
    // program or never end.
    const QFileInfo info(name);
    if ((info.exists() && !info.isFile()) || !file.open(QIODevice::ReadOnly))
        throw EFOpenError("Cannot open file " + path);

    // The whole file is read once: what is checked below is exactly what gets decoded, even if
    // the file is replaced meanwhile.
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) throw EFOpenError("Cannot open file " + path);
    file.close();

    auto next = std::make_unique<Picture>();
    if (bytes.isEmpty()) {
        Adopt(std::move(next));
        return;
    }

    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const std::optional<bmp::Layout> layout =
        bmp::Inspect(std::span(data, static_cast<std::size_t>(bytes.size())), AllocationLimitBytes);
    if (!layout) ThrowInvalid();

    QImageReader::setAllocationLimit(static_cast<int>(AllocationLimitBytes >> 20));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    reader.setAutoTransform(false);
    QImage image = PrefilledDestination(*layout);
    if (!reader.read(&image) || image.isNull() || image.width() != layout->width ||
        image.height() != layout->height)
        ThrowInvalid();
    bytes = QByteArray();

    if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB)
        image = image.convertToFormat(QImage::Format_Indexed8);
    if (image.format() == QImage::Format_Indexed8) {
        const QList<QRgb> colours = image.colorTable();
        next->palette.fill(0xff000000u);
        std::copy_n(colours.begin(), std::min<qsizetype>(colours.size(), 256),
                    next->palette.begin());
    } else {
        if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
            image = image.convertToFormat(QImage::Format_RGB32);
        ScaleNarrowChannels(image, *layout);
    }
    next->image = std::move(image);
    Adopt(std::move(next));
}

void TBitmap::Adopt(std::unique_ptr<Picture> p) {
    picture = std::move(p);
    const QImage& image = picture->image;
    width = image.width();
    height = image.height();
    indexed = image.format() == QImage::Format_Indexed8;
    bits = width > 0 ? image.constBits() : nullptr;
    bytesPerLine = image.bytesPerLine();
    palette = picture->palette.data();
}
