#include "QorVqIListener.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "qor_debug.h"
#include "qor_linux.h"
#include "qor_tcp_owner.h"

namespace {

// Errors of accept that say the listening socket itself is unusable.
bool ListenerLost(int err) {
    return err == EBADF || err == ENOTSOCK || err == EINVAL || err == EOPNOTSUPP;
}

// Errors of accept that concern one connection only (or none): tried again at once.
bool PeerGone(int err) {
    return err == EINTR || err == ECONNABORTED || err == EAGAIN || err == EWOULDBLOCK;
}

// Fails with the call's errno kept, the socket closed.
bool Fail(int fd) {
    const int err = errno;
    close(fd);
    errno = err;
    return false;
}

}  // namespace

bool CQorVqIListener::Open() {
    // A listener that is lost but still bound listens again: the port stays
    // this socket's all along, with no moment in which another could bind it.
    const int held = m_fd.load();
    if (held >= 0 && HoldsPort(held)) {
        QOR_DEBUG("QorVqISocket::ListenForConnection(): the held listener is used again\n");
        return Listen(held);
    }
    char text[128];
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        QOR_ERROR("QorVqISocket::ListenAndAccept: Unable to create socket. last error=%d(%s)\n", errno,
                  strerror_r(errno, text, sizeof(text)));
        return false;
    }
    struct linger lg = {1, 0};
    if (setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg)) != 0) {
        QOR_ERROR("setsockopt linger ret error %d \n", errno);
        return Fail(fd);
    }
    // SO_REUSEADDR lets the port be bound while connections of an earlier
    // listener wait out their time; a listening socket still shares it with none.
    int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
        QOR_ERROR("QorVqISocket::ListenForConnection: setsockopt SO_REUSEADDR failed\n");
        return Fail(fd);
    }
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(m_port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int left = 19;; --left) {
        if (bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) == 0)
            break;
        const int err = errno;
        QOR_ERROR("QorVqISocket::ListenForConnection(): Bind failed %d: err_code: %d, err_str: %s\n", left,
                  err, strerror_r(err, text, sizeof(text)));
        if (err == EADDRINUSE || left == 0) {
            QOR_ERROR("QorVqISocket::ListenForConnection(): Bind failed: Returning error\n");
            return Fail(fd);
        }
        sleep(2);
    }
    QOR_DEBUG("QorVqISocket::ListenForConnection(): Bind Successful\n");
    if (!Listen(fd))
        return Fail(fd);
    m_fd.store(fd);
    return true;
}

bool CQorVqIListener::Listen(int fd) {
    char text[128];
    for (int left = 19;; --left) {
        if (listen(fd, kBacklog) == 0)
            break;
        const int err = errno;
        QOR_ERROR("QorVqISocket::ListenForConnection(): Listen failed %d: err_code: %d, err_str: %s\n", left,
                  err, strerror_r(err, text, sizeof(text)));
        if (left == 0 || err == EBADF || err == ENOTSOCK || err == EADDRINUSE) {
            QOR_ERROR("QorVqISocket::ListenForConnection(): Listen failed: Returning error\n");
            errno = err;
            return false;
        }
        sleep(2);
    }
    QOR_DEBUG("QorVqISocket::ListenForConnection(): Listen Successful\n");
    return true;
}

bool CQorVqIListener::HoldsPort(int fd) {
    struct sockaddr_in addr;
    socklen_t len = sizeof(addr);
    memset(&addr, 0, sizeof(addr));
    if (getsockname(fd, reinterpret_cast<struct sockaddr *>(&addr), &len) == 0 &&
        addr.sin_family == AF_INET && ntohs(addr.sin_port) == m_port &&
        addr.sin_addr.s_addr == htonl(INADDR_LOOPBACK))
        return true;
    // Closed, or another file's by now: not this listener's, and left alone.
    QOR_ERROR("QorVqISocket: descriptor %d is no longer the GUI listener; a new one is opened.\n", fd);
    int expected = fd;
    m_fd.compare_exchange_strong(expected, -1);
    return false;
}

void CQorVqIListener::Close() {
    const int fd = m_fd.exchange(-1);
    if (fd >= 0) {
        shutdown(fd, SHUT_RDWR);
        QOR_DEBUG("close server_fd\n");
        close(fd);
    }
}

void CQorVqIListener::Tick(uint64_t nowMs) {
    m_spell.Tick(nowMs);
    m_refusals.Tick(nowMs);
}

CQorVqIListener::Outcome CQorVqIListener::Accept(int listenFd, int *fd, int *err) {
    *fd = -1;
    *err = EBADF;
    while (listenFd >= 0) {
        *fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        *err = *fd < 0 ? errno : 0;
        if (*fd >= 0 || !PeerGone(*err))
            break;
        // The connection went before it was taken: nothing waits any more.
        if (*err != EINTR)
            return Outcome::kNone;
    }
    const uint64_t now = qor_get_monotonic_ms();
    if (*fd < 0) {
        if (ListenerLost(*err))
            return Outcome::kLost;
        m_spell.Failed(*err, now);
        return Outcome::kFailed;
    }
    m_spell.Worked(now);
    if (!PeerIsOwnUser(*fd)) {
        close(*fd);
        *fd = -1;
        return Outcome::kNone;
    }
    return Outcome::kTaken;
}

// A refusal writes nothing of its own: it is in the count m_refusals logs.
bool CQorVqIListener::PeerIsOwnUser(int fd) {
    struct sockaddr_in peer;
    socklen_t len = sizeof(peer);
    int64_t uid = -1;
    if (getpeername(fd, reinterpret_cast<struct sockaddr *>(&peer), &len) != 0 || peer.sin_family != AF_INET)
        peer.sin_port = 0;  // reset before it was taken, or not IPv4: no owner
    else
        uid = qor_tcp_peer_uid(fd);
    if (uid != static_cast<int64_t>(geteuid())) {
        m_refusals.Refused(static_cast<unsigned>(ntohs(peer.sin_port)), uid, qor_get_monotonic_ms());
        return false;
    }
    return true;
}
