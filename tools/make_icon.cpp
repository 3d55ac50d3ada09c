// Draws the application icon from the bundled height map: the map's heights seen obliquely as a
// square block of land, each cell filled with the map's own colour, shaded by its slope, over
// earth-coloured sides. One list of polygons is written as the scalable SVG and rasterised into
// the fixed-size PNGs, so every size shows the same picture.
//
//   make_icon "data/land 1.bmp" data/icons
//
// writes data/icons/scalable/apps/org.koberan.Landscape3D.svg and
// data/icons/{48x48,256x256}/apps/org.koberan.Landscape3D.png. Deterministic: the geometry is
// rounded before either output sees it and the PNGs are supersampled without antialiasing and
// averaged by this program, so the same map and the same Qt give the same bytes.

#include "bitmap/Bitmap.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* const AppId = "org.koberan.Landscape3D";

// The canvas is Canvas x Canvas units; the SVG's view box and the PNGs' scale follow it.
constexpr double Canvas = 256;
// Cells along each side of the drawn part of the map: coarse enough to read at 48 px, fine enough
// to show relief.
constexpr int Cells = 32;
// The map's island fills its middle; this share of each side of the map is left out, so that the
// land, not the sea, fills the icon.
constexpr double Margin = 0.1;
// Half the width of the block's top on the canvas; its top is a 2:1 diamond.
constexpr double HalfWidth = 118;
// Canvas units of rise for a height of 1 (white).
constexpr double Rise = 88;
// Water lies flat: luminance below this (shallow water) is raised to it.
constexpr double SeaLevel = 58.0 / 255;
// The block's base, below the sea, in the same height units.
constexpr double Base = SeaLevel - 0.2;
// Each face is outlined in its own colour, so that it reaches under the faces drawn after it:
// renderers antialias each polygon alone and would otherwise let the background show through
// the shared edges.
constexpr double SeamStroke = 2;
// Supersampling of the PNGs on each axis.
constexpr int Oversample = 8;

struct Face {
    std::vector<QPointF> points;
    QColor colour;
};

double Luminance(double r, double g, double b) {
    return 0.3 * r + 0.59 * g + 0.11 * b;
}

// SVG and PNG draw the same numbers: positions are kept to tenths of a unit.
double Snap(double v) {
    return std::round(v * 10) / 10;
}

// The map averaged over Cells x Cells cells inside its margin: each cell's mean colour, and the
// heights of the grid corners between them.
class CellGrid {
public:
    explicit CellGrid(const TBitmap& map) {
        const int left = static_cast<int>(map.Width() * Margin);
        const int top = static_cast<int>(map.Height() * Margin);
        const int w = map.Width() - 2 * left, h = map.Height() - 2 * top;
        for (int j = 0; j < Cells; ++j) {
            for (int i = 0; i < Cells; ++i) {
                const int x0 = left + i * w / Cells;
                const int x1 = std::max(x0 + 1, left + (i + 1) * w / Cells);
                const int y0 = top + j * h / Cells;
                const int y1 = std::max(y0 + 1, top + (j + 1) * h / Cells);
                std::array<double, 3> sum{};
                for (int y = y0; y < y1; ++y) {
                    for (int x = x0; x < x1; ++x) {
                        const TRGB p = map.Pixel(x, y);
                        sum[0] += p.R;
                        sum[1] += p.G;
                        sum[2] += p.B;
                    }
                }
                const double n = double(x1 - x0) * (y1 - y0);
                cell(i, j) = {sum[0] / n, sum[1] / n, sum[2] / n};
            }
        }
    }

    const std::array<double, 3>& Colour(int i, int j) const { return cells[j * Cells + i]; }

