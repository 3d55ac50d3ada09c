#pragma once

#include "app/CommandLine.h"

// --export: the terrain's grid as OBJ, PLY or STL, by the output's extension; with a print option
// the whole map's error-bounded print mesh, also as 3MF or GLB. Needs a QCoreApplication. Returns
// 0 when written; throws TModeFailure (status 1 the map could not be loaded or the file not
// written, 2 a bad argument) or what the writers throw, with no file left.
int RunExport(const TCommandLine& options);
