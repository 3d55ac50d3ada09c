#include "raster/LocalFiles.h"

#include "host/AddressSpace.h"
#include "raster/Raster.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_minixml.h>
#include <cpl_string.h>
#include <proj.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>

namespace localfiles {
namespace {

using Kind = RasterError::Kind;

// The formats of elevation models, each read from the file named and from fixed siblings beside
// it (a GeoTIFF's .ovr, an ASCII grid's .prj): the only drivers a map is opened with. The VRT's
// sources are vetted first; the GeoPackage is opened immutable.
constexpr std::array<const char*, 23> kept{
    "GTiff",    "VRT",    "GPKG",    "PNG",   "AAIGrid", "GRASSASCIIGrid",
    "SRTMHGT",  "DTED",   "USGSDEM", "BT",    "HF2",     "Leveller",
    "Terragen", "GSAG",   "GSBG",    "GS7BG", "SAGA",    "GTX",
    "ISG",      "SIGDEM", "ZMap",    "XYZ",   nullptr};

// Kept registered, never offered a map: writers for memory and for cloud-optimised GeoTIFFs.
constexpr std::array<std::string_view, 2> writers{"MEM", "COG"};

// Drivers of servers and databases, raster or vector: each fetches or connects by itself.
constexpr std::array<std::string_view, 32> servers{
    "WMS",     "WMTS",          "WCS",        "PLMOSAIC", "EEDAI",  "EEDA",         "DAAS",
    "OGCAPI",  "PostGISRaster", "TileDB",     "STACTA",   "STACIT", "Rasterlite",   "MBTiles",
    "NGW",     "PLSCENES",      "HTTP",       "WFS",      "OAPIF",  "CSW",          "Elasticsearch",
    "CouchDB", "MongoDBv3",     "PostgreSQL", "MySQL",    "ODBC",   "MSSQLSpatial", "PGeo",
    "OCI",     "HANA",          "AmigoCloud", "Carto"};

bool Kept(std::string_view name) {
    for (const char* k : kept)
        if (k && name == k) return true;
    return false;
}

bool Removed(GDALDriverH driver) {
    const std::string_view name = GDALGetDriverShortName(driver);
    for (std::string_view s : servers)
        if (name == s) return true;
    if (GDALGetMetadataItem(driver, GDAL_DMD_CONNECTION_PREFIX, nullptr)) return true;
    if (Kept(name)) return false;
    for (std::string_view w : writers)
        if (name == w) return false;
    return GDALGetMetadataItem(driver, GDAL_DCAP_RASTER, nullptr) != nullptr;
}

// Set once for the process, before the first driver is registered; each named as GDAL's
// configuration options page names it.
void SetOptions() {
    // No .aux.xml beside a map, read or written.
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    // A folder is not listed to find a file's siblings; each is asked for by name.
    CPLSetConfigOption("GDAL_DISABLE_READDIR_ON_OPEN", "TRUE");
    // /vsicurl/ and the cloud file systems built on it open no name (an empty allowed name).
    CPLSetConfigOption("CPL_VSIL_CURL_ALLOWED_FILENAME", "");
    // Were a request ever made, it would end within a second, once, with no credentials.
    CPLSetConfigOption("GDAL_HTTP_TIMEOUT", "1");
    CPLSetConfigOption("GDAL_HTTP_CONNECTTIMEOUT", "1");
    CPLSetConfigOption("GDAL_HTTP_MAX_RETRY", "0");
    CPLSetConfigOption("GDAL_HTTP_NETRC", "NO");
    CPLSetConfigOption("CPL_CURL_ENABLE_VSIMEM", "NO");
    // No tile cache of a web map service, in the working folder or where its file says.
    CPLSetConfigOption("GDAL_ENABLE_WMS_CACHE", "NO");
    // A virtual raster runs no Python and reads no memory by address.
    CPLSetConfigOption("GDAL_VRT_ENABLE_PYTHON", "NO");
    CPLSetConfigOption("VRT_ALLOW_MEM_DRIVER", "NO");
    // GDAL's messages become the text of a RasterError (CPLGetLastErrorMsg); none is printed.
    CPLSetErrorHandler(CPLQuietErrorHandler);
    // PROJ's default context prints its errors to stderr itself (a file's unknown unit of
    // measure, say, found by fuzzing). Every context GDAL makes starts as a copy of it and then
    // passes PROJ's messages to the handler above; the default one now says nothing.
    proj_log_level(nullptr, PJ_LOG_NONE);
}

[[noreturn]] void Refuse(Kind kind, const std::string& why) {
    throw RasterError(kind, why);
}

// A name from a file, shortened for a message.
std::string Quoted(const std::string& name) {
    constexpr std::size_t longest = 120;
    return "\"" + (name.size() > longest ? name.substr(0, longest) + "..." : name) + "\"";
}

struct XmlDeleter {
    void operator()(CPLXMLNode* node) const { CPLDestroyXMLNode(node); }
};
using Xml = std::unique_ptr<CPLXMLNode, XmlDeleter>;

// A virtual raster is XML of a few kilobytes; one of more than this is not vetted.
constexpr std::uintmax_t largestVirtualRaster = std::uintmax_t(16) << 20;
// Virtual rasters over virtual rasters, at most this deep.
constexpr int deepestNesting = 8;

GDALDriverH VetFile(const std::string& path, int depth);

void VetSource(const CPLXMLNode* node, const std::filesystem::path& folder, int depth) {
    const std::string name = CPLGetXMLValue(node, nullptr, "");
    if (name.empty()) Refuse(Kind::NotARaster, "a virtual raster with a source of no name");
    if (STARTS_WITH_CI(name.c_str(), "/vsi"))
        Refuse(Kind::NotARaster, "a virtual raster whose source " + Quoted(name) +
                                     " is one of GDAL's virtual or network paths, not a file");
    if (name.find(':') != std::string::npos || name.front() == '<')
        Refuse(Kind::NotARaster, "a virtual raster whose source " + Quoted(name) +
                                     " is a URL or a connection string, not a file");
    std::filesystem::path file = name;
    if (std::atoi(CPLGetXMLValue(node, "relativeToVRT", "0")) != 0 && file.is_relative())
        file = folder / file;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        Refuse(Kind::CannotOpen,
               "a virtual raster whose source " + Quoted(name) + " is not a regular file");
    if (VetFile(file.string(), depth + 1) == GDALGetDriverByName("GPKG"))
        Refuse(Kind::NotARaster, "a virtual raster whose source " + Quoted(name) +
                                     " is a GeoPackage: read it by itself");
}

void VetBand(const CPLXMLNode* band) {
    const std::string kind = CPLGetXMLValue(band, "subClass", "");
    if (kind.empty() || EQUAL(kind.c_str(), "VRTSourcedRasterBand") ||
        EQUAL(kind.c_str(), "VRTDerivedRasterBand"))
        return;
    Refuse(Kind::NotARaster, "a virtual raster with a band of kind " + Quoted(kind) +
                                 ", whose bytes are not vetted: only bands of sources are read");
}

// Every element at and below node (names compared without case, as GDAL compares them).
void VetNodes(const CPLXMLNode* node, const std::filesystem::path& folder, int depth) {
    for (; node; node = node->psNext) {
        if (node->eType != CXT_Element) continue;
        const char* name = node->pszValue;
        if (EQUAL(name, "SourceFilename")) {
            VetSource(node, folder, depth);
            continue;
        }
        if (EQUAL(name, "VRTRasterBand")) VetBand(node);
        if (EQUAL(name, "OpenOptions"))
            Refuse(Kind::NotARaster, "a virtual raster that gives its sources open options");
        if (EQUAL(name, "PixelFunctionLanguage") && !EQUAL(CPLGetXMLValue(node, nullptr, "C"), "C"))
            Refuse(Kind::NotARaster, "a virtual raster with a pixel function in a language");
        VetNodes(node->psChild, folder, depth);
    }
}

std::string ReadXml(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > largestVirtualRaster)
        Refuse(Kind::NotARaster, "a virtual raster of more than 16 MiB");
    std::ifstream in(path, std::ios::binary);
    std::string text(size, '\0');
    if (!in.read(text.data(), std::streamsize(size)))
        Refuse(Kind::ReadFailed, "the virtual raster cannot be read");
    return text;
}

void VetVirtualRaster(const std::string& path, int depth) {
    if (depth > deepestNesting) Refuse(Kind::NotARaster, "virtual rasters nested more than 8 deep");
    const Xml tree(CPLParseXMLString(ReadXml(path).c_str()));
    const CPLXMLNode* root = tree ? CPLGetXMLNode(tree.get(), "=VRTDataset") : nullptr;
    if (!root) Refuse(Kind::NotARaster, "a virtual raster that is not well-formed");
    const std::string kind = CPLGetXMLValue(root, "subClass", "");
    if (!kind.empty())
        Refuse(Kind::NotARaster, "a virtual raster of kind " + Quoted(kind) +
                                     ", whose sources are not vetted: only mosaics are read");
    VetNodes(root->psChild, std::filesystem::path(path).parent_path(), depth);
}

// Whether the file begins as XML does.
bool LooksLikeXml(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char c = 0;
    while (in.get(c) && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
    }
    return in && c == '<';
}

GDALDriverH VetFile(const std::string& path, int depth) {
    GDALDriverH driver = GDALIdentifyDriverEx(path.c_str(), GDAL_OF_RASTER, KeptDrivers(), nullptr);
    if (!driver) {
        if (LooksLikeXml(path))
            Refuse(Kind::NotARaster, "an XML file that is no raster on this machine (a web "
                                     "service's description is not a map)");
        Refuse(Kind::NotARaster, "not a raster GDAL can read");
    }
    if (driver == GDALGetDriverByName("VRT")) VetVirtualRaster(path, depth);
    return driver;
}

} // namespace

