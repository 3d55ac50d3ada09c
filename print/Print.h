#pragma once

// The print mesh of a map: the whole height source meshed at full resolution within an error
// bound (or a triangle cap), in millimetres with Z up (surface/Solid.h's PrintFrame), at the
// ground's true scale where the map has one, closed into a solid on request, coloured, and
// encoded as a file. Pictures and rasters take the same path.

#include "meshio/MeshFormat.h"
#include "meshio/WriteMesh.h"
#include "print/Shape.h"
#include "raster/TrueScale.h"
#include "source/HeightSource.h"
#include "surface/Solid.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A file being written (files/OutputFile.h's TOutputFill): its descriptor, whether it may be
// written again where already written, and a folder for scratch files while it is made (the
// file's own, which has room for it; empty for the temporary folder).
struct PrintStream {
    int fd = -1;
    bool seekable = false;
    std::string scratchFolder;
};

// Whether a print in the format can be streamed: STL, PLY and OBJ.
bool StreamedFormat(TMeshFormat format);

// The stages of the work, as each begins.
enum class PrintStage {
    Meshing,   // the surface within the bound
    Measuring, // the error on the file's floats
    Encoding,  // the file's bytes
};

struct PrintRequest {
    // Taken over: its arrays are let go before the file is encoded.
    HeightSource source;
    // The largest distance allowed between a sample and the surface, as a fraction of the
    // source's height range; 0 with only a cap.
    double maxError = 0;
    std::int64_t maxTriangles = 0; // the surface's cap; 0 for none
    // A solid: walls down to z = 0 and a bottom, cells without a height at its base. A surface
    // leaves out the triangles on cells without a height.
    bool solid = false;
    // The print's width, relief, base and whether it is inverted. Where the source has a ground
    // scale, the relief is the true scale's times zExaggeration unless reliefGiven, and the rows
    // are spaced at the ground's scale.
    PrintFrame frame;
    double zExaggeration = 1;
    bool reliefGiven = false;
    bool exaggerationGiven = false;
    // Cut along a polygon, the sea left out or lowered, split into tiles (print/Shape.h).
    PrintShape shape;
    // The file made; none to have the mesh itself.
    std::optional<TMeshFormat> format;
    // Where set, for STL, PLY and OBJ: the file is written there as it is made, and the result
    // holds no bytes; the mesh is never held whole.
    const PrintStream* stream = nullptr;
    // The mesher's threads; 0 takes as many as the CPUs the process may use. The print does
    // not depend on it.
    int threads = 0;
    // Called on the calling thread as each stage begins, where given.
    std::function<void(PrintStage)> onStage;
    // Where the result's seconds count from: by default, when the request was made.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// What a caller is to tell about how the request was taken.
enum class PrintNotice {
    ExaggerationWithoutScale, // an exaggeration given for a map with no ground scale: not used
    ExaggerationUnderRelief,  // an exaggeration given with the relief, which sets it: not used
};

struct PrintResult {
    // The file, where the request named a format.
    std::string bytes;
    // Otherwise the mesh (its source indexes let go) and a colour for each of its positions: a
    // picture's pixel, a raster's height on the "terrain" ramp.
    PrintMesh mesh;
    std::vector<TPrintColour> colours;
    // Of the print: its triangles and positions, walls and bottom included.
    std::int64_t triangles = 0;
    std::int64_t vertices = 0;
    // The surface's largest vertical error, over every sample under it, measured on the
    // positions as the file holds them (floats), and its root-mean-square error over every sample
    // of the source, as fractions of the relief (0 for a flat map) and in millimetres.
    double maxError = 0;
    double rmsError = 0;
    double maxErrorMm = 0;
    double rmsErrorMm = 0;
    double reliefMm = 0; // the relief printed
    // The print's extent, width x depth x height in millimetres: its positions' largest x, y, z
    // (the smallest are 0, but z of a surface, which starts at the base).
    std::array<double, 3> extentMm{};
    // Of a print streamed to its file (PrintRequest::stream): the file's size in bytes.
    std::uint64_t streamedBytes = 0;
    // The scale, where the source has a ground scale.
    std::optional<PrintScale> scale;
    double seconds = 0; // from the request's start to the result
    std::vector<PrintNotice> notices;
    // A tiled print's tiles, in rows from the first, each with its file or its mesh; the figures
    // above are of them all. Where they make one file (PrintShape's oneFile), bytes holds it.
    std::vector<PrintPiece> pieces;
};

// Why a print could not be made. what() is one line in English; kind lets a caller say it in
// its own words.
class PrintError : public std::runtime_error {
public:
    enum class Kind {
        TooSmall,         // fewer than 2 columns or rows
        Scale,            // the ground scale gives no print (what() says why)
        ImplausibleScale, // the ground scale is beyond any print's (TrueScale's ImplausibleScale)
        Geometry,         // the map's cells and heights give positions that are not finite numbers
        BadRequest,       // a bound, cap or frame out of its range (what() says which)
        Encoding,         // the mesh cannot be written in the format (what() says why)
        Writing,          // a streamed file cannot be written (code() says why)
        Clip,             // the polygon cuts no print out of the map (what() says why)
        NothingLeft,      // no cell keeps a height above --below's
    };
    PrintError(Kind errorKind, const std::string& message, int errorCode = 0)
        : std::runtime_error(message), kind(errorKind), code(errorCode) {}
    Kind kind;
    int code; // Writing's errno
};

// Makes the print the request describes. Throws PrintError, or std::bad_alloc when memory runs
// out.
PrintResult MakePrint(PrintRequest request);
