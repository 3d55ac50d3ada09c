#pragma once

// The tests' fixtures: BMP files from the program's one writer, and a scratch folder.

#include "tools/BmpWriter.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

// KOBERAN_ASAN, and fixture::addressSanitizer below, say whether this build runs under
// AddressSanitizer.
#include "AddressSanitizer.h"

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

#ifdef KOBERAN_ASAN
inline constexpr bool addressSanitizer = true;
#else
inline constexpr bool addressSanitizer = false;
#endif

// The names in a folder, sorted.
inline std::vector<std::string> Entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace fixture
