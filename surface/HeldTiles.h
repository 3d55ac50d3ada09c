#pragma once

// A small field meshed whole before any of it is handed on: Triangulate's choice between the
// first tiles and the wider ones made with both meshes held, the wider one started with the
// first, so that a small map's export takes about as long as its slower mesh and not the two.

#include "surface/Mesher.h"

#include <functional>

// Whether TriangulateHeld takes the field with these options: tiles, no cap, and at most
// 2^20 samples (the two meshes of such a field are a few tens of megabytes at the most).
bool HeldField(const HeightField& field, const TriangulateOptions& options);

// For a field HeldField takes: the tiles of the mesh Triangulate keeps (the first mesh's, or
// the wider tiles' where WiderTileSize gives them and they have fewer triangles), each given to
// prepare on the thread that meshed it and then to finished on the calling thread, in order,
// exactly as TriangulateTiles hands that mesh's tiles. The tiles of the first widening are meshed
// alongside the first where the threads are at least twice as many as they and the first tile
// made, times the tiles, is few enough triangles to be meshed again; they are stopped as soon as
// the first mesh's count shows they are not wanted. Throws as TriangulateTiles does, once every
// thread has stopped.
void TriangulateHeld(const HeightField& field, const TriangulateOptions& options,
                     const SurfaceTileSink& finished,
                     const std::function<void(SurfaceTile&)>& prepare = {});
