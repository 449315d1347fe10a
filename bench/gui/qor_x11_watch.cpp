// qor-x11-watch: starts a program and reports the time from its exec to the
// first Expose of a top-level window with a given title (WM_NAME or
// _NET_WM_NAME), on the display of $DISPLAY.
//
//   qor-x11-watch --name TITLE [--timeout MS] [--hold MS] -- program [args...]
//
// Prints "pid P" once started, "expose-ms N" at the first Expose and "window
// ID WIDTHxHEIGHT" of that window, each line flushed. Then keeps the program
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
#include <set>
#include <string>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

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
        else if (a == "--timeout")
            opt.timeoutMs = atoi(argv[++i]);
        else if (a == "--hold")
            opt.holdMs = atoi(argv[++i]);
        else
            return false;
    }
    return false;
}

// Waits for the first Expose (or, for a window that escaped selection, the
// MapNotify) of a top-level window titled opt.title. Returns the event's name
// and sets *at, or nullptr on time-out or when the program ended.
const char *WaitFirstPaint(Display *dpy, pid_t pid, const Options &opt, double start, double *at,
                           Window *win) {
    const Window root = DefaultRootWindow(dpy);
    std::set<Window> selected;
    // A titled window mapped after its selection was asked for: the Expose
    // follows its MapNotify unless the selection reached the server too late.
    Window mapped = None;
    double mappedAt = 0;
    bool synced = false;
    for (;;) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == CreateNotify && ev.xcreatewindow.parent == root) {
                XSelectInput(dpy, ev.xcreatewindow.window, ExposureMask);
                selected.insert(ev.xcreatewindow.window);
            } else if (ev.type == Expose && HasTitle(dpy, ev.xexpose.window, opt.title)) {
                *at = NowMs();
                *win = ev.xexpose.window;
                return "expose-ms";
            } else if (ev.type == MapNotify && ev.xmap.event == root &&
                       HasTitle(dpy, ev.xmap.window, opt.title)) {
                if (!selected.count(ev.xmap.window)) {
                    *at = NowMs();
                    *win = ev.xmap.window;
                    return "map-ms";
                }
                if (mapped == None) {
                    mapped = ev.xmap.window;
                    mappedAt = NowMs();
                }
            }
        }
        if (mapped != None) {
            // After a round trip every event of that map is queued: no
            // Expose among them means it went out before the selection.
            if (synced) {
                *at = mappedAt;
                *win = mapped;
                return "map-ms";
            }
            XSync(dpy, False);
            synced = true;
            continue;
        }
        const double left = start + opt.timeoutMs - NowMs();
        if (left <= 0 || g_release || Exited(pid))
            return nullptr;
        pollfd pfd{ConnectionNumber(dpy), POLLIN, 0};
        poll(&pfd, 1, left < 50 ? static_cast<int>(left) + 1 : 50);
    }
}

}  // namespace

int main(int argc, char **argv) {
    Options opt;
    if (!Parse(argc, argv, opt)) {
        fprintf(stderr,
                "usage: qor-x11-watch --name TITLE [--timeout MS] [--hold MS] -- program [args...]\n");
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

    double at = 0;
    Window win = None;
    const char *what = WaitFirstPaint(dpy, pid, opt, start, &at, &win);
    if (!what) {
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
    printf("%s %.1f\n", what, at - start);
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(dpy, win, &attrs))
        printf("window 0x%lx %dx%d\n", static_cast<unsigned long>(win), attrs.width, attrs.height);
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
