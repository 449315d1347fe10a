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

const unsigned char QorFrame::kClearTag[QorFrame::kClearTagSize] = {0x12, 0x10, 0x11, 0x18,
                                                                    0x20, 0x23, 0x30, 0x37};

namespace {

const char kClearStatusText[] = "qor-fips-initialization-status";

}  // namespace

void QorFrame::WriteLength(unsigned char field[kLengthFieldSize], int length) {
    char digits[kLengthFieldSize + 1];
    memset(field, 0, kLengthFieldSize);
    const int n = snprintf(digits, sizeof(digits), "%d", length);
    if (n > 0 && n < kLengthFieldSize)
        memcpy(field, digits, static_cast<size_t>(n));
}

int QorFrame::ParseLength(const unsigned char field[kLengthFieldSize], int limit) {
    int i = 0;
    int64_t value = 0;
    while (i < kLengthFieldSize && field[i] >= '0' && field[i] <= '9') {
        value = value * 10 + (field[i] - '0');
        if (value > limit)
            return -1;
        ++i;
    }
    if (i == 0 || value < 1)
        return -1;
    for (int j = i; j < kLengthFieldSize; ++j) {
        if (field[j] != 0)
            return -1;
    }
    return static_cast<int>(value);
}

int QorFrame::ClearNoticeSize(int textLen) {
    return textLen + kLengthFieldSize + kClearExtra;
}

int QorFrame::BuildClearNotice(const char *text, int textLen, unsigned char *out, int capacity) {
    if (!text || !out || textLen < 0 || textLen > kMaxPayload - kClearExtra)
        return -1;
    const int total = ClearNoticeSize(textLen);
    if (capacity < total)
        return -1;
    WriteLength(out, textLen + kClearExtra);
    memcpy(out + kLengthFieldSize, kClearTag, kClearTagSize);
    memcpy(out + kLengthFieldSize + kClearTagSize, text, static_cast<size_t>(textLen));
    memset(out + kLengthFieldSize + kClearTagSize + textLen, 0, 16);
    return total;
}

bool QorFrame::IsClearStatus(const unsigned char *payload, int length) {
    if (!payload || length <= kClearTagSize)
        return false;
    if (memcmp(payload, kClearTag, kClearTagSize) != 0)
        return false;
    return memmem(payload + kClearTagSize, static_cast<size_t>(length - kClearTagSize), kClearStatusText,
                  sizeof(kClearStatusText) - 1) != nullptr;
}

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
    uint64_t deadline = 0;
    while (sent < count) {
        const ssize_t n = send(fd, p + sent, static_cast<size_t>(count - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<int>(n);
            continue;
        }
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
                if (poll(&pfd, 1, left < 1000 ? static_cast<int>(left) : 1000) >= 0 || errno == EINTR)
                    continue;
            }
        }
        QOR_ERROR("Error sending %d bytes to server (%d bytes sent): %s\n", count, sent, strerror(err));
        if (sent > 0) {
            // Half a frame went out: the peer can no longer find frame borders.
            Close();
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
    const int old = m_nSocket.exchange(fd);
    if (old >= 0 && old != fd)
        close(old);
}
