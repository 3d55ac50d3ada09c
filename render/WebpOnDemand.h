#pragma once

#include <string>

// Empty once libwebp (its encoder), or libwebpmux (its container, with libwebp), is loaded,
// loading it if it is not yet; otherwise why it cannot be: "out of memory" where the address
// space left is too small for it, as libwebp says of its own allocations.
std::string WebpFailure();
std::string WebpMuxFailure();
