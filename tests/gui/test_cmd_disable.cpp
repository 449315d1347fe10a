// The disable command against the fake agent: the requests of the whole flow
// (bare, reason, passcode, ticket; each value escaped once and sent only in
// its own request), the reply reader's demands and outcomes, and the secrets
// gone once their request is out.
#include <QSignalSpy>
#include <QtTest>

#include "QorVqUICmdDisable.h"
#include "cmd_suite.h"
#include "gui_test_util.h"

using qorguitest::Req;

// Drives a single disable command object, built in makeCommands and handed to the suite, from both
// sides. The request tests call its send methods and compare the whole text that arrives at the
// agent. The reply tests skip the socket and pass text straight to HandleRespFromVqA, recording
// the signals it emits. The send failure case uses a second object that is never given to the
// suite and so has no link. Each function ending in _data fills the rows for the slot of the same
// name, and its columns are fetched by name and type.
class TestCmdDisable : public CmdSuite {
    Q_OBJECT
private:
    // Set by makeCommands, which has to run before a test slot because the slots use it without a
    // null check.
    QorVqUICmdDisable *m_cmd = nullptr;

protected:
    // The pointer that add returns is kept with its concrete type, so the tests can reach the send
    // methods and signals of the disable command itself.
    void makeCommands() override { m_cmd = add(new QorVqUICmdDisable); }

private Q_SLOTS:

    // The values streamed into a row must follow the order and types of the columns. A bare string
    // literal is stored as a QString, so it fits the value column.
    void requests_data() {
        QTest::addColumn<int>("kind");  // 0 bare, 1 reason, 2 passcode, 3 ticket
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bare") << 0 << "" << Req("disable");
        QTest::newRow("reason") << 1 << "lunch break" << Req("disable", "<reason>lunch break</reason>");
        // The input already ends in an entity, which pins the escaping to exactly one pass.
        // Escaping twice would turn R&D into R&amp;amp;D, and sparing text that looks escaped
        // would leave the last part as &amp; instead of &amp;amp;.
        QTest::newRow("reason escaped once")
            << 1 << "R&D <meeting> \"x\" 'y' &amp;"
            << Req("disable",
                   "<reason>R&amp;D &lt;meeting&gt; &quot;x&quot; &apos;y&apos; &amp;amp;</reason>");
        // An empty reason leaves the element out altogether; an empty reason element would fail
        // the comparison.
        QTest::newRow("empty reason is bare") << 1 << "" << Req("disable");
        QTest::newRow("passcode") << 2 << "p&ss<1>"
                                  << Req("disable", "<passcode>p&amp;ss&lt;1&gt;</passcode>");
        // A ticket needs two elements, the kind first and the number second. The order counts
        // because the text is compared as a whole.
        QTest::newRow("ticket")
            << 3 << "12-34"
            << Req("disable", "<disable-type>ticket-validate</disable-type><ticket-num>12-34</ticket-num>");
        // A value that looks like the closing tag must stay text. Unescaped it would end the
        // element early and change the structure of the request.
        QTest::newRow("ticket escaped") << 3 << "</ticket-num>"
                                        << Req("disable",
                                               "<disable-type>ticket-validate</disable-type><ticket-num>&lt;/"
                                               "ticket-num&gt;</ticket-num>");
    }
    // Each answer goes in its own request; the next request is bare again.
    void requests() {
        QFETCH(int, kind);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // The value is passed on only for kinds 1 to 3; the bare kind ignores it.
        switch (kind) {
            case 1:
                m_cmd->sendDisableReason(value);
                break;
            case 2:
                m_cmd->sendDisablePasscode(value);
                break;
            case 3:
                m_cmd->sendDisableTicket(value);
                break;
            default:
                m_cmd->sendDisable();
                break;
        }
        // This second send carries no value of its own, so anything left over from the first one
        // would show up in its text.
        m_cmd->sendDisable();
        // Both requests are compared in order of arrival: the first holds the value, the second
        // must be bare.
        QCOMPARE(m_link->received(2), (QStringList{expected, Req("disable")}));
        // Builds the text without sending it, which shows that the object holds no answer after
        // the last send either.
        QCOMPARE(m_cmd->GenerateVqACommandString(), Req("disable"));
    }

    // Nothing written: the result signal says so and the secret is gone too.
    void sendFailure() {
        // Not passed to add, so this object has no link to write to and the send has to fail.
        QorVqUICmdDisable lone;
        // The spy must exist before the send, because the result is expected during the call and
        // is counted right after it without waiting.
        QSignalSpy result(&lone, &QorVqUICmdDisable::disableResult);
        lone.sendDisablePasscode(QStringLiteral("secret"));
        QCOMPARE(result.count(), 1);
        QCOMPARE(result.at(0).at(0).toBool(), false);
        QCOMPARE(result.at(0).at(1).toString(), QStringLiteral("Unable to send command to VqA"));
        // A bare text here proves that the passcode is dropped even when the request could not be
        // written.
        QCOMPARE(lone.GenerateVqACommandString(), Req("disable"));
    }

