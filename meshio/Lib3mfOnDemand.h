#pragma once

#include <string>

namespace meshio {

// Empty once lib3mf is loaded (loading it if it is not yet); otherwise why it cannot be.
const std::string& Lib3mfFailure();

} // namespace meshio
