#pragma once

#include "app/CommandLine.h"

// The command-line modes: each builds the terrain the options describe, as the window would,
// writes one file and returns the exit code: 0 done, 1 the map could not be loaded or the file
// not written (a message on stderr, no file left). argc and argv are the program's, for the
// application object.

#include "offscreen/Offscreen.h"

// One frame of the shared scene as the window's view of size device pixels would draw it, on
// the GL given; with a light, GL_LIGHT0 is placed towards it in the terrain's frame.
OffscreenResult RenderSceneFrame(QSize size, OffscreenGL gl = OffscreenGL::Automatic,
                                 const std::optional<TVector3f>& light = std::nullopt);

// Draws one frame with the window's context settings, render state and paint, off the screen,
// and writes it as PNG; with --turntable, the turn's frames (app/Turntable.h).
int RunRender(const TCommandLine& options, int& argc, char** argv);

// Writes the terrain's mesh as OBJ, PLY or STL, by the output's extension.
int RunExport(const TCommandLine& options, int& argc, char** argv);
