// GDAL loaded on the first call of one of its functions, not at the program's start: a picture,
// --help or --version pays nothing for it (the library and the hundred it brings take longer to
// load than a small map takes to mesh). Each function the program calls is defined here with
// GDAL's own prototype and forwards to the library's, found on the handle of the library loaded
// (never in the process's global scope, so that a binary that also links GDAL gets the same
// functions). Where GDAL cannot be loaded, every call fails as a failed GDAL call does, and the
// last error's message says why.

#include "host/LibraryOnDemand.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_minixml.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <proj.h>

#include <type_traits>

namespace {

// Kept to the process's end, as a library linked at start would be.
TLibraryOnDemand& Gdal() {
    // Built by the first call that gets here, and only once even where several threads arrive
    // together, as C++ initialises a local static. All the forwards share this one object, so
    // their functions come from the same copy of the library, and a handle made by one of them can
    // be passed to another.
    static TLibraryOnDemand library("GDAL", KOBERAN_GDAL_SONAME);
    // Returned by reference, so that CPLGetLastErrorMsg asks for the failure from the very object
    // that the forwards' lookups went through, not from a copy with a state of its own.
    return library;
}

// The library's function of the name, or null where there is none.
template <typename Pointer> Pointer Resolve(const char* name) {
    // Pointer is taken on trust: a symbol carries no type to check it against. The forwards below
    // build it from the same result and parameters as their own definition, and the compiler holds
    // that definition to the prototype in GDAL's header, so a wrong parameter list fails to
    // compile. Each forward keeps what it got here in a static, null included: the lookup runs
    // once per function, and one that was not found is not looked for again. Searching the whole
    // process instead could find the forward itself, which would then call itself without end.
    return Gdal().Resolve<Pointer>(name);
}

// What a forward returns when its function was not found: null for a handle, a string or a list, 0
// for a number, the zero enumerator for enums other than CPLErr. Callers need no separate test for
// a missing library: a null from GDALIdentifyDriverEx makes OpenVector throw CannotOpen, just as
// an unknown format does. Output parameters are left untouched, so the result has to be tested
// before they are read. Functions are looked up one by one, so a library that lacks a single
// symbol fails in that function alone.
template <typename Result> Result Failed() {
    // CPLErr needs its own branch because its zero value is CE_None, which means success:
    // PlacementOf would then take GDALGetGeoTransform as done and invert a toWorld that was never
    // filled in. CPLGetLastErrorType falls under the same branch, so it too reports a failure when
    // the library is missing. For a void function both branches are discarded at compile time and
    // the call does nothing; CPLErrorReset, for one, then clears nothing, and the reason for the
    // failed load can still be read afterwards.
    if constexpr (std::is_same_v<Result, CPLErr>)
        return CE_Failure;
    else if constexpr (!std::is_void_v<Result>)
        return Result{};
}

} // namespace

