// The main window's connection flow against the fake agent: the requests each
// step sends, what the sign-in form, prompts and result views show, the SAML
// sign-in timer, confirmations, and that no typed secret stays in the
// window's edits once sent.
#include <functional>
#include <memory>

#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "QorVqUI.h"
#include "QorVqUICertPasscodeDialog.h"
#include "QorVqUICertSelectDialog.h"
#include "QorVqUIChallengeDialog.h"
#include "QorVqUIChangePasswordDialog.h"
#include "QorVqUICmdCert.h"
#include "QorVqUICmdConnect.h"
#include "QorVqUIConfirmDialog.h"
#include "QorVqUIGatewaySelectDialog.h"
#include "QorVqUISecretEdit.h"
#include "QorVqUIWebDialog.h"
#include "QorVqUIWebView.h"
#include "main_window_fixture.h"

class QorVqUITestProbe {
public:
    static int handshakeStep(QorVqUI &w) { return w.m_nHandshakeStep; }
    static int &state(QorVqUI &w) { return w.m_nDisplayState; }
    static bool &onDemand(QorVqUI &w) { return w.m_bOnDemand; }
    static QString &portal(QorVqUI &w) { return w.m_csPortal; }
    static bool authFailed(QorVqUI &w) { return w.m_bAuthFailed; }
    static bool confirmPending(QorVqUI &w) { return w.m_bConfirmPending; }
    static int &reportState(QorVqUI &w) { return w.m_nReportState; }
    static QLineEdit *portalEdit(QorVqUI &w) { return w.m_pPortalEdit; }
    static QLineEdit *userEdit(QorVqUI &w) { return w.m_pUserEdit; }
    static QorVqUISecretEdit *passwordEdit(QorVqUI &w) { return w.m_pPasswordEdit; }
    static QorVqUISecretEdit *tokenEdit(QorVqUI &w) { return w.m_pTokenEdit; }
    static QLabel *errorLabel(QorVqUI &w) { return w.m_pErrorLabel; }
    static QLabel *titleLabel(QorVqUI &w) { return w.m_pTitleLabel; }
    static QLabel *messageLabel(QorVqUI &w) { return w.m_pMessageLabel; }
    static QTimer *signInTimer(QorVqUI &w) { return w.m_pSignInTimer; }
    static QorVqUICmdCert *cert(QorVqUI &w) { return w.m_pCmdCert; }
    static QorVqUICmdConnect *connectCmd(QorVqUI &w) { return w.m_pCmdConnect; }
    static QorVqUIChallengeDialog *challengeDialog(QorVqUI &w) { return w.m_pChallengeDialog; }
    static QorVqUIConfirmDialog *confirmDialog(QorVqUI &w) { return w.m_pConfirmDialog; }
    static QorVqUIChangePasswordDialog *changePasswordDialog(QorVqUI &w) { return w.m_pChangePasswordDialog; }
    static QorVqUIGatewaySelectDialog *gatewaySelectDialog(QorVqUI &w) { return w.m_pGatewaySelectDialog; }
    static QorVqUICertSelectDialog *certSelectDialog(QorVqUI &w) { return w.m_pCertSelectDialog; }
    static QorVqUICertPasscodeDialog *certPasscodeDialog(QorVqUI &w) { return w.m_pCertPasscodeDialog; }
    static QorVqUIWebDialog *webDialog(QorVqUI &w) { return w.webDialog(); }
    static QPushButton *connectButton(QorVqUI &w) { return w.m_pConnectButton; }
    static QPushButton *cancelButton(QorVqUI &w) { return w.m_pCancelButton; }

    static void findPortal(QorVqUI &w) { w.onFindPortal(); }
    static void connectClicked(QorVqUI &w) { w.onConnect(); }
    static void enableClicked(QorVqUI &w) { w.onEnable(); }
    static void disconnectClicked(QorVqUI &w) { w.onDisconnect(); }
    static void signIn(QorVqUI &w) { w.onSignIn(); }
    static void loginCancel(QorVqUI &w) { w.onLoginCancel(); }
    static void challengeToken(QorVqUI &w) { w.onChallengeToken(); }
    static void showConfirm(QorVqUI &w, const QString &prompt) { w.showConfirm(prompt, false); }
    static void refreshAnswer(QorVqUI &w, bool yes) { w.onRefreshConnectionResult(yes); }
    static void samlCancelAnswer(QorVqUI &w, bool yes) { w.onSamlCancelResult(yes); }
};
using P = QorVqUITestProbe;

namespace {

const QString kUser = QStringLiteral("alice");
const QString kSecret = QStringLiteral("S3cret&<pw>");
const QString kTimedOut = QStringLiteral(
    "Previous authentication attempt timed out. Please select Connect to initiate authentication once "
    "again.");

void CredentialForm(QorVqUI &w, const QString &user = kUser) {
    w.onCollectCredential(SERVER_PORTAL, QString(), mwtest::kPortal, user, QString(), QString(), QString());
}

// True when no secret edit holds text or can bring it back by undo.
// A relayed SAML sign-in: the portal's method and request, the browser wanted
// and allowed when browser is set.
QString SamlPreLogin(const QString &method, const QString &request, bool browser) {
    const QString yesNo = browser ? "yes" : "no";
    return "<response><type>saml-pre-login</type><saml-auth-method>" + method +
           "</saml-auth-method><saml-request>" + QString::fromLatin1(request.toUtf8().toBase64()) +
           "</saml-request><saml-default-browser>" + yesNo + "</saml-default-browser><use-default-browser>" +
           yesNo + "</use-default-browser></response>";
}

// Puts first on PATH, in dir, a browser of our own that starts and stays
// silent; PATH goes back as it was when the returned guard goes (null: none made).
std::shared_ptr<QByteArray> SilentBrowser(const QTemporaryDir &dir) {
    QFile opener(dir.path() + "/xdg-open");
    if (!opener.open(QIODevice::WriteOnly) || opener.write("#!/bin/sh\nexit 0\n") <= 0)
        return nullptr;
    opener.close();
    if (!opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return nullptr;
    std::shared_ptr<QByteArray> path(new QByteArray(qgetenv("PATH")), [](QByteArray *old) {
        qputenv("PATH", *old);
        delete old;
    });
    qputenv("PATH", dir.path().toUtf8() + ":" + *path);
    return path;
}

bool EditsWiped(QorVqUI &w) {
    for (QLineEdit *e :
         {static_cast<QLineEdit *>(P::passwordEdit(w)), static_cast<QLineEdit *>(P::tokenEdit(w))})
        if (!e->text().isEmpty() || e->isUndoAvailable())
            return false;
    return true;
}

// Visible top-level windows of the class named.
int VisibleWindowsOf(const char *className) {
    int n = 0;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->inherits(className))
            ++n;
    return n;
}

}  // namespace

