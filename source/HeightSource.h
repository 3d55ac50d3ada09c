#pragma once

// The map a command-line mode works from, whatever file it came from: a BMP picture (its
// luminance as heights, its pixels as colours) or an elevation raster read through GDAL (its
// heights, the cells without one, the ground size of a cell). No Qt in the interface.

#include "raster/TrueScale.h"
#include "surface/CellMask.h"
#include "surface/HeightField.h"
#include "surface/Solid.h"

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class TBitmap;
struct ElevationRaster;

// An sRGB colour as a picture's pixel holds it.
using CellColour = std::array<std::uint8_t, 3>;

struct HeightSource {
    enum class Kind { Picture, Raster };
    Kind kind = Kind::Picture;
    // The file's name, its bytes as given.
    std::string name;
    // The heights at full resolution (or as decimated on reading a raster). A picture's are each
    // pixel's luminance as the grid computes it: each channel through the mesh's float colour and
    // back to 0..255, then Luminance; whole numbers 0..255 are held in bytes, and the first that
    // is not turns the field to floats. A raster's are floats, a missing cell holding the lowest
    // height, so that a solid puts it at its base.
    HeightField field;
    // The cells with a height; empty (0 x 0) where every cell has one, as in a picture.
    CellMask valid;
    // Each cell's colour, row-major, for a picture that is not grey; empty otherwise. A grey
    // picture's colour is its height, held once, in the field's bytes.
    std::vector<CellColour> colours;
    bool grey = false;
    // The lowest and highest heights of the cells with one.
    HeightRange range;
    // The ground size of a cell of `field`, where the raster is georeferenced.
    std::optional<CellSize> cellSize;
    // Metres per unit of `field`'s heights, where their unit is a known length.
    std::optional<double> metresPerHeight;

    // Whether the map has colours of its own (a picture); a raster's come from a ramp.
    bool HasColours() const { return kind == Kind::Picture; }
    // The colour of cell (x, y) inside the field, of a map that HasColours.
    CellColour Colour(int x, int y) const;
    // Whether cell (x, y) inside the field has a height.
    bool HasHeight(int x, int y) const { return valid.Width() == 0 || valid.Valid(x, y); }
};

// How a raster is read; a picture is always read whole.
struct SourceOptions {
    int band = 1; // 1-based, as GDAL counts
    // Replaces the band's own nodata value where given.
    std::optional<double> nodata;
    // The raster is read at every few cells (from an overview of that size where the file has
    // one) until it has at most this many (0: every cell), as RasterReadOptions says.
    std::int64_t maxSamples = 0;
};

// The source of a picture. Throws std::bad_alloc when memory runs out.
HeightSource SourceFromPicture(const TBitmap& picture, std::string name);

// The source of the BMP picture at path. Throws as TBitmap::LoadFromFile does.
HeightSource ReadPictureSource(const std::string& path);

// The source of a raster, whose arrays it takes over. Throws MapError (HeightsOutOfRange) for
// heights that are not finite or beyond LargestHeight, as the band's scale and offset may make.
HeightSource SourceFromRaster(ElevationRaster raster, std::string name);

// The largest height a map may have, either way: the mesher, the frames and the print hold
// heights and positions as floats, and differences of heights beyond this overflow them.
inline constexpr double LargestHeight = 1e30;
inline constexpr const char* LargestHeightText = "10^30";

// Why a map read gives no heights a mode can use. what() is one line in English without the
// file's name, which the caller names as it names files; kind lets it say the same in another
// language.
class MapError : public std::runtime_error {
public:
    enum class Kind {
        HeightsOutOfRange, // heights not finite or beyond LargestHeight, after the band's scale
        ValuesOutOfRange,  // every cell's value beyond what a height is read as (a float)
    };
    MapError(Kind errorKind, const std::string& message)
        : std::runtime_error(message), kind(errorKind) {}
    Kind kind;
};

// Whether the file starts as a BMP does ("BM"). Reads two bytes and no more, and does not wait
// for them: a pipe nobody writes to, like a file that cannot be opened, is not one.
bool IsPictureFile(const std::string& path);

// Whether the file is to be read as an elevation raster rather than a BMP: it does not start as
// a BMP does. One that cannot be read counts as a BMP, so that the BMP loader says why.
bool IsElevationFile(const std::string& path);

// The source of the file at path (its bytes as given), a picture or a raster as IsElevationFile
// chooses. Throws as TBitmap::LoadFromFile does for a picture (EFOpenError, EInvalidGraphic,
// std::bad_alloc), RasterError and MapError for a raster: a raster whose every value lies
// beyond a float's range (so that none is read as a height) is MapError (ValuesOutOfRange), not
// RasterError (AllNodata).
HeightSource ReadHeightSource(const std::string& path, const SourceOptions& options = {});
