// The main window's menu button, tray icon and animation: which actions the
// menu shows for the status model and the view, what the actions open or
// send, how the tray icon toggles the window, the frames and the delayed
// "Still working..." view driven by the window's timers (shortened here), and
// the menu kept open across those redraws.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtTest>

#include "QorVqUIAbout.h"
#include "QorVqUIConfirmDialog.h"
#include "QorVqUIGlobals.h"
#include "QorVqUIMenu.h"
#include "QorVqUISettings.h"
#include "QorVqUIStatusMgr.h"
#include "main_window_fixture.h"

// Getters that return a reference hand out the window's own member, so a test can assign through
// them. Those that return a value or a plain pointer only read. None of them keeps anything
// between calls.
class QorVqUITestProbe {
public:
    static int handshakeStep(QorVqUI &w) { return w.m_nHandshakeStep; }
    // Assigning through this changes only the number. The view drawn last stays until draw() or
    // some other redraw runs.
    static int &state(QorVqUI &w) { return w.m_nDisplayState; }
    // Writable so that unityTray can pretend to be on another desktop while it builds an icon,
    // then put the old kind back.
    static int &desktopKind(QorVqUI &w) { return w.m_nDesktopKind; }
    static int pendingWelcome(QorVqUI &w) { return w.m_nPendingWelcome; }
    static bool confirmPending(QorVqUI &w) { return w.m_bConfirmPending; }
    static QList<QString> &gateways(QorVqUI &w) { return w.m_gatewayNames; }
    static QorVqUIStatusMgr &status(QorVqUI &w) { return *w.m_pStatusMgr; }
    static QorVqUIMenu &menu(QorVqUI &w) { return *w.m_pMenu; }
    static QMenuBar &menuBar(QorVqUI &w) { return *w.m_pMenuBar; }
    // Only the portal is given, the other texts are empty. The tests use this form as the view in
    // which the menu is disabled.
    static void signIn(QorVqUI &w) {
        w.showSignInForm(SERVER_PORTAL, QString(), mwtest::kPortal, QString(), QString(), QString(),
                         QString());
    }
    static QAction *reportAct(QorVqUI &w) { return w.m_pReportAct; }
    static QSystemTrayIcon *tray(QorVqUI &w) { return w.m_pTrayIcon; }
    static QMenu *trayMenu(QorVqUI &w) { return w.m_pTrayMenu; }
    static void createTrayIcon(QorVqUI &w) { w.createTrayIcon(); }
    static QorVqUISettings *settings(QorVqUI &w) { return w.m_pSettings; }
    static QorVqUIAbout *about(QorVqUI &w) { return w.m_pAbout; }
    static QorVqUIConfirmDialog *confirm(QorVqUI &w) { return w.m_pConfirmDialog; }
    static QTimer *animationTimer(QorVqUI &w) { return w.m_pAnimationTimer; }
    static QTimer *delayTimer(QorVqUI &w) { return w.m_pDelayTimer; }
    static const QList<QPixmap> &largeFrames(QorVqUI &w) { return w.m_largeFrames; }
    static const QList<QPixmap> &trayFrames(QorVqUI &w) { return w.m_trayFrames; }
    static int largeFrame(QorVqUI &w) { return w.m_nLargeFrame; }
    static int trayFrame(QorVqUI &w) { return w.m_nTrayFrame; }
    // isVisibleTo asks whether the label would show if the window did, so the answer also holds
    // while the window is hidden.
    static bool stillWorking(QorVqUI &w) { return w.m_pStillWorkingLabel->isVisibleTo(&w); }
    static QSize imageSize(QorVqUI &w) { return w.m_pImageLabel->size(); }
    static QWidget *connectButton(QorVqUI &w) { return w.m_pConnectButton; }
    // Stores the state before it redraws, so that the redraw works on the new number. The
    // connecting state has its own entry, which starts the two timers; other states go through the
    // general redraw.
    static void draw(QorVqUI &w, int state) {
        w.m_nDisplayState = state;
        if (state == DISPLAY_CONNECTING)
            w.showConnecting(false);
        else
            w.updateDisplay();
    }

