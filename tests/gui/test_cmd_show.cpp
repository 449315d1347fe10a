// The show and resubmit command objects against the fake agent: request
// texts, the details and statistics replies, and the resubmit outcome with
// the status manager told first.
#include <QSignalSpy>
#include <QtTest>

#include "QorVqUICmdResubmitHip.h"
#include "QorVqUICmdShow.h"
#include "cmd_suite.h"
#include "gui_test_util.h"

namespace {

using qorguitest::Req;

// Reads only the first emission, so the spy must already hold one. Callers compare the count
// before they come here.
QStringList Args(const QSignalSpy &spy) {
    QStringList out;
    for (const QVariant &v : spy.at(0))
        out << v.toString();
    return out;
}

}  // namespace

// The inherited m_link carries the agent, the socket and the status manager used below. Tests
// either send through it and look at what the agent received, or hand a reply string straight to
// HandleRespFromVqA.
class TestCmdShow : public CmdSuite {
    Q_OBJECT
private:
    QorVqUICmdShow *m_show = nullptr;
    QorVqUICmdResubmitHip *m_resubmit = nullptr;

protected:
    // The tests use both pointers without a null check, so this must have run before a test body
    // starts.
    void makeCommands() override {
        m_show = add(new QorVqUICmdShow);
        m_resubmit = add(new QorVqUICmdResubmitHip);
    }

private Q_SLOTS:

    // Details and statistics are the same "show" command and differ only in the content element.
    // The builders are checked first, so a later mismatch in the agent's list points at the
    // sending or its order.
    void requests() {
        const QString details = Req("show", "<content>details</content>");
        const QString statistics = Req("show", "<content>statistics</content>");
        QCOMPARE(m_show->buildDetailsRequest(), details);
        QCOMPARE(m_show->buildStatisticsRequest(), statistics);
        QCOMPARE(m_resubmit->GenerateVqACommandString(), Req("resubmit"));
        m_show->sendShowDetails();
        m_show->sendShowStatistics();
        m_resubmit->sendResubmit();
        // The requests reach the agent through the link, so the list is read only once all three
        // have arrived.
        QVERIFY(m_link->agent.waitForRequests(3));
        QCOMPARE(m_link->agent.requests(), QStringList({details, statistics, Req("resubmit")}));
    }

    // The agent answers a show request through the link; the answer reaches the tab's signal.
    void detailsRoundTrip() {
        // The reply also holds gwname and gwdescr, which the signal does not carry, and an escaped
        // ampersand that must come out decoded.
        m_link->agent.setReplies("show",
                                 {"<response><type>details</type><ipv4>10.0.0.2</ipv4><ipv6>fd00::2</ipv6>"
                                  "<gwip>192.0.2.1</gwip><protocol>IPSec</protocol><uptime>00:01:02</uptime>"
                                  "<location>Berlin &amp; Co</location><gwname>gw.example.test</gwname>"
                                  "<gwdescr>East</gwdescr></response>"});
        // Connection and spy must both be in place before the request is sent, or the answer could
        // pass unseen.
        connect(&m_link->socket, &QorVqUISocket::dataReceived, m_show, &QorVqUICmdShow::HandleRespFromVqA);
        QSignalSpy spy(m_show, &QorVqUICmdShow::showDetails);
        m_show->sendShowDetails();
        QTRY_COMPARE(spy.count(), 1);
        // The signal has its own argument order: location comes before protocol, although the
        // reply names protocol first.
        QCOMPARE(Args(spy),
                 QStringList({"10.0.0.2", "fd00::2", "192.0.2.1", "Berlin & Co", "IPSec", "00:01:02"}));
    }

