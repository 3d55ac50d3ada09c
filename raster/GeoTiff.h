#pragma once

// A picture written as a GeoTIFF through GDAL's own writer, in memory: the caller writes the
// bytes where the user asked, by the program's one file writer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where a raster lies: GDAL's geotransform, and its coordinate reference system as WKT (empty
// for none).
struct GeoReference {
    std::optional<std::array<double, 6>> transform;
    std::string crs;
};

// A width x height picture of four bytes a pixel, blue, green, red and one unused (the toolkit's
// 32-bit RGB on a little-endian machine), lineBytes from one row to the next, as the bytes of an
// uncompressed GeoTIFF of three Byte bands (red, green, blue), as gdaldem writes, carrying the
// georeference where it has one, handed to take while they are held (so that they are not
// copied). Throws RasterError (BadRequest) for a size below 1 or rows shorter than the width,
// (ReadFailed) when GDAL cannot write it, and what take throws.
void EncodeGeoTiff(int width, int height, const std::uint8_t* bgrx, std::ptrdiff_t lineBytes,
                   const GeoReference& where, const std::function<void(std::string_view)>& take);
