// The main window when the agent link goes down: every window of the lost
// link (each prompt kind, the notices and the web sign-in window) closes, an
// answer given to one of them sends nothing, and the one the agent back shows
// answers it; a certificate step under way ends with them; the connected view stays with the lost-agent line,
// Disconnect waits for the link meanwhile, and the handshake on the new link shows the agent's state again.
#include <functional>
#include <vector>

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "QorVqUIAuthenticateDialog.h"
#include "QorVqUICaptivePortalNotification.h"
#include "QorVqUICertPasscodeDialog.h"
#include "QorVqUICertSelectDialog.h"
#include "QorVqUIChallengeDialog.h"
#include "QorVqUIChangePasswordDialog.h"
#include "QorVqUICmdCert.h"
#include "QorVqUICmdConnect.h"
#include "QorVqUIConfirmDialog.h"
#include "QorVqUIDisableReasonDialog.h"
#include "QorVqUIDisableTicketDialog.h"
#include "QorVqUIFedMandateDialog.h"
#include "QorVqUIFieldStyle.h"
#include "QorVqUIGatewaySelectDialog.h"
#include "QorVqUIMenu.h"
#include "QorVqUINotificationDialog.h"
#include "QorVqUIPortalDialog.h"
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
    static QorVqUIChangePasswordDialog *changePassword(QorVqUI &w) { return w.m_pChangePasswordDialog; }
    static QorVqUIDisableReasonDialog *disableReason(QorVqUI &w) { return w.m_pDisableReasonDialog; }
    static QorVqUIDisableTicketDialog *ticket(QorVqUI &w) { return w.m_pDisableTicketDialog; }
    static QorVqUIPortalDialog *portal(QorVqUI &w) { return w.m_pPortalDialog; }
    static QorVqUIAuthenticateDialog *mfa(QorVqUI &w) { return w.m_pMfaDialog; }
    static QorVqUINotificationDialog *popup(QorVqUI &w) { return w.m_pNotificationDialog; }
    static QorVqUICaptivePortalNotification *captivePortal(QorVqUI &w) { return w.m_pCaptivePortal; }
    static QorVqUICmdConnect *cmdConnect(QorVqUI &w) { return w.m_pCmdConnect; }
    static void showPortalDialog(QorVqUI &w) {
        w.showPortalDialog(QStringLiteral("vpn.example.com"), QString());
    }
    static void menuRefresh(QorVqUI &w) { w.onMenuRefreshConnection(); }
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

// A window of the link, shown, and the user's answer to it (nothing once the
// window is gone; no answer for a notice that gives none).
struct Shown {
    QPointer<QWidget> window;
    std::function<void()> answer;
};

Shown Of(QWidget *window, std::function<void()> answer) {
    return {window, std::move(answer)};
}

template <class D>
QPointer<D> Shows(D *dialog) {
    return QPointer<D>(dialog && dialog->isVisible() ? dialog : nullptr);
}

template <class D>
std::function<void()> Clicks(const QPointer<D> &d, const QString &button) {
    return [d, button] {
        if (d)
            qorguitest::childWithText<QPushButton>(d.data(), button)->click();
    };
}

