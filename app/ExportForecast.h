#pragma once

#include "app/CommandLine.h"
#include "print/Print.h"

// What the print export says before the work, from the print's forecast (print/Forecast.h):
// one line where the bound is finer than the map's height step, naming the smallest bound that
// does not trace the steps; one line with the triangles and the file size to expect where they
// are many. Neither stops the export. A 3MF or GLB print, which its library holds whole, that
// would not fit in the memory left is refused as a TModeFailure of status 1, before the work.
void ForetellPrint(const TCommandLine& options, const PrintRequest& request);
