#include "raster/GeoTiff.h"

#include "raster/LocalFiles.h"
#include "raster/Raster.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>

#include <algorithm>
#include <atomic>
#include <limits>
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

void EncodeGeoTiff(int width, int height, const std::uint8_t* bgrx, std::ptrdiff_t lineBytes,
                   const GeoReference& where, const std::function<void(std::string_view)>& take) {
    if (width <= 0 || height <= 0 || !bgrx || lineBytes < std::ptrdiff_t(width) * 4 ||
        lineBytes > std::numeric_limits<int>::max())
        throw RasterError(Kind::BadRequest, "the picture's size does not match its pixels");
    localfiles::Confine();
    CPLErrorReset();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    if (!driver) Failed("GDAL has no GeoTIFF writer");
    // A name of this process's own in GDAL's memory files, never on disk.
    static std::atomic<int> serial{0};
    const std::string name = "/vsimem/koberan-top-" + std::to_string(serial++) + ".tif";
    char** options = CSLSetNameValue(nullptr, "PHOTOMETRIC", "RGB");
    std::unique_ptr<void, Closer> dataset(
        GDALCreate(driver, name.c_str(), width, height, 3, GDT_Byte, options));
    CSLDestroy(options);
    if (!dataset) Failed("cannot make the GeoTIFF");
    if (where.transform)
        GDALSetGeoTransform(dataset.get(), const_cast<double*>(where.transform->data()));
    if (!where.crs.empty()) GDALSetProjection(dataset.get(), where.crs.c_str());
    // The buffer's first byte of a pixel is blue: band 3.
    int bands[3] = {3, 2, 1};
    // A few megabytes of rows at a time, each band let go of GDAL's cache once written: the
    // cache's blocks are then the same few pages again, where a whole picture's worth of fresh
    // ones costs the kernel more than the copying.
    const int rows = std::max(1, int((4 << 20) / (std::ptrdiff_t(width) * 3)));
    CPLErr written = CE_None;
    for (int y = 0; y < height && written == CE_None; y += rows) {
        const int n = std::min(rows, height - y);
        written = GDALDatasetRasterIO(dataset.get(), GF_Write, 0, y, width, n,
                                      const_cast<std::uint8_t*>(bgrx) + y * lineBytes, width, n,
                                      GDT_Byte, 3, bands, 4, int(lineBytes), 1);
        if (written == CE_None) GDALFlushCache(dataset.get());
        if (CPLGetLastErrorType() >= CE_Failure) written = CE_Failure;
    }
    dataset.reset();
    vsi_l_offset length = 0;
    const std::unique_ptr<GByte, decltype(&VSIFree)> bytes(
        VSIGetMemFileBuffer(name.c_str(), &length, TRUE), &VSIFree);
    if (written != CE_None || !bytes || length == 0) Failed("cannot write the GeoTIFF");
    take(std::string_view(reinterpret_cast<const char*>(bytes.get()), std::size_t(length)));
}
