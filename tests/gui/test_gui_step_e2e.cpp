// A sign-in step followed by a notice, against the real agent and the
// stand-in service (gui_e2e_sandbox.h): the service asks a challenge and
// sends a second-factor notice 20 ms later, and the desktop program starts
// between the two. Both are shown, once each, the challenge in front.
#include <QApplication>
#include <QtTest>

#include "QorVqUIAuthenticateDialog.h"
#include "QorVqUIChallengeDialog.h"
#include "gui_e2e_window.h"
#include "main_window_fixture.h"

// Runs one sign-in against a sandbox and checks the windows on the other side. main prepares the
// sandbox, starts its script and then runs the Qt test in the callback of RunGuiAsTestUser. The
// test slot reaches the sandbox through g_box, waits for the challenge in the agent's log, and
// creates the window after that. QorVqUITestProbe reads private members of the window, both for
// the checks here and as the template argument of StartWindow and RoundTrip.
class QorVqUITestProbe {
public:
    static int handshakeStep(QorVqUI &w) { return w.m_nHandshakeStep; }
    static QorVqUISocket *socket(QorVqUI &w) { return w.m_pSocket; }
    static QWidget *challenge(QorVqUI &w) { return w.m_pChallengeDialog; }
    static QWidget *mfa(QorVqUI &w) { return w.m_pMfaDialog; }
};
using P = QorVqUITestProbe;

namespace {

gui_e2e::Sandbox *g_box = nullptr;
const char kChallenge[] =
    "<response><type>challenge</type><respmsg>Enter the passcode from your token</respmsg></response>";
const char kNotice[] =
    "<response><type>mfa-notification</type><mfa-notification-msg>Approve the sign-in on your phone"
    "</mfa-notification-msg><mfa-auth-url>https://mfa.example.test/approve</mfa-auth-url></response>";

}  // namespace

class TestGuiStepE2e : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(getuid() != 0 && geteuid() != 0, "the GUI side runs as the test user");
        QVERIFY(mwtest::MainWindowRig::prepareSuite());
    }

    void stepAndNoticeShownStepInFront() {
        // This wait comes before StartWindow, so the challenge is already relayed when the window
        // starts its handshake.
        QVERIFY2(
            gui_e2e::WaitForAgentLog(*g_box, "response sent to UI/CLI = <response><type>challenge", 30000),
            "the agent relayed no challenge");
        gui_e2e::ShowCounter shows;
        // Installed before the window exists, so that the first show of each dialog is counted
        // too.
        qApp->installEventFilter(&shows);
        std::unique_ptr<QorVqUI> w = gui_e2e::StartWindow<P>();
        QVERIFY2(w, "the handshake with the agent never ended");
        QTRY_VERIFY2_WITH_TIMEOUT(P::challenge(*w) && P::challenge(*w)->isVisible(),
                                  "the challenge asked before the notice was not shown", 15000);
        QTRY_VERIFY2_WITH_TIMEOUT(P::mfa(*w) && P::mfa(*w)->isVisible(), "the notice was not shown", 15000);
        QVERIFY2(gui_e2e::WaitForAgentLog(*g_box,
                                          "response sent to UI/CLI = <response><type>mfa-notification", 1000),
                 "the notice the program showed was not the service's");
        QVERIFY(gui_e2e::RoundTrip<P>(*w));
        // An exact count of 1 fails on a second show as well as on a missing one.
        QCOMPARE(shows.of("QorVqUIChallengeDialog"), 1);
        QCOMPARE(shows.of("QorVqUIAuthenticateDialog"), 1);
        // Retried because the window system activates windows asynchronously.
        QTRY_COMPARE(QApplication::activeWindow(), P::challenge(*w));
        qApp->removeEventFilter(&shows);
    }
};

int main(int argc, char **argv) {
    gui_e2e::Sandbox box;
    g_box = &box;
    if (box.Begin()) {
        box.SeedCredential("alice", "pw");
        // One script step per line, so the two replies must not contain a line feed.
        box.Launch(std::string("wait-connect\nfips-notice\nsend ") + kChallenge + "\nsleep 20\nsend " +
                   kNotice + "\n");
    }
    return gui_e2e::RunGuiAsTestUser(box, argc, argv, [](int ac, char **av) {
        QApplication app(ac, av);
        TestGuiStepE2e test;
        return QTest::qExec(&test, ac, av);
    });
}

#include "test_gui_step_e2e.moc"
