#pragma once

#include <exception>

// The loader's table of this thread's storage, grown now for the libraries the module just loaded
// brought: glibc grows it on the first use of any library's thread-local storage after a load,
// from the heap, and ends the process where it cannot ("cannot allocate memory for thread-local
// data"). Left to itself, that first use may come late, in the throw of std::bad_alloc once
// memory has run out, which the program would have said as "Out of memory.".
inline void TouchThreadStorage() {
    static_cast<void>(std::uncaught_exceptions());
}
