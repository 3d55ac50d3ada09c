#pragma once

// A grey PNG read with libpng, without GDAL, where GDAL's PNG driver would give exactly its
// samples and nothing more: loading GDAL and the hundred libraries it brings takes several times
// longer than reading a small map.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plainpng {

struct Samples {
    int width = 0;
    int height = 0;
    std::vector<float> values; // row by row, the file's whole numbers
};

// Whether GDAL, opening path with its PNG driver, could read a file beside it: a world file
// (.pgw, .pngw, .wld), external overviews (.ovr, .aux) or a mask (.msk), each in either case.
// (The program has GDAL read no .aux.xml.)
bool HasSidecar(const std::string& path);

// The samples of the file at path, a regular file named *.png that holds one channel of 8 or 16
// bits, not interlaced, with no transparent value (a tRNS chunk, which GDAL takes as nodata) and
// no sidecar; and only where wanted(width, height) agrees once the header is read. Nothing for
// any other file, or for one libpng finds fault with on the way, or whose rows cannot be in
// a file of its size: GDAL reads those and says what is wrong, as for any raster. Throws
// std::bad_alloc when memory runs out.
std::optional<Samples> Read(const std::string& path,
                            const std::function<bool(int width, int height)>& wanted);

} // namespace plainpng
