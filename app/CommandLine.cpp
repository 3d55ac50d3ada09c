#include "app/CommandLine.h"

#include "app/FrameOptions.h"
#include "app/ModeOutput.h"
#include "app/OptionTable.h"
#include "files/OutputFile.h"
#include "meshio/MeshFormat.h"
#include "render/Light.h"
#include "render/Terrain.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>
#include <exception>

// The reading goes in steps, each over the rows in the table's order, and the first thing
// wrong ends it: the parse, the texts that answer (help, version, a list), the mode and its
// output, what each option works only with, each value, then the rules across values.

namespace {

using Kind = TOptionKind;
using Group = TOptionGroup;

TOptionValue TextValue(const QString& text) {
    TOptionValue value;
    value.text = text;
    return value;
}

QString Name(const TOptionRow& row) {
    return QString::fromLatin1(row.names.name);
}

// A usage error: its line, then the usage lines, to be said after the program's name.
[[noreturn]] void Refuse(const QString& message) {
    const QString name = QCoreApplication::applicationName();
    throw TModeFailure{2, QStringLiteral("%1\n%2%3")
                              .arg(message, Message(TMessage::UsageLine).arg(name),
                                   Message(TMessage::MoreLine).arg(name))};
}

QCommandLineOption ParserOption(const TOptionRow& row) {
    QStringList names;
    if (row.names.shortName) names << QString::fromLatin1(row.names.shortName);
    names << Name(row);
    QString help = Say(row.help);
    if (row.figures)
        for (const QString& figure : row.figures()) help = help.arg(figure);
    return {names, help,
            row.names.valueName ? QString::fromLatin1(row.names.valueName) : QString()};
}

void DescribeOptions(QCommandLineParser& parser) {
    const QString map = QString::fromUtf8(startup::Map);
    parser.setApplicationDescription(Message(TMessage::Description).arg(map));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const TOptionRow& row : OptionRows()) parser.addOption(ParserOption(row));
    parser.addPositionalArgument(QStringLiteral("FILE"), Message(TMessage::FileArgument).arg(map),
                                 QStringLiteral("[FILE]"));
}

void ParseOrRefuse(QCommandLineParser& parser, const QStringList& arguments) {
    if (parser.parse(arguments)) return;
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        Refuse(
            Message(TMessage::UnknownOption).arg(unknown[0].size() == 1 ? "-" : "--", unknown[0]));
    Refuse(parser.errorText());
}

QString HelpText(const QCommandLineParser& parser) {
    // The toolkit's usage line names the path the program was started by; its headings are in
    // English.
    QString text = parser.helpText();
    text.replace(0, text.indexOf(u'\n'),
                 Message(TMessage::UsageLine).arg(QCoreApplication::applicationName()));
    return text.replace(QStringLiteral("\nOptions:\n"), Message(TMessage::OptionsHeading))
        .replace(QStringLiteral("\nArguments:\n"), Message(TMessage::ArgumentsHeading));
}

// The text that answers the arguments instead of a run, if any.
std::optional<QString> Answer(const QCommandLineParser& parser) {
    if (parser.isSet(QStringLiteral("help"))) return HelpText(parser);
    if (parser.isSet(QStringLiteral("version")))
        return QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                             QCoreApplication::applicationVersion());
    for (const TOptionRow& row : OptionRows())
        if (row.value.kind == Kind::Choice && parser.isSet(Name(row)) &&
            parser.value(Name(row)) == QLatin1String("list"))
            return row.value.choices().join(QLatin1Char('\n')) + QLatin1Char('\n');
    return std::nullopt;
}

