// The main window's remaining notice, settings and page slots against the
// fake agent: the slots that send one request (a table), the sign-out
// result, OK in the settings window, the quarantine, second-factor and
// captive-portal notices, the resubmit result, a failed report's status
// window dismissed without a cancel, and a tunnel restore that ends in a
// Connected reply carrying its tunnel.
#include <functional>

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>

#include "ConnectionsTab.h"
#include "GeneralTab.h"
#include "HostProfileTab.h"
#include "QorVqUIAuthenticateDialog.h"
#include "QorVqUICaptivePortalNotification.h"
#include "QorVqUICmdConnect.h"
#include "QorVqUIGlobals.h"
#include "QorVqUINotificationDialog.h"
#include "QorVqUIQuarantineDialog.h"
#include "QorVqUIReportStatusDialog.h"
#include "QorVqUISafeText.h"
#include "QorVqUISettings.h"
#include "QorVqUIStatusHandler.h"
#include "QorVqUIStatusMgr.h"
#include "main_window_fixture.h"

class QorVqUITestProbe {
public:
    static int handshakeStep(QorVqUI &w) { return w.m_nHandshakeStep; }
    static int state(QorVqUI &w) { return w.m_nDisplayState; }
    static void setOnDemand(QorVqUI &w, bool onDemand) { w.m_bOnDemand = onDemand; }
    static int reportState(QorVqUI &w) { return w.m_nReportState; }
    static void setReportState(QorVqUI &w, int state) { w.m_nReportState = state; }
    static QString portal(QorVqUI &w) { return w.m_csPortal; }
    static QLineEdit *portalEdit(QorVqUI &w) { return w.m_pPortalEdit; }
    static QorVqUIStatusMgr *status(QorVqUI &w) { return w.m_pStatusMgr; }
    static QorVqUIStatusHandler *handler(QorVqUI &w) { return w.m_pStatusHandler; }
    static QorVqUICmdConnect *connect(QorVqUI &w) { return w.m_pCmdConnect; }
    static QorVqUISettings *settings(QorVqUI &w) { return w.m_pSettings; }
    static GeneralTab *general(QorVqUI &w) { return w.m_pGeneralTab; }
    static ConnectionsTab *connections(QorVqUI &w) { return w.m_pConnectionsTab; }
    static HostProfileTab *hostProfile(QorVqUI &w) { return w.m_pHostProfileTab; }
    static QTimer *detailsTimer(QorVqUI &w) { return w.m_pDetailsTimer; }
    static QorVqUIQuarantineDialog *quarantine(QorVqUI &w) { return w.m_pQuarantineDialog; }
    static QorVqUIAuthenticateDialog *mfa(QorVqUI &w) { return w.m_pMfaDialog; }
    static QorVqUICaptivePortalNotification *captivePortal(QorVqUI &w) { return w.m_pCaptivePortal; }
    static QorVqUIReportStatusDialog *reportStatus(QorVqUI &w) { return w.m_pReportStatusDialog; }
    static void showStats(QorVqUI &w) { w.onShowStatsCmd(); }
    static QLineEdit *userEdit(QorVqUI &w) { return w.m_pUserEdit; }
    static void signIn(QorVqUI &w, const QString &user) {
        w.showSignInForm(SERVER_PORTAL, QString(), mwtest::kPortal, user, QString(), QString(), QString());
    }
    static void portalEntry(QorVqUI &w, const QString &portal) { w.onPortalEntry(portal); }
};
using Probe = QorVqUITestProbe;

