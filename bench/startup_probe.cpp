// SPDX-License-Identifier: MIT
// How long a program takes from exec to its first top-level window being mapped, and its resident
// memory one second later. Watches the root window of $DISPLAY for the map (no window manager:
// a top-level window is mapped as a child of the root), so nothing polls.
// Usage: startup_probe PROGRAM [ARGS...]   Prints "MILLISECONDS RSS_KIB"; ends the program.
#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

extern char** environ;

namespace {

struct CloseDisplay {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

long residentKib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup_probe PROGRAM [ARGS...]\n");
        return 2;
    }
    const std::unique_ptr<Display, CloseDisplay> display(XOpenDisplay(nullptr));
    if (!display) {
        std::fprintf(stderr, "startup_probe: cannot open the display %s\n", XDisplayName(nullptr));
        return 1;
    }
    XSelectInput(display.get(), DefaultRootWindow(display.get()), SubstructureNotifyMask);
    XSync(display.get(), False);

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[1], nullptr, nullptr, argv + 1, environ) != 0) {
        std::perror("startup_probe: cannot start the program");
        return 1;
    }
    const int fd = ConnectionNumber(display.get());
    bool mapped = false;
    while (!mapped) {
        while (!mapped && XPending(display.get())) {
            XEvent event;
            XNextEvent(display.get(), &event);
            mapped = event.type == MapNotify && !event.xmap.override_redirect;
        }
        if (mapped) break;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        timeval limit{20, 0};
        if (select(fd + 1, &readable, nullptr, nullptr, &limit) <= 0) {
            std::fprintf(stderr, "startup_probe: no window within 20 s\n");
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return 1;
        }
    }
    const auto elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long rss = residentKib(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::printf("%.1f %ld\n", elapsed, rss);
    return 0;
}
