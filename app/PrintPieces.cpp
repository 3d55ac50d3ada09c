/*
 * Carries the tile and clip options of a print from the command line to its files. ShapeRequest
 * settles whether the tiles become separate files or one 3MF, WritePieces stores the tiles that
 * came back, and FailShape words a refusal. The placeholders in the output name link the first
 * two: ShapeRequest looks for them, and WritePieces fills them in.
 */
#include "app/PrintPieces.h"

#include "app/Bilingual.h"
#include "app/ModeOutput.h"
#include "app/SaidDetail.h"
#include "files/FileName.h"
#include "files/OutputFile.h"

namespace {

bool Named(const std::string& path) {
    return path.find("%c") != std::string::npos || path.find("%r") != std::string::npos;
}

// The tile's file: %c its column, %r its row, each from 1.
std::string TilePath(std::string path, int column, int row) {
    // Replaces each placeholder wherever it stands: "a%c_%r.stl" for column 2, row 3 becomes
    // "a2_3.stl". A % before anything else, or at the very end, is kept.
    for (std::size_t at = 0; (at = path.find('%', at)) != std::string::npos;) {
        const char what = at + 1 < path.size() ? path[at + 1] : '\0';
        if (what != 'c' && what != 'r') {
            ++at;
            continue;
        }
        const std::string number = std::to_string(what == 'c' ? column : row);
        path.replace(at, 2, number);
        at += number.size();
    }
    return path;
}

} // namespace

void ShapeRequest(const TCommandLine& options, PrintRequest& request) {
    request.shape = options.print.shape;
    const PrintShape& shape = request.shape;
    // The shape is already copied, so a print without tiles, or with one tile picked, goes on with
    // it unchanged.
    if (!shape.Tiled() || shape.tile) return;
    const bool toOut = ToStandardOutput(options);
    const bool named = !toOut && Named(OutputPath(options));
    // Needs request.format to be set by now. Standard output has no name to fill in, so a full set
    // of tiles goes there only as 3MF.
    request.shape.oneFile = !named && request.format == TMeshFormat::ThreeMf;
    if (!named && !request.shape.oneFile)
        throw TModeFailure{2,
                           Say("для --tiles нужно имя файла с %c и %r (столбец и ряд плитки) или "
                               "один файл .3mf",
                               "--tiles needs a file name with %c and %r (the tile's column and "
                               "row) or one .3mf file"),
                           {}};
}

bool WritePieces(const TCommandLine& options, PrintResult& result) {
    if (result.pieces.empty()) return false;
    // Non-empty bytes win over the pieces and go out as one output; without them, standard output
    // gets the first piece.
    if (!result.bytes.empty() || ToStandardOutput(options)) {
        WriteOutput(options, result.bytes.empty() ? result.pieces.front().bytes : result.bytes);
    } else {
        for (const PrintPiece& piece : result.pieces)
            WriteOutputFile(TilePath(OutputPath(options), piece.column, piece.row), piece.bytes);
    }
    result.bytes = {};
    result.pieces = {};
    return true;
}

void FailShape(const TCommandLine& options, const PrintError& error) {
    const QString shown = DisplayFileName(options.scene.map);
    const QString what = SaidDetail(QString::fromStdString(error.what()));
    if (error.kind == PrintError::Kind::NothingLeft)
        Fail(QStringLiteral("%1: %2").arg(
            shown, Say("ни у одной клетки не осталось высоты: все вне многоугольника или не выше "
                       "заданной высоты",
                       error.what())));
    const QString clip =
        options.print.shape.clipPath
            ? DisplayFileName(QString::fromStdString(*options.print.shape.clipPath))
            : QString();
    // One arg call takes all three strings, so a "%2" inside a file name is not mistaken for a
    // placeholder.
    Fail(Say("Нельзя вырезать «%1» по «%2»: %3", "Cannot cut \"%1\" along \"%2\": %3")
             .arg(shown, clip, what));
}
