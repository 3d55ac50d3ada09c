#pragma once

// What a print may be asked besides its map and frame: the map cut along a polygon, the sea
// left out or lowered, and the print split into tiles that fit together. None of it asked, the
// print is made as it always was.

#include "meshio/WriteMesh.h"
#include "surface/Solid.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct PrintShape {
    // The first polygon of this vector file (GeoJSON, KML, Shapefile, GeoPackage), in the map's
    // coordinate reference system or reprojected to it: cells whose centres lie outside it have
    // no height.
    std::optional<std::string> clipPath;
    // Cells at or below this height (in the map's units) have none.
    std::optional<double> below;
    // Cells at or below first are lowered by second millimetres of the print.
    std::optional<std::pair<double, double>> lowerBelow;
    // The print as columns x rows tiles (1 x 1: one piece); tile, 1-based (column, row), alone.
    int columns = 1;
    int rows = 1;
    std::optional<std::pair<int, int>> tile;
    // Each tile centred on its own plate instead of placed where it fits the others.
    bool centred = false;
    // The tiles as the objects of one 3MF file (the request's format) rather than a file each.
    bool oneFile = false;

    bool Tiled() const { return columns > 1 || rows > 1 || tile.has_value(); }
    // Whether cells without a height are cut out of a solid, its walls following them, rather
    // than put at its base.
    bool CutsCells() const { return clipPath.has_value() || below.has_value(); }
    bool Any() const { return Tiled() || CutsCells() || lowerBelow.has_value(); }
};

// One tile of a tiled print: its place and its file, or its mesh where no format was asked.
struct PrintPiece {
    int column = 1; // 1-based
    int row = 1;
    std::string bytes;
    PrintMesh mesh;
    std::vector<TPrintColour> colours;
};
