// Shadows and sky light on a DEM read through GDAL, each row printed as "name value unit":
//   relief_bench DEM [ALT]             SunVisibility (hard, at azimuth 315 and ALT degrees, 20 by
//                                      default) and SkyViewFactor (16 directions) on every core:
//                                      the best of three runs of each and of both together, the
//                                      cells, the threads, and the shadowed share
//   relief_bench DEM ALT SAGA_SHADOW   the same, and the share of cells where the hard shadow
//                                      agrees with SAGA's ray-traced "shadows only" grid
//                                      (ta_lighting 0 -METHOD 3, shadow cells set, the rest
//                                      nodata), both at azimuth 315 and ALT
//   relief_bench DEM ALT - THREADS     the same on THREADS threads
// The DEM's cells must be square and its heights in the unit of its cells (a projected DEM in
// metres), as SAGA takes them.

#include "ProcessFigures.h"
#include "raster/Raster.h"
#include "relief/Relief.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

double BestSeconds(const std::function<void()>& run) {
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: relief_bench DEM [ALT [SAGA_SHADOW|- [THREADS]]]\n");
        return 2;
    }
    const double altitude = argc > 2 ? std::atof(argv[2]) : 20;
    const ElevationRaster dem = ReadElevation(argv[1]);
    if (!dem.cellSize) {
        std::fprintf(stderr, "relief_bench: the DEM has no ground scale\n");
        return 2;
    }
    const ReliefGround ground{dem.cellSize->x, dem.cellSize->y, 1};
    const int threads = argc > 4 ? std::atoi(argv[4]) : ReliefThreads();
    std::vector<float> sun, sky;
    const double sunSeconds =
        BestSeconds([&] { sun = SunVisibility(dem.field, ground, 315, altitude, 0, threads); });
    const double skySeconds =
        BestSeconds([&] { sky = SkyViewFactor(dem.field, ground, 16, threads); });
    const double bothSeconds = BestSeconds([&] {
        sun = SunVisibility(dem.field, ground, 315, altitude, 0, threads);
        sky = SkyViewFactor(dem.field, ground, 16, threads);
    });
    std::printf("cells %d x %d\nthreads %d\n", dem.field.width, dem.field.height, threads);
    std::printf("shadows %.4f s\nsky %.4f s\nshadows+sky %.4f s\n", sunSeconds, skySeconds,
                bothSeconds);
    const auto shadowed = std::count(sun.begin(), sun.end(), 0.0f);
    std::printf("shadowed %.3f %%\n", 100.0 * double(shadowed) / double(sun.size()));
    if (argc > 3 && std::string(argv[3]) != "-") {
        const ElevationRaster saga = ReadElevation(argv[3]);
        if (saga.field.width != dem.field.width || saga.field.height != dem.field.height) {
            std::fprintf(stderr, "relief_bench: SAGA's grid is %d x %d\n", saga.field.width,
                         saga.field.height);
            return 1;
        }
        std::int64_t agree = 0, theirs = 0;
        for (int y = 0; y < dem.field.height; ++y)
            for (int x = 0; x < dem.field.width; ++x) {
                const bool ours =
                    sun[std::size_t(y) * std::size_t(dem.field.width) + std::size_t(x)] == 0;
                const bool sagas = saga.valid.Valid(x, y);
                theirs += sagas;
                agree += ours == sagas;
            }
        const double cells = double(dem.field.width) * dem.field.height;
        std::printf("saga shadowed %.3f %%\nagreement %.3f %%\n", 100.0 * double(theirs) / cells,
                    100.0 * double(agree) / cells);
    }
    std::printf("peak rss %ld kB\n", StatusKb("VmHWM:"));
    return 0;
}
