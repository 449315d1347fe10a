// The GUI's agent socket against the fake agent: frames of every size both
// ways, frames cut and merged at any byte, frames that do not decipher, bad
// headers that drop the link, the listener-owner check and the connected
// peer's owner, the retry loop's one-time report and the quit flag, the lost
// link with its background reconnect and sends that fail at once meanwhile,
// and secrets kept out of the log.
#include <algorithm>
#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTimer>
#include <QtTest>

#include "CTranslate.h"
#include "FakeAgent.h"
#include "QorVqUISocket.h"
#include "QorVqUISocketPeer.h"
#include "qor_debug.h"
#include "gui_test_util.h"
#include "qor_tcp_owner.h"
#include "qor_test_sanitizer.h"

using qorguitest::StderrCapture;

namespace {

// A bare listener on 127.0.0.1:4769 (the kernel accepts into its backlog).
int ListenRaw() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(QorVqUISocket::kPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

QByteArray Header(const QByteArray &digits) {
    QByteArray h = digits.left(QorVqUISocket::kHeaderSize);
    h.append(QorVqUISocket::kHeaderSize - h.size(), '\0');
    return h;
}

QByteArray TextOfSize(int n) {
    QByteArray t;
    t.reserve(n);
    for (int i = 0; i < n; ++i)
        t.append(static_cast<char>('a' + i % 26));
    return t;
}

}  // namespace

class TestGuiSocket : public QObject {
    Q_OBJECT
private:
    FakeAgent *m_agent = nullptr;
    QorVqUISocket *m_sock = nullptr;
    QStringList m_received;

