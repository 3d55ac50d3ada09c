#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// Which cells of a width x height grid have a height, one bit a cell, row-major, row 0 at the
// top.
class CellMask {
public:
    CellMask() = default;
    CellMask(int width, int height, bool valid);

    int Width() const { return width; }
    int Height() const { return height; }
    bool Valid(int x, int y) const {
        const std::size_t i = Index(x, y);
        return (words[i >> 6] >> (i & 63)) & 1;
    }
    void Clear(int x, int y) {
        const std::size_t i = Index(x, y);
        words[i >> 6] &= ~(std::uint64_t(1) << (i & 63));
    }
    void Set(int x, int y) {
        const std::size_t i = Index(x, y);
        words[i >> 6] |= std::uint64_t(1) << (i & 63);
    }
    std::int64_t CountValid() const;
    // f(x, y) for each cell without a height, in row-major order.
    template <typename F> void ForEachInvalid(F&& f) const {
        const std::size_t cells = Index(0, height);
        for (std::size_t w = 0; w < words.size(); ++w) {
            if (words[w] == ~std::uint64_t(0)) continue;
            for (std::size_t i = w * 64; i < std::min(cells, w * 64 + 64); ++i)
                if (!((words[w] >> (i & 63)) & 1))
                    f(static_cast<int>(i % static_cast<std::size_t>(width)),
                      static_cast<int>(i / static_cast<std::size_t>(width)));
        }
    }

private:
    std::size_t Index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(x);
    }

    int width = 0;
    int height = 0;
    std::vector<std::uint64_t> words;
};
