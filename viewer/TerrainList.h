#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

class QObject;
class QOpenGLContext;
class TGLMesh1;

// Draws a mesh by replaying an OpenGL display list compiled from one call of its Draw, so a
// paint sends one glCallList instead of every triangle. A list belongs to the context it was
// compiled in; each context gets its own, recompiled on the first draw after anything that
// changes what Draw sends (the mesh object, its geometry revision, DrawMode, Smooth, UseColors,
// UseTexCoords) and deleted when that context goes away. State outside Draw (lighting, the
// matrices) is read at replay, so it never makes a list stale.
class TerrainList {
public:
    TerrainList();
    ~TerrainList();
    TerrainList(const TerrainList&) = delete;
    TerrainList& operator=(const TerrainList&) = delete;

    // Sends what mesh.Draw() would send to the current context. Needs a current context; where
    // Qt knows of none (a bare EGL context) it draws directly, since there is nothing to tie a
    // list's lifetime to.
    void Draw(const TGLMesh1& mesh);

    // How many lists have been compiled in this process, by every TerrainList: for tests and
    // benchmarks, which count compilations rather than time them.
    static std::uint64_t Compilations() { return compilations; }

    // When set, every Draw calls mesh.Draw() directly and no list is compiled or replayed; the
    // lists already compiled stay. Lets tests and benchmarks compare the two paths.
    static inline bool DrawDirectly = false;

    // When set, the next compilation records nothing and counts as failed, as one the GL cut short
    // with GL_OUT_OF_MEMORY would; the flag then clears. Lets tests reach the fallback that a real
    // GL does not fail on demand.
    static inline bool FailNextCompile = false;

private:
    // Everything Draw's output depends on.
    struct Key {
        const TGLMesh1* mesh = nullptr;
        std::uint64_t revision = 0;
        std::uint32_t drawMode = 0;
        std::uint8_t smooth = 0, useColors = 0, useTexCoords = 0;
        bool operator==(const Key&) const = default;
    };
    struct Entry {
        Key key;
        bool compiled = false; // the key has been seen: list holds it, or failed says why not
        std::uint32_t list = 0;
        bool failed = false; // compiling this key failed; draw directly until the key changes
    };

    static Key KeyOf(const TGLMesh1& mesh);
    Entry& EntryFor(QOpenGLContext* context);
    void Compile(Entry& entry, const TGLMesh1& mesh);
    void Forget(QOpenGLContext* context);

    std::unordered_map<QOpenGLContext*, Entry> entries;
    // Receives the contexts' destruction signals; going first, it takes those connections along.
    std::unique_ptr<QObject> watcher;
    static inline std::uint64_t compilations = 0;
};