    // The texts of the actions the menu shows.
    static QStringList shown(QorVqUI &w) {
        // Reads each action's own visible flag, which doesn't depend on the popup being open, so
        // this works for a closed menu too. Menu order is kept, and separators are left out.
        QStringList shown;
        for (QAction *a : w.m_pMenu->actions())
            if (!a->isSeparator() && a->isVisible())
                shown << a->text();
        return shown;
    }
    // Clicks the menu button in the bar; true once the menu shows.
    static bool clickMenu(QorVqUI &w) {
        QMenuBar &bar = *w.m_pMenuBar;
        // The title's rectangle comes from the bar's layout, so the window has to be shown before
        // this click can land on the button.
        QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier,
                          bar.actionGeometry(w.m_pMenu->menuAction()).center());
        // Keeps the event loop running while it waits, and gives false if the menu isn't up within
        // kWaitMs.
        return QTest::qWaitFor([&] { return w.m_pMenu->isVisible(); }, qorguitest::kWaitMs);
    }
    // Opens the menu as a click would (aboutToShow) and closes it again:
    // the texts of the actions it shows.
    static QStringList openMenu(QorVqUI &w) {
        // Only the signal is sent, so the slots that choose the actions run without a real popup.
        // The state is set to normal before and after, so that no call leaves the menu looking
        // pressed to the next test.
        w.m_pMenu->setNormalState();
        emit w.m_pMenu->aboutToShow();
        // Must come after the signal, since the slots set the visible flags that shown() reads.
        const QStringList texts = shown(w);
        w.m_pMenu->setNormalState();
        return texts;
    }
    // Goes by the text alone and doesn't look at visibility, so a test can run an action the menu
    // would hide at that moment. A text that matches no action does nothing and reports nothing.
    static void trigger(QorVqUI &w, const QString &text) {
        for (QAction *a : w.m_pMenu->actions())
            if (a->text() == text)
                a->trigger();
    }
};

using Probe = QorVqUITestProbe;

namespace {

// Goes to the fixture to shorten the timers, and animation() divides by it again for the intervals
// it expects: 300 / 100 = 3 and 8000 / 100 = 80. The division is in integers, so a divisor above
// 300 would make the first one 0.
constexpr int kDivisor = 100;  // animation 3 ms, delay 80 ms

// The body may hold just the elements that differ, as those left out keep their earlier value. The
// "disconnect, on-demand" row relies on this: it sends only disable-allowed and counts on the
// on-demand "yes" from init(). The final true is what sets this call apart from applyStatus.
bool applyConfig(QorVqUIStatusMgr &mgr, const QString &body) {
    return qorguitest::Apply(mgr, QStringLiteral("<response>") + body + QStringLiteral("</response>"), true);
}
bool applyStatus(QorVqUIStatusMgr &mgr, const QString &body) {
    return qorguitest::Apply(mgr, QStringLiteral("<response>") + body + QStringLiteral("</response>"));
}
QString yesNo(bool b) {
    return b ? QStringLiteral("yes") : QStringLiteral("no");
}

}  // namespace

// One window serves the whole suite, so whatever a test leaves behind reaches the next one. init()
// puts back the model values, the global page locations and the state number before each test and
// each data row, but it doesn't redraw or hide anything. A test that shows the window or draws a
// busy view has to undo that itself.
class TestMainWindowMenu : public QObject {
    Q_OBJECT

    std::unique_ptr<mwtest::MainWindowRig> m_rig;
    // Valid only once initTestCase has built the rig, as the pointer is null before that.
    QorVqUI &w() { return *m_rig->window; }
    QorVqUIStatusMgr &mgr() { return Probe::status(w()); }

private Q_SLOTS:
    void initTestCase() {
        // Runs before the rig is built. A skip here skips all the tests, and m_rig then stays
        // null, which the reset in cleanupTestCase allows.
        if (!mwtest::MainWindowRig::prepareSuite(kDivisor))
            QSKIP("needs the test user and the style sheets");
        m_rig.reset(new mwtest::MainWindowRig);
        // The probe is passed as a type, so the fixture's template can reach the window's members
        // through the same functions as the tests.
        QVERIFY(m_rig->startDone<Probe>());
        // The last-state answer still travels to the status handler.
        QVERIFY(m_rig->roundTrip());
    }
    void init() {
        // These two are globals, not members of the window, so a location set by one row would
        // bring its action into the next row.
        g_csWelcomeLocation.clear();
        g_csHelpLocation.clear();
        Probe::gateways(w()).clear();
        // Undoes the FIPS status 2 that fipsFailure and settingsAction leave, and the portal texts
        // set by the report tests.
        QVERIFY(applyStatus(
            mgr(), QStringLiteral("<qor-fips-initialization-status>0</qor-fips-initialization-status>"
                                  "<portal-status>Connected</portal-status>")));
        // Names each config element that the tests for the menu's actions change. With these
        // values Refresh Connection shows, while Disconnect and Report an Issue don't.
        QVERIFY(applyConfig(mgr(),
                            QStringLiteral("<on-demand>yes</on-demand><disable-allowed>no</disable-allowed>"
                                           "<rediscover-network>yes</rediscover-network>"
                                           "<fed-mandate>no</fed-mandate><wkr-log>no</wkr-log>")));
        // Set after both answers, so the number stands whatever applying them did to it.
        Probe::state(w()) = DISPLAY_NOT_CONNECTED;
    }
    void cleanupTestCase() { m_rig.reset(); }