    bool connectBoth() {
        if (!m_sock->connectToVqa())
            return false;
        QElapsedTimer t;
        t.start();
        while (!m_agent->hasClient() && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return m_agent->hasClient();
    }
    // Waits until the GUI side has read every byte the agent pushed so far
    // (out of the agent, out of the GUI's kernel queue and Qt's buffer).
    bool waitAllRead() {
        auto *tcp = m_sock->findChild<QTcpSocket *>();
        return tcp &&
               QTest::qWaitFor(
                   [&] {
                       int queued = -1;
                       return m_agent->pushedAllOut() &&
                              ioctl(static_cast<int>(tcp->socketDescriptor()), FIONREAD, &queued) == 0 &&
                              queued == 0 && tcp->bytesAvailable() == 0;
                   },
                   QOR_TEST_SANITIZED ? 20000 : 10000);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(getuid() != 0, "runs as the test user"); }
    void init() {
        // The default pause: a dropped link stays down while a test looks.
        QorVqUISocket::setRetryPauseMsForTest(QorVqUISocket::kRetryPauseMs);
        qorSetLogCopyFailsForTest(false);
        qorSetQuitRequested(false);
        g_qor_log_level = QOR_LOG_INFO;
        m_received.clear();
        m_agent = new FakeAgent;
        QVERIFY(m_agent->listen());
        m_sock = new QorVqUISocket;
        connect(m_sock, &QorVqUISocket::dataReceived, this, [this](const QString &t) { m_received << t; });
    }
    void cleanup() {
        delete m_sock;
        delete m_agent;
        m_sock = nullptr;
        m_agent = nullptr;
    }

    // A text of L bytes goes out as 16 + K bytes, K = 16 * (L / 16 + 1) in
    // decimal and NUL padding; the agent's 1 MiB bound is kept.
    void encodeLayout_data() {
        QTest::addColumn<int>("len");
        for (int len : {0, 1, 15, 16, 17, 255, 1048575})
            QTest::newRow(qPrintable(QString::number(len))) << len;
    }
    void encodeLayout() {
        QFETCH(int, len);
        CTranslate cipher;
        QByteArray frame;
        int k = 0;
        QCOMPARE(QorVqUISocket::encode(cipher, TextOfSize(len), frame, k), 0);
        QCOMPARE(k, 16 * (len / 16 + 1));
        QCOMPARE(frame.size(), 16 + k);
        QCOMPARE(frame.left(16), Header(QByteArray::number(k)));
        QString back;
        QCOMPARE(QorVqUISocket::decode(cipher, frame, back), len);
        QCOMPARE(back.toUtf8(), TextOfSize(len));
    }
    void encodeRefusesBeyondLimitAndStopsAtNul() {
        CTranslate cipher;
        QByteArray frame;
        int k = 0;
        QCOMPARE(QorVqUISocket::encode(cipher, TextOfSize(1048576), frame, k), -1);
        QCOMPARE(QorVqUISocket::encode(cipher, QByteArray("ab\0cd", 5), frame, k), 0);
        QString back;
        QCOMPARE(QorVqUISocket::decode(cipher, frame, back), 2);
        QCOMPARE(back, QStringLiteral("ab"));
    }

    // Whole texts both ways over the link, up to the frame bound.
    void framesOfManySizes_data() {
        QTest::addColumn<int>("len");
        for (int len : {1, 16, 100, 4096, 65537, 1048575})
            QTest::newRow(qPrintable(QString::number(len))) << len;
    }
    void framesOfManySizes() {
        QFETCH(int, len);
        QVERIFY(connectBoth());
        // len UTF-8 bytes, the last two one character where there is room.
        const QString text = len < 2 ? QString::fromUtf8(TextOfSize(len))
                                     : QString::fromUtf8(TextOfSize(len - 2)) + QChar(0xe9);
        QVERIFY(m_sock->sendCommand(text) > 0);
        QVERIFY(m_agent->waitForRequests(1, 10000));
        QCOMPARE(m_agent->requests().first(), text);
        QVERIFY(m_agent->push(text));
        QTRY_COMPARE_WITH_TIMEOUT(m_received.size(), 1, 10000);
        QCOMPARE(m_received.first(), text);
    }

    // The frame cutter on its own, fed in chunks: the count delivered after
    // each chunk.
    void takeFramesChunks_data() {
        QTest::addColumn<QList<int>>("sizes");      // plaintext sizes of the frames sent
        QTest::addColumn<QList<int>>("cuts");       // chunk ends in the stream (the last is its end)
        QTest::addColumn<QList<int>>("delivered");  // running count after each chunk
        // 127 bytes encipher to 128: the frame is whole at 144 bytes.
        QTest::newRow("header 128 at 143, 144")
            << QList<int>{127} << QList<int>{143, 144} << QList<int>{0, 1};
        QList<int> bytes, zeros;
        for (int i = 1; i <= 32; ++i) {
            bytes << i;
            zeros << (i == 32 ? 1 : 0);
        }
        QTest::newRow("byte by byte") << QList<int>{3} << bytes << zeros;
        QTest::newRow("cut inside the header")
            << QList<int>{3} << QList<int>{5, 15, 16, 17, 32} << QList<int>{0, 0, 0, 0, 1};
        QTest::newRow("two in one read") << QList<int>{3, 20} << QList<int>{80} << QList<int>{2};
        QTest::newRow("one and a half") << QList<int>{3, 20} << QList<int>{42, 80} << QList<int>{1, 2};
        QTest::newRow("three, the last cut")
            << QList<int>{3, 20, 40} << QList<int>{100, 144} << QList<int>{2, 3};
    }
    void takeFramesChunks() {
        QFETCH(QList<int>, sizes);
        QFETCH(QList<int>, cuts);
        QFETCH(QList<int>, delivered);
        QByteArray stream;
        QStringList sent;
        for (int n : sizes) {
            sent << QString::fromUtf8(TextOfSize(n));
            stream += FakeAgent::frame(TextOfSize(n));
        }
        QCOMPARE(cuts.last(), stream.size());
        CTranslate cipher;
        QByteArray buffer;
        int expected = 0;
        QStringList got;
        int from = 0;
        for (int i = 0; i < cuts.size(); ++i) {
            buffer += stream.mid(from, cuts[i] - from);
            from = cuts[i];
            QVERIFY(QorVqUISocket::takeFrames(cipher, buffer, expected,
                                              [&](const QString &t) { got << t; }) >= 0);
            QCOMPARE(got.size(), delivered[i]);
        }
        QCOMPARE(got, sent);
        QVERIFY(buffer.isEmpty());
        QCOMPARE(expected, 0);
    }

    // The same through the socket: a frame pushed in pieces arrives once.
    void splitFrameOverTheLink() {
        QVERIFY(connectBoth());
        const QByteArray a = FakeAgent::frame("<response><type>show</type></response>");
        const QByteArray b = FakeAgent::frame("second");
        const QByteArray stream = a + b;
        const int cuts[] = {7, 16, a.size() - 1, a.size() + 3, stream.size()};
        int from = 0;
        for (int cut : cuts) {
            QVERIFY(m_agent->pushRaw(stream.mid(from, cut - from)));
            from = cut;
            QVERIFY(waitAllRead());
            QCOMPARE(m_received.size(), cut >= stream.size() ? 2 : (cut >= a.size() ? 1 : 0));
        }
        QCOMPARE(m_received.last(), QStringLiteral("second"));
    }

    // A frame that does not decipher is skipped; the link stays up and the
    // next frame arrives.
    void garbageThenGood() {
        CTranslate cipher;
        QString unused;
        const QByteArray garbage = Header("32") + QByteArray(32, '\x5a');
        QCOMPARE(QorVqUISocket::decode(cipher, garbage, unused), -1);
        QVERIFY(connectBoth());
        QVERIFY(m_agent->pushRaw(garbage + FakeAgent::frame("good")));
        QTRY_COMPARE(m_received.size(), 1);
        QCOMPARE(m_received.first(), QStringLiteral("good"));
        QVERIFY(m_sock->isConnected());
        QVERIFY(m_agent->push("next"));
        QTRY_COMPARE(m_received.size(), 2);
    }

    // A header that is not a length within the bound clears the buffer and
    // drops the link: nothing behind it is delivered.
    void badHeaderDrops_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("letters") << Header("abc");
        QTest::newRow("digits then a letter") << Header("12a");
        QTest::newRow("digits then junk padding") << QByteArray("32").append(14, ' ');
        QTest::newRow("zero") << Header("0");
        QTest::newRow("over 1 MiB") << Header("1048577");
        QTest::newRow("sixteen digits") << QByteArray("9999999999999999");
        QTest::newRow("leading blank") << Header(" 32");
        QTest::newRow("negative") << Header("-32");
        QTest::newRow("all NUL") << Header("");
    }
    void badHeaderDrops() {
        QFETCH(QByteArray, header);
        CTranslate cipher;
        QByteArray buffer = header + FakeAgent::frame("behind");
        int expected = 0;
        int calls = 0;
        QCOMPARE(QorVqUISocket::takeFrames(cipher, buffer, expected, [&](const QString &) { ++calls; }), -1);
        QVERIFY(buffer.isEmpty());
        QCOMPARE(expected, 0);
        QCOMPARE(calls, 0);

        QVERIFY(connectBoth());
        StderrCapture log;
        QVERIFY(m_agent->pushRaw(header + FakeAgent::frame("behind")));
        QTRY_VERIFY(!m_sock->isConnected());
        QTRY_VERIFY(!m_agent->hasClient());
        QVERIFY(m_received.isEmpty());
        QCOMPARE(m_sock->sendCommand("x"), -1);
        QCOMPARE(log.text().count("Invalid frame header from QorVqA"), 1);
    }

