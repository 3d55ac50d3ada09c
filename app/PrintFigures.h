#pragma once

// What the export says of a print besides its mesh's figures: the stage under way, the print's
// size and its file's, and a warning where the relief is beyond what anyone prints.

#include "print/Print.h"

#include <QString>

#include <cstddef>
#include <optional>

// The stage, for the progress line.
QString StageText(PrintStage stage);
QString ReadingText();
QString WritingText();

// "; 100 × 80 × 12 mm, 3.1 MiB": the print's width, depth and height and the file's size.
QString ExtentText(const PrintResult& result, std::size_t fileBytes);

// A relief more than five times the print's width, or over 1 m: heights that are not in the
// unit the map's cells are, most likely. The warning names --height-mm.
std::optional<QString> ReliefWarning(const PrintResult& result);
