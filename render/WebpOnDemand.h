#pragma once

#include <string>

// Empty once libwebp (its encoder), or libwebpmux (its container, with libwebp), is loaded,
// loading it if it is not yet; otherwise why it cannot be.
const std::string& WebpFailure();
const std::string& WebpMuxFailure();