    // Each row is a change against the values from init(), so an empty config means those values
    // as they are. Plain string literals become QString when streamed, but the last column needs a
    // real QStringList, because the row's types must match the columns.
    void visibility_data() {
        QTest::addColumn<QString>("config");  // extra get_config elements
        QTest::addColumn<QString>("portalStatus");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("gateways");
        QTest::addColumn<QString>("welcome");
        QTest::addColumn<QString>("help");
        QTest::addColumn<QStringList>("shown");

        const QString wkr = QStringLiteral("<wkr-log>yes</wkr-log>");
        const QString alwaysOn =
            QStringLiteral("<on-demand>no</on-demand><disable-allowed>yes</disable-allowed>");
        // What the menu shows under init() alone. Refresh Connection is here because
        // rediscover-network is "yes" there.
        const QStringList base{"Settings", "Refresh Connection", "About"};
        // The base actions and these, in the menu's order.
        auto with = [&](const QStringList &more) {
            // Walks the fixed list and not the argument, so the order in which a row names its
            // extras doesn't matter: with({"Help"}) gives Settings, Refresh Connection, Help,
            // About. A name missing from the fixed list is dropped without a word, so a new action
            // has to be added there too.
            QStringList all;
            for (const char *a : {"Settings", "Refresh Connection", "Preferred Gateway", "Welcome Page",
                                  "Help", "About", "Report an Issue", "Disconnect", "Cancel"})
                if (base.contains(a) || more.contains(a))
                    all << a;
            return all;
        };
        QTest::newRow("defaults") << ""
                                  << "Connected" << 2 << false << ""
                                  << "" << base;
        // Written out in full, since with() can add to the base actions but not take one away.
        QTest::newRow("no rediscover") << "<rediscover-network>no</rediscover-network>"
                                       << "Connected" << 2 << false << ""
                                       << "" << QStringList{"Settings", "About"};
        QTest::newRow("gateway list") << ""
                                      << "Connected" << 2 << true << ""
                                      << "" << with({"Preferred Gateway"});
        QTest::newRow("welcome page") << ""
                                      << "Connected" << 2 << false << "/tmp/w.html"
                                      << "" << with({"Welcome Page"});
        // The location is set as in the row before, so only fed-mandate can be what hides Welcome
        // Page.
        QTest::newRow("welcome page, fed-mandate") << "<fed-mandate>yes</fed-mandate>"
                                                   << "Connected" << 2 << false << "/tmp/w.html"
                                                   << "" << base;
        QTest::newRow("help page") << ""
                                   << "Connected" << 2 << false << ""
                                   << "/tmp/h.html" << with({"Help"});
        QTest::newRow("report, connected") << wkr << "Connected" << 7 << false << ""
                                           << "" << with({"Report an Issue"});
        // State 2 is enough for the report action when the portal status says that the cached
        // config is in use. The row before gets it through state 7 instead.
        QTest::newRow("report, cached config") << wkr << "Using cached portal config" << 2 << false << ""
                                               << "" << with({"Report an Issue"});
        // This row and the next two keep wkr-log on and change only the state. visibility() hides
        // the action first, so they show that opening the menu doesn't turn it on in states 4, 6
        // and 12.
        QTest::newRow("report, sign-in") << wkr << "Connected" << 4 << false << ""
                                         << "" << base;
        QTest::newRow("report, connecting") << wkr << "Connected" << 6 << false << ""
                                            << "" << base;
        QTest::newRow("report, failed") << wkr << "Connected" << 12 << false << ""
                                        << "" << base;
        QTest::newRow("report, no wkr-log") << ""
                                            << "Connected" << 7 << false << ""
                                            << "" << base;
        // Disconnect needs three things at once: on-demand off, disable-allowed on, and state 7 or
        // 8. The rows after these two break one condition each: the state, then disable-allowed,
        // then on-demand.
        QTest::newRow("disconnect, always-on 7") << alwaysOn << "Connected" << 7 << false << ""
                                                 << "" << with({"Disconnect"});
        QTest::newRow("disconnect, always-on 8") << alwaysOn << "Connected" << 8 << false << ""
                                                 << "" << with({"Disconnect"});
        QTest::newRow("disconnect, always-on 2") << alwaysOn << "Connected" << 2 << false << ""
                                                 << "" << base;
        QTest::newRow("disconnect, not allowed")
            << "<on-demand>no</on-demand><disable-allowed>no</disable-allowed>"
            << "Connected" << 7 << false << ""
            << "" << base;
        QTest::newRow("disconnect, on-demand") << "<disable-allowed>yes</disable-allowed>"
                                               << "Connected" << 7 << false << ""
                                               << "" << base;
        // Cancel needs on-demand and state 5 together. The next row takes on-demand away, and the
        // last one moves to state 6.
        QTest::newRow("cancel, on-demand 5") << ""
                                             << "Connected" << 5 << false << ""
                                             << "" << with({"Cancel"});
        QTest::newRow("cancel, always-on 5") << "<on-demand>no</on-demand>"
                                             << "Connected" << 5 << false << ""
                                             << "" << base;
        QTest::newRow("cancel, on-demand 6") << ""
                                             << "Connected" << 6 << false << ""
                                             << "" << base;
    }
    void visibility() {
        QFETCH(QString, config);
        QFETCH(QString, portalStatus);
        QFETCH(int, state);
        QFETCH(bool, gateways);
        QVERIFY(applyConfig(mgr(), config));
        QVERIFY(applyStatus(mgr(), QStringLiteral("<portal-status>%1</portal-status>").arg(portalStatus)));
        // Opening the menu doesn't set this action for every portal status, so it could keep the
        // value of an earlier row. Hiding it first means that it can appear only if this opening
        // turned it on.
        Probe::reportAct(w())->setVisible(false);
        Probe::state(w()) = state;
        // One name is enough, as the row only asks whether the list is empty. init() has cleared
        // it for the other rows.
        if (gateways)
            Probe::gateways(w()) = {QStringLiteral("gw-east")};
        QFETCH(QString, welcome);
        QFETCH(QString, help);
        g_csWelcomeLocation = welcome;
        g_csHelpLocation = help;
        // Compares whole lists, so a wrong order fails as well as a missing or surplus action.
        QTEST(Probe::openMenu(w()), "shown");
    }

