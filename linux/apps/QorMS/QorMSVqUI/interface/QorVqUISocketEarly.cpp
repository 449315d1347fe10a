// The start-up's connection, made before the Qt application, and what the
// handshake asks of it: when the agent's first answer arrived.
#include "QorVqUISocket.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#include "CTranslate.h"
#include "QorVqUISocketPeer.h"
#include "qor_debug.h"

using qorsocket::EnableArrivalStamps;
using qorsocket::kQuitPollMs;

namespace {

// Waits for events on fd for at most waitMs, in slices that notice a quit:
// poll's result (0 on a time-out or a quit).
int PollUnlessQuitting(int fd, short events, int waitMs) {
    struct pollfd p = {fd, events, 0};
    for (int left = waitMs; left > 0 && !qorQuitRequested();) {
        const int slice = std::min(left, kQuitPollMs);
        const int rc = poll(&p, 1, slice);
        if (rc != 0 && !(rc < 0 && errno == EINTR))
            return rc;
        left -= slice;
    }
    return 0;
}

// A non-blocking connect to 127.0.0.1:port: the descriptor once connected
// within waitMs, else -1.
int ConnectLoopback(quint16 port, int waitMs) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    EnableArrivalStamps(fd);
    struct sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<const struct sockaddr *>(&addr), sizeof(addr)) == 0)
        return fd;
    int err = errno;
    if (err == EINPROGRESS && PollUnlessQuitting(fd, POLLOUT, waitMs) > 0) {
        socklen_t len = sizeof(err);
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
            err = errno;
        if (err == 0)
            return fd;
    }
    close(fd);
    return -1;
}

// Writes all of bytes, each wait for room at most waitMs: false when not all went.
bool SendAll(int fd, const QByteArray &bytes, int waitMs) {
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            send(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) ||
            PollUnlessQuitting(fd, POLLOUT, waitMs) <= 0)
            return false;
    }
    return true;
}

// Peeks count bytes at the front of fd's receive queue: true when all are
// there; stamp is the kernel's arrival time of the last of them when given.
bool PeekFront(int fd, char *buf, size_t count, struct timeval *stamp, bool *stamped) {
    struct iovec iov = {buf, count};
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(struct timeval))];
    struct msghdr msg {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    const ssize_t n = recvmsg(fd, &msg, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 || static_cast<size_t>(n) < count)
        return false;
    *stamped = false;
    for (struct cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMP &&
            c->cmsg_len >= CMSG_LEN(sizeof(struct timeval))) {
            memcpy(stamp, CMSG_DATA(c), sizeof(*stamp));
            *stamped = true;
        }
    }
    return true;
}

}  // namespace

namespace {

qint64 MicrosOf(const struct timespec &t) {
    return static_cast<qint64>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

}  // namespace

// QElapsedTimer's clock on Linux.
qint64 QorVqUISocket::clockMs() {
    QElapsedTimer now;
    now.start();
    return now.msecsSinceReference();
}

// Main thread, before QApplication: nothing here may need Qt's event loop.
int QorVqUISocket::connectAndSend(const QString &request, int expectedUid) {
    const int fd = ConnectLoopback(kPort, kEarlyConnectWaitMs);
    if (fd < 0)
        return -1;
    // The check every connection gets, before a byte goes out.
    if (qorsocket::AgentEndUid(fd, kPort) != expectedUid) {
        close(fd);
        return -1;
    }
    CTranslate cipher;
    QByteArray utf8 = request.toUtf8();
    QByteArray frame;
    int cipherLen = 0;
    const int rc = encode(cipher, utf8, frame, cipherLen);
    OPENSSL_cleanse(utf8.data(), static_cast<size_t>(utf8.size()));
    if (rc != 0 || !SendAll(fd, frame, kEarlyConnectWaitMs)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool QorVqUISocket::adoptConnection(int fd) {
    m_pReconnectTimer->stop();
    m_bLinked = false;
    if (m_pTcpSocket->state() != QAbstractSocket::UnconnectedState)
        m_pTcpSocket->abort();
    resetReceive();
    if (!m_pTcpSocket->setSocketDescriptor(fd, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
        QOR_ERROR("The start-up connection to QorVqA cannot be taken over: connecting anew\n");
        close(fd);
        m_bConnected = false;
        return false;
    }
    linkUp();
    return true;
}

// GUI thread, before the event loop first reads the link.
qint64 QorVqUISocket::firstFrameArrival(qint64 notBefore) const {
    const int fd = static_cast<int>(m_pTcpSocket->socketDescriptor());
    if (fd < 0 || m_pTcpSocket->bytesAvailable() > 0 || !m_receiveBuffer.isEmpty())
        return -1;
    unsigned char header[kHeaderSize];
    struct timeval stamp {};
    bool stamped = false;
    if (!PeekFront(fd, reinterpret_cast<char *>(header), sizeof(header), &stamp, &stamped))
        return -1;
    const int n = QorFrame::ParseLength(header, kMaxFramePayload);
    if (n < 0)
        return -1;
    std::vector<char> frame(static_cast<size_t>(kHeaderSize + n));
    if (!PeekFront(fd, frame.data(), frame.size(), &stamp, &stamped) || !stamped)
        return -1;
    // In microseconds, the wall clock read before the monotonic one: the age
    // is never short, and the arrival, rounded up to a millisecond, is never
    // before a clockMs read before the frame came.
    struct timespec wall {
    }, mono{};
    clock_gettime(CLOCK_REALTIME, &wall);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    const qint64 ageUs = MicrosOf(wall) - (static_cast<qint64>(stamp.tv_sec) * 1000000 + stamp.tv_usec);
    const qint64 arrivalUs = MicrosOf(mono) - std::max<qint64>(0, ageUs);
    // A wall clock set back meanwhile makes the age look long: it is never
    // before the request it answers.
    return std::max(notBefore, (arrivalUs + 999) / 1000);
}
