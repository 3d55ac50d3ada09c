#include "host/LibraryOnDemand.h"

#include <dlfcn.h>

void TLibraryOnDemand::Open() {
    std::call_once(once, [this] {
        // Bound lazily, as a library linked at start is.
        handle = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
        if (handle) return;
        const char* why = dlerror();
        failure = std::string(title) + " cannot be loaded (" + soname +
                  "): " + (why ? why : "no reason given");
    });
}

const std::string& TLibraryOnDemand::Failure() {
    Open();
    return failure;
}

void* TLibraryOnDemand::Symbol(const char* name) {
    Open();
    return handle ? dlsym(handle, name) : nullptr;
}
