#include "offscreen/Offscreen.h"

#include "host/AddressSpace.h"
#include "host/Display.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace {

// Whether the application object is a QGuiApplication: qGuiApp alone casts whatever exists, and
// a QCoreApplication (a frame drawn with EGL needs no more) has no GUI state to ask.
bool HaveGuiApplication() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

QString SizeText(QSize size) {
    return QStringLiteral("%1×%2").arg(size.width()).arg(size.height());
}

bool HasWord(const char* list, const char* word) {
    if (!list) return false;
    const QByteArrayList words = QByteArray(list).split(' ');
    return words.contains(QByteArray(word));
}

// The smallest of the limits this GL puts on a framebuffer's side. Limits the GL does not know
// (an error leaves the value untouched) do not count.
int SideLimit(bool withTexture) {
    int limit = MaxOffscreenSide;
    GLint value = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &value);
    if (value > 0) limit = std::min<int>(limit, value);
    if (withTexture) {
        value = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
        if (value > 0) limit = std::min<int>(limit, value);
    }
    GLint viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    if (viewport[0] > 0) limit = std::min<int>(limit, viewport[0]);
    if (viewport[1] > 0) limit = std::min<int>(limit, viewport[1]);
    while (glGetError() != GL_NO_ERROR) {
    }
    return limit;
}

QString CheckSideLimit(QSize size, int limit) {
    if (size.width() <= limit && size.height() <= limit) return {};
    return QStringLiteral("The picture size %1 exceeds this GL's limit of %2 pixels per side.")
        .arg(SizeText(size))
        .arg(limit);
}

} // namespace

// The pack state is set here because draw() may have left it otherwise.
void ReadFrame(QImage& image) {
    // A frame has no screen: its resolution is fixed at 96 dpi, so that a picture's file does not
    // depend on which application object or screen was there when it was drawn.
    constexpr int dotsPerMetre = 3780;
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_PACK_LSB_FIRST, GL_FALSE);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // BGRA as 8_8_8_8_REV is 0xAARRGGBB in a native 32-bit word: RGB32's layout on any byte order.
    glReadPixels(0, 0, image.width(), image.height(), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 image.bits());
    const int height = image.height();
    const auto rowBytes = static_cast<std::size_t>(image.width()) * 4;
    std::unique_ptr<uchar[]> spare(new uchar[rowBytes]);
    for (int y = 0; y < height / 2; ++y) {
        uchar* top = image.scanLine(y);
        uchar* bottom = image.scanLine(height - 1 - y);
        std::memcpy(spare.get(), top, rowBytes);
        std::memcpy(top, bottom, rowBytes);
        std::memcpy(bottom, spare.get(), rowBytes);
    }
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) row[x] |= 0xff000000u;
    }
}

