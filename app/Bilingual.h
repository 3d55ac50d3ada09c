#pragma once

#include <QString>

// A text in both languages, as the tables of options and messages hold it.
struct TWords {
    const char* russian;
    const char* english;
};

// The command line speaks Russian to a Russian locale and English to any other: one text in
// each language, chosen by the locale's language (as Qt reads it from LC_ALL, LC_MESSAGES and
// LANG, whether or not the C library has that locale).
QString Say(const char* russian, const char* english);
QString Say(const TWords& words);
