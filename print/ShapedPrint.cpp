/*
 * Makes a print that is cut, lowered or tiled. MakeShapedPrint works on its own copy of the
 * request, triangulates the whole map once and cuts that one surface into tiles, so that
 * neighbouring tiles come from the same triangles. Pieces carries the surface, the frame and the
 * growing result from tile to tile, and AddPiece takes each tile from cut to file. The order of
 * the first steps is binding: the framing is taken from the request as CutCells leaves it, and
 * LowerCells then adjusts range and framing together before the mesher runs.
 */
#include "print/PieceSolid.h"
#include "print/PrintStages.h"
#include "raster/ClipShape.h"
#include "surface/MissingCells.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

using Kind = PrintError::Kind;
using namespace printstages;

// Heights as floats, a grey picture's colours kept apart from them.
void HeightsAsFloats(HeightSource& source) {
    // Heights already held as floats are left alone, so CutCells and LowerCells may both call this
    // and the second call does nothing.
    if (!source.field.z.empty()) return;
    if (source.grey) {
        // The colours are copied before the bytes are let go below. A byte of 200 becomes the
        // colour {200, 200, 200} and the height 200, and a later pit or drop then alters the
        // height alone.
        source.colours.reserve(source.field.bytes.size());
        for (const std::uint8_t b : source.field.bytes) source.colours.push_back({b, b, b});
        source.grey = false;
    }
    source.field.z.assign(source.field.bytes.begin(), source.field.bytes.end());
    source.field.bytes = {};
}

// The cells the polygon and --below leave without a height, and the range of those kept.
void CutCells(PrintRequest& request) {
    const PrintShape& shape = request.shape;
    HeightSource& source = request.source;
    const int w = source.field.width, h = source.field.height;
    // A mask of width 0 stands for a map with no missing cells, so the cutting starts from one
    // with every cell valid.
    CellMask mask = source.valid.Width() == 0 ? CellMask(w, h, true) : source.valid;
    if (shape.clipPath) {
        CellMask inside;
        try {
            inside = ClipMask(source.name, *shape.clipPath, w, h);
        } catch (const ClipError& error) {
            throw PrintError(Kind::Clip, error.what());
        }
        // The mask is only cleared here, so a cell that was already missing stays missing inside
        // the polygon.
        inside.ForEachInvalid([&](int x, int y) { mask.Clear(x, y); });
    }
    // Starts inverted, so the first kept cell sets both ends. With no cell kept it stays inverted,
    // and the count below throws before it is used.
    HeightRange range{std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest()};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!mask.Valid(x, y)) continue;
            const float z = source.field.At(x, y);
            if (shape.below && z <= *shape.below) {
                mask.Clear(x, y);
                continue;
            }
            range = {std::min(range.low, z), std::max(range.high, z)};
        }
    if (mask.CountValid() == 0)
        throw PrintError(Kind::NothingLeft, "no cell keeps a height: every one is outside the "
                                            "polygon or at or below the height given");
    // Cells without a height become a pit a relief deep, which the mesher cannot bridge within
    // any bound: it puts vertices along the outline, and the triangles left out there are thin.
    HeightsAsFloats(source);
    // With kept heights from 100 to 400 the pit lies at -200; on a flat map at 100 it lies at 99,
    // the 1 keeping it below the map. Bytes could not hold such values, hence the conversion just
    // above.
    const float pit = static_cast<float>(range.low - std::max(Span(range), 1.0));
    mask.ForEachInvalid([&](int x, int y) {
        source.field.z[std::size_t(y) * std::size_t(w) + std::size_t(x)] = pit;
    });
    source.valid = std::move(mask);
    // The range leaves the pit out, so the print's vertical scale follows the kept cells alone.
    source.range = range;
}

