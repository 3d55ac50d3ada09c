/*
 * Converts the process runner's results and arguments between standard strings and Qt's.
 */
#include "ProcessQt.h"

namespace fixture {

TQtResult ToQt(const TResult& result) {
    TQtResult qt;
    // A program that could not be executed after the fork still exits, so it gives 127 here, not
    // -1.
    qt.exitCode = result.finished && !result.signal ? result.exitCode : -1;
    qt.out = QString::fromStdString(result.out);
    qt.err = QString::fromStdString(result.err);
    return qt;
}

std::vector<std::string> Args(const QString& program, const QStringList& args) {
    std::vector<std::string> all{program.toStdString()};
    for (const QString& a : args) all.push_back(a.toStdString());
    return all;
}

} // namespace fixture
