#pragma once

#include <QString>

#include <optional>

class QCommandLineParser;

// The command line speaks Russian to a Russian locale and English to any other: one text in
// each language, chosen by the locale's language (as Qt reads it from LC_ALL, LC_MESSAGES and
// LANG, whether or not the C library has that locale).
QString Say(const char* russian, const char* english);

// The value of a set option as a number within [min, max] (a whole one when whole is set), or
// nothing with error set to a usage error that names the option.
std::optional<double> ReadNumberOption(const QCommandLineParser& parser, const QString& option,
                                       double min, double max, bool whole, QString& error);
