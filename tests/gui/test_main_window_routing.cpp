// Routing of agent messages by the main window: the type tests, which
// handlers a message reaches once the handshake is done, "start-gui" in every
// step, a late "get_config" reply, the mandate page, a later FIPS failure and the
// welcome-page request after a change into the connected state.
#include <QAction>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "ObjDB.h"
#include "QorVqUICmdDisconnect.h"
#include "QorVqUICmdGeneral.h"
#include "QorVqUICmdSet.h"
#include "QorVqUICmdShow.h"
#include "QorVqUIFedMandateDialog.h"
#include "QorVqUIGlobals.h"
#include "QorVqUIMenu.h"
#include "QorVqUIStatusMgr.h"
#include "QorVqUIWelcome.h"
#include "main_window_fixture.h"

class QorVqUITestProbe {
public:
    static int handshakeStep(QorVqUI &w) { return w.m_nHandshakeStep; }
    static int state(QorVqUI &w) { return w.m_nDisplayState; }
    static void setState(QorVqUI &w, int state) { w.m_nDisplayState = state; }
    static int pendingWelcome(QorVqUI &w) { return w.m_nPendingWelcome; }
    static QorVqUIStatusMgr *status(QorVqUI &w) { return w.m_pStatusMgr; }
    static QorVqUIFedMandateDialog *mandate(QorVqUI &w) { return w.m_pFedMandateDialog; }
    static QorVqUIWelcome *welcome(QorVqUI &w) { return w.m_pWelcome; }
    // The texts of the actions the menu shows once opened.
    static QStringList menuItems(QorVqUI &w) {
        w.onMenuActive();
        QStringList shown;
        for (QAction *a : w.m_pMenu->actions())
            if (!a->isSeparator() && a->isVisible())
                shown << a->text();
        return shown;
    }
    static QObject *object(QorVqUI &w, const QString &name) {
        if (name == "disconnect")
            return w.m_pCmdDisconnect;
        if (name == "set")
            return w.m_pCmdSet;
        if (name == "show")
            return w.m_pCmdShow;
        if (name == "general")
            return w.m_pCmdGeneral;
        return nullptr;
    }
};

using mwtest::MainWindowRig;
using Probe = QorVqUITestProbe;

namespace {

// The suite's divisor of the window's timers.
constexpr int kTimeDivisor = 50;

QString Resp(const QString &body) {
    return "<response>" + body + "</response>";
}
QString Typed(const QString &type, const QString &rest = QString()) {
    return Resp("<type>" + type + "</type>" + rest);
}
// Every status-model update of a message carrying it emits one quarantine
// notice: the count tells how many status-reading handlers it reached.
const QString kMustShow = QStringLiteral("<error-must-show>notice</error-must-show>");
const QString kTunnel =
    QStringLiteral("<gateway-list><gateway><name>gw</name><tunnel>yes</tunnel></gateway></gateway-list>");

// Welcome-page requests ("show" for the welcome page) the agent received.
int WelcomeRequests(const MainWindowRig &rig) {
    return rig.agent.requests().filter(QStringLiteral("<content>welcome-page</content>")).size();
}

}  // namespace

class TestMainWindowRouting : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindowRig> m_shared;

    // One window for the table tests; the others make their own.
    MainWindowRig *shared() {
        if (!m_shared) {
            m_shared.reset(new MainWindowRig);
            if (!m_shared->startDone()) {
                m_shared.reset();
                return nullptr;
            }
        }
        return m_shared.get();
    }

