#pragma once

#include <QString>

class QWidget;

// A file-open dialog described the way the forms describe it: a filter of
// "description|patterns" pairs separated by "|", patterns separated by ";".
class TOpenDialog {
public:
    explicit TOpenDialog(QWidget* ownerWidget) : owner(ownerWidget) {}

    QString Filter;
    QString DefaultExt;
    QString FileName;
    // The folder the dialog starts in when FileName names none; the toolkit's choice when empty.
    QString InitialDir;

    // Shows the dialog; true when the user confirms a file, then named by FileName.
    bool Execute();

    // The filter in the toolkit's form, "description (patterns)" entries.
    static QStringList NameFilters(const QString& filter);

private:
    QWidget* owner;
};