    // Height of grid corner (i, j), 0..Cells on each axis: the mean of the cells around it.
    double Height(int i, int j) const {
        double sum = 0;
        int n = 0;
        for (int dj = -1; dj <= 0; ++dj) {
            for (int di = -1; di <= 0; ++di) {
                const int ci = i + di, cj = j + dj;
                if (ci < 0 || cj < 0 || ci >= Cells || cj >= Cells) continue;
                const auto& c = Colour(ci, cj);
                sum += Luminance(c[0], c[1], c[2]) / 255;
                ++n;
            }
        }
        return std::max(SeaLevel, sum / n);
    }

private:
    std::array<double, 3>& cell(int i, int j) { return cells[j * Cells + i]; }
    std::vector<std::array<double, 3>> cells = std::vector<std::array<double, 3>>(Cells * Cells);
};

// Grid corner (i, j) at height h, about the centre of the block's top: columns run down to the
// right, rows down to the left, so the corner (Cells, Cells) is nearest the viewer.
QPointF Project(double i, double j, double h) {
    const double u = i / Cells - 0.5, v = j / Cells - 0.5;
    return {(u - v) * HalfWidth, (u + v) * HalfWidth / 2 - h * Rise};
}

// Centres the drawing on the canvas and rounds every position.
void Place(std::vector<Face>& faces) {
    double top = faces.front().points.front().y(), bottom = top;
    for (const Face& f : faces) {
        for (const QPointF& p : f.points) {
            top = std::min(top, p.y());
            bottom = std::max(bottom, p.y());
        }
    }
    const double dy = (Canvas - (top + bottom)) / 2;
    for (Face& f : faces)
        for (QPointF& p : f.points) p = {Snap(p.x() + Canvas / 2), Snap(p.y() + dy)};
}

QColor Shaded(const std::array<double, 3>& rgb, double shade) {
    auto channel = [shade](double c) {
        return static_cast<int>(std::clamp(std::lround(c * shade), 0L, 255L));
    };
    return QColor(channel(rgb[0]), channel(rgb[1]), channel(rgb[2]));
}

// Faces from back to front, so that painting them in order hides what lies behind.
std::vector<Face> BuildFaces(const CellGrid& grid) {
    std::vector<Face> faces;
    // Light from the upper left and a little from behind, in grid units with height scaled to
    // match the drawing.
    const double lx = -0.55, ly = 1.0, lz = -0.35;
    const double ll = std::sqrt(lx * lx + ly * ly + lz * lz);
    const double heightScale = Rise / (HalfWidth / Cells * std::sqrt(2.0));
    for (int diagonal = 0; diagonal <= 2 * (Cells - 1); ++diagonal) {
        for (int j = std::max(0, diagonal - (Cells - 1)); j <= std::min(diagonal, Cells - 1); ++j) {
            const int i = diagonal - j;
            const double h00 = grid.Height(i, j), h10 = grid.Height(i + 1, j);
            const double h01 = grid.Height(i, j + 1), h11 = grid.Height(i + 1, j + 1);
            const double dx = ((h10 - h00) + (h11 - h01)) / 2 * heightScale;
            const double dz = ((h01 - h00) + (h11 - h10)) / 2 * heightScale;
            const double nl = std::sqrt(dx * dx + 1 + dz * dz);
            const double lambert = (-dx * lx + ly - dz * lz) / (nl * ll);
            const double shade = std::clamp(0.35 + 0.75 * lambert, 0.55, 1.2);
            faces.push_back({{Project(i, j, h00), Project(i + 1, j, h10),
                              Project(i + 1, j + 1, h11), Project(i, j + 1, h01)},
                             Shaded(grid.Colour(i, j), shade)});
        }
    }
    // The two near sides of the block, in earth colours, the left one in the light.
    const std::array<double, 3> earth{120, 84, 52};
    for (int k = 0; k < Cells; ++k) {
        faces.push_back({{Project(k, Cells, grid.Height(k, Cells)),
                          Project(k + 1, Cells, grid.Height(k + 1, Cells)),
                          Project(k + 1, Cells, Base), Project(k, Cells, Base)},
                         Shaded(earth, 1.0)});
        faces.push_back({{Project(Cells, k, grid.Height(Cells, k)),
                          Project(Cells, k + 1, grid.Height(Cells, k + 1)),
                          Project(Cells, k + 1, Base), Project(Cells, k, Base)},
                         Shaded(earth, 0.7)});
    }
    Place(faces);
    return faces;
}

