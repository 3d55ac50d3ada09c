#include "app/Batch.h"
#include "app/CommandLine.h"
#include "app/Desktop.h"
#include "app/Program.h"
#include "files/FileName.h"
#include "platform/Application.h"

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
    PrepareProcess();
    TParsedCommandLine parsed;
    {
        // The arguments are read before any window system is touched, so --help, --version
        // and usage errors need no display.
        QCoreApplication arguments(argc, argv);
        Identify();
        // Names are taken as the bytes given; the toolkit's arguments() lose those not UTF-8.
        parsed = ParseCommandLine(ArgumentsAsGiven(argc, argv));
        if (!parsed.run) {
            std::fputs(parsed.text.toLocal8Bit().constData(), parsed.toStderr ? stderr : stdout);
            return parsed.exitCode;
        }
    }
    const TCommandLine& run = *parsed.run;
    if (run.mode == TCommandLine::Mode::Render) return RunRender(run, argc, argv);
    if (run.mode == TCommandLine::Mode::Export) return RunExport(run, argc, argv);

    TApplication application(argc, argv);
    Identify();
    PrepareDesktop();
    TProgram program(run.scene.map);
    CreateWithIdentity(program.Window());
    program.Window().showMaximized();
    return application.exec();
}
