// libwebp and libwebpmux loaded when the first WebP is written, not at the program's start: the
// other modes pay nothing for them. Each function the encoders call is defined here with
// libwebp's own prototype and forwards to the library's; where a library cannot be loaded, each
// fails as a failed call of libwebp's does (WebpFailure, WebpMuxFailure say why).

#include "render/WebpOnDemand.h"

#include "host/LibraryOnDemand.h"

// Our definitions stay inside the binary that holds them.
#define WEBP_EXTERN extern
#include <webp/encode.h>
#include <webp/mux.h>

#include <type_traits>

namespace {

TLibraryOnDemand& Webp() {
    static TLibraryOnDemand library("libwebp", KOBERAN_WEBP_SONAME);
    return library;
}

TLibraryOnDemand& WebpMux() {
    static TLibraryOnDemand library("libwebpmux", KOBERAN_WEBPMUX_SONAME);
    return library;
}

// What libwebp's function answers when it fails: null, 0 (false), or a muxer's error.
template <typename Result> Result Failed() {
    if constexpr (std::is_same_v<Result, WebPMuxError>)
        return WEBP_MUX_BAD_DATA;
    else if constexpr (!std::is_void_v<Result>)
        return Result{};
}

} // namespace

std::string WebpFailure() {
    return Webp().OutOfMemory() ? "out of memory" : Webp().Failure();
}

std::string WebpMuxFailure() {
    std::string encoder = WebpFailure();
    if (!encoder.empty()) return encoder;
    return WebpMux().OutOfMemory() ? "out of memory" : WebpMux().Failure();
}

// One line per function: the library, its result, its name, its parameters and the arguments
// passed on.
#define KOBERAN_WEBP_FORWARD(library, result, name, parameters, arguments)                         \
    result name parameters {                                                                       \
        using TReal = result(*) parameters;                                                        \
        static const TReal real = library().Resolve<TReal>(#name);                                 \
        if (!real) return Failed<result>();                                                        \
        return real arguments;                                                                     \
    }

extern "C" {

// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name): libwebp's headers name some
// parameters and not others.

KOBERAN_WEBP_FORWARD(Webp, int, WebPConfigInitInternal,
                     (WebPConfig * config, WebPPreset preset, float quality, int version),
                     (config, preset, quality, version))
KOBERAN_WEBP_FORWARD(Webp, int, WebPConfigLosslessPreset, (WebPConfig * config, int level),
                     (config, level))
KOBERAN_WEBP_FORWARD(Webp, int, WebPEncode, (const WebPConfig* config, WebPPicture* picture),
                     (config, picture))
KOBERAN_WEBP_FORWARD(Webp, void, WebPFree, (void* block), (block))
KOBERAN_WEBP_FORWARD(Webp, int, WebPMemoryWrite,
                     (const uint8_t* data, size_t size, const WebPPicture* picture),
                     (data, size, picture))
KOBERAN_WEBP_FORWARD(Webp, void, WebPMemoryWriterClear, (WebPMemoryWriter * writer), (writer))
KOBERAN_WEBP_FORWARD(Webp, void, WebPMemoryWriterInit, (WebPMemoryWriter * writer), (writer))
KOBERAN_WEBP_FORWARD(Webp, int, WebPPictureAlloc, (WebPPicture * picture), (picture))
KOBERAN_WEBP_FORWARD(Webp, void, WebPPictureFree, (WebPPicture * picture), (picture))
KOBERAN_WEBP_FORWARD(Webp, int, WebPPictureInitInternal, (WebPPicture * picture, int version),
                     (picture, version))

KOBERAN_WEBP_FORWARD(WebpMux, WebPMuxError, WebPMuxAssemble, (WebPMux * mux, WebPData* assembled),
                     (mux, assembled))
KOBERAN_WEBP_FORWARD(WebpMux, void, WebPMuxDelete, (WebPMux * mux), (mux))
KOBERAN_WEBP_FORWARD(WebpMux, WebPMuxError, WebPMuxPushFrame,
                     (WebPMux * mux, const WebPMuxFrameInfo* frame, int copy), (mux, frame, copy))
KOBERAN_WEBP_FORWARD(WebpMux, WebPMuxError, WebPMuxSetAnimationParams,
                     (WebPMux * mux, const WebPMuxAnimParams* params), (mux, params))
KOBERAN_WEBP_FORWARD(WebpMux, WebPMuxError, WebPMuxSetCanvasSize,
                     (WebPMux * mux, int width, int height), (mux, width, height))
KOBERAN_WEBP_FORWARD(WebpMux, WebPMux*, WebPNewInternal, (int version), (version))

// NOLINTEND(readability-inconsistent-declaration-parameter-name)

} // extern "C"