    // After the agent drops the link mid-frame, a new connection starts from
    // an empty buffer.
    void reconnectStartsEmpty() {
        QVERIFY(connectBoth());
        QVERIFY(m_agent->pushRaw(FakeAgent::frame("lost").left(20)));
        QVERIFY(waitAllRead());
        m_agent->dropClient();
        QTRY_VERIFY(!m_sock->isConnected());
        QVERIFY(connectBoth());
        QVERIFY(m_agent->push("fresh"));
        QTRY_COMPARE(m_received.size(), 1);
        QCOMPARE(m_received.first(), QStringLiteral("fresh"));
    }

    // The owner check reads the kernel's table: a listener of another uid
    // than the expected one is refused, once logged, counted as a failure.
    void foreignListenerRefused() {
        QCOMPARE(qor_tcp_listener_uid(QorVqUISocket::kPort), static_cast<int>(getuid()));
        m_sock->setExpectedListenerUidForTest(static_cast<int>(getuid()) + 1);
        StderrCapture log;
        QVERIFY(!m_sock->connectToVqa());
        QVERIFY(!m_sock->isConnected());
        QVERIFY(!m_sock->connectToVqa());

        // A few more refusals in the retry loop (the fake agent accepts none of
        // them meanwhile, so stay well inside its listen backlog).
        QSignalSpy established(m_sock, &QorVqUISocket::connectionEstablished);
        QorVqUISocket::setRetryPauseMsForTest(20);
        std::thread quitter([] {
            QThread::msleep(200);
            qorSetQuitRequested(true);
        });
        QVERIFY(!m_sock->establishVqaConnection());
        quitter.join();
        QorVqUISocket::setRetryPauseMsForTest(1);
        QCOMPARE(established.count(), 0);
        QCOMPARE(log.text().count("connection to QorVqA refused"), 1);

        // The expected owner is accepted (a fresh agent: the refused
        // connections still wait in the old one's queue).
        qorSetQuitRequested(false);
        delete m_agent;
        m_agent = new FakeAgent;
        QVERIFY(m_agent->listen());
        m_sock->setExpectedListenerUidForTest(static_cast<int>(getuid()));
        QVERIFY(connectBoth());
    }