    // Any other portal status leaves Report an Issue as the last opening left it.
    void reportKeepsVisibility() {
        // Logging is switched on, so a hidden action can't be put down to wkr-log being "no".
        QVERIFY(applyConfig(mgr(), QStringLiteral("<wkr-log>yes</wkr-log>")));
        // Both values are needed: true alone would miss an opening that shows the action, and
        // false alone one that hides it.
        for (bool before : {true, false}) {
            Probe::reportAct(w())->setVisible(before);
            QVERIFY(applyStatus(mgr(), QStringLiteral("<portal-status>Discovery failed</portal-status>")));
            QCOMPARE(Probe::openMenu(w()).contains(QStringLiteral("Report an Issue")), before);
        }
    }

    // A failed FIPS initialisation leaves Settings and About, and opening the
    // menu closes an open settings window.
    void fipsFailure() {
        // Help and Preferred Gateway would both show with these values, so their absence below is
        // due to the FIPS status.
        g_csHelpLocation = QStringLiteral("/tmp/h.html");
        Probe::gateways(w()) = {QStringLiteral("gw-east")};
        QVERIFY(applyStatus(
            mgr(), QStringLiteral("<qor-fips-initialization-status>2</qor-fips-initialization-status>")));
        Probe::settings(w())->show();
        QCOMPARE(Probe::openMenu(w()), (QStringList{"Settings", "About"}));
        QVERIFY(!Probe::settings(w())->isVisible());
    }

    // The signals are emitted directly, so no real tray is needed. Starting from a hidden window,
    // Trigger shows it and a second Trigger hides it. A double click must not show it, and the
    // context and middle clicks must not hide it.
    void trayClicks() {
        w().hide();
        QSystemTrayIcon *tray = Probe::tray(w());
        QVERIFY(tray);
        emit tray->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(!w().isVisible());
        emit tray->activated(QSystemTrayIcon::Trigger);
        QVERIFY(w().isVisible());
        emit tray->activated(QSystemTrayIcon::Context);
        emit tray->activated(QSystemTrayIcon::MiddleClick);
        QVERIFY(w().isVisible());
        emit tray->activated(QSystemTrayIcon::Trigger);
        QVERIFY(!w().isVisible());
    }

    // On Unity the (empty) context menu opening toggles the window, and a
    // click reason alone does nothing.
    void unityTray() {
        const int kind = Probe::desktopKind(w());
        Probe::desktopKind(w()) = DESKTOP_UNITY;
        Probe::createTrayIcon(w());
        // Put back at once, before the checks. They still see the Unity behaviour, so the kind
        // matters when the icon is built and not at each click. The new icon stays for the tests
        // that follow, which fetch it through the probe again.
        Probe::desktopKind(w()) = kind;
        w().hide();
        QCOMPARE(Probe::tray(w())->contextMenu(), Probe::trayMenu(w()));
        emit Probe::tray(w())->activated(QSystemTrayIcon::Trigger);
        QVERIFY(!w().isVisible());
        emit Probe::trayMenu(w())->aboutToShow();
        QVERIFY(w().isVisible());
        emit Probe::trayMenu(w())->aboutToShow();
        QVERIFY(!w().isVisible());
    }

    void agentIconBackAtRedraw() {
        // Sent as the status manager would send it. isVisible on a tray icon is the icon's own
        // flag, so the check works on a desktop without a tray.
        emit mgr().showAgentIcon(false);
        QVERIFY(!Probe::tray(w())->isVisible());
        Probe::draw(w(), DISPLAY_NOT_CONNECTED);
        QVERIFY(Probe::tray(w())->isVisible());
    }

