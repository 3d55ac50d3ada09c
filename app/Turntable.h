#pragma once

#include "app/CommandLine.h"
#include "mesh/Mesh.h"
#include "render/Terrain.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

// --render --turntable: N frames of one turn about the vertical axis, drawn on this thread's one
// GL context while other threads encode the frames before them, written as a file per frame or
// as one looping animated WebP.

// The turntable's frames become files here, through the program's one file writer (so a failure
// leaves no partial file). Empty on success, else the message. Safe to call from any thread.
QString WriteFrameFile(const QString& path, const QByteArray& bytes);

// What finishes a terrain whose relief is still being computed, once the GL has started: it may
// change the terrain's colours and the view it is drawn in, and throw what stops the turntable.
using TFinishTerrain = std::function<void(TView& view)>;

// Draws the turntable the options describe of the terrain, turning the view's spin, and writes it;
// needs the application object the offscreen GL asks for. Returns 0 when written; throws
// TModeFailure when not drawn or not written (no frame and no partial file left). Given a
// finish, the terrain is drawn once unseen as soon as the GL has started (its first drawing
// costs the most), then finished, then drawn frame by frame; what finish throws is thrown here.
int RunTurntable(const TCommandLine& options, const TGLMesh1& terrain, const TView& view,
                 const TFinishTerrain& finish = {});
