#include "app/CommandLine.h"

#include "app/FrameOptions.h"
#include "app/MeshFormatCheck.h"
#include "app/ModeOutput.h"
#include "app/OptionReading.h"
#include "app/OptionTable.h"
#include "app/ReliefCommandLine.h"
#include "app/SaidDetail.h"
#include "app/Turntable.h"
#include "files/FileName.h"
#include "files/OutputFile.h"
#include "meshio/MeshFormat.h"
#include "render/Light.h"
#include "render/Terrain.h"
#include "source/HeightSource.h"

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
    return OptionName(row);
}

[[noreturn]] void Refuse(const QString& message) {
    RefuseUsage(message);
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
    const QString file = Say("ФАЙЛ", "FILE");
    parser.addPositionalArgument(file, Message(TMessage::FileArgument).arg(map),
                                 QStringLiteral("[%1]").arg(file));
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
    if (!files.isEmpty()) {
        run.scene.map = files[0];
        run.mapGiven = true;
    }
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
        !QFileInfo(run.output).suffix().isEmpty() && !TopViewGeoTiff(parser, run.output)) {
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
    case TNeed::ElevationMap: {
        // Two bytes tell the kind; a map that cannot be opened is not refused here, so that
        // loading it says why.
        const std::optional<QByteArray> map = FileNameBytes(run.scene.map);
        return !map || !IsPictureFile(map->toStdString());
    }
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

void ReadValues(const QCommandLineParser& parser, TOptionReading& reading) {
    for (const TOptionRow& row : OptionRows())
        if (row.store && row.rules.group != Group::Mode && parser.isSet(Name(row)))
            row.store(reading, ReadOptionValue(row, parser.value(Name(row))));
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
    const int largest = LargestFrameSide(run.frames.format);
    if (run.mode == TCommandLine::Mode::Render &&
        (run.size.width() > largest || run.size.height() > largest))
        Refuse(Message(TMessage::FrameTooLarge)
                   .arg("." + QString::fromLatin1(ImageFormatName(run.frames.format)),
                        ReadableNumber(largest), parser.value(QStringLiteral("size"))));
    if (run.print.solid && !(run.print.baseMm > 0))
        Refuse(Message(TMessage::SolidWithoutBase).arg(parser.value(QStringLiteral("base-mm"))));
    if (!parser.isSet(QStringLiteral("turntable"))) return;
    if (ToStandardOutput(run) || QFileInfo(run.output).suffix().isEmpty())
        Refuse(Message(TMessage::TurntableName).arg(run.output));
    if (run.frames.format != TFrameFormat::Webp && !ParseFramePattern(run.output))
        Refuse(Message(TMessage::TurntableWithoutFrameNumber)
                   .arg(run.output, QFileInfo(run.output).suffix()));
}

// Each option is given once: a second value would silently win over the first.
void RefuseRepeats(const QCommandLineParser& parser) {
    QStringList seen;
    for (const QString& given : parser.optionNames()) {
        for (const TOptionRow& row : OptionRows()) {
            if (given != Name(row) &&
                !(row.names.shortName && given == QLatin1String(row.names.shortName)))
                continue;
            if (seen.contains(Name(row))) Refuse(Message(TMessage::Repeated).arg(Name(row)));
            seen << Name(row);
        }
    }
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
    RefuseRepeats(parser);
    if (std::optional<QString> answer = Answer(parser)) return {std::nullopt, *answer};
    TOptionReading reading;
    ReadMode(parser, reading);
    CheckUse(parser, reading);
    ReadValues(parser, reading);
    CheckTogether(parser, reading.run);
    TCommandLine run = Finish(parser, reading);
    FinishRelief(parser, reading, run);
    if (run.mode != TCommandLine::Mode::Window) RefuseOutput(run);
    CheckMeshFormat(run);
    return {std::move(run), {}};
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
            throw TModeFailure{1, SaidDetail(QString::fromLocal8Bit(error.what())), {}};
        }
        return 0;
    });
    return read;
}