namespace {

// Makes no Qt context current for its lifetime and the one that was current again afterwards:
// under libglvnd a thread with a current GLX context cannot make an EGL one current, and the
// caller's context must survive the call.
class QtCurrentGuard {
public:
    QtCurrentGuard() {
        if (!HaveGuiApplication()) return;
        context = QOpenGLContext::currentContext();
        if (!context) return;
        surface = context->surface();
        context->doneCurrent();
    }
    ~QtCurrentGuard() {
        if (context && surface) context->makeCurrent(surface);
    }
    QtCurrentGuard(const QtCurrentGuard&) = delete;
    QtCurrentGuard& operator=(const QtCurrentGuard&) = delete;

private:
    QOpenGLContext* context = nullptr;
    QSurface* surface = nullptr;
};

struct Attempt {
    QString error;
    bool noContext = false;   // the GL gave no context at all, so another may be tried
    bool resources = false;   // the GL refused a context or a framebuffer
    bool outOfMemory = false; // the GL said it ran out of memory
};

// Whether the GL reported running out of memory since the last call; the other errors are
// cleared with it.
bool GLOutOfMemory() {
    bool outOfMemory = false;
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
        outOfMemory = outOfMemory || e == GL_OUT_OF_MEMORY;
    return outOfMemory;
}

const QString drawOutOfMemory = QStringLiteral("The GL ran out of memory while drawing.");

// ---- Qt: the application's platform, as the window ----

Attempt RenderWithQt(QImage& image, const QSurfaceFormat& format,
                     const std::function<void()>& draw) {
    if (!HaveGuiApplication())
        return {QStringLiteral("Qt's GL needs a QGuiApplication; none exists."), true};
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    if (!surface.isValid())
        return {QStringLiteral("Qt's platform \"%1\" gave no offscreen surface.")
                    .arg(QGuiApplication::platformName()),
                true, true};
    QOpenGLContext context;
    context.setFormat(format);
    if (!context.create() || !context.makeCurrent(&surface))
        return {QStringLiteral("Qt's platform \"%1\" gave no GL context.")
                    .arg(QGuiApplication::platformName()),
                true, true};
    Attempt attempt;
    {
        const QSize size = image.size();
        attempt.error = CheckSideLimit(size, SideLimit(true));
        if (!attempt.error.isEmpty()) {
            context.doneCurrent();
            return attempt;
        }
        QOpenGLFramebufferObjectFormat fboFormat;
        fboFormat.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        fboFormat.setInternalTextureFormat(GL_RGBA8);
        const bool multisample = format.samples() > 0;
        if (multisample) fboFormat.setSamples(format.samples());
        QOpenGLFramebufferObject fbo(size, fboFormat);
        std::optional<QOpenGLFramebufferObject> resolved;
        if (multisample)
            resolved.emplace(size, QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D, GL_RGBA8);
        if (!fbo.isValid() || (resolved && !resolved->isValid())) {
            attempt.error =
                QStringLiteral("This GL could not make a %1 framebuffer.").arg(SizeText(size));
            attempt.resources = true;
            attempt.outOfMemory = GLOutOfMemory();
        } else {
            fbo.bind();
            glViewport(0, 0, size.width(), size.height());
            GLOutOfMemory();
            draw();
            if (resolved) {
                QOpenGLFramebufferObject::blitFramebuffer(&*resolved, &fbo);
                resolved->bind();
            } else {
                fbo.bind();
            }
            ReadFrame(image);
            QOpenGLFramebufferObject::bindDefault();
            if (GLOutOfMemory()) {
                attempt.error = drawOutOfMemory;
                attempt.outOfMemory = true;
            }
        }
    }
    context.doneCurrent();
    return attempt;
}

// ---- EGL on Mesa's surfaceless platform: no display server ----

struct FramebufferFunctions {
    PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
    PFNGLGENRENDERBUFFERSPROC genRenderbuffers = nullptr;
    PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC bindRenderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC renderbufferStorageMultisample = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;
    PFNGLBLITFRAMEBUFFERPROC blitFramebuffer = nullptr;

