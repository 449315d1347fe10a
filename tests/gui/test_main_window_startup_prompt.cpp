// The agent's own sign-in attempt at its start, before any portal is known:
// the service prompts for credentials naming no portal. Whether the GUI gets
// that prompt as the last state, in the last-state step before the answer or
// after the handshake, portal entry stays; a prompt naming a portal still
// shows the sign-in form.
#include <QtTest>

#include "main_window_fixture.h"

class QorVqUITestProbe {
public:
    static int handshakeStep(QorVqUI &w) { return w.m_nHandshakeStep; }
    static int state(QorVqUI &w) { return w.m_nDisplayState; }
};

using mwtest::MainWindowRig;
using Probe = QorVqUITestProbe;

namespace {

// A credential prompt as the agent relays it; server empty: no portal named.
QString Prompt(const QString &server) {
    return QStringLiteral("<response><type>user_credential</type><error></error><server>") + server +
           QStringLiteral(
               "</server><auth-message>Enter login credentials</auth-message><username-label>Username"
               "</username-label><password-label>Password</password-label><username-type>"
               "</username-type><user-name></user-name><gateway></gateway><portal-status>Connecting"
               "</portal-status><last-url>") +
           server +
           QStringLiteral(
               "</last-url><disable>no</disable><on-demand>no</on-demand>"
               "<qor-fips-initialization-status>0</qor-fips-initialization-status></response>");
}

}  // namespace

class TestMainWindowStartupPrompt : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        if (!MainWindowRig::prepareSuite(50))
            QSKIP("needs the test user and the style sheets");
    }

    void promptAtStart_data() {
        QTest::addColumn<QStringList>("lastState");  // the agent's answers to "retrieve-last-state"
        QTest::addColumn<QStringList>("inStep");     // pushed once "retrieve-last-state" has come
        QTest::addColumn<QStringList>("after");      // pushed after the handshake
        QTest::addColumn<int>("view");
        const QString none = Prompt(QString());
        const QString idle = mwtest::Status(QStringLiteral("Disconnected"), QString(), false);
        QTest::newRow("the prompt as the last state")
            << QStringList{none} << QStringList{} << QStringList{} << int(DISPLAY_PORTAL_ENTRY);
        QTest::newRow("the prompt after the handshake")
            << QStringList{idle} << QStringList{} << QStringList{none} << int(DISPLAY_PORTAL_ENTRY);
        QTest::newRow("the prompt pushed before the answer, the answer the prompt")
            << QStringList{} << QStringList{none, none} << QStringList{} << int(DISPLAY_PORTAL_ENTRY);
        QTest::newRow("a prompt naming a portal")
            << QStringList{idle} << QStringList{} << QStringList{Prompt(QStringLiteral("vpn.example.com"))}
            << int(DISPLAY_SIGN_IN);
    }
    void promptAtStart() {
        QFETCH(QStringList, lastState);
        QFETCH(QStringList, inStep);
        QFETCH(QStringList, after);
        QFETCH(int, view);
        MainWindowRig rig;
        QVERIFY(rig.start(mwtest::Config(QString(), false), lastState));
        QorVqUI &w = *rig.window;
        QVERIFY(rig.waitRequest("retrieve-last-state"));
        for (const QString &text : inStep)
            QVERIFY(rig.push(text));
        QVERIFY(rig.waitHandshakeDone());
        QVERIFY(rig.roundTrip());
        QCOMPARE(Probe::state(w), int(DISPLAY_PORTAL_ENTRY));
        for (const QString &text : after)
            QVERIFY(rig.push(text));
        QVERIFY(rig.roundTrip());
        QCOMPARE(Probe::state(w), view);
        QVERIFY(w.isVisible());
    }
};

QTEST_MAIN(TestMainWindowStartupPrompt)
#include "test_main_window_startup_prompt.moc"
