/*
 * Picks one of two UTF-8 texts by the system locale's language and decodes it.
 */
#include "app/Bilingual.h"

#include <QLocale>

// Asks the locale on each call; marks like %1 stay for the caller's arg().
QString Say(const char* russian, const char* english) {
    return QLocale::system().language() == QLocale::Russian ? QString::fromUtf8(russian)
                                                            : QString::fromUtf8(english);
}

QString Say(const TWords& words) {
    return Say(words.russian, words.english);
}
