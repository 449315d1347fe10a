// qor-x11-watch: starts a program and reports the time from its exec to the
// first Expose of a top-level window with a given title (WM_NAME or
// _NET_WM_NAME), on the display of $DISPLAY, and to the first frame painted
// in that window.
//
//   qor-x11-watch --name TITLE [--width W] [--height H] [--shot FILE]
//                 [--timeout MS] [--hold MS] -- program [args...]
//
// Prints "pid P" once started, "expose-ms N" at the first Expose and "window
// ID WIDTHxHEIGHT+X+Y" of that window, its size and place as they were at
// that Expose (from the window's own create and configure events, not asked
// afterwards), each line flushed. With --width only an Expose of a window of
// that width counts: the first Expose of a titled window of another size is
// reported as "other-expose-ms N WIDTHxHEIGHT+X+Y" and not timed. Then the
// window is grabbed every 2 ms until its picture is no longer one colour (an
// unpainted window shows the server's background) while it has the width
// and, with --height, the height asked for: "painted-ms N WIDTHxHEIGHT"
// tells when that was (or "painted-ms none within 5 s"); with --shot that
// picture is saved as a PPM file. Then keeps the program
// running for --hold milliseconds (default 0), or until the watcher gets
// SIGTERM or SIGINT, so a caller can read its /proc figures, and ends it
// (SIGTERM, SIGKILL after 5 s). The program's own output goes to stderr.
// Exits 0 after a reported Expose, 1 when the window did not appear within
// --timeout (default 30000) or the program ended first, 2 on bad arguments or
// no display.
//
// Windows are watched from their CreateNotify on the root window, so events
// are selected on them before the program maps them; a window mapped before
// that selection reached the server (no Expose follows its MapNotify) reports
// its MapNotify time instead ("map-ms").
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

double NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// A window's title property as bytes, or an empty string.
std::string Property(Display *dpy, Window w, Atom name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, w, name, 0, 256, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success ||
        !data)
        return std::string();
    std::string value = format == 8 ? std::string(reinterpret_cast<char *>(data), count) : std::string();
    XFree(data);
    return value;
}

bool HasTitle(Display *dpy, Window w, const std::string &title) {
    static const Atom netName = XInternAtom(dpy, "_NET_WM_NAME", False);
    return Property(dpy, w, netName) == title || Property(dpy, w, XA_WM_NAME) == title;
}

volatile sig_atomic_t g_release = 0;
void Release(int) {
    g_release = 1;
}

// Ignores errors about windows destroyed between an event and our request.
int IgnoreError(Display *, XErrorEvent *) {
    return 0;
}

// Ends the program: SIGTERM, then SIGKILL after 5 s.
void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        const pid_t got = waitpid(pid, nullptr, WNOHANG);
        if (got == pid || got < 0)
            return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// The program's wait status once it has ended (-1 while it runs).
int g_exitStatus = -1;

bool Exited(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid)
        return false;
    g_exitStatus = status;
    return true;
}

// "exit N" or "signal N" of an ended program's wait status.
std::string Ending(int status) {
    return WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                               : "exit " + std::to_string(WEXITSTATUS(status));
}

struct Options {
    std::string title;
    int width = 0;   // 0: any
    int height = 0;  // 0: any; for the painted frame only
    std::string shot;
    int timeoutMs = 30000;
    int holdMs = 0;
    char **argv = nullptr;
};

bool Parse(int argc, char **argv, Options &opt) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--" && i + 1 < argc) {
            opt.argv = argv + i + 1;
            return !opt.title.empty();
        }
        if (i + 1 >= argc)
            return false;
        if (a == "--name")
            opt.title = argv[++i];
        else if (a == "--width")
            opt.width = atoi(argv[++i]);
        else if (a == "--height")
            opt.height = atoi(argv[++i]);
        else if (a == "--shot")
            opt.shot = argv[++i];
        else if (a == "--timeout")
            opt.timeoutMs = atoi(argv[++i]);
        else if (a == "--hold")
            opt.holdMs = atoi(argv[++i]);
        else
            return false;
    }
    return false;
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

std::string Describe(const Geometry &g) {
    char text[64];
    snprintf(text, sizeof(text), "%dx%d+%d+%d", g.width, g.height, g.x, g.y);
    return text;
}

// What the first paint was: its event's name, time, window and the window's
// size and place then.
struct FirstPaint {
    const char *what = nullptr;
    double at = 0;
    Window window = None;
    Geometry geometry;
};

