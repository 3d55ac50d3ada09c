// Fuzz target: arbitrary bytes as a height-map file, then a terrain built from whatever loads.
// The last three bytes choose the grid size (5..255) and the relief (20..5000), as the options
// dialog would; the rest is the file, loaded from memory.

#include "bitmap/Bitmap.h"
#include "mesh/Mesh.h"

#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::size_t fileSize = size - 3;
    const int points = 5 + data[fileSize] % 251;
    const float relief =
        static_cast<float>(20 + ((data[fileSize + 1] << 8) | data[fileSize + 2]) % 4981);

    static TBitmap bitmap; // kept across inputs, as the program keeps its one height map
    static TGLMesh1 mesh;
    try {
        bitmap.LoadFromBytes(std::span(data, fileSize));
    } catch (const EPlatformError&) {
        // Refused: the previous picture stays and is what gets built below.
    }
    // A picture over the cap should have been refused before it was decoded.
    if (static_cast<std::int64_t>(bitmap.ByteCount()) > TBitmap::AllocationLimitBytes)
        __builtin_trap();
    mesh.BuildFromHeightMap(static_cast<std::uint8_t>(points), static_cast<std::uint8_t>(points),
                            7.0f, 7.0f, relief, bitmap);
    if (mesh.Vertices.size() != static_cast<std::size_t>(mesh.VertexCount) ||
        mesh.Faces.size() != static_cast<std::size_t>(mesh.FaceCount))
        __builtin_trap();
    for (const TMeshFace& face : mesh.Faces)
        for (const std::int32_t c : face.Corners)
            if (c < 0 || c >= mesh.VertexCount) __builtin_trap();
    return 0;
}
