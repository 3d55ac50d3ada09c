#include "raster/GeoTiff.h"

#include "raster/LocalFiles.h"
#include "raster/Raster.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>

#include <atomic>
#include <memory>

namespace {

using Kind = RasterError::Kind;

struct Closer {
    void operator()(void* dataset) const { GDALClose(dataset); }
};

// GDAL's message for what failed, or what was being done.
[[noreturn]] void Failed(const std::string& what) {
    const std::string detail = CPLGetLastErrorType() >= CE_Failure ? CPLGetLastErrorMsg() : "";
    throw RasterError(Kind::ReadFailed, detail.empty() ? what : what + " (" + detail + ")");
}

} // namespace

std::string EncodeGeoTiff(int width, int height, const std::vector<std::uint8_t>& rgb,
                          const GeoReference& where) {
    if (width <= 0 || height <= 0 || rgb.size() != std::size_t(width) * std::size_t(height) * 3)
        throw RasterError(Kind::BadRequest, "the picture's size does not match its pixels");
    localfiles::Confine();
    CPLErrorReset();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    if (!driver) Failed("GDAL has no GeoTIFF writer");
    // A name of this process's own in GDAL's memory files, never on disk.
    static std::atomic<int> serial{0};
    const std::string name = "/vsimem/koberan-top-" + std::to_string(serial++) + ".tif";
    char** options = CSLSetNameValue(nullptr, "COMPRESS", "DEFLATE");
    options = CSLSetNameValue(options, "PHOTOMETRIC", "RGB");
    std::unique_ptr<void, Closer> dataset(
        GDALCreate(driver, name.c_str(), width, height, 3, GDT_Byte, options));
    CSLDestroy(options);
    if (!dataset) Failed("cannot make the GeoTIFF");
    if (where.transform)
        GDALSetGeoTransform(dataset.get(), const_cast<double*>(where.transform->data()));
    if (!where.crs.empty()) GDALSetProjection(dataset.get(), where.crs.c_str());
    int bands[3] = {1, 2, 3};
    const CPLErr written = GDALDatasetRasterIO(dataset.get(), GF_Write, 0, 0, width, height,
                                               const_cast<std::uint8_t*>(rgb.data()), width, height,
                                               GDT_Byte, 3, bands, 3, width * 3, 1);
    dataset.reset();
    vsi_l_offset length = 0;
    GByte* bytes = VSIGetMemFileBuffer(name.c_str(), &length, TRUE);
    std::string file;
    if (bytes) file.assign(reinterpret_cast<const char*>(bytes), std::size_t(length));
    CPLFree(bytes);
    if (written != CE_None || file.empty()) Failed("cannot write the GeoTIFF");
    return file;
}