// Waits for the first Expose (or, for a window that escaped selection, the
// MapNotify) of a top-level window titled opt.title and, with --width, of
// that width. False on time-out or when the program ended.
bool WaitFirstPaint(Display *dpy, pid_t pid, const Options &opt, double start, FirstPaint *paint) {
    const Window root = DefaultRootWindow(dpy);
    std::set<Window> selected;
    // Top-level windows' size and place, from their create and configure
    // events: what they were when an event came, not what they are later.
    std::map<Window, Geometry> geometry;
    std::set<std::string> otherSeen;
    const auto sized = [&](Window w) {
        return opt.width <= 0 || (geometry.count(w) && geometry[w].width == opt.width);
    };
    const auto other = [&](const char *what, Window w) {
        const std::string line = std::string(what) + " " + Describe(geometry[w]);
        if (otherSeen.insert(line).second) {
            printf("other-%s %.1f %s\n", what, NowMs() - start, Describe(geometry[w]).c_str());
            fflush(stdout);
        }
    };
    // A titled window mapped after its selection was asked for: the Expose
    // follows its MapNotify unless the selection reached the server too late.
    Window mapped = None;
    double mappedAt = 0;
    Geometry mappedGeometry;
    bool synced = false;
    for (;;) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == CreateNotify && ev.xcreatewindow.parent == root) {
                const XCreateWindowEvent &c = ev.xcreatewindow;
                XSelectInput(dpy, c.window, ExposureMask);
                selected.insert(c.window);
                geometry[c.window] = Geometry{c.x, c.y, c.width, c.height};
            } else if (ev.type == ConfigureNotify && ev.xconfigure.event == root) {
                const XConfigureEvent &c = ev.xconfigure;
                geometry[c.window] = Geometry{c.x, c.y, c.width, c.height};
            } else if (ev.type == Expose && HasTitle(dpy, ev.xexpose.window, opt.title)) {
                if (!sized(ev.xexpose.window)) {
                    other("expose-ms", ev.xexpose.window);
                    continue;
                }
                *paint = FirstPaint{"expose-ms", NowMs(), ev.xexpose.window, geometry[ev.xexpose.window]};
                return true;
            } else if (ev.type == MapNotify && ev.xmap.event == root &&
                       HasTitle(dpy, ev.xmap.window, opt.title)) {
                if (!sized(ev.xmap.window)) {
                    if (!selected.count(ev.xmap.window))
                        other("map-ms", ev.xmap.window);
                    continue;
                }
                if (!selected.count(ev.xmap.window)) {
                    *paint = FirstPaint{"map-ms", NowMs(), ev.xmap.window, geometry[ev.xmap.window]};
                    return true;
                }
                if (mapped == None) {
                    mapped = ev.xmap.window;
                    mappedAt = NowMs();
                    mappedGeometry = geometry[mapped];
                }
            }
        }
        if (mapped != None) {
            // After a round trip every event of that map is queued: no
            // Expose among them means it went out before the selection.
            if (synced) {
                *paint = FirstPaint{"map-ms", mappedAt, mapped, mappedGeometry};
                return true;
            }
            XSync(dpy, False);
            synced = true;
            continue;
        }
        const double left = start + opt.timeoutMs - NowMs();
        if (left <= 0 || g_release || Exited(pid))
            return false;
        pollfd pfd{ConnectionNumber(dpy), POLLIN, 0};
        poll(&pfd, 1, left < 50 ? static_cast<int>(left) + 1 : 50);
    }
}

// The bit shift of a colour mask's lowest bit.
int Shift(unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Writes the image as a binary PPM file.
void WritePpm(XImage *image, const std::string &file) {
    FILE *out = fopen(file.c_str(), "wb");
    if (!out)
        return;
    fprintf(out, "P6\n%d %d\n255\n", image->width, image->height);
    const int rs = Shift(image->red_mask), gs = Shift(image->green_mask), bs = Shift(image->blue_mask);
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            const unsigned char rgb[3] = {static_cast<unsigned char>((p & image->red_mask) >> rs),
                                          static_cast<unsigned char>((p & image->green_mask) >> gs),
                                          static_cast<unsigned char>((p & image->blue_mask) >> bs)};
            fwrite(rgb, 1, 3, out);
        }
    fclose(out);
}

