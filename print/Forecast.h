#pragma once

// What a print will be, told before it is made: its size from a quick pass over a few of the
// mesher's tiles, the memory it will take, and whether its bound traces the map's own steps.

#include "print/Print.h"

#include <cstdint>
#include <optional>

struct PrintForecast {
    // Estimates, from the tiles meshed on their own: of the print, walls and bottom included,
    // and of the file in the request's format.
    std::int64_t triangles = 0;
    std::int64_t vertices = 0;
    std::uint64_t fileBytes = 0;
    // The most the print will hold at once, the map that is already read left out: for STL,
    // PLY and OBJ the tiles in flight and what is kept to the end; for 3MF and GLB, whose
    // libraries take the mesh whole, the mesh, its copies and the file.
    std::uint64_t memoryBytes = 0;
    // Where the map's heights are whole numbers (a picture's 256 levels, an integer raster's
    // units) and the bound is finer than one of them, so that the mesh traces the steps (the
    // estimate is a tenth above that of the coarser bound): the step as a fraction of the
    // relief, and the smallest bound (rounded up to two figures) that does not trace them.
    std::optional<double> step;
    std::optional<double> coarserBound;
};

// The forecast of the request (the source read, no format meaning STL's figures). Throws
// nothing but std::bad_alloc; a request MakePrint would refuse gets a forecast of what can be
// estimated (zeros where the mesher would refuse).
PrintForecast ForecastPrint(const PrintRequest& request);

// Figures no smaller than each of ForecastPrint's but the step, without meshing: every tile of
// the mesher's full, two triangles a cell. None where the bound is finer than the map's height
// step, which only the meshes tell.
std::optional<PrintForecast> CeilingForecast(const PrintRequest& request);

// The memory the process can still take, in bytes: the least of the system's available memory
// (MemAvailable), what the control group's limit leaves (memory.max less memory.current) and
// what the address-space limit (RLIMIT_AS) leaves of what is mapped already. None where none of
// them can be read.
std::optional<std::uint64_t> MemoryLeft();
