#include "app/CommandLine.h"
#include "app/Desktop.h"
#include "app/ExportMode.h"
#include "app/ModeOutput.h"
#include "app/Program.h"
#include "app/RenderMode.h"
#include "app/ThreadStorage.h"
#include "files/FileName.h"
#include "host/AddressSpace.h"
#include "host/Display.h"
#include "host/Driver.h"
#include "platform/Application.h"
#include "viewer/SceneGL.h"

#include <QCoreApplication>
#include <QScreen>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

void Identify() {
    QCoreApplication::setApplicationVersion(QStringLiteral(KOBERAN_VERSION));
    // Lets a Wayland compositor match the window to its desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.koberan.Landscape3D"));
}

// --render on the application object its GL needs.
int Render(const TCommandLine& run, int& argc, char** argv) {
    return RunMode([&] {
        // Without a display server the frame comes from EGL and needs no window system: a core
        // application, which unlike Qt's platforms asks for no runtime folder (and makes none).
        OffscreenGL gl = PrepareOffscreenPlatform().gl;
        // Qt's platforms ask for a runtime folder, and make one where XDG_RUNTIME_DIR names none;
        // EGL draws the same picture without it.
        if (gl == OffscreenGL::Qt && qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
            gl = OffscreenGL::EglSurfaceless;
        const std::unique_ptr<QCoreApplication> application =
            gl == OffscreenGL::EglSurfaceless ? std::make_unique<QCoreApplication>(argc, argv)
                                              : std::make_unique<QGuiApplication>(argc, argv);
        return RunRender(run, gl);
    });
}

int Export(const TCommandLine& run, int& argc, char** argv) {
    return RunMode([&] {
        QCoreApplication application(argc, argv);
        return RunExport(run);
    });
}

} // namespace

// The program, loaded by its executable (Launcher.cpp) for every command line but a lone
// --version.
extern "C" __attribute__((visibility("default"))) int KoberanProgramMain(int argc, char** argv) {
    TouchThreadStorage();
    FitRendererToAddressSpace();
    PrepareProcess();
    std::optional<TCommandLine> parsed;
    QString programName;
    {
        // The arguments are read before any window system is touched, so --help, --version
        // and usage errors need no display.
        QCoreApplication arguments(argc, argv);
        Identify();
        programName = QCoreApplication::applicationName();
        // Names are taken as the bytes given; the toolkit's arguments() lose those not UTF-8.
        TArguments read = ReadArguments(ArgumentsAsGiven(argc, argv));
        if (!read.run) return read.status;
        parsed = std::move(read.run);
    }
    const TCommandLine& run = *parsed;
    if (run.mode == TCommandLine::Mode::Render) return Render(run, argc, argv);
    if (run.mode == TCommandLine::Mode::Export) return Export(run, argc, argv);

    // Qt ends the process, by a signal, when its platform has no display server to start on.
    if (const QString unreachable = UnreachableWindowDisplay(); !unreachable.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(Visible(programName)),
                     qPrintable(Visible(unreachable)));
        return 1;
    }
    const TRuntimeFolder runtimeFolder;
    TApplication application(argc, argv);
    TContextProbe gl;
    Identify();
    PrepareDesktop();
    TProgram program(run.mapGiven ? run.scene.map : BundledStartMap());
    // The toolkit ends the process, by a signal, when a window's GL view finds no context.
    if (!gl.SurfaceAvailable()) {
        program.Window().ViewCannotDraw(AddressSpaceLimited());
        return application.exec();
    }
    // Short of what showing the view takes, the toolkit fails inside its own code, by a signal
    // or with a window left black; this says so first.
    if (const auto left = AddressSpaceLeft()) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QSize pixels = screen ? screen->size() * screen->devicePixelRatio() : QSize();
        if (*left < WindowShowReserve(std::uint64_t(pixels.width()) * pixels.height())) {
            program.Window().ViewCannotDraw(true);
            return application.exec();
        }
    }
    // The probe's context is gone before the window's are made, so that the GL driver's
    // threads for two contexts are never asked of the address space at once.
    if (!gl.Available()) {
        program.Window().ViewCannotDraw(AddressSpaceLimited());
        return application.exec();
    }
    CreateWithIdentity(program.Window());
    KeepGLDriversLoaded();
    program.Window().showMaximized();
    return application.exec();
}
