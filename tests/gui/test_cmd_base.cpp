// The command objects' base against the fake agent: the default request
// text, XML escaping, the send path (which fails at once while the link is
// down), and the shared command names.
#include <unistd.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include "QorVqUICmdBase.h"
#include "QorVqUICommandNames.h"
#include "cmd_suite.h"
#include "gui_test_util.h"

namespace {

// A minimal concrete command: it overrides only the reply handler, so the request text and the
// send path under test are the base's own.
class ShowCmd : public QorVqUICmdBase {
public:
    // The base copies this string into the type element, so defaultRequest sees "show" there.
    ShowCmd() { m_csRequestType = g_csShowCmd; }
    void HandleRespFromVqA(const QString &reply) override { replies << reply; }
    QorVqUISocket *socket() const { return m_pSocket; }
    QStringList replies;
};

}  // namespace

// Each test decides what the command has to send through: no socket at all, a socket that is down,
// or a connected one. The fake agent's request list and connection count then show what really
// went over the link.
class TestCmdBase : public CmdSuite {
    Q_OBJECT
private:
    ShowCmd *m_cmd = nullptr;

protected:
    void makeCommands() override { m_cmd = add(new ShowCmd, false); }
    bool linkSocketFirst() const override { return false; }  // each test links the socket itself

private Q_SLOTS:

    void defaultRequest() {
        // Taken from the running process, so the expected text holds for whichever user runs the
        // suite.
        const QString uid = QString::number(getuid());
        QCOMPARE(m_cmd->GenerateVqACommandString(), QStringLiteral("<request><type>show</type><uid>") + uid +
                                                        QStringLiteral("</uid></request>"));
        QCOMPARE(QorVqUICmdBase::getUidElement(), QStringLiteral("<uid>") + uid + QStringLiteral("</uid>"));
        QVERIFY(m_cmd->resultMessage().isEmpty());
    }