void ReadMode(const QCommandLineParser& parser, TOptionReading& reading) {
    TCommandLine& run = reading.run;
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) Refuse(Message(TMessage::ExtraArgument).arg(files[1]));
    if (!files.isEmpty()) run.scene.map = files[0];
    bool modeGiven = false;
    for (const TOptionRow& row : OptionRows()) {
        if (row.rules.group != Group::Mode || !parser.isSet(Name(row))) continue;
        if (modeGiven) Refuse(Message(TMessage::BothModes));
        modeGiven = true;
        row.store(reading, TextValue(parser.value(Name(row))));
    }
    if (modeGiven && run.output.isEmpty()) Refuse(Message(TMessage::NoOutput));
    // A frame's format is its name's suffix; a name with none (a stream such as /dev/stdout, or
    // "-" for standard output) gets PNG.
    if (run.mode == TCommandLine::Mode::Render && run.output != QLatin1String("-") &&
        !QFileInfo(run.output).suffix().isEmpty()) {
        const std::optional<TFrameFormat> format = FrameFormatOfName(run.output);
        if (!format) Refuse(Message(TMessage::RenderSuffix).arg(run.output));
        run.frames.format = *format;
    }
}

bool Meets(TNeed need, const TOptionReading& reading, const QCommandLineParser& parser) {
    const TCommandLine& run = reading.run;
    const TFrameFormat format = run.frames.format;
    switch (need) {
    case TNeed::Render:
        return run.mode == TCommandLine::Mode::Render;
    case TNeed::RenderOrExport:
        return run.mode != TCommandLine::Mode::Window;
    case TNeed::Export:
        return run.mode == TCommandLine::Mode::Export;
    case TNeed::MeshToStandardOutput:
        return run.mode == TCommandLine::Mode::Export && ToStandardOutput(run);
    case TNeed::Turntable:
        return parser.isSet(QStringLiteral("turntable"));
    case TNeed::WebpAnimation:
        return format == TFrameFormat::Webp;
    case TNeed::LossyFrames:
        return format == TFrameFormat::Webp || format == TFrameFormat::Jpeg;
    case TNeed::PngFrames:
        return format == TFrameFormat::Png;
    }
    return false;
}

// What each option given works only with, and the print options against the grid's: the print
// mesh is the whole picture in millimetres, so the grid's size, divisor and factor would be
// silently ignored.
void CheckUse(const QCommandLineParser& parser, const TOptionReading& reading) {
    const std::span<const TOptionRow> rows = OptionRows();
    for (const TOptionRow& row : rows) {
        if (!parser.isSet(Name(row))) continue;
        for (unsigned bit = 0; (row.rules.needs >> bit) != 0; ++bit)
            if ((row.rules.needs >> bit & 1u) && !Meets(TNeed(bit), reading, parser))
                Refuse(NeedMessage(TNeed(bit)).arg(Name(row)));
        if (row.rules.group != Group::Print) continue;
        for (const TOptionRow& grid : rows)
            if (grid.rules.group == Group::Grid && parser.isSet(Name(grid)))
                Refuse(Message(TMessage::BelongsToGridExport).arg(Name(grid), Name(row)));
    }
}

double ReadNumber(const TOptionRow& row, const QString& text) {
    const bool whole = row.value.kind == Kind::Whole;
    const TRange& range = row.value.range;
    bool ok = false;
    const double v = whole ? double(text.toInt(&ok)) : text.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < range.min || v > range.max)
        Refuse(Message(TMessage::OutOfRange)
                   .arg(Name(row), Message(whole ? TMessage::WholeNumber : TMessage::Number))
                   .arg(range.min)
                   .arg(range.max)
                   .arg(text));
    if (range.open && !(v > range.min && v < range.max))
        Refuse(Message(TMessage::OutsideOpenRange)
                   .arg(Name(row))
                   .arg(range.min)
                   .arg(range.max)
                   .arg(text));
    return v;
}

QSize ReadSize(const TOptionRow& row, const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$"));
    const TRange& range = row.value.range;
    const auto m = pattern.match(text);
    const int w = m.hasMatch() ? m.captured(1).toInt() : 0;
    const int h = m.hasMatch() ? m.captured(2).toInt() : 0;
    if (w < range.min || h < range.min || w > range.max || h > range.max)
        Refuse(Message(TMessage::BadSize).arg(Name(row)).arg(range.min).arg(range.max).arg(text));
    return {w, h};
}