    void tooltip() {
        // State 10 has the same text as 2, while 7 and 8 differ although both are connected.
        const QList<QPair<int, QString>> states = {{1, "Welcome to Corvane"}, {2, "Not Connected"},
                                                   {7, "Connected"},          {8, "Connected - Internal"},
                                                   {10, "Not Connected"},     {6, "Connecting..."}};
        // On comes first, so that the second pass starts with "Connecting..." still in place and
        // also proves that an old tip is cleared.
        for (bool on : {true, false}) {
            QVERIFY(applyStatus(mgr(), QStringLiteral("<type>hip</type><show-system-tray-notifications>%1"
                                                      "</show-system-tray-notifications>")
                                           .arg(yesNo(on))));
            // Checks that the model took the setting, so a failure in the loop below points to the
            // tooltip and not to the answer.
            QCOMPARE(mgr().getConfig().showSystemTrayNotifications, on);
            for (const auto &s : states) {
                Probe::draw(w(), s.first);
                QCOMPARE(Probe::tray(w())->toolTip(), on ? s.second : QString());
            }
        }
        // State 6 was the last one drawn; a plain view is put back before the next test.
        Probe::draw(w(), DISPLAY_NOT_CONNECTED);
    }

    void animation() {
        // Taken before the draw, because the frame counters go on from where the last animation
        // stopped and don't start at 0. The waits below look for a change from these values.
        const int large = Probe::largeFrame(w());
        const int trayFrame = Probe::trayFrame(w());
        Probe::draw(w(), DISPLAY_CONNECTING);
        QCOMPARE(Probe::largeFrames(w()).size(), 24);
        QCOMPARE(Probe::trayFrames(w()).size(), 20);
        for (const QPixmap &p : Probe::largeFrames(w()))
            QCOMPARE(p.size(), QSize(130, 130));
        for (const QPixmap &p : Probe::trayFrames(w()))
            QVERIFY(!p.isNull());
        // No events have run since the draw, so the 80 ms delay can't have fired yet. This check
        // has to stay ahead of the first wait.
        QVERIFY(!Probe::stillWorking(w()));
        QVERIFY(Probe::animationTimer(w())->isActive());
        QCOMPARE(Probe::animationTimer(w())->interval(), 300 / kDivisor);
        QCOMPARE(Probe::delayTimer(w())->interval(), 8000 / kDivisor);
        // The wait runs the event loop, which is what lets the timer turn the frames. If it times
        // out, the message tells whether the state changed or the timer stopped.
        QTRY_VERIFY2(Probe::largeFrame(w()) != large,
                     qPrintable(QStringLiteral("state %1, timer %2")
                                    .arg(Probe::state(w()))
                                    .arg(Probe::animationTimer(w())->isActive())));
        // Needs no wait of its own: once the large frame has moved, the tray frame is expected to
        // have moved with it.
        QVERIFY(Probe::trayFrame(w()) != trayFrame);
        QCOMPARE(Probe::imageSize(w()), QSize(130, 130));

        // The delay timer redraws the same state with "Still working...",
        // and the frames keep turning (and wrap) meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(Probe::stillWorking(w()), 2000);
        QCOMPARE(Probe::state(w()), int(DISPLAY_CONNECTING));
        QVERIFY(Probe::animationTimer(w())->isActive());
        // Still active after it has fired once, so the busy view goes on being redrawn. The spies
        // below count on that.
        QVERIFY(Probe::delayTimer(w())->isActive());
        QSignalSpy delays(Probe::delayTimer(w()), &QTimer::timeout);
        QSignalSpy frames(Probe::animationTimer(w()), &QTimer::timeout);
        // More than 24 ticks are more than either set has frames, so both counters have to pass
        // their end within this wait, and the two delay ticks put redraws in between.
        QTRY_VERIFY_WITH_TIMEOUT(delays.count() >= 2 && frames.count() > Probe::largeFrames(w()).size(),
                                 qorguitest::kWaitMs);
        QVERIFY(Probe::stillWorking(w()));
        // After that many ticks an index below the set's size means that it went back to the start
        // and didn't run past the last frame.
        QVERIFY(Probe::largeFrame(w()) < 24 && Probe::trayFrame(w()) < 20);

        // A plain view ends the animation; the next one goes on from there.
        Probe::draw(w(), DISPLAY_NOT_CONNECTED);
        QVERIFY(!Probe::animationTimer(w())->isActive());
        QVERIFY(!Probe::delayTimer(w())->isActive());
        QVERIFY(!Probe::stillWorking(w()));
    }