    // The owner asked about is the connected peer's: a connection still in
    // the listener's backlog is the listener's, but once taken its end is its
    // holder's whatever the port holds afterwards (here nothing: the listener
    // closed), not the listener's owner of the moment.
    void agentEndIsTheConnectedPeersOwner() {
        m_agent->close();
        const int listener = ListenRaw();
        QVERIFY(listener >= 0);
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(QorVqUISocket::kPort);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
        const int64_t own = static_cast<int64_t>(getuid());
        QCOMPARE(qorsocket::AgentEndUid(fd, QorVqUISocket::kPort), own);
        const int taken = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        QVERIFY(taken >= 0);
        close(listener);
        QCOMPARE(qor_tcp_listener_uid(QorVqUISocket::kPort), -1);
        QCOMPARE(qorsocket::AgentEndUid(fd, QorVqUISocket::kPort), own);
        close(taken);
        close(fd);
    }

    // The start-up's connection before the Qt application: the request goes
    // only to a listener of the expected uid, and none without a listener.
    void earlyConnectionChecksTheListener_data() {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<int>("uidOffset");
        QTest::addColumn<bool>("sent");
        QTest::newRow("ours") << true << 0 << true;
        QTest::newRow("another uid's") << true << 1 << false;
        QTest::newRow("none") << false << 0 << false;
    }
    void earlyConnectionChecksTheListener() {
        QFETCH(bool, listening);
        QFETCH(int, uidOffset);
        QFETCH(bool, sent);
        if (!listening)
            m_agent->close();
        const QString request = QStringLiteral("<request><type>get_config</type></request>");
        const int fd = QorVqUISocket::connectAndSend(request, static_cast<int>(getuid()) + uidOffset);
        QCOMPARE(fd >= 0, sent);
        if (sent) {
            QVERIFY(m_agent->waitForRequests(1));
            QCOMPARE(m_agent->requests(), QStringList{request});
            QVERIFY(m_sock->adoptConnection(fd));
            QVERIFY(m_sock->isConnected());
        } else {
            QTest::qWait(100);  // a refused connection would have sent by now
            QVERIFY(m_agent->requests().isEmpty());
        }
    }

