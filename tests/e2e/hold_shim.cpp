// Test-only preload: holds the program at one known point of its run until the
// test lets it go. QOR_HOLD_OPEN names the end of a path (the first open of a
// path that ends so is held), QOR_HOLD_CONNECT a TCP port (the first connect to
// it is held), QOR_HOLD_BIND a TCP port (the first bind to it is held),
// QOR_HOLD_FIFO the FIFO of the hold (fopen counts as an open). With QOR_HOLD_AFTER_CONNECT, a TCP port,
// nothing is held before the program has connected to that port (so an open
// of a file read all along is held at a later read). Only the main thread is
// held: the start-up runs on it. The held call opens the FIFO for reading,
// which waits until the test opens it for writing (so the test knows the
// program is there), then reads one byte, which waits until the test writes it
// or closes; only then the call goes on. Every other call passes.
//
// QOR_HOLD_WRITE names a text: the first write(2) whose bytes hold it is held
// the same way, on whatever thread makes it.
//
// QOR_HOLD_BIND_NTH=N holds the Nth bind to QOR_HOLD_BIND's port instead of
// the first, on whatever thread makes it. QOR_HOLD_LISTEN_NTH=N holds the Nth
// listen(2) of the program the same way (a listener opened again).
//
// QOR_FAIL_ACCEPT lists errno numbers, separated by commas: the first accept4
// calls (of any thread) fail with them in turn, without taking a connection;
// a 0 lets its call pass. With QOR_FAIL_ACCEPT_CYCLE set the list starts over
// after its last entry.
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<bool> s_held{false};
std::atomic<bool> s_connected{false};

template <typename Fn>
Fn Next(const char *name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char *, int, ...);
using OpenAtFn = int (*)(int, const char *, int, ...);

// The port in an IPv4 address, or -1.
int PortOf(const struct sockaddr *addr, socklen_t len) {
    if (!addr || addr->sa_family != AF_INET || len < sizeof(sockaddr_in))
        return -1;
    return ntohs(reinterpret_cast<const sockaddr_in *>(addr)->sin_port);
}

// True when the port names the environment entry's port.
bool PortIs(const char *name, int port) {
    const char *text = getenv(name);
    return text && *text && port >= 0 && port == atoi(text);
}

void Hold(bool anyThread = false) {
    const char *fifo = getenv("QOR_HOLD_FIFO");
    if (!fifo || (!anyThread && syscall(SYS_gettid) != getpid()) ||
        (getenv("QOR_HOLD_AFTER_CONNECT") && !s_connected.load()) || s_held.exchange(true))
        return;
    static const OpenFn realOpen = Next<OpenFn>("open");
    const int saved = errno;
    const int fd = realOpen(fifo, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char byte = 0;
        while (read(fd, &byte, 1) < 0 && errno == EINTR) {
        }
        close(fd);
    }
    errno = saved;
}

void MaybeHoldOpen(const char *path) {
    const char *end = getenv("QOR_HOLD_OPEN");
    if (!end || !*end || !path || s_held.load())
        return;
    const size_t n = strlen(path), m = strlen(end);
    if (n >= m && strcmp(path + n - m, end) == 0)
        Hold();
}

mode_t ModeOf(int flags, va_list ap) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

}  // namespace

// The mode after flags in a variadic open (GNU statement expression).
#define QOR_HOLD_MODE_ARG(flags)                 \
    ({                                           \
        va_list ap_;                             \
        va_start(ap_, flags);                    \
        const mode_t mode_ = ModeOf(flags, ap_); \
        va_end(ap_);                             \
        mode_;                                   \
    })

