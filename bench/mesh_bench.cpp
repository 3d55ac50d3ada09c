// Generation and drawing of the terrain, without a display: drawing goes to a GL that only
// counts calls, against a bare loop over the same arrays making the same calls.

#include "BenchMaps.h"
#include "bitmap/Bitmap.h"
#include "mesh/Mesh.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

namespace counting_gl {
extern std::uint64_t calls;
}

namespace {

// Loaded on the first call and shared afterwards; callers fetch it before their timed loops, so
// loading is not measured.
const TBitmap& Map1024() {
    static TBitmap map;
    static bool loaded = false;
    if (!loaded) map.LoadFromFile(bench_maps::Write(1024, 24)), loaded = true;
    return map;
}

void BM_BuildFromHeightMap(benchmark::State& state) {
    // The grid's side is passed as a byte, so 255 is the largest argument that keeps its value.
    const auto points = static_cast<std::uint8_t>(state.range(0));
    const TBitmap& map = Map1024();
    TGLMesh1 mesh;
    for (auto _ : state) {
        mesh.BuildFromHeightMap(points, points, 7, 7, 80, map);
        benchmark::DoNotOptimize(mesh.Vertices.data());
    }
    // The rate is vertices per second over all iterations, and inverting it gives seconds per
    // vertex: 4225 vertices (65 x 65) built in 42.25 microseconds come out as 10 ns.
    state.counters["ns_per_vertex"] =
        benchmark::Counter(double(points) * points, benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_BuildFromHeightMap)->Arg(65)->Arg(255)->Unit(benchmark::kMicrosecond);

// One mesh serves both drawing benchmarks. A zero FaceCount marks it as not yet built, while
// Smooth is set on every call and so changes for earlier holders of the reference too.
TGLMesh1& Mesh255(int smooth) {
    static TGLMesh1 mesh;
    if (mesh.FaceCount == 0) {
        mesh.BuildFromHeightMap(255, 255, 7, 7, 80, Map1024());
        mesh.UseColors = 1;
        mesh.UseTexCoords = 1;
        mesh.DrawMode = GL_LINE_LOOP;
    }
    mesh.Smooth = static_cast<std::uint8_t>(smooth);
    return mesh;
}

void BM_Draw(benchmark::State& state) {
    const TGLMesh1& mesh = Mesh255(static_cast<int>(state.range(0)));
    for (auto _ : state) mesh.Draw();
    benchmark::DoNotOptimize(counting_gl::calls);
}
BENCHMARK(BM_Draw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor: the same calls from a plain loop over the same arrays.
void BM_DrawFloor(benchmark::State& state) {
    // Taken from the same function as in BM_Draw, so both loops cover the same faces with the same
    // Smooth.
    const TGLMesh1& mesh = Mesh255(static_cast<int>(state.range(0)));
    const TMeshVertex* vertices = mesh.Vertices.data();
    const TMeshFace* faces = mesh.Faces.data();
    const int count = mesh.FaceCount;
    const bool smooth = mesh.Smooth == 1;
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            glBegin(GL_LINE_LOOP);
            // A flat face sends one normal before its corners, a smooth one a normal per corner:
            // 12 GL calls a face against 14, counting glBegin and glEnd.
            if (!smooth) glNormal3fv(&faces[i].Normal.X);
            for (int k = 0; k < 3; ++k) {
                const TMeshVertex& v = vertices[faces[i].Corners[k]];
                glColor3f(v.Color.R, v.Color.G, v.Color.B);
                glTexCoord2fv(&v.TexCoord.U);
                if (smooth) glNormal3fv(&v.Normal.X);
                glVertex3fv(&v.Position.X);
            }
            glEnd();
        }
    }
    benchmark::DoNotOptimize(counting_gl::calls);
}
BENCHMARK(BM_DrawFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
