#pragma once

// Elevation rasters for the tests, written by GDAL's own writers: any driver that can copy a
// dataset (GeoTIFF, 16-bit PNG), any band type, with a geotransform, a CRS, a nodata value, a
// unit and a scale and offset where asked; and the small holed dome the missing-cell tests share.

#include "Fixtures.h"

#include <gdal.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

struct TRaster {
    std::string driver = "GTiff";
    int width = 3, height = 2;
    GDALDataType type = GDT_Float32;
    std::optional<std::array<double, 6>> transform;
    int epsg = 0;
    std::optional<double> nodata;
    std::function<double(int x, int y)> value;
    std::string unit; // the band's unit of heights; empty for none
    double scale = 1, offset = 0;
};

struct DatasetCloser {
    void operator()(void* dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

inline void Write(const TRaster& r, const std::filesystem::path& path) {
    static std::once_flag once;
    std::call_once(once, [] { GDALAllRegister(); });
    Dataset source(
        GDALCreate(GDALGetDriverByName("MEM"), "", r.width, r.height, 1, r.type, nullptr));
    ASSERT_TRUE(source);
    GDALRasterBandH band = GDALGetRasterBand(source.get(), 1);
    std::vector<double> row(std::size_t(r.width));
    for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) row[std::size_t(x)] = r.value(x, y);
        ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, y, r.width, 1, row.data(), r.width, 1,
                               GDT_Float64, 0, 0),
                  CE_None);
    }
    if (r.nodata) GDALSetRasterNoDataValue(band, *r.nodata);
    if (!r.unit.empty()) GDALSetRasterUnitType(band, r.unit.c_str());
    if (r.scale != 1 || r.offset != 0) {
        GDALSetRasterScale(band, r.scale);
        GDALSetRasterOffset(band, r.offset);
    }
    if (r.transform) {
        std::array<double, 6> t = *r.transform;
        GDALSetGeoTransform(source.get(), t.data());
    }
    if (r.epsg) {
        OGRSpatialReferenceH crs = OSRNewSpatialReference(nullptr);
        ASSERT_EQ(OSRImportFromEPSG(crs, r.epsg), OGRERR_NONE);
        GDALSetSpatialRef(source.get(), crs);
        OSRDestroySpatialReference(crs);
    }
    Dataset written(GDALCreateCopy(GDALGetDriverByName(r.driver.c_str()), path.c_str(),
                                   source.get(), FALSE, nullptr, nullptr, nullptr));
    ASSERT_TRUE(written);
}

// 6 x 5 cells of 10 m, a dome, cell (2, 2) missing.
inline TRaster Holed() {
    TRaster r;
    r.width = 6;
    r.height = 5;
    r.transform = std::array<double, 6>{400000, 10, 0, 6000000, 0, -10};
    r.epsg = 32633;
    r.nodata = -9999;
    r.value = [](int x, int y) {
        return x == 2 && y == 2 ? -9999.0 : 50 - (x - 2.5) * (x - 2.5) - (y - 2) * (y - 2);
    };
    return r;
}

// A 6 x 4 ramp of whole numbers, 0 .. 2521, for a 16-bit PNG without georeferencing.
inline TRaster Ramp16() {
    TRaster r;
    r.driver = "PNG";
    r.type = GDT_UInt16;
    r.width = 6;
    r.height = 4;
    r.value = [](int x, int y) { return 100.0 * x * x + 7 * y; };
    return r;
}

// Two maps without a ground scale in folder: the ramp as ramp.png, and a 6 x 4 grey BMP of
// 40 x + y as ramp.bmp.
inline void WriteUnscaledMaps(const std::filesystem::path& folder) {
    Write(Ramp16(), folder / "ramp.png");
    Save(folder / "ramp.bmp", Encode(6, 4, {}, [](int x, int y) {
             const auto v = static_cast<std::uint8_t>(40 * x + y);
             return RGB{v, v, v};
         }));
}

} // namespace fixture
