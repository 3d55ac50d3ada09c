#pragma once

// --export's print in tiles or cut to a shape: the request's shape from the command line, the
// tiles' files, and what the library's refusals of a shape are in the user's words.

#include "app/CommandLine.h"
#include "print/Print.h"

// The shape the options ask for, into the request: tiles as files named with %c and %r, or as
// the objects of one 3MF when the name has neither. Throws a TModeFailure of status 2 for tiles
// that have no name of their own.
void ShapeRequest(const TCommandLine& options, PrintRequest& request);

// Writes each tile of a tiled print to its file (or the one tile asked for, or the one 3MF);
// false for a print without tiles, which is written as ever.
bool WritePieces(const TCommandLine& options, PrintResult& result);

// A refusal of the print's shape, as a TModeFailure of status 1.
[[noreturn]] void FailShape(const TCommandLine& options, const PrintError& error);
