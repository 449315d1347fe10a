// QorVqUISocket: the GUI's one connection to the agent, a TCP client of
// 127.0.0.1:4769 speaking QorFrame frames of CTranslate ciphertext. Each whole
// incoming frame becomes one dataReceived, emitted synchronously before the
// next frame is looked at, and once a read's frames are all handed over comes
// framesHandled; a send writes one frame at once.
//
// establishVqaConnection blocks the calling (GUI) thread, retrying once a
// second until an agent of this user accepts: the start-up uses it, before
// any window exists. Once up, a lost link emits connectionLost and a timer
// reconnects in the background, one non-blocking attempt a second; each
// success emits connectionEstablished. A send while the link is down fails at
// once and emits sendRefused.
//
// The start-up may open the link before the Qt application exists:
// connectAndSend makes the connection with plain sockets, checks it and sends
// the first request; adoptConnection later hands that descriptor to the
// socket, which then runs as if its own connect had made the link.
//
// Every connection is checked after it is made, before a byte goes out: the
// other end of that connection must be held by this process's uid, since the
// port is machine-wide. A frame header
// that is not a length of at most kMaxFramePayload drops the connection (and
// the background reconnect begins); a frame that does not decipher is skipped.
#pragma once

#include <functional>

#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QString>

#include "qor_frame.h"

class CTranslate;
class QTcpSocket;
class QTimer;

// The masked send log: at level 5, "SEND_TO_VqA" with a masked copy of text
// (the copy is wiped and freed afterwards); when no copy can be made, a level
// 2 line says so and nothing else is logged. A null text logs nothing.
void logSensitive(const char *text);
// Test seam: makes logSensitive's copy fail.
void qorSetLogCopyFailsForTest(bool fail);

// Set once the process has been asked to quit (async-signal-safe); the
// connect-and-retry loop then gives up.
void qorSetQuitRequested(bool quit);
bool qorQuitRequested();