namespace {

using mwtest::popupsOf;
using mwtest::showsText;
using mwtest::tableRows;

// The centre of the widget's frame is the centre of rect (integer division).
bool centredIn(const QWidget *widget, const QRect &rect) {
    // Within the width of the platform's frame (2 pixels offscreen), which a
    // window as wide as the screen cannot leave on both sides.
    const QPoint d = widget->frameGeometry().center() - rect.center();
    return qAbs(d.x()) <= 2 && qAbs(d.y()) <= 2;
}

const QString kGateways = QStringLiteral(
    "<gateway-list><gateway><name>gw-east</name><tunnel>yes</tunnel></gateway>"
    "<gateway><name>gw-west</name><tunnel>no</tunnel></gateway></gateway-list>");
const QString kTunnel =
    QStringLiteral("<gateway-list><gateway><name>gw</name><tunnel>yes</tunnel></gateway></gateway-list>");
const QString kNoTunnel =
    QStringLiteral("<gateway-list><gateway><name>gw</name><tunnel>no</tunnel></gateway></gateway-list>");

// A slot that sends one request: the request carries content, and the
// display state is then state (-1: as before).
struct OneRequest {
    const char *name;
    bool onDemand;
    std::function<void(QorVqUI &)> act;
    const char *content;
    int state;
};
const OneRequest kOneRequest[] = {
    {"SSL only chosen", true, [](QorVqUI &w) { w.onSslCheckClicked(true); },
     "<use-ssl-tunnel>yes</use-ssl-tunnel>", -1},
    {"SSL only cleared", true, [](QorVqUI &w) { w.onSslCheckClicked(false); },
     "<use-ssl-tunnel>no</use-ssl-tunnel>", -1},
    {"welcome shown again", true, [](QorVqUI &w) { w.onCheckStateChged(Qt::Checked); },
     "<display-welcome>1</display-welcome>", -1},
    {"welcome not shown", true, [](QorVqUI &w) { w.onCheckStateChged(Qt::Unchecked); },
     "<display-welcome>0</display-welcome>", -1},
    {"mandate accepted", true, [](QorVqUI &w) { w.onfedMandateAccepted(); }, "<accept>yes</accept>", -1},
    {"mandate declined, on demand", true, [](QorVqUI &w) { w.onfedMandateDeclined(); }, "<accept>no</accept>",
     DISPLAY_NOT_CONNECTED},
    {"mandate declined, always on", false, [](QorVqUI &w) { w.onfedMandateDeclined(); },
     "<accept>no</accept>", DISPLAY_DISABLED},
};

}  // namespace

class TestMainWindowSlots : public QObject {
    Q_OBJECT
    std::unique_ptr<mwtest::MainWindowRig> m_rig;

    QorVqUI &w() { return *m_rig->window; }
    void feed(const QString &reply) { QVERIFY(qorguitest::Apply(*Probe::status(w()), reply)); }
    bool requested(const QString &content) {
        for (const QString &r : m_rig->agent.requests())
            if (r.contains(content))
                return true;
        return false;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(mwtest::MainWindowRig::prepareSuite(10)); }
    void init() {
        m_rig.reset(new mwtest::MainWindowRig);
        QVERIFY(m_rig->startDone());
        QVERIFY(Probe::status(w()) && Probe::settings(w()) && Probe::general(w()) && Probe::connections(w()));
        m_rig->agent.clearRequests();
    }
    void cleanup() { m_rig.reset(); }

