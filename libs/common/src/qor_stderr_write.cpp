// The bounded write to standard error: no write waits on a reader that does
// not read, nor raises SIGPIPE. A regular file is written as it is. Anything
// else is written without blocking: a socket with MSG_DONTWAIT, and a pipe, a
// terminal or another device through an opening of its own with O_NONBLOCK
// (made through /proc/self/fd/2, so descriptor 2's own flags, which it shares
// with other processes, stay as they are). For a terminal poll's room is not a
// pipe's page and a stopped terminal takes nothing, so only such a write is
// sure not to wait. A terminal or device that cannot be opened so is not
// written; a pipe then is, in pieces of PIPE_BUF once poll found room.
// Standard error's stdio stream is not used: its lock is never held while a
// write waits.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qor_debug.h"
#include "qor_debug_internal.h"
#include "qor_linux.h"

namespace {

// How long a write to standard error may find no room before what is left of
// it is dropped.
constexpr int kStallMs = 1000;
// Pause between tries of a write that found no room although poll said there was.
constexpr long kRetryNs = 10 * 1000 * 1000;
// Set when a write found no room within kStallMs: later writes wait for none
// until one makes progress again, so a stuck reader costs one bound only.
std::atomic<bool> s_stuck{false};
// Set for good by qor_stderr_wait_no_more.
std::atomic<bool> s_no_wait{false};

// The non-blocking opening of what descriptor 2 names, kept while 2 names it,
// at kOpeningFloor or above when the limit allows.
constexpr int kOpeningFloor = 256;
std::mutex s_opening_mutex;
int s_opening = -1;
dev_t s_opening_dev = 0;
ino_t s_opening_ino = 0;

bool same_object(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_rdev == b.st_rdev;
}

// The opening for the object of stderr_st, made anew when 2 names another;
// -1 when it cannot be had. Holds s_opening_mutex.
int opening_for(const struct stat &stderr_st) {
    if (s_opening >= 0 && s_opening_dev == stderr_st.st_dev && s_opening_ino == stderr_st.st_ino)
        return s_opening;
    if (s_opening >= 0)
        close(s_opening);
    s_opening = open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // Moved out of the low numbers, so a number the program just closed is
    // not quietly in use again by a log line.
    const int high = s_opening >= 0 ? fcntl(s_opening, F_DUPFD_CLOEXEC, kOpeningFloor) : -1;
    if (high >= 0) {
        close(s_opening);
        s_opening = high;
    }
    struct stat st {};
    if (s_opening >= 0 && (fstat(s_opening, &st) != 0 || !same_object(st, stderr_st))) {
        close(s_opening);
        s_opening = -1;
    }
    s_opening_dev = stderr_st.st_dev;
    s_opening_ino = stderr_st.st_ino;
    return s_opening;
}

// One write(2) that raises no SIGPIPE: the signal is held back in this thread
// for the call, and one the call raised is taken back, so a pipe without
// reader fails the write with EPIPE.
ssize_t write_without_sigpipe(int fd, const char *data, size_t len) {
    sigset_t pipe, old, pending;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    const bool was_pending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    const ssize_t n = write(fd, data, len);
    const int err = errno;
    if (n < 0 && err == EPIPE && !was_pending) {
        const struct timespec now = {0, 0};
        while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return n;
}

enum class Kind { File, Socket, Opened, PipeByPoll, None };

// One write of a piece as the kind of standard error asks.
ssize_t write_piece(Kind kind, const struct stat &st, const char *data, size_t n) {
    if (kind == Kind::File || kind == Kind::PipeByPoll)
        return write_without_sigpipe(STDERR_FILENO, data, n);
    if (kind == Kind::Socket)
        return send(STDERR_FILENO, data, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    std::lock_guard<std::mutex> lock(s_opening_mutex);
    const int fd = opening_for(st);
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    return write_without_sigpipe(fd, data, n);
}

// How standard error is written; an opening of what it named before is let go
// (it would keep a pipe's reader from seeing the end).
Kind kind_of(const struct stat &st) {
    std::lock_guard<std::mutex> lock(s_opening_mutex);
    if (S_ISREG(st.st_mode) || S_ISSOCK(st.st_mode)) {
        if (s_opening >= 0)
            close(s_opening);
        s_opening = -1;
        s_opening_dev = 0;
        s_opening_ino = 0;
        return S_ISREG(st.st_mode) ? Kind::File : Kind::Socket;
    }
    if (opening_for(st) >= 0)
        return Kind::Opened;
    return S_ISFIFO(st.st_mode) ? Kind::PipeByPoll : Kind::None;
}

}  // namespace

size_t qor_stderr_write(const char *data, size_t len) {
    struct stat st {};
    if (fstat(STDERR_FILENO, &st) != 0)
        return 0;
    const Kind kind = kind_of(st);
    if (kind == Kind::None)
        return 0;
    size_t done = 0;
    uint64_t since = qor_get_monotonic_ms();
    while (done < len) {
        size_t n = len - done;
        if (kind != Kind::File && n > PIPE_BUF) {
            n = PIPE_BUF;
            const void *end = memrchr(data + done, '\n', n);
            if (end)
                n = static_cast<size_t>(static_cast<const char *>(end) - (data + done)) + 1;
        }
        const long long left = s_stuck.load() || s_no_wait.load()
                                   ? 0
                                   : kStallMs - static_cast<long long>(qor_get_monotonic_ms() - since);
        if (kind != Kind::File) {
            struct pollfd p = {STDERR_FILENO, POLLOUT, 0};
            const int rc = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
            if (rc < 0 && errno == EINTR)
                continue;
            if (rc == 0 && !s_no_wait.load())
                s_stuck.store(true);
            if (rc <= 0)
                break;
        }
        const ssize_t w = write_piece(kind, st, data + done, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && kind != Kind::File && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Room that poll saw and the write did not find (a terminal's).
            if (left <= 0) {
                if (!s_no_wait.load())
                    s_stuck.store(true);
                break;
            }
            const struct timespec pause = {0, kRetryNs};
            nanosleep(&pause, nullptr);
            continue;
        }
        if (w <= 0)
            break;
        done += static_cast<size_t>(w);
        since = qor_get_monotonic_ms();
        s_stuck.store(false);
    }
    return done;
}

void qor_stderr_wait_no_more() {
    s_no_wait.store(true);
}
