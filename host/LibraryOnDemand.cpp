#include "host/LibraryOnDemand.h"

#include <dlfcn.h>

#include <cstring>
#include <new>
#include <stdexcept>

void TLibraryOnDemand::Open() {
    std::call_once(once, [this] {
        // Bound lazily, as a library linked at start is.
        handle = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
        if (handle) return;
        const char* why = dlerror();
        if (!why) why = "no reason given";
        // glibc's words when a segment cannot be mapped or the loader's memory runs out, as the
        // program's launcher reads them.
        outOfMemory = std::strstr(why, "failed to map segment") != nullptr ||
                      std::strstr(why, "Cannot allocate memory") != nullptr;
        failure = std::string(title) + " cannot be loaded (" + soname + "): " + why;
    });
}

const std::string& TLibraryOnDemand::Failure() {
    Open();
    return failure;
}

bool TLibraryOnDemand::OutOfMemory() {
    Open();
    return outOfMemory;
}

void TLibraryOnDemand::Require() {
    Open();
    if (outOfMemory) throw std::bad_alloc();
    if (!failure.empty()) throw std::runtime_error(failure);
}

void* TLibraryOnDemand::Symbol(const char* name) {
    Open();
    return handle ? dlsym(handle, name) : nullptr;
}