class TestMainWindowFlow : public QObject {
    Q_OBJECT

    std::unique_ptr<mwtest::MainWindowRig> m_rig;
    QorVqUI &w() { return *m_rig->window; }

private Q_SLOTS:
    void initTestCase() {
        if (!mwtest::MainWindowRig::prepareSuite())
            QSKIP("needs the test user and the style sheets");
    }
    void init() {
        m_rig.reset(new mwtest::MainWindowRig);
        QVERIFY(m_rig->startDone());
        m_rig->agent.clearRequests();
    }
    void cleanup() {
        m_rig.reset();
        qorguitest::flushDeletes();
    }

    // Each step sends its request, with the values the window holds or the
    // user typed, and no typed secret stays behind in the window's edits.
    void stepsSendTheirRequests() {
        struct Row {
            const char *name;
            std::function<void(QorVqUI &)> drive;
            QString type;
            QStringList needles;
        };
        const QString escaped = QStringLiteral("S3cret&amp;&lt;pw&gt;");
        const QList<Row> rows = {
            {"connect button",
             [](QorVqUI &w) { P::connectClicked(w); },
             "connect",
             {"<portal>vpn.example.com</portal>", "<manual>no</manual>"}},
            {"connect button, portal edited",
             [](QorVqUI &w) {
                 P::portalEdit(w)->setText(QStringLiteral("typed.example.com"));
                 P::connectClicked(w);
             },
             "connect",
             {"<portal>typed.example.com</portal>"}},
            {"enable button",
             [](QorVqUI &w) { P::enableClicked(w); },
             "connect",
             {"<portal>typed.example.com</portal>"}},
            {"find portal",
             [](QorVqUI &w) {
                 P::portalEdit(w)->setText(QStringLiteral("other.example.com"));
                 P::findPortal(w);
             },
             "connect",
             {"<portal>other.example.com</portal>"}},
            {"portal prompt accepted",
             [](QorVqUI &w) { w.onPortalResult(true, QStringLiteral("prompt.example.com")); },
             "connect",
             {"<portal>prompt.example.com</portal>"}},
            {"always-on portal entry",
             [](QorVqUI &w) {
                 P::onDemand(w) = false;
                 w.onPortalEntry(QStringLiteral("auto.example.com"));
             },
             "connect",
             {"<portal>auto.example.com</portal>"}},
            {"selected gateway",
             [](QorVqUI &w) { w.onGatewaySelectResult(true, QStringLiteral("gw-east")); },
             "connect",
             {"<gateway>gw-east</gateway>"}},
            {"server certificate accepted",
             [](QorVqUI &w) { w.onServerCertConfirmResult(true); },
             "connect",
             {"<portal-certificate-verification>no</portal-certificate-verification>"}},
            {"credentials",
             [](QorVqUI &w) {
                 P::connectClicked(w);
                 CredentialForm(w);
                 P::passwordEdit(w)->setText(kSecret);
                 P::signIn(w);
             },
             "connect",
             {"<user>alice</user>", "<password>" + escaped + "</password>"}},
            {"challenge token",
             [](QorVqUI &w) {
                 w.show();
                 w.onChallenge(QStringLiteral("Enter the code"));
                 P::tokenEdit(w)->setText(kSecret);
                 P::challengeToken(w);
             },
             "challenge",
             {"<secure-id>" + escaped + "</secure-id>"}},
            {"change password",
             [](QorVqUI &w) {
                 P::connectClicked(w);
                 w.onChangePasswordResult(true, kUser, QStringLiteral("old"), kSecret);
             },
             "change-password",
             {"<password>old</password>", "<new-password>" + escaped + "</new-password>"}},
            {"disable reason",
             [](QorVqUI &w) { w.onDisableReasonResult(QStringLiteral("travel")); },
             "disable",
             {"<reason>travel</reason>"}},
            {"disable passcode",
             [](QorVqUI &w) { w.onDisablePasscodeResult(kSecret); },
             "disable",
             {"<passcode>" + escaped + "</passcode>"}},
            {"disable ticket",
             [](QorVqUI &w) { w.onDisableTicketResult(QStringLiteral("T-42")); },
             "disable",
             {"<ticket-num>T-42</ticket-num>"}},
            {"import certificate",
             [](QorVqUI &w) {
                 P::cert(w)->setCertPath(QStringLiteral("user-cert"));
                 w.onCertPasscodeResult(kSecret);
             },
             "import-certificate",
             {"<client-cert-path>user-cert</client-cert-path>", "<client-cert-passcode>" + escaped}},
            {"disconnect button", [](QorVqUI &w) { P::disconnectClicked(w); }, "disconnect", {}},
        };
        for (const Row &row : rows) {
            m_rig->agent.clearRequests();
            row.drive(w());
            QVERIFY2(m_rig->waitRequest(row.type), row.name);
            const QString sent = m_rig->agent.requests().filter("<type>" + row.type + "</type>").last();
            for (const QString &needle : row.needles)
                QVERIFY2(sent.contains(needle), qPrintable(QString(row.name) + ": " + sent));
            QVERIFY2(EditsWiped(w()), row.name);
        }
    }

