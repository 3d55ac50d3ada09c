// Loading large height maps, against the floor of reading the file's bytes into memory.

#include "BenchMaps.h"
#include "bitmap/Bitmap.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <vector>

namespace {

// The map, 192 MiB of pixels at 24 bits or 64 MiB at 8, is made or found before the timed loop, so
// writing it is not measured.
void BM_ReadFileBytes(benchmark::State& state) {
    const std::string path = bench_maps::Write(8192, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Opening at the end makes tellg give the file's size; the read then has to seek back to
        // the start.
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        std::vector<char> bytes(static_cast<std::size_t>(in.tellg()));
        in.seekg(0);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_ReadFileBytes)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadFromFile(benchmark::State& state) {
    const std::string path = bench_maps::Write(8192, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A new object each time, so no iteration starts with a map already loaded.
        TBitmap map;
        map.LoadFromFile(path);
        benchmark::DoNotOptimize(map.Pixel(1, 1));
    }
}
BENCHMARK(BM_LoadFromFile)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