private Q_SLOTS:
    void initTestCase() {
        if (!MainWindowRig::prepareSuite(kTimeDivisor))
            QSKIP("needs the test user and the style sheets");
    }

    void typeTests_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("passes");
        const auto row = [](const char *name, const QString &text, const QStringList &passes) {
            QTest::newRow(name) << text << passes;
        };
        row("start-gui", Typed("start-gui"), {"start-gui", "general"});
        row("get_config", Typed("get_config"), {"get-config", "general"});
        row("saml-response", Typed("saml-response"), {"general"});
        row("allow-extend-session", Typed("allow-extend-session"), {"general"});
        row("portal", Typed("portal"), {"connect"});
        row("Portal", Typed("Portal"), {});
        row("lock-down", Typed("lock-down-notification"), {"connect"});
        row("change-password-result", Typed("change-password-result"), {"connect"});
        row("status", Typed("status"), {"status"});
        row("status with hip-report", Typed("status", "<x>hip-report</x>"), {"hip-report", "status"});
        row("hip", Typed("hip"), {"hip-config"});
        row("hip, empty change", Typed("hip", "<portal-config-changed></portal-config-changed>"),
            {"hip-config"});
        row("hip, changed", Typed("hip", "<portal-config-changed>yes</portal-config-changed>"), {});
        row("hip-notifications", Typed("hip-notifications"), {"hip-notifications"});
        row("disconnect", Typed("disconnect"), {"disconnect"});
        row("import-certificate", Typed("import-certificate"), {"certificate"});
        row("client-cert-select", Typed("client-cert-select"), {"certificate"});
        row("saml-logout", Typed("saml-logout"), {"saml-logout"});
        row("clear", Typed("clear"), {"clear"});
        row("confirm-required", Typed("confirm-required"), {"clear"});
        row("resubmit", Typed("resubmit"), {"resubmit"});
        row("set", Typed("set"), {"set"});
        row("welcome-page", Typed("welcome-page"), {"welcome-page"});
        row("report-issue", Typed("report-issue"), {"report"});
        row("diagnostic-result", Typed("diagnostic-result"), {"report"});
        row("disable", Typed("disable"), {"disable"});
        row("restored-from-disabled", Typed("restored-from-disabled"), {"disable"});
        row("details", Typed("details"), {"show"});
        row("statistics", Typed("statistics"), {"show"});
        row("no type", Resp("<state>status</state>"), {});
        row("empty type", Typed(""), {});
    }
    void typeTests() {
        QFETCH(QString, text);
        QFETCH(QStringList, passes);
        ObjDB doc;
        QVERIFY(doc.SetDoc(text.toUtf8().constData()));
        g_bHipMsgRcvd = false;
        const QList<QPair<QString, bool>> results = {
            {"start-gui", QorVqUI::isStartGuiMsg(doc)},
            {"get-config", QorVqUI::isGetConfigMsg(doc)},
            {"general", QorVqUI::isGeneralMsg(doc)},
            {"connect", QorVqUI::isConnectMsg(doc)},
            {"hip-report", QorVqUI::isHipReportMsg(text)},
            {"status", QorVqUI::isStatusMsg(doc)},
            {"hip-config", QorVqUI::isHipConfigMsg(doc)},
            {"hip-notifications", QorVqUI::isHipNotificationsMsg(doc)},
            {"disconnect", QorVqUI::isDisconnectMsg(doc)},
            {"certificate", QorVqUI::isCertMsg(doc)},
            {"saml-logout", QorVqUI::isSamlLogoutMsg(doc)},
            {"clear", QorVqUI::isClearMsg(doc)},
            {"resubmit", QorVqUI::isResubmitMsg(doc)},
            {"set", QorVqUI::isSetMsg(doc)},
            {"welcome-page", QorVqUI::isWelcomePageMsg(doc)},
            {"report", QorVqUI::isReportMsg(doc)},
            {"disable", QorVqUI::isDisableMsg(doc)},
            {"show", QorVqUI::isShowMsg(doc)},
        };
        QStringList passed;
        for (const auto &r : results)
            if (r.second)
                passed << r.first;
        QCOMPARE(passed, passes);
        // Any "hip" message is noted, whether or not it passes.
        QCOMPARE(g_bHipMsgRcvd, text.contains("<type>hip</type>"));
    }

    // After the handshake: how many status-reading handlers (connect, status
    // handler, certificate, clear, resubmit, disable) a message reaches, and
    // whether the report tree is rebuilt.
    void statusReaders_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("updates");
        QTest::addColumn<bool>("tree");
        const auto row = [](const char *name, const QString &text, int updates, bool tree = false) {
            QTest::newRow(name) << text << updates << tree;
        };
        row("status", Typed("status", "<state>Disconnected</state><error>x</error>" + kMustShow), 1);
        row("status with hip-report",
            Typed("status",
                  "<state>Disconnected</state><error>x</error><r>hip-report</r>"
                  "<categories></categories>" +
                      kMustShow),
            1, true);
        row("Status", Typed("Status", kMustShow), 0);
        row("portal", Typed("portal", "<server>p</server>" + kMustShow), 1);
        row("lock-down-notification", Typed("lock-down-notification", kMustShow), 1);
        row("change-password", Typed("change-password", kMustShow), 1);
        row("client-cert-select", Typed("client-cert-select", kMustShow), 1);
        row("saml-logout reaches certificate and clear", Typed("saml-logout", kMustShow), 2);
        row("confirm-required", Typed("confirm-required", "<prompt>p</prompt>" + kMustShow), 1);
        row("resubmit", Typed("resubmit", kMustShow), 1);
        row("restored-from-disabled", Typed("restored-from-disabled", kMustShow), 1);
        row("hip, empty change", Typed("hip", "<portal-config-changed></portal-config-changed>" + kMustShow),
            1);
        row("hip, changed", Typed("hip", "<portal-config-changed>yes</portal-config-changed>" + kMustShow),
            0);
        row("hip-notifications", Typed("hip-notifications", kMustShow), 1);
        row("details", Typed("details", kMustShow), 0);
        row("unknown type", Typed("no-such-type", kMustShow), 0);
        row("no type", Resp(kMustShow), 0);
        row("general type stops", Typed("saml-response", kMustShow), 0);
        row("not XML", QStringLiteral("<response><type>status</type>") + kMustShow, 0);
    }
    void statusReaders() {
        QFETCH(QString, text);
        QFETCH(int, updates);
        QFETCH(bool, tree);
        MainWindowRig *rig = shared();
        QVERIFY(rig);
        QorVqUI &w = *rig->window;
        QSignalSpy notices(Probe::status(w), &QorVqUIStatusMgr::quarantineNotification);
        QSignalSpy trees(Probe::status(w), &QorVqUIStatusMgr::hostProfileTreeReady);
        g_bHipMsgRcvd = false;
        QVERIFY(rig->push(text));
        // What the row expects comes first; a probe status behind it then
        // shows that nothing more came of the message.
        if (tree)
            QTRY_COMPARE(trees.count(), 1);
        if (updates > 0)
            QTRY_VERIFY(notices.count() >= updates);
        QVERIFY(rig->push(Typed("status",
                                "<state>Disconnected</state><error>x</error>"
                                "<error-must-show>probe</error-must-show>")));
        QVERIFY(QTest::qWaitFor([&] {
            for (const auto &args : notices)
                if (args.at(0).toString() == "probe")
                    return true;
            return false;
        }));
        QCOMPARE(notices.count() - 1, updates);
        QCOMPARE(trees.count(), tree ? 1 : 0);
        QCOMPARE(g_bHipMsgRcvd, text.contains("<type>hip</type>"));
    }

    // The handlers that do not read the status: by their signals.
    void otherHandlers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("object");
        QTest::addColumn<QByteArray>("signal");
        QTest::newRow("disconnect") << Typed("disconnect", "<error></error>") << "disconnect"
                                    << QByteArray(SIGNAL(disconnectResult(QString)));
        QTest::newRow("set") << Typed("set", "<state>success</state>") << "set"
                             << QByteArray(SIGNAL(setLogLevelResult(bool, QString)));
        QTest::newRow("details") << Typed("details") << "show"
                                 << QByteArray(SIGNAL(
                                        showDetails(QString, QString, QString, QString, QString, QString)));
        QTest::newRow("statistics") << Typed("statistics") << "show"
                                    << QByteArray(SIGNAL(showStatistics(QString, QString, QString, QString,
                                                                        QString, QString)));
        QTest::newRow("saml-response")
            << Typed("saml-response") << "general" << QByteArray(SIGNAL(samlResponse()));
    }
    void otherHandlers() {
        QFETCH(QString, text);
        QFETCH(QString, object);
        QFETCH(QByteArray, signal);
        MainWindowRig *rig = shared();
        QVERIFY(rig);
        QSignalSpy spy(Probe::object(*rig->window, object), signal.constData());
        QVERIFY(spy.isValid());
        QVERIFY(rig->push(text));
        QTRY_COMPARE(spy.count(), 1);
        QVERIFY(rig->roundTrip());
        QCOMPARE(spy.count(), 1);
    }

    // A welcome-page answer nobody asked for is dropped.
    void unaskedWelcomeDropped() {
        MainWindowRig *rig = shared();
        QVERIFY(rig);
        QorVqUI &w = *rig->window;
        QCOMPARE(Probe::pendingWelcome(w), int(QorVqUI::WELCOME_NONE));
        QVERIFY(rig->push(Typed("welcome-page", "<welcome-page>/nonexistent</welcome-page>")));
        QVERIFY(rig->roundTrip());
        QCOMPARE(Probe::pendingWelcome(w), int(QorVqUI::WELCOME_NONE));
        QVERIFY(!Probe::welcome(w)->isVisible());
    }

    // A "get_config" reply after the handshake (to a resent request) updates
    // the configuration and nothing else: the next message, a disconnect
    // answer, still reaches its own handler.
    void lateGetConfigStealsNothing() {
        MainWindowRig *rig = shared();
        QVERIFY(rig);
        QorVqUI &w = *rig->window;
        const int asked = rig->count("retrieve-last-state");
        QSignalSpy disconnected(Probe::object(w, "disconnect"), SIGNAL(disconnectResult(QString)));
        QVERIFY(Probe::status(w)->isOnDemand());
        QVERIFY(rig->push(mwtest::ConfigAlwaysOn()));
        QVERIFY(rig->push(Typed("disconnect", "<error></error>")));
        QTRY_COMPARE(disconnected.count(), 1);
        QVERIFY(!Probe::status(w)->isOnDemand());
        QCOMPARE(Probe::handshakeStep(w), int(QorVqUI::HANDSHAKE_DONE));
        QCOMPARE(rig->count("retrieve-last-state"), asked);
        m_shared.reset();
    }

    // "start-gui" shows the window in each step (before the handshake's first
    // view, with that view), and is never taken as the last-state answer.
    void startGuiInEveryStep_data() {
        QTest::addColumn<int>("step");
        QTest::newRow("1") << int(QorVqUI::HANDSHAKE_GET_CONFIG);
        QTest::newRow("2") << int(QorVqUI::HANDSHAKE_LAST_STATE);
        QTest::newRow("3") << int(QorVqUI::HANDSHAKE_DONE);
    }
    void startGuiInEveryStep() {
        QFETCH(int, step);
        m_shared.reset();
        // Unscaled handshake timer: a get_config resent while the first answers
        // are on their way (a loaded machine) would make its own later answer
        // restart the last-state step, and five resends give up and show.
        QorVqUI::setTimeDivisorForTest(1);
        struct RestoreDivisor {
            ~RestoreDivisor() { QorVqUI::setTimeDivisorForTest(kTimeDivisor); }
        } restore;
        MainWindowRig rig;
        const QString config = step == QorVqUI::HANDSHAKE_GET_CONFIG ? QString() : mwtest::ConfigOnDemand();
        const QStringList last =
            step == QorVqUI::HANDSHAKE_DONE ? QStringList{mwtest::LastStateNotConnected()} : QStringList{};
        QVERIFY(rig.start(config, last));
        QorVqUI &w = *rig.window;
        QVERIFY(QTest::qWaitFor([&] { return Probe::handshakeStep(w) == step; }));
        QVERIFY(!w.isVisible());
        QVERIFY(rig.push(Typed("start-gui")));
        if (step == QorVqUI::HANDSHAKE_DONE) {
            QVERIFY(QTest::qWaitFor([&] { return w.isVisible(); }));
            QCOMPARE(Probe::handshakeStep(w), step);
            return;
        }
        // No view yet: the window shows with the handshake's first one.
        if (step == QorVqUI::HANDSHAKE_GET_CONFIG) {
            QVERIFY(rig.roundTrip());
            QVERIFY(!w.isVisible());
            QCOMPARE(Probe::handshakeStep(w), step);
            QVERIFY(rig.push(mwtest::ConfigOnDemand()));
            QVERIFY(QTest::qWaitFor(
                [&] { return Probe::handshakeStep(w) == int(QorVqUI::HANDSHAKE_LAST_STATE); }));
        }
        QVERIFY(!w.isVisible());
        QVERIFY(rig.push(mwtest::LastStateNotConnected()));
        QVERIFY(rig.waitHandshakeDone());
        QVERIFY(QTest::qWaitFor([&] { return w.isVisible(); }));
    }

    // A "hip" message with fed-mandate set: the status handler takes it, then
    // the mandate page shows; no welcome page is asked for while it is set.
    void fedMandatePage() {
        m_shared.reset();
        MainWindowRig rig;
        QVERIFY(rig.startDone());
        QorVqUI &w = *rig.window;
        QVERIFY(rig.push(
            Typed("hip", "<portal-config-changed></portal-config-changed><fed-mandate>yes</fed-mandate>")));
        QVERIFY(QTest::qWaitFor([&] { return Probe::mandate(w) && Probe::mandate(w)->isVisible(); }));
        QVERIFY(Probe::status(w)->isFedMandate());

        Probe::setState(w, DISPLAY_CONNECTING);
        QVERIFY(rig.push(Typed("status", "<state>Connected</state><error></error>" + kTunnel)));
        QVERIFY(rig.roundTrip());
        QCOMPARE(WelcomeRequests(rig), 0);
    }

    // Once the model reports FIPS failed after the handshake, messages are
    // dropped; "start-gui" still shows the window.
    void laterFipsFailureDropsMessages() {
        m_shared.reset();
        MainWindowRig rig;
        QVERIFY(rig.startDone());
        QorVqUI &w = *rig.window;
        QVERIFY(rig.push(Typed("status",
                               "<state>Disconnected</state><error>x</error>"
                               "<qor-fips-initialization-status>2</qor-fips-initialization-status>")));
        QVERIFY(QTest::qWaitFor([&] { return Probe::status(w)->getFipsInitStatus() == 2; }));
        QSignalSpy notices(Probe::status(w), &QorVqUIStatusMgr::quarantineNotification);
        QVERIFY(rig.push(Typed("status", "<state>Disconnected</state><error>x</error>" + kMustShow)));
        w.hide();
        QVERIFY(rig.push(Typed("start-gui")));
        QVERIFY(QTest::qWaitFor([&] { return w.isVisible(); }));
        QCOMPARE(notices.count(), 0);
    }

    // A status that moves the window from connecting to connected asks for
    // the welcome page once; a further status in the same state does not.
    void welcomeRequestOnConnect() {
        m_shared.reset();
        MainWindowRig rig;
        QVERIFY(rig.startDone());
        QorVqUI &w = *rig.window;
        QVERIFY(rig.roundTrip());
        Probe::setState(w, DISPLAY_CONNECTING);
        const QString connected = Typed("status", "<state>Connected</state><error></error>" + kTunnel);
        QVERIFY(rig.push(connected));
        QVERIFY(QTest::qWaitFor([&] { return WelcomeRequests(rig) == 1; }));
        QCOMPARE(Probe::state(w), int(DISPLAY_CONNECTED));
        QCOMPARE(Probe::pendingWelcome(w), int(QorVqUI::WELCOME_AFTER_CONNECT));
        QVERIFY(rig.push(connected));
        QVERIFY(rig.roundTrip());
        QVERIFY2(WelcomeRequests(rig) == 1,
                 qPrintable(rig.agent.requests().join("\n") + " state " + QString::number(Probe::state(w))));
    }

    // A configuration after Connected asks for the pages again: what it names
    // and the answer at the change to Connected had not (the page, Welcome
    // Page and Help in the menu) comes; a further one naming the same page
    // does not show it again.
    void laterConfigBringsWelcomeAndHelp() {
        m_shared.reset();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString page = dir.filePath(QStringLiteral("welcome.html"));
        const QString help = dir.filePath(QStringLiteral("help.html"));
        for (const QString &path : {page, help}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("<p>page</p>") > 0);
        }
        const auto answer = [](const QString &welcome, const QString &helpPage) {
            return Typed("welcome-page", "<location>" + welcome +
                                             "</location><allow-hide-welcome>0</allow-hide-welcome>"
                                             "<display-welcome>1</display-welcome><location-help>" +
                                             helpPage + "</location-help>");
        };
        MainWindowRig rig;
        rig.agent.setReplies(QStringLiteral("show"), {answer(QString(), QString())});
        QVERIFY(rig.startDone());
        QorVqUI &w = *rig.window;
        Probe::setState(w, DISPLAY_CONNECTING);
        QVERIFY(rig.push(Typed("status", "<state>Connected</state><error></error>" + kTunnel)));
        QVERIFY(QTest::qWaitFor([&] { return WelcomeRequests(rig) == 1; }));
        QVERIFY(rig.roundTrip());
        QCOMPARE(Probe::pendingWelcome(w), int(QorVqUI::WELCOME_NONE));
        QVERIFY(!Probe::menuItems(w).contains(QStringLiteral("Help")));

        rig.agent.setReplies(QStringLiteral("show"), {answer(page, help)});
        QVERIFY(rig.push(Typed("hip")));
        QVERIFY2(QTest::qWaitFor([&] { return Probe::welcome(w)->isVisible(); }),
                 "the welcome page after the later configuration");
        QCOMPARE(WelcomeRequests(rig), 2);
        const QStringList items = Probe::menuItems(w);
        QVERIFY2(items.contains(QStringLiteral("Welcome Page")) && items.contains(QStringLiteral("Help")),
                 qPrintable(items.join(", ")));

        Probe::welcome(w)->hide();
        QVERIFY(rig.push(Typed("hip")));
        QVERIFY(QTest::qWaitFor([&] { return WelcomeRequests(rig) == 3; }));
        QVERIFY(rig.roundTrip());
        QVERIFY(!Probe::welcome(w)->isVisible());
        g_csWelcomeLocation.clear();
        g_csHelpLocation.clear();
    }

    void cleanupTestCase() { m_shared.reset(); }
};

QTEST_MAIN(TestMainWindowRouting)
#include "test_main_window_routing.moc"
