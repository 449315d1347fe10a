// The main window's notice and settings slots against the fake agent:
// host-information notices (rows, one popup or balloon, none while disabled),
// gateway failures, the session-extension notice outside the connected
// states, the issue report (connecting first when needed, and a result that
// waits for the end of a sign-in), the details polling of the Connections
// tab, a refused log level, and a declined sign-out that asks again. Routed
// notices: a flood of popups stays bounded, the multi-factor and gateway-failed
// notices reach their windows, the first notice after a start without a portal
// is shown, the welcome answer by its pending request, and report results that
// answer no report.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include "NotificationsTab.h"
#include "ObjDB.h"
#include "QorVqUIAuthenticateDialog.h"
#include "QorVqUIBalloonDialog.h"
#include "QorVqUICmdClear.h"
#include "QorVqUIChallengeDialog.h"
#include "QorVqUIConfirmDialog.h"
#include "QorVqUIGlobals.h"
#include "QorVqUINotificationDialog.h"
#include "QorVqUIReportProgressDialog.h"
#include "QorVqUIReportStatusDialog.h"
#include "QorVqUISettings.h"
#include "QorVqUIStatusMgr.h"
#include "QorVqUIUserSessionExtensionDialog.h"
#include "QorVqUIWelcome.h"
#include "TroubleShootingTab.h"
#include "main_window_fixture.h"

class QorVqUITestProbe {
public:
    static int handshakeStep(QorVqUI &w) { return w.m_nHandshakeStep; }
    static int state(QorVqUI &w) { return w.m_nDisplayState; }
    static void setState(QorVqUI &w, int state) { w.m_nDisplayState = state; }
    static int reportState(QorVqUI &w) { return w.m_nReportState; }
    static QorVqUIStatusMgr *status(QorVqUI &w) { return w.m_pStatusMgr; }
    static NotificationsTab *notifications(QorVqUI &w) { return w.m_pNotificationsTab; }
    static TroubleShootingTab *troubleshooting(QorVqUI &w) { return w.m_pTroubleShootingTab; }
    static QorVqUISettings *settings(QorVqUI &w) { return w.m_pSettings; }
    static QTimer *detailsTimer(QorVqUI &w) { return w.m_pDetailsTimer; }
    static QorVqUIReportProgressDialog *progress(QorVqUI &w) { return w.m_pReportProgressDialog; }
    static QorVqUIReportStatusDialog *reportStatus(QorVqUI &w) { return w.m_pReportStatusDialog; }
    static QPushButton *cancelButton(QorVqUI &w) { return w.m_pCancelButton; }
    static QorVqUIConfirmDialog *confirm(QorVqUI &w) { return w.m_pConfirmDialog; }
    static QorVqUICmdClear *clear(QorVqUI &w) { return w.m_pCmdClear; }
    static QorVqUIUserSessionExtensionDialog *extension(QorVqUI &w) { return w.m_pSessionExtensionDialog; }
    static int maxPopups() { return QorVqUI::kMaxOpenPopups; }
    static int pendingWelcome(QorVqUI &w) { return w.m_nPendingWelcome; }
    static QorVqUIWelcome *welcome(QorVqUI &w) { return w.m_pWelcome; }
    static void menuWelcome(QorVqUI &w) { w.onMenuWelcome(); }
    static QWidget *challenge(QorVqUI &w) { return w.m_pChallengeDialog; }
};
using Probe = QorVqUITestProbe;

namespace {

using mwtest::popupsOf;
using mwtest::showsText;
using mwtest::tableRows;

const char kTunnelList[] =
    "<gateway-list><gateway><name>gw-east</name><ip>192.0.2.2</ip><tunnel>yes</tunnel><auth>yes</auth>"
    "<internal>no</internal><login-time>1700000000</login-time><lifetime>7200</lifetime></gateway>"
    "</gateway-list>";

const QString kReportFailed = QStringLiteral(
    "<response><type>report-issue</type><report-status>-1</report-status><error-message>Error: upload refused"
    "</error-message><report-progress>0</report-progress></response>");

using mwtest::HipNotice;

QString GatewayFailed(const QString &type) {
    return QStringLiteral(
               "<response><type>gateway-failed</type><GatewayName>gw-east</GatewayName><GatewayType>") +
           type +
           QStringLiteral(
               "</GatewayType><GatewayError>gateway is down</GatewayError><error>cannot reach the "
               "gateway</error></response>");
}

QString WelcomeAnswer(const QString &page, bool display) {
    return QStringLiteral("<response><type>welcome-page</type><location>") + page +
           QStringLiteral("</location><allow-hide-welcome>1</allow-hide-welcome><display-welcome>") +
           (display ? "1" : "0") +
           QStringLiteral("</display-welcome><location-help>NA</location-help></response>");
}

const QString kClearConfirm = QStringLiteral(
    "<response><type>confirm-required</type><state></state><prompt>Clear saved credentials?</prompt>"
    "<error></error></response>");

}  // namespace

