// Fuzz target: arbitrary bytes as a height-map file, then a terrain built from whatever loads.
// The last three bytes choose the grid size (5..255) and the relief (20..5000), as the options
// dialog would; the rest is the file.

#include "platform/Bitmap.h"
#include "mesh/Mesh.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

const std::string& ScratchFile() {
    static const std::string path = "/tmp/koberan-fuzz-" + std::to_string(getpid()) + ".bmp";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::size_t fileSize = size - 3;
    const int points = 5 + data[fileSize] % 251;
    const float relief =
        static_cast<float>(20 + ((data[fileSize + 1] << 8) | data[fileSize + 2]) % 4981);

    std::FILE* f = std::fopen(ScratchFile().c_str(), "wb");
    if (!f) return 0;
    if (fileSize) std::fwrite(data, 1, fileSize, f);
    std::fclose(f);

    static TBitmap bitmap; // kept across inputs, as the program keeps its one height map
    static TGLMesh1 mesh;
    try {
        bitmap.LoadFromFile(ScratchFile());
    } catch (const EPlatformError&) {
        // Refused: the previous picture stays and is what gets built below.
    }
    mesh.BuildFromHeightMap(static_cast<std::uint8_t>(points), static_cast<std::uint8_t>(points),
                            7.0f, 7.0f, relief, bitmap);
    for (const TMeshFace& face : mesh.Faces)
        for (const std::int32_t c : face.Corners)
            if (c < 0 || c >= mesh.VertexCount) __builtin_trap();
    return 0;
}