    void escapeXml_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("plain") << "abc d"
                               << "abc d";
        QTest::newRow("empty") << ""
                               << "";
        // The ampersand is the delicate one: in successive replacements it has to go first, or the
        // "&lt;" made from "<" would turn into "&amp;lt;".
        QTest::newRow("all five") << "&<>'\""
                                  << "&amp;&lt;&gt;&apos;&quot;";
        // Text that already looks like an entity is not recognised: its "&" becomes "&amp;" and
        // "amp;" follows as it was. Callers therefore pass raw text and escape it once.
        QTest::newRow("entity escaped again") << "&amp;"
                                              << "&amp;amp;";
        QTest::newRow("tag") << "</passwd><x>"
                             << "&lt;/passwd&gt;&lt;x&gt;";
        // Only the ampersand grows; the two umlauts stay characters and do not become numeric
        // references.
        QTest::newRow("non-ASCII kept")
            << QString::fromUtf8("p\u00e4ss&w\u00f6rd") << QString::fromUtf8("p\u00e4ss&amp;w\u00f6rd");
    }
    void escapeXml() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(QorVqUICmdBase::escapeXml(in), out);
    }

    void sendWithoutSocket() {
        // A failed send returns -1, while the tests below take a value above zero as success.
        QCOMPARE(m_cmd->SendCommandToVqA(m_cmd->GenerateVqACommandString()), -1);
        QCOMPARE(m_link->agent.connectionCount(), 0);
    }

    // Link down (never up, or the agent dropped it): the send fails at once,
    // writes nothing and makes no connection; once the background reconnect
    // has the link again the next send goes out unchanged.
    void sendWhileDownFailsAtOnce_data() {
        QTest::addColumn<bool>("linkedFirst");
        QTest::newRow("never connected") << false;
        QTest::newRow("agent dropped") << true;
    }
    void sendWhileDownFailsAtOnce() {
        QFETCH(bool, linkedFirst);
        m_cmd->setSocketAndStatusMgr(&m_link->socket, nullptr);
        QCOMPARE(m_cmd->socket(), &m_link->socket);
        // Watching starts before connectToVqa, yet the count is still 0 after the refused send in
        // both rows: a direct connect does not raise connectionEstablished, so the wait further
        // down sees the background reconnect alone.
        QSignalSpy established(&m_link->socket, &QorVqUISocket::connectionEstablished);
        QSignalSpy refused(&m_link->socket, &QorVqUISocket::sendRefused);
        if (linkedFirst) {
            QVERIFY(m_link->socket.connectToVqa());
            // Both waits matter: the agent needs a client before it can drop one, and the socket
            // has to notice the loss before the send, or it would still count as connected.
            QTRY_VERIFY(m_link->agent.hasClient());
            m_link->agent.dropClient();
            QTRY_VERIFY(!m_link->socket.isConnected());
        }
        // Taken after the drop, so one comparison serves both rows, whether or not there was an
        // earlier connection.
        const int connections = m_link->agent.connectionCount();
        const QString req = m_cmd->GenerateVqACommandString();
        QElapsedTimer t;
        t.start();
        QCOMPARE(m_cmd->SendCommandToVqA(req), -1);
        // The bound tells an immediate refusal from a send that blocks while it tries to connect.
        QVERIFY2(t.elapsed() < 200, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(refused.count(), 1);
        QCOMPARE(established.count(), 0);
        QCOMPARE(m_link->agent.connectionCount(), connections);
        if (!linkedFirst)
            return;  // nothing was ever up: nothing reconnects
        QVERIFY(established.wait(5000));
        QVERIFY(m_cmd->SendCommandToVqA(req) > 0);
        QVERIFY(m_link->agent.waitForRequests(1));
        // The same text was refused once before, so a single entry also shows that the refused
        // request was not queued and sent after the reconnect.
        QCOMPARE(m_link->agent.requests(), QStringList{req});
    }

    // A connected link is used as it is.
    void sendWhileConnected() {
        m_cmd->setSocketAndStatusMgr(&m_link->socket, nullptr);
        QVERIFY(m_link->socket.connectToVqa());
        // Created once the link is up, so it would count only a reconnect caused by the two sends.
        QSignalSpy established(&m_link->socket, &QorVqUISocket::connectionEstablished);
        QVERIFY(m_cmd->SendCommandToVqA("<request><type>show</type></request>") > 0);
        QVERIFY(m_cmd->SendCommandToVqA(m_cmd->GenerateVqACommandString()) > 0);
        QVERIFY(m_link->agent.waitForRequests(2));
        QCOMPARE(established.count(), 0);
        QCOMPARE(m_link->agent.connectionCount(), 1);
    }

    // Quitting while the link is down: nothing is sent.
    void sendWhileQuitting() {
        m_cmd->setSocketAndStatusMgr(&m_link->socket, nullptr);
        qorSetQuitRequested(true);
        const int rc = m_cmd->SendCommandToVqA(m_cmd->GenerateVqACommandString());
        // Lowered before the result is compared, because a failing QCOMPARE returns from the
        // function at once and would leave the flag raised for later tests.
        qorSetQuitRequested(false);
        QCOMPARE(rc, -1);
        // The link keeps its order: a request sent now arrives after any
        // the quitting send let through.
        QVERIFY(m_link->socket.connectToVqa());
        const QString probe = m_cmd->GenerateVqACommandString();
        QVERIFY(m_cmd->SendCommandToVqA(probe) > 0);
        QCOMPARE(m_link->received(1), QStringList{probe});
    }

    void commandNames() {
        // Paired with values by position, and the loop runs to the length of values, so both lists
        // have to grow together and in the same order.
        const QString names[] = {g_csVqaHost,       g_csClearCmd,
                                 g_csCollectLogCmd, g_csConnectCmd,
                                 g_csDisableCmd,    g_csDisconnectCmd,
                                 g_csHelpCmd,       g_csImportCertCmd,
                                 g_csQuitCmd,       g_csRediscoveryCmd,
                                 g_csResubmitCmd,   g_csSetCmd,
                                 g_csShowCmd,       g_csRetrieveLastStateCmd,
                                 g_csWelcomePageCmd};
        const char *values[] = {"127.0.0.1",   "clear",
                                "collect-log", "connect",
                                "disable",     "disconnect",
                                "help",        "import-certificate",
                                "quit",        "rediscovery",
                                "resubmit",    "set",
                                "show",        "retrieve-last-state",
                                "show"};
        for (size_t i = 0; i < sizeof(values) / sizeof(values[0]); ++i)
            QCOMPARE(names[i], QString::fromLatin1(values[i]));
        // Only the scheme and the path are pinned. Plain http matters, since a captive portal can
        // answer such a request with its own page, which TLS would prevent.
        QVERIFY(g_csCaptivePortalUrl.startsWith("http://"));
        QVERIFY(g_csCaptivePortalUrl.endsWith("/hotspot-detect.html"));
    }
};

QTEST_MAIN(TestCmdBase)
#include "test_cmd_base.moc"
