// FakeAgent: a stand-in for the agent's GUI listener in the GUI tests. A
// QTcpServer on 127.0.0.1 (port 4769 by default, so tests run in private
// namespaces) speaking the framed, enciphered protocol with the library's
// QorFrame and CTranslate. It records every request text, answers from a
// table keyed by the request's <type> (each entry a list of reply texts, sent
// in order as separate frames), and can push frames or raw bytes at will.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

class CTranslate;

class FakeAgent : public QObject {
    Q_OBJECT
public:
    explicit FakeAgent(QObject *parent = nullptr);
    ~FakeAgent() override;

    bool listen(quint16 port = 4769);
    void close();
    bool isListening() const { return m_server.isListening(); }

    // Replies sent, each as one frame, when a request of this type arrives.
    void setReplies(const QString &type, const QStringList &replies) { m_replies[type] = replies; }
    // Sends text as one frame to the connected GUI: false when none is connected.
    bool push(const QString &text);
    // Writes bytes as they are (partial frames, bad headers).
    bool pushRaw(const QByteArray &bytes);
    // One whole enciphered frame of text.
    static QByteArray frame(const QByteArray &text);
    // Drops the current connection.
    void dropClient();
    // Whether everything pushed so far has left this end and been taken by
    // the peer's kernel (nothing queued here, nothing unacknowledged).
    bool pushedAllOut() const;

    QStringList requests() const { return m_requests; }
    QStringList requestTypes() const;
    void clearRequests() { m_requests.clear(); }
    // Forgets the requests of this type received so far.
    void dropRequestsOf(const QString &type);
    int connectionCount() const { return m_connections; }
    bool hasClient() const { return m_client != nullptr; }
    // Waits on the event loop until n requests have been recorded.
    bool waitForRequests(int n, int timeoutMs = 5000);

    // The <type> of a request text, empty when it does not parse.
    static QString typeOf(const QString &text);

Q_SIGNALS:
    void requestReceived(const QString &text);

private:
    void onNewConnection();
    void onReadyRead();

    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    QByteArray m_buffer;
    QStringList m_requests;
    QMap<QString, QStringList> m_replies;
    int m_connections = 0;
};
