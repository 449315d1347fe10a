// Cancel of the agent's own start with the saved sign-in, which the service
// never answers, against the real agent and the stand-in service
// (gui_e2e_sandbox.h): no step named a gateway, so the connect command cancels
// at the portal; the agent stops the portal request with a disconnect to the
// service, and the status the service answers reaches the GUI as the
// Disconnected status that ends the wait.
#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

#include "gui_e2e_sandbox.h"

namespace {

gui_e2e::Sandbox *g_box = nullptr;

// The service's status once it stopped a sign-in.
const char kStopped[] =
    "<response><type>status</type><status>Disconnected</status><portal-status>Disconnected</portal-status>"
    "<state>Disconnected</state><error></error><on-demand>no</on-demand></response>";

}  // namespace

class TestGuiCancelPortalE2e : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(getuid() != 0 && geteuid() != 0, "the GUI side runs as the test user");
        QorVqUISocket::setRetryPauseMsForTest(50);
    }

    void ownStartCancelStopsThePortalRequest() {
        gui_e2e::GuiLink link;
        link.handshake();
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY2_WITH_TIMEOUT(g_box->SentToService("portal", "<user>alice</user>"),
                                  "the agent started no sign-in of its own", 15000);
        QVERIFY(!g_box->SentToService("disconnect"));
        QSignalSpy stopped(&link.handler, &QorVqUIStatusHandler::disconnectedStatus);
        QVERIFY(link.connect.cancelSamlSignIn());
        QTRY_VERIFY2_WITH_TIMEOUT(g_box->SentToService("disconnect"),
                                  "the agent did not stop its portal request", 15000);
        QTRY_VERIFY2_WITH_TIMEOUT(stopped.count() == 1, "the agent relayed no Disconnected status", 15000);
        QCOMPARE(stopped.at(0).at(0).toString(), QString());
    }
};

int main(int argc, char **argv) {
    gui_e2e::Sandbox box;
    g_box = &box;
    if (box.Begin()) {
        box.SeedCredential("alice", "pw");
        box.Launch(
            std::string("wait-connect\nwait-request portal 40000\nwait-request disconnect 40000\nsend ") +
            kStopped + "\n");
    }
    return gui_e2e::RunGuiAsTestUser(box, argc, argv, [](int ac, char **av) {
        QApplication app(ac, av);
        TestGuiCancelPortalE2e test;
        return QTest::qExec(&test, ac, av);
    });
}

#include "test_gui_cancel_portal_e2e.moc"
