#pragma once

// A program run to its end under Qt's process control, with the environment the test chose.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <filesystem>

namespace fixture {

struct ProcessRun {
    int exitCode = -1; // -1 when it crashed, or ran past two minutes and was killed
    QString out, err;
};

// `program` with `args` in `folder` under `env`, waited for up to two minutes; both outputs read
// to the end as UTF-8.
ProcessRun RunProcess(const QString& program, const QStringList& args,
                      const std::filesystem::path& folder, const QProcessEnvironment& env);

} // namespace fixture
