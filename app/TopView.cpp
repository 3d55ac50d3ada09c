/*
 * Renders the map from above without GL: each cell's colour is multiplied by the hillshade and,
 * where asked, by the shadow and sky factor, contour lines are drawn over it, and the picture is
 * resized if a size was given and then written. The heights, the shade, the factor and the first
 * picture share one row-major grid, so one cell index serves them all. The lines have to go on
 * before the resizing, because their coordinates are in cells.
 */
#include "app/TopView.h"

#include "app/Bilingual.h"
#include "app/ModeOutput.h"
#include "app/ModeTerrain.h"
#include "app/ReliefTerrain.h"
#include "app/Turntable.h"
#include "files/FileName.h"
#include "platform/Application.h"
#include "raster/GeoTiff.h"
#include "raster/Raster.h"
#include "render/Colormap.h"
#include "render/ImageFile.h"

#include <QImage>
#include <QPainter>

#include <array>
#include <cmath>
#include <exception>

namespace {

// The ramp as 256 colours, entry k where matplotlib's lookup takes position t to floor(256 t).
std::array<QRgb, 256> RampTable(const QString& name) {
    std::array<QRgb, 256> table{};
    for (int k = 0; k < 256; ++k) {
        // Taken at the middle of the entry's step: entry 0 at 0.5/256, entry 255 at 255.5/256. A
        // name that has no ramp gives white.
        const TColor3f c = ColormapColor(name, (k + 0.5) / 256).value_or(TColor3f{1, 1, 1});
        table[std::size_t(k)] = qRgb(int(std::lround(c.R * 255)), int(std::lround(c.G * 255)),
                                     int(std::lround(c.B * 255)));
    }
    return table;
}

// Each cell's colour (a picture's own pixel, or the ramp at its height) times the shading and
// the factor; a cell without a height black. Rows on every core.
QImage ShadedMap(const TCommandLine& options, const HeightSource& source,
                 const std::vector<std::uint8_t>& shade, const std::vector<float>& factor) {
    const int w = source.field.width, h = source.field.height;
    QImage image(w, h, QImage::Format_RGB32);
    if (image.isNull()) throw std::bad_alloc();
    // A map has no screen: 96 dpi, as a drawn frame, whatever display the program started on.
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    const bool ramp = !source.HasColours() || !options.frames.colormap.isEmpty();
    const std::array<QRgb, 256> table = RampTable(
        options.frames.colormap.isEmpty() ? QStringLiteral("terrain") : options.frames.colormap);
    const float low = source.range.low, span = source.range.high - source.range.low;
    // Spreads the range over 256 steps: for heights from 0 to 1000 it is 0.256, so 500 gives entry
    // 128. A flat map would divide by zero; with 0 its cells take entry 0.
    const float perHeight = span > 0 ? 256 / span : 0;
    // Taken once before the rows are shared out, since bits() may detach the image, which must not
    // happen on several cores at once.
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const auto scaled = [](QRgb c, float by) {
        // Adding 0.5 rounds to the nearest: 201 times 0.5 becomes 101, not 100. The cap keeps a
        // channel from spilling into its neighbour.
        return qRgb(std::min(255, int(float(qRed(c)) * by + 0.5f)),
                    std::min(255, int(float(qGreen(c)) * by + 0.5f)),
                    std::min(255, int(float(qBlue(c)) * by + 0.5f)));
    };
    // A mask of width 0, or one with no gaps, spares the loop its test per cell. The product is
    // taken in 64 bits so that a large map does not overflow it.
    const bool whole =
        source.valid.Width() == 0 || source.valid.CountValid() == std::int64_t(w) * h;
    ForRows(h, [&](int y) {
        auto* line = reinterpret_cast<QRgb*>(bits + y * stride);
        const std::size_t row = std::size_t(y) * std::size_t(w);
        for (int x = 0; x < w; ++x) {
            const std::size_t i = row + std::size_t(x);
            if (!whole && !source.HasHeight(x, y)) {
                line[x] = qRgb(0, 0, 0);
                continue;
            }
            QRgb c = 0;
            if (ramp) {
                const float t = (source.field.At(x, y) - low) * perHeight;
                // The highest cell comes to about 256, one past the table, and is held at 255.
                c = table[std::size_t(std::clamp(int(t), 0, 255))];
            } else {
                const CellColour p = source.Colour(x, y);
                c = qRgb(p[0], p[1], p[2]);
            }
            line[x] = scaled(c, float(shade[i]) / 255 * (factor.empty() ? 1.0f : factor[i]));
        }
    });
    return image;
}

// The contour lines over the map, a cell's height standing at its pixel's centre.
void DrawContourLines(QImage& image, const std::vector<ContourSegment>& segments, int every) {
    QPainter painter(&image);
    const QColor ink(31, 26, 20);
    for (const ContourSegment& s : segments) {
        // With every at 5, levels 0, 5 and 10 get the wide pen; at 0 no line does, and the test
        // before it keeps the remainder from dividing by zero.
        painter.setPen(QPen(ink, every > 0 && s.level % every == 0 ? 2.0 : 1.0));
        painter.drawLine(QPointF(s.x0 + 0.5, s.y0 + 0.5), QPointF(s.x1 + 0.5, s.y1 + 0.5));
    }
}

// The raster's georeference for a picture of w x h over its whole extent; none for a picture map.
GeoReference WhereItLies(const TCommandLine& options, const HeightSource& source, int w, int h) {
    GeoReference where;
    if (source.kind != HeightSource::Kind::Raster) return where;
    const std::optional<QByteArray> name = FileNameBytes(options.scene.map);
    const RasterInfo info = DescribeRaster(name->toStdString(), options.band);
    where.crs = info.crs;
    if (!info.geoTransform || w <= 0 || h <= 0) return where;
    std::array<double, 6> t = *info.geoTransform;
    const double across = double(info.width) / w, down = double(info.height) / h;
    // A step along a row is t[1] and t[4], a step down is t[2] and t[5]; the corner in t[0] and
    // t[3] stays. A raster 10000 cells wide in a picture 5000 pixels wide has across = 2, so a 30
    // m step becomes 60 m.
    t[1] *= across;
    t[4] *= across;
    t[2] *= down;
    t[5] *= down;
    where.transform = t;
    return where;
}

// Writes the picture as the output's suffix asks.
void WriteMap(const TCommandLine& options, const HeightSource& source, const QImage& image) {
    if (options.relief.geoTiff) {
        EncodeGeoTiff(image.width(), image.height(), image.constBits(), image.bytesPerLine(),
                      WhereItLies(options, source, image.width(), image.height()),
                      [&](std::string_view bytes) { WriteOutput(options, bytes); });
        return;
    }
    const TFrameOptions& frames = options.frames;
    QString reason;
    const QByteArray bytes = frames.format == TFrameFormat::Webp
                                 ? EncodeWebpFrame(image, frames.quality, reason)
                                 : EncodeImage(image, ImageFormatName(frames.format),
                                               frames.quality, frames.pngLevel, reason);
    if (bytes.isEmpty())
        throw std::runtime_error("Cannot write file " + OutputPath(options) + ": " +
                                 reason.toStdString() + ".");
    WriteOutput(options, std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

} // namespace

int RunTopView(const TCommandLine& options) {
    TellUnusedRelief(options);
    const HeightSource source = ReadModeSource(options, ReliefSamples);
    const TReliefOptions& relief = options.relief;
    QImage image;
    try {
        const ReliefGround ground = DrawnGround(options, source);
        const std::vector<float> factor = relief.shadows || relief.sky
                                              ? ReliefFactor(relief, source, ground)
                                              : std::vector<float>{};
        image = ShadedMap(
            options, source,
            Hillshade(source.field, source.valid, ground, relief.azimuth, relief.altitude), factor);
        DrawContourLines(image, ModeContours(options, source), relief.contourEvery);
        if (relief.sizeGiven && image.size() != options.size)
            image = image.scaled(options.size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Checked after the resizing, so that a given size can bring too large a map within the
        // format's limit.
        const int largest = LargestFrameSide(options.frames.format);
        if (image.width() > largest || image.height() > largest)
            Fail(Say("Карта — %1 × %2 клеток, больше %3 пикселей на сторону, которые берёт "
                     "этот формат: задайте --size",
                     "The map is %1 x %2 cells, more than the %3 pixels a side this format "
                     "takes: give --size")
                     .arg(image.width())
                     .arg(image.height())
                     .arg(largest));
    } catch (const std::bad_alloc&) {
        // Passed on as it is, or the next handler would turn it into an ordinary failure message.
        throw;
    } catch (const std::exception& error) {
        Fail(ExceptionText(error));
    }
    try {
        // Only a RasterError is turned into a failure message here; whatever else the writing
        // throws goes on to the caller unchanged.
        WriteMap(options, source, image);
    } catch (const RasterError& error) {
        Fail(QString::fromStdString(error.what()));
    }
    return 0;
}
