/*
 * Writes whole buffers to a stream socket and manages the descriptor behind it. Send either
 * delivers every byte or fails, and closes the link when it fails partway. The base versions of
 * Receive, Connect and Start touch no descriptor and return fixed results: end of stream, success
 * and failure.
 */
#include "QorBaseSocket.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "QorSocketClose.h"
#include "qor_debug.h"
#include "qor_linux.h"

CQorBaseSocket::CQorBaseSocket(CTranslate *cipher) : m_pCipher(cipher) {}

CQorBaseSocket::~CQorBaseSocket() = default;

void CQorBaseSocket::Close() {
    qor_socket_close_fds(m_nSocket, m_nListenFd);
    QOR_DEBUG("CQorBaseSocket::Close - socket closed.\n");
}

int CQorBaseSocket::Receive(char *buffer, int size) {
    (void)buffer, (void)size;
    return 0;
}

bool CQorBaseSocket::Connect(const char *host, int port) {
    (void)host, (void)port;
    return true;
}

void CQorBaseSocket::Stop() {}

int CQorBaseSocket::Send(const void *bytes, int count) {
    const int fd = m_nSocket.load();
    if (fd < 0 || !bytes || count < 0) {
        QOR_ERROR("Error sending %d bytes to server (%d bytes sent): %s\n", count, 0, strerror(EBADF));
        errno = EBADF;
        return -1;
    }
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    int sent = 0;
    // Zero means that no wait has begun. The first full queue sets the deadline and later progress
    // does not renew it, so all waits of one call share kSendWaitMs.
    uint64_t deadline = 0;
    while (sent < count) {
        const ssize_t n = send(fd, p + sent, static_cast<size_t>(count - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<int>(n);
            continue;
        }
        // A return of 0 sets no errno, so it is treated as a broken link.
        const int err = n < 0 ? errno : EPIPE;
        if (err == EINTR)
            continue;
        if (err == EAGAIN || err == EWOULDBLOCK) {
            // A full send queue (or the socket's send time-out): wait for room, bounded.
            const uint64_t now = qor_get_monotonic_ms();
            if (deadline == 0)
                deadline = now + kSendWaitMs;
            if (now < deadline) {
                pollfd pfd = {fd, POLLOUT, 0};
                const uint64_t left = deadline - now;
                // Waits in slices of at most 1000 ms: with 29500 left it polls for 1000, with 400
                // left for 400. A slice that times out also goes back to send.
                if (poll(&pfd, 1, left < 1000 ? static_cast<int>(left) : 1000) >= 0 || errno == EINTR)
                    continue;
            }
        }
        QOR_ERROR("Error sending %d bytes to server (%d bytes sent): %s\n", count, sent, strerror(err));
        if (sent > 0) {
            // Half a frame went out: the peer can no longer find frame borders.
            Close();
            // Set after Close, which may change errno itself.
            errno = EPIPE;
        } else {
            errno = err;
        }
        return -1;
    }
    return 0;
}

bool CQorBaseSocket::Start() {
    return false;
}

int CQorBaseSocket::GetSocket() {
    return m_nSocket.load();
}

void CQorBaseSocket::SetSocket(int fd) {
    // The exchange hands the old descriptor to one caller only, so it is closed once.
    const int old = m_nSocket.exchange(fd);
    if (old >= 0 && old != fd)
        close(old);
}
