// The main window by keys: the focus each view opens with, the menu that
// gives the focus back when it closes, Return on the focused control, Escape
// on the sign-in and passcode forms, the menu of the disabled view, and
// the Cancel of Connecting and of the SAML wait for a sign-in this window did
// not start. One window, started against the fake agent with no portal used
// yet, serves the suite.
#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QtTest>

#include "QorVqUIChangePasswordDialog.h"
#include "QorVqUICmdConnect.h"
#include "QorVqUIConfirmDialog.h"
#include "QorVqUIGatewayCombo.h"
#include "QorVqUIMenu.h"
#include "QorVqUISecretEdit.h"
#include "QorVqUIStatusMgr.h"
#include "QorVqUIWebDialog.h"
#include "QorVqUIWebView.h"
#include "main_window_fixture.h"

class QorVqUITestProbe {
public:
    static int handshakeStep(QorVqUI &w) { return w.m_nHandshakeStep; }
    static int &state(QorVqUI &w) { return w.m_nDisplayState; }
    static bool &onDemand(QorVqUI &w) { return w.m_bOnDemand; }
    static QString &portal(QorVqUI &w) { return w.m_csPortal; }
    static QorVqUIStatusMgr &status(QorVqUI &w) { return *w.m_pStatusMgr; }
    static QorVqUIMenu &menu(QorVqUI &w) { return *w.m_pMenu; }
    static QMenuBar &bar(QorVqUI &w) { return *w.m_pMenuBar; }
    static QorVqUICmdConnect &cmdConnect(QorVqUI &w) { return *w.m_pCmdConnect; }
    static QorVqUIWebDialog *webDialog(QorVqUI &w) { return w.webDialog(); }
    static QorVqUIConfirmDialog *askClear(QorVqUI &w, const QString &prompt) {
        w.onClearCredentialsConfirm(prompt);
        return w.m_pConfirmDialog;
    }
    static void stopAnimation(QorVqUI &w) { w.stopAnimation(); }
    static QString message(QorVqUI &w) { return w.m_pMessageLabel->text(); }
    static void showFailed(QorVqUI &w, const QString &message) { w.showFailed(message); }
    static QorVqUIChangePasswordDialog *changePassword(QorVqUI &w) { return w.m_pChangePasswordDialog; }
    static QString trayTip(QorVqUI &w) { return w.m_pTrayIcon ? w.m_pTrayIcon->toolTip() : QString(); }

    // The window's widgets by a short name.
    static QWidget *widget(QorVqUI &w, const QString &name) {
        const QList<QWidget *> all{w.m_pPortalEdit,
                                   w.m_pFindPortalButton,
                                   w.m_pConnectButton,
                                   w.m_pEnableButton,
                                   w.m_pDisconnectButton,
                                   w.m_pUserEdit,
                                   static_cast<QWidget *>(w.m_pPasswordEdit),
                                   static_cast<QWidget *>(w.m_pTokenEdit),
                                   w.m_pCancelButton,
                                   static_cast<QWidget *>(w.m_pGatewayCombo),
                                   w.m_pMenuBar};
        const int at = names().indexOf(name);
        return at < 0 ? nullptr : all.at(at);
    }
    static QStringList names() {
        return {"portal",   "find",  "connect", "enable",  "disconnect", "user",
                "password", "token", "cancel",  "gateway", "menu"};
    }
    static QString nameOf(QorVqUI &w, QWidget *focus) {
        for (const QString &name : names())
            if (widget(w, name) == focus)
                return name;
        return focus ? focus->metaObject()->className() : QStringLiteral("none");
    }

