// The handshake's command objects against the fake agent: the general
// command's request texts (values escaped once) and its reply reader, and the
// init command's "retrieve-last-state" with its judgement of the first
// replayed message.
#include <QSignalSpy>
#include <QtTest>

#include "QorVqUICmdGeneral.h"
#include "QorVqUICmdInit.h"
#include "cmd_suite.h"
#include "gui_test_util.h"

// Checks what two commands write to the agent and how they read what comes back. Both objects are
// built in makeCommands and share the suite's link, whose agent records requests and whose status
// model receives values from replies. Requests are compared as whole texts, so a change in element
// order or escaping fails a row. Most replies go straight into the handlers; two tests connect the
// socket's dataReceived signal themselves and wait for answers the agent was given in advance. The
// enum is declared as a metatype here because a test table uses it as a column type.
Q_DECLARE_METATYPE(GeneralCmdType)

namespace {

using qorguitest::Req;
using qorguitest::Uid;

// Fills the three fields that the rows vary; everything else in the struct keeps what default
// construction gives it.
GeneralCmdArgs Args(const QString &name, qint32 ssl, bool accept) {
    GeneralCmdArgs a;
    a.name = name;
    a.useSslTunnel = ssl;
    a.accept = accept;
    return a;
}

}  // namespace

// Pairs table functions with the slots that run them, once per row. Cases that need an object
// without a link build a local one and leave the two shared commands alone.
class TestCmdGeneral : public CmdSuite {
    Q_OBJECT
private:
    // Both pointers are filled by makeCommands before a test uses them; no test checks them for
    // null.
    QorVqUICmdGeneral *m_general = nullptr;
    QorVqUICmdInit *m_init = nullptr;

protected:
    // Both commands are added to the same link, so a test that counts the agent's requests must
    // trigger only the command it is about.
    void makeCommands() override {
        m_general = add(new QorVqUICmdGeneral);
        m_init = add(new QorVqUICmdInit);
    }

private Q_SLOTS:

    // What reaches the agent, byte for byte.
    void generalRequests_data() {
        // Typed as the enum, not as int, so the fetch in generalRequests must name the same type.
        QTest::addColumn<GeneralCmdType>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("ssl");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("expected");
        // Name, tunnel and accept are all given values here, and none of them may appear in the
        // request.
        QTest::newRow("refresh") << GENERAL_REFRESH_CONFIGURATION << "ignored" << 1 << true
                                 << Req("refresh-configuration");
        QTest::newRow("get_config") << GENERAL_GET_CONFIG << "" << 0 << false << Req("get_config");
        QTest::newRow("preferred gateway") << GENERAL_SET_PREFERRED_GATEWAY << "gw-east" << 0 << false
                                           << Req("set-preferred-gateway", "<name>gw-east</name>");
        // Clearing the preferred gateway is said with an empty name element. Leaving the element
        // out would give a different request, so an empty name must not be treated as no name.
        QTest::newRow("preferred gateway removed") << GENERAL_SET_PREFERRED_GATEWAY << "" << 0 << false
                                                   << Req("set-preferred-gateway", "<name></name>");
        // The ending is already an entity and must become &amp;amp;, while R&D becomes R&amp;D.
        // That holds only if the name is escaped exactly once on its way into the request.
        QTest::newRow("gateway name escaped once")
            << GENERAL_SET_PREFERRED_GATEWAY << "R&D <\"east\"> 'x' &amp;" << 0 << false
            << Req("set-preferred-gateway",
                   "<name>R&amp;D &lt;&quot;east&quot;&gt; &apos;x&apos; &amp;amp;</name>");
        // Anything but 0 counts as yes: this row and the next two try 1, 7 and -1. Comparing with
        // 1 would break the other two.
        QTest::newRow("ssl 1") << GENERAL_SET_CONFIG << "" << 1 << false
                               << Req("set_config", "<use-ssl-tunnel>yes</use-ssl-tunnel>");
        QTest::newRow("ssl 7") << GENERAL_SET_CONFIG << "" << 7 << false
                               << Req("set_config", "<use-ssl-tunnel>yes</use-ssl-tunnel>");
        QTest::newRow("ssl -1") << GENERAL_SET_CONFIG << "" << -1 << false
                                << Req("set_config", "<use-ssl-tunnel>yes</use-ssl-tunnel>");
        // Accept is true here while the answer must be no, so the tunnel setting cannot have been
        // taken from the wrong field.
        QTest::newRow("ssl 0") << GENERAL_SET_CONFIG << "" << 0 << true
                               << Req("set_config", "<use-ssl-tunnel>no</use-ssl-tunnel>");
        // In this row and the next the tunnel value is the opposite of accept, 0 with true and 1
        // with false, which shows that the answer follows accept alone.
        QTest::newRow("mandate yes") << GENERAL_FED_MANDATE_ACCEPT << "" << 0 << true
                                     << Req("fed-mandate-accept", "<accept>yes</accept>");
        QTest::newRow("mandate no") << GENERAL_FED_MANDATE_ACCEPT << "" << 1 << false
                                    << Req("fed-mandate-accept", "<accept>no</accept>");
        // Index values without a request text of their own still give a well-formed but empty
        // request. The name, tunnel and accept values set here must not leak into it.
        QTest::newRow("start-gui bare") << GENERAL_START_GUI << "x" << 1 << true << "<request></request>";
        QTest::newRow("saml-response bare")
            << GENERAL_SAML_RESPONSE << "" << 0 << false << "<request></request>";
        QTest::newRow("allow-extend-session bare")
            << GENERAL_ALLOW_EXTEND_SESSION << "" << 0 << false << "<request></request>";
        // An index past the last known value must be caught before any lookup and treated like the
        // ones without a text.
        QTest::newRow("beyond the table")
            << static_cast<GeneralCmdType>(42) << "" << 0 << false << "<request></request>";
    }
    // Takes each row through building and sending, so the two paths cannot drift apart.
    void generalRequests() {
        QFETCH(GeneralCmdType, index);
        QFETCH(QString, name);
        QFETCH(int, ssl);
        QFETCH(bool, accept);
        QFETCH(QString, expected);
        // Building has no effect on the later send: the arguments are made anew and the same text
        // is expected again from the agent.
        QCOMPARE(m_general->buildGeneralRequest(index, Args(name, ssl, accept)), expected);
        QVERIFY(m_general->sendCmd(index, Args(name, ssl, accept)));
        // A true result from sendCmd only tells that the text was written. The agent gets it
        // through the socket later, so the test waits before reading the list.
        QVERIFY(m_link->agent.waitForRequests(1));
        QCOMPARE(m_link->agent.requests(), QStringList{expected});
    }

