#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fixture {

struct ProgramRun {
    int exitCode = -1; // -1 when it did not end by exiting
    std::string err;
};

// The program at `program` run in `folder` with `args`, with no display server and in English
// (LC_ALL=C.UTF-8); its standard error read to the end.
ProgramRun RunWithoutDisplay(const std::string& program, const std::filesystem::path& folder,
                             const std::vector<std::string>& args);

} // namespace fixture