    // An empty signal column means that nothing may be emitted. For a ticket the fields after the
    // name are portal, number and error, so a trailing bar stands for an empty error.
    void replies_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("signal");  // expected signal and its arguments, '|' separated
        const QString head = QStringLiteral("<response><type>disable</type>");
        QTest::newRow("reason")
            << head + "<disable-type>provide-reason</disable-type><prompt>Why?</prompt></response>"
            << "reason";
        // The kind may hold several words. The passcode word comes first here and the reason still
        // wins, so the choice follows a fixed priority and not the position in the text, and only
        // one signal is sent.
        QTest::newRow("reason wins over passcode")
            << head + "<disable-type>provide-passcode provide-reason</disable-type></response>"
            << "reason";
        QTest::newRow("passcode") << head + "<disable-type>provide-passcode</disable-type></response>"
                                  << "passcode";
        QTest::newRow("ticket")
            << head +
                   "<disable-type>provide-ticket</disable-type><portal>vpn.example</portal>"
                   "<disable-request-num>4711</disable-request-num></response>"
            << "ticket|vpn.example|4711|";
        // The kind used in the ticket request also comes back as a reply. It asks for the ticket
        // again with empty portal and number, and the error text arrives decoded, with &amp;
        // turned back into &.
        QTest::newRow("ticket refused")
            << head +
                   "<disable-type>ticket-validate</disable-type><error>Bad &amp; old"
                   "</error></response>"
            << "ticket|||Bad & old";
        QTest::newRow("success") << head + "<disable-type>disable-success</disable-type></response>"
                                 << "result|true|Disable is successful.";
        QTest::newRow("fail with error")
            << head +
                   "<disable-type>disable-fail</disable-type><error>Already disconnected.</error></response>"
            << "result|false|Already disconnected.";
        // A failure is still reported when the agent gives no text; the message is then empty and
        // no default is put in.
        QTest::newRow("fail without error") << head + "<disable-type>disable-fail</disable-type></response>"
                                            << "result|false|";
        QTest::newRow("unknown kind") << head + "<disable-type>something-else</disable-type></response>"
                                      << "";
        QTest::newRow("empty kind") << head + "<disable-type></disable-type></response>"
                                    << "";
        // This message is recognised by its type alone and needs no kind.
        QTest::newRow("restored") << "<response><type>restored-from-disabled</type></response>"
                                  << "restore";
        // The kind alone would mean success, but the type is a different one, so the type must be
        // checked first.
        QTest::newRow("other type")
            << "<response><type>clear</type><disable-type>disable-success</disable-type>"
               "</response>"
            << "";
        QTest::newRow("no type") << "<response><disable-type>disable-success</disable-type></response>"
                                 << "";
        QTest::newRow("unparsable") << "<response><type>disable</type"
                                    << "";
    }
    void replies() {
        QFETCH(QString, reply);
        QFETCH(QString, signal);
        QStringList seen;
        // The reason and passcode handlers record only the name, so the prompt text they may carry
        // is not compared here.
        connect(m_cmd, &QorVqUICmdDisable::disableReason, this, [&] { seen << "reason"; });
        connect(m_cmd, &QorVqUICmdDisable::disablePasscode, this, [&] { seen << "passcode"; });
        connect(m_cmd, &QorVqUICmdDisable::disableTicket, this,
                [&](QString portal, QString num, QString err) {
                    seen << "ticket|" + portal + "|" + num + "|" + err;
                });
        connect(m_cmd, &QorVqUICmdDisable::disableResult, this, [&](bool ok, QString msg) {
            seen << QStringLiteral("result|") + (ok ? "true" : "false") + "|" + msg;
        });
        connect(m_cmd, &QorVqUICmdDisable::disableRestore, this, [&] { seen << "restore"; });
        // Called directly in the same thread, so the handlers have run by the time it returns and
        // no waiting is needed.
        m_cmd->HandleRespFromVqA(reply);
        // Comparing the whole list, not just looking for the expected entry, also catches a second
        // or an additional signal.
        QCOMPARE(seen, signal.isEmpty() ? QStringList() : QStringList{signal});
    }

    // The status model sees every disable-family message, also one that emits nothing.
    void statusModelFirst() {
        // The reply is built to ask for the opposite of the current value, so the check works from
        // either start. If it is false now, the reply says yes and the model must turn true.
        const bool before = m_link->status.isOnDemand();
        QSignalSpy result(m_cmd, &QorVqUICmdDisable::disableResult);
        m_cmd->HandleRespFromVqA(QStringLiteral("<response><type>disable</type><disable-type></disable-type>"
                                                "<on-demand>%1</on-demand></response>")
                                     .arg(before ? "no" : "yes"));
        QCOMPARE(m_link->status.isOnDemand(), !before);
        // The empty kind yields no result, yet the model above has changed, so the update cannot
        // depend on the kind being known.
        QCOMPARE(result.count(), 0);
    }
};

// Supplies main. The generated moc file is included below because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_MAIN(TestCmdDisable)
#include "test_cmd_disable.moc"
