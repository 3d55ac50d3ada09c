#pragma once

// Height maps for the benchmarks, written once into the temporary folder.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench_maps {

// A side x side BMP, 24-bit or 8-bit (grey palette), with a smooth made-up relief.
inline std::string Write(int side, int bits) {
    const auto path =
        std::filesystem::temp_directory_path() /
        ("koberan-bench-" + std::to_string(side) + "-" + std::to_string(bits) + ".bmp");
    if (std::filesystem::exists(path)) return path.string();
    const std::uint32_t stride = (side * bits / 8 + 3) / 4 * 4;
    const std::uint32_t palette = bits == 8 ? 1024 : 0;
    const std::uint32_t offset = 54 + palette;
    std::vector<std::uint8_t> b;
    auto put = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back((v >> (8 * i)) & 0xff);
    };
    b.push_back('B');
    b.push_back('M');
    put(offset + stride * side, 4);
    put(0, 4);
    put(offset, 4);
    put(40, 4);
    put(side, 4);
    put(side, 4);
    put(1, 2);
    put(bits, 2);
    put(0, 4);
    put(stride * side, 4);
    put(2835, 4);
    put(2835, 4);
    put(bits == 8 ? 256 : 0, 4);
    put(0, 4);
    for (std::uint32_t i = 0; i < palette / 4; ++i) put(i * 0x010101u, 4);
    b.resize(offset + std::size_t(stride) * side);
    for (int y = 0; y < side; ++y) {
        std::uint8_t* row = b.data() + offset + std::size_t(stride) * y;
        for (int x = 0; x < side; ++x) {
            const auto v = static_cast<std::uint8_t>((x * 7 + y * 3 + ((x * y) >> 9)) & 0xff);
            if (bits == 8) {
                row[x] = v;
            } else {
                row[3 * x] = v;
                row[3 * x + 1] = static_cast<std::uint8_t>(255 - v);
                row[3 * x + 2] = static_cast<std::uint8_t>(v / 2);
            }
        }
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    return path.string();
}

} // namespace bench_maps
