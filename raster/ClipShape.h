#pragma once

// The cells of a georeferenced map inside a polygon drawn in a vector file: GeoJSON, KML,
// Shapefile or GeoPackage, read through GDAL's vector library, held to the files on this
// machine as maps are.

#include "surface/CellMask.h"

#include <stdexcept>
#include <string>

// Why a clip could not be made. what() is one line in English without the files' names.
class ClipError : public std::runtime_error {
public:
    enum class Kind {
        CannotOpen,   // missing, a folder, not a regular file, not a vector file GDAL reads
        NoPolygon,    // no feature holds a polygon
        NotPlaced,    // the map has no georeferencing, or the polygon's coordinates cannot be
                      // taken to the map's
        NothingInside // no cell's centre lies inside the polygon
    };
    ClipError(Kind errorKind, const std::string& message)
        : std::runtime_error(message), kind(errorKind) {}
    Kind kind;
};

// The cells of a width x height field read from the map at mapPath whose centres lie inside the
// first polygon (a multipolygon's first) of the first feature that has one in clipPath, its holes
// left out; the polygon reprojected to the map's coordinate reference system where both name
// one and they differ. Throws ClipError.
CellMask ClipMask(const std::string& mapPath, const std::string& clipPath, int width, int height);
