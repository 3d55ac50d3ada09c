#include "render/ImageFile.h"

#include "render/WebpOnDemand.h"

#include <QBuffer>
#include <QImageWriter>

#include <webp/encode.h>
#include <webp/mux.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Lossless WebP effort (WebPConfigLosslessPreset, 0-9). Measured on a 1280 x 960 filled, lit
// frame of the bundled map: 0 takes 0.11 s for 546 KB, 1 0.27 s for 334 KB, the default 6
// 0.46 s for 323 KB. On a loaded machine a 36-frame turn took 1.95 s at 0 and 2.3 s at 1 (the
// encoders no longer hide behind the drawing), so 0: who wants it small asks for --quality.
constexpr int WebpLosslessLevel = 0;

struct TMuxDeleter {
    void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};

} // namespace

QByteArray EncodeImage(const QImage& image, const char* format, int quality, int pngLevel,
                       QString& error) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (std::strcmp(format, "png") == 0)
        writer.setCompression(QtPngCompression(pngLevel));
    else
        writer.setQuality(quality);
    if (!writer.write(image)) {
        error = writer.errorString();
        return {};
    }
    return bytes;
}

QByteArray EncodeWebpFrame(const QImage& image, int quality, QString& error) {
    if (const std::string failure = WebpFailure(); !failure.empty()) {
        error = QString::fromStdString(failure);
        return {};
    }
    WebPConfig config;
    if (!WebPConfigInit(&config) ||
        (quality < 0 ? !WebPConfigLosslessPreset(&config, WebpLosslessLevel)
                     : !WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, float(quality)))) {
        error = QStringLiteral("this libwebp is not the one the program was built with");
        return {};
    }
    WebPPicture picture;
    WebPPictureInit(&picture);
    picture.use_argb = 1;
    picture.width = image.width();
    picture.height = image.height();
    if (!WebPPictureAlloc(&picture)) {
        error = QStringLiteral("out of memory");
        return {};
    }
    // Format_RGB32 rows are 0xAARRGGBB words, libwebp's ARGB layout.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(picture.argb + static_cast<std::ptrdiff_t>(y) * picture.argb_stride,
                    rgb.constScanLine(y), static_cast<std::size_t>(rgb.width()) * 4);
    WebPMemoryWriter memory;
    WebPMemoryWriterInit(&memory);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &memory;
    const bool ok = WebPEncode(&config, &picture) != 0;
    const WebPEncodingError code = picture.error_code;
    WebPPictureFree(&picture);
    QByteArray bytes;
    if (ok)
        bytes = QByteArray(reinterpret_cast<const char*>(memory.mem),
                           static_cast<qsizetype>(memory.size));
    else
        error = QStringLiteral("libwebp error %1").arg(int(code));
    WebPMemoryWriterClear(&memory);
    return bytes;
}

int FrameTimestamp(int k, double fps) {
    return static_cast<int>(std::llround(double(k) * 1000.0 / fps));
}

namespace {

// RIFF's little-endian sizes.
std::uint32_t Le32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return u[0] | (u[1] << 8) | (u[2] << 16) | (std::uint32_t(u[3]) << 24);
}

void PutLe32(char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = char((v >> (8 * i)) & 0xff);
}

// An animation's layout: "RIFF" size "WEBP", then chunks of a four-letter tag, a size and the
// payload padded to an even length; VP8X first (its flags the payload's first byte), ANMF last.
constexpr int RiffHeaderBytes = 12, ChunkHeaderBytes = 8, Vp8xFlagsAt = 20;

// Where the first ANMF chunk starts in an assembled animation, or -1.
qsizetype FirstFrameChunk(const QByteArray& file) {
    if (file.size() < RiffHeaderBytes || !file.startsWith("RIFF") ||
        file.mid(RiffHeaderBytes - 4, 4) != "WEBP" || file.mid(RiffHeaderBytes, 4) != "VP8X")
        return -1;
    qsizetype at = RiffHeaderBytes;
    while (at + ChunkHeaderBytes <= file.size()) {
        if (file.mid(at, 4) == "ANMF") return at;
        const std::uint32_t size = Le32(file.constData() + at + 4);
        at += ChunkHeaderBytes + qsizetype(size) + qsizetype(size & 1);
    }
    return -1;
}

} // namespace

TWebpAnimationFrame WebpAnimationFrame(QSize size, const QByteArray& frame, int k, double fps,
                                       QString& error) {
    if (const std::string failure = WebpMuxFailure(); !failure.empty()) {
        error = QString::fromStdString(failure);
        return {};
    }
    const std::unique_ptr<WebPMux, TMuxDeleter> mux(WebPMuxNew());
    const auto failed = [&error](const char* what) {
        error = QLatin1String(what);
        return TWebpAnimationFrame();
    };
    if (!mux) return failed("out of memory");
    const WebPMuxAnimParams params{0xff000000u, 0}; // black behind, looping for ever
    if (WebPMuxSetCanvasSize(mux.get(), size.width(), size.height()) != WEBP_MUX_OK ||
        WebPMuxSetAnimationParams(mux.get(), &params) != WEBP_MUX_OK)
        return failed("canvas");
    WebPMuxFrameInfo info{};
    info.bitstream.bytes = reinterpret_cast<const std::uint8_t*>(frame.constData());
    info.bitstream.size = static_cast<std::size_t>(frame.size());
    info.id = WEBP_CHUNK_ANMF;
    info.duration = FrameTimestamp(k + 1, fps) - FrameTimestamp(k, fps);
    info.dispose_method = WEBP_MUX_DISPOSE_NONE;
    info.blend_method = WEBP_MUX_NO_BLEND;
    // Twice: the muxer writes a lone frame that fills the canvas as a still picture.
    if (WebPMuxPushFrame(mux.get(), &info, 0) != WEBP_MUX_OK ||
        WebPMuxPushFrame(mux.get(), &info, 0) != WEBP_MUX_OK)
        return failed("frame");
    WebPData assembled;
    WebPDataInit(&assembled);
    if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) return failed("assembly");
    const QByteArray file(reinterpret_cast<const char*>(assembled.bytes),
                          static_cast<qsizetype>(assembled.size));
    WebPDataClear(&assembled);
    const qsizetype at = FirstFrameChunk(file);
    if (at < 0) return failed("assembly");
    const std::uint32_t payload = Le32(file.constData() + at + 4);
    const qsizetype length = ChunkHeaderBytes + qsizetype(payload) + qsizetype(payload & 1);
    if (at + length > file.size()) return failed("assembly");
    return {file.left(at), file.mid(at, length)};
}

unsigned char WebpHeadFlags(const TWebpAnimationFrame& frame) {
    return frame.head.size() > Vp8xFlagsAt ? static_cast<unsigned char>(frame.head[Vp8xFlagsAt])
                                           : 0;
}

QByteArray WebpAnimationHeader(const TWebpAnimationFrame& first, unsigned long long frameBytes,
                               unsigned char flags, QString& error) {
    QByteArray head = first.head;
    const unsigned long long riff = (unsigned long long)(head.size()) - 8 + frameBytes;
    if (head.size() <= Vp8xFlagsAt) {
        error = QStringLiteral("assembly");
        return {};
    }
    // libwebp's own bound on a chunk's payload, the RIFF chunk's too
    if (riff > 0xfffffff6ULL) {
        error = QStringLiteral("over the 4 GiB a WebP file can hold");
        return {};
    }
    PutLe32(head.data() + 4, static_cast<std::uint32_t>(riff));
    head[Vp8xFlagsAt] = char(static_cast<unsigned char>(head[Vp8xFlagsAt]) | flags);
    return head;
}
