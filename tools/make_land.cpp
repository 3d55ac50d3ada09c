// Writes the bundled height map: a 256 x 256 24-bit BMP of a made-up landscape whose colours
// get lighter with height (deep water, shore, lowland, hills, rock, snow), so that the viewer,
// which takes height from luminance, shows it in its own colours.
//
//   make_land "data/land 1.bmp"
//
// Deterministic: the same program writes the same bytes on every machine.

#include "tools/BmpWriter.h"
#include "tools/ValueNoise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

constexpr int Size = 256;

double ValueNoise(double x, double y, int octave) {
    return valuenoise::ValueNoise(x, y, octave, 0x9e3779b9u);
}

// 0..1: fractal noise on an island that falls away towards the edges, with a ridge.
double Elevation(int px, int py) {
    const double x = px / double(Size), y = py / double(Size);
    double e = 0, amplitude = 0.5, frequency = 4;
    for (int octave = 0; octave < 6; ++octave) {
        e += amplitude * ValueNoise(x * frequency, y * frequency, octave);
        amplitude *= 0.5;
        frequency *= 2;
    }
    const double dx = x - 0.5, dy = y - 0.52;
    const double island = 1 - std::min(1.0, std::sqrt(dx * dx + dy * dy) * 2.1);
    const double ridgeLine = (x - 0.32 - 0.35 * y) * 9;
    const double ridge = 0.28 * std::exp(-ridgeLine * ridgeLine) * island;
    const double v = std::max(0.0, 1.1 * (e - 0.5) + 0.6 * island + ridge + 0.02);
    // Peaks round off towards 1 instead of being cut flat.
    return v <= 0.8 ? v : 0.8 + 0.2 * std::tanh((v - 0.8) / 0.2);
}

struct Key {
    double at;
    std::array<double, 3> rgb;
};

// Each key is lighter (in 0.3 R + 0.59 G + 0.11 B) than the one below it, and colours are mixed
// linearly between keys, so luminance rises steadily with elevation.
constexpr std::array<Key, 9> Keys{{
    {0.00, {8, 18, 60}},     // deep water
    {0.30, {20, 60, 130}},   // shallow water
    {0.36, {95, 95, 70}},    // shore
    {0.42, {70, 125, 50}},   // lowland
    {0.58, {105, 150, 60}},  // meadow
    {0.70, {160, 135, 95}},  // hills
    {0.82, {150, 150, 150}}, // rock
    {0.92, {205, 205, 210}}, // high rock
    {1.00, {250, 250, 252}}, // snow
}};

std::array<std::uint8_t, 3> Colour(double e) {
    std::size_t i = 1;
    while (i + 1 < Keys.size() && e > Keys[i].at) ++i;
    const Key& lo = Keys[i - 1];
    const Key& hi = Keys[i];
    const double t = std::clamp((e - lo.at) / (hi.at - lo.at), 0.0, 1.0);
    std::array<std::uint8_t, 3> out{};
    for (int c = 0; c < 3; ++c)
        out[c] = static_cast<std::uint8_t>(std::lround(lo.rgb[c] + (hi.rgb[c] - lo.rgb[c]) * t));
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_land OUTPUT.bmp\n");
        return 2;
    }
    const bmpfile::Bytes bmp = bmpfile::Encode(Size, Size, {}, [](int col, int row) {
        const auto rgb = Colour(Elevation(col, row));
        return bmpfile::RGB{rgb[0], rgb[1], rgb[2]};
    });
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(bmp.data(), 1, bmp.size(), out) != bmp.size() ||
        std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
