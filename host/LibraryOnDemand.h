#pragma once

#include <mutex>
#include <string>

// A shared library opened on the first call of one of its functions, not at the program's start,
// and kept to the process's end, as a library linked at start would be. Its functions are found
// on the handle of the library opened, never in the process's global scope, so that a binary
// that links the library as well gets the same library's functions. Made once (a function's
// static), used from any thread.
class TLibraryOnDemand {
public:
    // shownTitle names the library in the message of a failed load ("lib3mf"), fileSoname is
    // the file opened ("lib3MF.so.1"); both live as long as the program.
    TLibraryOnDemand(const char* shownTitle, const char* fileSoname)
        : title(shownTitle), soname(fileSoname) {}

    // The library's function of the name, or null where the library or the function is missing.
    template <typename Pointer> Pointer Resolve(const char* name) {
        // dlsym returns an object pointer; POSIX makes it convertible to the function's.
        return reinterpret_cast<Pointer>(Symbol(name));
    }

    // Empty once the library is open; otherwise why it cannot be, in one English line:
    // "lib3mf cannot be loaded (lib3MF.so.1): ...".
    const std::string& Failure();
    // Whether it could not be opened for want of address space (its segments could not be
    // mapped): the program's out of memory, as anywhere after the start, not a missing library.
    bool OutOfMemory();
    // Opens it, or throws: std::bad_alloc for want of address space, else std::runtime_error
    // with Failure's line.
    void Require();

private:
    void* Symbol(const char* name);
    void Open();

    const char* title;
    const char* soname;
    std::once_flag once;
    void* handle = nullptr;
    bool outOfMemory = false;
    std::string failure;
};
