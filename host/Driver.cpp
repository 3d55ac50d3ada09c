#include "host/Driver.h"

#include <dlfcn.h>
#include <link.h>

#include <string_view>
#include <vector>

namespace {

bool IsGLDriver(std::string_view path) {
    const bool dri = path.find("/dri/") != std::string_view::npos && path.ends_with("_dri.so");
    return dri || path.find("/libgallium") != std::string_view::npos;
}

} // namespace

void KeepGLDriversLoaded() {
    std::vector<std::string_view> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* found) {
            if (info->dlpi_name && IsGLDriver(info->dlpi_name))
                static_cast<std::vector<std::string_view>*>(found)->push_back(info->dlpi_name);
            return 0;
        },
        &drivers);
    // A reference of our own that is never closed, on a module marked never to be unloaded.
    for (const std::string_view path : drivers)
        dlopen(path.data(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
