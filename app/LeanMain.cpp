// The command line's first module: the arguments, the help and the exports of an elevation
// raster, on the toolkit's core alone. Whatever needs more (the window, the frames, a BMP
// picture, whose reader is the toolkit's image library) it hands back to the executable, which
// loads the whole program for the same arguments. A small map's export is then done before the
// toolkit's other libraries would have loaded.

#include "app/CommandLine.h"
#include "app/ExportMode.h"
#include "app/HandOver.h"
#include "app/ModeOutput.h"
#include "app/ModeTerrain.h"
#include "app/ThreadStorage.h"
#include "files/FileName.h"
#include "host/AddressSpace.h"

#include <QCoreApplication>

#include <sys/stat.h>

#include <optional>

namespace {

// Thrown where the export meets a BMP picture; nothing has been said or written by then.
struct THandOver {};

// Only a regular file is read here: the whole program reads a pipe or a device once, from its
// start.
bool RegularFile(const QString& map) {
    const std::optional<QByteArray> name = FileNameBytes(map);
    struct stat status {};
    return name && ::stat(name->constData(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

// This module's pictures: the whole program's.
HeightSource ReadPictureSource(const std::string& /*path*/) {
    throw THandOver{};
}

std::unique_ptr<TGLMesh1> PictureGrid(const TSceneOptions& /*scene*/, HeightSource& /*source*/) {
    throw THandOver{};
}

extern "C" __attribute__((visibility("default"))) int KoberanLeanMain(int argc, char** argv) {
    TouchThreadStorage();
    FitRendererToAddressSpace();
    std::optional<TCommandLine> parsed;
    {
        // As the whole program reads them (main.cpp), so that the help, the usage errors and
        // their status are its own.
        QCoreApplication arguments(argc, argv);
        QCoreApplication::setApplicationVersion(QStringLiteral(KOBERAN_VERSION));
        TArguments read = ReadArguments(ArgumentsAsGiven(argc, argv));
        if (!read.run) return read.status;
        parsed = std::move(read.run);
    }
    const TCommandLine& run = *parsed;
    if (run.mode != TCommandLine::Mode::Export || !RegularFile(run.scene.map))
        return HandOverStatus;
    try {
        return RunMode([&] {
            QCoreApplication application(argc, argv);
            return RunExport(run);
        });
    } catch (const THandOver&) {
        return HandOverStatus;
    }
}
