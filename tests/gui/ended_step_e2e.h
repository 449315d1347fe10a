// A challenge whose sign-in ended before the desktop program starts, against
// the real agent and the stand-in service (gui_e2e_sandbox.h). The including
// suite gives the service's script; its sign-in ends with the failure below,
// and the program starts after it. The challenge is not asked again, and the
// failure is shown.
#pragma once

#include <string>

#include <QApplication>
#include <QtTest>

#include "QorVqUIChallengeDialog.h"
#include "gui_e2e_window.h"
#include "main_window_fixture.h"

class QorVqUITestProbe {
public:
    static int handshakeStep(QorVqUI &w) { return w.m_nHandshakeStep; }
    static QorVqUISocket *socket(QorVqUI &w) { return w.m_pSocket; }
    static QWidget *challenge(QorVqUI &w) { return w.m_pChallengeDialog; }
};

namespace ended_step {

const char kFailure[] = "Authentication failed: the passcode was not entered in time";
const char kDisconnected[] =
    "<response><type>status</type><status>Disconnected</status><portal-status>Disconnected</portal-status>"
    "<state>Disconnected</state><error></error></response>";
const char kChallenge[] =
    "<response><type>challenge</type><respmsg>Enter the passcode from your token</respmsg></response>";
inline std::string Failed() {
    return std::string(
               "<response><type>status</type><status>Disconnected</status><portal-status>Disconnected"
               "</portal-status><state>Disconnected</state><error>") +
           kFailure + "</error></response>";
}

gui_e2e::Sandbox *g_box = nullptr;

// The suite's one case; a failed check returns at once.
inline void FailureShownChallengeNotAskedAgain() {
    using P = QorVqUITestProbe;
    QVERIFY2(getuid() != 0 && geteuid() != 0, "the GUI side runs as the test user");
    QVERIFY(mwtest::MainWindowRig::prepareSuite());
    QVERIFY2(gui_e2e::WaitForAgentLog(*g_box,
                                      std::string("response sent to UI/CLI = <response><type>status</type>"
                                                  "<state>Disconnected</state><error>") +
                                          kFailure,
                                      40000),
             "the agent relayed no failure of the sign-in");
    gui_e2e::ShowCounter shows;
    qApp->installEventFilter(&shows);
    std::unique_ptr<QorVqUI> w = gui_e2e::StartWindow<P>();
    qApp->removeEventFilter(&shows);
    QVERIFY2(w, "the handshake with the agent never ended");
    qApp->installEventFilter(&shows);
    const bool trip = gui_e2e::RoundTrip<P>(*w);
    const bool shown =
        QTest::qWaitFor([&] { return mwtest::showsText(w.get(), QString::fromLatin1(kFailure)); }, 15000);
    const bool again = gui_e2e::RoundTrip<P>(*w);
    qApp->removeEventFilter(&shows);
    QVERIFY2(trip && again, "the agent did not answer a version request");
    QVERIFY2(shown, "the failure of the sign-in is not shown");
    QCOMPARE(shows.of("QorVqUIChallengeDialog"), 0);
    QVERIFY(!P::challenge(*w));
}

// The suite's main: the service plays script, then Suite runs.
template <class Suite>
int RunEndedStep(int argc, char **argv, const std::string &script) {
    gui_e2e::Sandbox box;
    ended_step::g_box = &box;
    if (box.Begin()) {
        box.SeedCredential("alice", "pw");
        box.Launch(script);
    }
    return gui_e2e::RunGuiAsTestUser(box, argc, argv, [](int ac, char **av) {
        QApplication app(ac, av);
        Suite test;
        return QTest::qExec(&test, ac, av);
    });
}

}  // namespace ended_step
