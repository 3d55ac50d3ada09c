// libzip loaded when the first 3MF package is repacked, not at the program's start: the other
// modes pay nothing for it. Each function the repacking calls is defined here with libzip's own
// prototype and forwards to the library's; where the library cannot be loaded, each fails as a
// failed call of libzip's does (LoadZip says why).

#include "meshio/ZipOnDemand.h"

#include "host/LibraryOnDemand.h"

// Our definitions stay inside the binary that holds them.
#define ZIP_EXTERN
#include <zip.h>

#include <type_traits>

namespace {

TLibraryOnDemand& Library() {
    static TLibraryOnDemand library("libzip", KOBERAN_ZIP_SONAME);
    return library;
}

// What libzip's function answers when it fails: null, or -1 for a number.
template <typename Result> Result Failed() {
    if constexpr (std::is_pointer_v<Result>)
        return nullptr;
    else if constexpr (!std::is_void_v<Result>)
        return Result(-1);
}

} // namespace

void meshio::LoadZip() {
    Library().Require();
}

// One line per function: its result, its name, its parameters and the arguments passed on.
#define KOBERAN_ZIP_FORWARD(result, name, parameters, arguments)                                   \
    result name parameters {                                                                       \
        using TReal = result(*) parameters;                                                        \
        static const TReal real = Library().Resolve<TReal>(#name);                                 \
        if (!real) return Failed<result>();                                                        \
        return real arguments;                                                                     \
    }

extern "C" {

// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name): libzip's headers name no
// parameters.

KOBERAN_ZIP_FORWARD(int, zip_close, (zip_t * archive), (archive))
KOBERAN_ZIP_FORWARD(void, zip_discard, (zip_t * archive), (archive))
KOBERAN_ZIP_FORWARD(void, zip_error_init, (zip_error_t * error), (error))
KOBERAN_ZIP_FORWARD(zip_int64_t, zip_file_add,
                    (zip_t * archive, const char* name, zip_source_t* source, zip_flags_t flags),
                    (archive, name, source, flags))
KOBERAN_ZIP_FORWARD(int, zip_file_set_mtime,
                    (zip_t * archive, zip_uint64_t index, time_t time, zip_flags_t flags),
                    (archive, index, time, flags))
KOBERAN_ZIP_FORWARD(const char*, zip_get_name,
                    (zip_t * archive, zip_uint64_t index, zip_flags_t flags),
                    (archive, index, flags))
KOBERAN_ZIP_FORWARD(zip_int64_t, zip_get_num_entries, (zip_t * archive, zip_flags_t flags),
                    (archive, flags))
KOBERAN_ZIP_FORWARD(zip_t*, zip_open_from_source,
                    (zip_source_t * source, int flags, zip_error_t* error), (source, flags, error))
KOBERAN_ZIP_FORWARD(zip_source_t*, zip_source_buffer_create,
                    (const void* data, zip_uint64_t length, int take, zip_error_t* error),
                    (data, length, take, error))
KOBERAN_ZIP_FORWARD(int, zip_source_close, (zip_source_t * source), (source))
KOBERAN_ZIP_FORWARD(void, zip_source_free, (zip_source_t * source), (source))
KOBERAN_ZIP_FORWARD(void, zip_source_keep, (zip_source_t * source), (source))
KOBERAN_ZIP_FORWARD(int, zip_source_open, (zip_source_t * source), (source))
KOBERAN_ZIP_FORWARD(zip_int64_t, zip_source_read,
                    (zip_source_t * source, void* data, zip_uint64_t length),
                    (source, data, length))
KOBERAN_ZIP_FORWARD(int, zip_source_stat, (zip_source_t * source, zip_stat_t* stat), (source, stat))
KOBERAN_ZIP_FORWARD(zip_source_t*, zip_source_zip,
                    (zip_t * archive, zip_t* from, zip_uint64_t index, zip_flags_t flags,
                     zip_uint64_t start, zip_int64_t length),
                    (archive, from, index, flags, start, length))

// NOLINTEND(readability-inconsistent-declaration-parameter-name)

} // extern "C"
