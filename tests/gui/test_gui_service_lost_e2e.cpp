// The real main window against the real agent (gui_e2e_sandbox.h) while the
// stand-in service goes away and comes back under a connected on-demand
// client: the window and the tray's tooltip say Connected, then that the
// connection is being restored (no Disconnect, no green shield's words), and
// Connected again only once the service that is back says so.
#include <memory>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QtTest>

#include "QorVqUI.h"
#include "gui_e2e_sandbox.h"
#include "main_window_fixture.h"

namespace {

gui_e2e::Sandbox *g_box = nullptr;

const char kLost[] = "The connection to the Corvane service was lost. Reconnecting...";

}  // namespace

class QorVqUITestProbe {
public:
    static int handshakeStep(QorVqUI &w) { return w.m_nHandshakeStep; }
    static int state(QorVqUI &w) { return w.m_nDisplayState; }
    static QString title(QorVqUI &w) { return w.m_pTitleLabel->text(); }
    static QString message(QorVqUI &w) {
        return w.m_pMessageLabel->isVisibleTo(&w) ? w.m_pMessageLabel->text() : QString();
    }
    static QString tooltip(QorVqUI &w) { return w.m_pTrayIcon ? w.m_pTrayIcon->toolTip() : QString(); }
    static bool disconnectOffered(QorVqUI &w) {
        return w.m_pDisconnectButton->isVisibleTo(&w) && w.m_pDisconnectButton->isEnabled();
    }
    static QorVqUISocket *socket(QorVqUI &w) { return w.m_pSocket; }
};
using Probe = QorVqUITestProbe;

class TestGuiServiceLostE2e : public QObject {
    Q_OBJECT
private:
    QorVqUI &w() { return *m_window; }
    // What the window and the tray say, for a failure message.
    QString seen() {
        return QStringLiteral("state %1, \"%2\" / \"%3\", tooltip \"%4\", Disconnect %5")
            .arg(Probe::state(w()))
            .arg(Probe::title(w()), Probe::message(w()), Probe::tooltip(w()))
            .arg(Probe::disconnectOffered(w()) ? "offered" : "not offered");
    }
    bool showsConnected() {
        return Probe::state(w()) == DISPLAY_CONNECTED && Probe::title(w()) == QLatin1String("Connected") &&
               Probe::message(w()) == QLatin1String("Network connection secured") &&
               Probe::tooltip(w()) == QLatin1String("Connected") && Probe::disconnectOffered(w());
    }
    bool showsRestoring() {
        return Probe::state(w()) == DISPLAY_RESTORING &&
               Probe::title(w()) == QLatin1String("Connecting...") &&
               Probe::message(w()) == QLatin1String(kLost) &&
               Probe::tooltip(w()) == QLatin1String("Connecting...") && !Probe::disconnectOffered(w());
    }

    std::unique_ptr<QorVqUI> m_window;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(getuid() != 0 && geteuid() != 0, "the GUI side runs as the test user");
        QVERIFY(mwtest::MainWindowRig::prepareSuite());
        m_window.reset(new QorVqUI);
        m_window->init();
        QTRY_VERIFY2_WITH_TIMEOUT(Probe::handshakeStep(w()) == QorVqUI::HANDSHAKE_DONE, "no handshake",
                                  30000);
    }

    void serviceGoesAndComesBack() {
        // The agent signed in at its start; asked for its status, it says Connected.
        const QString show = QStringLiteral(
                                 "<request><type>show</type><content>status</content><uid>%1</uid>"
                                 "</request>")
                                 .arg(getuid());
        QVERIFY(Probe::socket(w())->sendCommand(show) > 0);
        QTRY_VERIFY2_WITH_TIMEOUT(showsConnected(), qPrintable(seen()), 30000);

        QVERIFY(gui_e2e::AskRootSide("stop-service"));
        QTRY_VERIFY2_WITH_TIMEOUT(showsRestoring(), qPrintable(seen()), 20000);
        // It stays so while the agent tries the service again.
        const auto tries = [] { return e2e::CountOf(g_box->AgentLog(), "Cannot connect to service"); };
        const int before = tries();
        QTRY_VERIFY_WITH_TIMEOUT(tries() >= before + 2, 20000);
        QVERIFY2(showsRestoring(), qPrintable(seen()));

        QVERIFY(gui_e2e::AskRootSide("start-service on-demand"));
        QTRY_VERIFY2_WITH_TIMEOUT(showsConnected(), qPrintable(seen()), 30000);
    }

    void cleanupTestCase() { m_window.reset(); }
};

int main(int argc, char **argv) {
    gui_e2e::Sandbox box;
    g_box = &box;
    if (box.Begin()) {
        box.SeedCredential("alice", "pw");
        box.Launch("flow on-demand\n");
    }
    return gui_e2e::RunGuiAsTestUser(box, argc, argv, [](int ac, char **av) {
        QApplication app(ac, av);
        TestGuiServiceLostE2e test;
        return QTest::qExec(&test, ac, av);
    });
}

#include "test_gui_service_lost_e2e.moc"
