#pragma once

#include <QString>

#include <future>
#include <optional>
#include <string>

class QWidget;

// The desktop id: the desktop entry's name, the icon's, the metainfo's, and the window's class.
inline constexpr char DesktopId[] = "org.koberan.Landscape3D";

// Before any Qt application object exists, for every mode: the toolkit and Mesa keep no shader
// cache on disk for this process (Mesa's as the user chose, when they set its switch).
void PrepareProcess();

// The window's runtime folder where the session names none (XDG_RUNTIME_DIR unset): the
// toolkit would make $TMPDIR/runtime-$USER and leave it behind. The user's own /run/user/UID
// where it is theirs alone; otherwise a private folder made in TMPDIR for this run and removed
// with this object. Where XDG_RUNTIME_DIR is set, nothing changes.
class TRuntimeFolder {
public:
    TRuntimeFolder();
    ~TRuntimeFolder();
    TRuntimeFolder(const TRuntimeFolder&) = delete;
    TRuntimeFolder& operator=(const TRuntimeFolder&) = delete;

private:
    std::string made; // the folder made for this run, if one was
};

// The window mode's set-up once the application object exists: the toolkit's own texts (file
// dialog, message-box buttons) in the user's language where Qt has a translation for it, the
// layout left to right as the Russian interface is, and the program's icon on every window.
void PrepareDesktop();

// Whether the platform gives the scene's GL context (as SceneContextAvailable asks: an offscreen
// surface of SceneSurfaceFormat(), a context made current on it), asked on a thread of its own
// from the moment this is made, once the application object exists. The GL driver's start (its
// libraries and the renderer's threads, with the surface; then the context), which every GL window
// pays before it is mapped, goes on while the window is being made. Where no thread can be had,
// the questions are asked on the caller's.
class TContextProbe {
public:
    TContextProbe();
    TContextProbe(const TContextProbe&) = delete;
    TContextProbe& operator=(const TContextProbe&) = delete;

    // Waits until the surface is made or refused: whether the GL can make windows of the format.
    bool SurfaceAvailable();
    // Waits for the whole answer; asked again, it gives the same.
    bool Available();

private:
    std::promise<bool> surfaceMade;
    std::shared_future<bool> surface = surfaceMade.get_future().share();
    // Last, so that it is destroyed first: its thread is waited for while the promise lives.
    std::future<bool> answer;
    std::optional<bool> whole;
};

// Makes the main window's native window under the program's identity, before it is first shown:
// on X11 its WM_CLASS is the desktop id, so that docks group it with its desktop entry (on
// Wayland the desktop file name says the same). The application's name, which the message boxes
// show, stays the executable's.
void CreateWithIdentity(QWidget& window);

// The map the window starts on without a FILE: "land 1.bmp" in the working folder where it is
// there; else the copy installed with the program (share/koberan3d beside the program's bin
// folder, then the data folders the desktop names: XDG_DATA_HOME, XDG_DATA_DIRS); else the
// working folder's name still, which fails as a start without its map does.
QString BundledStartMap();
