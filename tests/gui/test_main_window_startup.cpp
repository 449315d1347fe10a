// Start-up of the desktop program: the desktop kind, the from-cli start of
// the window, the windows its first view leaves for later, and the real
// QorVqUI binary for a system user and for a quit signal while it waits for
// an agent.
#include <csignal>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebView>
#include <QtTest>

#include "GeneralTab.h"
#include "QorVqUIFedMandateDialog.h"
#include "QorVqUIHelpDialog.h"
#include "QorVqUISettings.h"

#include "main_window_fixture.h"
#include "qor_test_sanitizer.h"

class QorVqUITestProbe {
public:
    static int handshakeStep(QorVqUI &w) { return w.m_nHandshakeStep; }
    static int desktopKind(QorVqUI &w) { return w.m_nDesktopKind; }
    static bool nvidia(QorVqUI &w) { return w.m_bNvidia; }
};

using mwtest::MainWindowRig;
using Probe = QorVqUITestProbe;

namespace {

const QString kBinary = QStringLiteral(QOR_BINARY_DIR "/QorVqUI");

// The binary's environment: offscreen, HOME in home.
QProcessEnvironment ChildEnv(const QString &home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home);
    return env;
}

int WebViews() {
    int views = 0;
    for (QWidget *widget : QApplication::allWidgets())
        views += qobject_cast<QWebView *>(widget) != nullptr;
    return views;
}

}  // namespace

class TestMainWindowStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        if (!MainWindowRig::prepareSuite())
            QSKIP("needs the test user and the style sheets");
    }

    void desktopKind_data() {
        QTest::addColumn<QString>("xdg");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("light");
        QTest::newRow("Unity:Unity7") << "Unity:Unity7" << int(QorVqUI::DESKTOP_UNITY) << false;
        QTest::newRow("KDE") << "KDE" << int(QorVqUI::DESKTOP_KDE) << false;
        QTest::newRow("GNOME-Classic:GNOME") << "GNOME-Classic:GNOME" << int(QorVqUI::DESKTOP_OTHER) << true;
        QTest::newRow("gnome-classic") << "gnome-classic" << int(QorVqUI::DESKTOP_OTHER) << false;
        QTest::newRow("unset") << QString() << int(QorVqUI::DESKTOP_OTHER) << false;
    }
    void desktopKind() {
        QFETCH(QString, xdg);
        QFETCH(int, kind);
        QFETCH(bool, light);
        bool lightIcons = !light;
        QCOMPARE(QorVqUI::desktopKind(xdg, &lightIcons), kind);
        QCOMPARE(lightIcons, light);
    }

    // from-cli: the window shows right after the set-up, before any answer;
    // with no desktop named and no graphics probe program, kind 3 and no
    // NVidia placement.
    void fromCliShowsWindow() {
        qunsetenv("XDG_CURRENT_DESKTOP");
        MainWindowRig rig;
        QVERIFY(rig.start(QString(), {}, true));
        QorVqUI &w = *rig.window;
        QVERIFY(w.isVisible());
        QCOMPARE(Probe::handshakeStep(w), int(QorVqUI::HANDSHAKE_GET_CONFIG));
        QCOMPARE(Probe::desktopKind(w), int(QorVqUI::DESKTOP_OTHER));
        QVERIFY(!Probe::nvidia(w));
    }

    // The first view is shown without the web engine, the settings window and
    // the long-lived dialogs. The agent's first answer finds them made, and
    // what the handshake feeds the settings tabs is there.
    void firstViewLeavesWindowsForLater() {
        MainWindowRig rig;
        QVERIFY(rig.start(QString(), {mwtest::LastStateNotConnected()}, true));
        QorVqUI &w = *rig.window;
        QVERIFY(w.isVisible());
        QCOMPARE(WebViews(), 0);
        QVERIFY(!w.findChild<QorVqUISettings *>());
        QVERIFY(!w.findChild<QorVqUIFedMandateDialog *>());
        QVERIFY(!w.findChild<QorVqUIHelpDialog *>());

        QVERIFY(rig.push(mwtest::ConfigOnDemand()));
        QVERIFY(rig.waitHandshakeDone());
        auto *general = w.findChild<GeneralTab *>();
        QVERIFY(general && w.findChild<QorVqUISettings *>() && w.findChild<QorVqUIFedMandateDialog *>());
        QCOMPARE(general->getPortal(), mwtest::kPortal);
        QCOMPARE(WebViews(), 0);
    }

    // A system user: one line, exit 0, no log folder.
    void systemUserExits() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcess gui;
        gui.setProcessEnvironment(ChildEnv(home.path()));
        // A user namespace maps our uid to 999 for the binary.
        gui.start("unshare", {"--map-user=999", kBinary});
        QVERIFY(gui.waitForFinished(10000));
        const QByteArray out = gui.readAllStandardOutput();
        if (gui.exitCode() != 0 && out.isEmpty())
            QSKIP(qPrintable("no user namespace here: " + gui.readAllStandardError()));
        QCOMPARE(gui.exitStatus(), QProcess::NormalExit);
        QCOMPARE(gui.exitCode(), 0);
        QCOMPARE(out, QByteArray("QorVqUI: Exiting for system user: 999\n"));
        QVERIFY(!QFile::exists(home.path() + "/.Corvane"));
    }

    // No agent: the binary waits; TERM makes it print the quit line and
    // return 0 (in about a second: the log thread's last flush).
    void termWhileWaitingForAgent() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcess gui;
        gui.setProcessEnvironment(ChildEnv(home.path()));
        gui.start(kBinary, QStringList());
        QVERIFY(gui.waitForStarted());
        // The log file appears once the window exists, after the handlers.
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(home.path() + "/.Corvane/QorVqUI.log"); }, 10000));
        QTest::qWait(100);  // quiet: it goes on waiting, not exiting
        QCOMPARE(gui.state(), QProcess::Running);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(::kill(static_cast<pid_t>(gui.processId()), SIGTERM), 0);
        // A sanitizer build's exit (its leak check) on a loaded machine takes longer.
        QVERIFY(gui.waitForFinished(QOR_TEST_SANITIZED ? 30000 : 10000));
        const qint64 ms = clock.elapsed();
        qInfo("exit %lld ms after TERM", static_cast<long long>(ms));
        QCOMPARE(gui.exitStatus(), QProcess::NormalExit);
        QCOMPARE(gui.exitCode(), 0);
        QVERIFY(gui.readAllStandardOutput().contains("\nQuit the application by signal(15).\n"));
    }
};

QTEST_MAIN(TestMainWindowStartup)
#include "test_main_window_startup.moc"