extern "C" {

// The agent calls only these two of the open family (see nm -D QorVqA).
int open(const char *path, int flags, ...) {
    static const OpenFn next = Next<OpenFn>("open");
    const mode_t mode = QOR_HOLD_MODE_ARG(flags);
    MaybeHoldOpen(path);
    return next(path, flags, mode);
}

int openat(int dir, const char *path, int flags, ...) {
    static const OpenAtFn next = Next<OpenAtFn>("openat");
    const mode_t mode = QOR_HOLD_MODE_ARG(flags);
    MaybeHoldOpen(path);
    return next(dir, path, flags, mode);
}

int connect(int fd, const struct sockaddr *addr, socklen_t len) {
    using ConnectFn = int (*)(int, const struct sockaddr *, socklen_t);
    static const ConnectFn next = Next<ConnectFn>("connect");
    const int port = PortOf(addr, len);
    if (PortIs("QOR_HOLD_CONNECT", port) && !s_held.load())
        Hold();
    const int rc = next(fd, addr, len);
    const int saved = errno;
    if (PortIs("QOR_HOLD_AFTER_CONNECT", port))
        s_connected.store(true);
    errno = saved;
    return rc;
}

int bind(int fd, const struct sockaddr *addr, socklen_t len) {
    using BindFn = int (*)(int, const struct sockaddr *, socklen_t);
    static const BindFn next = Next<BindFn>("bind");
    static std::atomic<int> s_binds{0};
    if (PortIs("QOR_HOLD_BIND", PortOf(addr, len)) && !s_held.load()) {
        const char *nth = getenv("QOR_HOLD_BIND_NTH");
        if (!nth || !*nth)
            Hold();
        else if (s_binds.fetch_add(1) + 1 == atoi(nth))
            Hold(true);
    }
    return next(fd, addr, len);
}

int listen(int fd, int backlog) {
    using ListenFn = int (*)(int, int);
    static const ListenFn next = Next<ListenFn>("listen");
    static std::atomic<int> s_listens{0};
    const char *nth = getenv("QOR_HOLD_LISTEN_NTH");
    if (nth && *nth && !s_held.load() && s_listens.fetch_add(1) + 1 == atoi(nth))
        Hold(true);
    return next(fd, backlog);
}

// The kernel's tables are read with fopen: held as an open is.
FILE *fopen(const char *path, const char *mode) {
    using FopenFn = FILE *(*)(const char *, const char *);
    static const FopenFn next = Next<FopenFn>("fopen");
    MaybeHoldOpen(path);
    return next(path, mode);
}

FILE *fopen64(const char *path, const char *mode) {
    using FopenFn = FILE *(*)(const char *, const char *);
    static const FopenFn next = Next<FopenFn>("fopen64");
    MaybeHoldOpen(path);
    return next(path, mode);
}

ssize_t write(int fd, const void *data, size_t len) {
    using WriteFn = ssize_t (*)(int, const void *, size_t);
    static const WriteFn next = Next<WriteFn>("write");
    const char *text = getenv("QOR_HOLD_WRITE");
    if (text && *text && data && !s_held.load() && memmem(data, len, text, strlen(text)))
        Hold(true);
    return next(fd, data, len);
}

int accept4(int fd, struct sockaddr *addr, socklen_t *len, int flags) {
    using Accept4Fn = int (*)(int, struct sockaddr *, socklen_t *, int);
    static const Accept4Fn next = Next<Accept4Fn>("accept4");
    static std::atomic<int> s_calls{0};
    const char *list = getenv("QOR_FAIL_ACCEPT");
    if (list && *list) {
        // The call's number picks the entry; past the last one the call
        // passes, or the list starts over.
        int call = s_calls.fetch_add(1);
        const char *cycle = getenv("QOR_FAIL_ACCEPT_CYCLE");
        if (cycle && *cycle) {
            int entries = 1;
            for (const char *c = list; *c; ++c)
                entries += *c == ',';
            call %= entries;
        }
        const char *p = list;
        for (int i = 0; i < call && p; ++i) {
            p = strchr(p, ',');
            p = p ? p + 1 : nullptr;
        }
        if (p && *p && atoi(p) != 0) {
            errno = atoi(p);
            return -1;
        }
    }
    return next(fd, addr, len, flags);
}

}  // extern "C"
