#include "render/ImageFile.h"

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

QByteArray AssembleWebpAnimation(QSize size, const std::vector<QByteArray>& frames, double fps,
                                 QString& error) {
    const std::unique_ptr<WebPMux, TMuxDeleter> mux(WebPMuxNew());
    const auto failed = [&error](const char* what) {
        error = QLatin1String(what);
        return QByteArray();
    };
    if (!mux) return failed("out of memory");
    const WebPMuxAnimParams params{0xff000000u, 0}; // black behind, looping for ever
    if (WebPMuxSetCanvasSize(mux.get(), size.width(), size.height()) != WEBP_MUX_OK ||
        WebPMuxSetAnimationParams(mux.get(), &params) != WEBP_MUX_OK)
        return failed("canvas");
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const QByteArray& bytes = frames[k];
        WebPMuxFrameInfo frame{};
        frame.bitstream.bytes = reinterpret_cast<const std::uint8_t*>(bytes.constData());
        frame.bitstream.size = static_cast<std::size_t>(bytes.size());
        frame.id = WEBP_CHUNK_ANMF;
        frame.duration = FrameTimestamp(int(k) + 1, fps) - FrameTimestamp(int(k), fps);
        frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
        frame.blend_method = WEBP_MUX_NO_BLEND;
        if (WebPMuxPushFrame(mux.get(), &frame, 0) != WEBP_MUX_OK) return failed("frame");
    }
    WebPData assembled;
    WebPDataInit(&assembled);
    if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) return failed("assembly");
    QByteArray bytes(reinterpret_cast<const char*>(assembled.bytes),
                     static_cast<qsizetype>(assembled.size));
    WebPDataClear(&assembled);
    return bytes;
}
