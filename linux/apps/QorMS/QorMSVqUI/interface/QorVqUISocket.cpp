#include "QorVqUISocket.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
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
#include <QMutexLocker>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include "CTranslate.h"
#include "QorVqUICommandNames.h"
#include "qor_debug.h"
#include "qor_mask.h"
#include "QorVqUISocketPeer.h"
#include "qor_tcp_owner.h"

using qorsocket::EnableArrivalStamps;
using qorsocket::kQuitPollMs;

int64_t qorsocket::AgentEndUid(int fd, int port) {
    const int listener = qor_tcp_listener_uid(port);
    const int64_t end = qor_tcp_peer_uid(fd);
    return end >= 0 ? end : listener;
}

void qorsocket::EnableArrivalStamps(int fd) {
    const int on = 1;
    (void)setsockopt(fd, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof(on));
}

namespace {

std::atomic<bool> g_quitRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the quit flag is set from a signal handler");

std::atomic<int> g_retryPauseMs{QorVqUISocket::kRetryPauseMs};
std::atomic<bool> g_logCopyFails{false};

// The pause between attempts, cut short when the process is quitting: false
// then. each runs at every slice's start, with the time waited on clock.
bool PauseUnlessQuitting(const std::function<void(qint64)> &each, const QElapsedTimer &clock) {
    int left = g_retryPauseMs.load();
    while (left > 0 && !qorQuitRequested()) {
        if (each)
            each(clock.elapsed());
        const int slice = std::min(left, kQuitPollMs);
        QThread::msleep(static_cast<unsigned long>(slice));
        left -= slice;
    }
    return !qorQuitRequested();
}

const unsigned char *Bytes(const QByteArray &a) {
    return reinterpret_cast<const unsigned char *>(a.constData());
}

// Deciphers the whole frame at frame (size bytes held there) into text: the
// plaintext length, or -1.
int DecodeAt(CTranslate &cipher, const unsigned char *frame, int size, QString &text) {
    constexpr int kHeader = QorVqUISocket::kHeaderSize;
    if (size < kHeader)
        return -1;
    const int n = QorFrame::ParseLength(frame, QorVqUISocket::kMaxFramePayload);
    if (n < 0 || size - kHeader < n)
        return -1;
    std::vector<char> plain(static_cast<size_t>(n) + 1);
    const int p = QorFrame::Decode(cipher, frame + kHeader, n, plain.data(), static_cast<int>(plain.size()));
    if (p < 0) {
        QOR_ERROR("Decrypting data failed. len = %d\n", n);
        return -1;
    }
    plain[static_cast<size_t>(p)] = '\0';
    text = QString::fromUtf8(plain.data(), static_cast<int>(qstrnlen(plain.data(), static_cast<uint>(p))));
    OPENSSL_cleanse(plain.data(), plain.size());
    return p;
}

}  // namespace

void qorSetLogCopyFailsForTest(bool fail) {
    g_logCopyFails.store(fail);
}

void logSensitive(const char *text) {
    if (!text || g_qor_log_level.load() < QOR_LOG_DEBUG)
        return;
    const size_t len = strlen(text);
    char *copy = g_logCopyFails.load() ? nullptr : static_cast<char *>(malloc(len + 1));
    if (!copy) {
        QOR_ERROR("Unable to allocate memory for debug string\n");
        return;
    }
    memcpy(copy, text, len + 1);
    qor_mask_secrets_inplace(copy);
    QOR_DEBUG("\nSEND_TO_VqA: %s\n", copy);
    OPENSSL_cleanse(copy, len);
    free(copy);
}

void qorSetQuitRequested(bool quit) {
    g_quitRequested.store(quit);
}

bool qorQuitRequested() {
    return g_quitRequested.load();
}

void QorVqUISocket::setRetryPauseMsForTest(int ms) {
    g_retryPauseMs.store(std::max(ms, 0));
}

