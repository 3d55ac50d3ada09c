#pragma once

#include "app/Bilingual.h"
#include "app/CommandLine.h"
#include "render/Light.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <span>

// The command line as data: a row per option, in the order --help lists them, and the texts
// the command line says. The parser, the help, the range checks and the "works only with"
// checks are all made from the rows (app/CommandLine.cpp).

enum class TOptionKind {
    Switch, // no value
    Whole,  // a whole number within the range
    Number, // a finite number within the range
    Text,   // any text
    Choice, // one of the row's choices; "list" prints them
    Size,   // WxH, each side within the range
};

// What an option works only with; a row's needs are checked in this order.
enum class TNeed {
    Render,
    RenderOrExport,
    Export,
    MeshToStandardOutput, // "--export -"
    Turntable,
    WebpAnimation,
    LossyFrames, // .webp or .jpg
    PngFrames,
    ElevationMap, // a map that is not a BMP picture, as its first bytes tell
};
using TNeeds = unsigned;

constexpr TNeeds Needs(std::initializer_list<TNeed> needs) {
    TNeeds mask = 0;
    for (const TNeed need : needs) mask |= 1u << unsigned(need);
    return mask;
}

enum class TOptionGroup {
    None,
    Answer, // prints a text and ends: --help, --version
    Mode,   // --render, --export: at most one
    Grid,   // belongs to the grid export: refused with any print option
    Print,  // any of them makes --export's print mesh
};

struct TRange {
    double min = 0, max = 0;
    bool open = false; // the bounds themselves are refused
};

// What the command line has read so far: the run, and the values that make up one of its
// fields only together.
struct TOptionReading {
    TCommandLine run;
    double lightAzimuth = DefaultLightAzimuth, lightAltitude = DefaultLightAltitude;
    bool light = false;
};

struct TOptionValue {
    double number = 0;
    QString text;
    QSize size;
};

// An option's names: the long one, without the dashes; one letter or none; the value's name
// in the help, none for a switch.
struct TOptionNames {
    const char* name;
    const char* shortName = nullptr;
    const char* valueName = nullptr;
};

// What an option's value may be.
struct TValueRule {
    TOptionKind kind = TOptionKind::Switch;
    TRange range;                       // for a number, and each side of a size
    QStringList (*choices)() = nullptr; // for a choice
    // For a number: the least value above 0 it takes, where a smaller one would be lost in what
    // is made of it (0 itself stays in the range).
    double leastAboveZero = 0;
};

// Where an option works and what it goes with.
struct TUseRule {
    TNeeds needs = 0;
    TOptionGroup group = TOptionGroup::None;
};

struct TOptionRow {
    TOptionNames names;
    TWords help;                        // with %1... for the figures
    QStringList (*figures)() = nullptr; // the figures the help states, from the start values
    TValueRule value;
    TUseRule rules;
    void (*store)(TOptionReading&, const TOptionValue&) = nullptr; // where its value goes
};

// Every option, in the order --help lists them: the rows by feature, joined.
std::span<const TOptionRow> OptionRows();

// The rows by feature, each in a file of its own (OptionRows.cpp joins them).
std::span<const TOptionRow> BaseOptionRows();   // the modes, the frame, the print, the light
std::span<const TOptionRow> ReliefOptionRows(); // shadows, sky light, contours, the top view
std::span<const TOptionRow> MesherOptionRows(); // the print mesher's threads and progress
std::span<const TOptionRow> ShapeOptionRows();  // the print's tiles, clip and sea

// The texts the command line says besides the options' help, in both languages.
enum class TMessage {
    Description,
    FileArgument,
    UsageLine,
    MoreLine,
    OptionsHeading,
    ArgumentsHeading,
    UnknownOption,
    ExtraArgument,
    BothModes,
    NoOutput,
    OnlyWithRender, // the "works only with" texts, in the order of TNeed
    OnlyWithRenderOrExport,
    OnlyWithExport,
    OnlyWithMeshToStandardOutput,
    OnlyWithTurntable,
    OnlyWithWebpAnimation,
    OnlyWithLossyFrames,
    OnlyWithPngFrames,
    OnlyWithElevationMap,
    BelongsToGridExport,
    FormatForStandardOutput,
    OutOfRange,
    WholeNumber,
    Number,
    OutsideOpenRange,
    BadSize,
    NoSuchChoice,
    SolidWithoutBase,
    RenderSuffix,
    TurntableName,
    TurntableWithoutFrameNumber,
    Repeated,
    FiniteNumber,
    UnderTheFloor,
    GridSuffix,
    PrintSuffix,
    GridFormatForStandardOutput,
    FrameTooLarge,
    PrintFormatOfGrid,           // a print's format asked of the grid's export
    PrintFormatToStandardOutput, // the same by --format
    Count,
};

QString Message(TMessage message);

// The "works only with" text of a need, with %1 for the option's name.
QString NeedMessage(TNeed need);
