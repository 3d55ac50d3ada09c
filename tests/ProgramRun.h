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

// A shell command's standard output read to the end (its standard error too where the command
// says 2>&1): what a checking tool (admesh, assimp) prints.
std::string CommandOutput(const std::string& command);

// The figure after "label:" (spaces allowed about the colon) in a tool's report, the first where
// it prints several; -1, failing the test, where there is none.
double ReportFigure(const std::string& report, const std::string& label);

} // namespace fixture
