// The written error of a binary STL surface against the heights it was made from (any raster
// GDAL reads, band 1), as a fraction of their relief:
//   stl_error SURFACE.stl HEIGHTS
// prints "triangles N max_error E"; exit 1 where the file cannot be measured.

#include "tools/StlError.h"

#include <gdal_priv.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

bool ReadHeights(const char* path, HeightField& field) {
    GDALAllRegister();
    const std::unique_ptr<GDALDataset> data(GDALDataset::FromHandle(
        GDALOpenEx(path, GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
    if (!data || data->GetRasterCount() < 1) return false;
    field.width = data->GetRasterXSize();
    field.height = data->GetRasterYSize();
    field.z.resize(std::size_t(field.width) * std::size_t(field.height));
    return data->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, field.width, field.height,
                                            field.z.data(), field.width, field.height, GDT_Float32,
                                            0, 0) == CE_None;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: stl_error SURFACE.stl HEIGHTS\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> chars((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    HeightField field;
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "stl_error: cannot read %s\n", argv[1]);
        return 1;
    }
    if (!ReadHeights(argv[2], field)) {
        std::fprintf(stderr, "stl_error: cannot read the heights of %s\n", argv[2]);
        return 1;
    }
    const auto bytes = std::as_bytes(std::span<const char>(chars));
    const StlSurfaceError measured = MeasureStlSurface(bytes, field);
    if (!measured.problem.empty()) {
        std::fprintf(stderr, "stl_error: %s: %s\n", argv[1], measured.problem.c_str());
        return 1;
    }
    std::printf("triangles %lld max_error %.7g\n", static_cast<long long>(measured.triangles),
                measured.maxError);
    return 0;
}