    // Taken over, the link reads as its own; the first frame's arrival is the
    // kernel's, not the time it is asked, until the frame is read.
    void adoptedLinkTellsFirstFrameArrival() {
        const qint64 asked = QorVqUISocket::clockMs();
        const int fd =
            QorVqUISocket::connectAndSend(QStringLiteral("<request/>"), static_cast<int>(getuid()));
        QVERIFY(fd >= 0);
        QSignalSpy established(m_sock, &QorVqUISocket::connectionEstablished);
        QVERIFY(m_sock->adoptConnection(fd));
        QCOMPARE(established.count(), 1);
        QVERIFY(QTest::qWaitFor([&] { return m_agent->hasClient(); }));
        QCOMPARE(m_sock->firstFrameArrival(asked), qint64(-1));  // nothing waits

        const QByteArray frame = FakeAgent::frame("first");
        // No events from here: what comes stays unread in the kernel.
        struct pollfd readable = {fd, POLLIN, 0};
        QVERIFY(m_agent->pushRaw(frame.left(20)));
        QCOMPARE(poll(&readable, 1, 5000), 1);
        QCOMPARE(m_sock->firstFrameArrival(asked), qint64(-1));  // not whole
        const qint64 before = QorVqUISocket::clockMs();
        QVERIFY(m_agent->pushRaw(frame.mid(20)));
        int waiting = 0;
        for (int i = 0; i < 500 && (ioctl(fd, FIONREAD, &waiting) != 0 || waiting < frame.size()); ++i)
            QThread::msleep(10);
        QCOMPARE(waiting, frame.size());
        QThread::msleep(60);
        const qint64 arrival = m_sock->firstFrameArrival(asked);
        const qint64 now = QorVqUISocket::clockMs();
        QVERIFY2(
            arrival >= before && arrival <= now - 50,
            qPrintable(QStringLiteral("arrival %1, pushed %2, now %3").arg(arrival).arg(before).arg(now)));
        QCOMPARE(m_sock->firstFrameArrival(now + 1000), now + 1000);  // never before the bound
        QVERIFY(QTest::qWaitFor([&] { return !m_received.isEmpty(); }));
        QCOMPARE(m_received, QStringList{"first"});
        QCOMPARE(m_sock->firstFrameArrival(asked), qint64(-1));
    }

    // No agent: the report comes once, after the 181st failure; the loop
    // goes on and succeeds as soon as a listener appears.
    void retryReportsOnceThenConnects() {
        QorVqUISocket::setRetryPauseMsForTest(1);
        m_agent->close();
        QSignalSpy established(m_sock, &QorVqUISocket::connectionEstablished);
        StderrCapture log;
        const QString logPath = log.path();
        std::atomic<int> listener{-1};
        std::thread starter([&] {
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 20000) {
                QFile f(logPath);
                if (f.open(QIODevice::ReadOnly) && f.readAll().contains("Number of retries"))
                    break;
                QThread::msleep(10);
            }
            QThread::msleep(200);  // more failures after the report
            listener = ListenRaw();
        });
        QVERIFY(m_sock->establishVqaConnection());
        starter.join();
        QVERIFY(listener >= 0);
        close(listener);
        QCOMPARE(established.count(), 1);
        QCOMPARE(established.first().first().toBool(), true);
        const QString text = log.text();
        QCOMPARE(text.count("Socket unable to connect to QorVqA"), 1);
        QCOMPARE(text.count("Retrying connection to QorVqA. Number of retries: 181"), 1);
    }