    // This slot writes the full session request by itself. Sending the matching index through
    // sendCmd gives the bare request instead, as the table above shows, so the two are not
    // interchangeable.
    void sessionExtensionRequest() {
        m_general->onRequestSessionExtension();
        QVERIFY(m_link->agent.waitForRequests(1));
        QCOMPARE(m_link->agent.requests(), QStringList{Req("allow-extend-session")});
    }

    // Nothing written: false, and nothing is emitted or thrown.
    void sendWithoutSocket() {
        // Never added to the link, so sendCmd must report false to its caller.
        QorVqUICmdGeneral lone;
        QVERIFY(!lone.sendCmd(GENERAL_GET_CONFIG, GeneralCmdArgs()));
        lone.onRequestSessionExtension();
        QorVqUICmdInit init;
        // Neither this call nor the slot above returns anything, so their failure is visible only
        // in what the agent did not get.
        init.vqInitialize();
        // The one connection is the suite's own link; a command without a link must not open
        // another.
        QCOMPARE(m_link->agent.connectionCount(), 1);
        QVERIFY(m_link->agent.requests().isEmpty());
    }

    // The agent's get_config answer travels the link and reaches the status
    // manager before firstGetConfigRcvd, so its slot sees the new values.
    void getConfigRoundTrip() {
        // The answer is keyed by the request type, so it is sent only once the get_config request
        // has arrived.
        m_link->agent.setReplies(
            "get_config", {"<response><type>get_config</type><on-demand>no</on-demand>"
                           "<last-url>portal.example.test</last-url><disable-allowed>yes</disable-allowed>"
                           "</response>"});
        // This connection brings the agent's answer into the general reader; the test does not
        // call the handler itself.
        connect(&m_link->socket, &QorVqUISocket::dataReceived, m_general,
                &QorVqUICmdGeneral::HandleGeneralRespFromVqA);
        QString urlSeen;
        // Starts as true because the answer says no. If the slot never ran or read an old value of
        // true, the later check would fail.
        bool onDemandSeen = true;
        // Reads the status model inside the slot, since a look after the round trip could not tell
        // whether the values were stored before or after the signal.
        connect(m_general, &QorVqUICmdGeneral::firstGetConfigRcvd, this, [&] {
            urlSeen = m_link->status.getLastUrl();
            onDemandSeen = m_link->status.isOnDemand();
        });
        // Connected after the lambda. Qt calls slots in the order they were connected, so a count
        // of 1 means the lambda has already stored what it saw.
        QSignalSpy first(m_general, &QorVqUICmdGeneral::firstGetConfigRcvd);
        QVERIFY(m_general->sendCmd(GENERAL_GET_CONFIG, GeneralCmdArgs()));
        // Runs the event loop until the count is reached, because the answer comes back through
        // the socket after sendCmd has returned.
        QTRY_COMPARE(first.count(), 1);
        QCOMPARE(urlSeen, QStringLiteral("portal.example.test"));
        QVERIFY(!onDemandSeen);
        QVERIFY(m_link->status.getConfig().disableAllowed);
    }