std::string Svg(const std::vector<Face>& faces) {
    std::string svg;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", Canvas);
    const std::string size = buffer;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + size + "\" height=\"" + size +
           "\" viewBox=\"0 0 " + size + " " + size + "\">\n";
    std::snprintf(buffer, sizeof buffer, "%g", SeamStroke);
    svg += "<g stroke-width=\"" + std::string(buffer) + "\" stroke-linejoin=\"round\">\n";
    for (const Face& f : faces) {
        const std::string colour = f.colour.name().toStdString();
        svg += "<polygon fill=\"" + colour + "\" stroke=\"" + colour + "\" points=\"";
        for (std::size_t k = 0; k < f.points.size(); ++k) {
            std::snprintf(buffer, sizeof buffer, "%s%g,%g", k ? " " : "", f.points[k].x(),
                          f.points[k].y());
            svg += buffer;
        }
        svg += "\"/>\n";
    }
    svg += "</g>\n</svg>\n";
    return svg;
}

QImage Png(const std::vector<Face>& faces, int size) {
    const int big = size * Oversample;
    QImage canvas(big, big, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.scale(big / Canvas, big / Canvas);
        for (const Face& f : faces) {
            painter.setPen(QPen(f.colour, SeamStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(f.colour);
            painter.drawPolygon(QPolygonF(QList<QPointF>(f.points.begin(), f.points.end())));
        }
    }
    // A box filter over premultiplied pixels: exact, and the same on every machine.
    QImage out(size, size, QImage::Format_ARGB32_Premultiplied);
    const int n = Oversample * Oversample;
    for (int y = 0; y < size; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < size; ++x) {
            std::array<int, 4> sum{};
            for (int sy = 0; sy < Oversample; ++sy) {
                const auto* src =
                    reinterpret_cast<const QRgb*>(canvas.constScanLine(y * Oversample + sy)) +
                    x * Oversample;
                for (int sx = 0; sx < Oversample; ++sx) {
                    sum[0] += qAlpha(src[sx]);
                    sum[1] += qRed(src[sx]);
                    sum[2] += qGreen(src[sx]);
                    sum[3] += qBlue(src[sx]);
                }
            }
            line[x] = qRgba((sum[1] + n / 2) / n, (sum[2] + n / 2) / n, (sum[3] + n / 2) / n,
                            (sum[0] + n / 2) / n);
        }
    }
    return out.convertToFormat(QImage::Format_ARGB32);
}

bool WriteFile(const QString& path, const std::string& bytes) {
    std::FILE* out = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!out) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_icon MAP.bmp OUTPUT_FOLDER\n");
        return 2;
    }
    TBitmap map;
    try {
        map.LoadFromFile(argv[1]);
    } catch (const EPlatformError& e) {
        std::fprintf(stderr, "make_icon: %s: %s\n", argv[1], e.what());
        return 1;
    }
    if (map.Width() < Cells || map.Height() < Cells) {
        std::fprintf(stderr, "make_icon: %s: the map needs at least %d x %d pixels\n", argv[1],
                     Cells, Cells);
        return 1;
    }
    const std::vector<Face> faces = BuildFaces(CellGrid(map));
    const QDir root(QFile::decodeName(argv[2]));
    const QString name = QString::fromLatin1(AppId);

    const QString svgPath = root.filePath("scalable/apps/" + name + ".svg");
    if (!root.mkpath("scalable/apps") || !WriteFile(svgPath, Svg(faces))) {
        std::perror(QFile::encodeName(svgPath).constData());
        return 1;
    }
    for (const int size : {48, 256}) {
        const QString folder = QString("%1x%1/apps").arg(size);
        const QString pngPath = root.filePath(folder + "/" + name + ".png");
        if (!root.mkpath(folder) || !Png(faces, size).save(pngPath, "PNG")) {
            std::fprintf(stderr, "make_icon: cannot write %s\n",
                         QFile::encodeName(pngPath).constData());
            return 1;
        }
    }
    return 0;
}