QorVqUISocket::QorVqUISocket(QObject *parent)
    : QObject(parent),
      m_pCipher(new CTranslate()),
      m_pTcpSocket(new QTcpSocket(this)),
      m_nExpectedUid(static_cast<int>(getuid())) {
    connect(m_pTcpSocket, &QTcpSocket::connected, this, &QorVqUISocket::onConnected);
    connect(m_pTcpSocket, &QTcpSocket::disconnected, this, &QorVqUISocket::onDisconnected);
    connect(m_pTcpSocket, &QTcpSocket::readyRead, this, &QorVqUISocket::onReadyRead);
    m_pReconnectTimer = new QTimer(this);
    connect(m_pReconnectTimer, &QTimer::timeout, this, &QorVqUISocket::onReconnectTick);
}

QorVqUISocket::~QorVqUISocket() {
    m_bConnected = false;
    m_bLinked = false;  // the abort below is no lost link
    m_pReconnectTimer->stop();
    disconnect(m_pTcpSocket, nullptr, this, nullptr);
    disconnectFromVqa();
    delete m_pCipher;
    m_pTcpSocket->deleteLater();
}

bool QorVqUISocket::connectToVqa() {
    if (!m_pTcpSocket) {
        QOR_ERROR("Socket not created\n");
        return false;
    }
    // This attempt replaces the link and any background attempt.
    m_pReconnectTimer->stop();
    m_bLinked = false;
    if (m_pTcpSocket->state() != QAbstractSocket::UnconnectedState)
        m_pTcpSocket->abort();
    resetReceive();
    m_pTcpSocket->connectToHost(g_csVqaHost, kPort, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    m_bConnected = m_pTcpSocket->waitForConnected(kConnectWaitMs);
    if (m_bConnected && !agentEndIsOurs()) {
        m_pTcpSocket->abort();
        m_bConnected = false;
        resetReceive();
    }
    if (m_bConnected)
        EnableArrivalStamps(static_cast<int>(m_pTcpSocket->socketDescriptor()));
    m_bLinked = m_bConnected;
    return m_bConnected;
}

// Port 4769 is machine-wide: another user's process holding the connection's
// other end would receive this user's credentials. The connection itself is
// asked about, not who listens on the port now.
bool QorVqUISocket::agentEndIsOurs() {
    const int64_t owner = qorsocket::AgentEndUid(static_cast<int>(m_pTcpSocket->socketDescriptor()), kPort);
    if (owner == m_nExpectedUid) {
        m_bRefusalLogged = false;
        return true;
    }
    if (!m_bRefusalLogged) {
        QOR_ERROR(
            "Port %d is held by uid %lld, not uid %d (the other end of the connection): connection to "
            "QorVqA refused\n",
            kPort, static_cast<long long>(owner), m_nExpectedUid);
        m_bRefusalLogged = true;
    }
    return false;
}

void QorVqUISocket::noteFailedAttempt() {
    if (m_nFailures < kRetryReportAfter && ++m_nFailures == kRetryReportAfter) {
        QOR_ERROR("Socket unable to connect to QorVqA\n");
        QOR_INFO("Retrying connection to QorVqA. Number of retries: %d\n", m_nFailures);
    }
}

void QorVqUISocket::linkUp() {
    m_pReconnectTimer->stop();
    m_bConnected = true;
    m_bLinked = true;
    m_nFailures = 0;
    QOR_DEBUG("QorVqA connection successful\n");
    Q_EMIT connectionEstablished(true);
}

// GUI thread, at start-up only; blocks without processing events until
// connected or quitting.
bool QorVqUISocket::establishVqaConnection(const std::function<void(qint64 waitedMs)> &waiting) {
    m_pReconnectTimer->stop();
    QElapsedTimer waited;
    waited.start();
    // The first attempt goes out at once; the pause comes between attempts,
    // so a running agent costs the start no second.
    for (;;) {
        if (qorQuitRequested()) {
            QOR_INFO("Connecting to QorVqA given up: the program is quitting\n");
            return false;
        }
        if (connectToVqa())
            break;
        noteFailedAttempt();
        if (!PauseUnlessQuitting(waiting, waited)) {
            QOR_INFO("Connecting to QorVqA given up: the program is quitting\n");
            return false;
        }
    }
    linkUp();
    return true;
}

void QorVqUISocket::startReconnecting() {
    if (m_bConnected || m_pReconnectTimer->isActive())
        return;
    m_bAttemptMade = false;
    m_pReconnectTimer->start(std::max(1, g_retryPauseMs.load()));
}

bool QorVqUISocket::isReconnecting() const {
    return m_pReconnectTimer->isActive();
}

// GUI thread, from the reconnect timer: at most one attempt under way; it is
// given kConnectWaitMs before the next replaces it. Its success is taken in
// onConnected.
void QorVqUISocket::onReconnectTick() {
    const QAbstractSocket::SocketState state = m_pTcpSocket->state();
    const bool pending =
        state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState;
    if (pending && m_attemptClock.elapsed() < kConnectWaitMs)
        return;
    if (m_bAttemptMade)
        noteFailedAttempt();
    if (state != QAbstractSocket::UnconnectedState)
        m_pTcpSocket->abort();
    resetReceive();
    m_bAttemptMade = true;
    m_attemptClock.start();
    m_pTcpSocket->connectToHost(g_csVqaHost, kPort, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

bool QorVqUISocket::disconnectFromVqa() {
    if (!m_pTcpSocket) {
        QOR_ERROR("Socket not created\n");
        return false;
    }
    QOR_DEBUG("Abort socket\n");
    m_pTcpSocket->abort();
    m_bConnected = false;
    return true;
}

int QorVqUISocket::sendCommand(const QString &request) {
    if (!m_bConnected) {
        QOR_ERROR("Socket not connected\n");
        Q_EMIT sendRefused();
        return -1;
    }
    QByteArray utf8 = request.toUtf8();
    QByteArray frame;
    int cipherLen = 0;
    const int rc = encode(*m_pCipher, utf8, frame, cipherLen);
    OPENSSL_cleanse(utf8.data(), static_cast<size_t>(utf8.size()));
    if (rc != 0) {
        QOR_ERROR("Failed to encode data\n");
        return -1;
    }
    qint64 written;
    {
        QMutexLocker lock(&m_lock);
        written = m_pTcpSocket->write(frame);
    }
    m_bSentInRead = m_bSentInRead || m_bReading;
    if (written <= 0)
        QOR_ERROR("Writing %d bytes to QorVqA failed\n", frame.size());
    return static_cast<int>(written);
}

int QorVqUISocket::encode(CTranslate &cipher, const QByteArray &utf8, QByteArray &frame, int &cipherLen) {
    const int len = static_cast<int>(qstrnlen(utf8.constData(), static_cast<uint>(utf8.size())));
    logSensitive(utf8.constData());  // ends at the first NUL, as len does
    const int cipherNeed = CTranslate::CipherLength(len);
    if (cipherNeed < 0 || cipherNeed > kMaxFramePayload) {
        QOR_ERROR("A request of %d bytes is beyond the frame limit\n", len);
        QOR_ERROR("Failed to encrypt data\n");
        return -1;
    }
    const int room = QorFrame::EncodedSize(len);
    frame.fill('\0', room);
    const int n = QorFrame::Encode(cipher, utf8.constData(), len,
                                   reinterpret_cast<unsigned char *>(frame.data()), room);
    if (n < 0) {
        QOR_ERROR("Failed to encrypt data\n");
        frame.clear();
        return -1;
    }
    frame.truncate(n);
    cipherLen = n - kHeaderSize;
    return 0;
}

int QorVqUISocket::decode(CTranslate &cipher, const QByteArray &buffer, QString &text) {
    return DecodeAt(cipher, Bytes(buffer), buffer.size(), text);
}

int QorVqUISocket::takeFrames(CTranslate &cipher, QByteArray &buffer, int &expected,
                              const std::function<void(const QString &)> &deliver) {
    int delivered = 0;
    int pos = 0;  // the bytes before it are taken: removed once, on the way out
    for (;;) {
        // A handler that reconnects empties buffer and expected: nothing is
        // left to take.
        if (buffer.size() < pos) {
            pos = 0;
            break;
        }
        const int left = buffer.size() - pos;
        if (expected == 0) {
            if (left < kHeaderSize)
                break;
            const int n = QorFrame::ParseLength(Bytes(buffer) + pos, kMaxFramePayload);
            if (n < 0) {
                QOR_ERROR("Invalid frame header from QorVqA (%d bytes held): dropping the connection\n",
                          left);
                buffer.clear();
                expected = 0;
                return -1;
            }
            expected = kHeaderSize + n;
        }
        if (left < expected)
            break;
        QString text;
        const int p = DecodeAt(cipher, Bytes(buffer) + pos, expected, text);
        pos += expected;
        expected = 0;
        if (p < 0) {
            QOR_ERROR("Failed to decode data\n");
            continue;
        }
        if (g_qor_log_level.load() >= QOR_LOG_DEBUG) {
            QByteArray utf8 = text.toUtf8();
            const CString masked = qor_mask_secrets(utf8.constData());
            OPENSSL_cleanse(utf8.data(), static_cast<size_t>(utf8.size()));
            QOR_DEBUG("\nRECV_FROM_VqA: %s\n", static_cast<const char *>(masked));
        }
        deliver(text);
        ++delivered;
        std::fill(text.begin(), text.end(), QChar());
    }
    if (pos > 0)
        buffer.remove(0, pos);
    return delivered;
}

void QorVqUISocket::resetReceive() {
    QMutexLocker lock(&m_lock);
    m_receiveBuffer.clear();
    m_nExpectedLen = 0;
}

// GUI thread. The blocking attempt checks the owner itself after its wait;
// a background attempt is checked here.
void QorVqUISocket::onConnected() {
    if (!m_pReconnectTimer->isActive()) {
        m_bConnected = true;
        return;
    }
    if (!agentEndIsOurs()) {
        m_pTcpSocket->abort();  // the next tick tries again
        resetReceive();
        return;
    }
    linkUp();
}

void QorVqUISocket::onDisconnected() {
    m_bConnected = false;
    resetReceive();
    linkLost();
}

void QorVqUISocket::linkLost() {
    if (!m_bLinked)
        return;
    m_bLinked = false;
    m_bConnected = false;
    QOR_ERROR("The connection to QorVqA was lost: reconnecting\n");
    startReconnecting();
    Q_EMIT connectionLost();
}

// GUI thread, from the event loop. The lock is not held while the handlers of
// dataReceived run, so they may send at once; bytes that arrive while they run
// (Qt does not emit readyRead again meanwhile) are taken by this same loop.
// Once the read's frames are handed over, framesHandled: the end of the turn.
void QorVqUISocket::onReadyRead() {
    handleRead(QByteArray());
}

void QorVqUISocket::handleReadForTest(const QByteArray &bytes) {
    handleRead(bytes);
}

void QorVqUISocket::handleRead(QByteArray given) {
    if (m_bReading)
        return;
    m_bReading = true;
    m_bSentInRead = false;
    qint64 taken = 0;
    int n;
    do {
        {
            QMutexLocker lock(&m_lock);
            m_receiveBuffer += given;
            given.clear();
            while (m_pTcpSocket->bytesAvailable() > 0) {
                const QByteArray bytes = m_pTcpSocket->readAll();
                taken += bytes.size();
                m_receiveBuffer += bytes;
            }
        }
        n = takeFrames(*m_pCipher, m_receiveBuffer, m_nExpectedLen,
                       [this](const QString &text) { Q_EMIT dataReceived(text); });
        // What has reached the kernel meanwhile belongs to this read too (a
        // write the agent made at once), up to kMaxReadBytes; no wait.
        // Once a handler has sent, what comes after may answer it: a read of
        // its own.
    } while (
        n >= 0 && !m_bSentInRead &&
        (m_pTcpSocket->bytesAvailable() > 0 || (taken < kMaxReadBytes && m_pTcpSocket->waitForReadyRead(0))));
    m_bReading = false;
    if (n < 0) {
        m_pTcpSocket->abort();
        m_bConnected = false;
        linkLost();  // unless the abort's disconnected did already
        return;
    }
    Q_EMIT framesHandled();
}
