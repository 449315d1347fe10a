// Start-up of the desktop program: the desktop kind, the from-cli start of
// the window, the windows its first view leaves for later, and the real
// QorVqUI binary for its first request before its Qt application, for a
// system user and for a quit signal while it waits for an agent.
#include <csignal>
#include <cstddef>
#include <cstdio>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QScreen>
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
    static QString title(QorVqUI &w) { return w.m_pTitleLabel ? w.m_pTitleLabel->text() : QString(); }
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

// The window's size, place and view title when it was first shown, its size
// at its first paint, and the count of its shows and hides.
class FirstShow : public QObject {
public:
    explicit FirstShow(QorVqUI &w) : m_window(w) { w.installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Show && !seen) {
            seen = true;
            geometry = m_window.geometry();
            title = QorVqUITestProbe::title(m_window);
        }
        if (event->type() == QEvent::Paint && paintedSize.isEmpty())
            paintedSize = m_window.size();
        shows += event->type() == QEvent::Show;
        hides += event->type() == QEvent::Hide;
        return false;
    }
    bool seen = false;
    QRect geometry;
    QString title;
    QSize paintedSize;
    int shows = 0;
    int hides = 0;

private:
    QorVqUI &m_window;
};

// An X display that takes connections and never answers them, on an
// abstract socket (private to the suite's network namespace): a program
// that connects to it stays inside its Qt application's making. The
// listening descriptor, with the display's number in number; -1 when none.
int SilentDisplay(int &number) {
    for (number = 90; number < 190; ++number) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        struct sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        const int len = snprintf(addr.sun_path + 1, sizeof(addr.sun_path) - 1, "/tmp/.X11-unix/X%d", number);
        const socklen_t size = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + 1 + len);
        if (bind(fd, reinterpret_cast<struct sockaddr *>(&addr), size) == 0 && listen(fd, 4) == 0)
            return fd;
        close(fd);
    }
    return -1;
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
        QTest::newRow("Unity:Unity7") << "Unity:Unity7" << int(DESKTOP_UNITY) << false;
        QTest::newRow("KDE") << "KDE" << int(DESKTOP_KDE) << false;
        QTest::newRow("GNOME-Classic:GNOME") << "GNOME-Classic:GNOME" << int(DESKTOP_OTHER) << true;
        QTest::newRow("gnome-classic") << "gnome-classic" << int(DESKTOP_OTHER) << false;
        QTest::newRow("unset") << QString() << int(DESKTOP_OTHER) << false;
    }
    void desktopKind() {
        QFETCH(QString, xdg);
        QFETCH(int, kind);
        QFETCH(bool, light);
        bool lightIcons = !light;
        QCOMPARE(qorDesktopKind(xdg, &lightIcons), kind);
        QCOMPARE(lightIcons, light);
    }

    // from-cli: the window is not shown empty before the agent answers; it
    // shows with the handshake's first view, at that view's size and place
    // (not connected, on demand: 300 x 355, 450 pixels left of the screen's
    // right edge). With no desktop named and no graphics probe program, kind
    // 3 and no NVidia placement.
    void fromCliShowsFirstView() {
        qunsetenv("XDG_CURRENT_DESKTOP");
        MainWindowRig rig;
        QVERIFY(rig.start(QString(), {mwtest::LastStateNotConnected()}, true));
        QorVqUI &w = *rig.window;
        FirstShow first(w);
        QVERIFY(rig.waitRequest(QStringLiteral("get_config")));
        QCOMPARE(Probe::handshakeStep(w), int(QorVqUI::HANDSHAKE_GET_CONFIG));
        QVERIFY(!w.isVisible());
        QCOMPARE(Probe::desktopKind(w), int(DESKTOP_OTHER));
        QVERIFY(!Probe::nvidia(w));

        QVERIFY(rig.push(mwtest::ConfigOnDemand()));
        QVERIFY(QTest::qWaitFor([&] { return w.isVisible(); }, 5000));
        QCOMPARE(Probe::handshakeStep(w), int(QorVqUI::HANDSHAKE_DONE));
        QVERIFY(first.seen);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(first.geometry, QRect(screen.x() + screen.width() - 450, screen.y(), 300, 355));
        QCOMPARE(first.title, QStringLiteral("Not Connected"));
    }

    // Whichever exit of the handshake draws the first view, the from-cli
    // window shows once, with the last view the agent's answer leaves (an
    // always-on client's connecting view gives way to the connected one in
    // the same answer), at that view's size and place, and paints it at that
    // size first.
    void fromCliShowsLastViewOnce_data() {
        QTest::addColumn<QString>("config");  // empty: the agent never answers
        QTest::addColumn<QStringList>("lastState");
        QTest::addColumn<QString>("title");
        const QString on = mwtest::kPortal;
        // A tunnel up through one gateway.
        const QString tunnel = QStringLiteral(
            "<gateway-list><gateway><name>gw</name><tunnel>yes</tunnel></gateway></gateway-list>");
        QTest::newRow("on demand, not connected")
            << mwtest::ConfigOnDemand() << QStringList{mwtest::LastStateNotConnected()} << "Not Connected";
        QTest::newRow("always on, connected")
            << mwtest::ConfigAlwaysOn() << QStringList{mwtest::Status("Connected", on, false, false, tunnel)}
            << "Connected";
        QTest::newRow("always on, connecting")
            << mwtest::ConfigAlwaysOn() << QStringList{mwtest::Status("Connecting", on, false)}
            << "Connecting...";
        QTest::newRow("no portal yet")
            << mwtest::ConfigNoPortal() << QStringList{mwtest::LastStateNoPortal()} << "Welcome to Corvane";
        QTest::newRow("disabled") << mwtest::ConfigAlwaysOn() << QStringList{mwtest::LastStateDisabled()}
                                  << "Not Connected";
        QTest::newRow("FIPS failed") << mwtest::ConfigFipsFailed() << QStringList{} << "FIPS Init Failed";
        QTest::newRow("silent agent") << QString() << QStringList{} << "Welcome to Corvane";
    }
    void fromCliShowsLastViewOnce() {
        QFETCH(QString, config);
        QFETCH(QStringList, lastState);
        QFETCH(QString, title);
        // The silent agent's five resends at 100 ms.
        QorVqUI::setTimeDivisorForTest(config.isEmpty() ? 50 : 1);
        struct RestoreDivisor {
            ~RestoreDivisor() { QorVqUI::setTimeDivisorForTest(1); }
        } restore;
        MainWindowRig rig;
        QVERIFY(rig.start(config, lastState, true));
        QorVqUI &w = *rig.window;
        FirstShow first(w);
        QVERIFY2(QTest::qWaitFor([&] { return w.isVisible(); }, 10000), "the window did not show");
        QVERIFY(rig.roundTrip());
        QVERIFY(rig.roundTrip());
        QCOMPARE(Probe::title(w), title);
        QCOMPARE(first.title, title);
        QCOMPARE(first.geometry, w.geometry());
        QCOMPARE(first.paintedSize, w.size());
        QCOMPARE(first.shows, 1);
        QCOMPARE(first.hides, 0);
    }

    // The first view is shown without the web engine. The settings window and
    // the long-lived dialogs are made while the agent answers the handshake's
    // second request, not before its configuration answer; the last-state
    // answer finds them made, with what the configuration told the settings
    // tabs (the SSL-only choice) and the portal there. The mandate page, a
    // window of the agent link, waits for the agent to ask for it.
    void firstViewLeavesWindowsForLater() {
        MainWindowRig rig;
        QVERIFY(rig.start(QString(), {mwtest::LastStateNotConnected()}, true));
        QorVqUI &w = *rig.window;
        QVERIFY(rig.waitRequest(QStringLiteral("get_config")));
        QVERIFY(!w.findChild<QorVqUISettings *>());
        QVERIFY(!w.findChild<QorVqUIFedMandateDialog *>());
        QVERIFY(!w.findChild<QorVqUIHelpDialog *>());

        QString config = mwtest::ConfigOnDemand();
        const QString sslOff =
            QStringLiteral("<ssl-only-selection>0</ssl-only-selection><use-ssl-tunnel>no</use-ssl-tunnel>");
        QVERIFY(config.contains(sslOff));
        config.replace(sslOff, QStringLiteral("<ssl-only-selection>2</ssl-only-selection>"
                                              "<use-ssl-tunnel>yes</use-ssl-tunnel>"));
        QVERIFY(rig.push(config));
        QVERIFY(rig.waitHandshakeDone());
        QVERIFY(QTest::qWaitFor([&] { return w.isVisible(); }));
        auto *general = w.findChild<GeneralTab *>();
        QVERIFY(general && w.findChild<QorVqUISettings *>());
        QVERIFY(!w.findChild<QorVqUIFedMandateDialog *>());  // made when the agent asks for it
        QCOMPARE(general->getPortal(), mwtest::kPortal);
        auto *sslOnly = general->findChild<QCheckBox *>();
        QVERIFY(sslOnly && !sslOnly->isHidden() && sslOnly->isChecked());
        QCOMPARE(WebViews(), 0);
    }

    // The configuration request goes out before the Qt application is made
    // (and so before any window): with a display that never answers, the
    // program stays inside QApplication's making while the agent has its
    // "get_config", the only request.
    void firstRequestGoesBeforeTheApplication() {
        int number = 0;
        const int display = SilentDisplay(number);
        QVERIFY2(display >= 0, "no abstract socket for a display");
        struct Closer {
            int fd;
            ~Closer() { close(fd); }
        } closeDisplay{display};
        FakeAgent agent;
        QVERIFY(agent.listen());
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = ChildEnv(home.path());
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", QStringLiteral(":%1").arg(number));
        QProcess gui;
        gui.setProcessEnvironment(env);
        gui.start(kBinary, {"x", "from-cli"});
        QVERIFY(gui.waitForStarted());
        struct Killer {
            QProcess &p;
            ~Killer() {
                p.kill();
                p.waitForFinished();
            }
        } killGui{gui};
        QVERIFY2(QTest::qWaitFor([&] { return agent.requests().size() >= 1; }, 20000),
                 "no request came while the display was silent");
        QCOMPARE(agent.requestTypes(), QStringList{"get_config"});
        // Still in the making: its display connection waits unanswered.
        struct pollfd waiting = {display, POLLIN, 0};
        QVERIFY2(QTest::qWaitFor([&] { return poll(&waiting, 1, 0) == 1; }, 10000),
                 "the program never reached its display");
        QCOMPARE(gui.state(), QProcess::Running);
        QTest::qWait(100);
        QCOMPARE(agent.requests().size(), 1);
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
