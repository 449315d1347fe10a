// A notice of the agent's own sign-in that came before any GUI linked, against
// the real agent and the stand-in service (gui_e2e_sandbox.h): the agent signs
// in with its saved credential at start, the service's sign-in ends with a
// second-factor notice, and the desktop program starts 1.5 s after it. The
// notice is shown after the last state; a program that ends at once leaves it
// to the next one, and the program after one that stayed is not shown it.
#include <QApplication>
#include <QtTest>

#include "QorVqUIAuthenticateDialog.h"
#include "gui_e2e_window.h"
#include "main_window_fixture.h"

class QorVqUITestProbe {
public:
    static int handshakeStep(QorVqUI &w) { return w.m_nHandshakeStep; }
    static QorVqUISocket *socket(QorVqUI &w) { return w.m_pSocket; }
    static QWidget *mfa(QorVqUI &w) { return w.m_pMfaDialog; }
};
using P = QorVqUITestProbe;

namespace {

gui_e2e::Sandbox *g_box = nullptr;
const char kRelayed[] = "response sent to UI/CLI = <response><type>mfa-notification";
const char kMfaDialog[] = "QorVqUIAuthenticateDialog";

}  // namespace

class TestGuiReplayE2e : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(getuid() != 0 && geteuid() != 0, "the GUI side runs as the test user");
        QVERIFY(mwtest::MainWindowRig::prepareSuite());
    }

    void noticeBeforeTheGuiLinksShownOnce() {
        QVERIFY2(gui_e2e::WaitForAgentLog(*g_box, kRelayed, 30000),
                 "the agent relayed no second-factor notice");
        QTest::qWait(1500);  // the desktop comes up 1.5 s after the notice
        gui_e2e::ShowCounter shows;
        qApp->installEventFilter(&shows);
        // The first program ends as soon as it shows the notice (its next
        // instance ends it): the next one is given the notice again.
        std::unique_ptr<QorVqUI> w = gui_e2e::StartWindow<P>();
        QVERIFY2(w, "the handshake with the agent never ended");
        QTRY_VERIFY2_WITH_TIMEOUT(P::mfa(*w) && P::mfa(*w)->isVisible(),
                                  "the notice sent before the program linked was not shown", 15000);
        w.reset();
        qorguitest::flushDeletes();
        w = gui_e2e::StartWindow<P>();
        QVERIFY2(w, "the second handshake never ended");
        QTRY_VERIFY2_WITH_TIMEOUT(P::mfa(*w) && P::mfa(*w)->isVisible(),
                                  "the notice was not given to the program that stays", 15000);
        QVERIFY(mwtest::showsText(P::mfa(*w), QStringLiteral("Approve the sign-in on your phone")));
        QVERIFY2(gui_e2e::RoundTrip<P>(*w), "the agent did not answer a version request");
        QCOMPARE(shows.of(kMfaDialog), 2);

        // This one stays past the agent's 3 s: the next program is given
        // none of it again.
        QTest::qWait(3500);
        QVERIFY(gui_e2e::RoundTrip<P>(*w));
        QCOMPARE(shows.of(kMfaDialog), 2);
        w.reset();
        qorguitest::flushDeletes();
        w = gui_e2e::StartWindow<P>();
        QVERIFY2(w, "the third handshake never ended");
        QVERIFY(gui_e2e::RoundTrip<P>(*w));
        QCOMPARE(shows.of(kMfaDialog), 2);
        QVERIFY(!P::mfa(*w));
        qApp->removeEventFilter(&shows);
    }
};

int main(int argc, char **argv) {
    gui_e2e::Sandbox box;
    g_box = &box;
    if (box.Begin()) {
        box.SeedCredential("alice", "pw");
        box.Launch("wait-connect\nfips-notice\nsignin alice\n");
    }
    return gui_e2e::RunGuiAsTestUser(box, argc, argv, [](int ac, char **av) {
        QApplication app(ac, av);
        TestGuiReplayE2e test;
        return QTest::qExec(&test, ac, av);
    });
}

#include "test_gui_replay_e2e.moc"
