/*
 * Carries a mode from its output check to its exit status. RefuseOutput turns an unusable output
 * into a failure before work starts, WriteOutput later sends the bytes to the same place, and
 * RunMode catches what is thrown between and reports it through Tell. Tell passes its text through
 * Visible, so a message stays on one line.
 */
#include "app/ModeOutput.h"

#include "app/Bilingual.h"
#include "app/SaidDetail.h"
#include "files/FileName.h"
#include "files/OutputFile.h"
#include "platform/ExceptionText.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>

namespace {

// Why the output named cannot be written as the user means; none when it can.
std::optional<QString> OutputRefusal(const TCommandLine& options) {
    if (ToStandardOutput(options)) return std::nullopt;
    const QString option = options.mode == TCommandLine::Mode::Render ? QStringLiteral("--render")
                                                                      : QStringLiteral("--export");
    const QString shown = DisplayFileName(options.output);
    const std::optional<QByteArray> output = FileNameBytes(options.output);
    // Both values go into one arg() call, which replaces them in a single pass: a file name
    // containing "%1" is not substituted again.
    if (!output)
        return Say("%1: имя «%2» нельзя записать так, как оно задано",
                   "%1: the name \"%2\" cannot be written as given")
            .arg(option, shown);
    // A map name with no byte form leaves this empty, and the output is then checked without a map
    // to compare.
    std::optional<std::string> map;
    if (const std::optional<QByteArray> bytes = FileNameBytes(options.scene.map))
        map = bytes->toStdString();
    const std::optional<TOutputRefusal> refusal = OutputRefusalOf(output->toStdString(), map);
    if (!refusal) return std::nullopt;
    switch (*refusal) {
    case TOutputRefusal::IsTheInput:
        return Say("%1: «%2» — читаемая карта высот, записать поверх неё нельзя",
                   "%1: \"%2\" is the height map being read; it cannot be written over")
            .arg(option, shown);
    case TOutputRefusal::Directory:
        return Say("%1: «%2» — папка, а не файл", "%1: \"%2\" is a folder, not a file")
            .arg(option, shown);
    case TOutputRefusal::BlockDevice:
        return Say("%1: «%2» — блочное устройство, писать на него нельзя",
                   "%1: \"%2\" is a block device; it is not written to")
            .arg(option, shown);
    // Leaves the switch for the general message below it.
    case TOutputRefusal::Other:
        break;
    }
    return Say("%1: в «%2» нельзя записать файл", "%1: no file can be written to \"%2\"")
        .arg(option, shown);
}

} // namespace

// An exception that is neither a TModeFailure nor a std::exception passes through to the caller.
// LeanMain.cpp depends on this: its THandOver must reach its own handler, with nothing said, for
// the whole program to take over.
int RunMode(const std::function<int()>& mode) {
    try {
        return mode();
    } catch (const TModeFailure& failure) {
        Tell(failure.message);
        // Printed without Visible, which would turn the line breaks between usage lines into
        // "\x0a".
        if (!failure.usage.isEmpty())
            std::fprintf(stderr, "%s\n", failure.usage.toLocal8Bit().constData());
        return failure.status;
    } catch (const std::exception& error) {
        Tell(ExceptionMessage(SaidError(error)));
        return 1;
    }
}

QString Visible(const QString& text) {
    const auto shown = [](char16_t c) {
        return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
    };
    // Text with nothing to escape, the usual case, is returned without building a new string.
    if (std::none_of(text.cbegin(), text.cend(), [&](QChar c) { return shown(c.unicode()); }))
        return text;
    QString visible;
    visible.reserve(text.size() + 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!shown(u))
            visible += c;
        else if (u < 0x100)
            visible += QStringLiteral("\\x%1").arg(unsigned(u), 2, 16, QLatin1Char('0'));
        else
            visible += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
    }
    return visible;
}

void Tell(const QString& line) {
    // Escaping comes before the conversion to the locale's encoding, since it tests UTF-16 units,
    // not bytes.
    std::fprintf(stderr, "%s: %s\n",
                 Visible(QCoreApplication::applicationName()).toLocal8Bit().constData(),
                 Visible(line).toLocal8Bit().constData());
}

void Fail(const QString& text) {
    throw TModeFailure{1, ExceptionMessage(SaidDetail(text)), {}};
}

bool ToStandardOutput(const TCommandLine& options) {
    return options.output == QLatin1String("-");
}

void RefuseOutput(const TCommandLine& options) {
    if (std::optional<QString> refusal = OutputRefusal(options))
        throw TModeFailure{2, std::move(*refusal), {}};
}

std::string OutputPath(const TCommandLine& options) {
    // A name with no byte form gives an empty path here, not an error, so RefuseOutput has to run
    // first.
    return FileNameBytes(options.output).value_or(QByteArray()).toStdString();
}

void WriteOutput(const TCommandLine& options, std::string_view bytes) {
    if (ToStandardOutput(options))
        WriteStandardOutput(bytes);
    else
        WriteOutputFile(OutputPath(options), bytes);
}
