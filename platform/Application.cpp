#include "platform/Application.h"

#include <QMessageBox>

QString ExceptionMessage(const QString& text) {
    if (!text.isEmpty() && text.back() > QChar(u'.')) return text + u'.';
    return text;
}

void ShowException(const std::exception& error) {
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    ExceptionMessage(QString::fromUtf8(error.what())), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(error);
        return false;
    }
}