    // Only a GL that has framebuffer objects in its core (3.0) or by ARB_framebuffer_object
    // counts: glvnd hands out a stub for any name, so the pointers alone prove nothing.
    bool Resolve() {
        const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        const bool core = version && version[0] >= '3' && version[0] <= '9';
        if (!core && !HasWord(extensions, "GL_ARB_framebuffer_object")) return false;
        return Get(genFramebuffers, "glGenFramebuffers") &&
               Get(deleteFramebuffers, "glDeleteFramebuffers") &&
               Get(bindFramebuffer, "glBindFramebuffer") &&
               Get(genRenderbuffers, "glGenRenderbuffers") &&
               Get(deleteRenderbuffers, "glDeleteRenderbuffers") &&
               Get(bindRenderbuffer, "glBindRenderbuffer") &&
               Get(renderbufferStorageMultisample, "glRenderbufferStorageMultisample") &&
               Get(framebufferRenderbuffer, "glFramebufferRenderbuffer") &&
               Get(checkFramebufferStatus, "glCheckFramebufferStatus") &&
               Get(blitFramebuffer, "glBlitFramebuffer");
    }

private:
    template <typename F> static bool Get(F& f, const char* name) {
        f = reinterpret_cast<F>(eglGetProcAddress(name));
        return f != nullptr;
    }
};

// A framebuffer with a colour and a depth-stencil renderbuffer, deleted with it.
class Framebuffer {
public:
    Framebuffer(const FramebufferFunctions& functions, QSize size, int samples, bool withDepth)
        : gl(functions) {
        gl.genFramebuffers(1, &framebuffer);
        gl.bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.genRenderbuffers(1, &colour);
        gl.bindRenderbuffer(GL_RENDERBUFFER, colour);
        gl.renderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, size.width(),
                                          size.height());
        gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        if (withDepth) {
            gl.genRenderbuffers(1, &depth);
            gl.bindRenderbuffer(GL_RENDERBUFFER, depth);
            gl.renderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8,
                                              size.width(), size.height());
            gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                       depth);
        }
        gl.bindRenderbuffer(GL_RENDERBUFFER, 0);
        outOfMemory = GLOutOfMemory();
        complete =
            !outOfMemory && gl.checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    ~Framebuffer() {
        gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
        if (depth) gl.deleteRenderbuffers(1, &depth);
        gl.deleteRenderbuffers(1, &colour);
        gl.deleteFramebuffers(1, &framebuffer);
    }
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;

    GLuint framebuffer = 0;
    bool complete = false;
    bool outOfMemory = false;

private:
    const FramebufferFunctions& gl;
    GLuint colour = 0;
    GLuint depth = 0;
};

// A context on the surfaceless display, current for the session's lifetime. The thread's EGL state
// before it (bound API, current context) is put back afterwards. The display itself stays
// initialised for the process (EGL hands out the same one each time): terminating it unloads
// Mesa's driver, which leaks a little on every unload and costs a reload for every frame.
class EglSession {
public:
    EglSession() {
        previousApi = eglQueryAPI();
        previousDisplay = eglGetCurrentDisplay();
        previousContext = eglGetCurrentContext();
        previousDraw = eglGetCurrentSurface(EGL_DRAW);
        previousRead = eglGetCurrentSurface(EGL_READ);
    }
    ~EglSession() {
        if (context != EGL_NO_CONTEXT) {
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(display, context);
        }
        eglBindAPI(previousApi);
        if (previousContext != EGL_NO_CONTEXT)
            eglMakeCurrent(previousDisplay, previousDraw, previousRead, previousContext);
    }
    EglSession(const EglSession&) = delete;
    EglSession& operator=(const EglSession&) = delete;

    // Whether EGL's last refusal was for want of memory.
    bool outOfMemory = false;

    QString Start(const QSurfaceFormat& format) {
        if (!HasWord(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS),
                     "EGL_MESA_platform_surfaceless"))
            return QStringLiteral(
                "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless).");
        display =
            eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY) return QStringLiteral("EGL gave no surfaceless display.");
        if (!eglInitialize(display, nullptr, nullptr)) {
            display = EGL_NO_DISPLAY;
            return Failed("EGL could not start its surfaceless display");
        }
        const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
        if (!HasWord(extensions, "EGL_KHR_surfaceless_context"))
            return QStringLiteral("EGL cannot make a context current without a surface "
                                  "(EGL_KHR_surfaceless_context).");
        if (format.renderableType() != QSurfaceFormat::OpenGL &&
            format.renderableType() != QSurfaceFormat::DefaultRenderableType)
            return QStringLiteral("Offscreen frames draw with desktop OpenGL only.");
        if (!eglBindAPI(EGL_OPENGL_API)) return Failed("EGL has no desktop OpenGL");

        EGLConfig config = EGL_NO_CONFIG_KHR;
        if (!HasWord(extensions, "EGL_KHR_no_config_context")) {
            const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_BIT, EGL_NONE};
            EGLint count = 0;
            if (!eglChooseConfig(display, wanted, &config, 1, &count) || count < 1)
                return Failed("EGL has no configuration for desktop OpenGL");
        }
        const bool core = format.profile() == QSurfaceFormat::CoreProfile;
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     std::max(1, format.majorVersion()),
                                     EGL_CONTEXT_MINOR_VERSION,
                                     std::max(0, format.minorVersion()),
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     core ? EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT
                                          : EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                     EGL_NONE};
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
        if (context == EGL_NO_CONTEXT) return Failed("EGL could not create a GL context");
        if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
            return Failed("EGL could not make its GL context current");
        return {};
    }

