// bench_window_shown PROGRAM [ARGS...]
// Starts PROGRAM on the X display in $DISPLAY and prints, as one number on stdout, the
// milliseconds from just before it is started to the moment the server maps its first
// top-level window; then ends it. Exit status 1 when it ends or 30 s pass without a window.
// The display must show nothing else: any top-level window mapped counts.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Connection {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ~Connection() { xcb_disconnect(c); }
};

// Waits for the first MapNotify among the root window's children; false on a timeout or
// when the program ended first.
bool waitForMap(xcb_connection_t* c, pid_t child, Clock::time_point deadline)
{
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    while (Clock::now() < deadline) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            std::free(event);
            if (mapped) return true;
        }
        if (xcb_connection_has_error(c)) return false;
        if (waitpid(child, nullptr, WNOHANG) == child) return false;
        poll(&fd, 1, 5);
    }
    return false;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    Connection x;
    if (xcb_connection_has_error(x.c)) {
        std::fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    // The program gets a connection of its own, not this one.
    fcntl(xcb_get_file_descriptor(x.c), F_SETFD, FD_CLOEXEC);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x.c, screen->root, XCB_CW_EVENT_MASK, &mask);
    // The selection is in force once the server has answered a request sent after it.
    std::free(xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr));

    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        _exit(127);
    }
    const bool shown = waitForMap(x.c, child, start + std::chrono::seconds(30));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    if (!shown) {
        std::fprintf(stderr, "%s showed no window\n", argv[1]);
        return 1;
    }
    std::printf("%.2f\n", ms);
    return 0;
}
