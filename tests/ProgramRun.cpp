/*
 * Runs programs directly or through a shell, collects their text and picks figures out of reports.
 * Both runners read their pipe to the end before they wait for the child, since a child blocked on
 * a full pipe would not end.
 */
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fixture {

ProgramRun RunWithoutDisplay(const std::string& program, const std::filesystem::path& folder,
                             const std::vector<std::string>& args) {
    ProgramRun run;
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) return run;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name.rfind("LC_", 0) != 0 &&
            name != "LANG" && name != "LANGUAGE")
            env.push_back(entry);
    }
    env.push_back("LC_ALL=C.UTF-8");
    std::vector<char*> envp, argv;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program;
    std::vector<std::string> copy = args;
    argv.push_back(path.data());
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // Status 121 stands for a folder that could not be entered, 122 for a program that could
        // not be executed.
        if (chdir(folder.c_str()) != 0) _exit(121);
        dup2(err[1], 2);
        // execve does not search PATH, so program has to be a path, and a relative one is resolved
        // from folder.
        execve(argv[0], argv.data(), envp.data());
        _exit(122);
    }
    // With this copy of the write end open, the read loop would not reach end of file after the
    // child has ended.
    close(err[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;)
        run.err.append(buffer, std::size_t(n));
    close(err[0]);
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}

std::string CommandOutput(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

double ReportFigure(const std::string& report, const std::string& label) {
    std::smatch match;
    // The label is used as a regular expression, and the first match in the report counts.
    if (!std::regex_search(report, match, std::regex(label + R"(\s*:\s*(-?[0-9.]+))"))) {
        ADD_FAILURE() << "no \"" << label << "\" in:\n" << report;
        return -1;
    }
    return std::stod(match[1]);
}

} // namespace fixture