private:
    QString Failed(const char* what) {
        const EGLint error = eglGetError();
        outOfMemory = error == EGL_BAD_ALLOC;
        return QStringLiteral("%1 (EGL error 0x%2).")
            .arg(QLatin1String(what))
            .arg(error, 4, 16, QLatin1Char('0'));
    }

    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLenum previousApi = EGL_OPENGL_ES_API;
    EGLDisplay previousDisplay = EGL_NO_DISPLAY;
    EGLContext previousContext = EGL_NO_CONTEXT;
    EGLSurface previousDraw = EGL_NO_SURFACE;
    EGLSurface previousRead = EGL_NO_SURFACE;
};

Attempt RenderWithEgl(QImage& image, const QSurfaceFormat& format,
                      const std::function<void()>& draw) {
    EglSession session;
    Attempt attempt;
    attempt.error = session.Start(format);
    if (!attempt.error.isEmpty()) {
        attempt.noContext = true;
        attempt.resources = true;
        attempt.outOfMemory = session.outOfMemory;
        return attempt;
    }
    FramebufferFunctions functions;
    if (!functions.Resolve())
        return {QStringLiteral("EGL's GL has no framebuffer objects."), false};
    const QSize size = image.size();
    attempt.error = CheckSideLimit(size, SideLimit(false));
    if (!attempt.error.isEmpty()) return attempt;

    const int samples = std::max(0, format.samples());
    Framebuffer target(functions, size, samples, true);
    std::optional<Framebuffer> resolved;
    if (samples > 0) resolved.emplace(functions, size, 0, false);
    if (!target.complete || (resolved && !resolved->complete))
        return {QStringLiteral("This GL could not make a %1 framebuffer.").arg(SizeText(size)),
                false, true, target.outOfMemory || (resolved && resolved->outOfMemory)};
    functions.bindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glViewport(0, 0, size.width(), size.height());
    GLOutOfMemory();
    draw();
    if (resolved) {
        functions.bindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
        functions.bindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved->framebuffer);
        functions.blitFramebuffer(0, 0, size.width(), size.height(), 0, 0, size.width(),
                                  size.height(), GL_COLOR_BUFFER_BIT, GL_NEAREST);
        functions.bindFramebuffer(GL_FRAMEBUFFER, resolved->framebuffer);
    } else {
        functions.bindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    }
    ReadFrame(image);
    if (GLOutOfMemory()) {
        attempt.error = drawOutOfMemory;
        attempt.outOfMemory = true;
    }
    return attempt;
}

// Whether Qt's platform `entry` (a name, options after a colon) starts here and can give a frame:
// the display servers' own where theirs is reachable, and those that need none and end no
// process. Others (eglfs, linuxfb, names of no plugin) may end the process when they fail.
bool UsablePlatform(const QByteArray& entry, bool x, bool wayland) {
    const QByteArray name = entry.split(':').first().trimmed();
    if (name == "xcb") return x;
    if (name.startsWith("wayland")) return wayland;
    return name == "offscreen" || name == "minimal";
}

} // namespace

QString OffscreenGLName(OffscreenGL gl) {
    switch (gl) {
    case OffscreenGL::Automatic:
        return QStringLiteral("automatic");
    case OffscreenGL::Qt:
        return QStringLiteral("Qt offscreen surface");
    case OffscreenGL::EglSurfaceless:
        return QStringLiteral("EGL surfaceless");
    }
    return {};
}

