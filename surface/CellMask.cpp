/*
 * Fills and counts the mask a whole 64-bit word at a time.
 */
#include "surface/CellMask.h"

#include <bit>

CellMask::CellMask(int maskWidth, int maskHeight, bool valid)
    : width(maskWidth), height(maskHeight) {
    const std::size_t cells = Index(0, height);
    words.assign((cells + 63) / 64, valid ? ~std::uint64_t(0) : 0);
    // Spare bits past the last cell must be 0, since CountValid counts whole words: 70 cells leave
    // 6 set here.
    if (valid && cells % 64) words.back() = (std::uint64_t(1) << (cells % 64)) - 1;
}

std::int64_t CellMask::CountValid() const {
    std::int64_t count = 0;
    for (std::uint64_t w : words) count += std::popcount(w);
    return count;
}
