#include "app/Batch.h"
#include "app/CommandLine.h"
#include "app/Program.h"
#include "host/AddressSpace.h"
#include "host/Display.h"
#include "host/Driver.h"
#include "platform/Application.h"
#include "viewer/SceneGL.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

void Identify() {
    QCoreApplication::setApplicationVersion(QStringLiteral(KOBERAN_VERSION));
    // Lets a Wayland compositor match the window to its desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.koberan.Landscape3D"));
}

} // namespace

int main(int argc, char** argv) {
    FitRendererToAddressSpace();
    TParsedCommandLine parsed;
    QString programName;
    {
        // The arguments are read before any window system is touched, so --help, --version
        // and usage errors need no display.
        QCoreApplication arguments(argc, argv);
        Identify();
        programName = QCoreApplication::applicationName();
        parsed = ParseCommandLine(QCoreApplication::arguments());
        if (!parsed.run) {
            std::fputs(parsed.text.toLocal8Bit().constData(), parsed.toStderr ? stderr : stdout);
            return parsed.exitCode;
        }
    }
    const TCommandLine& run = *parsed.run;
    if (run.mode == TCommandLine::Mode::Render) return RunRender(run, argc, argv);
    if (run.mode == TCommandLine::Mode::Export) return RunExport(run, argc, argv);

    // Qt ends the process, by a signal, when its platform has no display server to start on.
    if (const QString unreachable = UnreachableWindowDisplay(); !unreachable.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(programName),
                     unreachable.toLocal8Bit().constData());
        return 1;
    }
    TApplication application(argc, argv);
    Identify();
    TProgram program(run.scene.map);
    // The toolkit ends the process, by a signal, when a window's GL view finds no context.
    if (!SceneContextAvailable()) {
        program.Window().ViewCannotDraw(AddressSpaceLimited());
        return application.exec();
    }
    KeepGLDriversLoaded();
    program.Window().showMaximized();
    if (!program.Window().View->isValid()) program.Window().ViewCannotDraw(AddressSpaceLimited());
    return application.exec();
}
