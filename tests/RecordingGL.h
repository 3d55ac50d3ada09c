#pragma once

// A GL that records every call the mesh makes, with its arguments, instead of drawing.

#include <string>
#include <vector>

namespace recording_gl {

struct Call {
    std::string name; // "begin", "end", "normal", "color", "texcoord", "vertex"
    std::vector<double> args;
};

std::vector<Call>& Calls();
void Reset();

} // namespace recording_gl