    // "state" draws the display state N; "connecting", "saml", "signIn" and
    // "challenge" their views.
    static void draw(QorVqUI &w, const QString &view, int state) {
        if (view == QLatin1String("connecting")) {
            w.showConnecting(false);
        } else if (view == QLatin1String("saml")) {
            w.showSamlSignIn(false);
        } else if (view == QLatin1String("signIn")) {
            w.showSignInForm(SERVER_PORTAL, QString(), mwtest::kPortal, QString(), QString(), QString(),
                             QString());
        } else if (view == QLatin1String("challenge")) {
            w.m_nDisplayState = state;
            w.showChallengeForm(QStringLiteral("Enter the code"));
        } else {
            w.m_nDisplayState = state;
            w.updateDisplay();
        }
        w.stopAnimation();
    }
    // The texts of the actions the opened menu shows.
    static QStringList shown(QorVqUI &w) {
        QStringList shown;
        for (QAction *a : w.m_pMenu->actions())
            if (!a->isSeparator() && a->isVisible() && a->isEnabled())
                shown << a->text();
        return shown;
    }
};

using Probe = QorVqUITestProbe;

namespace {

QWidget *Focused() {
    return QApplication::focusWidget();
}

// The always-on agent's status once its tunnel to gateway East is up.
QString ConnectedEast() {
    return mwtest::Status(
        QStringLiteral("Connected"), mwtest::kPortal, false, false,
        QStringLiteral("<gateway-list><gateway><name>East</name><ip>gw-east.example.test</ip><tunnel>yes"
                       "</tunnel><auth>yes</auth><internal>no</internal></gateway></gateway-list>"));
}

}  // namespace

class TestMainWindowKeys : public QObject {
    Q_OBJECT

    std::unique_ptr<mwtest::MainWindowRig> m_rig;
    QorVqUI &w() { return *m_rig->window; }
    void setOnDemand(bool onDemand) { QVERIFY(m_rig->setOnDemand<Probe>(onDemand)); }
    // Draws the view in the shown, active window and waits for its focus.
    void present(const QString &view, int state) {
        QCoreApplication::processEvents();  // a closed popup's late activation
        Probe::draw(w(), view, state);
        w().show();
        QApplication::setActiveWindow(&w());
        QVERIFY(QTest::qWaitForWindowActive(&w()));
        QTRY_VERIFY2_WITH_TIMEOUT(
            Focused() != nullptr,
            qPrintable(QStringLiteral("window focus %1, active %2")
                           .arg(Probe::nameOf(w(), w().focusWidget()))
                           .arg(QApplication::activeWindow()
                                    ? QApplication::activeWindow()->metaObject()->className()
                                    : "none")),
            qorguitest::kWaitMs);
    }
    QString focusName() { return Probe::nameOf(w(), Focused()); }
    // Escape on the open menu.
    void escapeMenu() {
        QorVqUIMenu &menu = Probe::menu(w());
        QTest::keyClick(&menu, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!menu.isVisible(), qorguitest::kWaitMs);
    }

    // Cancel on "Connecting..." and what the agent says. Sent, the view stays
    // with Cancel greyed (out of the Tab order) under a line saying why, and
    // a second press sends nothing; Not Connected comes with the agent's
    // Disconnected status, also for an always-on client, which otherwise
    // shows Connecting again.
    void cancelWaitsForTheAgent(const QString &holding) {
        Probe::stopAnimation(w());
        m_rig->agent.clearRequests();
        auto *cancel = static_cast<QPushButton *>(Probe::widget(w(), "cancel"));
        QTRY_VERIFY2_WITH_TIMEOUT(Focused() == cancel, qPrintable("Connecting opened on " + focusName()),
                                  qorguitest::kWaitMs);
        QTest::keyClick(cancel, Qt::Key_Return);
        QVERIFY2(m_rig->waitRequest(QStringLiteral("cancel")), "no cancel reached the agent");
        QCOMPARE(Probe::state(w()), int(DISPLAY_CONNECTING));
        QVERIFY(cancel->isVisibleTo(&w()) && !cancel->isEnabled());
        QVERIFY(cancel != Focused());
        QVERIFY2(Probe::message(w()).contains(QStringLiteral("Cancelling")), qPrintable(Probe::message(w())));
        cancel->click();  // greyed: nothing
        QVERIFY(m_rig->roundTrip());
        const QStringList cancels = m_rig->requestsOf(QStringLiteral("cancel"));
        QCOMPARE(cancels.size(), 1);
        QVERIFY2(cancels.constFirst().contains(holding), qPrintable(cancels.constFirst()));
        QCOMPARE(Probe::state(w()), int(DISPLAY_CONNECTING));
        QVERIFY(m_rig->push(mwtest::Status(QStringLiteral("Disconnected"), mwtest::kPortal, false)));
        QTRY_COMPARE_WITH_TIMEOUT(Probe::state(w()), int(DISPLAY_NOT_CONNECTED), qorguitest::kWaitMs);
        QVERIFY(Probe::widget(w(), "connect")->isVisibleTo(&w()));
    }

private Q_SLOTS:
    void initTestCase() {
        if (!mwtest::MainWindowRig::prepareSuite())
            QSKIP("needs the test user and the style sheets");
        m_rig.reset(new mwtest::MainWindowRig);
        QVERIFY(m_rig->startDone<Probe>(mwtest::ConfigNoPortal(), {mwtest::LastStateNoPortal()}));
        QVERIFY(m_rig->roundTrip());
        QVERIFY(qorguitest::Apply(Probe::status(w()), mwtest::ManualGatewayList()));
    }
    void init() { setOnDemand(true); }
    void cleanup() {
        Probe::stopAnimation(w());
        w().hide();
    }
    void cleanupTestCase() { m_rig.reset(); }