    void showReplies_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("details");     // empty: not emitted
        QTest::addColumn<QStringList>("statistics");  // empty: not emitted
        // A missing element leaves an empty string in its place, so the gateway address stays
        // third instead of moving up.
        QTest::newRow("details without ipv6")
            << "<response><type>details</type><ipv4>10.0.0.2</ipv4><gwip>g</gwip><location>l</location>"
               "<protocol>p</protocol><uptime>u</uptime></response>"
            << QStringList({"10.0.0.2", "", "g", "l", "p", "u"}) << QStringList();
        // Six empty strings make a non-empty list, so this row expects one emission. An empty
        // QStringList() would expect none.
        QTest::newRow("details all missing") << "<response><type>details</type></response>"
                                             << QStringList({"", "", "", "", "", ""}) << QStringList();
        QTest::newRow("statistics")
            << "<response><type>statistics</type><byte-in>1</byte-in><byte-out>2</byte-out>"
               "<packet-in>3</packet-in><packet-out>4</packet-out><packet-in-error>5</packet-in-error>"
               "<packet-out-error>6</packet-out-error></response>"
            << QStringList() << QStringList({"1", "2", "3", "4", "5", "6"});
        // Missing counters arrive as empty text, not as "0", and the 9 keeps its second position.
        QTest::newRow("statistics partial")
            << "<response><type>statistics</type><byte-out>9</byte-out></response>" << QStringList()
            << QStringList({"", "9", "", "", "", ""});
        // The type is matched case-sensitively: "Details" emits neither signal, even with an
        // address present.
        QTest::newRow("Details capitalised")
            << "<response><type>Details</type><ipv4>x</ipv4></response>" << QStringList() << QStringList();
        QTest::newRow("status") << "<response><type>status</type><state>Connected</state></response>"
                                << QStringList() << QStringList();
        QTest::newRow("no type") << "<response><ipv4>x</ipv4></response>" << QStringList() << QStringList();
        QTest::newRow("not XML") << "<response><type>details" << QStringList() << QStringList();
    }
    void showReplies() {
        QFETCH(QString, reply);
        QFETCH(QStringList, details);
        QFETCH(QStringList, statistics);
        QSignalSpy d(m_show, &QorVqUICmdShow::showDetails);
        QSignalSpy s(m_show, &QorVqUICmdShow::showStatistics);
        // The handler emits before it returns, so the counts can be checked at once without an
        // event loop.
        m_show->HandleRespFromVqA(reply);
        QCOMPARE(d.count(), details.isEmpty() ? 0 : 1);
        QCOMPARE(s.count(), statistics.isEmpty() ? 0 : 1);
        // Args reads the first emission, which exists only when one was expected.
        if (!details.isEmpty())
            QCOMPARE(Args(d), details);
        if (!statistics.isEmpty())
            QCOMPARE(Args(s), statistics);
    }

    // Where emitted is 0, the status and message columns are only fillers and are not compared.
    void resubmitReplies_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("emitted");
        QTest::addColumn<bool>("status");
        QTest::addColumn<QString>("message");
        // The success text is the command's own, as the reply carries no message.
        QTest::newRow("success") << "<response><type>resubmit</type><state>success</state></response>" << 1
                                 << true << "Resubmit is successful.";
        QTest::newRow("agent refusal")
            << "<response><type>resubmit</type><state>failed</state><error>This command has been disabled by "
               "the "
               "administrator. Please contact your IT administrator.</error></response>"
            << 1 << false
            << "This command has been disabled by the administrator. Please contact your IT administrator.";
        // Only the exact word "success" counts. "Success" is reported as a failure with the error
        // text, its entities decoded to "e <1>".
        QTest::newRow("Success capitalised")
            << "<response><type>resubmit</type><state>Success</state><error>e &lt;1&gt;</error></response>"
            << 1 << false << "e <1>";
        QTest::newRow("no state, error")
            << "<response><type>resubmit</type><error>why</error></response>" << 1 << false << "why";
        // A reply with neither state nor error still emits a failure with an empty message, so
        // whoever waits for a result gets one.
        QTest::newRow("no state, no error")
            << "<response><type>resubmit</type></response>" << 1 << false << "";
        QTest::newRow("other type") << "<response><type>status</type><state>success</state></response>" << 0
                                    << false << "";
        // The type element is complete, but the document is never closed, so nothing is emitted.
        QTest::newRow("not XML") << "<response><type>resubmit</type>" << 0 << false << "";
    }
    void resubmitReplies() {
        QFETCH(QString, reply);
        QFETCH(int, emitted);
        QFETCH(bool, status);
        QFETCH(QString, message);
        QSignalSpy spy(m_resubmit, &QorVqUICmdResubmitHip::resubmitHipResult);
        m_resubmit->HandleRespFromVqA(reply);
        QCOMPARE(spy.count(), emitted);
        if (emitted) {
            QCOMPARE(spy.at(0).at(0).toBool(), status);
            QCOMPARE(spy.at(0).at(1).toString(), message);
            // The stored message must equal the emitted one, for failures as well as for success.
            QCOMPARE(m_resubmit->resultMessage(), message);
        }
    }

    // The status manager sees the reply first: its quarantine notice comes
    // before the result.
    void resubmitUpdatesStatusFirst() {
        QStringList order;
        connect(&m_link->status, &QorVqUIStatusMgr::quarantineNotification, this,
                [&](const QString &m) { order << "quarantine:" + m; });
        // The bool is formatted as a number, so a success is logged as "result:1".
        connect(m_resubmit, &QorVqUICmdResubmitHip::resubmitHipResult, this,
                [&](bool ok, const QString &) { order << QString("result:%1").arg(ok); });
        // The notice travels beside a success state and does not turn the result into a failure.
        m_resubmit->HandleRespFromVqA(
            "<response><type>resubmit</type><state>success</state>"
            "<error-must-show>Host is quarantined</error-must-show></response>");
        QCOMPARE(order, QStringList({"quarantine:Host is quarantined", "result:1"}));
    }

    // Every way the send writes nothing is reported, so the button comes back.
    void resubmitSendFailure() {
        // This command is not passed through add() and has no link to write to. The failure is
        // emitted inside sendResubmit, so the count is already 1 when the call returns.
        QorVqUICmdResubmitHip lone;
        QSignalSpy spy(&lone, &QorVqUICmdResubmitHip::resubmitHipResult);
        lone.sendResubmit();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), false);
        QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("Unable to send command to VqA"));
        QCOMPARE(lone.resultMessage(), QStringLiteral("Unable to send command to VqA"));
        // A later reply replaces the message.
        lone.HandleRespFromVqA("<response><type>resubmit</type><state>success</state></response>");
        QCOMPARE(lone.resultMessage(), QStringLiteral("Resubmit is successful."));
    }

    void resubmitSentEmitsNothingUntilReply() {
        QSignalSpy spy(m_resubmit, &QorVqUICmdResubmitHip::resubmitHipResult);
        m_resubmit->sendResubmit();
        // Waiting until the agent has the request shows that the zero below follows a real send.
        QVERIFY(m_link->agent.waitForRequests(1));
        QCOMPARE(spy.count(), 0);
    }
};

QTEST_MAIN(TestCmdShow)
#include "test_cmd_show.moc"