    // An always-on client told the portal it is already signing in to (or is
    // connected to) starts no second connect: one connect per sign-in, not a
    // loop with a service that names the portal at every sign-in.
    void portalEntryWhileSigningInSendsNothing() {
        P::onDemand(w()) = false;
        P::connectClicked(w());  // state 6, portal vpn.example.com
        QVERIFY(m_rig->waitRequest(QStringLiteral("connect")));
        for (int state : {DISPLAY_CONNECTING, DISPLAY_CONNECTED, DISPLAY_INTERNAL}) {
            P::state(w()) = state;
            m_rig->agent.clearRequests();
            w().onPortalEntry(mwtest::kPortal);
            QVERIFY(m_rig->roundTrip());
            QVERIFY2(m_rig->agent.requests().filter(QStringLiteral("<type>connect</type>")).isEmpty(),
                     qPrintable(QString::number(state)));
        }
        m_rig->agent.clearRequests();
        w().onPortalEntry(QStringLiteral("other.example.com"));
        QVERIFY(m_rig->waitRequest(QStringLiteral("connect")));
    }

    // While a client certificate is being chosen or unlocked, a credential
    // prompt draws nothing.
    void credentialPromptBlockedDuringCertStep() {
        for (auto certState : {QorVqUICmdCert::SELECT, QorVqUICmdCert::PASSCODE}) {
            P::state(w()) = DISPLAY_CERT_SELECT;
            P::cert(w())->setCertState(certState);
            CredentialForm(w());
            w().onAuthenticationFailed(SERVER_PORTAL, QString(), mwtest::kPortal, kUser, QString(), QString(),
                                       QString());
            QCOMPARE(P::state(w()), int(DISPLAY_CERT_SELECT));
            QVERIFY(P::passwordEdit(w())->isHidden());
        }
        P::cert(w())->setCertState(QorVqUICmdCert::NONE);
        CredentialForm(w());
        QCOMPARE(P::state(w()), int(DISPLAY_SIGN_IN));
    }

    // Failures keep the error line up; Cancel clears it for the next prompt.
    void authFailuresKeepErrorLineUntilCancel() {
        for (int i = 0; i < 2; ++i) {
            w().onAuthenticationFailed(SERVER_PORTAL, QString(), mwtest::kPortal, kUser,
                                       QStringLiteral("Bad login"), QString(), QString());
            QCOMPARE(P::state(w()), int(DISPLAY_SIGN_IN));
            QVERIFY(!P::errorLabel(w())->isHidden());
        }
        P::passwordEdit(w())->setText(kSecret);
        P::loginCancel(w());
        QCOMPARE(P::state(w()), int(DISPLAY_NOT_CONNECTED));
        QVERIFY(!P::authFailed(w()));
        QVERIFY(EditsWiped(w()));
        CredentialForm(w());
        QVERIFY(P::errorLabel(w())->isHidden());
        QVERIFY(m_rig->roundTrip());
        QCOMPARE(m_rig->count("connect"), 0);  // Cancel sends nothing
    }

