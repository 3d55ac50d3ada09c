#include "platform/OpenDialog.h"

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
    // Owned by the owner and deleted from the event loop: destroyed at once, while the window
    // system still reports it active, Qt 6.4 can crash walking its half-destroyed children.
    auto* dialog = new QFileDialog(owner);
    const QScopeGuard release([dialog] { dialog->deleteLater(); });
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
