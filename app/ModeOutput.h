#pragma once

#include "app/CommandLine.h"

#include <QString>

#include <functional>
#include <string>
#include <string_view>

// What every command-line mode shares at its boundary: the one way it fails, the lines it says
// on stderr, and the output it was asked to write.

// A mode that cannot go on: the exit status (1 the map could not be loaded or the file not
// written, 2 a bad argument) and the one line that says why, as it is to be said.
struct TModeFailure {
    int status = 1;
    QString message;
    // The program's own lines said after the message, as they stand (a usage error's usage
    // lines); empty for none.
    QString usage;
};

// Runs a mode and returns its exit status: what it returns, or, for what it throws, the status
// of a TModeFailure with its message said, and 1 for any other exception, its text said as the
// message box would give it ("Out of memory." for std::bad_alloc). The one place a mode's
// failure is caught and reported.
int RunMode(const std::function<int()>& mode);

// The text with every character that would move or restyle the terminal shown as an escape
// (\x1b): the C0 controls (line breaks and tabs among them), DEL, the C1 controls and the line
// and paragraph separators U+2028 and U+2029, so that a library's text or a file's name is
// always seen as it is and says one line. Everything else is kept.
QString Visible(const QString& text);

// One line on stderr after the program's name, both Visible: a name or a library's text in it
// cannot break the line or reach the terminal as a control.
void Tell(const QString& line);

// A failure's text with the full stop the message box would give it, as a TModeFailure of
// status 1.
[[noreturn]] void Fail(const QString& text);

// Whether the output is standard output ("-").
bool ToStandardOutput(const TCommandLine& options);

// Throws a TModeFailure of status 2 when the output named cannot be written as the user means:
// a name that cannot be written as given, the map being read, a folder, a block device or
// anything else that takes no file. Told by the command line, before any map is read, so that
// nothing is touched.
void RefuseOutput(const TCommandLine& options);

// The output's bytes as the user gave them; RefuseOutput has made sure there are some.
std::string OutputPath(const TCommandLine& options);

// Writes the bytes to standard output or to the output file, by the one file writer; throws as
// it does.
void WriteOutput(const TCommandLine& options, std::string_view bytes);