class TestMainWindowNotices : public QObject {
    Q_OBJECT
    std::unique_ptr<mwtest::MainWindowRig> m_rig;

    QorVqUI &w() { return *m_rig->window; }

    // The status model takes a reply directly, as from the router.
    void feed(const QString &reply) { QVERIFY(qorguitest::Apply(*Probe::status(w()), reply)); }
    void setPortalStatus(const QString &portalStatus) {
        feed(mwtest::Status("Disconnected", mwtest::kPortal, true, false,
                            "<portal-status>" + portalStatus + "</portal-status>"));
    }
    QStringList requestsOf(const QString &type) { return m_rig->requestsOf(type); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(mwtest::MainWindowRig::prepareSuite(10)); }
    void init() {
        m_rig.reset(new mwtest::MainWindowRig);
        QVERIFY(m_rig->startDone());
        QVERIFY(Probe::status(w()) && Probe::notifications(w()) && Probe::settings(w()));
        QorVqUIBalloonDialog::closeBalloon();
        m_rig->agent.clearRequests();
    }
    void cleanup() {
        QorVqUIBalloonDialog::closeBalloon();
        m_rig.reset();
        g_bHipMsgRcvd = false;
        g_bDisplayWelcome = false;
        g_csWelcomeLocation = QString();
    }

    // A flood of host-information popups keeps only the newest few open.
    void popupFloodStaysBounded() {
        feed(mwtest::Status("Disconnected", mwtest::kPortal));
        for (int i = 1; i <= 40; ++i) {
            HipNotificationInfo info;
            info.name = "check";
            info.message = QString("notice %1").arg(i);
            w().onHipNotification({info});
        }
        QList<QorVqUINotificationDialog *> popups = popupsOf(w());
        QCOMPARE(popups.size(), Probe::maxPopups());
        QVERIFY(showsText(popups.last(), "notice 40"));
        for (QorVqUINotificationDialog *p : popups) {
            QVERIFY(!qorguitest::childWithText<QLabel>(p, "notice 1"));
            QVERIFY(!qorguitest::childWithText<QLabel>(p, "notice 37"));
            QVERIFY(p->isVisible());
        }
        // One closed by its user makes room without closing another.
        QTest::mouseClick(qorguitest::childWithText<QPushButton>(popups.first(), "OK"), Qt::LeftButton);
        qorguitest::flushDeletes();
        HipNotificationInfo info;
        info.message = "notice 41";
        w().onHipNotification({info});
        QCOMPARE(popupsOf(w()).size(), Probe::maxPopups());
        QVERIFY(showsText(popupsOf(w()).first(), "notice 39"));
    }

    // A popup that comes while a challenge waits for its answer does not
    // cover it: on the offscreen screen (800 x 600) there is no room for it
    // whole beside the challenge, so it goes to the top edge, covering the
    // challenge's top at most, and the challenge is raised over it with the
    // focus.
    void popupKeepsClearOfTheChallenge() {
        feed(mwtest::Status("Disconnected", mwtest::kPortal));
        w().onChallenge(QStringLiteral("Enter the code from your token"));
        QTRY_VERIFY(Probe::challenge(w()) && Probe::challenge(w())->isVisible());
        QWidget *challenge = Probe::challenge(w());
        QApplication::setActiveWindow(challenge);
        w().onPopupNotification(QStringLiteral("Your antivirus is out of date"));
        const QList<QorVqUINotificationDialog *> popups = popupsOf(w());
        QCOMPARE(popups.size(), 1);
        QVERIFY(popups.first()->isVisible());
        const QRect popup = popups.first()->frameGeometry();
        QVERIFY2(popup.intersected(challenge->frameGeometry()).height() < popup.height() / 4,
                 qPrintable(QString("popup at %1,%2 %3x%4")
                                .arg(popup.x())
                                .arg(popup.y())
                                .arg(popup.width())
                                .arg(popup.height())));
        QTRY_COMPARE(QApplication::activeWindow(), challenge);
    }

