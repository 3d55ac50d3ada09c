#pragma once

// The process runner's results for tests that work in Qt's strings.

#include "Process.h"

#include <QString>
#include <QStringList>

namespace fixture {

struct TQtResult {
    int exitCode = -1; // -1 when it did not exit by itself (a signal, the timeout)
    QString out, err;  // as UTF-8
};

TQtResult ToQt(const TResult& result);

// program followed by args, as the runner's command takes them.
std::vector<std::string> Args(const QString& program, const QStringList& args);

} // namespace fixture
