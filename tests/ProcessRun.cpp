/*
 * Runs a program through QProcess and gives back its exit code and both outputs.
 */
#include "ProcessRun.h"

#include <QProcess>

namespace fixture {

ProcessRun RunProcess(const QString& program, const QStringList& args,
                      const std::filesystem::path& folder, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QString::fromStdString(folder.string()));
    p.start(program, args);
    ProcessRun r;
    // This is also false when the program could not be started, so that case too returns the
    // defaults: exitCode -1 and empty outputs.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace fixture
