// The main window when the agent link goes down: the prompts and the web
// sign-in window of the lost link close, and an answer given to one of them
// after the agent is back sends nothing; the connected view stays with the
// lost-agent line, Disconnect sends nothing meanwhile, and the handshake on
// the new link shows the agent's state again.
#include <functional>

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include "QorVqUIChallengeDialog.h"
#include "QorVqUIConfirmDialog.h"
#include "QorVqUIGatewaySelectDialog.h"
#include "QorVqUISocket.h"
#include "QorVqUIWebDialog.h"
#include "QorVqUIWebView.h"
#include "main_window_fixture.h"

class QorVqUITestProbe {
public:
    static int handshakeStep(QorVqUI &w) { return w.m_nHandshakeStep; }
    static int state(QorVqUI &w) { return w.m_nDisplayState; }
    static QLabel *message(QorVqUI &w) { return w.m_pMessageLabel; }
    static QorVqUISocket *socket(QorVqUI &w) { return w.m_pSocket; }
    static QorVqUIChallengeDialog *challenge(QorVqUI &w) { return w.m_pChallengeDialog; }
    static QorVqUIGatewaySelectDialog *gatewaySelect(QorVqUI &w) { return w.m_pGatewaySelectDialog; }
    static QorVqUIConfirmDialog *confirm(QorVqUI &w) { return w.m_pConfirmDialog; }
    static bool confirmPending(QorVqUI &w) { return w.m_bConfirmPending; }
    static QorVqUIWebDialog *web(QorVqUI &w) { return w.m_pWebDialog; }
    static void disconnectClicked(QorVqUI &w) { w.onDisconnect(); }
};
using P = QorVqUITestProbe;
using mwtest::MainWindowRig;

namespace {

const QString kLostText = QStringLiteral("The connection to the Corvane agent was lost. Reconnecting...");
const QString kConnected = mwtest::Status(
    QStringLiteral("Connected"), mwtest::kPortal, true, false,
    QStringLiteral("<gateway-list><gateway><name>gw-east</name><ip>192.0.2.2</ip><tunnel>yes</tunnel>"
                   "<auth>yes</auth><internal>no</internal><login-time>1700000000</login-time>"
                   "<lifetime>7200</lifetime></gateway></gateway-list>"));

// The agent goes away and comes back; true once the new link's handshake is done.
bool LoseAndRegainAgent(MainWindowRig &rig, const std::function<void()> &whileLost = nullptr) {
    QSignalSpy lost(P::socket(*rig.window), &QorVqUISocket::connectionLost);
    QSignalSpy established(P::socket(*rig.window), &QorVqUISocket::connectionEstablished);
    rig.agent.close();
    if (!lost.wait(5000))
        return false;
    if (whileLost)
        whileLost();
    return rig.agent.listen() && established.wait(5000) &&
           QTest::qWaitFor([&] { return rig.agent.hasClient(); }, 5000) && rig.waitHandshakeDone();
}

QString SamlPreLogin() {
    return QStringLiteral(
               "<response><type>saml-pre-login</type><saml-auth-method>POST</saml-auth-method>"
               "<saml-request>") +
           QString::fromLatin1(QByteArray("<html>sign in</html>").toBase64()) +
           QStringLiteral(
               "</saml-request><saml-default-browser>no</saml-default-browser>"
               "<use-default-browser>no</use-default-browser></response>");
}

}  // namespace

