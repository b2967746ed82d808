// SPDX-License-Identifier: MIT
// Windows that come and go, as a busy desktop (or Wine starting a program) makes them: shows one
// steady window with the caption given and prints its id, then until it is ended makes and
// destroys visible windows, each with children, as fast as the X server takes them.
// Usage: churn_windows CAPTION
#include <X11/Xlib.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct CloseDisplay {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

Window visibleWindow(Display* display, Window parent, int x) {
    const Window window = XCreateSimpleWindow(display, parent, x, 0, 40, 30, 0, 0, 0);
    XMapWindow(display, window);
    return window;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: churn_windows CAPTION\n");
        return 2;
    }
    const std::unique_ptr<Display, CloseDisplay> display(XOpenDisplay(nullptr));
    if (!display) {
        std::fprintf(stderr, "churn_windows: cannot open the display\n");
        return 1;
    }
    Display* const d = display.get();
    const Window root = DefaultRootWindow(d);
    const Window steady = visibleWindow(d, root, 0);
    XStoreName(d, steady, argv[1]);
    XSync(d, False);
    std::printf("%lu\n", steady);
    std::fflush(stdout);
    std::vector<Window> windows;
    for (;;) {
        for (int n = 0; n < 20; ++n) {
            const Window window = visibleWindow(d, root, 50 + n);
            XStoreName(d, window, "churn");
            for (int child = 0; child < 3; ++child) visibleWindow(d, window, child * 10);
            windows.push_back(window);
        }
        XSync(d, False);
        for (const Window window : windows) XDestroyWindow(d, window);
        windows.clear();
        XSync(d, False);
    }
}
