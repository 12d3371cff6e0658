// Starts a program and reports the milliseconds from its start until a top-level window titled
// TITLE is mapped and shows a painted frame (mostly white, with some pixels that are not), then
// ends the program with SIGTERM. Usage: bench-firstframe TITLE PROGRAM [ARGS...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdio>
#include <cstring>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

double NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

Window FindViewable(Display* display, Window window, const char* title) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name != nullptr) {
        const bool match = std::strcmp(name, title) == 0;
        XFree(name);
        XWindowAttributes attributes;
        if (match && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
            return window;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && found == 0; ++i)
            found = FindViewable(display, children[i], title);
        if (children != nullptr) XFree(children);
    }
    return found;
}

// Mostly white with at least one pixel that is not: the background filled and the line drawn.
bool Painted(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.width < 2) return false;
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    long white = 0, other = 0;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
            ((XGetPixel(image, x, y) & 0xFFFFFF) == 0xFFFFFF ? white : other)++;
    XDestroyImage(image);
    return other > 0 && white > other;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench-firstframe TITLE PROGRAM [ARGS...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "bench-firstframe: no display\n");
        return 2;
    }
    const double start = NowMs();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    double found = -1;
    while (found < 0 && NowMs() - start < 10000) {
        if (waitpid(child, nullptr, WNOHANG) == child) break;
        const Window window = FindViewable(display, DefaultRootWindow(display), argv[1]);
        if (window != 0 && Painted(display, window))
            found = NowMs() - start;
        else
            usleep(2000);
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    if (found < 0) {
        std::fprintf(stderr, "bench-firstframe: no painted window titled '%s'\n", argv[1]);
        return 1;
    }
    std::printf("%.1f\n", found);
    return 0;
}