// The cells at or below the height given lowered by the millimetres given, in the map's units
// at the print's vertical scale: the rest of the print stands as high above its base as before,
// those cells that much lower, and the relief grows by as much.
void LowerCells(PrintRequest& request, Framing& framing) {
    if (!request.shape.lowerBelow) return;
    const auto [level, mm] = *request.shape.lowerBelow;
    HeightSource& source = request.source;
    const double span = Span(source.range);
    if (span > 0 && !(framing.frame.reliefMm > 0))
        throw PrintError(Kind::BadRequest, "lowering cells needs a relief above 0");
    // Millimetres turned into map units: with heights 100 to 400 printed 30 mm high, lowering by 2
    // mm takes off 2 * 300 / 30 = 20 units. A flat map has no such ratio, so its cells drop by one
    // unit and the relief below takes the millimetres directly.
    const double drop = span > 0 ? mm * span / framing.frame.reliefMm : 1;
    HeightsAsFloats(source);
    float low = source.range.low;
    for (int y = 0; y < source.field.height; ++y)
        for (int x = 0; x < source.field.width; ++x) {
            float& z =
                source.field.z[std::size_t(y) * std::size_t(source.field.width) + std::size_t(x)];
            // Missing cells keep their pit value, which must not pull low down with it.
            if (!source.HasHeight(x, y) || z > level) continue;
            z = static_cast<float>(z - drop);
            low = std::min(low, z);
        }
    // low is unchanged where no cell was at or below level; the framing and the error bound then
    // stay as they were.
    if (low == source.range.low) return;
    const double grown = double(source.range.high) - low;
    // In the example above the range grows from 300 to 320 units. maxError times 300 / 320 keeps
    // its product with the range, and the relief becomes 30 * 320 / 300 = 32 mm, still 0.1 mm a
    // unit.
    request.maxError *= span > 0 ? span / grown : 1;
    framing.frame.reliefMm =
        span > 0 ? framing.frame.reliefMm * grown / span : framing.frame.reliefMm + mm;
    source.range.low = low;
}

// What the tiles share. The references are to objects of MakeShapedPrint, which must outlive this;
// together is filled only where a format is asked and the tiles go into one file.
struct Pieces {
    PrintResult& result;
    const PrintRequest& request;
    const SurfaceMesh& surface;
    PieceFrame frame;
    std::vector<TWriteMesh> together;
};

// Each entry of mesh.source is an index into top.points, so this must run before AddPiece empties
// source.
std::vector<TPrintColour> PieceColours(const Pieces& pieces, const PrintMesh& mesh,
                                       const TileTop& top) {
    const HeightSource& source = pieces.request.source;
    // An absent format does not equal Stl, so a mesh returned without a file still gets its
    // colours.
    if (pieces.request.format == TMeshFormat::Stl) return {};
    std::vector<TPrintColour> colours;
    colours.reserve(mesh.positions.size());
    for (const std::int32_t s : mesh.source) {
        const CutPoint& p = top.points[std::size_t(s)];
        // A cut point may fall between samples, so the nearest one gives the colour: x = 12.4
        // takes column 12.
        const int x = std::clamp(int(std::lround(p.X())), 0, source.field.width - 1);
        const int y = std::clamp(int(std::lround(p.Y())), 0, source.field.height - 1);
        colours.push_back(source.HasColours() ? source.Colour(x, y)
                                              : RampColour(source.range, static_cast<float>(p.z)));
    }
    return colours;
}

// The tile's mesh, closed and moved as asked, filed with its file or kept whole.
void AddPiece(Pieces& pieces, int column, int row, const TileRect& rect,
              const std::vector<std::int32_t>& candidates) {
    const PrintRequest& request = pieces.request;
    const TileTop top = CutTile(pieces.surface, rect, candidates);
    // A tile with nothing left adds no piece, so there can be fewer pieces than columns x rows;
    // column and row tell which they are.
    if (top.triangles.empty()) return;
    PrintMesh mesh;
    try {
        mesh = FramePiece(top, pieces.frame);
    } catch (const std::invalid_argument& error) {
        throw PrintError(Kind::BadRequest, error.what());
    }
    // Checked before the extent is taken, where std::max would pass over a NaN unnoticed.
    for (const auto& p : mesh.positions)
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
            throw PrintError(Kind::Geometry, "the map's cells and heights give the print "
                                             "positions that are not finite numbers");
    if (request.solid) ClosePiece(mesh, !request.shape.CutsCells());
    DropUnusedPositions(mesh);
    // The report's extent is the whole set's, as the tiles fit together.
    for (const auto& p : mesh.positions)
        for (std::size_t k = 0; k < 3; ++k)
            pieces.result.extentMm[k] = std::max(pieces.result.extentMm[k], double(p[k]));
    // Centred only once the extent is taken, since this moves the tile from its place in the set.
    if (request.shape.centred) CentrePiece(mesh);
    // Colours and counts are taken here because the branches below move the mesh away.
    std::vector<TPrintColour> colours = PieceColours(pieces, mesh, top);
    pieces.result.triangles += std::int64_t(mesh.triangles.size());
    pieces.result.vertices += std::int64_t(mesh.positions.size());
    PrintPiece piece;
    piece.column = column;
    piece.row = row;
    // These indices point into top, which ends with this call.
    mesh.source = {};
    if (request.format && request.shape.oneFile)
        pieces.together.push_back(PrintWriteMesh(std::move(mesh), colours));
    else if (request.format)
        piece.bytes = Encoded(std::move(mesh), colours, *request.format);
    else {
        piece.mesh = std::move(mesh);
        piece.colours = std::move(colours);
    }
    // Filed in the one-file case too, without bytes of its own, so AddPieces can tell an empty
    // print by its pieces.
    pieces.result.pieces.push_back(std::move(piece));
}