class QorVqUISocket : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 4769;
    static constexpr int kConnectWaitMs = 30000;
    static constexpr int kRetryPauseMs = 1000;
    static constexpr int kRetryReportAfter = 181;
    static constexpr int kHeaderSize = QorFrame::kLengthFieldSize;
    // The agent's own bound on a frame's payload.
    static constexpr int kMaxFramePayload = QorFrame::kMaxInterfacePayload;
    // What one read takes from the link at most before its frames are shown.
    static constexpr qint64 kMaxReadBytes = 4 * qint64(kMaxFramePayload);

    explicit QorVqUISocket(QObject *parent = nullptr);
    ~QorVqUISocket() override;

    // One attempt, blocking up to kConnectWaitMs: true when connected, the
    // other end held by the expected uid.
    bool connectToVqa();
    // Retries until connected, then emits connectionEstablished(true) and
    // returns true; false only when the process is quitting. Meanwhile
    // waiting, when set, runs in every slice of each pause between attempts
    // with the milliseconds waited since the first.
    bool establishVqaConnection(const std::function<void(qint64 waitedMs)> &waiting = {});
    // The connection set-up before the Qt application (no Qt objects, no log
    // line): a connect to the agent waited for at most kEarlyConnectWaitMs (cut
    // short by a quit), the owner of its other end checked against expectedUid,
    // then request sent as one frame. The connected descriptor, or -1 with
    // nothing sent (the usual connect then starts anew and logs).
    static int connectAndSend(const QString &request, int expectedUid);
    static constexpr int kEarlyConnectWaitMs = 1000;
    // Takes over a descriptor connectAndSend returned: the link is up and
    // connectionEstablished(true) emitted, true. False (fd closed, logged)
    // when the socket refuses it.
    bool adoptConnection(int fd);
    // When the first whole frame still unread in the kernel arrived, on
    // clockMs's clock and never before notBefore; -1 when no whole frame
    // waits there, bytes were read already, or the kernel gave no time.
    qint64 firstFrameArrival(qint64 notBefore) const;
    // Milliseconds on QElapsedTimer's monotonic clock (since its reference).
    static qint64 clockMs();
    // Aborts the connection: false when there is no TCP socket.
    bool disconnectFromVqa();
    // Frames, enciphers and writes one request: -1 when nothing was written,
    // else what the TCP socket's write returned. Never waits: with the link
    // down it logs, emits sendRefused and returns -1.
    int sendCommand(const QString &request);
    bool isConnected() const { return m_bConnected; }
    // Starts the background reconnect (one attempt a second) unless it runs
    // or the link is up.
    void startReconnecting();
    bool isReconnecting() const;

    // One outgoing frame of the UTF-8 text up to its first NUL: 0 with frame
    // and cipherLen set, or -1. Logs the masked text at level 5.
    static int encode(CTranslate &cipher, const QByteArray &utf8, QByteArray &frame, int &cipherLen);
    // Deciphers the whole frame at the front of buffer into text: the
    // plaintext length, or -1.
    static int decode(CTranslate &cipher, const QByteArray &buffer, QString &text);
    // Takes every whole frame off the front of buffer, handing each deciphered
    // text to deliver before the next is looked at; a frame that does not
    // decipher is dropped. Frames are read at an offset and the bytes taken
    // removed once, so the cost is linear in the bytes. expected is the size
    // of the frame being assembled (0 when none). Returns the count
    // delivered, or -1 for a header that is not a valid length: buffer is
    // then cleared and expected is 0.
    static int takeFrames(CTranslate &cipher, QByteArray &buffer, int &expected,
                          const std::function<void(const QString &)> &deliver);

    // Test seams: the retry pause, and the uid the agent's end must belong to
    // (getuid() by default).
    static void setRetryPauseMsForTest(int ms);
    void setExpectedListenerUidForTest(int uid) { m_nExpectedUid = uid; }
    // Handles bytes as one read from the link would be handled.
    void handleReadForTest(const QByteArray &bytes);

    // Inside the hand-over of one read's frames (dataReceived).
    bool isDelivering() const { return m_bReading; }

Q_SIGNALS:
    void connectionEstablished(bool isConnEstablished);
    void dataReceived(QString data);
    // Every whole frame of one read has been handed over (the link is up).
    void framesHandled();
    // The agent closed an established link, or it was dropped for a bad
    // frame; the background reconnect has begun.
    void connectionLost();
    // A send found the link down: nothing was written.
    void sendRefused();

private Q_SLOTS:
    void onConnected();
    void onDisconnected();
    void onReadyRead();
    void onReconnectTick();

private:
    void resetReceive();
    // One read: given and what the TCP socket holds.
    void handleRead(QByteArray given);
    bool agentEndIsOurs();
    // Counts a failed attempt; the one-time report after kRetryReportAfter.
    void noteFailedAttempt();
    void linkUp();
    // An established link went down: connectionLost, and the reconnect begins.
    void linkLost();

    bool m_bConnected = false;
    QMutex m_lock;  // around appending received bytes and around each write
    CTranslate *m_pCipher = nullptr;
    QTcpSocket *m_pTcpSocket = nullptr;
    int m_nExpectedLen = 0;
    QByteArray m_receiveBuffer;
    int m_nExpectedUid = -1;
    bool m_bReading = false;        // inside onReadyRead's delivery loop
    bool m_bSentInRead = false;     // a request went out during that loop
    bool m_bRefusalLogged = false;  // a foreign end was reported
    bool m_bLinked = false;         // up and its owner checked: a drop is a lost link
    QTimer *m_pReconnectTimer = nullptr;
    QElapsedTimer m_attemptClock;  // since the background attempt under way began
    bool m_bAttemptMade = false;   // a background attempt was started since the loss
    int m_nFailures = 0;           // failed attempts since the link was last up
};
