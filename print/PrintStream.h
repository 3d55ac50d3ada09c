#pragma once

// Inside print/: a print written to its file as the mesher finishes its tiles, each tile let go
// once written, so that what is held is the map and the tiles in flight, not the mesh.

#include "print/PrintParts.h"

// The print of request.stream's format (STL, PLY or OBJ), byte for byte the file MakePrint
// encodes whole, written to request.stream. Throws as MakePrint does, and PrintError Writing
// where the file or a scratch file cannot be written.
PrintResult StreamPrint(const PrintRequest& request, const print_parts::Framing& framing);