    // Reply texts to signals: which fires, and with what.
    void generalReplies_data() {
        // The allow column matters only for rows that expect the extend signal; elsewhere it is a
        // filler.
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("signal");  // "" for none
        QTest::addColumn<bool>("allow");
        QTest::addColumn<QString>("text");  // notification, or the user name afterwards
        // This message has request as its root where others have response. The reader accepts both
        // and decides by the type element.
        QTest::newRow("start-gui") << "<request><type>start-gui</type></request>"
                                   << "start" << false << "";
        // With both names present the SAML one is taken, and it is stored decoded, as al&ice.
        QTest::newRow("saml both names")
            << "<request><uid>1</uid><type>saml-response</type><saml-username>al&amp;ice</saml-username>"
               "<cas-username>bob</cas-username></request>"
            << "saml" << false << "al&ice";
        // An empty element counts as missing, so the second name is used and the user name is not
        // wiped.
        QTest::newRow("saml empty saml name uses cas")
            << "<request><type>saml-response</type><saml-username></saml-username>"
               "<cas-username>bob</cas-username></request>"
            << "saml" << false << "bob";
        // The signal is sent even without a name, and the stored user name stays as the test set
        // it.
        QTest::newRow("saml no names") << "<request><type>saml-response</type></request>"
                                       << "saml" << false << "before";
        QTest::newRow("extend yes") << "<response><type>allow-extend-session</type>"
                                       "<allow-extend-session>yes</allow-extend-session></response>"
                                    << "extend" << true << "";
        QTest::newRow("extend no with notice")
            << "<response><type>allow-extend-session</type><allow-extend-session>no</allow-extend-session>"
               "<error-must-show>Session ends at 5 &lt;pm&gt;</error-must-show></response>"
            << "extend" << false << "Session ends at 5 <pm>";
        // Only the exact lower-case yes grants the extension. Here and in the next row other
        // spellings give false, yet the signal is still sent.
        QTest::newRow("extend Yes") << "<response><type>allow-extend-session</type>"
                                       "<allow-extend-session>Yes</allow-extend-session></response>"
                                    << "extend" << false << "";
        QTest::newRow("extend true") << "<response><type>allow-extend-session</type>"
                                        "<allow-extend-session>true</allow-extend-session></response>"
                                     << "extend" << false << "";
        // A failed setting is not reported through any of the watched signals, although the reply
        // carries an error text.
        QTest::newRow("set_config answer") << "<response><type>set_config</type><state>failed</state>"
                                              "<error>Not allowed from portal.</error></response>"
                                           << "" << false << "";
        // The class has a signal for this answer, but this reply must not raise it; the sum of
        // counts in the test below checks that.
        QTest::newRow("preferred gateway answer") << "<response><type>set-preferred-gateway</type></response>"
                                                  << "" << false << "";
        QTest::newRow("type outside the table") << "<response><type>status</type></response>"
                                                << "" << false << "";
        QTest::newRow("no type") << "<response><state>x</state></response>"
                                 << "" << false << "";
        // The type is complete but the root is never closed. The whole text must parse before its
        // type is acted on, so no start signal may come.
        QTest::newRow("not XML") << "<response><type>start-gui</type>"
                                 << "" << false << "";
    }
    void generalReplies() {
        QFETCH(QString, reply);
        QFETCH(QString, signal);
        QFETCH(bool, allow);
        QFETCH(QString, text);
        // A recognisable start value lets the row without names show that nothing was stored,
        // which an empty one could not.
        m_link->status.setUsername(QStringLiteral("before"));
        QSignalSpy start(m_general, &QorVqUICmdGeneral::startGuiFromCliRcvd);
        QSignalSpy saml(m_general, &QorVqUICmdGeneral::samlResponse);
        QSignalSpy first(m_general, &QorVqUICmdGeneral::firstGetConfigRcvd);
        QSignalSpy pref(m_general, &QorVqUICmdGeneral::preferredGwResp);
        QList<QPair<bool, QString>> extend;
        // The notice comes as a non-const reference, so it is copied into the list and stays valid
        // after the emission ends.
        connect(m_general, &QorVqUICmdGeneral::sessionExtension, this, [&](bool a, QString &n) {
            extend.append({a, n});
        });
        m_general->HandleGeneralRespFromVqA(reply);
        m_general->HandleRespFromVqA(reply);  // the base's entry reads nothing
        // The same text went in through two entries, so a second reader would raise these counts
        // to 2.
        QCOMPARE(start.count(), signal == "start" ? 1 : 0);
        QCOMPARE(saml.count(), signal == "saml" ? 1 : 0);
        QCOMPARE(extend.size(), signal == "extend" ? 1 : 0);
        // No row is a get_config answer, so both counts must be 0 in each of them.
        QCOMPARE(first.count() + pref.count(), 0);
        if (signal == "extend") {
            QCOMPARE(extend.at(0).first, allow);
            QCOMPARE(extend.at(0).second, text);
        }
        // The name is compared only for the SAML rows; for the others the text column means
        // something else or nothing.
        if (signal == "saml")
            QCOMPARE(m_link->status.getUsername(), text);
    }

