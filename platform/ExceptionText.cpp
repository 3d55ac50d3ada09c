// Apart from the message box, so that what reports an error in a line of text needs only the
// toolkit's core.

#include "platform/ExceptionText.h"

#include <new>

QString ExceptionMessage(const QString& text) {
    if (!text.isEmpty() && text.back() > QChar(u'.')) return text + u'.';
    return text;
}

QString ExceptionText(const std::exception& error) {
    if (dynamic_cast<const std::bad_alloc*>(&error)) return QStringLiteral("Out of memory");
    return QString::fromUtf8(error.what());
}
