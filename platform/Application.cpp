#include "platform/Application.h"

#include <QMessageBox>
#include <QSettings>

void ShowException(const std::exception& error) {
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    ExceptionMessage(ExceptionText(error)), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

TBusyCursor::TBusyCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

TBusyCursor::~TBusyCursor() {
    QApplication::restoreOverrideCursor();
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // The program keeps no setting. The toolkit's own (the file dialog's history, last folder
    // and view) go to a place that can hold no file, so nothing is written or read back.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, QStringLiteral("/dev/null/no-settings"));
}