OffscreenResult RenderOffscreen(QSize size, const QSurfaceFormat& format,
                                const std::function<void()>& draw, OffscreenGL gl) {
    OffscreenResult result;
    if (size.width() <= 0 || size.height() <= 0) {
        result.error = QStringLiteral("The picture size %1 is empty.").arg(SizeText(size));
        return result;
    }
    if (size.width() > MaxOffscreenSide || size.height() > MaxOffscreenSide) {
        result.error = QStringLiteral("The picture size %1 exceeds %2 pixels per side.")
                           .arg(SizeText(size))
                           .arg(MaxOffscreenSide);
        return result;
    }
    // Allocated before any GL, so that a frame too big for memory fails before costing a context.
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull()) {
        result.error = QStringLiteral("Not enough memory for a %1 picture.").arg(SizeText(size));
        result.outOfMemory = true;
        return result;
    }

    QtCurrentGuard guard;
    Attempt attempt;
    if (gl == OffscreenGL::Qt || (gl == OffscreenGL::Automatic && HaveGuiApplication())) {
        attempt = RenderWithQt(image, format, draw);
        result.used = OffscreenGL::Qt;
    }
    // Automatic falls back to EGL only when Qt gave no context at all, so draw() runs at most once
    // and limits met by a working GL are reported as they are.
    const bool qtGaveNothing = result.used == OffscreenGL::Qt && attempt.noContext;
    if (gl == OffscreenGL::EglSurfaceless ||
        (gl == OffscreenGL::Automatic && (!HaveGuiApplication() || qtGaveNothing))) {
        const QString qtError = attempt.error;
        const bool qtOutOfMemory = attempt.outOfMemory;
        attempt = RenderWithEgl(image, format, draw);
        attempt.outOfMemory = attempt.outOfMemory || (!attempt.error.isEmpty() && qtOutOfMemory);
        result.used = OffscreenGL::EglSurfaceless;
        if (!attempt.error.isEmpty() && !qtError.isEmpty())
            attempt.error = qtError + QLatin1Char(' ') + attempt.error;
    }
    if (!attempt.error.isEmpty()) {
        result.error = attempt.error;
        result.outOfMemory = attempt.outOfMemory || (attempt.resources && AddressSpaceLimited());
        result.used = OffscreenGL::Automatic;
        return result;
    }
    result.image = std::move(image);
    return result;
}

OffscreenPlatform ChooseOffscreenPlatform(const QByteArray& display,
                                          const QByteArray& waylandDisplay,
                                          const QByteArray& qpaPlatform) {
    OffscreenPlatform choice;
    const bool x = !display.isEmpty();
    const bool wayland = !waylandDisplay.isEmpty();
    QByteArrayList entries;
    for (const QByteArray& entry : qpaPlatform.split(';'))
        if (!entry.trimmed().isEmpty()) entries.append(entry.trimmed());
    QByteArrayList usable;
    for (const QByteArray& entry : entries)
        if (UsablePlatform(entry, x, wayland)) usable.append(entry);
    const bool platformUsable = entries.isEmpty() ? x || wayland : !usable.isEmpty();
    if (platformUsable && usable.size() < entries.size()) choice.qtPlatform = usable.join(';');
    if (platformUsable && (x || wayland)) {
        choice.gl = OffscreenGL::Qt;
        return choice;
    }
    // Qt's offscreen platform makes its GL contexts with GLX on an X display, so without a
    // display server the context comes from EGL and Qt is only asked for images and fonts.
    choice.gl = OffscreenGL::EglSurfaceless;
    if (!platformUsable) choice.qtPlatform = "offscreen";
    return choice;
}

OffscreenPlatform PrepareOffscreenPlatform() {
    // A display server that is named but cannot be reached counts as none: Qt would end the
    // process on it.
    const TReachableDisplays displays = ReachableDisplays();
    if (displays.x.isEmpty()) qunsetenv("DISPLAY");
    if (displays.wayland.isEmpty()) qunsetenv("WAYLAND_DISPLAY");
    OffscreenPlatform choice =
        ChooseOffscreenPlatform(displays.x, displays.wayland, qgetenv("QT_QPA_PLATFORM"));
    if (!choice.qtPlatform.isEmpty()) qputenv("QT_QPA_PLATFORM", choice.qtPlatform);
    return choice;
}