    // An established link the agent drops (or one dropped for a bad header)
    // is signalled once and comes back in the background, while the event
    // loop runs; a send meanwhile fails at once with sendRefused; the new link
    // starts from an empty buffer and emits connectionEstablished.
    void lostLinkReconnectsInBackground_data() {
        QTest::addColumn<QByteArray>("before");  // bytes the agent sends first
        QTest::addColumn<bool>("agentDrops");
        QTest::newRow("agent drops") << QByteArray() << true;
        QTest::newRow("bad frame header") << QByteArray("bogus-header!!!!xxxx") << false;
    }
    void lostLinkReconnectsInBackground() {
        QFETCH(QByteArray, before);
        QFETCH(bool, agentDrops);
        QVERIFY(connectBoth());
        QSignalSpy lost(m_sock, &QorVqUISocket::connectionLost);
        QSignalSpy established(m_sock, &QorVqUISocket::connectionEstablished);
        QSignalSpy refused(m_sock, &QorVqUISocket::sendRefused);
        if (!before.isEmpty())
            QVERIFY(m_agent->pushRaw(before));
        if (agentDrops)
            m_agent->dropClient();
        QVERIFY(lost.wait(5000));
        QVERIFY(!m_sock->isConnected());
        QVERIFY(m_sock->isReconnecting());
        QElapsedTimer t;
        t.start();
        QCOMPARE(m_sock->sendCommand("<request><type>show</type></request>"), -1);
        QVERIFY2(t.elapsed() < 200, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(refused.count(), 1);

        QVERIFY(established.wait(5000));
        QCOMPARE(established.first().first().toBool(), true);
        QVERIFY(m_sock->isConnected());
        QVERIFY(!m_sock->isReconnecting());
        QTRY_VERIFY(m_agent->hasClient());
        QCOMPARE(m_agent->connectionCount(), 2);
        QCOMPARE(lost.count(), 1);
        QVERIFY(m_agent->push("fresh"));
        QTRY_COMPARE(m_received, QStringList{"fresh"});
        QVERIFY(m_sock->sendCommand("<request><type>show</type></request>") > 0);
        QVERIFY(m_agent->waitForRequests(1));
    }

    // Another user's listener on the port: each background attempt is
    // refused by the owner check, logged once, and the event loop keeps
    // running between them; the agent of this user is then taken.
    void backgroundRefusalsNeverBlock() {
        QVERIFY(connectBoth());
        QorVqUISocket::setRetryPauseMsForTest(50);
        m_sock->setExpectedListenerUidForTest(static_cast<int>(getuid()) + 1);
        QSignalSpy lost(m_sock, &QorVqUISocket::connectionLost);
        QSignalSpy established(m_sock, &QorVqUISocket::connectionEstablished);
        StderrCapture log;
        m_agent->dropClient();
        QVERIFY(lost.wait(5000));
        // The loop's longest gap while attempts are refused.
        QElapsedTimer clock, since;
        clock.start();
        since.start();
        qint64 longest = 0;
        QTimer beat;
        connect(&beat, &QTimer::timeout, this, [&] { longest = std::max(longest, since.restart()); });
        beat.start(10);
        QTRY_VERIFY_WITH_TIMEOUT(m_agent->connectionCount() >= 6, 10000);
        beat.stop();
        QCOMPARE(established.count(), 0);
        QVERIFY(!m_sock->isConnected());
        QVERIFY2(longest < 500, qPrintable(QString::number(longest)));
        QCOMPARE(log.text().count("connection to QorVqA refused"), 1);

        m_sock->setExpectedListenerUidForTest(static_cast<int>(getuid()));
        QVERIFY(established.wait(5000));
        QVERIFY(m_sock->isConnected());
    }

    // No agent after the loss: the one-time report after the 181st failed
    // background attempt, then the link as soon as an agent listens.
    void backgroundRetryReportsOnce() {
        QVERIFY(connectBoth());
        QorVqUISocket::setRetryPauseMsForTest(1);
        QSignalSpy established(m_sock, &QorVqUISocket::connectionEstablished);
        StderrCapture log;
        m_agent->close();
        QTRY_VERIFY_WITH_TIMEOUT(log.text().contains("Number of retries"), 20000);
        QTest::qWait(50);  // more failures after the report
        QVERIFY(m_agent->listen());
        QVERIFY(established.wait(5000));
        const QString text = log.text();
        QCOMPARE(text.count("Socket unable to connect to QorVqA"), 1);
        QCOMPARE(text.count("Retrying connection to QorVqA. Number of retries: 181"), 1);
    }

    // A listening agent is reached by the first attempt, without the pause
    // that separates failed attempts.
    void firstAttemptWithoutPause() {
        QorVqUISocket::setRetryPauseMsForTest(QorVqUISocket::kRetryPauseMs);
        QElapsedTimer t;
        t.start();
        const bool ok = m_sock->establishVqaConnection();
        const qint64 ms = t.elapsed();
        QorVqUISocket::setRetryPauseMsForTest(1);
        QVERIFY(ok);
        QVERIFY2(ms < QorVqUISocket::kRetryPauseMs / 2, qPrintable(QString::number(ms)));
    }

    // The quit flag cuts the default one-second pause short.
    void quitEndsRetryLoop() {
        m_agent->close();
        QorVqUISocket::setRetryPauseMsForTest(QorVqUISocket::kRetryPauseMs);
        QSignalSpy established(m_sock, &QorVqUISocket::connectionEstablished);
        QElapsedTimer t;
        t.start();
        std::thread quitter([] {
            QThread::msleep(150);
            qorSetQuitRequested(true);
        });
        const bool ok = m_sock->establishVqaConnection();
        quitter.join();
        QorVqUISocket::setRetryPauseMsForTest(1);
        QVERIFY(!ok);
        QVERIFY2(t.elapsed() < 900, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(established.count(), 0);
        QVERIFY(!m_sock->establishVqaConnection());  // still quitting: at once
    }

    // Sent and received texts are logged masked at level 5; the bytes sent
    // are unchanged.
    void logsAreMasked() {
        QVERIFY(connectBoth());
        g_qor_log_level = QOR_LOG_DEBUG;
        const QString req = QStringLiteral(
            "<request><type>connect</type><passwd>hunter2</passwd>"
            "<proxy>http://bob:pr0xyPw@proxy:8080</proxy><token>tok3n</token></request>");
        StderrCapture log;
        QVERIFY(m_sock->sendCommand(req) > 0);
        QVERIFY(m_agent->waitForRequests(1));
        QVERIFY(m_agent->push("<response><saved-passwd>s3cret</saved-passwd></response>"));
        QTRY_COMPARE(m_received.size(), 1);
        g_qor_log_level = QOR_LOG_INFO;
        QCOMPARE(m_agent->requests().first(), req);
        const QString text = log.text();
        QVERIFY2(text.contains("SEND_TO_VqA: <request><type>connect</type><passwd>*******</passwd>"),
                 qPrintable(text));
        QVERIFY(text.contains("RECV_FROM_VqA: <response><saved-passwd>******</saved-passwd>"));
        for (const char *secret : {"hunter2", "pr0xyPw", "tok3n", "s3cret"})
            QVERIFY2(!text.contains(secret), secret);
    }

    // The send log's copy cannot be made: the level-2 line, no send line,
    // and the request still goes out.
    void logCopyFailureStillSends() {
        QVERIFY(connectBoth());
        g_qor_log_level = QOR_LOG_DEBUG;
        qorSetLogCopyFailsForTest(true);
        StderrCapture log;
        const QString req = QStringLiteral("<request><type>show</type><passwd>hunter2</passwd></request>");
        const int rc = m_sock->sendCommand(req);
        qorSetLogCopyFailsForTest(false);
        g_qor_log_level = QOR_LOG_INFO;
        QVERIFY(rc > 0);
        QVERIFY(m_agent->waitForRequests(1));
        QCOMPARE(m_agent->requests().first(), req);
        const QString text = log.text();
        QCOMPARE(text.count("Unable to allocate memory for debug string"), 1);
        QVERIFY(!text.contains("SEND_TO_VqA"));
        QVERIFY(!text.contains("hunter2"));
    }
};

QTEST_MAIN(TestGuiSocket)
#include "test_gui_socket.moc"
