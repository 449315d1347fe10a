// The main window's start-up conversation with a fake agent: resends and the
// give-up of a silent agent, the FIPS abort, a disabled client, no last
// portal, where the last-state answer goes, a resent request's reply in the
// last-state step, and a lost agent: the view left for one the user can act
// from, clicks that fail at once, the reconnection and its new handshake.
#include <poll.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include "QorVqUICmdConnect.h"
#include "QorVqUICmdGeneral.h"
#include "QorVqUISettings.h"
#include "QorVqUISocket.h"
#include "QorVqUIStatusHandler.h"
#include "QorVqUIStatusMgr.h"
#include "main_window_fixture.h"

class QorVqUITestProbe {
public:
    static int handshakeStep(QorVqUI &w) { return w.m_nHandshakeStep; }
    static int state(QorVqUI &w) { return w.m_nDisplayState; }
    static int retries(QorVqUI &w) { return w.m_nHandshakeRetries; }
    static bool timerActive(QorVqUI &w) { return w.m_pHandshakeTimer && w.m_pHandshakeTimer->isActive(); }
    static QString portal(QorVqUI &w) { return w.m_csPortal; }
    static QString message(QorVqUI &w) { return w.m_pMessageLabel ? w.m_pMessageLabel->text() : QString(); }
    static QorVqUIStatusMgr *status(QorVqUI &w) { return w.m_pStatusMgr; }
    static QorVqUIStatusHandler *handler(QorVqUI &w) { return w.m_pStatusHandler; }
    static QorVqUICmdConnect *connectCmd(QorVqUI &w) { return w.m_pCmdConnect; }
    static QorVqUISettings *settings(QorVqUI &w) { return w.m_pSettings; }
    static QorVqUISocket *socket(QorVqUI &w) { return w.m_pSocket; }
    static qint64 answeredAt(QorVqUI &w) { return w.m_nConfigAnsweredAt; }
    static void sendGetConfig(QorVqUI &w) { w.sendGetConfig(); }
    static QString title(QorVqUI &w) { return w.m_pTitleLabel->text(); }
    static QPushButton *connectButton(QorVqUI &w) { return w.m_pConnectButton; }
    static void connectClicked(QorVqUI &w) { w.onConnect(); }
    static void disconnectClicked(QorVqUI &w) { w.onDisconnect(); }
};

using mwtest::MainWindowRig;
using Probe = QorVqUITestProbe;

namespace {

constexpr int kDivisor = 50;  // handshake timer 100 ms
const int kTickMs = QorVqUI::kHandshakeMs / kDivisor;

// The window's timers at their full length while it lives.
struct FullPause {
    FullPause() { QorVqUI::setTimeDivisorForTest(1); }
    ~FullPause() { QorVqUI::setTimeDivisorForTest(kDivisor); }
};

const QString kFipsText = QStringLiteral(
    "Corvane App has been disabled as it has failed to enter FIPS-CC mode. Please contact your IT "
    "Administrator.");

}  // namespace