    // A sign-in under way that this window did not start (the agent's own
    // start or reconnect, always on): Cancel stops it at the portal, or at
    // the gateway a step of it named (a challenge, answered).
    void connectingCancelNotStartedHere() {
        setOnDemand(false);
        QVERIFY(m_rig->push(mwtest::Status(QStringLiteral("Connecting..."), mwtest::kPortal, false)));
        QTRY_COMPARE_WITH_TIMEOUT(Probe::status(w()).getLastUrl(), mwtest::kPortal, qorguitest::kWaitMs);
        Probe::cmdConnect(w()).reset();
        present(QStringLiteral("connecting"), DISPLAY_CONNECTING);
        cancelWaitsForTheAgent(QStringLiteral("<reason>portal-credential</reason>"));
        if (QTest::currentTestFailed())
            return;

        present(QStringLiteral("connecting"), DISPLAY_CONNECTING);
        const QString gateway = QStringLiteral("gw-east.example.test");
        QVERIFY(m_rig->push(QStringLiteral("<response><type>challenge</type><message>Enter the code</message>"
                                           "<gateway>%1</gateway></response>")
                                .arg(gateway)));
        QWidget *token = Probe::widget(w(), "token");
        QTRY_VERIFY2_WITH_TIMEOUT(token->isVisibleTo(&w()), "the challenge form did not come",
                                  qorguitest::kWaitMs);
        token->setFocus();
        QTest::keyClicks(token, QStringLiteral("123456"));
        QTest::keyClick(token, Qt::Key_Return);
        QVERIFY2(m_rig->waitRequest(QStringLiteral("challenge")), "no challenge answer reached the agent");
        QTRY_COMPARE_WITH_TIMEOUT(Probe::state(w()), int(DISPLAY_CONNECTING), qorguitest::kWaitMs);
        cancelWaitsForTheAgent(QStringLiteral("<reason>gateway-credential</reason><server>") + gateway +
                               QStringLiteral("</server>"));
    }

