#pragma once

#include <string>

namespace meshio {

// Empty once libzip is loaded (loading it if it is not yet); otherwise why it cannot be.
const std::string& ZipFailure();

} // namespace meshio