    // A failure is said once, in one red line, and the focus waits in the
    // password field; each further failure reads the same way.
    void authFailureSaidOnceFocusInPassword_data() {
        QTest::addColumn<QString>("authMsg");
        QTest::addColumn<QString>("line");
        QTest::newRow("reason repeats the failure")
            << "Authentication Failed. Authentication Failed: wrong password"
            << "Authentication Failed: wrong password";
        QTest::newRow("reason of its own") << "Authentication Failed. Enter code"
                                           << "Authentication Failed. Enter code";
        QTest::newRow("none") << ""
                              << "Error: Incorrect username or password";
    }
    void authFailureSaidOnceFocusInPassword() {
        QFETCH(QString, authMsg);
        QFETCH(QString, line);
        w().show();
        QApplication::setActiveWindow(&w());
        QVERIFY(QTest::qWaitForWindowActive(&w()));
        for (int attempt = 1; attempt <= 3; ++attempt) {
            P::passwordEdit(w())->setText(kSecret);
            w().onAuthenticationFailed(SERVER_PORTAL, QString(), mwtest::kPortal, kUser, authMsg, QString(),
                                       QString());
            const QString what = QStringLiteral("attempt %1").arg(attempt);
            QVERIFY2(P::errorLabel(w())->isVisibleTo(&w()), qPrintable(what));
            QCOMPARE(P::errorLabel(w())->text(), line);
            QVERIFY2(!P::messageLabel(w())->isVisibleTo(&w()), qPrintable(what));
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(P::passwordEdit(w())));
            QVERIFY(P::passwordEdit(w())->text().isEmpty());  // wiped after each try
        }
        P::loginCancel(w());
        w().hide();
    }

    // Sign In with a field empty shows the error and sends nothing.
    void signInWithEmptyFieldSendsNothing() {
        for (const QString &user : {kUser, QString()}) {
            CredentialForm(w(), user);
            P::passwordEdit(w())->setText(user.isEmpty() ? kSecret : QString());
            P::signIn(w());
            QCOMPARE(P::state(w()), int(DISPLAY_SIGN_IN));
            QVERIFY(!P::errorLabel(w())->isHidden());
            QCOMPARE(P::errorLabel(w())->text(), QStringLiteral("Error: Incorrect username or password"));
        }
        QVERIFY(m_rig->roundTrip());
        QCOMPARE(m_rig->count("connect"), 0);
    }

    // A challenge goes into the window when it is shown, into a masked
    // prompt over "Not Connected" when it is hidden.
    void challengeFormOrPrompt() {
        w().show();
        w().onChallenge(QStringLiteral("Enter the code"));
        QVERIFY(P::challengeDialog(w()) == nullptr);
        QVERIFY(!P::tokenEdit(w())->isHidden());

        w().hide();
        w().onChallenge(QStringLiteral("Enter the code"));
        QCOMPARE(P::state(w()), int(DISPLAY_NOT_CONNECTED));
        QorVqUIChallengeDialog *prompt = P::challengeDialog(w());
        QVERIFY(prompt != nullptr);
        QVERIFY(prompt->isVisible());
        QVERIFY(!w().isVisible());
        auto *edit = prompt->findChild<QLineEdit *>();
        QVERIFY(edit != nullptr);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        emit prompt->challengeResult(kSecret);
        QVERIFY(m_rig->waitRequest("challenge"));
    }

    // A passcode challenge while connected, as the agent relays it (its
    // reply and the service's connected status after the right answer): the
    // connection stays, and so does the connected view with Disconnect,
    // behind the prompt, after the answer and after the agent's status;
    // answered in the window, the connected view takes the form's place.
    void challengeWhileConnectedKeepsConnectedView_data() {
        QTest::addColumn<bool>("windowOpen");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("window hidden: prompt") << false << false;
        QTest::newRow("window open: form") << true << false;
        QTest::newRow("window hidden: prompt, Escape") << false << true;
        QTest::newRow("window open: form, Cancel") << true << true;
    }
    void challengeWhileConnectedKeepsConnectedView() {
        QFETCH(bool, windowOpen);
        QFETCH(bool, cancel);
        const QString challenge = QStringLiteral(
            "<response><type>challenge</type><message>Enter the passcode from your token</message><gateway>"
            "</gateway><portal-status>Connected</portal-status><last-url>vpn.example.com</"
            "last-url><disable>no"
            "</disable><on-demand>yes</on-demand><qor-fips-initialization-status>1"
            "</qor-fips-initialization-status></response>");
        const QString connected = QStringLiteral(
            "<response><type>status</type><state>Connected</state><error></error><location>East coast"
            "</location><user-name>demo</user-name><network-type>external</"
            "network-type><gateway-list><gateway>"
            "<name>West</name><ip>gw-west.example.test</ip><tunnel>no</tunnel><priority>-1</priority><auth>no"
            "</auth><internal>no</internal></gateway><gateway><name>East</name><ip>gw-east.example.test</ip>"
            "<tunnel>yes</tunnel><priority>-1</priority><auth>yes</auth><internal>no</internal><login-time>"
            "1797516751</login-time><lifetime>86400</lifetime></gateway></"
            "gateway-list><portal-status>Connected"
            "</portal-status><last-url>vpn.example.com</last-url><disable>no</disable><on-demand>yes"
            "</on-demand><qor-fips-initialization-status>1</qor-fips-initialization-status></response>");
        const auto showsConnected = [this] {
            return P::state(w()) == int(DISPLAY_CONNECTED) &&
                   P::titleLabel(w())->text() == QStringLiteral("Connected") &&
                   !P::connectButton(w())->isVisibleTo(&w());
        };
        QVERIFY(m_rig->push(connected));
        QTRY_VERIFY(showsConnected());
        if (windowOpen)
            w().show();
        else
            w().hide();
        QVERIFY(m_rig->push(challenge));
        if (windowOpen) {
            QTRY_VERIFY(!P::tokenEdit(w())->isHidden());
            P::tokenEdit(w())->setText(QStringLiteral("246810"));
            if (cancel)
                P::cancelButton(w())->click();
            else
                P::challengeToken(w());
            QVERIFY(P::tokenEdit(w())->isHidden());
        } else {
            QTRY_VERIFY(P::challengeDialog(w()) != nullptr);
            QVERIFY(showsConnected());
            if (cancel)
                QTest::keyClick(P::challengeDialog(w()), Qt::Key_Escape);
            else
                emit P::challengeDialog(w())->challengeResult(QStringLiteral("246810"));
        }
        // Cancelled, the agent's status is still Connected: so is the view.
        QVERIFY2(showsConnected(), qPrintable(P::titleLabel(w())->text()));
        QVERIFY(m_rig->waitRequest(cancel ? "cancel" : "challenge"));
        QVERIFY(m_rig->push(connected));
        QVERIFY(m_rig->roundTrip());
        QVERIFY(showsConnected());
    }

    // A repeated connect result of the state shown only refreshes: the view
    // is not drawn again.
    void repeatedConnectResultOnlyRefreshes() {
        w().onConnectResult(true, QStringLiteral("internal"));
        QCOMPARE(P::state(w()), int(DISPLAY_INTERNAL));
        P::titleLabel(w())->setText(QStringLiteral("marker"));
        w().onConnectResult(true, QStringLiteral("internal"));
        QCOMPARE(P::state(w()), int(DISPLAY_INTERNAL));
        QCOMPARE(P::titleLabel(w())->text(), QStringLiteral("marker"));
        w().onConnectResult(true, QString());
        QCOMPARE(P::state(w()), int(DISPLAY_CONNECTED));
    }

    // A connect failure leaves the sign-in form up and draws the failure
    // anywhere else.
    void connectFailureSparesSignInForm() {
        CredentialForm(w());
        w().onConnectResult(false, QStringLiteral("Authentication failed"));
        QCOMPARE(P::state(w()), int(DISPLAY_SIGN_IN));
        P::state(w()) = DISPLAY_CONNECTING;
        w().onConnectResult(false, QStringLiteral("Authentication failed"));
        QCOMPARE(P::state(w()), int(DISPLAY_FAILED));
    }

    void emptyDisconnectMessage_data() {
        QTest::addColumn<bool>("onDemand");
        QTest::addColumn<int>("expected");
        QTest::newRow("on-demand") << true << int(DISPLAY_NOT_CONNECTED);
        QTest::newRow("always-on reconnects") << false << int(DISPLAY_CONNECTING);
    }
    void emptyDisconnectMessage() {
        QFETCH(bool, onDemand);
        QFETCH(int, expected);
        w().onConnectResult(true, QString());
        P::onDemand(w()) = onDemand;
        w().onDisconnectResult(QString());
        QCOMPARE(P::state(w()), expected);
    }

    // While the failed view is up, a second failure keeps the first message.
    void secondFailureKeepsFirstMessage() {
        w().onDisconnectResult(QStringLiteral("first problem"));
        QCOMPARE(P::state(w()), int(DISPLAY_FAILED));
        QCOMPARE(P::messageLabel(w())->text(), QStringLiteral("first problem"));
        w().onDisconnectResult(QStringLiteral("second problem"));
        QCOMPARE(P::messageLabel(w())->text(), QStringLiteral("first problem"));
    }

    // Disconnect during SAML sign-in closes the web window, and the abandoned
    // sign-in can no longer time out over a later view.
    void disconnectDuringSaml() {
        QSignalSpy closes(P::connectCmd(w()), &QorVqUICmdConnect::closeWebView);
        w().onSamlConnecting();
        QCOMPARE(P::state(w()), int(DISPLAY_SAML_SIGN_IN));
        QVERIFY(P::signInTimer(w())->isActive());
        P::disconnectClicked(w());
        QCOMPARE(P::state(w()), int(DISPLAY_DISCONNECTING));
        QVERIFY(m_rig->waitRequest("disconnect"));
        QCOMPARE(closes.count(), 1);
        QVERIFY(!P::signInTimer(w())->isActive());
    }

    // A SAML sign-in that can no longer complete (its window closed by the
    // user, or the browser not started) or that the user cancels in the view
    // waiting for it (no Disconnect there before the mode is known) is
    // cancelled with the agent, its timer stops and the window offers
    // Connect again.
    void samlSignInLeftOffersConnect_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("window closed") << "close";
        QTest::newRow("Escape in the window") << "escape";
        QTest::newRow("browser refused the address") << "http";
        QTest::newRow("browser page folder missing") << "post";
        QTest::newRow("Cancel while the browser signs in") << "cancel-browser";
        QTest::newRow("Cancel while the web window is open") << "cancel-window";
    }
    void samlSignInLeftOffersConnect() {
        QFETCH(QString, how);
        if (how == "post" && QFileInfo::exists(QDir::homePath() + "/Vq_HTML"))
            QSKIP("the test home has a page folder");
        P::connectClicked(w());
        QVERIFY(m_rig->waitRequest("connect"));
        w().hide();
        QorVqUIWebView *view = P::webDialog(w())->webView();
        if (how.startsWith("cancel")) {
            P::onDemand(w()) = false;  // a first sign-in: the mode is not known yet
            const bool browser = how == "cancel-browser";
            QTemporaryDir bin;
            std::shared_ptr<QByteArray> browserOnPath = SilentBrowser(bin);
            QVERIFY(browserOnPath);
            QVERIFY(m_rig->push(browser ? SamlPreLogin("REDIRECT", "https://idp.example/sso", true)
                                        : SamlPreLogin("POST", "<html>sign in</html>", false)));
            QTRY_COMPARE(P::state(w()), int(DISPLAY_SAML_SIGN_IN));
            QVERIFY(P::cancelButton(w())->isVisibleTo(&w()));
            QCOMPARE(view->isVisible(), !browser);
            P::cancelButton(w())->click();
            browserOnPath.reset();
            QVERIFY(!view->isVisible());
        } else if (how == "http" || how == "post") {
            m_rig->push(how == "http" ? SamlPreLogin("REDIRECT", "http://idp.example/sso", true)
                                      : SamlPreLogin("POST", "<html>sign in</html>", true));
        } else {
            QVERIFY(m_rig->push(SamlPreLogin("POST", "<html>sign in</html>", false)));
            QTRY_VERIFY(view->isVisible());
            QCOMPARE(P::state(w()), int(DISPLAY_SAML_SIGN_IN));
            QVERIFY(P::signInTimer(w())->isActive());
            if (how == "escape")
                QTest::keyClick(view, Qt::Key_Escape);
            else
                view->close();
            QVERIFY(!view->isVisible());
        }
        QVERIFY(m_rig->waitRequest("cancel"));
        QVERIFY2(m_rig->requestsOf("cancel").first().contains(
                     "<reason>portal-credential</reason><server>vpn.example.com</server>"),
                 qPrintable(m_rig->requestsOf("cancel").first()));
        QCOMPARE(P::state(w()), int(DISPLAY_NOT_CONNECTED));
        QVERIFY(w().isVisible());
        QVERIFY(!P::signInTimer(w())->isActive());
        QVERIFY(P::connectButton(w())->isVisibleTo(&w()) && P::connectButton(w())->isEnabled());
        QVERIFY(m_rig->roundTrip());
        QCOMPARE(m_rig->count("cancel"), 1);
        P::connectClicked(w());
        QVERIFY(m_rig->waitRequest("connect", 2));
    }

    // Keys on the focused Cancel of the sign-in form, the challenge form, the
    // wait for a browser sign-in and a connect never answered cancel as its
    // click does: form, key, what reaches the agent (a request type and a
    // text it holds); Connect is offered again (once the agent says it stopped,
    // for Connecting) and nothing typed stays behind.
    void keyOnFocusedCancel_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("holding");
        const QList<QPair<const char *, int>> keys = {
            {"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter}, {"Space", Qt::Key_Space}};
        for (const auto &key : keys) {
            QTest::addRow("sign-in, %s", key.first) << "sign-in" << key.second << "cancel"
                                                    << "<reason>portal-credential</reason>";
            QTest::addRow("challenge, %s", key.first) << "challenge" << key.second << "cancel"
                                                      << "<reason>gateway-challenge</reason>";
            QTest::addRow("connecting, %s", key.first)
                << "connecting" << key.second << "cancel"
                << "<reason>portal-credential</reason><server>vpn.example.com</server>";
            QTest::addRow("browser sign-in, %s", key.first)
                << "saml" << key.second << "cancel"
                << "<reason>portal-credential</reason><server>vpn.example.com</server>";
        }
    }
    void keyOnFocusedCancel() {
        QFETCH(QString, form);
        QFETCH(int, key);
        QFETCH(QString, sent);
        QFETCH(QString, holding);
        w().show();
        w().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w()));
        QTemporaryDir bin;
        std::shared_ptr<QByteArray> browserOnPath;
        // A sign-in to the portal is under way.
        P::connectClicked(w());
        QVERIFY(m_rig->waitRequest("connect"));
        m_rig->agent.clearRequests();
        if (form == "sign-in") {
            CredentialForm(w());
            P::passwordEdit(w())->setText(kSecret);
        } else if (form == "challenge") {
            w().onChallenge(QStringLiteral("Enter the code"));
            P::tokenEdit(w())->setText(QStringLiteral("123456"));
        } else if (form == "connecting") {
            QCOMPARE(P::state(w()), int(DISPLAY_CONNECTING));
        } else {
            P::onDemand(w()) = false;  // a first sign-in: Cancel, no Disconnect
            browserOnPath = SilentBrowser(bin);
            QVERIFY(browserOnPath);
            QVERIFY(m_rig->push(SamlPreLogin("REDIRECT", "https://idp.example/sso", true)));
            QTRY_COMPARE(P::state(w()), int(DISPLAY_SAML_SIGN_IN));
            w().activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&w()));
        }
        QPushButton *cancel = P::cancelButton(w());
        QVERIFY(cancel->isVisibleTo(&w()) && cancel->isEnabled());
        cancel->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(cancel->hasFocus());

        QTest::keyClick(cancel, Qt::Key(key));
        browserOnPath.reset();
        QVERIFY(m_rig->waitRequest(sent));
        QVERIFY(m_rig->roundTrip());
        const QStringList requests = m_rig->agent.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(FakeAgent::typeOf(requests.first()), sent);
        QVERIFY2(requests.first().contains(holding), qPrintable(requests.first()));
        if (form == "connecting") {  // it waits for the agent to stop the sign-in
            QCOMPARE(P::state(w()), int(DISPLAY_CONNECTING));
            QVERIFY(m_rig->push(mwtest::Status(QStringLiteral("Disconnected"), mwtest::kPortal)));
            QTRY_COMPARE(P::state(w()), int(DISPLAY_NOT_CONNECTED));
        }
        QCOMPARE(P::state(w()), int(DISPLAY_NOT_CONNECTED));
        QCOMPARE(P::titleLabel(w())->text(), QStringLiteral("Not Connected"));
        QVERIFY(P::connectButton(w())->isVisibleTo(&w()));
        QVERIFY(!cancel->isVisibleTo(&w()));
        QVERIFY(EditsWiped(w()));
    }

    // The challenge prompt left with Escape cancels the challenge with the
    // agent instead of leaving the sign-in waiting with no prompt.
    void challengePromptEscapeCancels() {
        w().hide();
        w().onChallenge(QStringLiteral("Enter the code"));
        QorVqUIChallengeDialog *prompt = P::challengeDialog(w());
        QVERIFY(prompt != nullptr);
        QTest::keyClick(prompt, Qt::Key_Escape);
        QVERIFY(m_rig->waitRequest("cancel"));
        QVERIFY(m_rig->requestsOf("cancel").first().contains("<reason>gateway-challenge</reason>"));
        QCOMPARE(P::state(w()), int(DISPLAY_FAILED));
        QVERIFY(P::connectButton(w())->isEnabled());
        QVERIFY(m_rig->roundTrip());
        QCOMPARE(m_rig->count("challenge"), 0);
    }

    // Enter starts no connect while a certificate prompt is open (Connect is
    // disabled in that view); the list or the passcode prompt left with
    // Escape fails the step, asks the agent to discover again and offers
    // Connect.
    void certificatePromptsGuardAndEscape() {
        w().onShowCertSelect();
        QCOMPARE(P::state(w()), int(DISPLAY_CERT_SELECT));
        QTest::keyClick(&w(), Qt::Key_Return);
        QorVqUICertSelectDialog *list = P::certSelectDialog(w());
        QTest::keyClick(list, Qt::Key_Escape);
        QVERIFY(!list->isVisible());
        QCOMPARE(P::cert(w())->getCertState(), QorVqUICmdCert::FAILED);
        QVERIFY(m_rig->waitRequest("rediscovery"));
        QCOMPARE(P::state(w()), int(DISPLAY_NOT_CONNECTED));
        QCOMPARE(m_rig->count("connect"), 0);

        w().onShowCertSelect();  // again: still one answer per Escape
        QCOMPARE(P::state(w()), int(DISPLAY_CERT_SELECT));
        list->setCertList({QStringLiteral("user-cert")});
        auto *items = list->findChild<QListWidget *>();
        emit items->itemClicked(items->item(0));
        emit list->certSelectResult();
        QorVqUICertPasscodeDialog *prompt = P::certPasscodeDialog(w());
        QVERIFY(prompt != nullptr);
        QCOMPARE(P::state(w()), int(DISPLAY_CERT_SELECT));
        QTest::keyClick(&w(), Qt::Key_Enter);
        QVERIFY(m_rig->roundTrip());
        QCOMPARE(m_rig->count("connect"), 0);

        QTest::keyClick(prompt, Qt::Key_Escape);
        QCOMPARE(P::cert(w())->getCertState(), QorVqUICmdCert::FAILED);
        QVERIFY(m_rig->waitRequest("rediscovery", 2));
        QCOMPARE(P::state(w()), int(DISPLAY_NOT_CONNECTED));
        QTest::keyClick(&w(), Qt::Key_Return);
        QVERIFY(m_rig->waitRequest("connect"));
        QCOMPARE(m_rig->count("rediscovery"), 2);
    }

    // A sign-in ended by the agent stops the timer: no stale time-out turns
    // "Connected" into a failure later.
    void connectResultEndsSignInTimer() {
        w().onSamlConnecting();
        QCOMPARE(P::signInTimer(w())->interval(), QorVqUI::scaledMs(QorVqUI::kSignInTimeoutMs));
        w().onConnectResult(true, QString());
        QVERIFY(!P::signInTimer(w())->isActive());
        QCOMPARE(P::state(w()), int(DISPLAY_CONNECTED));
    }

    void signInTimeout_data() {
        QTest::addColumn<bool>("onDemand");
        QTest::newRow("on-demand shows the time-out") << true;
        QTest::newRow("always-on waits for the agent") << false;
    }
    void signInTimeout() {
        QFETCH(bool, onDemand);
        w().onSamlConnecting();
        P::onDemand(w()) = onDemand;
        QTimer *timer = P::signInTimer(w());
        QSignalSpy fired(timer, &QTimer::timeout);
        QSignalSpy closes(P::connectCmd(w()), &QorVqUICmdConnect::closeWebView);
        timer->start(20);
        QVERIFY(fired.wait(qorguitest::kWaitMs));
        QCOMPARE(fired.count(), 1);
        QVERIFY(!timer->isActive());
        QCOMPARE(closes.count(), 1);
        if (onDemand) {
            QCOMPARE(P::state(w()), int(DISPLAY_FAILED));
            QCOMPARE(P::messageLabel(w())->text(), kTimedOut);
        } else {
            QCOMPARE(P::state(w()), int(DISPLAY_SAML_SIGN_IN));
        }
    }

    // A server-certificate warning cancelled, left with Escape or closed by
    // its close button: nothing sent, "Not Connected" with Connect, the
    // pending flag cleared (so the window can hide on deactivation again) and
    // a running report cancelled. The attempt ended with the warning: nothing
    // else would redraw "Connecting...".
    void serverCertConfirmation_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("close button") << "close";
    }
    void serverCertConfirmation() {
        QFETCH(QString, how);
        P::reportState(w()) = QorVqUI::REPORT_RUNNING;
        w().onServerCertConfirm(QStringLiteral("The certificate is not trusted"), false);
        QPointer<QorVqUIConfirmDialog> prompt = P::confirmDialog(w());
        QVERIFY(prompt != nullptr);
        QVERIFY(P::confirmPending(w()));
        QCOMPARE(P::state(w()), int(DISPLAY_CONNECTING));
        auto *cont = qorguitest::childWithText<QPushButton>(prompt, QStringLiteral("Continue"));
        QVERIFY(cont != nullptr && !cont->isEnabled());
        if (how == "escape")
            QTest::keyClick(prompt, Qt::Key_Escape);
        else if (how == "close")
            QVERIFY(prompt->close());
        else
            qorguitest::childWithText<QPushButton>(prompt, QStringLiteral("Cancel"))->click();
        QCOMPARE(P::state(w()), int(DISPLAY_NOT_CONNECTED));
        QCOMPARE(P::titleLabel(w())->text(), QStringLiteral("Not Connected"));
        QVERIFY(P::connectButton(w())->isVisibleTo(&w()) && P::connectButton(w())->isEnabled());
        QVERIFY(!P::confirmPending(w()));
        QCOMPARE(P::reportState(w()), int(QorVqUI::REPORT_IDLE));
        QVERIFY(m_rig->waitRequest("cancel-diagnostic"));
        qorguitest::flushDeletes();
        QVERIFY(prompt.isNull());
        QVERIFY(m_rig->roundTrip());
        QCOMPARE(m_rig->count("connect"), 0);
        QCOMPARE(m_rig->count("cancel-diagnostic"), 1);
    }

    // A warning that is no longer the current confirmation (a newer one took
    // its place) closes without changing anything.
    void replacedServerCertWarningClosesQuietly() {
        P::reportState(w()) = QorVqUI::REPORT_RUNNING;
        w().onServerCertConfirm(QStringLiteral("The certificate is not trusted"), true);
        QPointer<QorVqUIConfirmDialog> first = P::confirmDialog(w());
        w().onServerCertConfirm(QStringLiteral("The certificate has expired"), true);
        QVERIFY(P::confirmDialog(w()) != first);
        first->reject();
        QCOMPARE(P::state(w()), int(DISPLAY_CONNECTING));
        QVERIFY(P::confirmPending(w()));
        QCOMPARE(P::reportState(w()), int(QorVqUI::REPORT_RUNNING));
        QVERIFY(m_rig->roundTrip());
        QCOMPARE(m_rig->count("cancel-diagnostic"), 0);
        // The current one still answers for the attempt.
        QTest::keyClick(P::confirmDialog(w()), Qt::Key_Escape);
        QCOMPARE(P::state(w()), int(DISPLAY_NOT_CONNECTED));
        QVERIFY(m_rig->waitRequest("cancel-diagnostic"));
    }

    // A flood of prompts of one kind leaves one open: each newer prompt takes
    // the place of the open one, whose answer then no longer reaches the agent.
    void newerPromptReplacesOpenOne() {
        struct Row {
            const char *name;
            std::function<void(QorVqUI &)> open;
            std::function<QDialog *(QorVqUI &)> field;
            std::function<void(QDialog *)> answer;
            QString type;
        };
        const QList<Row> rows = {
            {"challenge",
             [](QorVqUI &w) {
                 w.hide();
                 w.onChallenge(QStringLiteral("Enter the code"));
             },
             [](QorVqUI &w) -> QDialog * { return P::challengeDialog(w); },
             [](QDialog *d) { emit static_cast<QorVqUIChallengeDialog *>(d)->challengeResult(kSecret); },
             "challenge"},
            {"password change",
             [](QorVqUI &w) { w.onChangePassword(SERVER_PORTAL, kUser, QString(), QString()); },
             [](QorVqUI &w) -> QDialog * { return P::changePasswordDialog(w); },
             [](QDialog *d) {
                 emit static_cast<QorVqUIChangePasswordDialog *>(d)->changePasswordResult(
                     true, kUser, QStringLiteral("old"), kSecret);
             },
             "change-password"},
            {"gateway selection",
             [](QorVqUI &w) {
                 w.onSelectGateway({QStringLiteral("gw-east"), QStringLiteral("gw-west")});
             },
             [](QorVqUI &w) -> QDialog * { return P::gatewaySelectDialog(w); },
             [](QDialog *d) {
                 emit static_cast<QorVqUIGatewaySelectDialog *>(d)->gatewaySelectResult(
                     true, QStringLiteral("gw-east"));
             },
             "connect"},
            {"server certificate",
             [](QorVqUI &w) {
                 w.onServerCertConfirm(QStringLiteral("The certificate is not trusted"), true);
             },
             [](QorVqUI &w) -> QDialog * { return P::confirmDialog(w); },
             [](QDialog *d) { emit static_cast<QorVqUIConfirmDialog *>(d)->confirmResult(true); }, "connect"},
            {"certificate passcode",
             [](QorVqUI &w) {
                 P::cert(w)->setCertPath(QStringLiteral("user-cert"));
                 w.onShowCertPasscodeDialog();
             },
             [](QorVqUI &w) -> QDialog * { return P::certPasscodeDialog(w); },
             [](QDialog *d) {
                 emit static_cast<QorVqUICertPasscodeDialog *>(d)->certPasscodeResult(kSecret);
             },
             "import-certificate"},
        };
        for (const Row &row : rows) {
            m_rig->agent.clearRequests();
            row.open(w());
            QPointer<QDialog> first = row.field(w());
            for (int i = 0; i < 50; ++i)
                row.open(w());
            QPointer<QDialog> last = row.field(w());
            QVERIFY2(first && last && first != last, row.name);
            row.answer(first);  // the replaced prompt's late answer goes nowhere
            qorguitest::flushDeletes();
            QVERIFY2(first.isNull(), row.name);
            QVERIFY2(last && last->isVisible(), row.name);
            QVERIFY2(VisibleWindowsOf(last->metaObject()->className()) == 1, row.name);
            row.answer(last);
            QVERIFY2(m_rig->waitRequest(row.type), row.name);
            QVERIFY2(m_rig->count(row.type) == 1, row.name);
            delete last;
        }
    }

    // An older confirmation closing does not clear the flag of a newer one.
    void olderConfirmationClosingKeepsFlag() {
        P::showConfirm(w(), QStringLiteral("First?"));
        QPointer<QorVqUIConfirmDialog> first = P::confirmDialog(w());
        P::showConfirm(w(), QStringLiteral("Second?"));
        first->reject();  // replaced, not yet deleted: its closing is no answer
        QVERIFY(P::confirmPending(w()));
        qorguitest::flushDeletes();
        QVERIFY(first.isNull());
        P::confirmDialog(w())->reject();
        QVERIFY(!P::confirmPending(w()));
    }

    // Every way out of a certificate step sets the certificate state and asks
    // the agent to discover again; a chosen certificate goes on to its passcode.
    void certificateSteps() {
        w().onShowCertSelect();
        QCOMPARE(P::state(w()), int(DISPLAY_CERT_SELECT));
        QorVqUICertSelectDialog *list = P::certSelectDialog(w());
        QVERIFY(list->isVisible());
        QVERIFY(!w().isVisible());
        list->setCertList({QStringLiteral("user-cert")});
        auto *items = list->findChild<QListWidget *>();
        emit items->itemClicked(items->item(0));
        emit list->certSelectResult();
        QCOMPARE(P::cert(w())->getCertState(), QorVqUICmdCert::PASSCODE);
        QCOMPARE(P::cert(w())->getCertPath(), QStringLiteral("user-cert"));
        QVERIFY(P::certPasscodeDialog(w()) != nullptr);

        const struct {
            const char *name;
            std::function<void(QorVqUI &)> drive;
            QorVqUICmdCert::CertState state;
        } rows[] = {
            {"selection cancelled",
             [](QorVqUI &w) {
                 qorguitest::childWithText<QPushButton>(P::certSelectDialog(w), QStringLiteral("Cancel"))
                     ->click();
             },
             QorVqUICmdCert::FAILED},
            {"passcode cancelled", [](QorVqUI &w) { w.onCertPasscodeResult(QString()); },
             QorVqUICmdCert::FAILED},
            {"import failed", [](QorVqUI &w) { w.onImportCertResult(false, QStringLiteral("Bad passcode")); },
             QorVqUICmdCert::FAILED},
            {"imported", [](QorVqUI &w) { w.onImportCertResult(true, QString()); }, QorVqUICmdCert::SUCCESS},
        };
        m_rig->agent.clearRequests();
        int rediscoveries = 0;
        for (const auto &row : rows) {
            P::cert(w())->setCertState(QorVqUICmdCert::SELECT);
            row.drive(w());
            QVERIFY2(P::cert(w())->getCertState() == row.state, row.name);
            QVERIFY2(m_rig->waitRequest("rediscovery", ++rediscoveries), row.name);
        }

        w().onCertSelectEmpty();
        QCOMPARE(P::state(w()), int(DISPLAY_FAILED));
        QCOMPARE(P::messageLabel(w())->text(),
                 QStringLiteral("A valid client certificate is required for authentication"));
    }

    // Disabling ends in the disabled view; a refusal leaves the view alone.
    void disableResult() {
        w().onConnectResult(true, QString());
        w().onDisableResult(false, QStringLiteral("Not allowed"));
        QCOMPARE(P::state(w()), int(DISPLAY_CONNECTED));
        w().onDisableResult(true, QString());
        QCOMPARE(P::state(w()), int(DISPLAY_DISABLED));
        w().onDisableRestore();
        QCOMPARE(P::state(w()), int(DISPLAY_CONNECTING));
    }

    // The menu's Refresh Connection rediscovers the portal the connect
    // command knows and connects afresh to another; SAML Cancel disables.
    void menuConfirmations() {
        P::connectClicked(w());
        QVERIFY(m_rig->waitRequest("connect"));
        P::refreshAnswer(w(), false);
        P::portal(w()) = QStringLiteral("new.example.com");
        P::refreshAnswer(w(), true);
        QVERIFY(m_rig->waitRequest("connect", 2));
        QVERIFY(m_rig->agent.requests().last().contains("<portal>new.example.com</portal>"));
        P::refreshAnswer(w(), true);
        QVERIFY(m_rig->waitRequest("rediscovery"));
        QVERIFY(w().isVisible());
        QCOMPARE(m_rig->count("connect"), 2);  // "no" sent nothing
        QCOMPARE(m_rig->count("rediscovery"), 1);

        w().onSamlConnecting();
        P::samlCancelAnswer(w(), false);
        QCOMPARE(P::state(w()), int(DISPLAY_SAML_SIGN_IN));
        P::samlCancelAnswer(w(), true);
        QCOMPARE(P::state(w()), int(DISPLAY_DISABLED));
        QVERIFY(!P::signInTimer(w())->isActive());
        QVERIFY(m_rig->waitRequest("disable"));
    }

    // The exit request ends the event loop with code 0 rather than the
    // process, so clean-up still runs. Last: the loop's quit flag stays set.
    void exitUiEndsEventLoop() {
        QEventLoop loop;
        QTimer::singleShot(0, &w(), [this] { w().onExitUI(true, QStringLiteral("Closing")); });
        QCOMPARE(loop.exec(), 0);
    }
};

QTEST_MAIN(TestMainWindowFlow)
#include "test_main_window_flow.moc"
