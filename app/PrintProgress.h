#pragma once

// How far a long print has come, on standard error where it is a terminal: once the work has
// taken about a second, one line that names the stage and the seconds so far, redrawn each
// second and cleared at the end. Nothing where standard error is not a terminal, or quiet.

#include <QString>

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

class TPrintProgress {
public:
    explicit TPrintProgress(bool quiet);
    ~TPrintProgress();
    TPrintProgress(const TPrintProgress&) = delete;
    TPrintProgress& operator=(const TPrintProgress&) = delete;

    // The stage now under way, in the user's language.
    void Stage(const QString& stage);

private:
    void Run(const std::stop_token& stop);
    void Draw(int seconds);

    std::mutex lock;
    std::condition_variable_any wake;
    QString current;
    int width = 0; // of the line last drawn, to clear it
    std::jthread ticker;
};