class TestMainWindowHandshake : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        if (!MainWindowRig::prepareSuite(kDivisor))
            QSKIP("needs the test user and the style sheets");
    }

    // "get_config" goes out at start and at each of five expiries; the sixth
    // shows portal entry with the window and stops; a late answer still
    // moves the handshake on.
    void silentAgentGivesUp() {
        MainWindowRig rig;
        QVERIFY(rig.start(QString(), {}));
        QorVqUI &w = *rig.window;
        QCOMPARE(Probe::handshakeStep(w), int(QorVqUI::HANDSHAKE_GET_CONFIG));
        QVERIFY(!w.isVisible());
        QVERIFY(
            QTest::qWaitFor([&] { return Probe::state(w) == DISPLAY_PORTAL_ENTRY; }, 20 * kTickMs + 5000));
        QVERIFY(w.isVisible());
        QCOMPARE(Probe::retries(w), QorVqUI::kHandshakeRetries + 1);
        QVERIFY(!Probe::timerActive(w));
        QVERIFY(rig.roundTrip());
        QCOMPARE(rig.count("get_config"), QorVqUI::kHandshakeRetries + 1);
        QCOMPARE(Probe::handshakeStep(w), int(QorVqUI::HANDSHAKE_GET_CONFIG));

        rig.agent.setReplies("retrieve-last-state", {mwtest::LastStateNotConnected()});
        QVERIFY(rig.push(mwtest::ConfigOnDemand()));
        QVERIFY(rig.waitHandshakeDone());
        QCOMPARE(Probe::portal(w), mwtest::kPortal);
    }

    // The agent answers a request that comes within 200 ms of its last
    // answer a full 200 ms later: "retrieve-last-state" waits out that time
    // after the configuration answer (the windows are made meanwhile), then
    // goes at once, and the handshake ends with its answer.
    void lastStateWaitsOutTheSpacing() {
        FullPause fullPause;
        MainWindowRig rig;
        QVERIFY(rig.start(QString(), {mwtest::LastStateNotConnected()}));
        QorVqUI &w = *rig.window;
        QVERIFY(rig.waitRequest("get_config"));
        QElapsedTimer sinceAnswer;
        sinceAnswer.start();
        QVERIFY(rig.push(mwtest::ConfigOnDemand()));
        QVERIFY(rig.waitRequest("retrieve-last-state", 1, 5000));
        const qint64 waited = sinceAnswer.elapsed();
        qInfo("retrieve-last-state %lld ms after the configuration answer", static_cast<long long>(waited));
        QVERIFY2(waited >= 200, qPrintable(QString::number(waited)));
        QVERIFY(Probe::settings(w) != nullptr);
        QVERIFY(rig.waitHandshakeDone());
        QCOMPARE(rig.count("retrieve-last-state"), 1);
    }

    // An early link (its "get_config" sent before the window was made) whose
    // answer came while the window was built: it is not asked again, and
    // the spacing counts from the answer's arrival, not from its reading.
    void spacingCountsFromTheAnswersArrival() {
        FullPause fullPause;
        MainWindowRig rig;
        rig.agent.setReplies("get_config", {mwtest::ConfigOnDemand()});
        rig.agent.setReplies("retrieve-last-state", {mwtest::LastStateNotConnected()});
        QVERIFY(rig.agent.listen());
        const qint64 sent = QorVqUISocket::clockMs();
        const QString request = QorVqUICmdGeneral().buildGeneralRequest(GENERAL_GET_CONFIG, GeneralCmdArgs());
        const int fd = QorVqUISocket::connectAndSend(request, static_cast<int>(getuid()));
        QVERIFY(fd >= 0);
        QVERIFY(rig.waitRequest("get_config"));
        struct pollfd answer = {fd, POLLIN, 0};
        QCOMPARE(poll(&answer, 1, 5000), 1);
        const qint64 came = QorVqUISocket::clockMs();
        QThread::msleep(50);
        rig.window.reset(new QorVqUI);
        QorVqUI &w = *rig.window;
        w.adoptEarlyLink(fd, sent);
        w.init();
        QVERIFY(rig.waitRequest("retrieve-last-state"));
        const qint64 lastState = QorVqUISocket::clockMs();
        const qint64 answered = Probe::answeredAt(w);
        QVERIFY2(
            answered >= sent && answered <= came,
            qPrintable(
                QStringLiteral("answer counted at %1, sent %2, seen %3").arg(answered).arg(sent).arg(came)));
        QVERIFY2(lastState - answered >= 200, qPrintable(QString::number(lastState - answered)));
        QVERIFY(rig.waitHandshakeDone());
        QCOMPARE(rig.count("get_config"), 1);
    }

    // FIPS failed: the failed view with the FIPS text, only Troubleshooting
    // enabled, no "retrieve-last-state", the timer stopped, window hidden.
    void fipsFailedAborts() {
        // At the full pause: no resend before the answer, even when the
        // answer is slow (a sanitizer build on a loaded machine).
        FullPause fullPause;
        MainWindowRig rig;
        QVERIFY(rig.start(mwtest::ConfigFipsFailed(), {mwtest::LastStateNotConnected()}));
        QorVqUI &w = *rig.window;
        QVERIFY(QTest::qWaitFor([&] { return Probe::status(w)->getFipsInitStatus() == 2; }));
        QVERIFY(rig.roundTrip());
        QCOMPARE(rig.count("retrieve-last-state"), 0);
        QCOMPARE(rig.count("get_config"), 1);
        QVERIFY(!Probe::timerActive(w));
        QCOMPARE(Probe::handshakeStep(w), int(QorVqUI::HANDSHAKE_GET_CONFIG));
        QCOMPARE(Probe::retries(w), 0);
        QCOMPARE(Probe::state(w), int(DISPLAY_FAILED));
        QCOMPARE(Probe::message(w), kFipsText);
        QVERIFY(!w.isVisible());

        QTabWidget *tabs = Probe::settings(w)->getTabWidget();
        QStringList enabled;
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->isTabEnabled(i))
                enabled << tabs->tabText(i);
        QCOMPARE(enabled, QStringList{"Troubleshooting"});
    }

    // A client the model already knows as disabled: a new last-state answer
    // (after a reconnection) sets state 10 and goes nowhere else.
    void disabledClientDropsAnswer() {
        MainWindowRig rig;
        QVERIFY(rig.startDone(mwtest::ConfigAlwaysOn(), {mwtest::LastStateDisabled()}));
        QorVqUI &w = *rig.window;
        QCOMPARE(Probe::status(w)->getState(), int(DISPLAY_DISABLED));
        w.hide();

        QSignalSpy disabled(Probe::handler(w), &QorVqUIStatusHandler::disableStatus);
        QSignalSpy established(Probe::socket(w), &QorVqUISocket::connectionEstablished);
        rig.agent.dropClient();
        QVERIFY(established.wait(5000));
        QVERIFY(rig.waitRequest("retrieve-last-state", 2));
        QVERIFY(rig.waitHandshakeDone());
        QCOMPARE(Probe::state(w), int(DISPLAY_DISABLED));
        QCOMPARE(disabled.count(), 0);
        QVERIFY(!w.isVisible());
    }

    // No last portal: portal entry with the window shown; the answer is not
    // passed on, so the model's state stays untouched.
    void noPortalShowsEntry() {
        MainWindowRig rig;
        QVERIFY(rig.startDone(mwtest::ConfigNoPortal(), {mwtest::LastStateNoPortal()}));
        QorVqUI &w = *rig.window;
        QCOMPARE(Probe::state(w), int(DISPLAY_PORTAL_ENTRY));
        QVERIFY(w.isVisible());
        // The model took the answer (no view follows from it): not disabled.
        QCOMPARE(Probe::status(w)->getState(), int(DISPLAY_NOT_CONNECTED));
        QVERIFY(!Probe::status(w)->isDisabled());
        QVERIFY(!Probe::timerActive(w));
    }

    // The last-state answer goes to the connect command for its own types
    // and to the status handler for the rest.
    void answerGoesToItsHandler_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("toConnect");
        QTest::addColumn<int>("modelState");
        QTest::newRow("status") << mwtest::LastStateNotConnected() << false << int(DISPLAY_NOT_CONNECTED);
        QTest::newRow("portal") << QStringLiteral(
                                       "<response><type>portal</type><state>Disconnected</state>"
                                       "<error></error><server>vpn.example.com</server></response>")
                                << true << int(DISPLAY_NONE);
    }
    void answerGoesToItsHandler() {
        QFETCH(QString, answer);
        QFETCH(bool, toConnect);
        QFETCH(int, modelState);
        MainWindowRig rig;
        QVERIFY(rig.start(mwtest::ConfigOnDemand(), {}));
        QorVqUI &w = *rig.window;
        QVERIFY(rig.waitRequest("retrieve-last-state"));
        QSignalSpy portalEntry(Probe::connectCmd(w), &QorVqUICmdConnect::portalEntry);
        QVERIFY(rig.push(answer));
        QVERIFY(rig.waitHandshakeDone());
        QCOMPARE(portalEntry.count(), toConnect ? 1 : 0);
        QCOMPARE(Probe::status(w)->getState(), modelState);
        QVERIFY(!Probe::timerActive(w));
    }

    // A reply to a resent "get_config" that arrives in the last-state step
    // is no last state: the answer after it completes the handshake.
    void resentConfigReplyIsNoLastState() {
        MainWindowRig rig;
        QVERIFY(rig.start(mwtest::ConfigOnDemand(), {}));
        QorVqUI &w = *rig.window;
        QVERIFY(rig.waitRequest("retrieve-last-state"));
        QVERIFY(rig.push(mwtest::ConfigOnDemand()));
        QVERIFY(rig.push(mwtest::LastStateNotConnected()));
        QVERIFY(rig.waitHandshakeDone());
        QCOMPARE(Probe::status(w)->getState(), int(DISPLAY_NOT_CONNECTED));
        QCOMPARE(rig.count("retrieve-last-state"), 1);
    }

    // The agent goes away during a sign-in: the window leaves "Connecting..."
    // for the not-connected view with Connect enabled; a click then fails at
    // once and comes back to it. The agent back: the handshake runs again on
    // the new link (no second set-up) and its state is shown.
    void lostAgentLeavesBusyViewAndReconnects() {
        MainWindowRig rig;
        QVERIFY(rig.startDone());
        QorVqUI &w = *rig.window;
        const int objects = w.findChildren<QObject *>().size();
        const int configs = rig.count("get_config");
        Probe::connectClicked(w);
        QCOMPARE(Probe::state(w), int(DISPLAY_CONNECTING));
        QVERIFY(rig.waitRequest("connect"));

        QSignalSpy lost(Probe::socket(w), &QorVqUISocket::connectionLost);
        QSignalSpy established(Probe::socket(w), &QorVqUISocket::connectionEstablished);
        rig.agent.close();
        QVERIFY(lost.wait(5000));
        const QString lostText =
            QStringLiteral("The connection to the Corvane agent was lost. Reconnecting...");
        QCOMPARE(Probe::state(w), int(DISPLAY_NOT_CONNECTED));
        QCOMPARE(Probe::title(w), QStringLiteral("Not Connected"));
        QCOMPARE(Probe::message(w), lostText);
        QVERIFY(Probe::connectButton(w)->isEnabled());
        QCOMPARE(Probe::handshakeStep(w), int(QorVqUI::HANDSHAKE_NONE));
        QVERIFY(!Probe::timerActive(w));

        // Connect comes back to the lost view; Disconnect reports its failed
        // send as the disconnect command does.
        const struct {
            void (*click)(QorVqUI &);
            int state;
            QString message;
        } clicks[] = {
            {&Probe::connectClicked, DISPLAY_NOT_CONNECTED, lostText},
            {&Probe::disconnectClicked, DISPLAY_FAILED, QStringLiteral("Unable to send command to VqA")}};
        for (const auto &c : clicks) {
            QElapsedTimer t;
            t.start();
            c.click(w);
            QVERIFY2(t.elapsed() < 500, qPrintable(QString::number(t.elapsed())));
            QTRY_COMPARE(Probe::state(w), c.state);
            QCOMPARE(Probe::message(w), c.message);
            QVERIFY(Probe::connectButton(w)->isEnabled());
        }
        QCOMPARE(established.count(), 0);

        rig.agent.setReplies("retrieve-last-state", {mwtest::LastStateDisabled()});
        rig.agent.setReplies("get_config", {mwtest::ConfigAlwaysOn()});
        QVERIFY(rig.agent.listen());
        QVERIFY(established.wait(5000));
        QVERIFY(rig.waitRequest("get_config", configs + 1));
        QVERIFY(rig.waitHandshakeDone());
        QCOMPARE(Probe::state(w), int(DISPLAY_DISABLED));
        QCOMPARE(Probe::message(w), QStringLiteral("Corvane is disabled"));
        QCOMPARE(rig.agent.connectionCount(), 2);
        QCOMPARE(w.findChildren<QorVqUIStatusMgr *>().size(), 1);
        QCOMPARE(w.findChildren<QorVqUICmdConnect *>().size(), 1);
        QCOMPARE(w.findChildren<QObject *>().size(), objects);
    }
};

QTEST_MAIN(TestMainWindowHandshake)
#include "test_main_window_handshake.moc"