    // Connecting that follows the connected view: the greyed Gateway box
    // cannot act, so it is out of the Tab order and Return finds no list.
    void connectingAfterConnected() {
        setOnDemand(false);
        Probe::portal(w()) = mwtest::kPortal;
        present(QStringLiteral("state"), DISPLAY_CONNECTED);
        QWidget *combo = Probe::widget(w(), "gateway");
        QVERIFY(combo->isVisibleTo(&w()));
        combo->setFocus();
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("gateway"), qorguitest::kWaitMs);
        present(QStringLiteral("connecting"), DISPLAY_CONNECTING);
        QVERIFY(combo->isVisibleTo(&w()) && !combo->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("cancel"), qorguitest::kWaitMs);
        QTest::keyClick(Focused(), Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("menu"));
        QTest::keyClick(Focused(), Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("cancel"));
    }

    // The agent's own SAML sign-in for its portal is cancelled there, as the
    // web window's close does: the window closes and Connect is offered.
    void samlCancelNotStartedHere() {
        setOnDemand(false);
        Probe::cmdConnect(w()).reset();
        present(QStringLiteral("connecting"), DISPLAY_CONNECTING);
        m_rig->agent.clearRequests();
        QorVqUIWebView *view = Probe::webDialog(w())->webView();
        QVERIFY(m_rig->push(QStringLiteral("<response><type>saml-pre-login</type><saml-auth-method>POST"
                                           "</saml-auth-method><saml-request>%1</saml-request>"
                                           "<saml-prelogin-portal>yes</saml-prelogin-portal></response>")
                                .arg(QString::fromLatin1(QByteArray("<html>sign in</html>").toBase64()))));
        QTRY_VERIFY2_WITH_TIMEOUT(view->isVisible(), "the web sign-in window did not open",
                                  qorguitest::kWaitMs);
        QCOMPARE(Probe::state(w()), int(DISPLAY_SAML_SIGN_IN));
        Probe::stopAnimation(w());
        QTest::mouseClick(Probe::widget(w(), "cancel"), Qt::LeftButton);
        QVERIFY(m_rig->waitRequest(QStringLiteral("cancel")));
        QVERIFY(m_rig->requestsOf(QStringLiteral("cancel"))
                    .constFirst()
                    .contains(QStringLiteral("<reason>portal-credential</reason>")));
        QTRY_VERIFY_WITH_TIMEOUT(!view->isVisible(), qorguitest::kWaitMs);
        QCOMPARE(Probe::state(w()), int(DISPLAY_NOT_CONNECTED));
    }

    // Each view opens with its first control focused and the frame drawn.
    void firstControlFocused_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("onDemand");
        QTest::addColumn<QString>("focus");
        QTest::newRow("1 portal entry") << "state" << 1 << true << "portal";
        QTest::newRow("2 not connected") << "state" << 2 << true << "connect";
        QTest::newRow("6 connecting") << "connecting" << 6 << true << "cancel";
        QTest::newRow("5 saml always-on") << "saml" << 5 << false << "cancel";
        QTest::newRow("7 connected on-demand") << "state" << 7 << true << "disconnect";
        QTest::newRow("7 connected always-on") << "state" << 7 << false << "gateway";
        QTest::newRow("10 disabled") << "state" << 10 << false << "enable";
        QTest::newRow("4 sign in") << "signIn" << 4 << true << "user";
        QTest::newRow("challenge") << "challenge" << 2 << true << "token";
    }
    void firstControlFocused() {
        QFETCH(QString, view);
        QFETCH(int, state);
        QFETCH(bool, onDemand);
        setOnDemand(onDemand);
        // The view before had its own focus: it does not stay behind.
        present(QStringLiteral("state"), DISPLAY_PORTAL_ENTRY);
        Probe::widget(w(), "portal")->setFocus();
        Probe::draw(w(), view, state);
        QTRY_VERIFY_WITH_TIMEOUT(Focused() != nullptr, qorguitest::kWaitMs);
        QTEST(focusName(), "focus");
        QTRY_VERIFY_WITH_TIMEOUT(w().testAttribute(Qt::WA_KeyboardFocusChange), qorguitest::kWaitMs);
    }

    // F10, or Tab and Space, then Escape: the focus goes back to the widget
    // that had it, and Tab goes on along the window's order.
    void menuGivesFocusBack() {
        QorVqUIMenu &menu = Probe::menu(w());
        QMenuBar &bar = Probe::bar(w());
        present(QStringLiteral("state"), DISPLAY_PORTAL_ENTRY);
        QCOMPARE(focusName(), QStringLiteral("portal"));
        QTest::keyClick(Focused(), Qt::Key_F10);
        QTRY_VERIFY_WITH_TIMEOUT(menu.isVisible(), qorguitest::kWaitMs);
        escapeMenu();
        QCOMPARE(focusName(), QStringLiteral("portal"));
        QTest::keyClicks(Focused(), QStringLiteral("vpn.example.org"));
        QCOMPARE(static_cast<QLineEdit *>(Probe::widget(w(), "portal"))->text(),
                 QStringLiteral("vpn.example.org"));
        static_cast<QLineEdit *>(Probe::widget(w(), "portal"))->clear();
        present(QStringLiteral("state"), DISPLAY_CONNECTED);
        QTest::keyClick(Focused(), Qt::Key_F10);
        QTRY_VERIFY_WITH_TIMEOUT(menu.isVisible(), qorguitest::kWaitMs);
        escapeMenu();
        QCOMPARE(focusName(), QStringLiteral("disconnect"));
        // Disconnect, the gateway box and the menu, twice round; Space on
        // the menu and Escape leave the focus on it, and Tab goes on.
        QStringList tour;
        for (int press = 0; press < 6; ++press) {
            QTest::keyClick(Focused(), Qt::Key_Tab);
            tour << focusName();
            if (Focused() == &bar) {
                QTest::keyClick(&bar, Qt::Key_Space);
                QTRY_VERIFY_WITH_TIMEOUT(menu.isVisible(), qorguitest::kWaitMs);
                escapeMenu();
                tour << focusName();
            }
        }
        QCOMPARE(tour, (QStringList{"gateway", "menu", "menu", "disconnect", "gateway", "menu", "menu",
                                    "disconnect"}));
        // Alt alone hands the bar the focus with its item current: Tab
        // still goes on along the window's order.
        QTest::keyPress(Focused(), Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(Focused(), Qt::Key_Alt, Qt::NoModifier);
        QCOMPARE(focusName(), QStringLiteral("menu"));
        QVERIFY(bar.activeAction() != nullptr);
        QTest::keyClick(&bar, Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("disconnect"));
    }

    // Return acts on the focused control; the view's own Enter only where
    // the focus is on nothing that answers it (a field of the form). On the
    // passcode view, whose own Return answers the challenge (its Sign In is
    // the default), a focused Cancel cancels and sends no answer.
    void returnOnFocus_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("request");  // the one type sent, or none
        QTest::newRow("connected: Disconnect") << "state" << 7 << "disconnect"
                                               << "disconnect";
        QTest::newRow("connected: gateway box") << "state" << 7 << "gateway"
                                                << "";
        QTest::newRow("not connected: Connect") << "state" << 2 << "connect"
                                                << "connect";
        QTest::newRow("passcode: Cancel, not the default") << "challenge" << 2 << "cancel"
                                                           << "cancel";
    }
    void returnOnFocus() {
        QFETCH(QString, view);
        QFETCH(int, state);
        QFETCH(QString, focus);
        QFETCH(QString, request);
        Probe::portal(w()) = mwtest::kPortal;
        present(view, state);
        auto *combo = static_cast<QorVqUIGatewayCombo *>(Probe::widget(w(), "gateway"));
        combo->setEnabled(true);
        if (view == QLatin1String("challenge"))
            static_cast<QLineEdit *>(Probe::widget(w(), "token"))->setText(QStringLiteral("123456"));
        Probe::widget(w(), focus)->setFocus();
        QVERIFY(m_rig->roundTrip());
        m_rig->agent.clearRequests();
        QTest::keyClick(Focused(), Qt::Key_Return);
        if (request.isEmpty()) {
            QVERIFY(m_rig->roundTrip());
            QCOMPARE(m_rig->agent.requestTypes(), QStringList());
            QVERIFY(combo->view()->isVisible());  // the box took it: its list is open
            combo->hidePopup();
        } else {
            QVERIFY(m_rig->waitRequest(request));
            QVERIFY(m_rig->roundTrip());
            QCOMPARE(m_rig->agent.requestTypes(), QStringList{request});
        }
    }

    // Escape on the sign-in form and on the passcode view is their Cancel:
    // the agent is told, as by the button.
    void escapeCancels_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("reason");
        QTest::newRow("sign-in form") << "signIn"
                                      << "portal-credential";
        QTest::newRow("passcode view") << "challenge"
                                       << "gateway-challenge";
    }
    void escapeCancels() {
        QFETCH(QString, view);
        QFETCH(QString, reason);
        Probe::cmdConnect(w()).connectToPortal(mwtest::kPortal, QString(), QStringLiteral("no"));
        present(view, DISPLAY_CONNECTING);
        QVERIFY(m_rig->roundTrip());
        m_rig->agent.clearRequests();
        QTest::keyClick(Focused(), Qt::Key_Escape);
        QVERIFY(m_rig->waitRequest(QStringLiteral("cancel")));
        const QString cancel = m_rig->requestsOf(QStringLiteral("cancel")).constFirst();
        QVERIFY2(cancel.contains(QStringLiteral("<reason>") + reason + QStringLiteral("</reason>")),
                 qPrintable(cancel));
        QCOMPARE(Probe::state(w()), int(DISPLAY_NOT_CONNECTED));
    }

    // The disabled view leaves the menu usable: Settings, Refresh and About.
    void disabledViewMenu() {
        setOnDemand(false);
        Probe::draw(w(), QStringLiteral("signIn"), 4);  // a view that disables the menu
        present(QStringLiteral("state"), DISPLAY_DISABLED);
        QorVqUIMenu &menu = Probe::menu(w());
        QVERIFY(menu.isEnabled());
        QCOMPARE(Probe::bar(w()).focusPolicy(), Qt::TabFocus);
        QTest::keyClick(Focused(), Qt::Key_F10);
        QTRY_VERIFY_WITH_TIMEOUT(menu.isVisible(), qorguitest::kWaitMs);
        const QStringList shown = Probe::shown(w());
        for (const char *action : {"Settings", "Refresh Connection", "About"})
            QVERIFY2(shown.contains(action), qPrintable(shown.join(',')));
        escapeMenu();
    }

    // Sign Out's question removes what the user saved: No is its focused
    // default under the warning image, so Return keeps the credentials.
    void signOutQuestion() {
        QPointer<QorVqUIConfirmDialog> dialog = Probe::askClear(
            w(),
            QStringLiteral("This action will disconnect Corvane and clear the saved credentials. Continue?"));
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        auto *no = qorguitest::childWithText<QPushButton>(dialog, "No");
        QVERIFY(no->isDefault());
        QTRY_COMPARE_WITH_TIMEOUT(dialog->focusWidget(), static_cast<QWidget *>(no), qorguitest::kWaitMs);
        const QImage warning = QPixmap(QStringLiteral(":/Images/vq-large-images/vq-warning-200.png"))
                                   .scaled(60, 60, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                                   .toImage();
        bool drawn = false;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            drawn = drawn || label->pixmap(Qt::ReturnByValue).toImage() == warning;
        QVERIFY(drawn);
        QSignalSpy answer(dialog.data(), &QorVqUIConfirmDialog::confirmResult);
        QApplication::setActiveWindow(dialog);
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
        QCOMPARE(answer.count(), 1);
        QCOMPARE(answer.at(0).at(0).toBool(), false);
    }

    // A Cancel the agent answers with Connected (a tunnel that stands is not
    // taken down): the wait ends on the connected view.
    void cancelAnsweredConnected() {
        setOnDemand(false);
        Probe::cmdConnect(w()).reset();
        present(QStringLiteral("connecting"), DISPLAY_CONNECTING);
        Probe::stopAnimation(w());
        m_rig->agent.clearRequests();
        QTest::mouseClick(Probe::widget(w(), "cancel"), Qt::LeftButton);
        QVERIFY(m_rig->waitRequest(QStringLiteral("cancel")));
        QVERIFY(!Probe::widget(w(), "cancel")->isEnabled());
        QVERIFY(m_rig->push(ConnectedEast()));
        QTRY_COMPARE_WITH_TIMEOUT(Probe::state(w()), int(DISPLAY_CONNECTED), qorguitest::kWaitMs);
        present(QStringLiteral("connecting"), DISPLAY_CONNECTING);
        QVERIFY(Probe::widget(w(), "cancel")->isEnabled());  // a new sign-in's Cancel acts again
    }

    // Escape on the sign-in form the portal asked for again while the agent's
    // last status says a tunnel stands or is being restored: the agent is
    // told, and the view is that state, not Not Connected, until the agent
    // reports Connected.
    void signInCancelOverATunnel_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("tip");
        QTest::newRow("connected") << ConnectedEast() << int(DISPLAY_CONNECTED)
                                   << QStringLiteral("Connected");
        QTest::newRow("restoring") << mwtest::Status(QStringLiteral("Restoring VPN Connection"),
                                                     mwtest::kPortal, false)
                                          .replace(
                                              QStringLiteral("<error></error>"),
                                              QStringLiteral("<error>The connection to the Corvane service "
                                                             "was lost. Reconnecting...</error>"))
                                   << int(DISPLAY_RESTORING) << QStringLiteral("Connecting...");
    }
    void signInCancelOverATunnel() {
        QFETCH(QString, status);
        QFETCH(int, state);
        QFETCH(QString, tip);
        setOnDemand(false);
        QVERIFY(m_rig->push(status));
        QTRY_COMPARE_WITH_TIMEOUT(Probe::state(w()), state, qorguitest::kWaitMs);
        QVERIFY(m_rig->push(
            QStringLiteral("<response><type>user_credential</type><error></error><server>") +
            mwtest::kPortal +
            QStringLiteral("</server><auth-message>Enter login credentials</auth-message><user-name>alice"
                           "</user-name><portal-status>Connecting</portal-status><state>Connecting...</state>"
                           "</response>")));
        QTRY_COMPARE_WITH_TIMEOUT(Probe::state(w()), int(DISPLAY_SIGN_IN), qorguitest::kWaitMs);
        w().show();
        QApplication::setActiveWindow(&w());
        QVERIFY(QTest::qWaitForWindowActive(&w()));
        QTRY_VERIFY_WITH_TIMEOUT(Focused() != nullptr, qorguitest::kWaitMs);
        m_rig->agent.clearRequests();
        QTest::keyClick(Focused(), Qt::Key_Escape);
        QVERIFY(m_rig->waitRequest(QStringLiteral("cancel")));
        QVERIFY(m_rig->requestsOf(QStringLiteral("cancel"))
                    .constFirst()
                    .contains(QStringLiteral("<reason>portal-credential</reason>")));
        QCOMPARE(Probe::state(w()), state);
        QCOMPARE(Probe::trayTip(w()), tip);
        QVERIFY(m_rig->push(ConnectedEast()));
        QTRY_COMPARE_WITH_TIMEOUT(Probe::state(w()), int(DISPLAY_CONNECTED), qorguitest::kWaitMs);
        QCOMPARE(Probe::trayTip(w()), QStringLiteral("Connected"));
    }

    // A sign-in cancelled here that the agent stopped: its Disconnected
    // status leaves the view drawn, for an always-on client too (no
    // "Connecting..." of a reconnect that does not come), a cancelled
    // prompt's failure line included.
    void stoppedSignInKeepsItsView_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("message");
        QTest::newRow("sign-in form cancelled") << int(DISPLAY_NOT_CONNECTED) << QString();
        QTest::newRow("prompt cancelled")
            << int(DISPLAY_FAILED) << QStringLiteral("Portal Credentials Cancelled");
    }
    void stoppedSignInKeepsItsView() {
        QFETCH(int, state);
        QFETCH(QString, message);
        setOnDemand(false);
        if (state == DISPLAY_FAILED)
            Probe::showFailed(w(), message);
        else
            present(QStringLiteral("state"), state);
        QVERIFY(m_rig->push(mwtest::Status(QStringLiteral("Disconnected"), mwtest::kPortal, false)));
        QVERIFY(m_rig->roundTrip());
        QCOMPARE(Probe::state(w()), state);
        QCOMPARE(Probe::message(w()), message);
    }

    // Sign Out does not leave the tray icon alone: its question keeps a
    // shown window up, and signed out, the window comes up (also from
    // hidden) on its view with its first control focused.
    void signOutShowsTheWindow() {
        Probe::portal(w()) = mwtest::kPortal;
        present(QStringLiteral("state"), DISPLAY_NOT_CONNECTED);
        QPointer<QorVqUIConfirmDialog> dialog = Probe::askClear(w(), QStringLiteral("Sign out?"));
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QVERIFY(w().isVisible());
        dialog->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog || !dialog->isVisible(), qorguitest::kWaitMs);
        w().hide();
        w().onClearCredentialsResult(true, QString());
        QTRY_VERIFY_WITH_TIMEOUT(w().isVisible(), qorguitest::kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("connect"), qorguitest::kWaitMs);
    }

    // A password change the agent asks (also of its own, once the service is
    // back) keeps a shown window up behind its prompt, and its answer shows
    // the state it leads to, shown or hidden before, the tray saying it.
    void changePasswordWhereThePersonWas_data() {
        QTest::addColumn<bool>("shown");
        QTest::newRow("window shown") << true;
        QTest::newRow("window hidden") << false;
    }
    void changePasswordWhereThePersonWas() {
        QFETCH(bool, shown);
        present(QStringLiteral("connecting"), DISPLAY_CONNECTING);
        if (!shown)
            w().hide();
        QVERIFY(m_rig->push(QStringLiteral(
            "<response><type>change-password</type><user-name>bob</user-name><change-password-type>portal"
            "</change-password-type><change-password-err-msg>Expired</change-password-err-msg></response>")));
        QTRY_VERIFY2_WITH_TIMEOUT(Probe::changePassword(w()) && Probe::changePassword(w())->isVisible(),
                                  "no password-change prompt", qorguitest::kWaitMs);
        QPointer<QorVqUIChangePasswordDialog> prompt = Probe::changePassword(w());
        QVERIFY(QTest::qWaitForWindowActive(prompt));
        QCOMPARE(w().isVisible(), shown);
        emit prompt->changePasswordResult(true, QStringLiteral("bob"), QStringLiteral("old"),
                                          QStringLiteral("new"));
        prompt->hide();
        QVERIFY(m_rig->waitRequest(QStringLiteral("change-password")));
        QTRY_VERIFY_WITH_TIMEOUT(w().isVisible(), qorguitest::kWaitMs);
        QCOMPARE(Probe::state(w()), int(DISPLAY_CONNECTING));
        QCOMPARE(Probe::trayTip(w()), QStringLiteral("Connecting..."));
    }

    // A gateway a sign-in named is forgotten once it connects: the agent's
    // own reconnect later is cancelled at its portal. Last: its statuses stay
    // in the shared window.
    void gatewayForgottenOnceConnected() {
        setOnDemand(false);
        Probe::cmdConnect(w()).reset();
        present(QStringLiteral("connecting"), DISPLAY_CONNECTING);
        QVERIFY(
            m_rig->push(QStringLiteral("<response><type>challenge</type><message>Enter the code</message>"
                                       "<gateway>gw-east.example.test</gateway></response>")));
        QTRY_VERIFY2_WITH_TIMEOUT(Probe::widget(w(), "token")->isVisibleTo(&w()),
                                  "the challenge form did not come", qorguitest::kWaitMs);
        QVERIFY(m_rig->push(ConnectedEast()));
        QTRY_COMPARE_WITH_TIMEOUT(Probe::state(w()), int(DISPLAY_CONNECTED), qorguitest::kWaitMs);
        present(QStringLiteral("connecting"), DISPLAY_CONNECTING);
        cancelWaitsForTheAgent(QStringLiteral("<reason>portal-credential</reason>"));
    }
};

QTEST_MAIN(TestMainWindowKeys)
#include "test_main_window_keys.moc"
