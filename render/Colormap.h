#pragma once

#include "mesh/Mesh.h"

#include <QStringList>

#include <optional>

// Colour ramps by height for the command-line frames. Each ramp is matplotlib's colormap of the
// same name, looked up as matplotlib looks it up: a table of 256 colours, position t in [0, 1]
// taking entry floor(256 t), t = 1 the last. The window never uses them: its colours are the
// pixels'.

// The ramps' names, in the order --colormap list prints them.
QStringList ColormapNames();

// The colour at t (clamped to [0, 1]) of the ramp called name, or nothing for an unknown name.
std::optional<TColor3f> ColormapColor(const QString& name, double t);

// Gives every vertex of mesh the colour of the ramp at its height, from the lowest vertex (0) to
// the highest (1); a mesh of one height takes the ramp's first colour. False, and the mesh as it
// was, for an unknown name.
bool ApplyColormap(TGLMesh1& mesh, const QString& name);
