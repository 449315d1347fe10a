// The main window when the agent link goes down: the prompts and the web
// sign-in window of the lost link close, and an answer given to one of them
// after the agent is back sends nothing; a certificate step under way ends
// with them; the connected view stays with the lost-agent line, Disconnect
// waits for the link meanwhile, and the handshake on the new link shows the
// agent's state again.
#include <functional>

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "QorVqUICertPasscodeDialog.h"
#include "QorVqUICertSelectDialog.h"
#include "QorVqUIChallengeDialog.h"
#include "QorVqUICmdCert.h"
#include "QorVqUIConfirmDialog.h"
#include "QorVqUIFedMandateDialog.h"
#include "QorVqUIGatewaySelectDialog.h"
#include "QorVqUIMenu.h"
#include "QorVqUISocket.h"
#include "QorVqUIUserSessionExtensionDialog.h"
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
    static QLabel *title(QorVqUI &w) { return w.m_pTitleLabel; }
    static QPushButton *connectButton(QorVqUI &w) { return w.m_pConnectButton; }
    static QPushButton *disconnectButton(QorVqUI &w) { return w.m_pDisconnectButton; }
    static QorVqUIUserSessionExtensionDialog *sessionNotice(QorVqUI &w) {
        return w.m_pSessionExtensionDialog;
    }
    static QorVqUIFedMandateDialog *mandate(QorVqUI &w) { return w.m_pFedMandateDialog; }
    static QorVqUICertSelectDialog *certList(QorVqUI &w) { return w.m_pCertSelectDialog; }
    static QorVqUICertPasscodeDialog *certPasscode(QorVqUI &w) { return w.m_pCertPasscodeDialog; }
    static int certState(QorVqUI &w) { return w.m_pCmdCert->getCertState(); }
    // The menu's Disconnect as it stands, and as the next opening shows it.
    static QAction *disconnectAction(QorVqUI &w) { return w.m_pDisableAct; }
    static QAction *openMenuDisconnect(QorVqUI &w) {
        emit w.m_pMenu->aboutToShow();
        return w.m_pDisableAct;
    }
};
using P = QorVqUITestProbe;
using mwtest::MainWindowRig;

