#include "relief/Horizon.h"

std::vector<std::uint8_t> Hillshade(const HeightField& field, const CellMask& valid,
                                    const ReliefGround& ground, double azimuth, double altitude) {
    const int w = field.width, h = field.height;
    std::vector<std::uint8_t> shade(std::size_t(w) * std::size_t(h), 0);
    const auto has = [&](int x, int y) { return valid.Width() == 0 || valid.Valid(x, y); };
    // gdaldem's terms: x and y gradients over 8 cell sizes, the rows' size negative (north up).
    const double az = relief::Radians(azimuth), alt = relief::Radians(altitude);
    const double z = ground.heightScale;
    const double inverseX = 1 / (8 * ground.cellX), inverseY = 1 / (8 * -ground.cellY);
    const double sinAlt = std::sin(alt), cosAlt = std::cos(alt);
    const double cosAzTerm = std::cos(az) * cosAlt * z, sinAzTerm = std::sin(az) * cosAlt * z;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!has(x, y)) continue;
            const double centre = field.At(x, y);
            double win[9];
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) {
                    const int cx = x + i, cy = y + j;
                    const bool inside = cx >= 0 && cy >= 0 && cx < w && cy < h && has(cx, cy);
                    win[(j + 1) * 3 + (i + 1)] = inside ? double(field.At(cx, cy)) : centre;
                }
            const double gx =
                ((win[0] + 2 * win[3] + win[6]) - (win[2] + 2 * win[5] + win[8])) * inverseX;
            const double gy =
                ((win[6] + 2 * win[7] + win[8]) - (win[0] + 2 * win[1] + win[2])) * inverseY;
            const double cang = (sinAlt - (gy * cosAzTerm - gx * sinAzTerm)) /
                                std::sqrt(1 + z * z * (gx * gx + gy * gy));
            const double value = cang <= 0 ? 1 : 1 + 254 * cang;
            shade[std::size_t(y) * std::size_t(w) + std::size_t(x)] =
                static_cast<std::uint8_t>(std::clamp(std::lround(value), 1L, 255L));
        }
    return shade;
}