    // The menu opened from the menu bar stays open while the busy view redraws
    // itself; a redraw that changes its actions closes it (the next opening
    // shows them), and so does a view where it must not be used.
    void menuStaysOpenAcrossRedraw() {
        // With these values Disconnect is hidden while connecting and shown in the connected
        // state, so one change of state is enough to change the menu's actions.
        QVERIFY(applyConfig(
            mgr(), QStringLiteral("<on-demand>no</on-demand><disable-allowed>yes</disable-allowed>")));
        QorVqUIMenu &menu = Probe::menu(w());
        w().show();
        // The click below needs a bar that is laid out and on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&w()));
        Probe::draw(w(), DISPLAY_CONNECTING);
        QVERIFY(Probe::clickMenu(w()));
        QCOMPARE(menu.state(), int(QorVqUIMenu::Pressed));
        // Kept for comparison after the redraws. The check that follows makes sure that Disconnect
        // is really new when it turns up later.
        const QStringList shown = Probe::shown(w());
        QVERIFY(!shown.contains(QStringLiteral("Disconnect")));

        // Two redraws by the delay timer, and the work each one posted.
        QSignalSpy redraws(Probe::delayTimer(w()), &QTimer::timeout);
        QTRY_VERIFY_WITH_TIMEOUT(redraws.count() >= 2 && Probe::stillWorking(w()), qorguitest::kWaitMs);
        // Handles what the last redraw queued. Without it, a popup about to be closed by that work
        // would still count as open.
        QCoreApplication::processEvents();
        QVERIFY(menu.isVisible());
        QCOMPARE(menu.state(), int(QorVqUIMenu::Pressed));
        QCOMPARE(Probe::shown(w()), shown);

        // Connected adds Disconnect: the popup closes, the next opening shows it.
        Probe::draw(w(), DISPLAY_CONNECTED);
        // Waited for, as the closing may come after the draw has returned. The sign-in form below
        // closes the popup within the call, so that check doesn't wait.
        QTRY_VERIFY(!menu.isVisible());
        QCOMPARE(menu.state(), int(QorVqUIMenu::Normal));
        QVERIFY(Probe::clickMenu(w()));
        QVERIFY(Probe::shown(w()).contains(QStringLiteral("Disconnect")));

        // The sign-in form disables the menu: the open popup closes.
        Probe::signIn(w());
        QVERIFY(!menu.isVisible());
        QCOMPARE(menu.state(), int(QorVqUIMenu::Disabled));
        // Leaves the disabled state behind and stops the busy view's timers for the tests that
        // follow.
        Probe::draw(w(), DISPLAY_NOT_CONNECTED);
        w().hide();
    }

