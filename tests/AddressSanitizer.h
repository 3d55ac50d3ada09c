#pragma once

// Whether this build runs under AddressSanitizer, which reserves far more address space than any
// limit a test sets: KOBERAN_ASAN is defined when it does.
#if defined(__SANITIZE_ADDRESS__)
#define KOBERAN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOBERAN_ASAN 1
#endif
#endif
