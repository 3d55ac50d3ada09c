#pragma once

// One GL frame drawn without a window: into a framebuffer object of a context that has no
// on-screen surface, read back as a picture. Used by the command-line render mode and by tests.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QSurfaceFormat>

#include <functional>

// Where the context for an offscreen frame comes from.
enum class OffscreenGL {
    // Qt's, when a QGuiApplication exists and its platform gives a GL context; otherwise EGL's.
    Automatic,
    // QOffscreenSurface + QOpenGLContext on the application's platform (GLX under X11), the same
    // GL the window draws with.
    Qt,
    // EGL on Mesa's surfaceless platform: works with no display server at all; software
    // (llvmpipe) where no render node exists, as under Xvfb.
    EglSurfaceless,
};

QString OffscreenGLName(OffscreenGL gl);

// No side of an offscreen frame is longer than this, whatever the GL allows.
inline constexpr int MaxOffscreenSide = 16384;

struct OffscreenResult {
    QImage image;                              // top-down, Format_RGB32 (alpha 255); null on error
    QString error;                             // empty on success
    OffscreenGL used = OffscreenGL::Automatic; // the context that drew, on success
    // The error is the memory's: the GL or the picture ran out of it, or the GL gave no context
    // or framebuffer while the address space is limited.
    bool outOfMemory = false;
};

// Creates a GL context with `format` that draws into a framebuffer object of `size` device pixels
// (RGBA8 colour, 24-bit depth with 8-bit stencil, format.samples() resolved as QOpenGLWidget
// does), makes it current, sets the viewport to the whole frame, calls draw() once, and returns
// the frame as grabFramebuffer() would. Every context and surface it makes is released before it
// returns, and the context that was current before (Qt's or EGL's) is current again. Errors (no
// GL, an empty or oversized frame, no memory) come back as text and draw() is not called; a GL
// that runs out of memory while draw() runs gives no picture either. An exception draw() raises
// passes on to the caller, every context and surface released.
// Must be called on the thread that owns the QGuiApplication, if there is one.
OffscreenResult RenderOffscreen(QSize size, const QSurfaceFormat& format,
                                const std::function<void()>& draw,
                                OffscreenGL gl = OffscreenGL::Automatic);

// Reads the bound read framebuffer's colour (single-sampled) into `image` (Format_RGB32, the
// frame's size), turning GL's bottom-up rows top-down and setting alpha to 255, as
// grabFramebuffer() does: for a draw() that hands out more than the one frame it returns.
void ReadFrame(QImage& image);

struct OffscreenPlatform {
    QByteArray qtPlatform; // what QT_QPA_PLATFORM should be; empty to leave it as it is
    OffscreenGL gl = OffscreenGL::Automatic; // the context RenderOffscreen will use
};

// The choice for an environment, given the display servers that can be reached (empty: none):
// with one, Qt's own platform and context, as the window would; without one, EGL's surfaceless
// context. A QT_QPA_PLATFORM list keeps only the platforms that can start here (the reachable
// servers', "offscreen", "minimal"); where none is left, Qt's "offscreen" platform and EGL's
// surfaceless context, whatever display there is.
OffscreenPlatform ChooseOffscreenPlatform(const QByteArray& display,
                                          const QByteArray& waylandDisplay,
                                          const QByteArray& qpaPlatform);

// Applies ChooseOffscreenPlatform to this process's environment, unsetting DISPLAY and
// WAYLAND_DISPLAY where they name a server that cannot be reached. Call before the
// QGuiApplication is created.
OffscreenPlatform PrepareOffscreenPlatform();
