#pragma once

#include <QString>

#include <exception>

// A library's English line (an exception's what(), a reason inside a line) in the user's
// language: a Russian locale gets the Russian form of each text the libraries below the command
// line give, with the same figures and names; any other locale, or a text not known here (GDAL's
// and the C library's own words), gets the English unchanged.
QString SaidDetail(const QString& english);

// The Russian form of a library's English text, with its figures and names; empty for a text not
// known here.
QString RussianDetail(const QString& english);

// The exception's text as the command line says it, in the user's language.
QString SaidError(const std::exception& error);
