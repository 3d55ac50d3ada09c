#pragma once

#include "app/OptionTable.h"

#include <QString>

// The pieces of the command line's reading that each step shares: the usage error, an option's
// name, a limit as a person reads it, and one option's value read by its row.

// A usage error: its line, then the usage lines, to be said after the program's name; thrown as
// a TModeFailure (app/ModeOutput.h) of status 2.
[[noreturn]] void RefuseUsage(const QString& message);

// The row's long name, without the dashes.
QString OptionName(const TOptionRow& row);

// A number as a person writes it: a whole number in all its digits (2147483647, 1000000), any
// other in the fewest digits that read back as it (0.001, 1e-06).
QString ReadableNumber(double value);

// The value text given for the row, read and checked by the row's kind, range and floor; a usage
// error where it is not one the row takes.
TOptionValue ReadOptionValue(const TOptionRow& row, const QString& text);
