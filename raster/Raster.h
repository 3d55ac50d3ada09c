#pragma once

// Elevation rasters through GDAL: any raster GDAL reads (GeoTIFF, Cloud-Optimised GeoTIFF, SRTM
// .hgt, Esri ASCII grid, grey PNG, ...), one band as heights in the raster's own units, the cells
// with no height, and the ground size of a cell.

#include "raster/TrueScale.h"
#include "surface/CellMask.h"
#include "surface/HeightField.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Why a raster could not be read. what() is one line in English without the file's name, which
// the caller names as it names files; kind lets it say the same in another language.
class RasterError : public std::runtime_error {
public:
    enum class Kind {
        CannotOpen, // missing, a folder, or not readable by this user
        NotARaster, // no GDAL driver reads it as a raster
        NoSuchBand, // the band asked for is not there
        NotHeights, // complex numbers, or a colour picture's channel or palette index
        AllNodata,  // not one cell has a height
        ReadFailed, // GDAL failed part-way (a truncated or corrupt file)
        BadRequest, // options out of their range
    };
    RasterError(Kind errorKind, const std::string& message)
        : std::runtime_error(message), kind(errorKind) {}
    Kind kind;
};

struct RasterReadOptions {
    // 1-based, as GDAL counts.
    int band = 1;
    // Replaces the band's own nodata value where given. NaN and infinite cells have no height
    // whatever the nodata value.
    std::optional<double> nodata;
    // The raster is read at every decimation-th sample in each direction (from the first), or
    // coarser still until it has at most maxSamples samples (0: no limit).
    int decimation = 1;
    std::int64_t maxSamples = 0;
    // Where the raster has an overview of exactly the decimated size, it is read instead: its
    // cells are what the file's maker resampled them to (often averages), not the samples.
    bool useOverviews = true;
};

struct ElevationRaster {
    // The heights, in the band's units with its scale and offset applied. A cell with no height
    // holds the lowest height of the cells with one, so that the field's range is theirs and a
    // solid puts such cells at its base.
    HeightField field;
    CellMask valid;
    float low = 0; // the lowest and highest heights of the cells with one
    float high = 0;
    std::int64_t validCount = 0;
    // A value v of the field (and low, high) is the height heightOffset + v x heightStep in the
    // band's units: the identity as read, a whole-number scale once quantised.
    double heightOffset = 0;
    double heightStep = 1;

    // The raster as stored, and the grid read from it: field column c, row r stands for the
    // raster's pixel (c * columnStep, r * rowStep), fractional for an overview.
    int sourceWidth = 0;
    int sourceHeight = 0;
    double columnStep = 1;
    double rowStep = 1;
    bool fromOverview = false;

    // The nodata value that marked missing cells, if any (NaN cells are always missing).
    std::optional<double> nodata;
    // The band's unit ("m", "ft", ...; often empty) and metres per unit: 1 for no unit (metres,
    // by the convention of elevation models), empty for a unit that is not a known length.
    std::string unit;
    std::optional<double> metresPerUnit;
    // The ground size of the cells of `field` (so step x the raster's own), when the raster has
    // a geotransform and a projected or geographic coordinate reference system.
    std::optional<CellSize> cellSize;
};

// What a raster is, without reading its cells.
struct RasterInfo {
    int width = 0;
    int height = 0;
    int bandCount = 0;
    int blockWidth = 0; // of the band asked for
    int blockHeight = 0;
    std::string dataType; // GDAL's name: "Float32", "Int16", ...
    std::string driver;   // GDAL's short name: "GTiff", "SRTMHGT", "AAIGrid", "PNG", ...
    std::vector<std::pair<int, int>> overviews; // sizes, finest first
    std::optional<double> nodata;
    std::optional<CellSize> cellSize;
    // GDAL's geotransform and the coordinate reference system (WKT), where the raster has them.
    std::optional<std::array<double, 6>> geoTransform;
    std::string crs;
};

// Throws RasterError.
RasterInfo DescribeRaster(const std::string& path, int band = 1);

// Reads one band block by block (or one of its overviews) straight into the field: beyond the
// field and its mask, one block of the band in its own type, and for a pixel-interleaved file one
// row of blocks of its other bands in GDAL's cache. The name is a file on disk, its bytes as given,
// never one of GDAL's virtual or network paths. Throws RasterError.
ElevationRaster ReadElevation(const std::string& path, const RasterReadOptions& options = {});

// The heights as whole numbers 0 .. 2^bits - 1, in place, so that the mesher reads them as 8 or
// 16 bits: heightOffset becomes the lowest height, and heightStep 1 where the heights are whole
// numbers spanning fewer than 2^bits (nothing lost), else (high - low) / (2^bits - 1). Returns the
// largest distance, in the band's units, from a height to what its whole number stands for (at
// most heightStep / 2). A field already quantised is quantised again from what it stands for.
// Throws RasterError (BadRequest) for bits other than 8 and 16. It does not make meshing faster
// (raster_bench mesh: the mesher's own whole-number check and copy cost what the narrower reads
// save) and the half step it may lose is taken from the error bound, so it is for a caller that
// wants the narrower numbers themselves.
double Quantise(ElevationRaster& raster, int bits);

// The print scale of the field read, its heights converted to metres by metresPerUnit. Throws
// RasterError (BadRequest) for a raster without a ground scale or whose heights' unit is not a
// known length, std::invalid_argument as TrueScale does.
PrintScale TrueScale(const ElevationRaster& raster, double widthMm, double exaggeration);
