#pragma once

#include "app/CommandLine.h"

// The mesh's format, by the output's suffix or --format, against what the export writes: the
// grid in its formats, the print in its own. A print's format asked of the grid's export is
// refused with the options that make the print mesh. Throws the usage failure (exit 2).
void CheckMeshFormat(const TCommandLine& run);