    // By keys alone: the menu is a Tab stop named "Menu" that Space, Return
    // and Down open with the first action current, the arrows move inside
    // and Escape closes; F10 opens it from any widget of the window, and
    // Return runs the current action. In the sign-in form, where the menu is
    // disabled, it is no Tab stop and F10 opens nothing; no focus reaches the
    // menu but by Tab.
    void menuByKeys_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Down") << int(Qt::Key_Down);
    }
    // Runs the whole sequence once for each opening key, so each row must end with the window
    // hidden and the menu usable again.
    void menuByKeys() {
        QFETCH(int, key);
        QorVqUIMenu &menu = Probe::menu(w());
        QMenuBar &bar = Probe::menuBar(w());
        QCOMPARE(bar.accessibleName(), QStringLiteral("Menu"));
        QCOMPARE(menu.menuAction()->text(), QStringLiteral("Menu"));
        w().show();
        // Keyboard focus exists only in an active window; until then focusWidget() may be null and
        // the Tab loop would go nowhere.
        QApplication::setActiveWindow(&w());
        QVERIFY(QTest::qWaitForWindowActive(&w()));
        Probe::draw(w(), DISPLAY_NOT_CONNECTED);
        auto focus = [] { return QApplication::focusWidget(); };
        // Starts from the window itself while nothing has the focus. The limit of 10 stops the
        // loop if the bar can't be reached, and the comparison after it then reports the failure.
        for (int i = 0; i < 10 && focus() != &bar; ++i)
            QTest::keyClick(focus() ? focus() : &w(), Qt::Key_Tab);
        QCOMPARE(focus(), static_cast<QWidget *>(&bar));

        QTest::keyClick(&bar, Qt::Key(key));
        QTRY_VERIFY_WITH_TIMEOUT(menu.isVisible(), qorguitest::kWaitMs);
        QCOMPARE(menu.state(), int(QorVqUIMenu::Pressed));
        // Checked before it is used in the next line, since a menu opened by mouse may have no
        // current action.
        QVERIFY(menu.activeAction() != nullptr);
        QCOMPARE(menu.activeAction()->text(), Probe::shown(w()).first());
        QTest::keyClick(&menu, Qt::Key_Down);
        // Entry 1 exists, as init() leaves three actions showing. Here it is Refresh Connection.
        QCOMPARE(menu.activeAction()->text(), Probe::shown(w()).at(1));
        QTest::keyClick(&menu, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!menu.isVisible(), qorguitest::kWaitMs);
        QCOMPARE(menu.state(), int(QorVqUIMenu::Normal));

        // F10 from another widget; Return on About runs it.
        QWidget *other = Probe::connectButton(w());
        // Moves the focus away from the bar, so F10 has to work from a widget that isn't part of
        // the menu.
        other->setFocus();
        QTest::keyClick(other, Qt::Key_F10);
        QTRY_VERIFY_WITH_TIMEOUT(menu.isVisible(), qorguitest::kWaitMs);
        // Steps down until About is current. It also stops when no action is current; Return then
        // runs nothing and the wait for the dialog fails.
        while (menu.activeAction() && menu.activeAction()->text() != QStringLiteral("About"))
            QTest::keyClick(&menu, Qt::Key_Down);
        QTest::keyClick(&menu, Qt::Key_Return);
        // The pointer is tested first, so a dialog that doesn't exist yet only makes the wait go
        // on.
        QTRY_VERIFY_WITH_TIMEOUT(Probe::about(w()) && Probe::about(w())->isVisible(), qorguitest::kWaitMs);
        Probe::about(w())->hide();

        // About had taken the activation. The window must be active again, or F10 opening nothing
        // would prove little.
        w().show();
        QApplication::setActiveWindow(&w());
        QVERIFY(QTest::qWaitForWindowActive(&w()));
        Probe::signIn(w());
        QCOMPARE(bar.focusPolicy(), Qt::NoFocus);
        QTest::keyClick(&w(), Qt::Key_F10);
        // Gives a popup the chance to appear before the check that none did.
        QCoreApplication::processEvents();
        QVERIFY(!menu.isVisible());
        Probe::draw(w(), DISPLAY_NOT_CONNECTED);
        // Tab alone, so a click on the bar doesn't take the focus from the view.
        QCOMPARE(bar.focusPolicy(), Qt::TabFocus);

        // The window activated again gives the focus to the view's first
        // control (Connecting: its Cancel), not to the menu.
        Probe::draw(w(), DISPLAY_CONNECTING);
        // Hiding and showing gives a fresh activation, which is when the window chooses the widget
        // to focus.
        w().hide();
        w().show();
        QApplication::setActiveWindow(&w());
        QVERIFY(QTest::qWaitForWindowActive(&w()));
        // The focus may arrive after the activation. Without this wait, a null focus widget would
        // pass the next check.
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() != nullptr, qorguitest::kWaitMs);
        QVERIFY(QApplication::focusWidget() != &bar);
        Probe::draw(w(), DISPLAY_NOT_CONNECTED);
        w().hide();
    }

    // A dialog opened from the shown window keeps it up while it has the
    // focus, and gives the focus back to it when it closes.
    void settingsAction() {
        w().show();
        QApplication::setActiveWindow(&w());
        QVERIFY(QTest::qWaitForWindowActive(&w()));
        Probe::trigger(w(), QStringLiteral("Settings"));
        QVERIFY(Probe::settings(w())->isVisible());
        // The active window changes only when the window system reports it, so it is waited for.
        // The main window is checked after that, when it has already lost the activation.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), static_cast<QWidget *>(Probe::settings(w())),
                                  qorguitest::kWaitMs);
        QVERIFY(w().isVisible());
        Probe::settings(w())->hide();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), static_cast<QWidget *>(&w()),
                                  qorguitest::kWaitMs);
        QVERIFY(w().isVisible());
        // Not opened from the shown window: it stays as it was when it closes.
        w().hide();
        Probe::trigger(w(), QStringLiteral("Settings"));
        // The tab is chosen on each opening: General while the FIPS status is 0, Troubleshooting
        // below once it is 2.
        QCOMPARE(Probe::settings(w())->getCurrentTabLabel(), QStringLiteral("General"));
        Probe::settings(w())->hide();
        // Lets any late reaction to the closing run, so a window brought back by it would be
        // noticed.
        QCoreApplication::processEvents();
        QVERIFY(!w().isVisible());
        QVERIFY(applyStatus(
            mgr(), QStringLiteral("<qor-fips-initialization-status>2</qor-fips-initialization-status>")));
        Probe::trigger(w(), QStringLiteral("Settings"));
        QCOMPARE(Probe::settings(w())->getCurrentTabLabel(), QStringLiteral("Troubleshooting"));
        Probe::settings(w())->hide();
    }

    void aboutAction() {
        w().show();
        QApplication::setActiveWindow(&w());
        QVERIFY(QTest::qWaitForWindowActive(&w()));
        Probe::trigger(w(), QStringLiteral("About"));
        QVERIFY(Probe::about(w())->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), static_cast<QWidget *>(Probe::about(w())),
                                  qorguitest::kWaitMs);
        QVERIFY(w().isVisible());
        Probe::about(w())->hide();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), static_cast<QWidget *>(&w()),
                                  qorguitest::kWaitMs);
        w().hide();
    }

    void requestActions() {
        // Drops what earlier tests sent, since the waits and the count below look at all recorded
        // requests.
        m_rig->agent.clearRequests();
        // init() leaves disable-allowed at "no", so the menu wouldn't show this action now.
        // Triggering it by text still sends the request.
        Probe::trigger(w(), QStringLiteral("Disconnect"));
        QVERIFY(m_rig->waitRequest(QStringLiteral("disable")));

        // Welcome Page sends its request unless the mandate page rules.
        QVERIFY(applyConfig(mgr(), QStringLiteral("<fed-mandate>yes</fed-mandate>")));
        Probe::trigger(w(), QStringLiteral("Welcome Page"));
        // A full exchange after the click: a "show" request sent by it would have arrived by now,
        // so the count of 0 means that none was sent.
        QVERIFY(m_rig->roundTrip());
        QCOMPARE(m_rig->count(QStringLiteral("show")), 0);
        QVERIFY(applyConfig(mgr(), QStringLiteral("<fed-mandate>no</fed-mandate>")));
        Probe::trigger(w(), QStringLiteral("Welcome Page"));
        QVERIFY(m_rig->waitRequest(QStringLiteral("show")));
        // The window notes that the page was asked for from the menu while the answer is still
        // due.
        QCOMPARE(Probe::pendingWelcome(w()), int(QorVqUI::WELCOME_FROM_MENU));
    }

    // Both confirmations keep the window from hiding while they are open.
    void confirmActions_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("refresh") << "Refresh Connection";
        QTest::newRow("saml cancel") << "Cancel";
    }
    void confirmActions() {
        QFETCH(QString, action);
        w().show();
        // The state is the one from init(), where Cancel isn't shown, so this row too relies on
        // trigger() ignoring visibility.
        Probe::trigger(w(), action);
        QVERIFY(Probe::confirm(w()));
        QVERIFY(Probe::confirm(w())->isVisible());
        QVERIFY(Probe::confirmPending(w()));
        // With the confirmation up, the main window itself is out of view and only the pending
        // flag tells that an answer is awaited.
        QVERIFY(!w().isVisible());
        // Stands in for the user's answer. Even an answer of false has to clear the pending flag.
        emit Probe::confirm(w())->confirmResult(false);
        QVERIFY(!Probe::confirmPending(w()));
        delete Probe::confirm(w());
    }

    // A pointer that jumps onto an action and presses there (a tap, a tool
    // that moves the pointer for the user) chooses it, though no move hovered
    // it first; a press outside the actions closes the menu and runs nothing.
    void clickWithoutHover() {
        QorVqUIMenu &menu = Probe::menu(w());
        w().show();
        QApplication::setActiveWindow(&w());
        QVERIFY(QTest::qWaitForWindowActive(&w()));
        Probe::draw(w(), DISPLAY_NOT_CONNECTED);
        QAction *settings = nullptr;
        for (QAction *action : menu.actions())
            if (action->text() == QStringLiteral("Settings"))
                settings = action;
        QVERIFY(settings != nullptr);
        // Counts over both clicks below: it must still be 0 after the press outside and exactly 1
        // after the press on Settings.
        QSignalSpy triggered(&menu, &QMenu::triggered);

        // The press and release alone, as the menu gets them from a pointer
        // that did not move over it first (the last one left it).
        auto click = [&](const QPoint &at) {
            // clickMenu moved the pointer, which may have left an action current. The leave event
            // clears that, so the press has to find its action by position.
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(&menu, &leave);
            for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                // The button is listed as held for the press and no longer for the release, as in
                // real events. Both are sent directly, with no move event between them.
                QMouseEvent event(type, at, menu.mapToGlobal(at), Qt::LeftButton,
                                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                  Qt::NoModifier);
                // A popup hidden by the press gets no release.
                if (type == QEvent::MouseButtonPress || menu.isVisible())
                    QApplication::sendEvent(&menu, &event);
            }
        };

        QVERIFY(Probe::clickMenu(w()));
        // Negative coordinates lie above and to the left of the menu, so they can't hit an action
        // whatever its size.
        click(QPoint(-20, -20));
        QTRY_VERIFY_WITH_TIMEOUT(!menu.isVisible(), qorguitest::kWaitMs);
        QCOMPARE(menu.state(), int(QorVqUIMenu::Normal));
        QCOMPARE(triggered.count(), 0);

        QVERIFY(Probe::clickMenu(w()));
        // The rectangle is asked for while the menu is open and laid out, so its centre is the
        // place where Settings is drawn.
        click(menu.actionGeometry(settings).center());
        QTRY_VERIFY_WITH_TIMEOUT(Probe::settings(w()) && Probe::settings(w())->isVisible(),
                                 qorguitest::kWaitMs);
        // Exactly one, because press and release both reach the menu and the action must not run
        // for each of them.
        QCOMPARE(triggered.count(), 1);
        QVERIFY(!menu.isVisible());
        QCOMPARE(menu.state(), int(QorVqUIMenu::Normal));
        Probe::settings(w())->hide();
        // The window gets the activation back before it is hidden, so no late change of focus runs
        // into the end of the test.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), static_cast<QWidget *>(&w()),
                                  qorguitest::kWaitMs);
        w().hide();
    }
};

// Creates the QApplication that widgets need and runs the slots. The .moc include after it has to
// stay, because the Q_OBJECT class is defined in this source file and its generated code needs the
// definition in sight.
QTEST_MAIN(TestMainWindowMenu)
#include "test_main_window_menu.moc"
