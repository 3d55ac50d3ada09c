#pragma once

// A small elevation raster for the in-process tests of the map source and the print: one Float32
// band written by GDAL's GeoTIFF writer, with a nodata value, a unit, and UTM cells of a given
// ground size where asked.

#include <gdal.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace fixture {

struct Elevation {
    int width = 4;
    int height = 3;
    std::function<double(int x, int y)> value = [](int x, int y) { return x + 10.0 * y; };
    std::optional<double> nodata;
    std::string unit;
    // The ground size of a cell across and down, in metres of UTM zone 33 north; 0 for a raster
    // with no georeference.
    double cellX = 0;
    double cellY = 0;
};

inline void WriteElevation(const Elevation& e, const std::filesystem::path& path) {
    static std::once_flag registered;
    std::call_once(registered, [] { GDALAllRegister(); });
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), e.width, e.height,
                                      1, GDT_Float32, nullptr);
    ASSERT_TRUE(dataset) << path;
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    for (int y = 0; y < e.height; ++y)
        for (int x = 0; x < e.width; ++x) {
            double v = e.value(x, y);
            ASSERT_EQ(GDALRasterIO(band, GF_Write, x, y, 1, 1, &v, 1, 1, GDT_Float64, 0, 0),
                      CE_None);
        }
    if (e.nodata) GDALSetRasterNoDataValue(band, *e.nodata);
    if (!e.unit.empty()) GDALSetRasterUnitType(band, e.unit.c_str());
    if (e.cellX > 0) {
        double transform[6] = {500000, e.cellX, 0, 5000000, 0, -e.cellY};
        GDALSetGeoTransform(dataset, transform);
        OGRSpatialReferenceH crs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(crs, 32633);
        GDALSetSpatialRef(dataset, crs);
        OSRDestroySpatialReference(crs);
    }
    GDALClose(dataset);
}

} // namespace fixture