namespace {

const QString kLostText = QStringLiteral("The connection to the Corvane agent was lost. Reconnecting...");
QString ConnectedStatus(bool onDemand = true) {
    return mwtest::Status(
        QStringLiteral("Connected"), mwtest::kPortal, onDemand, false,
        QStringLiteral("<gateway-list><gateway><name>gw-east</name><ip>192.0.2.2</ip><tunnel>yes</tunnel>"
                       "<auth>yes</auth><internal>no</internal><login-time>1700000000</login-time>"
                       "<lifetime>7200</lifetime></gateway></gateway-list>"));
}

// Started not connected, then connected; the agent that comes back says so.
bool StartConnected(MainWindowRig &rig, bool onDemand = true) {
    const QString connected = ConnectedStatus(onDemand);
    if (!rig.startDone(mwtest::Config(mwtest::kPortal, onDemand),
                       {mwtest::Status(QStringLiteral("Disconnected"), mwtest::kPortal, onDemand)}) ||
        !rig.push(connected) ||
        !QTest::qWaitFor([&] { return P::state(*rig.window) == DISPLAY_CONNECTED; }, 5000))
        return false;
    rig.agent.setReplies(QStringLiteral("retrieve-last-state"), {connected});
    return true;
}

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

QString ExtendNotice() {
    return QStringLiteral(
        "<response><type>allow-extend-session</type><allow-extend-session>yes</allow-extend-session>"
        "<error-must-show>Your session ends in 10 minutes</error-must-show></response>");
}

QString CertSelect(const QStringList &names) {
    QString list;
    for (const QString &name : names)
        list += QStringLiteral("<available-client-cert>") + name + QStringLiteral("</available-client-cert>");
    return QStringLiteral("<response><type>client-cert-select</type><client-cert-list>") + list +
           QStringLiteral("</client-cert-list></response>");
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
        QVERIFY(StartConnected(rig));
        QorVqUI &w = *rig.window;
        QCOMPARE(P::message(w)->text(), QStringLiteral("Network connection secured"));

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

    // A kept window of a lost link (the session-extension notice, the mandate
    // page) is hidden and cut: a key or a click on it after the agent is back
    // sends nothing, and the window the agent back shows answers once.
    void lostLinkKeptWindowAnswersNothing_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("mandate");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("request");
        QTest::newRow("session-extension notice") << ExtendNotice() << false << "Extend User Session"
                                                  << "allow-extend-session";
        QTest::newRow("mandate page")
            << QStringLiteral(
                   "<response><type>hip</type><portal-config-changed>"
                   "</portal-config-changed><fed-mandate>yes</fed-mandate></response>")
            << true << "Agree"
            << "fed-mandate-accept";
    }
    void lostLinkKeptWindowAnswersNothing() {
        QFETCH(QString, message);
        QFETCH(bool, mandate);
        QFETCH(QString, button);
        QFETCH(QString, request);
        MainWindowRig rig;
        QVERIFY(StartConnected(rig));
        QorVqUI &w = *rig.window;
        auto kept = [&]() -> QWidget * {
            return mandate ? static_cast<QWidget *>(P::mandate(w)) : P::sessionNotice(w);
        };
        QVERIFY(rig.push(message));
        QTRY_VERIFY(kept() && kept()->isVisible());
        QWidget *window = kept();
        auto *answer = qorguitest::childWithText<QPushButton>(window, button);
        QVERIFY(answer && answer->isEnabled());
        answer->setFocus();

        QVERIFY(LoseAndRegainAgent(rig, [&] { QVERIFY(!window->isVisible()); }));
        QTRY_COMPARE(P::state(w), int(DISPLAY_CONNECTED));
        QTest::keyClick(answer, Qt::Key_Space);
        QTest::keyClick(window, Qt::Key_Return);
        answer->click();
        QVERIFY(rig.roundTrip());
        QVERIFY2(rig.count(request) == 0, qPrintable(rig.requestsOf(request).join('\n')));

        QVERIFY(rig.push(message));
        QTRY_VERIFY(window->isVisible());
        answer->click();
        QVERIFY(rig.waitRequest(request));
        QVERIFY(rig.roundTrip());
        QCOMPARE(rig.count(request), 1);
    }

