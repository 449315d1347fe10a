// The clear (sign-out) and set (log level) commands against the fake agent:
// the confirmation round trip with the agent's own replies, a declined
// confirmation asking again, every clear state the agent sends (only
// "success" is success), the SAML logout answer, and the log-level requests
// and replies.
#include <QSignalSpy>
#include <QWebView>
#include <QtTest>

#include "QorVqUICmdClear.h"
#include "QorVqUICmdSet.h"
#include "cmd_suite.h"
#include "gui_test_util.h"

using qorguitest::Req;

namespace {

// The agent's clear replies, as respondClearToUI builds them.
QString AgentClear(const char *type, const char *state, const char *prompt, const char *error) {
    // The four-argument form of arg() fills the places in one pass, so a percent sign in a value
    // is not taken for a place. Values go in unescaped and must be fit for XML. An empty one gives
    // an empty element, so rows that need an element to be absent write out their reply by hand.
    return QStringLiteral(
               "<response><type>%1</type><state>%2</state><prompt>%3</prompt><error>%4</error></response>")
        .arg(type, state, prompt, error);
}

// Holds no character that XML would need escaped, so the same text serves in the reply and as the
// expected signal argument.
const char kPrompt[] = "This action will clear the saved credentials from Corvane.Do you want to continue?";

}  // namespace

// Two commands share one link. The round trip runs through the agent and back into the clear
// command; most reply tests hand the text straight to HandleRespFromVqA, which keeps the agent's
// request list free for what the command itself sends. Where nothing should be sent, a request
// from the other command acts as a marker.
class TestCmdClearSet : public CmdSuite {
    Q_OBJECT
private:
    QorVqUICmdClear *m_clear = nullptr;
    QorVqUICmdSet *m_set = nullptr;

protected:
    void makeCommands() override {
        m_clear = add(new QorVqUICmdClear);
        m_set = add(new QorVqUICmdSet);
        // Closes the loop for the clear command: what the agent answers reaches its handler. The
        // set command's replies are passed in directly by its tests.
        connect(&m_link->socket, &QorVqUISocket::dataReceived, m_clear, &QorVqUICmdClear::HandleRespFromVqA);
    }

private Q_SLOTS:

    // Sign out, the agent asks, the user accepts: the second request is confirmed.
    void confirmedRoundTrip() {
        // The answer has to be in place before the request goes out, as the agent replies from
        // this list.
        m_link->agent.setReplies("clear", {AgentClear("confirm-required", "", kPrompt, "")});
        QSignalSpy confirm(m_clear, &QorVqUICmdClear::clearCredentialsConfirm);
        QSignalSpy result(m_clear, &QorVqUICmdClear::clearCredentialsResult);
        m_clear->sendClear();
        QVERIFY(confirm.wait(5000));
        QCOMPARE(confirm.at(0).at(0).toString(), QString::fromLatin1(kPrompt));
        // The flag goes up when the question arrives, not when the user answers. Accepting is
        // therefore just another sendClear, and declining has to take the flag down.
        QVERIFY(m_clear->isConfirmed());

        // Replaces the earlier answer; otherwise the confirmed request would be met with the
        // question again.
        m_link->agent.setReplies("clear", {AgentClear("clear", "success", "", "")});
        m_clear->sendClear();
        QVERIFY(result.wait(5000));
        // Both requests come from the same sendClear call; the pending confirmation alone adds the
        // confirmed element to the second.
        QCOMPARE(m_link->agent.requests(),
                 (QStringList{Req("clear"), Req("clear", "<confirmed>yes</confirmed>")}));
        QCOMPARE(result.at(0).at(0).toBool(), true);
        QCOMPARE(result.at(0).at(1).toString(),
                 QStringLiteral("Saved user credentials removed successfully."));
        // Success ends the confirmation, so the next sign-out starts with a plain request and is
        // asked about again.
        QVERIFY(!m_clear->isConfirmed());
        QCOMPARE(m_clear->GenerateVqACommandString(), Req("clear"));
    }

    // The user declined: the main window resets the flag and the next sign-out asks again.
    void declinedAsksAgain() {
        // Handed over directly, so the agent has seen no request yet and the one received below
        // must be the new sign-out.
        m_clear->HandleRespFromVqA(AgentClear("confirm-required", "", kPrompt, ""));
        QCOMPARE(m_clear->GenerateVqACommandString(), Req("clear", "<confirmed>yes</confirmed>"));
        m_clear->setConfirmed(false);
        m_clear->sendClear();
        QCOMPARE(m_link->received(1), QStringList{Req("clear")});
    }

