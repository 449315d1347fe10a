/*
 * Plays the agent's end of the GUI link inside the test process, over a loopback TCP server that
 * holds one client at a time. Incoming bytes gather in a buffer until a frame is whole, then are
 * deciphered, recorded as request text, signalled, and answered with the replies stored for that
 * request's type. Replies and unasked pushes take the same way out, through the frame encoder to
 * the current client. It all runs on the Qt event loop, so a test must keep that loop turning for
 * requests to arrive.
 */
#include "FakeAgent.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QThread>

#include "CTranslate.h"
#include "ObjDB.h"
#include "qor_frame.h"

namespace {

// Built and initialised on first use, then shared by encoding and decoding; it is never deleted,
// so no destructor runs at exit.
CTranslate &Cipher() {
    static CTranslate *cipher = [] {
        auto *c = new CTranslate();
        c->Init();
        return c;
    }();
    return *cipher;
}

constexpr int kMaxPayload = 1024 * 1024;

}  // namespace

FakeAgent::FakeAgent(QObject *parent) : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, &FakeAgent::onNewConnection);
}

FakeAgent::~FakeAgent() {
    close();
}

bool FakeAgent::listen(quint16 port) {
    m_server.setMaxPendingConnections(4);
    return m_server.listen(QHostAddress::LocalHost, port);
}

void FakeAgent::close() {
    dropClient();
    m_server.close();
}

void FakeAgent::dropClient() {
    // abort() emits disconnected, whose handler clears m_client.
    QTcpSocket *s = m_client;
    // Cleared before abort() so that the disconnected handler finds m_client != s and leaves the
    // link state alone. Its deleteLater and the one below may both run, which Qt allows.
    m_client = nullptr;
    m_buffer.clear();
    if (s) {
        s->abort();
        s->deleteLater();
    }
}

QByteArray FakeAgent::frame(const QByteArray &text) {
    std::vector<unsigned char> out(static_cast<size_t>(QorFrame::EncodedSize(text.size())));
    const int n =
        QorFrame::Encode(Cipher(), text.constData(), text.size(), out.data(), static_cast<int>(out.size()));
    return n > 0 ? QByteArray(reinterpret_cast<const char *>(out.data()), n) : QByteArray();
}

bool FakeAgent::push(const QString &text) {
    return pushRaw(frame(text.toUtf8()));
}

bool FakeAgent::pushRaw(const QByteArray &bytes) {
    if (!m_client || m_client->state() != QAbstractSocket::ConnectedState)
        return false;
    m_client->write(bytes);
    // flush() also returns false when nothing was left to write, so an empty queue counts as
    // success.
    return m_client->flush() || m_client->bytesToWrite() == 0;
}

// Checks both queues: bytesToWrite covers Qt's own buffer, SIOCOUTQ the bytes the peer's TCP has
// not yet acknowledged. True does not mean the GUI has read them.
bool FakeAgent::pushedAllOut() const {
    if (!m_client || m_client->bytesToWrite() > 0)
        return false;
    int unacked = 0;
    return ioctl(static_cast<int>(m_client->socketDescriptor()), SIOCOUTQ, &unacked) == 0 && unacked == 0;
}

void FakeAgent::dropRequestsOf(const QString &type) {
    m_requests.erase(std::remove_if(m_requests.begin(), m_requests.end(),
                                    [&](const QString &r) { return typeOf(r) == type; }),
                     m_requests.end());
}

QStringList FakeAgent::requestTypes() const {
    QStringList types;
    for (const QString &r : m_requests)
        types << typeOf(r);
    return types;
}

// Counts all requests still recorded, not just new ones: with 2 on record, waiting for 3 awaits
// one more.
bool FakeAgent::waitForRequests(int n, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (m_requests.size() < n && t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return m_requests.size() >= n;
}

QString FakeAgent::typeOf(const QString &text) {
    ObjDB doc;
    const QByteArray utf8 = text.toUtf8();
    if (!doc.SetDoc(utf8.constData()))
        return QString();
    const char *type = doc.GetValue("type");
    return type ? QString::fromUtf8(type) : QString();
}

void FakeAgent::onNewConnection() {
    while (QTcpSocket *s = m_server.nextPendingConnection()) {
        if (m_client) {
            // One GUI at a time, as the agent serves them.
            s->abort();
            s->deleteLater();
            continue;
        }
        ++m_connections;
        m_client = s;
        m_buffer.clear();
        connect(s, &QTcpSocket::readyRead, this, &FakeAgent::onReadyRead);
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            if (m_client == s) {
                m_client = nullptr;
                m_buffer.clear();
            }
            s->deleteLater();
        });
    }
}

void FakeAgent::onReadyRead() {
    if (!m_client)
        return;
    m_buffer += m_client->readAll();
    while (m_buffer.size() >= QorFrame::kLengthFieldSize) {
        const int len =
            QorFrame::ParseLength(reinterpret_cast<const unsigned char *>(m_buffer.constData()), kMaxPayload);
        // Without a valid length the next frame's start is unknown, so the link is dropped; a
        // frame that merely fails to decipher is skipped.
        if (len < 0) {
            qWarning("FakeAgent: bad frame header, dropping the GUI");
            dropClient();
            return;
        }
        if (m_buffer.size() < QorFrame::kLengthFieldSize + len)
            return;
        std::vector<char> plain(static_cast<size_t>(len) + 1);
        const int n = QorFrame::Decode(
            Cipher(),
            reinterpret_cast<const unsigned char *>(m_buffer.constData()) + QorFrame::kLengthFieldSize, len,
            plain.data(), static_cast<int>(plain.size()));
        // Removed before the result is checked, so a failed frame is not met again.
        m_buffer.remove(0, QorFrame::kLengthFieldSize + len);
        if (n < 0) {
            qWarning("FakeAgent: a frame did not decipher");
            continue;
        }
        const QString text = QString::fromUtf8(plain.data(), n);
        m_requests << text;
        // Emitted before the lookup, so a directly connected slot can still set the reply to this
        // very request.
        Q_EMIT requestReceived(text);
        const auto it = m_replies.constFind(typeOf(text));
        if (it != m_replies.constEnd()) {
            for (const QString &reply : *it)
                push(reply);
        }
    }
}
