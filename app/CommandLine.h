#pragma once

#include "app/FrameOptions.h"
#include "app/ReliefOptions.h"
#include "print/Shape.h"
#include "render/Terrain.h"

#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>

// --export's print mesh: the whole picture, every pixel a sample, in as few triangles as keep
// each sample within maxError of the surface (or within the triangle cap), in millimetres with
// Z up (surface/Solid.h's PrintFrame), closed into a solid on request.
struct TPrintOptions {
    bool active = false;        // any of the options given: the print mesh instead of the grid
    double maxError = 0;        // a fraction of the map's range of luminance; 0 with only a cap
    std::int64_t triangles = 0; // the surface's cap; 0 for none
    bool solid = false;
    double widthMm = 100;
    double heightMm = 10;
    double baseMm = 2;
    bool invert = false;
    // For a georeferenced elevation raster: the relief's height at the ground's scale times this,
    // unless heightMm was given. Where either makes it unused, the export says so when it was
    // given.
    double zExaggeration = 1;
    bool heightGiven = false;
    bool exaggerationGiven = false;
    PrintShape shape{}; // tiles, a polygon to cut along, the sea
    int threads = 0;    // the mesher's; 0: as many as the CPUs the process may use
    bool quiet = false; // no progress on a terminal
    // The bound when neither --max-error nor --triangles is given: 0.02 mm on the default
    // 10 mm relief, well under a printer's layer.
    static constexpr double defaultMaxError = 0.002;
};

// What the command line asks for. Without options the program opens its window on FILE, or on
// "land 1.bmp" in the working folder.
struct TCommandLine {
    enum class Mode { Window, Render, Export };
    Mode mode = Mode::Window;
    TSceneOptions scene;   // the map, how it is built, drawn and seen
    bool mapGiven = false; // FILE was given
    QString output;        // --render's PNG or --export's mesh file
    QSize size{1280, 960};
    float scale = 1;
    QString meshFormat;    // "obj", "ply" or "stl" for a mesh written to standard output ("-")
    TFrameOptions frames;  // --render's turntable, colours, light and encoding
    TPrintOptions print;   // --export's print mesh
    TReliefOptions relief; // --render's shadows, sky light, contours and top view
    // An elevation raster's band (1-based) and the value that marks its missing cells, replacing
    // its own; a BMP map takes neither.
    int band = 1;
    std::optional<double> nodata;
};

// What the arguments ask for: a run, or a text to print on standard output and end with 0
// (--help, --version, the list of a choice's values).
struct TParsedCommandLine {
    std::optional<TCommandLine> run;
    QString text;
};

// Reads the arguments (the program's name first), by the table of options (app/OptionTable.h).
// A usage error is thrown as a TModeFailure (app/ModeOutput.h) of status 2 whose message is
// the error's line and the usage lines after it. Needs no display: it runs before any window
// system is touched. Needs a QCoreApplication for the program's name in the texts.
TParsedCommandLine ParseCommandLine(const QStringList& arguments);

// main()'s side of the arguments: the run they ask for; or, with nothing to run, the exit
// status once what they asked is answered on standard output or their usage error reported
// by RunMode (app/ModeOutput.h), the one place a mode's failure is reported.
struct TArguments {
    std::optional<TCommandLine> run;
    int status = 0;
};
TArguments ReadArguments(const QStringList& arguments);
