#include "viewer/TerrainList.h"

#include "mesh/Mesh.h"

#include <QGuiApplication>
#include <QObject>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QThread>

#include <GL/gl.h>

#include <utility>

namespace {

// Measured on Mesa's llvmpipe at 255 x 255 in a 1280 x 986 view (scripts/bench.sh): replaying
// filled triangles takes 20-40% less time than sending them and comes within a few per cent of a
// vertex buffer, because the list merges them into one draw. A line loop stays one primitive per
// triangle: outlines replayed no faster (within the noise at 1, 2 and 8 renderer threads) and the
// list would hold some 20 MiB more, so they are drawn directly.
bool ReplayPays(const TGLMesh1& mesh) {
    return mesh.DrawMode != GL_LINE_LOOP;
}

// Errors raised before the compilation are not the compilation's. A GL with no current context
// may keep answering with an error, hence the bound.
void DiscardPendingErrors() {
    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Deletes a list of a context that is about to go. The context is not current then, so it is made
// current on a surface of its own for the call, and whatever was current is restored. Without
// the application or off its thread no surface can be made; the list then goes with its share
// group.
void DeleteListOf(QOpenGLContext* context, GLuint list) {
    if (QOpenGLContext::currentContext() == context) {
        glDeleteLists(list, 1);
        return;
    }
    if (!qGuiApp || QThread::currentThread() != qGuiApp->thread()) return;
    QOpenGLContext* const previous = QOpenGLContext::currentContext();
    QSurface* const previousSurface = previous ? previous->surface() : nullptr;
    QOffscreenSurface surface;
    surface.setFormat(context->format());
    surface.create();
    if (surface.isValid() && context->makeCurrent(&surface)) {
        glDeleteLists(list, 1);
        context->doneCurrent();
    }
    if (previous && previousSurface) previous->makeCurrent(previousSurface);
}

} // namespace

TerrainList::TerrainList() = default;

TerrainList::~TerrainList() = default;

TerrainList::Key TerrainList::KeyOf(const TGLMesh1& mesh) {
    return {&mesh,       mesh.GeometryRevision, mesh.DrawMode,
            mesh.Smooth, mesh.UseColors,        mesh.UseTexCoords};
}

TerrainList::Entry& TerrainList::EntryFor(QOpenGLContext* context) {
    const auto found = entries.find(context);
    if (found != entries.end()) return found->second;
    // Made on first use: the program's list is a static, made before the application.
    if (!watcher) watcher = std::make_unique<QObject>();
    // Direct: the slot must run while the context still exists, before its lists die with it.
    QObject::connect(
        context, &QOpenGLContext::aboutToBeDestroyed, watcher.get(),
        [this, context] { Forget(context); }, Qt::DirectConnection);
    return entries[context];
}

void TerrainList::Forget(QOpenGLContext* context) {
    const auto found = entries.find(context);
    if (found == entries.end()) return;
    if (found->second.list != 0) DeleteListOf(context, found->second.list);
    entries.erase(found);
}

void TerrainList::Compile(Entry& entry, const TGLMesh1& mesh) {
    entry.key = KeyOf(mesh);
    entry.compiled = true;
    entry.failed = false;
    if (entry.list == 0) entry.list = glGenLists(1);
    if (entry.list == 0) {
        entry.failed = true;
        return;
    }
    const bool simulatedFailure = std::exchange(FailNextCompile, false);
    DiscardPendingErrors();
    glNewList(entry.list, GL_COMPILE);
    if (!simulatedFailure) mesh.Draw();
    glEndList();
    ++compilations;
    // Out of memory (or any other error) leaves a list that may hold part of the terrain; it is
    // not replayed, and the terrain is drawn directly until what Draw sends changes.
    if (glGetError() != GL_NO_ERROR || simulatedFailure) {
        glDeleteLists(entry.list, 1);
        entry.list = 0;
        entry.failed = true;
    }
}

void TerrainList::Draw(const TGLMesh1& mesh) {
    if (DrawDirectly) return mesh.Draw();
    QOpenGLContext* const context = QOpenGLContext::currentContext();
    if (!context) return mesh.Draw();
    Entry& entry = EntryFor(context);
    if (mesh.FaceCount <= 0 || !ReplayPays(mesh)) {
        // Nothing to keep: a list made for other geometry or options would only hold memory.
        if (entry.list != 0) glDeleteLists(entry.list, 1);
        entry = Entry{};
        return mesh.Draw();
    }
    if (!entry.compiled || !(entry.key == KeyOf(mesh))) Compile(entry, mesh);
    if (entry.failed) return mesh.Draw();
    glCallList(entry.list);
}
