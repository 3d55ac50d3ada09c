#pragma once

// The tests' fixtures: BMP files from the program's one writer, and a scratch folder.

#include "tools/BmpWriter.h"

#include <filesystem>
#include <string>

namespace fixture {

using namespace bmpfile;

// A fresh temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path; }
    std::filesystem::path operator/(const std::string& name) const { return path / name; }

private:
    std::filesystem::path path;
};

} // namespace fixture