bool Uniform(XImage *image) {
    const unsigned long first = XGetPixel(image, 0, 0);
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
            if (XGetPixel(image, x, y) != first)
                return false;
    return true;
}

// What the first painted frame was: when, and the window's size then.
struct Painted {
    double at = -1;
    int width = 0, height = 0;
};

// Grabs the window every 2 ms, for at most 5 s, until its picture holds more
// than one colour (the unpainted window is one: the server's background)
// while it has the size asked for (--width, --height; 0: any). With --shot
// that picture is saved.
Painted WaitPainted(Display *dpy, Window w, const Options &opt, double start) {
    const double until = NowMs() + 5000;
    Painted painted;
    while (NowMs() < until && !g_release) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);  // the root's configure events; the size is asked below
        }
        XWindowAttributes attrs{};
        const bool sized = XGetWindowAttributes(dpy, w, &attrs) && attrs.map_state == IsViewable &&
                           (opt.width <= 0 || attrs.width == opt.width) &&
                           (opt.height <= 0 || attrs.height == opt.height);
        XImage *image =
            sized ? XGetImage(dpy, w, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap) : nullptr;
        if (image) {
            const double at = NowMs();
            if (!Uniform(image)) {
                if (!opt.shot.empty())
                    WritePpm(image, opt.shot);
                painted = Painted{at - start, image->width, image->height};
                XDestroyImage(image);
                return painted;
            }
            XDestroyImage(image);
        }
        pollfd pfd{ConnectionNumber(dpy), POLLIN, 0};
        poll(&pfd, 1, 2);
    }
    return painted;
}

}  // namespace

int main(int argc, char **argv) {
    Options opt;
    if (!Parse(argc, argv, opt)) {
        fprintf(stderr,
                "usage: qor-x11-watch --name TITLE [--width W] [--height H] [--shot FILE] [--timeout MS] "
                "[--hold MS] -- "
                "program [args...]\n");
        return 2;
    }
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        fprintf(stderr, "qor-x11-watch: cannot open display %s\n",
                getenv("DISPLAY") ? getenv("DISPLAY") : "");
        return 2;
    }
    XSetErrorHandler(IgnoreError);
    struct sigaction release {};
    release.sa_handler = Release;
    sigaction(SIGTERM, &release, nullptr);
    sigaction(SIGINT, &release, nullptr);
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, False);

    const double start = NowMs();
    const pid_t pid = fork();
    if (pid == 0) {
        close(ConnectionNumber(dpy));
        dup2(2, 1);
        execvp(opt.argv[0], opt.argv);
        fprintf(stderr, "qor-x11-watch: cannot run %s: %s\n", opt.argv[0], strerror(errno));
        _exit(127);
    }
    if (pid < 0) {
        perror("qor-x11-watch: fork");
        return 2;
    }
    printf("pid %d\n", static_cast<int>(pid));
    fflush(stdout);

    FirstPaint paint;
    if (!WaitFirstPaint(dpy, pid, opt, start, &paint)) {
        if (g_exitStatus >= 0)
            fprintf(stderr, "qor-x11-watch: the program ended (%s) before a window \"%s\" showed\n",
                    Ending(g_exitStatus).c_str(), opt.title.c_str());
        else if (g_release)
            fprintf(stderr,
                    "qor-x11-watch: stopped by a signal %.0f ms after the start, before a window \"%s\"\n",
                    NowMs() - start, opt.title.c_str());
        else
            fprintf(stderr, "qor-x11-watch: no window \"%s\" within %d ms\n", opt.title.c_str(),
                    opt.timeoutMs);
        Stop(pid);
        return 1;
    }
    printf("%s %.1f\n", paint.what, paint.at - start);
    printf("window 0x%lx %s\n", static_cast<unsigned long>(paint.window), Describe(paint.geometry).c_str());
    fflush(stdout);
    const Painted painted = WaitPainted(dpy, paint.window, opt, start);
    if (painted.at >= 0)
        printf("painted-ms %.1f %dx%d\n", painted.at, painted.width, painted.height);
    else
        printf("painted-ms none within 5 s\n");
    fflush(stdout);
    XCloseDisplay(dpy);

    const double holdEnd = NowMs() + opt.holdMs;
    while (NowMs() < holdEnd && !g_release) {
        if (Exited(pid)) {
            fprintf(stderr, "qor-x11-watch: the program ended while held\n");
            return 1;
        }
        usleep(20000);
    }
    Stop(pid);
    return 0;
}