// Shows the prompt of that kind as the agent (or the menu) asks for it.
Shown ShowPrompt(MainWindowRig &rig, const QString &kind) {
    QorVqUI &w = *rig.window;
    Shown shown;
    auto wait = [](auto probe) {
        (void)QTest::qWaitFor([&] { return probe() != nullptr && probe()->isVisible(); }, 5000);
        return Shows(probe());
    };
    if (kind == "challenge" || kind == "passcode") {
        if (kind == "challenge")
            rig.push(
                QStringLiteral("<response><type>challenge</type><respmsg>Enter the code</respmsg>"
                               "</response>"));
        else
            w.onDisablePasscode();
        auto d = wait([&] { return P::challenge(w); });
        shown = Of(d, [d] {
            if (d)
                emit d->challengeResult(QStringLiteral("246810"));
        });
    } else if (kind == "cert passcode" || kind == "cert list") {
        const bool list = kind == "cert list";
        rig.push(CertSelect(list ? QStringList{"alice-laptop", "alice-phone"} : QStringList{"alice-laptop"}));
        if (list) {
            auto d = wait([&] { return P::certList(w); });
            shown = Of(d, Clicks(d, QStringLiteral("Cancel")));
        } else {
            auto d = wait([&] { return P::certPasscode(w); });
            shown = Of(d, [d] {
                if (d)
                    emit d->certPasscodeResult(QStringLiteral("secret"));
            });
        }
    } else if (kind == "server certificate" || kind == "refresh confirmation") {
        if (kind == "server certificate")
            w.onServerCertConfirm(QStringLiteral("The certificate is not trusted"), true);
        else
            P::menuRefresh(w);
        auto d = Shows(P::confirm(w));
        shown = Of(d, [d] {
            if (d)
                emit d->confirmResult(true);
        });
    } else if (kind == "gateway choice") {
        w.onSelectGateway({QStringLiteral("gw-east"), QStringLiteral("gw-west")});
        auto d = Shows(P::gatewaySelect(w));
        shown = Of(d, [d] {
            if (d)
                emit d->gatewaySelectResult(true, QStringLiteral("gw-east"));
        });
    } else if (kind == "portal prompt") {
        P::showPortalDialog(w);
        auto d = Shows(P::portal(w));
        shown = Of(d, [d] {
            if (d)
                emit d->portalEntryResult(true, QStringLiteral("vpn2.example.com"));
        });
    } else if (kind == "change password") {
        w.onChangePassword(SERVER_PORTAL, QStringLiteral("alice"), QString(), QString());
        auto d = Shows(P::changePassword(w));
        shown = Of(d, [d] {
            if (d)
                emit d->changePasswordResult(true, QStringLiteral("alice"), QStringLiteral("old-pw"),
                                             QStringLiteral("new-pw"));
        });
    } else if (kind == "disable reason") {
        w.onDisableReason();
        auto d = Shows(P::disableReason(w));
        shown = Of(d, [d] {
            if (d)
                emit d->disableReasonResult(QStringLiteral("travelling"));
        });
    } else if (kind == "override ticket") {
        w.onDisableTicket(mwtest::kPortal, QStringLiteral("REQ-7"), QString());
        auto d = Shows(P::ticket(w));
        shown = Of(d, [d] {
            if (d)
                emit d->disableTicket(QStringLiteral("TICKET-7"));
        });
    } else if (kind == "session extension") {
        rig.push(ExtendNotice());
        auto d = wait([&] { return P::sessionNotice(w); });
        shown = Of(d, Clicks(d, QStringLiteral("Extend User Session")));
    } else if (kind == "mandate page") {
        rig.push(
            QStringLiteral("<response><type>hip</type><portal-config-changed></portal-config-changed>"
                           "<fed-mandate>yes</fed-mandate></response>"));
        auto d = wait([&] { return P::mandate(w); });
        shown = Of(d, Clicks(d, QStringLiteral("Agree")));
    } else if (kind == "web sign-in") {
        // A portal sign-in under way: closing its page cancels it.
        P::cmdConnect(w)->connectToPortal(mwtest::kPortal, QString(), QStringLiteral("no"));
        rig.push(SamlPreLogin());
        (void)QTest::qWaitFor([&] { return P::web(w) && P::web(w)->webView()->isVisible(); }, 5000);
        QPointer<QWidget> view = P::web(w) ? P::web(w)->webView() : nullptr;
        shown = Of(Shows(view.data()), [view] {
            if (view)
                view->close();  // the user's way out of it
        });
    } else if (kind == "captive portal") {
        w.onShowCaptivePortal(QStringLiteral("Sign in to the hotel network first"));
        auto d = Shows(P::captivePortal(w));
        shown = Of(d, Clicks(d, QStringLiteral("OK")));
    } else if (kind == "MFA notice") {
        w.onMFANotification(QStringLiteral("Approve the sign-in on your phone"),
                            QStringLiteral("https://mfa.example.test/approve"));
        shown.window = Shows(P::mfa(w));
    } else if (kind == "notification") {
        w.onPopupNotification(QStringLiteral("Your host check passed"));
        shown.window = Shows(P::popup(w));
    }
    return shown;
}

