// The GUI's handshake against the real agent and the stand-in service
// (gui_e2e_sandbox.h): the agent starts with a saved credential and the
// service signs in only when asked to; the GUI side runs the socket, the
// general and init commands, the status model and the status handler, routed
// as the main window routes during its handshake.
#include <QApplication>
#include <QtTest>

#include "gui_e2e_sandbox.h"

class TestGuiAgentE2e : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(getuid() != 0 && geteuid() != 0, "the GUI side runs as the test user");
        QorVqUISocket::setRetryPauseMsForTest(50);
    }

    // get_config, then retrieve-last-state (answered with a status, not a
    // connect-family message); a refresh request reaches the service, which
    // signs in, and the pushed status takes the model to connected.
    void handshakeReachesConnected() {
        gui_e2e::GuiLink link;
        link.handshake();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(link.initial, QList<bool>{false});
        QCOMPARE(link.status.getLastUrl(), QStringLiteral("portal.example.test"));
        QVERIFY(link.status.getState() != DISPLAY_CONNECTED);
        QVERIFY(link.general.sendCmd(GENERAL_REFRESH_CONFIGURATION, GeneralCmdArgs()));
        QTRY_VERIFY2_WITH_TIMEOUT(link.status.getState() == DISPLAY_CONNECTED, qPrintable(link.log()), 30000);
    }
};

int main(int argc, char **argv) {
    gui_e2e::Sandbox box;
    if (box.Begin()) {
        box.SeedCredential("alice", "pw");
        // Signs in only once the GUI's handshake is over and it asked for a
        // configuration refresh, so the connected status is pushed to it.
        box.Launch("wait-connect\nwait-request refresh-configuration 40000\nsignin alice\n");
    }
    return gui_e2e::RunGuiAsTestUser(box, argc, argv, [](int ac, char **av) {
        QApplication app(ac, av);
        TestGuiAgentE2e test;
        return QTest::qExec(&test, ac, av);
    });
}

#include "test_gui_agent_e2e.moc"
