#include "relief/Horizon.h"

namespace {

// gdaldem's terms for one light: the gradients over 8 cell sizes, the rows' size negative
// (north up), and the light's share in each.
struct Shading {
    double inverseX, inverseY, sinAlt, cosAzTerm, sinAzTerm, zz;

    std::uint8_t Value(const double (&w)[9]) const {
        const double gx = ((w[0] + 2 * w[3] + w[6]) - (w[2] + 2 * w[5] + w[8])) * inverseX;
        const double gy = ((w[6] + 2 * w[7] + w[8]) - (w[0] + 2 * w[1] + w[2])) * inverseY;
        const double cang =
            (sinAlt - (gy * cosAzTerm - gx * sinAzTerm)) / std::sqrt(1 + zz * (gx * gx + gy * gy));
        // 1 .. 255, rounded as GDAL writes a float to a byte.
        return static_cast<std::uint8_t>(cang <= 0 ? 1 : std::min(255.0, 1.5 + 254 * cang));
    }

    // The same in floats, for a whole row of inner cells: a, b, c the rows above, at and below.
    void Row(const float* a, const float* b, const float* c, int n, std::uint8_t* out) const {
        const auto ix = float(inverseX), iy = float(inverseY), s = float(sinAlt);
        const auto ca = float(cosAzTerm), sa = float(sinAzTerm), q = float(zz);
        for (int x = 1; x + 1 < n; ++x) {
            const float gx =
                ((a[x - 1] + 2 * b[x - 1] + c[x - 1]) - (a[x + 1] + 2 * b[x + 1] + c[x + 1])) * ix;
            const float gy =
                ((c[x - 1] + 2 * c[x] + c[x + 1]) - (a[x - 1] + 2 * a[x] + a[x + 1])) * iy;
            const float cang = (s - (gy * ca - gx * sa)) / std::sqrt(1 + q * (gx * gx + gy * gy));
            out[x] =
                static_cast<std::uint8_t>(cang <= 0 ? 1.0f : std::min(255.0f, 1.5f + 254 * cang));
        }
    }
};

} // namespace

std::vector<std::uint8_t> Hillshade(const HeightField& field, const CellMask& valid,
                                    const ReliefGround& ground, double azimuth, double altitude) {
    const int w = field.width, h = field.height;
    std::vector<std::uint8_t> shade(std::size_t(w) * std::size_t(h), 0);
    const double az = relief::Radians(azimuth), alt = relief::Radians(altitude);
    const double z = ground.heightScale;
    const Shading light{
        1 / (8 * ground.cellX),           1 / (8 * -ground.cellY),          std::sin(alt),
        std::cos(az) * std::cos(alt) * z, std::sin(az) * std::cos(alt) * z, z * z};
    // A mask with every cell set is no mask.
    const bool whole = valid.Width() == 0 || valid.CountValid() == std::int64_t(w) * h;
    const auto has = [&](int x, int y) { return whole || valid.Valid(x, y); };
    // Float heights on every cell: the inner cells read their rows straight.
    const float* const heights = whole && !field.z.empty() ? field.z.data() : nullptr;
    ForRows(h, [&](int y) {
        double win[9];
        std::uint8_t* const out = shade.data() + std::size_t(y) * std::size_t(w);
        const bool innerRow = heights && y > 0 && y + 1 < h;
        if (innerRow) {
            const float* row = heights + std::size_t(y) * std::size_t(w);
            light.Row(row - w, row, row + w, w, out);
        }
        for (int x = 0; x < w; ++x) {
            if (innerRow && x > 0 && x + 1 < w) continue;
            if (!has(x, y)) continue;
            const double centre = field.At(x, y);
            // A neighbour without a height, or beyond the field, takes the cell's own.
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) {
                    const int cx = x + i, cy = y + j;
                    win[(j + 1) * 3 + (i + 1)] =
                        cx >= 0 && cy >= 0 && cx < w && cy < h && has(cx, cy)
                            ? double(field.At(cx, cy))
                            : centre;
                }
            out[x] = light.Value(win);
        }
    });
    return shade;
}
