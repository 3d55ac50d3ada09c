#pragma once

// File names as the user gave them. They travel through the program as QString and are used
// as bytes: a byte that is not part of valid UTF-8 is held as the lone surrogate U+DC00 + byte
// (as "surrogateescape" does elsewhere), so that every name a file can have round-trips. The
// toolkit's own QFile::decodeName turns each such byte into U+FFFD, and the name is lost.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

// The name these bytes spell; valid UTF-8 reads as itself.
QString FileNameFromBytes(QByteArrayView bytes);

// The bytes a name stands for, the inverse of FileNameFromBytes; none where no file can have
// the name as it stands: a NUL, or a lone surrogate FileNameFromBytes never makes.
std::optional<QByteArray> FileNameBytes(const QString& name);

// The name in a message: each byte that is not UTF-8 shown as U+FFFD.
QString DisplayFileName(const QString& name);

// The program's arguments, its name first, each as FileNameFromBytes reads it.
QStringList ArgumentsAsGiven(int argc, const char* const* argv);
