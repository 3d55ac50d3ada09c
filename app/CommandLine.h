#pragma once

#include "app/FrameOptions.h"
#include "scene/Scene.h"

#include <QSize>
#include <QString>

#include <optional>

// What the command line asks for. Without options the program opens its window on FILE, or on
// "land 1.bmp" in the working folder.
struct TCommandLine {
    enum class Mode { Window, Render, Export };
    Mode mode = Mode::Window;
    TSceneOptions scene; // the map, how it is built, drawn and seen
    QString output;      // --render's PNG or --export's mesh file
    QSize size{1280, 960};
    float scale = 1;
    QString meshFormat;   // "obj", "ply" or "stl" for a mesh written to standard output ("-")
    TFrameOptions frames; // --render's turntable, colours, light and encoding
};

// The outcome of reading the arguments: what to do, or text to print and the exit code to end
// with (0 for --help and --version on stdout, 2 for a usage error on stderr).
struct TParsedCommandLine {
    std::optional<TCommandLine> run;
    QString text;
    int exitCode = 0;
    bool toStderr = false;
};

// Reads the arguments (the program's name first). Needs no display: it runs before any window
// system is touched. Needs a QCoreApplication for the program's name in the texts.
TParsedCommandLine ParseCommandLine(const QStringList& arguments);
