#pragma once

// A picture written as a GeoTIFF through GDAL's own writer, in memory: the caller writes the
// bytes where the user asked, by the program's one file writer.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Where a raster lies: GDAL's geotransform, and its coordinate reference system as WKT (empty
// for none).
struct GeoReference {
    std::optional<std::array<double, 6>> transform;
    std::string crs;
};

// A width x height RGB picture (rgb row-major, three bytes a pixel) as the bytes of a GeoTIFF of
// three Byte bands, deflate-compressed, carrying the georeference where it has one. Throws
// RasterError (BadRequest) for a picture of another size, (ReadFailed) when GDAL cannot write it.
std::string EncodeGeoTiff(int width, int height, const std::vector<std::uint8_t>& rgb,
                          const GeoReference& where);
