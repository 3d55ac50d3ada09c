/*
 * Gives each scratch folder a random name under the system's temporary directory, creates it, and
 * deletes it recursively with its owner.
 */
#include "Fixtures.h"

#include <random>

namespace fixture {

TempDir::TempDir() {
    std::random_device random;
    path = std::filesystem::temp_directory_path() /
           ("koberan-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path);
}

TempDir::~TempDir() {
    // Taking the error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

} // namespace fixture