    // "mfa-notification" and "gateway-failed" pushed by the agent reach the
    // status model and so their notices.
    void routedMfaNotice() {
        w().show();
        const QString mfa = QStringLiteral(
            "<response><type>mfa-notification</type><mfa-notification-msg>%1</mfa-notification-msg>"
            "<mfa-auth-url>https://mfa.example.com/auth</mfa-auth-url></response>");
        QVERIFY(m_rig->push(mfa.arg("First resource needs MFA")));
        QTRY_COMPARE(w().findChildren<QorVqUIAuthenticateDialog *>().size(), 1);
        QVERIFY(m_rig->push(mfa.arg("&lt;b&gt;HR portal&lt;/b&gt; needs MFA")));
        QTRY_VERIFY(showsText(w().findChildren<QorVqUIAuthenticateDialog *>().last(), "HR portal"));
        qorguitest::flushDeletes();
        const QList<QorVqUIAuthenticateDialog *> notices = w().findChildren<QorVqUIAuthenticateDialog *>();
        QCOMPARE(notices.size(), 1);  // the newer notice took the place of the first
        QVERIFY(notices.first()->isVisible());
        QVERIFY(!w().isVisible());
    }
    void routedGatewayFailed_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("balloon");
        QTest::newRow("preferred") << "preferred" << true;
        QTest::newRow("notification") << "notification" << false;
    }
    void routedGatewayFailed() {
        QFETCH(QString, type);
        QFETCH(bool, balloon);
        Probe::setState(w(), DISPLAY_CONNECTED);
        const int rowsBefore = tableRows(Probe::notifications(w()));
        QVERIFY(m_rig->push(GatewayFailed(type)));
        QTRY_COMPARE(tableRows(Probe::notifications(w())) - rowsBefore, 1);
        if (balloon) {
            QVERIFY(QorVqUIBalloonDialog::openBalloon());
            QVERIFY(showsText(QorVqUIBalloonDialog::openBalloon(), "gateway is down"));
            QCOMPARE(Probe::state(w()), int(DISPLAY_CONNECTED));
        } else {
            QCOMPARE(Probe::state(w()), int(DISPLAY_FAILED));
            QVERIFY(showsText(&w(), "cannot reach the gateway"));
        }
    }

    // The agent signed in before the window started, with no portal in its
    // start-up answer: the first host-information notice after the handshake
    // is shown, once.
    void firstNoticeAfterStartWithoutPortal() {
        m_rig.reset(new mwtest::MainWindowRig);
        QVERIFY(m_rig->startDone(mwtest::ConfigNoPortal(), {mwtest::LastStateNoPortal()}));
        QCOMPARE(Probe::state(w()), int(DISPLAY_PORTAL_ENTRY));
        QVERIFY(!Probe::status(w())->isDisabled());
        const int rowsBefore = tableRows(Probe::notifications(w()));
        QVERIFY(m_rig->push(HipNotice("Update your antivirus")));
        QTRY_COMPARE(popupsOf(w()).size(), 1);
        QVERIFY(showsText(popupsOf(w()).first(), "Update your antivirus"));
        QCOMPARE(tableRows(Probe::notifications(w())) - rowsBefore, 1);
        QVERIFY(m_rig->roundTrip());
        QCOMPARE(popupsOf(w()).size(), 1);
    }

    // The welcome answer by the pending request: 1 after a change into a
    // connected state (the page only when the answer and the window allow
    // it), 2 from the menu (the page whatever the answer), 0 nobody asked.
    void welcomeAnswerByPendingRequest_data() {
        QTest::addColumn<bool>("fromMenu");
        QTest::addColumn<bool>("display");
        QTest::addColumn<bool>("shown");
        QTest::newRow("after connecting, display") << false << true << true;
        QTest::newRow("after connecting, not displayed") << false << false << false;
        QTest::newRow("from the menu, display") << true << true << true;
        QTest::newRow("from the menu, not displayed") << true << false << true;
    }
    void welcomeAnswerByPendingRequest() {
        QFETCH(bool, fromMenu);
        QFETCH(bool, display);
        QFETCH(bool, shown);
        QTemporaryDir dir;
        const QString page = dir.filePath("VqWelcome.html");
        QFile file(page);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("<h1>Welcome aboard</h1>") > 0);
        file.close();
        QorVqUIWelcome *welcome = Probe::welcome(w());
        QVERIFY(welcome && !welcome->isVisible());
        QSignalSpy choices(welcome, &QorVqUIWelcome::checkClicked);

        // An answer nobody asked for is dropped.
        QVERIFY(m_rig->push(WelcomeAnswer(page, true)));
        QVERIFY(m_rig->roundTrip());
        QVERIFY(!welcome->isVisible());

        w().show();
        if (fromMenu) {
            Probe::menuWelcome(w());
            QCOMPARE(Probe::pendingWelcome(w()), int(QorVqUI::WELCOME_FROM_MENU));
        } else {
            QVERIFY(
                m_rig->push(QStringLiteral("<response><type>hip</type><portal-config-changed>yes"
                                           "</portal-config-changed></response>")));
            QTRY_VERIFY(g_bHipMsgRcvd);
            QVERIFY(m_rig->push(mwtest::Status("Connected", mwtest::kPortal, true, false, kTunnelList)));
            QTRY_COMPARE(Probe::pendingWelcome(w()), int(QorVqUI::WELCOME_AFTER_CONNECT));
        }
        QTRY_VERIFY(requestsOf("show").filter("<content>welcome-page</content>").size() == 1);
        w().show();
        QVERIFY(m_rig->push(WelcomeAnswer(page, display)));
        QTRY_COMPARE(Probe::pendingWelcome(w()), int(QorVqUI::WELCOME_NONE));
        QCOMPARE(welcome->isVisible(), shown);
        QCOMPARE(w().isVisible(), !shown);
        if (shown) {
            QCOMPARE(showsText(welcome, "Welcome aboard"), display);  // not loaded when the user declined it
            // The stored choice shows in the box, and showing it sent no update.
            QCOMPARE(welcome->findChild<QCheckBox *>()->isChecked(), !display);
        }
        QCOMPARE(choices.count(), 0);
        QVERIFY(m_rig->roundTrip());
        for (const QString &r : requestsOf("show"))
            QVERIFY2(!r.contains("display-welcome"), qPrintable(r));
    }

    void hipNotifications_data() {
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<bool>("lastIsBalloon");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("popups");
        QTest::addColumn<bool>("balloon");
        QTest::newRow("last one a popup") << false << false << 3 << 1 << false;
        QTest::newRow("last one a balloon") << false << true << 3 << 0 << true;
        QTest::newRow("while disabled") << true << false << 0 << 0 << false;
    }
    void hipNotifications() {
        QFETCH(bool, disabled);
        QFETCH(bool, lastIsBalloon);
        QFETCH(int, rows);
        QFETCH(int, popups);
        QFETCH(bool, balloon);
        feed(mwtest::Status("Disconnected", mwtest::kPortal, true, disabled));
        QCOMPARE(Probe::status(w())->isDisabled(), disabled);
        QList<HipNotificationInfo> list;
        for (int i = 1; i <= 3; ++i) {
            HipNotificationInfo info;
            info.name = QString("check %1").arg(i);
            info.message = QString("message %1").arg(i);
            info.balloon = i == 3 ? lastIsBalloon : true;
            list << info;
        }
        const int rowsBefore = tableRows(Probe::notifications(w()));
        w().onHipNotification(list);
        QCOMPARE(tableRows(Probe::notifications(w())) - rowsBefore, rows);
        QCOMPARE(popupsOf(w()).size(), popups);
        if (popups)
            QVERIFY(showsText(popupsOf(w()).first(), "message 3"));
        QCOMPARE(QorVqUIBalloonDialog::openBalloon() != nullptr, balloon);
        if (balloon)
            QVERIFY(showsText(QorVqUIBalloonDialog::openBalloon(), "message 3"));
    }

    void gatewayFailure_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("balloon");
        QTest::addColumn<int>("state");
        QTest::newRow("preferred") << "preferred" << 1 << true << int(DISPLAY_CONNECTED);
        QTest::newRow("manual selected") << "manual selected" << 1 << true << int(DISPLAY_CONNECTED);
        QTest::newRow("notification") << "notification" << 1 << false << int(DISPLAY_FAILED);
        QTest::newRow("other type") << "Preferred" << 0 << false << int(DISPLAY_CONNECTED);
    }
    void gatewayFailure() {
        QFETCH(QString, type);
        QFETCH(int, rows);
        QFETCH(bool, balloon);
        QFETCH(int, state);
        Probe::setState(w(), DISPLAY_CONNECTED);
        const int rowsBefore = tableRows(Probe::notifications(w()));
        w().onGatewayFailed("gw-east", type, "gateway error", "connection error");
        QCOMPARE(tableRows(Probe::notifications(w())) - rowsBefore, rows);
        QCOMPARE(QorVqUIBalloonDialog::openBalloon() != nullptr, balloon);
        QCOMPARE(Probe::state(w()), state);
        if (balloon) {
            QorVqUIBalloonDialog *b = QorVqUIBalloonDialog::openBalloon();
            QVERIFY(showsText(b, "gateway error"));
            QCOMPARE(b->pos(), QPoint(g_nScreenX + g_nScreenWidth - 380, g_nScreenY + 50));
            // More Notifications opens the settings window on that tab.
            emit b->moreNotificationsRequested("Notifications");
            QVERIFY(Probe::settings(w())->isVisible());
            QCOMPARE(Probe::settings(w())->getCurrentTabLabel(), QStringLiteral("Notifications"));
        }
        if (state == DISPLAY_FAILED)
            QVERIFY(showsText(&w(), "connection error"));
    }

    void sessionExtensionOnlyWhenConnected_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("shown");
        QTest::newRow("not connected") << int(DISPLAY_NOT_CONNECTED) << false;
        QTest::newRow("connecting") << int(DISPLAY_CONNECTING) << false;
        QTest::newRow("connected") << int(DISPLAY_CONNECTED) << true;
        QTest::newRow("internal") << int(DISPLAY_INTERNAL) << true;
    }
    void sessionExtensionOnlyWhenConnected() {
        QFETCH(int, state);
        QFETCH(bool, shown);
        Probe::setState(w(), state);
        QString notification = "Your session ends in 5 minutes";
        w().onSessionExtension(true, notification);
        QCOMPARE(Probe::extension(w()) && Probe::extension(w())->isVisible(), shown);
        QCOMPARE(Probe::state(w()), state);
        QCOMPARE(popupsOf(w()).size(), 0);
    }

    // Continue in the report dialog: the report request, then a connect to
    // the portal unless it is connected or its configuration is cached.
    void reportStartConnectsWhenNeeded_data() {
        QTest::addColumn<QString>("portalStatus");
        QTest::addColumn<bool>("connects");
        QTest::newRow("connected") << "Connected" << false;
        QTest::newRow("cached") << "Using cached portal config" << false;
        QTest::newRow("not connected") << "Not Connected" << true;
    }
    void reportStartConnectsWhenNeeded() {
        QFETCH(QString, portalStatus);
        QFETCH(bool, connects);
        setPortalStatus(portalStatus);
        w().onContinueReport(false);
        QCOMPARE(Probe::reportState(w()), int(QorVqUI::REPORT_RUNNING));
        QVERIFY(m_rig->waitRequest("report-issue"));
        if (connects) {
            QVERIFY(m_rig->waitRequest("connect"));
            const QStringList types = m_rig->agent.requestTypes();
            QVERIFY(types.indexOf("report-issue") < types.indexOf("connect"));
            QVERIFY(requestsOf("connect").first().contains("<portal>" + mwtest::kPortal + "</portal>"));
        } else {
            QVERIFY(m_rig->roundTrip());
            QCOMPARE(m_rig->count("connect"), 0);
        }
    }

    // The agent's report result arrives while a credential prompt is up: the
    // outcome is shown once that sign-in ends, however it ends (connected,
    // Cancel on the form, or a failed sign-in), and the next report starts
    // unpaused and shows its own progress and result.
    void reportResultWaitsForSignIn_data() {
        QTest::addColumn<QString>("signIn");
        QTest::newRow("no sign-in") << "";
        QTest::newRow("connected") << "connected";
        QTest::newRow("Cancel on the form") << "cancel";
        QTest::newRow("failed sign-in") << "failed";
    }
    void reportResultWaitsForSignIn() {
        QFETCH(QString, signIn);
        setPortalStatus("Connected");
        m_rig->agent.setReplies("report-issue", {kReportFailed});
        w().onContinueReport(false);
        if (!signIn.isEmpty()) {
            w().onCollectCredential(SERVER_PORTAL, "", mwtest::kPortal, "alice", "", "", "");
            QVERIFY(Probe::progress(w())->isPaused());
        }
        QTRY_COMPARE(Probe::reportState(w()), int(QorVqUI::REPORT_FAILED));
        QCOMPARE(Probe::reportStatus(w()) == nullptr, !signIn.isEmpty());
        if (signIn == "connected") {
            w().onConnectResult(true, QString());
        } else if (signIn == "cancel") {
            QCOMPARE(Probe::state(w()), int(DISPLAY_SIGN_IN));
            Probe::cancelButton(w())->click();
            QCOMPARE(Probe::state(w()), int(DISPLAY_NOT_CONNECTED));
        } else if (signIn == "failed") {
            w().onCollectCredentialResult(true, "alice", "wrong");
            QVERIFY(m_rig->waitRequest("connect"));
            w().onConnectResult(false, "Authentication failed");
            QCOMPARE(Probe::state(w()), int(DISPLAY_FAILED));
        }
        QVERIFY(!Probe::progress(w())->isPaused());
        QPointer<QorVqUIReportStatusDialog> status = Probe::reportStatus(w());
        QVERIFY(status);
        QVERIFY(status->isVisible());
        QVERIFY(showsText(status, "Error: upload refused"));
        // Retry from the failure dialog starts over.
        emit status->retryReport();
        QCOMPARE(Probe::reportState(w()), int(QorVqUI::REPORT_IDLE));

        // The next report runs unpaused to its own result.
        m_rig->agent.setReplies(
            "report-issue",
            {QStringLiteral("<response><type>report-issue</type><report-status>1</report-status>"
                            "<report-progress>40</report-progress></response>"),
             QStringLiteral(
                 "<response><type>report-issue</type><report-status>0</report-status></response>")});
        w().onContinueReport(false);
        QVERIFY(!Probe::progress(w())->isPaused());
        QTRY_COMPARE(Probe::reportState(w()), int(QorVqUI::REPORT_SENT));
        QVERIFY(!Probe::progress(w())->isPaused());
        QVERIFY(Probe::reportStatus(w()) && Probe::reportStatus(w()) != status);
        QVERIFY(showsText(Probe::reportStatus(w()), "Report Successfully Sent!"));
    }

    // A report cancelled while it waits for a sign-in leaves the next one
    // unpaused: its progress shows, not the paused text.
    void reportCancelledWhilePausedLeavesNextUnpaused() {
        setPortalStatus("Connected");
        w().onContinueReport(false);
        w().onCollectCredential(SERVER_PORTAL, "", mwtest::kPortal, "alice", "", "", "");
        QVERIFY(Probe::progress(w())->isPaused());
        emit Probe::progress(w())->cancelReport();
        QVERIFY(m_rig->waitRequest("cancel-diagnostic"));
        w().onConnectResult(true, QString());
        w().onContinueReport(false);
        QVERIFY(!Probe::progress(w())->isPaused());
        QString step = QStringLiteral("Collecting logs");
        w().onReportProgress(1, step, 20);
        QVERIFY(Probe::progress(w())->isVisible());
        QVERIFY(showsText(Probe::progress(w()), "Collecting logs"));
        QVERIFY(!showsText(Probe::progress(w()), "PAUSED"));
    }

    // Report results and steps that answer no report open no window; a
    // flood of them after one report was asked leaves one status window.
    void reportFloodLeavesOneWindow() {
        const QStringList flood = {
            QStringLiteral("<response><type>report-issue</type><report-status>0</report-status></response>"),
            kReportFailed,
            QStringLiteral(
                "<response><type>diagnostic-result</type><diag-status>-1</diag-status></response>"),
            QStringLiteral("<response><type>report-issue</type><report-status>1</report-status>"
                           "<report-progress>40</report-progress></response>")};
        const auto statusWindows = [this] {
            qorguitest::flushDeletes();
            return w().findChildren<QorVqUIReportStatusDialog *>().size();
        };
        for (int i = 0; i < 1000; ++i)
            QVERIFY(m_rig->push(flood.at(i % flood.size())));
        QVERIFY(m_rig->roundTrip());
        QCOMPARE(statusWindows(), 0);
        QVERIFY(!Probe::progress(w())->isVisible());
        QCOMPARE(Probe::reportState(w()), int(QorVqUI::REPORT_IDLE));

        setPortalStatus("Connected");
        w().onContinueReport(false);
        QVERIFY(m_rig->waitRequest("report-issue"));
        for (int i = 0; i < 1000; ++i)
            QVERIFY(m_rig->push(flood.at(i % flood.size())));
        QVERIFY(m_rig->roundTrip());
        QCOMPARE(statusWindows(), 1);
        QVERIFY(Probe::reportStatus(w())->isVisible());
        QCOMPARE(Probe::reportState(w()), int(QorVqUI::REPORT_SENT));  // the first result ended it
    }

    // Polling runs only while the Connections tab is current in a visible
    // settings window, and stops when the window closes with OK or Cancel.
    void detailsPolling_data() {
        QTest::addColumn<bool>("accept");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    void detailsPolling() {
        QFETCH(bool, accept);
        QorVqUISettings *settings = Probe::settings(w());
        QTimer *timer = Probe::detailsTimer(w());
        QVERIFY(timer);
        settings->showTab("General");
        QVERIFY(!timer->isActive());
        QTabWidget *tabs = settings->getTabWidget();
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == QLatin1String("Connections"))
                tabs->setCurrentIndex(i);
        QVERIFY(timer->isActive());
        QVERIFY(m_rig->waitRequest("show", 2));  // details, then statistics
        QVERIFY(requestsOf("show").at(0) != requestsOf("show").at(1));
        tabs->setCurrentIndex(0);
        QVERIFY(!timer->isActive());
        tabs->setCurrentIndex(1);
        QVERIFY(timer->isActive());
        if (accept)
            settings->accept();
        else
            settings->reject();
        QVERIFY(!timer->isActive());
        QVERIFY(m_rig->roundTrip());  // the last poll's requests are in
        m_rig->agent.clearRequests();
        QTest::qWait(timer->interval() + 200);  // quiet: a poll would have come by now
        QVERIFY(m_rig->roundTrip());
        QCOMPARE(m_rig->count("show"), 0);
    }

    void refusedLogLevelRestoresCombo() {
        m_rig->agent.setReplies(
            "set",
            {"<response><type>set</type><state>failed</state><error>DebugLevel is off</error></response>"});
        auto *level = Probe::troubleshooting(w())->findChild<QComboBox *>();
        QVERIFY(level);
        const QString before = level->currentText();
        level->setCurrentText(before == "Debug" ? "Dump" : "Debug");
        QVERIFY(m_rig->waitRequest("set"));
        QTRY_COMPARE(level->currentText(), before);
        QVERIFY(m_rig->roundTrip());
        QCOMPARE(m_rig->count("set"), 1);  // putting it back sends nothing
    }

    // The agent asks to confirm every sign-out; "no" must not leave the
    // command confirmed, so the next Sign Out asks again.
    void declinedSignOutAsksAgain_data() {
        QTest::addColumn<bool>("answer");
        QTest::newRow("declined") << false;
        QTest::newRow("accepted") << true;
    }
    void declinedSignOutAsksAgain() {
        QFETCH(bool, answer);
        m_rig->agent.setReplies("clear", {kClearConfirm});
        w().onClearCredentials();
        QTRY_VERIFY(Probe::confirm(w()) != nullptr);
        QPointer<QorVqUIConfirmDialog> first = Probe::confirm(w());
        emit first->confirmResult(answer);
        if (answer) {
            QVERIFY(m_rig->waitRequest("clear", 2));
            QVERIFY(requestsOf("clear").at(1).contains("<confirmed>yes</confirmed>"));
            return;
        }
        QVERIFY(!Probe::clear(w())->isConfirmed());
        QVERIFY(m_rig->roundTrip());
        QCOMPARE(m_rig->count("clear"), 1);
        w().onClearCredentials();
        QVERIFY(m_rig->waitRequest("clear", 2));
        QVERIFY(!requestsOf("clear").at(1).contains("confirmed"));
        QTRY_VERIFY(Probe::confirm(w()) != nullptr && Probe::confirm(w()) != first);
    }
};

QTEST_MAIN(TestMainWindowNotices)
#include "test_main_window_notices.moc"
