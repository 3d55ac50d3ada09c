#include "platform/OpenDialog.h"

#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QScopeGuard>

QStringList TOpenDialog::NameFilters(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    QStringList result;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& p : patterns) p = p.trimmed();
        result << QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(u' '));
    }
    return result;
}

bool TOpenDialog::Execute() {
    // Owned by the owner and deleted from the event loop, its completers first: the file-name
    // completer's list is a window of its own, and one that is still the active window when the
    // dialog is destroyed hands the focus back to the dialog's half-destroyed buttons, where
    // Qt 6.4 crashes. Deleted while the dialog is whole, it hands the focus to a whole dialog.
    auto* dialog = new QFileDialog(owner);
    const QScopeGuard release([dialog] {
        qDeleteAll(dialog->findChildren<QCompleter*>());
        dialog->deleteLater();
    });
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // A name that does not exist may be typed; opening it then reports the error.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters(NameFilters(Filter));
    dialog->setDefaultSuffix(DefaultExt);
    if (!InitialDir.isEmpty()) dialog->setDirectory(InitialDir);
    if (!FileName.isEmpty()) dialog->selectFile(FileName);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return false;
    FileName = dialog->selectedFiles().constFirst();
    return true;
}
