// Writes the sample elevation model (tools/SampleDem.h) as a Float32 GeoTIFF:
//
//   make_dem dem.tif

#include "tools/SampleDem.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_dem OUTPUT.tif\n");
        return 2;
    }
    const std::string error = sampledem::WriteGeoTiff(argv[1]);
    if (!error.empty()) {
        std::fprintf(stderr, "make_dem: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