    void oneRequest_data() {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(kOneRequest)); ++i)
            QTest::newRow(kOneRequest[i].name) << i;
    }
    void oneRequest() {
        QFETCH(int, row);
        const OneRequest &c = kOneRequest[row];
        Probe::setOnDemand(w(), c.onDemand);
        const int before = Probe::state(w());
        c.act(w());
        QVERIFY(m_rig->agent.waitForRequests(1));
        QVERIFY2(requested(c.content), qPrintable(m_rig->agent.requests().join('\n')));
        QCOMPARE(m_rig->agent.requests().size(), 1);
        QCOMPARE(Probe::state(w()), c.state < 0 ? before : c.state);
        if (QString(c.content).contains("use-ssl-tunnel"))
            QCOMPARE(Probe::status(w())->getConfig().localSslEnabled, QString(c.content).contains("yes"));
    }

    // Success forgets the account, the gateways and the typed credential and
    // hides the settings window; failure shows the agent's message only.
    // The agent's user name and portal, a letter and thousands of combining
    // accents each, show bounded within the layout limit: in the sign-in and
    // portal forms, whose fields start with them, and as the account.
    void agentNamesShownBounded() {
        const QString user = mwtest::combiningName('u');
        const QString portal = mwtest::combiningName('p');
        const QString shownUser = QorVqUISafeText::plain(user).text();
        QVERIFY(shownUser.size() < user.size());
        auto *account = Probe::general(w())->findChild<QLabel *>(QStringLiteral("accountValue"));
        QVERIFY(account);
        const qint64 cpuStart = mwtest::threadCpuMs();

        Probe::signIn(w(), user);
        QVERIFY(!w().grab().isNull());
        QCOMPARE(Probe::userEdit(w())->text(), shownUser);

        Probe::setOnDemand(w(), true);
        Probe::portalEntry(w(), portal);
        QCOMPARE(Probe::state(w()), int(DISPLAY_PORTAL_ENTRY));
        QVERIFY(!w().grab().isNull());
        QCOMPARE(Probe::portalEdit(w())->text(), QorVqUISafeText::plain(portal).text());

        Probe::status(w())->setUsername(user);
        Probe::settings(w())->showTab("General");
        QVERIFY(!Probe::settings(w())->grab().isNull());
        QCOMPARE(account->text(), shownUser);
        const qint64 cpu = mwtest::threadCpuMs() - cpuStart;
        QVERIFY2(cpu < mwtest::kLayoutLimitMs, qPrintable(QStringLiteral("%1 ms of processor").arg(cpu)));
    }

    void clearCredentialsResult_data() {
        QTest::addColumn<bool>("result");
        QTest::newRow("signed out") << true;
        QTest::newRow("refused") << false;
    }
    void clearCredentialsResult() {
        QFETCH(bool, result);
        feed(mwtest::Status("Connected", mwtest::kPortal, true, false, kGateways));
        QCOMPARE(Probe::status(w())->getGatewayList().size(), 2);
        Probe::status(w())->setUsername("alice");
        Probe::general(w())->setAccount("alice", true);
        Probe::connections(w())->addGateway("gw-east", "yes", "yes", "External");
        Probe::settings(w())->showTab("General");
        QVERIFY(Probe::settings(w())->isVisible());

        w().onClearCredentialsResult(result, "Sign out refused");
        QCOMPARE(Probe::general(w())->getAccount().isEmpty(), result);
        QCOMPARE(tableRows(Probe::connections(w())) == 0, result);
        QCOMPARE(Probe::status(w())->getGatewayList().isEmpty(), result);
        QCOMPARE(Probe::status(w())->getUsername().isEmpty(), result);
        QCOMPARE(Probe::settings(w())->isVisible(), !result);
        QCOMPARE(popupsOf(w()).size(), result ? 0 : 1);
        if (!result)
            QVERIFY(showsText(popupsOf(w()).first(), "Sign out refused"));
    }

    // OK: the General tab's portal, white space simplified, becomes the
    // window's portal and fills its edit; the details polling stops.
    void acceptSettingsTakesPortal() {
        Probe::general(w())->setPortal("  vpn.other.example.com \t");
        Probe::detailsTimer(w())->start();
        w().onAcceptSettings();
        QCOMPARE(Probe::portal(w()), QString("vpn.other.example.com"));
        QCOMPARE(Probe::portalEdit(w())->text(), QString("vpn.other.example.com"));
        QVERIFY(!Probe::detailsTimer(w())->isActive());
    }

    // The Connections tab asks for the details as it becomes current, and
    // shows the addresses and location of the reply; then every tick again.
    void connectionsTabAsksAtOnce() {
        Probe::settings(w())->showTab("General");
        Probe::settings(w())->show();
        QVERIFY(m_rig->roundTrip());
        m_rig->agent.clearRequests();
        Probe::settings(w())->showTab("Connections");
        QVERIFY(m_rig->roundTrip());
        QVERIFY2(requested("<content>details</content>"), qPrintable(m_rig->agent.requests().join('\n')));
        QVERIFY(Probe::detailsTimer(w())->isActive());
        QVERIFY(
            m_rig->push("<response><type>details</type><ipv4>10.8.0.2</ipv4><ipv6></ipv6>"
                        "<gwip>198.51.100.7</gwip><protocol>IPSec</protocol><uptime>5</uptime>"
                        "<location>East coast</location></response>"));
        QTRY_VERIFY(showsText(Probe::connections(w()), "198.51.100.7"));
        QVERIFY(showsText(Probe::connections(w()), "10.8.0.2"));
        QVERIFY(showsText(Probe::connections(w()), "East coast"));
        Probe::settings(w())->showTab("General");
        QVERIFY(!Probe::detailsTimer(w())->isActive());
        Probe::settings(w())->hide();
    }

    // At the top right of the screen rectangle, shown with the latest text.
    void quarantineTopRight() {
        QorVqUIQuarantineDialog *dlg = Probe::quarantine(w());
        QVERIFY(dlg);
        w().onQuarantineNotification("<p>First notice</p>");
        w().onQuarantineNotification("<p>This computer is quarantined</p>");
        QVERIFY(dlg->isVisible());
        QCOMPARE(dlg->pos(), QPoint(g_nScreenX + g_nScreenWidth - dlg->frameGeometry().width(), g_nScreenY));
    }

    // The second-factor notice: centred on the screen, the main window hidden.
    void mfaNoticeHidesWindow() {
        w().show();
        QVERIFY(w().isVisible());
        w().onMFANotification("Approve the sign-in on your phone", "https://mfa.example.test/approve");
        QorVqUIAuthenticateDialog *dlg = Probe::mfa(w());
        QVERIFY(dlg);
        QVERIFY(dlg->isVisible());
        QVERIFY(!w().isVisible());
        QCOMPARE(dlg->pos(), qorCentredPos(dlg->width(), dlg->height()));
        QVERIFY(showsText(dlg, "Approve the sign-in on your phone"));
    }

    // The notice, centred in the available area; its answer opens the
    // captive portal's sign-in page.
    void captivePortal() {
        w().onShowCaptivePortal("Sign in to the hotel network first");
        QorVqUICaptivePortalNotification *dlg = Probe::captivePortal(w());
        QVERIFY(dlg);
        QVERIFY(dlg->isVisible());
        QVERIFY(showsText(dlg, "Sign in to the hotel network first"));
        QVERIFY(centredIn(dlg, QGuiApplication::primaryScreen()->availableGeometry()));
        QSignalSpy web(Probe::connect(w()), &QorVqUICmdConnect::showWebDialog);
        w().onCaptivePortalResult();
        QCOMPARE(web.count(), 1);
        QCOMPARE(web.at(0).at(0).toInt(), QorVqUICmdConnect::kWebViewCaptivePortal);
        QCOMPARE(web.at(0).at(1).toString(), QString("REDIRECT"));
    }

    // The result as a popup; the button comes back only while the agent
    // still allows a resubmission.
    void resubmitResult_data() {
        QTest::addColumn<bool>("status");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("refused, still allowed") << false << true;
        QTest::newRow("sent, still allowed") << true << true;
        QTest::newRow("sent, permission withdrawn meanwhile") << true << false;
    }
    void resubmitResult() {
        QFETCH(bool, status);
        QFETCH(bool, allowed);
        HostProfileTab *tab = Probe::hostProfile(w());
        QVERIFY(tab);
        QPushButton *resubmit = nullptr;
        for (QPushButton *b : tab->findChildren<QPushButton *>())
            if (b->text() == QLatin1String("Resubmit Host Profile"))
                resubmit = b;
        QVERIFY(resubmit);
        tab->setResubmitEnabled(true);
        resubmit->click();
        QVERIFY(m_rig->waitRequest("resubmit"));
        QVERIFY(!resubmit->isEnabled());
        if (!allowed)
            tab->setResubmitEnabled(false);
        w().onResubmitHipResult(status, "Host profile resubmitted");
        QCOMPARE(popupsOf(w()).size(), 1);
        QVERIFY(showsText(popupsOf(w()).first(), "Host profile resubmitted"));
        QCOMPARE(resubmit->isEnabled(), allowed);
    }

    // After a failed report, Escape or the close button only dismisses the
    // status window: the report has ended, so no cancel goes to the agent.
    // Cancel itself still sends one.
    void failedReportDismissed_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("cancels");
        QTest::newRow("Escape") << "escape" << false;
        QTest::newRow("close button") << "close" << false;
        QTest::newRow("Cancel") << "Cancel" << true;
    }
    void failedReportDismissed() {
        QFETCH(QString, action);
        QFETCH(bool, cancels);
        Probe::setReportState(w(), QorVqUI::REPORT_RUNNING);  // a report was asked for
        w().onReportComplete(-1, "Error: upload refused");
        QPointer<QorVqUIReportStatusDialog> dlg = Probe::reportStatus(w());
        QVERIFY(dlg);
        QVERIFY(dlg->isVisible());
        if (action == "escape") {
            QTest::keyClick(dlg.data(), Qt::Key_Escape);
        } else if (action == "close") {
            dlg->close();
        } else {
            for (QPushButton *b : dlg->findChildren<QPushButton *>())
                if (b->text() == action)
                    QTest::mouseClick(b, Qt::LeftButton);
        }
        QTRY_VERIFY(dlg.isNull());  // deleted, not left hidden
        // The window sends in order: a request after the dismissal is behind
        // any cancel it caused.
        Probe::showStats(w());
        QVERIFY(m_rig->waitRequest("show"));
        QCOMPARE(m_rig->count("cancel-diagnostic"), cancels ? 1 : 0);
        QCOMPARE(Probe::reportState(w()), int(cancels ? QorVqUI::REPORT_IDLE : QorVqUI::REPORT_FAILED));
    }

    // A restore marks the connect as pending; the Connected reply that ends
    // it carries the tunnel, so it reports success and the restore is over:
    // a later Connected reply without a tunnel reports nothing.
    void restoreEndsWithTunnel() {
        QorVqUIStatusHandler *handler = Probe::handler(w());
        QVERIFY(handler);
        QSignalSpy connected(handler, &QorVqUIStatusHandler::connectedStatus);
        QSignalSpy closes(handler, &QorVqUIStatusHandler::closeWebDialog);
        QSignalSpy retry(handler, &QorVqUIStatusHandler::tunnelRetry);
        QVERIFY(m_rig->push(mwtest::Status("Restoring VPN Connection", mwtest::kPortal, false)));
        QTRY_COMPARE(retry.count(), 1);
        QVERIFY(handler->isRestorePending());
        QVERIFY(Probe::status(w())->isCmdInProgress());
        QVERIFY(m_rig->push(mwtest::Status("Connected", mwtest::kPortal, false, false, kTunnel)));
        QTRY_COMPARE(closes.count(), 1);
        QCOMPARE(connected.count(), 1);
        QVERIFY(connected.at(0).at(0).toBool());
        QVERIFY(!handler->isRestorePending());
        QVERIFY(!Probe::status(w())->isCmdInProgress());
        QTRY_COMPARE(Probe::state(w()), int(DISPLAY_CONNECTED));
        QVERIFY(m_rig->push(mwtest::Status("Connected", mwtest::kPortal, false, false, kNoTunnel)));
        QTRY_COMPARE(closes.count(), 2);
        QCOMPARE(connected.count(), 1);
    }
};

QTEST_MAIN(TestMainWindowSlots)
#include "test_main_window_slots.moc"
