// virtual_display [WIDTHxHEIGHTxDEPTH]: the tests' own virtual display for the scripts. Starts
// Xvfb and openbox as a window test does, prints the display's name (":N") on a line of its own
// once the window manager is up, and keeps both running until its standard input ends or it is
// told to stop (SIGTERM, SIGINT, SIGHUP); then stops both. Exits 1, saying why on stderr, when
// the display does not come up.

#include "VirtualDisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) {
    stopRequested = 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [WIDTHxHEIGHTxDEPTH]\n", argv[0]);
        return 2;
    }
    // The stop signals are held back except while waiting, so one that arrives at any moment
    // ends the wait.
    struct sigaction stop = {};
    stop.sa_handler = RequestStop;
    sigemptyset(&stop.sa_mask);
    sigset_t stopSignals, waiting;
    sigemptyset(&stopSignals);
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(s, &stop, nullptr);
        sigaddset(&stopSignals, s);
    }
    sigprocmask(SIG_BLOCK, &stopSignals, &waiting);
    // A reader of our output that has gone away must not end us before the display is stopped.
    std::signal(SIGPIPE, SIG_IGN);

    gui::VirtualDisplay display;
    std::string error;
    if (!(argc == 2 ? display.Start(error, argv[1]) : display.Start(error))) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    std::printf("%s\n", display.Name().c_str());
    std::fflush(stdout);
    char buffer[256];
    while (!stopRequested) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = ppoll(&input, 1, nullptr, &waiting);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
    }
    return 0;
}