void AddPieces(Pieces& pieces) {
    const PrintShape& shape = pieces.request.shape;
    std::vector<int> xs, ys;
    try {
        xs = TileLines(pieces.surface.width, shape.columns);
        ys = TileLines(pieces.surface.height, shape.rows);
    } catch (const std::invalid_argument&) {
        throw PrintError(Kind::BadRequest, "more tiles than the map has cells across or down");
    }
    if (shape.tile && (shape.tile->first > shape.columns || shape.tile->second > shape.rows))
        throw PrintError(Kind::BadRequest, "the tile asked for is not among the tiles");
    // The lists run row by row: with 3 columns, column 2 of row 2 is entry 1 * 3 + 1 = 4.
    const auto candidates = TrianglesByTile(pieces.surface, xs, ys);
    for (int r = 1; r <= shape.rows; ++r)
        for (int c = 1; c <= shape.columns; ++c)
            if (!shape.tile || *shape.tile == std::pair{c, r})
                AddPiece(pieces, c, r,
                         {xs[std::size_t(c - 1)], xs[std::size_t(c)], ys[std::size_t(r - 1)],
                          ys[std::size_t(r)]},
                         candidates[std::size_t(r - 1) * std::size_t(shape.columns) +
                                    std::size_t(c - 1)]);
    if (pieces.result.pieces.empty())
        throw PrintError(Kind::NothingLeft, "no cell of the tiles asked for keeps a height");
}

} // namespace

// Taken by value because the heights, mask, range and error bound are rewritten in it.
PrintResult MakeShapedPrint(PrintRequest request) {
    if (request.shape.CutsCells()) CutCells(request);
    Framing framing = FramingOf(request);
    LowerCells(request, framing);
    if (request.solid && !(framing.frame.baseMm > 0))
        throw PrintError(Kind::BadRequest, "a solid's base must be above 0");
    PrintResult result;
    TriangulateReport report;
    // Cut along the tiles, its floats are not measured again after writing: no margin is kept.
    SurfaceMesh surface = SurfaceOf(request, report, 0.0);
    // The pit was meshed along with the rest; its triangles go first, then the vertices no
    // triangle uses any longer.
    if (request.solid && request.shape.CutsCells()) {
        DropTrianglesOnMissingCells(surface, request.source.valid);
        DropUnusedVertices(surface);
    }
    Measure(result, report, request.source.range, framing);
    const HeightField& field = request.source.field;
    // 1 is for square cells. With 101 x 51 samples and a width of 100 mm, square cells give a
    // depth of 50 mm, so a depthMm of 60 makes the stretch 1.2.
    double stretch = 1;
    if (framing.scale)
        stretch = framing.scale->depthMm /
                  (framing.frame.widthMm * (field.height - 1) / (field.width - 1));
    Pieces pieces{
        result,
        request,
        surface,
        PieceFrame{framing.frame, request.source.range, field.width, field.height, stretch},
        {}};
    AddPieces(pieces);
    if (!pieces.together.empty()) {
        try {
            result.bytes = EncodeThreeMfObjects(pieces.together);
        } catch (const std::runtime_error& error) {
            throw PrintError(Kind::Encoding, error.what());
        }
    }
    // A 1 x 1 print with tile set counts as tiled and keeps its entry in pieces. Otherwise there
    // is exactly one piece, since AddPieces throws when none was made.
    if (!request.shape.Tiled()) {
        PrintPiece& whole = result.pieces.front();
        result.bytes = std::move(whole.bytes);
        result.mesh = std::move(whole.mesh);
        result.colours = std::move(whole.colours);
        result.pieces.clear();
    }
    result.notices = NoticesOf(request, framing);
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - request.start).count();
    return result;
}
