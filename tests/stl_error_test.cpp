// The written error of an STL surface, as build/stl_error measures other programs' files and
// ours: hand-made surfaces on a 3 x 3 field whose errors are known, in frames of their own, and
// the files it must refuse rather than measure.

#include "tools/StlError.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Corner = std::array<int, 2>; // column, row
using Facet = std::array<Corner, 3>;

// Heights 2 x + 4 y (relief 12), but for the centre, `bump` higher: a plane through any three
// corners of the field misses the centre by the bump alone.
HeightField Field(float bump) {
    HeightField field;
    field.width = 3;
    field.height = 3;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) field.z.push_back(float(2 * x + 4 * y));
    field.z[4] += bump;
    return field;
}

// x = 1.5 c, y = 3 - 1.5 r, z = 7 + 0.25 L: a frame as a print's, not the grid's own.
std::vector<std::byte> Stl(const HeightField& field, const std::vector<Facet>& facets,
                           float xShift = 0) {
    std::vector<std::byte> bytes(84 + 50 * facets.size());
    const auto count = static_cast<std::uint32_t>(facets.size());
    std::memcpy(bytes.data() + 80, &count, 4);
    for (std::size_t f = 0; f < facets.size(); ++f)
        for (std::size_t k = 0; k < 3; ++k) {
            const auto [c, r] = facets[f][k];
            const std::array<float, 3> p{1.5f * float(c) + xShift, 3 - 1.5f * float(r),
                                         7 + 0.25f * field.At(c, r)};
            std::memcpy(bytes.data() + 84 + 50 * f + 12 + 12 * k, p.data(), 12);
        }
    return bytes;
}

const std::vector<Facet> twoHalves = {{{{0, 0}, {0, 2}, {2, 2}}}, {{{0, 0}, {2, 2}, {2, 0}}}};
// The same two, each wound the other way, as a program whose rows run up may write them.
const std::vector<Facet> twoHalvesReversed = {{{{0, 0}, {2, 2}, {0, 2}}},
                                              {{{0, 0}, {2, 0}, {2, 2}}}};
// Eight triangles on every sample: the surface passes through the centre.
const std::vector<Facet> grid = {{{{0, 0}, {0, 1}, {1, 1}}}, {{{0, 0}, {1, 1}, {1, 0}}},
                                 {{{1, 0}, {1, 1}, {2, 1}}}, {{{1, 0}, {2, 1}, {2, 0}}},
                                 {{{0, 1}, {0, 2}, {1, 2}}}, {{{0, 1}, {1, 2}, {1, 1}}},
                                 {{{1, 1}, {1, 2}, {2, 2}}}, {{{1, 1}, {2, 2}, {2, 1}}}};

TEST(StlErrorTest, MeasuresTheDistanceOfEverySampleAsAShareOfTheRelief) {
    struct Case {
        const char* why;
        float bump;
        const std::vector<Facet>* facets;
        double expected;
    };
    const Case cases[] = {
        {"the centre under a diagonal, 3 of a relief of 12", 3, &twoHalves, 0.25},
        {"the centre below it, the relief the same", -3, &twoHalves, 0.25},
        {"the same triangles wound the other way", 3, &twoHalvesReversed, 0.25},
        {"every sample a vertex", 3, &grid, 0},
    };
    for (const Case& c : cases) {
        const HeightField field = Field(c.bump);
        const StlSurfaceError measured = MeasureStlSurface(Stl(field, *c.facets), field);
        EXPECT_EQ(measured.problem, "") << c.why;
        EXPECT_EQ(measured.triangles, std::int64_t(c.facets->size())) << c.why;
        EXPECT_NEAR(measured.maxError, c.expected, 1e-6) << c.why;
    }
}

TEST(StlErrorTest, RefusesWhatItCannotMeasure) {
    const HeightField field = Field(3);
    std::vector<std::byte> shortened = Stl(field, twoHalves);
    shortened.resize(shortened.size() - 1);
    std::vector<std::byte> offGrid = Stl(field, twoHalves);
    const float between = 0.7f; // a column and a half of the 1.5 mm spacing is 2.25, not 0.7
    std::memcpy(offGrid.data() + 84 + 12 + 12, &between, 4);
    struct Case {
        const char* why;
        std::vector<std::byte> stl;
    };
    const Case cases[] = {
        {"no header", std::vector<std::byte>(40)},
        {"one byte short of its facets", shortened},
        {"half the field left uncovered", Stl(field, {twoHalves[0]})},
        {"a corner between columns", offGrid},
        {"the first column not at x = 0", Stl(field, twoHalves, 1)},
    };
    for (const Case& c : cases) EXPECT_NE(MeasureStlSurface(c.stl, field).problem, "") << c.why;
}

} // namespace
