/*
 * Refuses an export whose mesh format cannot be written, telling the user what would work. The
 * unit stands for the kind of mesh: none for the grid, millimetres for the print mesh, and each
 * has its own set of formats. A format missing from the wanted set is looked up in the print set,
 * which decides between naming the print options and listing the accepted formats.
 */
#include "app/MeshFormatCheck.h"

#include "app/ModeOutput.h"
#include "app/OptionReading.h"
#include "app/OptionTable.h"
#include "files/FileName.h"
#include "meshio/MeshFormat.h"

#include <QFileInfo>

namespace {

QString MeshExtensions(TMeshUnit unit) {
    return QString::fromStdString(SupportedMeshExtensions(unit));
}

// The options any of which makes --export write the print mesh, as --help names them.
QString PrintOptionNames() {
    // Gathered from the option table, so the message follows the table's print group.
    QStringList names;
    for (const TOptionRow& row : OptionRows())
        if (row.rules.group == TOptionGroup::Print) names << QStringLiteral("--") + OptionName(row);
    return names.join(QStringLiteral(", "));
}

// Whether the grid's export was asked for a format only the print mesh is written in.
bool PrintOnlyFormat(const TCommandLine& run) {
    // A print export has already been looked up in the millimetre set, so a second look could not
    // find more.
    if (run.print.active) return false;
    // Standard output has no suffix to read, so the format's name is given a dot, "stl" becoming
    // ".stl", to be looked up as an extension.
    if (ToStandardOutput(run))
        return MeshFormatOfExtension(("." + run.meshFormat).toStdString(), TMeshUnit::Millimetre)
            .has_value();
    return MeshFormatOfPath(OutputPath(run), TMeshUnit::Millimetre).has_value();
}

} // namespace

void CheckMeshFormat(const TCommandLine& run) {
    if (run.mode != TCommandLine::Mode::Export) return;
    const TMeshUnit unit = run.print.active ? TMeshUnit::Millimetre : TMeshUnit::None;
    const bool toStandardOutput = ToStandardOutput(run);
    const bool known =
        toStandardOutput
            ? MeshFormatOfExtension(("." + run.meshFormat).toStdString(), unit).has_value()
            : MeshFormatOfPath(OutputPath(run), unit).has_value();
    if (known) return;
    if (PrintOnlyFormat(run)) {
        // These calls rely on RefuseUsage throwing: a return would run on into the next message.
        if (toStandardOutput)
            RefuseUsage(Message(TMessage::PrintFormatToStandardOutput)
                            .arg(run.meshFormat, PrintOptionNames(),
                                 MeshExtensions(TMeshUnit::None).remove(u'.')));
        RefuseUsage(Message(TMessage::PrintFormatOfGrid)
                        .arg(DisplayFileName(run.output),
                             "." + QFileInfo(run.output).suffix().toLower(), PrintOptionNames(),
                             MeshExtensions(TMeshUnit::None)));
    }
    if (toStandardOutput)
        RefuseUsage(Message(TMessage::GridFormatForStandardOutput)
                        .arg(run.meshFormat, MeshExtensions(unit)));
    RefuseUsage(Message(run.print.active ? TMessage::PrintSuffix : TMessage::GridSuffix)
                    .arg(DisplayFileName(run.output), MeshExtensions(unit)));
}