TOptionValue ReadValue(const TOptionRow& row, const QString& text) {
    TOptionValue value = TextValue(text);
    switch (row.value.kind) {
    case Kind::Whole:
    case Kind::Number:
        value.number = ReadNumber(row, text);
        break;
    case Kind::Size:
        value.size = ReadSize(row, text);
        break;
    case Kind::Choice:
        if (!row.value.choices().contains(text))
            Refuse(Message(TMessage::NoSuchChoice)
                       .arg(Name(row), text, row.value.choices().join(QStringLiteral(", "))));
        break;
    case Kind::Switch:
    case Kind::Text:
        break;
    }
    return value;
}

void ReadValues(const QCommandLineParser& parser, TOptionReading& reading) {
    for (const TOptionRow& row : OptionRows())
        if (row.store && row.rules.group != Group::Mode && parser.isSet(Name(row)))
            row.store(reading, ReadValue(row, parser.value(Name(row))));
}

// The rules that take more than one value.
void CheckTogether(const QCommandLineParser& parser, const TCommandLine& run) {
    // A mesh written to standard output has no name to tell its format by.
    const std::string format = run.meshFormat.toStdString();
    if (run.mode == TCommandLine::Mode::Export && ToStandardOutput(run) &&
        (format.empty() || !MeshFormatOfPath("-." + format)))
        Refuse(Message(TMessage::FormatForStandardOutput)
                   .arg(QString::fromStdString(SupportedMeshExtensions(TMeshUnit::Millimetre))
                            .remove(u'.')));
    if (run.print.solid && !(run.print.baseMm > 0))
        Refuse(Message(TMessage::SolidWithoutBase).arg(parser.value(QStringLiteral("base-mm"))));
    if (!parser.isSet(QStringLiteral("turntable"))) return;
    if (ToStandardOutput(run) || QFileInfo(run.output).suffix().isEmpty())
        Refuse(Message(TMessage::TurntableName).arg(run.output));
    if (run.frames.format != TFrameFormat::Webp && !ParseFramePattern(run.output))
        Refuse(Message(TMessage::TurntableWithoutFrameNumber)
                   .arg(run.output, QFileInfo(run.output).suffix()));
}

TCommandLine Finish(const QCommandLineParser& parser, const TOptionReading& reading) {
    TCommandLine run = reading.run;
    for (const TOptionRow& row : OptionRows())
        if (row.rules.group == Group::Print && parser.isSet(Name(row))) run.print.active = true;
    // The bound when neither is given.
    if (run.print.active && !parser.isSet(QStringLiteral("max-error")) &&
        !parser.isSet(QStringLiteral("triangles")))
        run.print.maxError = TPrintOptions::defaultMaxError;
    if (run.frames.turntable > 0 && run.frames.format != TFrameFormat::Webp)
        run.frames.pattern = ParseFramePattern(run.output);
    // A placed light is a light: it would show nothing with lighting off.
    if (reading.light) {
        run.frames.light = LightDirection(reading.lightAzimuth, reading.lightAltitude);
        run.scene.lit = true;
    }
    return run;
}

} // namespace

TParsedCommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    DescribeOptions(parser);
    ParseOrRefuse(parser, arguments);
    if (std::optional<QString> answer = Answer(parser)) return {std::nullopt, *answer};
    TOptionReading reading;
    ReadMode(parser, reading);
    CheckUse(parser, reading);
    ReadValues(parser, reading);
    CheckTogether(parser, reading.run);
    return {Finish(parser, reading), {}};
}

TArguments ReadArguments(const QStringList& arguments) {
    TArguments read;
    read.status = RunMode([&] {
        TParsedCommandLine parsed = ParseCommandLine(arguments);
        if (parsed.run) {
            read.run = std::move(parsed.run);
            return 0;
        }
        // Help and version on a standard output that cannot take them fail, as any output.
        const QByteArray text = parsed.text.toLocal8Bit();
        try {
            WriteStandardOutput(std::string_view(text.constData(), std::size_t(text.size())));
        } catch (const std::exception& error) {
            throw TModeFailure{1, QString::fromLocal8Bit(error.what())};
        }
        return 0;
    });
    return read;
}
