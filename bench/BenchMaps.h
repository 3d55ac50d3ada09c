#pragma once

// Height maps for the benchmarks, written once into the temporary folder by the program's BMP
// writer.

#include "tools/BmpWriter.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench_maps {

// A side x side BMP, 24-bit or 8-bit (grey palette), with a smooth made-up relief.
inline std::string Write(int side, int bits) {
    const auto path =
        std::filesystem::temp_directory_path() /
        ("koberan-bench-" + std::to_string(side) + "-" + std::to_string(bits) + ".bmp");
    if (std::filesystem::exists(path)) return path.string();
    const auto relief = [](int x, int y) {
        return static_cast<std::uint8_t>((x * 7 + y * 3 + ((x * y) >> 9)) & 0xff);
    };
    std::vector<bmpfile::RGB> grey(256);
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        grey[i] = bmpfile::RGB{v, v, v};
    }
    const bmpfile::Bytes bytes =
        bits == 8 ? bmpfile::Encode(
                        side, side, {bmpfile::Kind::Pal8}, {},
                        [&](int x, int y) { return relief(x, side - 1 - y); }, grey)
                  : bmpfile::Encode(side, side, {}, [&](int x, int y) {
                        const std::uint8_t v = relief(x, side - 1 - y);
                        return bmpfile::RGB{static_cast<std::uint8_t>(v / 2),
                                            static_cast<std::uint8_t>(255 - v), v};
                    });
    bmpfile::Save(path, bytes);
    return path.string();
}

} // namespace bench_maps
