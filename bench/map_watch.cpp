// Runs a command on the X display and prints the seconds from its start to the first top-level
// window mapped after it (a window manager's frame, or a window that is not override-redirect),
// then ends the command: "mapped SECONDS". The same watch for the program and for an empty
// QOpenGLWindow (scripts/bench-start.sh).
//   map_watch COMMAND [ARGS...]

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s COMMAND [ARGS...]\n", argv[0]);
        return 2;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "map_watch: no X display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &events);
    // Every event before the start is the display's own.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    while (xcb_generic_event_t* old = xcb_poll_for_event(connection)) std::free(old);

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
        if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY) continue;
        const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        if (map->override_redirect) continue;
        const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
        std::printf("mapped %.4f\n", taken.count());
        kill(child, SIGTERM);
        waitpid(child, &status, 0);
        xcb_disconnect(connection);
        return 0;
    }
    waitpid(child, &status, 0);
    std::fprintf(stderr, "map_watch: the display closed before a window was mapped\n");
    return 1;
}
