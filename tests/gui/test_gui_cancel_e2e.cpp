// Cancel of a sign-in the GUI did not start, against the real agent and the
// stand-in service (gui_e2e_sandbox.h): the service asks a challenge for a
// gateway of its own accord; once it is answered, the connect command's
// cancel goes on to the service as the gateway's credential cancel, for that
// gateway (read in the agent's log of what it sends the service).
#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

#include "gui_e2e_sandbox.h"

namespace {

gui_e2e::Sandbox *g_box = nullptr;

bool SentToService(const std::string &type, const std::string &text = std::string()) {
    return g_box->SentToService(type, text);
}

const char kGateway[] = "gw-east.example.test";

// The service's challenge for the gateway, as the script sends it.
std::string GatewayChallenge() {
    return std::string("<response><type>challenge</type><respmsg>Enter the passcode</respmsg><gateway>") +
           kGateway + "</gateway><manual>no</manual></response>";
}

}  // namespace

class TestGuiCancelE2e : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(getuid() != 0 && geteuid() != 0, "the GUI side runs as the test user");
        QorVqUISocket::setRetryPauseMsForTest(50);
    }

    void challengedGatewayCancelReachesService() {
        gui_e2e::GuiLink link;
        link.handshake();
        if (QTest::currentTestFailed())
            return;
        QorVqUICmdConnect &cmd = link.connect;
        QSignalSpy challenged(&cmd, &QorVqUICmdConnect::challenge);
        QSignalSpy cancelled(&cmd, &QorVqUICmdConnect::signInCancelled);
        // The script asks its challenge once the configuration refresh comes.
        QVERIFY(link.general.sendCmd(GENERAL_REFRESH_CONFIGURATION, GeneralCmdArgs()));
        QTRY_VERIFY2_WITH_TIMEOUT(challenged.count() == 1, qPrintable(link.log()), 30000);
        cmd.sendChallengeResponse(true, QStringLiteral("123456"));
        QTRY_VERIFY2_WITH_TIMEOUT(SentToService("challenge"),
                                  "the agent sent the service no challenge answer", 15000);
        QVERIFY(cmd.cancelSamlSignIn());
        QCOMPARE(cancelled.count(), 1);
        QTRY_VERIFY2_WITH_TIMEOUT(
            SentToService("gateway-credential-cancel",
                          std::string("<gateway-ip>") + kGateway + "</gateway-ip>"),
            "the agent sent the service no credential cancel for the challenged gateway", 15000);
    }
};

int main(int argc, char **argv) {
    gui_e2e::Sandbox box;
    g_box = &box;
    if (box.Begin()) {
        box.SeedCredential("alice", "pw");
        box.Launch("wait-connect\nwait-request refresh-configuration 40000\nsend " + GatewayChallenge() +
                   "\nwait-request challenge 40000\nwait-request gateway-credential-cancel 40000\n");
    }
    return gui_e2e::RunGuiAsTestUser(box, argc, argv, [](int ac, char **av) {
        QApplication app(ac, av);
        TestGuiCancelE2e test;
        return QTest::qExec(&test, ac, av);
    });
}

#include "test_gui_cancel_e2e.moc"