    // A link lost during a certificate step ends the step with its prompts:
    // nothing is sent then or when the stale prompt is answered after the
    // agent is back, the certificate view gives way to "Not Connected" with
    // the lost-agent line, and the user-name and password sign-in the agent
    // back asks for draws its form.
    void lostLinkEndsCertStep_data() {
        QTest::addColumn<QStringList>("certs");
        QTest::addColumn<int>("step");
        QTest::newRow("list (SELECT)")
            << QStringList{"alice-laptop", "alice-phone"} << int(QorVqUICmdCert::SELECT);
        QTest::newRow("passcode (PASSCODE)") << QStringList{"alice-laptop"} << int(QorVqUICmdCert::PASSCODE);
    }
    void lostLinkEndsCertStep() {
        QFETCH(QStringList, certs);
        QFETCH(int, step);
        MainWindowRig rig;
        QVERIFY(rig.startDone());
        QorVqUI &w = *rig.window;
        QVERIFY(rig.push(CertSelect(certs)));
        QTRY_COMPARE(P::certState(w), step);
        QPointer<QWidget> prompt;
        if (step == QorVqUICmdCert::SELECT)
            prompt = P::certList(w);
        else
            prompt = P::certPasscode(w);
        QVERIFY(prompt && prompt->isVisible());
        QCOMPARE(P::state(w), int(DISPLAY_CERT_SELECT));
        rig.agent.clearRequests();

        QVERIFY(LoseAndRegainAgent(rig, [&] {
            QVERIFY(!prompt || !prompt->isVisible());
            QCOMPARE(P::certState(w), int(QorVqUICmdCert::NONE));
            QCOMPARE(P::state(w), int(DISPLAY_NOT_CONNECTED));
            QCOMPARE(P::title(w)->text(), QStringLiteral("Not Connected"));
            QCOMPARE(P::message(w)->text(), kLostText);
            QVERIFY(!P::message(w)->isHidden());
            QVERIFY(!P::connectButton(w)->isHidden() && P::connectButton(w)->isEnabled());
        }));
        qorguitest::flushDeletes();
        if (auto *list = qobject_cast<QorVqUICertSelectDialog *>(prompt.data())) {
            // A choice and Continue on the stale list.
            auto *names = list->findChild<QListWidget *>();
            QVERIFY(names && names->count() == certs.size());
            emit names->itemClicked(names->item(0));
            qorguitest::childWithText<QPushButton>(list, QStringLiteral("Continue"))->click();
        } else {
            QVERIFY(!prompt);  // the passcode prompt went with the link
        }
        QVERIFY(rig.roundTrip());
        QVERIFY(!P::certPasscode(w));
        QCOMPARE(P::certState(w), int(QorVqUICmdCert::NONE));
        QCOMPARE(rig.count("import-certificate"), 0);
        QCOMPARE(rig.count("rediscovery"), 0);

        QVERIFY(rig.push(QStringLiteral("<response><type>user_credential</type><server>") + mwtest::kPortal +
                         QStringLiteral("</server><user-name>alice</user-name></response>")));
        QTRY_COMPARE(P::state(w), int(DISPLAY_SIGN_IN));
        QCOMPARE(P::title(w)->text(), QStringLiteral("Sign In"));
    }

    // Only the agent can have the service disconnect: while it is lost the
    // Disconnect offered (the view's button on demand, the menu's action
    // always-on) is disabled beside the red line, and usable again once the
    // agent is back.
    void disconnectWaitsForTheLink_data() {
        QTest::addColumn<bool>("onDemand");
        QTest::newRow("view's button (on-demand)") << true;
        QTest::newRow("menu action (always-on)") << false;
    }
    void disconnectWaitsForTheLink() {
        QFETCH(bool, onDemand);
        MainWindowRig rig;
        QVERIFY(StartConnected(rig, onDemand));
        QorVqUI &w = *rig.window;
        // Offered and usable: the view's button, or the menu's action as it
        // stands (opened again when asked).
        auto usable = [&](bool openMenu) {
            if (onDemand)
                return !P::disconnectButton(w)->isHidden() && P::disconnectButton(w)->isEnabled();
            QAction *action = openMenu ? P::openMenuDisconnect(w) : P::disconnectAction(w);
            return action->isVisible() && action->isEnabled();
        };
        QVERIFY(usable(true));

        QVERIFY(LoseAndRegainAgent(rig, [&] {
            QCOMPARE(P::message(w)->text(), kLostText);
            QVERIFY(!usable(false));  // the menu left open too
            QVERIFY(!usable(true));
            if (onDemand) {
                QVERIFY(!P::disconnectButton(w)->isHidden());
            } else {
                QVERIFY(P::disconnectAction(w)->isVisible());
                P::disconnectAction(w)->trigger();
            }
            QTest::keyClick(&w, Qt::Key_Return);
            QCOMPARE(P::state(w), int(DISPLAY_CONNECTED));
        }));
        QTRY_COMPARE(P::message(w)->text(), QStringLiteral("Network connection secured"));
        QVERIFY(usable(true));
        QVERIFY(rig.roundTrip());
        QCOMPARE(rig.count("disconnect"), 0);
        QCOMPARE(rig.count("disable"), 0);
    }
};

QTEST_MAIN(TestMainWindowLink)
#include "test_main_window_link.moc"
