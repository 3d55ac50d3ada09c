/*
 * Draws the progress line from a background thread that wakes once a second. Stage swaps the text
 * under the lock that the thread holds while drawing, and the destructor joins the thread before
 * clearing the line, so no late redraw can follow.
 */
#include "app/PrintProgress.h"

#include "app/Bilingual.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

TPrintProgress::TPrintProgress(bool quiet) {
    if (quiet || isatty(STDERR_FILENO) != 1) return;
    ticker = std::jthread([this](const std::stop_token& stop) { Run(stop); });
}

TPrintProgress::~TPrintProgress() {
    if (!ticker.joinable()) return;
    ticker.request_stop();
    ticker.join();
    if (width > 0) std::fprintf(stderr, "\r%*s\r", width, "");
}

void TPrintProgress::Stage(const QString& stage) {
    const std::scoped_lock guard(lock);
    current = stage;
}

void TPrintProgress::Run(const std::stop_token& stop) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock guard(lock);
    for (int seconds = 1;; ++seconds) {
        // Nothing notifies wake and the predicate stays false, so the wait returns false on a stop
        // as well as at the deadline; hence the separate stop check. Deadlines count from start,
        // so drawing time does not accumulate.
        if (wake.wait_until(guard, stop, start + std::chrono::seconds(seconds),
                            [] { return false; }) ||
            stop.stop_requested())
            return;
        Draw(seconds);
    }
}

void TPrintProgress::Draw(int seconds) {
    const QString line = Say("%1… %2 с", "%1... %2 s").arg(current).arg(seconds);
    const QByteArray text = line.toLocal8Bit();
    std::fprintf(stderr, "\r%-*s", width, text.constData());
    std::fflush(stderr);
    width = std::max(width, int(line.size()));
}
