#pragma once

// The height ramps' published colours at their ends and middle, for the ramps' own tests and
// for the frames drawn with them.

#include "mesh/Mesh.h"

#include <ostream>

namespace fixture {

struct RampCase {
    const char* name;
    TColor3f low, middle, high; // the published colours at 0, 0.5 and 1
    friend void PrintTo(const RampCase& c, std::ostream* os) { *os << c.name; }
};

// viridis and magma: matplotlib's _cm_listed.py entries 0, 128 and 255. terrain and gray:
// matplotlib's segments sampled at 0, 128 / 255 and 1, as its 256-entry table holds them.
inline const RampCase Ramps[] = {
    {"terrain", {0.2f, 0.2f, 0.6f}, {0.99607843f, 0.99498039f, 0.59788235f}, {1, 1, 1}},
    {"viridis",
     {0.267004f, 0.004874f, 0.329415f},
     {0.127568f, 0.566949f, 0.550556f},
     {0.993248f, 0.906157f, 0.143936f}},
    {"magma",
     {0.001462f, 0.000466f, 0.013866f},
     {0.716387f, 0.214982f, 0.475290f},
     {0.987053f, 0.991438f, 0.749504f}},
    {"gray", {0, 0, 0}, {0.50196078f, 0.50196078f, 0.50196078f}, {1, 1, 1}},
};

} // namespace fixture