// One line per function: its name, its parameters and the arguments passed on.
#define KOBERAN_GDAL_FORWARD(result, name, parameters, arguments)                                  \
    result name parameters {                                                                       \
        using TReal = result(*) parameters;                                                        \
        static const TReal real = Resolve<TReal>(#name);                                           \
        if (!real) return Failed<result>();                                                        \
        return real arguments;                                                                     \
    }

extern "C" {

// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name): GDAL's headers name some
// parameters and not others.

KOBERAN_GDAL_FORWARD(void, CPLDestroyXMLNode, (CPLXMLNode * node), (node))
KOBERAN_GDAL_FORWARD(void, CPLErrorReset, (void), ())
KOBERAN_GDAL_FORWARD(CPLErr, CPLGetLastErrorType, (void), ())
KOBERAN_GDAL_FORWARD(CPLXMLNode*, CPLGetXMLNode, (CPLXMLNode * root, const char* path),
                     (root, path))
KOBERAN_GDAL_FORWARD(const char*, CPLGetXMLValue,
                     (const CPLXMLNode* root, const char* path, const char* d), (root, path, d))
KOBERAN_GDAL_FORWARD(CPLXMLNode*, CPLParseXMLString, (const char* text), (text))
KOBERAN_GDAL_FORWARD(void, CPLPopErrorHandler, (void), ())
KOBERAN_GDAL_FORWARD(void, CPLPushErrorHandler, (CPLErrorHandler handler), (handler))
KOBERAN_GDAL_FORWARD(void, CPLQuietErrorHandler,
                     (CPLErr kind, CPLErrorNum number, const char* text), (kind, number, text))
KOBERAN_GDAL_FORWARD(void, CPLSetConfigOption, (const char* key, const char* value), (key, value))
KOBERAN_GDAL_FORWARD(CPLErrorHandler, CPLSetErrorHandler, (CPLErrorHandler handler), (handler))
KOBERAN_GDAL_FORWARD(void, CSLDestroy, (char** list), (list))
KOBERAN_GDAL_FORWARD(char**, CSLSetNameValue, (char** list, const char* key, const char* value),
                     (list, key, value))
KOBERAN_GDAL_FORWARD(void, VSIFree, (void* block), (block))
KOBERAN_GDAL_FORWARD(GByte*, VSIGetMemFileBuffer,
                     (const char* name, vsi_l_offset* length, int take), (name, length, take))

KOBERAN_GDAL_FORWARD(void, GDALAllRegister, (void), ())
KOBERAN_GDAL_FORWARD(void, GDALClose, (GDALDatasetH set), (set))
KOBERAN_GDAL_FORWARD(CPLErr, GDALComputeRasterMinMax,
                     (GDALRasterBandH band, int rough, double* range), (band, rough, range))
KOBERAN_GDAL_FORWARD(void, GDALCopyWords64,
                     (const void* from, GDALDataType fromType, int fromStep, void* to,
                      GDALDataType toType, int toStep, GPtrDiff_t count),
                     (from, fromType, fromStep, to, toType, toStep, count))
KOBERAN_GDAL_FORWARD(GDALDatasetH, GDALCreate,
                     (GDALDriverH driver, const char* name, int x, int y, int bands,
                      GDALDataType type, CSLConstList options),
                     (driver, name, x, y, bands, type, options))
KOBERAN_GDAL_FORWARD(int, GDALDataTypeIsComplex, (GDALDataType type), (type))
KOBERAN_GDAL_FORWARD(OGRLayerH, GDALDatasetGetLayer, (GDALDatasetH set, int index), (set, index))
KOBERAN_GDAL_FORWARD(int, GDALDatasetGetLayerCount, (GDALDatasetH set), (set))
KOBERAN_GDAL_FORWARD(CPLErr, GDALDatasetRasterIO,
                     (GDALDatasetH set, GDALRWFlag flag, int x, int y, int width, int height,
                      void* buffer, int bufferWidth, int bufferHeight, GDALDataType type,
                      int bandCount, int* bands, int pixelSpace, int lineSpace, int bandSpace),
                     (set, flag, x, y, width, height, buffer, bufferWidth, bufferHeight, type,
                      bandCount, bands, pixelSpace, lineSpace, bandSpace))
KOBERAN_GDAL_FORWARD(void, GDALDeregisterDriver, (GDALDriverH driver), (driver))
KOBERAN_GDAL_FORWARD(void, GDALDestroyDriver, (GDALDriverH driver), (driver))
KOBERAN_GDAL_FORWARD(void, GDALFlushCache, (GDALDatasetH set), (set))
KOBERAN_GDAL_FORWARD(void, GDALGetBlockSize, (GDALRasterBandH band, int* x, int* y), (band, x, y))
KOBERAN_GDAL_FORWARD(const char*, GDALGetColorInterpretationName, (GDALColorInterp kind), (kind))
KOBERAN_GDAL_FORWARD(int, GDALGetDataCoverageStatus,
                     (GDALRasterBandH band, int x, int y, int width, int height, int depth,
                      double* share),
                     (band, x, y, width, height, depth, share))
KOBERAN_GDAL_FORWARD(const char*, GDALGetDataTypeName, (GDALDataType type), (type))
KOBERAN_GDAL_FORWARD(int, GDALGetDataTypeSizeBytes, (GDALDataType type), (type))
KOBERAN_GDAL_FORWARD(GDALDriverH, GDALGetDatasetDriver, (GDALDatasetH set), (set))
KOBERAN_GDAL_FORWARD(const char*, GDALGetDescription, (GDALMajorObjectH object), (object))
KOBERAN_GDAL_FORWARD(GDALDriverH, GDALGetDriver, (int index), (index))
KOBERAN_GDAL_FORWARD(GDALDriverH, GDALGetDriverByName, (const char* name), (name))
KOBERAN_GDAL_FORWARD(int, GDALGetDriverCount, (void), ())
KOBERAN_GDAL_FORWARD(const char*, GDALGetDriverShortName, (GDALDriverH driver), (driver))
KOBERAN_GDAL_FORWARD(char**, GDALGetFileList, (GDALDatasetH set), (set))
KOBERAN_GDAL_FORWARD(CPLErr, GDALGetGeoTransform, (GDALDatasetH set, double* transform),
                     (set, transform))
KOBERAN_GDAL_FORWARD(const char*, GDALGetMetadataItem,
                     (GDALMajorObjectH object, const char* name, const char* domain),
                     (object, name, domain))
KOBERAN_GDAL_FORWARD(GDALRasterBandH, GDALGetOverview, (GDALRasterBandH band, int index),
                     (band, index))
KOBERAN_GDAL_FORWARD(int, GDALGetOverviewCount, (GDALRasterBandH band), (band))
KOBERAN_GDAL_FORWARD(const char*, GDALGetProjectionRef, (GDALDatasetH set), (set))
KOBERAN_GDAL_FORWARD(GDALRasterBandH, GDALGetRasterBand, (GDALDatasetH set, int index),
                     (set, index))
KOBERAN_GDAL_FORWARD(int, GDALGetRasterBandXSize, (GDALRasterBandH band), (band))
KOBERAN_GDAL_FORWARD(int, GDALGetRasterBandYSize, (GDALRasterBandH band), (band))
KOBERAN_GDAL_FORWARD(GDALColorInterp, GDALGetRasterColorInterpretation, (GDALRasterBandH band),
                     (band))
KOBERAN_GDAL_FORWARD(int, GDALGetRasterCount, (GDALDatasetH set), (set))
KOBERAN_GDAL_FORWARD(GDALDataType, GDALGetRasterDataType, (GDALRasterBandH band), (band))
KOBERAN_GDAL_FORWARD(double, GDALGetRasterNoDataValue, (GDALRasterBandH band, int* has),
                     (band, has))
KOBERAN_GDAL_FORWARD(double, GDALGetRasterOffset, (GDALRasterBandH band, int* has), (band, has))
KOBERAN_GDAL_FORWARD(double, GDALGetRasterScale, (GDALRasterBandH band, int* has), (band, has))
KOBERAN_GDAL_FORWARD(const char*, GDALGetRasterUnitType, (GDALRasterBandH band), (band))
KOBERAN_GDAL_FORWARD(int, GDALGetRasterXSize, (GDALDatasetH set), (set))
KOBERAN_GDAL_FORWARD(int, GDALGetRasterYSize, (GDALDatasetH set), (set))
KOBERAN_GDAL_FORWARD(OGRSpatialReferenceH, GDALGetSpatialRef, (GDALDatasetH set), (set))
KOBERAN_GDAL_FORWARD(GDALDriverH, GDALIdentifyDriverEx,
                     (const char* name, unsigned int flags, const char* const* allowed,
                      const char* const* siblings),
                     (name, flags, allowed, siblings))
KOBERAN_GDAL_FORWARD(int, GDALInvGeoTransform, (double* transform, double* inverse),
                     (transform, inverse))
KOBERAN_GDAL_FORWARD(GDALDatasetH, GDALOpenEx,
                     (const char* name, unsigned int flags, const char* const* allowed,
                      const char* const* options, const char* const* siblings),
                     (name, flags, allowed, options, siblings))
KOBERAN_GDAL_FORWARD(CPLErr, GDALReadBlock, (GDALRasterBandH band, int x, int y, void* buffer),
                     (band, x, y, buffer))
KOBERAN_GDAL_FORWARD(CPLErr, GDALSetGeoTransform, (GDALDatasetH set, double* transform),
                     (set, transform))
KOBERAN_GDAL_FORWARD(CPLErr, GDALSetProjection, (GDALDatasetH set, const char* text), (set, text))

KOBERAN_GDAL_FORWARD(void, OCTDestroyCoordinateTransformation,
                     (OGRCoordinateTransformationH change), (change))
KOBERAN_GDAL_FORWARD(OGRCoordinateTransformationH, OCTNewCoordinateTransformation,
                     (OGRSpatialReferenceH from, OGRSpatialReferenceH to), (from, to))
KOBERAN_GDAL_FORWARD(int, OCTTransform,
                     (OGRCoordinateTransformationH change, int count, double* x, double* y,
                      double* z),
                     (change, count, x, y, z))
KOBERAN_GDAL_FORWARD(OGRwkbGeometryType, OGR_GT_Flatten, (OGRwkbGeometryType type), (type))
KOBERAN_GDAL_FORWARD(void, OGR_F_Destroy, (OGRFeatureH feature), (feature))
KOBERAN_GDAL_FORWARD(OGRGeometryH, OGR_F_GetGeometryRef, (OGRFeatureH feature), (feature))
KOBERAN_GDAL_FORWARD(int, OGR_G_GetGeometryCount, (OGRGeometryH shape), (shape))
KOBERAN_GDAL_FORWARD(OGRGeometryH, OGR_G_GetGeometryRef, (OGRGeometryH shape, int index),
                     (shape, index))
KOBERAN_GDAL_FORWARD(OGRwkbGeometryType, OGR_G_GetGeometryType, (OGRGeometryH shape), (shape))
KOBERAN_GDAL_FORWARD(int, OGR_G_GetPointCount, (OGRGeometryH shape), (shape))
KOBERAN_GDAL_FORWARD(double, OGR_G_GetX, (OGRGeometryH shape, int index), (shape, index))
KOBERAN_GDAL_FORWARD(double, OGR_G_GetY, (OGRGeometryH shape, int index), (shape, index))
KOBERAN_GDAL_FORWARD(OGRFeatureH, OGR_L_GetNextFeature, (OGRLayerH layer), (layer))
KOBERAN_GDAL_FORWARD(OGRSpatialReferenceH, OGR_L_GetSpatialRef, (OGRLayerH layer), (layer))
KOBERAN_GDAL_FORWARD(void, OGR_L_ResetReading, (OGRLayerH layer), (layer))
KOBERAN_GDAL_FORWARD(OGRSpatialReferenceH, OSRClone, (OGRSpatialReferenceH system), (system))
KOBERAN_GDAL_FORWARD(void, OSRDestroySpatialReference, (OGRSpatialReferenceH system), (system))
KOBERAN_GDAL_FORWARD(double, OSRGetAngularUnits, (OGRSpatialReferenceH system, char** name),
                     (system, name))
KOBERAN_GDAL_FORWARD(double, OSRGetLinearUnits, (OGRSpatialReferenceH system, char** name),
                     (system, name))
KOBERAN_GDAL_FORWARD(int, OSRIsGeographic, (OGRSpatialReferenceH system), (system))
KOBERAN_GDAL_FORWARD(int, OSRIsLocal, (OGRSpatialReferenceH system), (system))
KOBERAN_GDAL_FORWARD(int, OSRIsProjected, (OGRSpatialReferenceH system), (system))
KOBERAN_GDAL_FORWARD(int, OSRIsSame, (OGRSpatialReferenceH one, OGRSpatialReferenceH other),
                     (one, other))
KOBERAN_GDAL_FORWARD(void, OSRSetAxisMappingStrategy,
                     (OGRSpatialReferenceH system, OSRAxisMappingStrategy strategy),
                     (system, strategy))

// PROJ comes with GDAL, and is found through GDAL's handle.
KOBERAN_GDAL_FORWARD(PJ_LOG_LEVEL, proj_log_level, (PJ_CONTEXT * context, PJ_LOG_LEVEL level),
                     (context, level))

// NOLINTEND(readability-inconsistent-declaration-parameter-name)

// Without the library, the last error is the reason it could not be loaded.
const char* CPLGetLastErrorMsg(void) {
    // Written out by hand because the macro's failing value for a string is null, which would lose
    // the reason and is no valid text for a caller that builds a std::string from it. The type and
    // the quoted name are spelled out here, so nothing ties them to the definition as the macro
    // does: a change to one has to be made to the other. As in the forwards, the lookup is done
    // once and its outcome kept.
    static const auto real = Resolve<const char* (*)()>("CPLGetLastErrorMsg");
    // With the function found, the text is GDAL's own, which it keeps for each thread; without it,
    // the text comes from the one object all threads share. A caller can therefore report a failed
    // GDALOpenEx in the same way in both cases, by asking for the last error's message after the
    // null.
    return real ? real() : Gdal().Failure().c_str();
}

} // extern "C"
