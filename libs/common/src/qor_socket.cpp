// Socket readiness and connect routines; see qor_socket.h.
#include "qor_socket.h"

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qor_debug.h"
#include "qor_linux.h"

// Weak default, so that a program can link its own definition in its place; without one, a connect
// is never cancelled this way.
__attribute__((weak)) bool is_disconnect_received() {
    return false;
}

namespace {

constexpr int kReadRetries = 5;

bool set_blocking(int sock, bool blocking) {
    const int flags = fcntl(sock, F_GETFL, 0);
    if (flags < 0) {
        QOR_ERROR("Error fcntl(F_GETFL)\n");
        return false;
    }
    // Only O_NONBLOCK changes; the other status flags are written back as they were read.
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (fcntl(sock, F_SETFL, wanted) < 0) {
        QOR_ERROR("Error fcntl(F_SETFL)\n");
        return false;
    }
    return true;
}

}  // namespace

// Asks without waiting. A hangup or socket error also counts as readable, so a result of 1 may be
// followed by a read that returns end of file or fails.
int qor_socket_check_read(int sock) {
    for (int attempt = 0;; ++attempt) {
        struct pollfd p = {sock, POLLIN, 0};
        const int rc = poll(&p, 1, 0);
        if (rc >= 0) {
            if (p.revents & POLLNVAL) {
                QOR_ERROR("qor_socket_check_read: select() failed: errno(%d)\n", EBADF);
                return -1;
            }
            return rc > 0 ? 1 : 0;
        }
        // Interrupted calls are repeated up to five times, six polls in all, before the
        // interruption is reported as a failure.
        if (errno == EINTR && attempt < kReadRetries) {
            QOR_DEBUG("qor_socket_check_read: select(): EINTR retry %d/%d\n", attempt + 1, kReadRetries);
            continue;
        }
        QOR_ERROR("qor_socket_check_read: select() failed: errno(%d)\n", errno);
        return -1;
    }
}

int qor_socket_check_nbread(int sock, long seconds, long microseconds) {
    // A negative timeout would make poll wait without end, so a negative part turns the call into
    // a plain check.
    if (seconds < 0 || microseconds < 0)
        seconds = microseconds = 0;
    // Microseconds are rounded up to whole milliseconds: 1 becomes 1 ms and 1500 become 2 ms, so a
    // short wait does not shrink to none.
    const long long ms = static_cast<long long>(seconds) * 1000 + (microseconds + 999) / 1000;
    const int timeout = ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
    struct pollfd p = {sock, POLLIN, 0};
    const int rc = poll(&p, 1, timeout);
    if (rc < 0 || (rc > 0 && (p.revents & POLLNVAL))) {
        QOR_ERROR("qor_socket_check_nbread: select() failed: %d\n", rc < 0 ? errno : EBADF);
        return -1;
    }
    return rc > 0 ? 1 : 0;
}

int qor_socket_close(int sock) {
    // Zero and negative values count as no socket and succeed without a call.
    return sock > 0 ? close(sock) : 0;
}

// Connects in non-blocking mode so that the wait can be bounded and cancelled. Returns 0 when
// connected, 2 on a disconnect request and -1 otherwise. Blocking mode is restored and elapsedMs
// written only on the way to success.
int qor_util_connect_server(int sock, const struct addrinfo *address, uint32_t timeout, int *error,
                            uint64_t *elapsedMs, int /*ignored*/) {
    if (error)
        *error = 0;
    if (address == nullptr || address->ai_addr == nullptr) {
        QOR_ERROR("Error connecting\n");
        return -1;
    }
    if (!set_blocking(sock, false))
        return -1;
    const uint64_t start = qor_get_monotonic_ms();
    if (connect(sock, address->ai_addr, address->ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            QOR_DEBUG("Error connecting\n");
            return -1;
        }
        const time_t startWall = time(nullptr);
        for (uint32_t passes = 0;;) {
            struct pollfd p = {sock, POLLOUT, 0};
            const int rc = poll(&p, 1, 1000);
            if (rc > 0) {
                int pending = 0;
                socklen_t len = sizeof(pending);
                // Writability only says that the attempt has ended; SO_ERROR tells whether it
                // succeeded.
                if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &pending, &len) != 0) {
                    QOR_ERROR("Error in getsockopt()\n");
                    return -1;
                }
                if (pending != 0) {
                    QOR_ERROR("Failed to connect to server\n");
                    return -1;
                }
                break;
            }
            if (rc < 0 && errno != EINTR) {
                QOR_ERROR("Failed to connect to server\n");
                return -1;
            }
            // Checked after each poll that found nothing, so a request can take about a second to
            // be noticed.
            if (is_disconnect_received()) {
                QOR_INFO("Received disconnect during select\n");
                return 2;
            }
            // Each pass lasts up to one second, so passes stand for seconds: a timeout of 3 gives
            // up after the third. Timeouts of 0 and 1 both end after the first.
            if (++passes >= timeout) {
                QOR_INFO("Timeout(%u) in select() - Cancelling!\n", timeout);
                if (error)
                    *error = -3;
                return -1;
            }
            const time_t now = time(nullptr);
            // Passes count only time spent polling. The wall clock also catches time that passed
            // while the process was not running, such as a system sleep.
            if (now - startWall > static_cast<time_t>(timeout)) {
                QOR_DEBUG("Select timed out from wakeup: start time %ld, now %ld, timeout %u\n",
                          static_cast<long>(startWall), static_cast<long>(now), timeout);
                return -1;
            }
            QOR_DUMP("Timeout in select()\n");
        }
    }
    if (!set_blocking(sock, true))
        return -1;
    if (elapsedMs)
        *elapsedMs = qor_get_monotonic_ms() - start;
    return 0;
}
