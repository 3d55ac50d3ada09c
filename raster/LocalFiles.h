#pragma once

// GDAL held to the files on this machine: no network, nothing written beside a map, no source
// that is not a plain local file, no block or field bigger than the memory left. A map is
// untrusted input; what cannot be vetted is refused before any of it is read.

#include <cstdint>
#include <optional>
#include <string>

#include <gdal.h>

namespace localfiles {

// The process's GDAL settings (network, caches and side files off; one error handler that keeps
// GDAL's messages off the terminal) the first time; at every call the drivers that could reach a
// server, or that read other than files this program knows, deregistered again, so that a later
// GDALAllRegister elsewhere cannot bring them back for the next map.
void Confine();

// The file GDAL is to open for the name the user gave: the same file, so written that GDAL takes
// it as a name on disk and never as one of its connection strings ("MEM:::", "GTIFF_DIR:").
std::string DiskName(const std::string& path);

// The driver that reads the map at `path` (DiskName's), after the file and everything it names
// are vetted: a virtual raster's sources must be plain local files that are rasters themselves
// (vetted the same way), its bands sourced, not raw bytes. Throws RasterError.
GDALDriverH VetMap(const std::string& path);

// The open options `driver` reads a map with: a GeoPackage immutable, so that SQLite writes no
// journal beside it. A null-terminated list.
const char* const* OpenOptions(GDALDriverH driver);

// The drivers a map may be read with, a null-terminated list for GDALOpenEx.
const char* const* KeptDrivers();

// Throws RasterError unless every file the open dataset reads is a regular file on this machine.
void CheckFileList(GDALDatasetH dataset);

// Bytes of memory the process can still take: what RLIMIT_AS leaves, else what the system says
// is available; none where neither can be told.
std::optional<std::uint64_t> MemoryLeft();

} // namespace localfiles