    void clearReplies_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("confirmedAfter");
        QTest::newRow("success") << AgentClear("clear", "success", "", "") << true
                                 << "Saved user credentials removed successfully." << false;
        // A failure leaves the pending confirmation up, as the last column shows, so a retry goes
        // out as confirmed.
        QTest::newRow("failed cannot delete") << AgentClear("clear", "failed", "", "Cannot delete") << false
                                              << "Clear is fail with error Cannot delete" << true;
        // With no error element the message stops after "error " and its trailing space; nothing
        // from an earlier reply fills the gap.
        QTest::newRow("failed without error")
            << "<response><type>clear</type><state>failed</state></response>" << false
            << "Clear is fail with error " << true;
        QTest::newRow("cannot delete state")
            << "<response><type>clear</type><state>cannot delete</state></response>" << false
            << "Clear is fail with error " << true;
        // The state only decides between success and failure. The message quotes the error
        // element, not the state.
        QTest::newRow("signout disabled")
            << AgentClear("clear", "signout disabled", "", "Signout is not enabled") << false
            << "Clear is fail with error Signout is not enabled" << true;
        QTest::newRow("unknown state")
            << AgentClear("clear", "later", "", "") << false << "Clear is fail with error " << true;
        // A reply of the right type without a state still gives a result, with a text of its own,
        // so the sign-out does not end in silence.
        QTest::newRow("no state") << "<response><type>clear</type></response>" << false
                                  << "Cannot find state in response from VqA." << true;
    }
    // Each after a success and with the confirmation pending: never the old result.
    void clearReplies() {
        QFETCH(QString, reply);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        QFETCH(bool, confirmedAfter);
        // The success leaves a good result behind that a careless handler could report again. It
        // also takes the confirmation down, so the flag is raised afterwards, and the spy comes
        // last to count the tested reply alone.
        m_clear->HandleRespFromVqA(AgentClear("clear", "success", "", ""));
        m_clear->setConfirmed(true);
        QSignalSpy result(m_clear, &QorVqUICmdClear::clearCredentialsResult);
        m_clear->HandleRespFromVqA(reply);
        QCOMPARE(result.count(), 1);
        QCOMPARE(result.at(0).at(0).toBool(), ok);
        QCOMPARE(result.at(0).at(1).toString(), message);
        QCOMPARE(m_clear->isConfirmed(), confirmedAfter);
    }

    void otherMessagesEmitNothing() {
        QSignalSpy result(m_clear, &QorVqUICmdClear::clearCredentialsResult);
        QSignalSpy confirm(m_clear, &QorVqUICmdClear::clearCredentialsConfirm);
        // No type, another command's type and broken XML, in that order. The first two carry a
        // success state, so they show that the type is checked before the state is believed.
        m_clear->HandleRespFromVqA("<response><state>success</state></response>");
        m_clear->HandleRespFromVqA("<response><type>status</type><state>success</state></response>");
        m_clear->HandleRespFromVqA("<response><type>clear</type");
        QCOMPARE(result.count() + confirm.count(), 0);
    }

    void sendFailures() {
        // Objects of their own, with no socket set. The failure is signalled from inside the send
        // call, so the counts can be read without waiting.
        QorVqUICmdClear clear;
        QSignalSpy cleared(&clear, &QorVqUICmdClear::clearCredentialsResult);
        clear.sendClear();
        QCOMPARE(cleared.count(), 1);
        QCOMPARE(cleared.at(0).at(0).toBool(), false);
        QCOMPARE(cleared.at(0).at(1).toString(), QStringLiteral("Unable to send command to VqA"));
        QorVqUICmdSet set;
        QSignalSpy level(&set, &QorVqUICmdSet::setLogLevelResult);
        set.sendLogLevel(QStringLiteral("Debug"));
        QCOMPARE(level.count(), 1);
        QCOMPARE(level.at(0).at(1).toString(), QStringLiteral("Unable to send command to VqA"));
    }

    // The logout page loads in the hidden view and the answer carries the
    // agent's values back (the method escaped once).
    void samlLogoutAnswer() {
        // base64 of "<html>bye</html>" (printf '<html>bye</html>' | base64)
        const QString page64 = QStringLiteral("PGh0bWw+YnllPC9odG1sPg==");
        // The method arrives as "POST&amp;x", is parsed to "POST&x" and has to be escaped again
        // for the answer. Left raw it would break the request; escaped twice it would read
        // "POST&amp;amp;x".
        m_clear->HandleRespFromVqA("<response><type>saml-logout</type><saml-logout>" + page64 +
                                   "</saml-logout><saml-logout-method>POST&amp;x</saml-logout-method>"
                                   "<saml-logout-status>3</saml-logout-status></response>");
        QCOMPARE(m_link->received(1),
                 QStringList{"<request>" + qorguitest::Uid() +
                             "<type>saml-logout</type><saml-logout-status>3</saml-logout-status>"
                             "<saml-logout-method>POST&amp;x</saml-logout-method><saml-logout>" +
                             page64 + "</saml-logout></request>"});
        // A view exists once the page has been handled, but it must not appear on screen.
        QVERIFY(m_clear->hiddenWebView());
        QVERIFY(!m_clear->hiddenWebView()->isVisible());
        QVERIFY(m_clear->hiddenWebView()->page());
    }

    void samlLogoutDefaultsAndBrowser() {
        // Set before the reply is handled, since the handler chooses between the browser and the
        // hidden view at that moment.
        m_link->status.setDefaultBrowser(true);
        m_link->status.setUseDefaultBrowser(true);
        QSignalSpy browser(m_clear, &QorVqUICmdClear::defaultBrowserLogout);
        m_clear->HandleRespFromVqA(
            "<response><type>saml-logout</type><saml-logout>YWJj</saml-logout></response>");
        QCOMPARE(browser.count(), 1);
        // Without a method element the signal carries an empty method, and the answer below sends
        // an empty element and status 0.
        QCOMPARE(browser.at(0).at(0).toString(), QString());
        // The browser gets the decoded page, "abc", while the answer to the agent carries the
        // base64 text "YWJj" as it came.
        QCOMPARE(browser.at(0).at(1).toString(), QStringLiteral("abc"));
        // The two ways exclude each other: with the page handed to the browser, no view is made.
        QVERIFY(!m_clear->hiddenWebView());
        QCOMPARE(m_link->received(1),
                 QStringList{
                     "<request>" + qorguitest::Uid() +
                     "<type>saml-logout</type><saml-logout-status>0</saml-logout-status>"
                     "<saml-logout-method></saml-logout-method><saml-logout>YWJj</saml-logout></request>"});
    }

    void samlLogoutUndecodable() {
        // "@" is outside the base64 alphabet. Such a page must lead to neither an answer nor a
        // view.
        m_clear->HandleRespFromVqA(
            "<response><type>saml-logout</type><saml-logout>@@not base64@@</saml-logout>"
            "</response>");
        // A request sent now arrives after any the reply caused.
        m_set->sendLogLevel("Debug");
        QCOMPARE(m_link->received(1), QStringList{Req("set", "<level>debug</level>")});
        QVERIFY(!m_clear->hiddenWebView());
    }

    void setRequests_data() {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("expected");  // empty: refused, nothing sent
        // The level is matched with its capital letter and sent in lower case, so "debug", the
        // very text that goes over the link, is refused as input below.
        QTest::newRow("Debug") << "Debug" << Req("set", "<level>debug</level>");
        QTest::newRow("Dump") << "Dump" << Req("set", "<level>dump</level>");
        QTest::newRow("lower case refused") << "debug"
                                            << "";
        QTest::newRow("other refused") << "Info"
                                       << "";
    }
    void setRequests() {
        QFETCH(QString, level);
        QFETCH(QString, expected);
        QSignalSpy result(m_set, &QorVqUICmdSet::setLogLevelResult);
        m_set->sendLogLevel(level);
        if (expected.isEmpty()) {
            // The refusal is signalled inside sendLogLevel, so it is there without waiting.
            QCOMPARE(result.count(), 1);
            QCOMPARE(result.at(0).at(0).toBool(), false);
            QCOMPARE(result.at(0).at(1).toString(), QStringLiteral("Unrecognized log level"));
            // A request sent now arrives after any the refusal let through.
            m_clear->sendClear();
            QCOMPARE(m_link->received(1), QStringList{Req("clear")});
        } else {
            QCOMPARE(m_link->received(1), QStringList{expected});
            // An accepted level gives no result by itself; that comes with the agent's reply.
            QCOMPARE(result.count(), 0);
        }
    }

    void setReplies_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("seen");  // "ok|message", empty: nothing
        QTest::newRow("success") << "<response><type>set</type><state>success</state></response>"
                                 << "true|";
        // The agent's text is passed on bare, with its line break and without the lead-in that the
        // clear command puts before an error.
        QTest::newRow("agent's failure")
            << "<response><type>set</type><state>failed</state><error>DebugLevel is off "
               "bound.\n</error></response>"
            << "false|DebugLevel is off bound.\n";
        QTest::newRow("failed without error") << "<response><type>set</type><state>failed</state></response>"
                                              << "false|";
        // As with clear, a state other than success counts as failure; here the message stays
        // empty.
        QTest::newRow("unknown state") << "<response><type>set</type><state>partly</state></response>"
                                       << "false|";
        QTest::newRow("no state") << "<response><type>set</type></response>"
                                  << "false|Cannot find state in response from VqA.";
        QTest::newRow("other type") << "<response><type>clear</type><state>success</state></response>"
                                    << "";
    }
    // Each after an earlier failure: only its own error text.
    void setReplies() {
        QFETCH(QString, reply);
        QFETCH(QString, seen);
        // Leaves "old" behind in the command before the listener is connected, so it is not
        // recorded itself. If the text survived, "failed without error" would yield "false|old" in
        // place of "false|".
        m_set->HandleRespFromVqA(
            "<response><type>set</type><state>failed</state><error>old</error></response>");
        QStringList got;
        connect(m_set, &QorVqUICmdSet::setLogLevelResult, this, [&](bool ok, QString msg) {
            got << QStringLiteral("%1|%2").arg(ok ? "true" : "false", msg);
        });
        m_set->HandleRespFromVqA(reply);
        // An empty column means no signal at all, which differs from "false|", a failure signalled
        // with an empty message.
        QCOMPARE(got, seen.isEmpty() ? QStringList() : QStringList{seen});
    }
};

QTEST_MAIN(TestCmdClearSet)
#include "test_cmd_clear_set.moc"