// Runs at, once, at the first hide, close or deletion of any window watched.
class FirstEnd : public QObject {
public:
    explicit FirstEnd(std::function<void()> at) : m_at(std::move(at)) {}
    void watch(QWidget *window) {
        window->installEventFilter(this);
        connect(window, &QObject::destroyed, this, [this] { fire(); });
    }
    bool fired() const { return m_fired; }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Hide || event->type() == QEvent::Close ||
            event->type() == QEvent::DeferredDelete)
            fire();
        return false;
    }

private:
    void fire() {
        if (!std::exchange(m_fired, true))
            m_at();
    }
    std::function<void()> m_at;
    bool m_fired = false;
};

}  // namespace

class TestMainWindowLink : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        if (!MainWindowRig::prepareSuite(10))
            QSKIP("needs the test user and the style sheets");
    }

    // Every window of a link hangs off the link: lost with it, the window
    // closes, its answer (given while no agent listens, and once the agent is
    // back) reaches no agent, and the one the agent back shows answers it.
    void lostLinkEndsEveryPromptKind_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("request");  // the one its answer sends; none for a notice
        const char *const rows[][2] = {{"challenge", "challenge"},
                                       {"passcode", "disable"},
                                       {"cert passcode", "import-certificate"},
                                       {"cert list", "rediscovery"},
                                       {"server certificate", "connect"},
                                       {"refresh confirmation", "connect"},
                                       {"gateway choice", "connect"},
                                       {"portal prompt", "connect"},
                                       {"change password", "change-password"},
                                       {"disable reason", "disable"},
                                       {"override ticket", "disable"},
                                       {"session extension", "allow-extend-session"},
                                       {"mandate page", "fed-mandate-accept"},
                                       {"web sign-in", "cancel"},
                                       {"captive portal", ""},
                                       {"MFA notice", ""},
                                       {"notification", ""}};
        for (const auto &row : rows)
            QTest::newRow(row[0]) << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]);
    }
    void lostLinkEndsEveryPromptKind() {
        QFETCH(QString, kind);
        QFETCH(QString, request);
        MainWindowRig rig;
        QVERIFY(StartConnected(rig));
        QorVqUI &w = *rig.window;
        w.hide();
        const Shown stale = ShowPrompt(rig, kind);
        QVERIFY2(stale.window, "the prompt did not show");
        QSignalSpy webOpened(P::cmdConnect(w), &QorVqUICmdConnect::showWebDialog);
        rig.agent.clearRequests();

        QVERIFY(LoseAndRegainAgent(rig, [&] {
            QVERIFY2(!stale.window || !stale.window->isVisible(), "the window of the lost link stays");
            if (stale.answer)
                stale.answer();
        }));
        qorguitest::flushDeletes();
        QVERIFY2(!stale.window || !stale.window->isVisible(), "the window of the lost link came back");
        rig.agent.clearRequests();
        if (stale.answer)
            stale.answer();
        QVERIFY(rig.roundTrip());
        if (!request.isEmpty())
            QVERIFY2(rig.count(request) == 0, qPrintable(rig.requestsOf(request).join('\n')));
        QCOMPARE(webOpened.count(), 0);  // the captive portal's answer opens its page
        if (request.isEmpty())
            return;

        const Shown fresh = ShowPrompt(rig, kind);
        QVERIFY2(fresh.window, "the agent back could not show the prompt");
        fresh.answer();
        QVERIFY2(rig.waitRequest(request), "the answer on the new link reached no agent");
    }

    // Every answer of the lost link is cut before any of its windows ends:
    // with a window of every kind open at once, each answer given at the
    // first hide, close or deletion of any of them reaches no slot (none
    // tries to send, none opens a page), nor does ending the windows
    // themselves (the web window's close would cancel the sign-in).
    void lostLinkCutsEveryAnswerBeforeAnyWindowEnds() {
        MainWindowRig rig;
        QVERIFY(StartConnected(rig));
        QorVqUI &w = *rig.window;
        w.hide();
        // The session extension shows only while connected, the certificate
        // list leaves that view: first and last.
        const char *const kinds[] = {
            "session extension",  "mandate page",   "captive portal",  "MFA notice",     "notification",
            "server certificate", "gateway choice", "change password", "disable reason", "override ticket",
            "portal prompt",      "challenge",      "web sign-in",     "cert list"};
        std::vector<std::pair<QString, Shown>> open;
        for (const char *kind : kinds) {
            open.emplace_back(QString::fromLatin1(kind), ShowPrompt(rig, kind));
            QVERIFY2(open.back().second.window, kind);
        }
        for (const auto &o : open)
            QVERIFY2(o.second.window && o.second.window->isVisible(),
                     qPrintable(o.first + " was closed by another"));
        QSignalSpy refused(P::socket(w), &QorVqUISocket::sendRefused);
        QSignalSpy webOpened(P::cmdConnect(w), &QorVqUICmdConnect::showWebDialog);
        // The web window's answer is its page closed: the sign-in abandoned.
        const QPointer<QorVqUIWebDialog> web = P::web(w);
        QVERIFY(web);
        for (auto &o : open)
            if (o.first == QLatin1String("web sign-in"))
                o.second.answer = [web] {
                    if (web)
                        emit web->signInAbandoned();
                };
        QStringList answeredAtEnd;
        FirstEnd firstEnd([&] {
            for (const auto &o : open) {
                if (!o.second.answer || !o.second.window)
                    continue;
                const int before = refused.count() + webOpened.count();
                o.second.answer();
                if (refused.count() + webOpened.count() != before)
                    answeredAtEnd << o.first;
            }
        });
        for (const auto &o : open)
            firstEnd.watch(o.second.window);

        QSignalSpy lost(P::socket(w), &QorVqUISocket::connectionLost);
        rig.agent.close();
        QVERIFY(lost.wait(5000));
        qorguitest::flushDeletes();
        QVERIFY2(firstEnd.fired(), "no window of the lost link ended");
        QVERIFY2(answeredAtEnd.isEmpty(),
                 qPrintable("answered while the windows ended: " + answeredAtEnd.join(QStringLiteral(", "))));
        QCOMPARE(refused.count(), 0);
        QCOMPARE(webOpened.count(), 0);
        for (const auto &o : open)
            QVERIFY2(!o.second.window || !o.second.window->isVisible(), qPrintable(o.first + " stayed"));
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
            QVERIFY(P::message(w)->styleSheet().contains(kQorErrorOnFace));
            QVERIFY(!P::message(w)->isHidden());
            P::disconnectClicked(w);
            QCOMPARE(P::state(w), int(DISPLAY_CONNECTED));
            QCOMPARE(P::message(w)->text(), kLostText);
        }));
        QTRY_COMPARE(P::message(w)->text(), QStringLiteral("Network connection secured"));
        QCOMPARE(P::state(w), int(DISPLAY_CONNECTED));
        QVERIFY(!P::message(w)->styleSheet().contains(kQorErrorOnFace));
        QVERIFY(rig.roundTrip());
        QCOMPARE(rig.count("disconnect"), 0);
    }

    // The agent's word that it lost the service holds until the service is
    // heard again: a sign-in step it relays (here a password change) takes the
    // lost-service line away, though the view still restores.
    void serviceLostLineEndsWithTheServicesNextStep() {
        MainWindowRig rig;
        QVERIFY(StartConnected(rig));
        QorVqUI &w = *rig.window;
        const QString lost =
            QStringLiteral("The connection to the Corvane service was lost. Reconnecting...");
        QString restoring = mwtest::Status(QStringLiteral("Restoring VPN Connection"), mwtest::kPortal);
        restoring.replace(QStringLiteral("<error></error>"),
                          QStringLiteral("<error>") + lost + QStringLiteral("</error>"));
        QVERIFY(rig.push(restoring));
        QTRY_COMPARE(P::message(w)->text(), lost);
        QCOMPARE(P::state(w), int(DISPLAY_RESTORING));
        QVERIFY(
            rig.push(QStringLiteral("<response><type>change-password</type><user-name>bob</user-name>"
                                    "<change-password-type>portal</change-password-type></response>")));
        QTRY_VERIFY2(P::message(w)->text() != lost, "the lost-service line outlived the service's prompt");
        QCOMPARE(P::state(w), int(DISPLAY_RESTORING));
    }

    // A link lost during a certificate step ends the step with its prompts:
    // nothing is sent, the certificate view gives way to "Not Connected" with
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
        QVERIFY(!prompt);  // the list or the passcode prompt went with the link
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