    void samlWithoutStatusManager() {
        // There is no status model to store the name in, and the reader has to cope with that and
        // still emit the signal.
        QorVqUICmdGeneral lone;
        QSignalSpy saml(&lone, &QorVqUICmdGeneral::samlResponse);
        lone.HandleGeneralRespFromVqA(
            "<request><type>saml-response</type><saml-username>a</saml-username></request>");
        QCOMPARE(saml.count(), 1);
    }

    // The text is first built without sending, then compared with what really arrives, so both
    // must agree.
    void initRequest() {
        QCOMPARE(m_init->GenerateVqACommandString(), Req("retrieve-last-state"));
        m_init->vqInitialize();
        QVERIFY(m_link->agent.waitForRequests(1));
        QCOMPARE(m_link->agent.requests(), QStringList{Req("retrieve-last-state")});
    }

    // The first group lists the types that count as part of a connection under way; everything
    // else has to give false.
    void initFirstMessage_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("isConnect");
        for (const char *t : {"user_credential", "saml-pre-login", "challenge", "portal",
                              "invalid_server_cert", "invalid-gateway", "select_gateway"})
            QTest::newRow(t) << t << true;
        // The capitalised Portal shows that the comparison is case-sensitive. The last entry is an
        // empty type element, which still counts as a message; since its text cannot serve as a
        // row name, it gets one of its own.
        for (const char *t : {"status", "lock-down-notification", "Portal", "hip", "get_config", ""})
            QTest::newRow(*t ? t : "empty type") << t << false;
    }
    void initFirstMessage() {
        QFETCH(QString, type);
        QFETCH(bool, isConnect);
        // Attached before the text is handed over, because the signal is expected during the call.
        QSignalSpy spy(m_init, &QorVqUICmdInit::initialVqAResponse);
        // Spacing and entities survive: the text handed on is the one received.
        const QString msg = "<response>\n <type>" + type + "</type><error>a &amp; b</error>\n</response>";
        // One call has to give exactly one signal, for false types as well as true ones, so the
        // receiver gets an answer whichever message comes first.
        m_init->HandleRespFromVqA(msg);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), isConnect);
        // Compares the whole text with its line breaks and with &amp; still encoded. Handing on a
        // text rebuilt from the parsed document could lose either.
        QCOMPARE(spy.at(0).at(1).toString(), msg);
    }

    // A message without type or that does not parse is skipped; the next is read.
    void initSkipsUntilTyped() {
        QSignalSpy spy(m_init, &QorVqUICmdInit::initialVqAResponse);
        // The handler is fed by the socket here, so it must stay ready after a message it skips;
        // otherwise the third one would be lost.
        connect(&m_link->socket, &QorVqUISocket::dataReceived, m_init, &QorVqUICmdInit::HandleRespFromVqA);
        // One request brings three answers: the first parses but has no type, the second is cut
        // off, and only the third can be judged.
        m_link->agent.setReplies("retrieve-last-state",
                                 {"<response><state>x</state></response>", "<response><type>",
                                  "<response><type>portal</type></response>"});
        m_init->vqInitialize();
        // Waits for the first signal to arrive. The text checked below shows that it came from the
        // third answer and not from a skipped one.
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("<response><type>portal</type></response>"));
    }
};

QTEST_MAIN(TestCmdGeneral)
#include "test_cmd_general.moc"
