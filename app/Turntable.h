#pragma once

#include "app/CommandLine.h"
#include "mesh/Mesh.h"
#include "render/Terrain.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// --render --turntable: N frames of one turn about the vertical axis, drawn on this thread's one
// GL context while other threads encode the frames before them, written as a file per frame or
// as one looping animated WebP.

// The turntable's frames become files here, through the program's one file writer (so a failure
// leaves no partial file). Empty on success, else the message. Safe to call from any thread.
QString WriteFrameFile(const QString& path, const QByteArray& bytes);

// The toolkit's name of a frame format ("png", "jpg", "bmp", "webp").
const char* ImageFormatName(TFrameFormat format);

// Draws the turntable the options describe of the terrain, turning the view's spin, and writes it;
// needs the application object the offscreen GL asks for. Returns 0 when written; throws
// TModeFailure when not drawn or not written (no frame and no partial file left).
int RunTurntable(const TCommandLine& options, const TGLMesh1& terrain, const TView& view);