class TestMainWindowLink : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        if (!MainWindowRig::prepareSuite(10))
            QSKIP("needs the test user and the style sheets");
    }

    // A prompt belongs to the link that asked it: lost with the link, it
    // closes, and its answer given after the reconnection reaches no agent.
    void stalePromptAnsweredAfterReconnectSendsNothing_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("type");  // the request its answer would send
        QTest::newRow("challenge") << "challenge"
                                   << "challenge";
        QTest::newRow("gateway choice") << "gateway"
                                        << "connect";
        QTest::newRow("server certificate") << "certificate"
                                            << "connect";
        QTest::newRow("SAML web window") << "saml"
                                         << "cancel";
    }
    void stalePromptAnsweredAfterReconnectSendsNothing() {
        QFETCH(QString, kind);
        QFETCH(QString, type);
        MainWindowRig rig;
        QVERIFY(rig.startDone());
        QorVqUI &w = *rig.window;
        w.hide();
        QPointer<QWidget> prompt;
        std::function<void()> answer;
        if (kind == "challenge") {
            QVERIFY(
                rig.push(QStringLiteral("<response><type>challenge</type><respmsg>Enter the code</respmsg>"
                                        "</response>")));
            QTRY_VERIFY(P::challenge(w));
            QPointer<QorVqUIChallengeDialog> d = P::challenge(w);
            prompt = d.data();
            answer = [d] { emit d->challengeResult(QStringLiteral("246810")); };
        } else if (kind == "gateway") {
            w.onSelectGateway({QStringLiteral("gw-east"), QStringLiteral("gw-west")});
            QPointer<QorVqUIGatewaySelectDialog> d = P::gatewaySelect(w);
            prompt = d.data();
            answer = [d] { emit d->gatewaySelectResult(true, QStringLiteral("gw-east")); };
        } else if (kind == "certificate") {
            w.onServerCertConfirm(QStringLiteral("The certificate is not trusted"), true);
            QVERIFY(P::confirmPending(w));
            QPointer<QorVqUIConfirmDialog> d = P::confirm(w);
            prompt = d.data();
            answer = [d] { emit d->confirmResult(true); };
        } else {
            QVERIFY(rig.push(SamlPreLogin()));
            QTRY_VERIFY(P::web(w));  // made at the first sign-in page
            QorVqUIWebView *view = P::web(w)->webView();
            QTRY_VERIFY(view->isVisible());
            prompt = view;
            answer = [view] { view->close(); };  // the user's way out of it
        }
        QVERIFY(prompt && prompt->isVisible());
        rig.agent.clearRequests();

        QVERIFY(LoseAndRegainAgent(rig, [&] { QVERIFY(!prompt || !prompt->isVisible()); }));
        QVERIFY(!P::confirmPending(w));
        qorguitest::flushDeletes();
        if (prompt)
            answer();
        QVERIFY(rig.roundTrip());
        QVERIFY2(rig.count(type) == 0, qPrintable(rig.requestsOf(type).join('\n')));
    }

    // Connected when the agent goes: the view stays (the service holds the
    // tunnel) with the red lost-agent line, Disconnect sends nothing and
    // keeps it; the handshake with the agent back shows its state again.
    void connectedViewShowsLostAgent() {
        MainWindowRig rig;
        QVERIFY(rig.startDone());
        QorVqUI &w = *rig.window;
        QVERIFY(rig.push(kConnected));
        QTRY_COMPARE(P::state(w), int(DISPLAY_CONNECTED));
        QCOMPARE(P::message(w)->text(), QStringLiteral("Network connection secured"));
        rig.agent.setReplies(QStringLiteral("retrieve-last-state"), {kConnected});

        QVERIFY(LoseAndRegainAgent(rig, [&] {
            QCOMPARE(P::state(w), int(DISPLAY_CONNECTED));
            QCOMPARE(P::message(w)->text(), kLostText);
            QVERIFY(P::message(w)->styleSheet().contains("red"));
            QVERIFY(!P::message(w)->isHidden());
            P::disconnectClicked(w);
            QCOMPARE(P::state(w), int(DISPLAY_CONNECTED));
            QCOMPARE(P::message(w)->text(), kLostText);
        }));
        QTRY_COMPARE(P::message(w)->text(), QStringLiteral("Network connection secured"));
        QCOMPARE(P::state(w), int(DISPLAY_CONNECTED));
        QVERIFY(!P::message(w)->styleSheet().contains("red"));
        QVERIFY(rig.roundTrip());
        QCOMPARE(rig.count("disconnect"), 0);
    }
};

QTEST_MAIN(TestMainWindowLink)
#include "test_main_window_link.moc"