void Confine() {
    static std::once_flag once;
    std::call_once(once, [] {
        SetOptions();
        GDALAllRegister();
    });
    std::string skipped;
    for (int i = GDALGetDriverCount() - 1; i >= 0; --i) {
        GDALDriverH driver = GDALGetDriver(i);
        if (!Removed(driver)) continue;
        skipped += std::string(skipped.empty() ? "" : " ") + GDALGetDriverShortName(driver);
        GDALDeregisterDriver(driver);
        GDALDestroyDriver(driver);
    }
    // A later GDALAllRegister (a writer elsewhere in the program) skips them too.
    if (!skipped.empty()) CPLSetConfigOption("GDAL_SKIP", skipped.c_str());
}

std::string DiskName(const std::string& path) {
    const bool prefixed = path.find(':') != std::string::npos || path.front() == '<';
    return prefixed && path.front() != '/' ? "./" + path : path;
}

GDALDriverH VetMap(const std::string& path) {
    return VetFile(path, 0);
}

const char* const* OpenOptions(GDALDriverH driver) {
    static const char* const immutable[] = {"IMMUTABLE=YES", nullptr};
    static const char* const none[] = {nullptr};
    return driver == GDALGetDriverByName("GPKG") ? immutable : none;
}

const char* const* KeptDrivers() {
    return kept.data();
}

void CheckFileList(GDALDatasetH dataset) {
    const std::unique_ptr<char*, decltype(&CSLDestroy)> files(GDALGetFileList(dataset),
                                                              &CSLDestroy);
    for (char** file = files.get(); file && *file; ++file) {
        std::error_code error;
        if (STARTS_WITH_CI(*file, "/vsi") || !std::filesystem::is_regular_file(*file, error))
            Refuse(Kind::NotARaster,
                   "a raster that reads " + Quoted(*file) + ", not a regular file on this machine");
    }
}

std::optional<std::uint64_t> MemoryLeft() {
    if (const std::optional<std::uint64_t> left = AddressSpaceLeft()) return left;
    std::ifstream info("/proc/meminfo");
    std::string line;
    while (std::getline(info, line))
        if (line.rfind("MemAvailable:", 0) == 0)
            return std::uint64_t(std::strtoull(line.c_str() + 13, nullptr, 10)) << 10;
    return std::nullopt;
}

} // namespace localfiles
