// The disconnect, certificate, report-and-diagnostics and welcome-page
// commands against the fake agent: their exact requests (values escaped
// once, the passcode gone once sent), the reply tables to signals, the
// certificate state machine with its prompt rule, and the welcome and help
// values the welcome-page reply writes.
#include <QSignalSpy>
#include <QtTest>

#include "ObjDB.h"
#include "QorVqUICmdCert.h"
#include "QorVqUICmdDisconnect.h"
#include "QorVqUICmdReportDiag.h"
#include "QorVqUICmdWelcomePage.h"
#include "QorVqUIGlobals.h"
#include "cmd_suite.h"
#include "gui_test_util.h"
#include "qor_alloc.h"

using qorguitest::Req;

// Exercises four command classes, with each test building its own local object instead of using
// ones shared by the suite. Calling wire joins such an object to the link, and leaving that out is
// how the failure cases get a send that cannot succeed. Most replies are passed directly to the
// handlers and the results read from signals, getters or, for the welcome page, from global
// variables. Those globals outlive the command objects, so the welcome tests first set them
// through a known reply. The certificate state is declared as a metatype for use in table columns.
Q_DECLARE_METATYPE(QorVqUICmdCert::CertState)

namespace {

// The list is inserted as it stands, so the caller must pass finished XML. Without credentials the
// element is left out entirely, which is not the same text as an empty or negative one.
QString CertSelect(bool orCredentials, const QString &list) {
    return QStringLiteral("<response><type>client-cert-select</type>") +
           (orCredentials ? QStringLiteral("<client-cert-or-credentials>yes</client-cert-or-credentials>")
                          : QString()) +
           QStringLiteral("<client-cert-list>") + list + QStringLiteral("</client-cert-list></response>");
}

// The name is not escaped here; a caller that wants an ampersand has to write it as an entity.
QString Cert(const char *name) {
    return QStringLiteral("<available-client-cert>%1</available-client-cert>").arg(name);
}

}  // namespace

// No command is kept as a member, so state such as a certificate list or a passcode cannot pass
// from one test to the next through the objects.
class TestCmdMisc : public CmdSuite {
    Q_OBJECT
private:
    // Records the certificate command's signals as short texts.
    static QStringList *Watch(QorVqUICmdCert &cmd, QObject *ctx, QStringList &seen) {
        // The lambdas write into the caller's list by reference, so the list must live as long as
        // the command can emit. The context object ends the connections when it is destroyed.
        QObject::connect(&cmd, &QorVqUICmdCert::certSelect, ctx, [&seen] { seen << "select"; });
        QObject::connect(&cmd, &QorVqUICmdCert::certPasscode, ctx, [&seen] { seen << "passcode"; });
        QObject::connect(&cmd, &QorVqUICmdCert::certSelectEmpty, ctx, [&seen] { seen << "empty"; });
        // Both values are filled in by a single arg call, so a percent sign followed by a digit in
        // the message is not taken for a placeholder.
        QObject::connect(&cmd, &QorVqUICmdCert::importCertResult, ctx, [&seen](bool ok, QString msg) {
            seen << QStringLiteral("import|%1|%2").arg(ok ? "true" : "false", msg);
        });
        return &seen;
    }

private Q_SLOTS:

    // ---- disconnect ----
    void disconnectRoundTrip() {
        // A local command goes through the whole loop first, then gets replies directly to cover
        // the cases the agent is not set up to send.
        QorVqUICmdDisconnect cmd;
        m_link->wire(cmd);
        // Needed besides the wiring for the agent's answer to reach the handler in this test. Qt
        // drops the connection when the local command is destroyed.
        connect(&m_link->socket, &QorVqUISocket::dataReceived, &cmd,
                &QorVqUICmdDisconnect::HandleRespFromVqA);
        // The agent's always-on answer.
        m_link->agent.setReplies("disconnect",
                                 {"<response><type>disconnect</type><state>disconnected</state>"
                                  "<error>It is always-on mode. Try disable instead.</error></response>"});
        // Set beforehand so that the check after the reply can show it was cleared; it would prove
        // nothing if it had been false all along.
        m_link->status.setCmdInProgress(true);
        QSignalSpy result(&cmd, &QorVqUICmdDisconnect::disconnectResult);
        cmd.sendDisconnect();
        // Runs the event loop for up to five seconds and fails the test if no result comes.
        QVERIFY(result.wait(5000));
        QCOMPARE(m_link->agent.requests(), QStringList{Req("disconnect")});
        // The state element says disconnected, but the signal carries the error text, so that is
        // what the receiver has to look at.
        QCOMPARE(result.at(0).at(0).toString(), QStringLiteral("It is always-on mode. Try disable instead."));
        QVERIFY(!m_link->status.isCmdInProgress());

        // A reply with an empty error still gives a result, with an empty text.
        cmd.HandleRespFromVqA("<response><type>disconnect</type><error></error></response>");
        cmd.HandleRespFromVqA("<response><state>disconnected</state></response>");  // no type: ignored
        cmd.HandleRespFromVqA("<response><type>status</type><error>x</error></response>");
        // Two results in all: one from the agent's answer and one from the empty error. The reply
        // without type and the status reply add nothing, even though the latter has an error
        // element.
        QCOMPARE(result.count(), 2);
        QCOMPARE(result.at(1).at(0).toString(), QString());
    }

    void disconnectSendFailure() {
        // Not wired, so the send fails and the result signal brings the local failure text in
        // place of the agent's error.
        QorVqUICmdDisconnect cmd;
        QSignalSpy result(&cmd, &QorVqUICmdDisconnect::disconnectResult);
        cmd.sendDisconnect();
        QCOMPARE(result.count(), 1);
        QCOMPARE(result.at(0).at(0).toString(), QStringLiteral("Unable to send command to VqA"));
    }

    // ---- certificate ----
    void certRequests_data() {
        // The expected column holds the complete request, so a missing or additional element fails
        // the row.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("passcode");
        QTest::addColumn<QString>("expected");
        // The source element comes first in every request, whether or not a path or passcode
        // follows.
        const QString src = QStringLiteral("<client-cert-source>UI</client-cert-source>");
        QTest::newRow("path and passcode")
            << "/home/u/cert.p12"
            << "pw"
            << Req("import-certificate", src +
                                             "<client-cert-path>/home/u/cert.p12</client-cert-path>"
                                             "<client-cert-passcode>pw</client-cert-passcode>");
        // Covers the five characters that get escaped, and ends with an existing entity to catch a
        // second pass or a skipped one. Path and passcode are both tried because each has to be
        // escaped on its own.
        QTest::newRow("both escaped once")
            << "/certs/R&D <1>.p12"
            << "a&b<c>'\"&amp;"
            << Req("import-certificate",
                   src +
                       "<client-cert-path>/certs/R&amp;D &lt;1&gt;.p12</client-cert-path>"
                       "<client-cert-passcode>a&amp;b&lt;c&gt;&apos;&quot;&amp;amp;"
                       "</client-cert-passcode>");
        // An empty passcode drops its element, so the agent is not handed an empty one.
        QTest::newRow("no passcode") << "/c.pem"
                                     << ""
                                     << Req("import-certificate",
                                            src + "<client-cert-path>/c.pem</client-cert-path>");
        // An empty path is dropped as well and only the source remains; the request is still built
        // and sent.
        QTest::newRow("neither") << ""
                                 << "" << Req("import-certificate", src);
    }
    // The request as sent; afterwards the passcode is gone and the path stays.
    void certRequests() {
        QFETCH(QString, path);
        QFETCH(QString, passcode);
        QFETCH(QString, expected);
        QorVqUICmdCert cmd;
        m_link->wire(cmd);
        cmd.setCertPath(path);
        cmd.setCertPasscode(passcode);
        // Building the text must not use up the passcode, because the send that follows is
        // expected to carry exactly the same text.
        QCOMPARE(cmd.GenerateVqACommandString(), expected);
        cmd.sendImportCertificate();
        QCOMPARE(m_link->received(1), QStringList{expected});
        // Sending is what clears the passcode. Looking for the element name catches an empty
        // leftover element too.
        QVERIFY(!cmd.GenerateVqACommandString().contains("client-cert-passcode"));
        // The path stays, so another attempt needs only a new passcode.
        QCOMPARE(cmd.getCertPath(), path);
    }

    // Shows that a failed write is reported like a failed import and that the passcode does not
    // linger for a later attempt.
    void certSendFailure() {
        QorVqUICmdCert cmd;
        QStringList seen;
        Watch(cmd, this, seen);
        // Only the passcode is set, since its removal is the point; the path has no influence on
        // the result.
        cmd.setCertPasscode(QStringLiteral("pw"));
        cmd.sendImportCertificate();
        QCOMPARE(seen, QStringList{"import|false|Unable to send command to VqA"});
        QVERIFY(!cmd.GenerateVqACommandString().contains("client-cert-passcode"));
    }

    void certMessages_data() {
        // Each row is one step of the state machine: the state before, the message, the signals it
        // gives, the state after and the certificate list that remains.
        QTest::addColumn<QorVqUICmdCert::CertState>("before");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("emitted");
        QTest::addColumn<QorVqUICmdCert::CertState>("after");
        QTest::addColumn<QStringList>("list");
        using S = QorVqUICmdCert;
        // The first name is written with an entity and must come out of the list as a&b.
        const QString two = Cert("a&amp;b") + Cert("second");
        // The number of certificates picks the next state. Two or more lead to a selection, a
        // single one goes straight to the passcode, and none at all means failure.
        QTest::newRow("two certificates") << S::NONE << CertSelect(false, two) << QStringList{"select"}
                                          << S::SELECT << QStringList{"a&b", "second"};
        QTest::newRow("one certificate") << S::NONE << CertSelect(false, Cert("only"))
                                         << QStringList{"passcode"} << S::PASSCODE << QStringList{"only"};
        QTest::newRow("none") << S::NONE << CertSelect(false, "") << QStringList{"empty"} << S::FAILED
                              << QStringList{};
        // The state becomes FAILED as in the row above, but no signal is sent, because the user
        // can still log in with credentials and needs no message about a missing certificate.
        QTest::newRow("none with credential fallback")
            << S::NONE << CertSelect(true, "") << QStringList{} << S::FAILED << QStringList{};
        // Tags with a suffix after the known name are counted, while unrelated ones are not. That
        // makes two entries and a selection; matching the exact name alone would find one and ask
        // for a passcode.
        QTest::newRow("other tags skipped, suffixed tag counts")
            << S::NONE
            << CertSelect(false, "<other>x</other>" + Cert("one") +
                                     "<available-client-cert___2>two</available-client-cert___2>")
            << QStringList{"select"} << S::SELECT << QStringList{"one", "two"};
        // A failure is not final: a new list without fallback is read as if it were the first.
        QTest::newRow("after a failure, taken up")
            << S::FAILED << CertSelect(false, Cert("x")) << QStringList{"passcode"} << S::PASSCODE
            << QStringList{"x"};
        // The agent always writes the element; empty means no fallback.
        QTest::newRow("after a failure, empty fallback element, taken up")
            << S::FAILED
            << QStringLiteral(
                   "<response><type>client-cert-select</type><client-cert-or-credentials>"
                   "</client-cert-or-credentials><client-cert-list>") +
                   Cert("x") + QStringLiteral("</client-cert-list></response>")
            << QStringList{"passcode"} << S::PASSCODE << QStringList{"x"};
        // With the fallback on offer, a list that comes after a failure is left unread, so the
        // list stays empty and no new prompt appears.
        QTest::newRow("after a failure with fallback, refused")
            << S::FAILED << CertSelect(true, Cert("x")) << QStringList{} << S::FAILED << QStringList{};
        // The state was only set by the test, so the empty list afterwards shows that the new
        // message was not read into it.
        QTest::newRow("during a selection, refused")
            << S::SELECT << CertSelect(false, Cert("x")) << QStringList{} << S::SELECT << QStringList{};
        // A missing list element is not an empty list: the state stays NONE here, while an empty
        // list gives FAILED.
        QTest::newRow("no list") << S::NONE << "<response><type>client-cert-select</type></response>"
                                 << QStringList{} << S::NONE << QStringList{};
        // Failure is recognised only by this exact spelling with a capital letter. The next two
        // rows show that any other text, or no status at all, counts as success.
        QTest::newRow("import failed") << S::PASSCODE
                                       << "<response><type>import-certificate</type><status>Failed</status>"
                                          "<error>bad passcode</error></response>"
                                       << QStringList{"import|false|Import Certificate Error: bad passcode"}
                                       << S::FAILED << QStringList{};
        QTest::newRow("import lower-case failed is success")
            << S::PASSCODE << "<response><type>import-certificate</type><status>failed</status></response>"
            << QStringList{"import|true|Import certificate is successful"} << S::SUCCESS << QStringList{};
        QTest::newRow("import without status is success")
            << S::PASSCODE << "<response><type>import-certificate</type></response>"
            << QStringList{"import|true|Import certificate is successful"} << S::SUCCESS << QStringList{};
        // The command takes this message without a signal and without a change of state.
        QTest::newRow("saml-logout") << S::PASSCODE << "<response><type>saml-logout</type></response>"
                                     << QStringList{} << S::PASSCODE << QStringList{};
        QTest::newRow("unparsable") << S::NONE << "<response><type>client-cert-select" << QStringList{}
                                    << S::NONE << QStringList{};
    }
    void certMessages() {
        QFETCH(QorVqUICmdCert::CertState, before);
        QFETCH(QString, message);
        QFETCH(QStringList, emitted);
        QFETCH(QorVqUICmdCert::CertState, after);
        QFETCH(QStringList, list);
        QorVqUICmdCert cmd;
        m_link->wire(cmd);
        // Puts the object into the starting state without any message, so the list is still empty
        // at this point.
        cmd.setCertState(before);
        QStringList seen;
        Watch(cmd, this, seen);
        cmd.HandleRespFromVqA(message);
        // The full list of records is compared, so a prompt that should have been held back fails
        // the row.
        QCOMPARE(seen, emitted);
        QCOMPARE(cmd.getCertState(), after);
        QCOMPARE(cmd.getCertList(), list);
        // A single certificate is chosen without asking, and its name becomes the path for the
        // import. Only the row with one certificate meets this condition, so the list has a first
        // entry.
        if (after == QorVqUICmdCert::PASSCODE && before == QorVqUICmdCert::NONE)
            QCOMPARE(cmd.getCertPath(), list.first());
    }

    // Walks a single object through the states in order. Later steps rely on the fallback setting
    // left by earlier ones, so they cannot be reordered freely.
    void certLoginAllowed() {
        QorVqUICmdCert cmd;
        m_link->wire(cmd);
        QVERIFY(cmd.isLoginAllowed());  // NONE
        cmd.HandleRespFromVqA(CertSelect(false, Cert("a") + Cert("b")));
        QVERIFY(!cmd.isLoginAllowed());  // SELECT
        // Needed before the next message, because a list that arrives during a selection is
        // refused.
        cmd.resetCertState();
        // An empty list with fallback gives FAILED and also sets the fallback flag, which the
        // following checks build on.
        cmd.HandleRespFromVqA(CertSelect(true, ""));
        QCOMPARE(cmd.getCertState(), QorVqUICmdCert::FAILED);
        QVERIFY(cmd.isLoginAllowed());  // FAILED with the credential fallback
        // Changes only the state; the fallback flag from the message above is still set.
        cmd.setCertState(QorVqUICmdCert::SUCCESS);
        QVERIFY(cmd.isLoginAllowed());  // SUCCESS, not connected
        // The allocator must be created before the document that uses it and destroyed after it.
        qor_allocator *alloc = qor_alloc_construct();
        {
            // The inner block ends the document's life before the allocator is destroyed. Without
            // it the destructor would run at the end of the function, after the memory source is
            // gone.
            ObjDB doc(alloc, nullptr);
            QVERIFY(doc.SetDoc("<response><type>status</type><state>Connected</state></response>"));
            m_link->status.updateStatus(doc);
        }
        qor_alloc_destruct(alloc);
        // Makes sure that the status update took effect; otherwise the next check could fail for a
        // reason unrelated to the certificate command.
        QCOMPARE(m_link->status.getState(), 7);
        QVERIFY(!cmd.isLoginAllowed());  // SUCCESS with the fallback while connected
        // A value outside the enum must not block the login, and it must be handled without
        // looking it up in a table.
        cmd.setCertState(static_cast<QorVqUICmdCert::CertState>(9));
        QVERIFY(cmd.isLoginAllowed());  // beyond the table
        // The reset has to clear the fallback flag and the list as well as the state, or the next
        // login would start with old answers.
        cmd.resetCertState();
        QCOMPARE(cmd.getCertState(), QorVqUICmdCert::NONE);
        QVERIFY(!cmd.isOrCredentials());
        QVERIFY(cmd.getCertList().isEmpty());
    }

    // ---- report and diagnostics ----
    void reportRequests_data() {
        // 0 sends a report, 1 starts the diagnostics, and anything else cancels them.
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("expected");
        // The comment element is written even though there is no comment, unlike the empty path of
        // the certificate command.
        QTest::newRow("report-issue") << 0 << Req("report-issue", "<user-comment></user-comment>");
        QTest::newRow("start-diagnostic")
            << 1
            << Req("start-diagnostic", "<user-comment></user-comment><diag-debug-log>yes</diag-debug-log>");
        QTest::newRow("cancel-diagnostic") << 2 << Req("cancel-diagnostic");
    }
    void reportRequests() {
        QFETCH(int, which);
        QFETCH(QString, expected);
        QorVqUICmdReportDiag cmd;
        m_link->wire(cmd);
        if (which == 0)
            cmd.sendReportIssue();
        else if (which == 1)
            cmd.sendStartDiagnostic();
        else
            cmd.sendCancelDiagnostic();
        QCOMPARE(m_link->received(1), QStringList{expected});
        // An unknown sub-command gives an empty text, not an empty request.
        cmd.setSubCommand(7);
        QCOMPARE(cmd.GenerateVqACommandString(), QString());
    }

    // A report that cannot go out ends at once, so the progress dialog closes.
    void reportSendFailure() {
        // Not wired, so each of the sends below fails on the spot.
        QorVqUICmdReportDiag cmd;
        QSignalSpy done(&cmd, &QorVqUICmdReportDiag::reportComplete);
        cmd.sendReportIssue();
        cmd.sendStartDiagnostic();
        QCOMPARE(done.count(), 2);
        // The local failure uses the same status, -1, as a failure reported by the agent, so a
        // receiver can treat both alike.
        QCOMPARE(done.at(1).at(0).toInt(), -1);
        QCOMPARE(done.at(1).at(1).toString(), QStringLiteral("Unable to send command to VqA"));
        // A cancel that cannot be sent stays silent: the count is still 2 afterwards.
        cmd.sendCancelDiagnostic();
        QCOMPARE(done.count(), 2);
    }

    void reportReplies_data() {
        // The third column is read from the getter and can change even when no signal is sent,
        // which is why it is checked separately.
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("seen");  // "done|status|msg" or "step|status|msg|value"; empty: nothing
        QTest::addColumn<QString>("progressMsg");
        // Status 0 ends the run, and the progress value of 100 is not part of the final signal.
        QTest::newRow("report sent") << "<response><type>report-issue</type><report-status>0</report-status>"
                                        "<report-progress>100</report-progress></response>"
                                     << "done|0|Report Sent"
                                     << "Report Sent";
        QTest::newRow("report sending")
            << "<response><type>report-issue</type><report-status>1</report-status>"
               "<report-progress>40</report-progress></response>"
            << "step|1|Sending Report...|40"
            << "Sending Report...";
        // Status 2 has no meaning for a report, though it does for diagnostics further down, so
        // the tables differ by message type. The message is replaced here, but neither signal is
        // sent.
        QTest::newRow("report status 2 unknown")
            << "<response><type>report-issue</type><report-status>2</report-status></response>"
            << ""
            << "Unkown result";
        QTest::newRow("agent's failure")
            << "<response><type>report-issue</type><report-status>-1</report-status><error-message>Error: "
               "Unable to "
               "run Report when Vq is "
               "disabled.</error-message><report-progress>0</report-progress></response>"
            << "done|-1|Error: Unable to run Report when Vq is disabled."
            << "Error: Unable to run Report when Vq is disabled.";
        // The message becomes empty when the agent sends none; the text of the earlier failure
        // must not be shown again.
        QTest::newRow("failure without text")
            << "<response><type>diagnostic-result</type><diag-status>-1</diag-status></response>"
            << "done|-1|"
            << "";
        QTest::newRow("diagnostics running") << "<response><type>diagnostic-result</type><diag-status>2</"
                                                "diag-status><diag-progress>65</diag-progress>"
                                                "</response>"
                                             << "step|2|Diagnostic tests are in progress.|65"
                                             << "Diagnostic tests are in progress.";
        // A missing status is read as 0, so this reply ends the run in the same way as an explicit
        // 0.
        QTest::newRow("diagnostics without status") << "<response><type>diagnostic-result</type></response>"
                                                    << "done|0|Report Sent"
                                                    << "Report Sent";
        QTest::newRow("status outside the table")
            << "<response><type>diagnostic-result</type><diag-status>9</diag-status></response>"
            << ""
            << "Unkown result";
        // The type is checked before the status: a report status of 0 in a foreign message neither
        // ends the run nor touches the message.
        QTest::newRow("other type")
            << "<response><type>status</type><report-status>0</report-status></response>"
            << ""
            << "before";
    }
    void reportReplies() {
        QFETCH(QString, reply);
        QFETCH(QString, seen);
        QFETCH(QString, progressMsg);
        QorVqUICmdReportDiag cmd;
        // Leaves a known message behind, so a row can show that nothing was overwritten. It is
        // sent before the handlers are connected, so its own completion signal is not recorded.
        cmd.HandleRespFromVqA(
            "<response><type>report-issue</type><report-status>-1</report-status>"
            "<error-message>before</error-message></response>");
        QStringList got;
        connect(&cmd, &QorVqUICmdReportDiag::reportComplete, this,
                [&](int status, QString msg) { got << QStringLiteral("done|%1|%2").arg(status).arg(msg); });
        // The message comes as a non-const reference and is turned into text at once, so nothing
        // refers to it after the emission.
        connect(&cmd, &QorVqUICmdReportDiag::updateProgress, this, [&](int status, QString &msg, int value) {
            got << QStringLiteral("step|%1|%2|%3").arg(status).arg(msg).arg(value);
        });
        cmd.HandleRespFromVqA(reply);
        QCOMPARE(got, seen.isEmpty() ? QStringList() : QStringList{seen});
        QCOMPARE(cmd.getProgressMessage(), progressMsg);
    }

    // ---- welcome page ----
    void welcomeRequests() {
        QorVqUICmdWelcomePage cmd;
        m_link->wire(cmd);
        const QString content = QStringLiteral("<content>welcome-page</content>");
        QVERIFY(cmd.sendCmd());
        // Any value other than 0 is written as 1, which is why 2 gives 1 in the second request
        // below. The plain send before it has no display element at all.
        cmd.sendUpdate(2);
        cmd.sendUpdate(0);
        QCOMPARE(
            m_link->received(3),
            (QStringList{Req("show", content), Req("show", content + "<display-welcome>1</display-welcome>"),
                         Req("show", content + "<display-welcome>0</display-welcome>")}));
        // Left without a link, so the send must return false.
        QorVqUICmdWelcomePage lone;
        QVERIFY(!lone.sendCmd());
    }

    void welcomeReplies_data() {
        // Four columns are compared with global variables; the last one, flag, is what the handler
        // returns.
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("allowHide");
        QTest::addColumn<QString>("welcome");  // "<null>" for a null string
        QTest::addColumn<bool>("displayWelcome");
        QTest::addColumn<QString>("help");
        QTest::addColumn<bool>("flag");
        // What the agent's showWelcomePage writes.
        QTest::newRow("agent's reply")
            << "<response><type>welcome-page</type><location>/var/log/corvane/VqWelcome.html</location>"
               "<allow-hide-welcome>1</allow-hide-welcome><display-welcome>1</display-welcome>"
               "<location-help>/var/log/corvane/VqHelp.html</location-help></response>"
            << true << "/var/log/corvane/VqWelcome.html" << true << "/var/log/corvane/VqHelp.html" << true;
        // The word NA stands for no page and gives a null string for both locations. Only the
        // capitals count, since a later row keeps na as an ordinary location. The explicit 0 turns
        // the returned flag off.
        QTest::newRow("no pages")
            << "<response><type>welcome-page</type><location>NA</location><allow-hide-welcome>0</"
               "allow-hide-welcome>"
               "<display-welcome>0</display-welcome><location-help>NA</location-help></response>"
            << false << "<null>" << false << "<null>" << false;
        // Only 1 permits hiding. The locations missing from the reply are cleared, while the
        // returned flag keeps the value from the reply before.
        QTest::newRow("allow-hide yes is not 1")
            << "<response><type>welcome-page</type><allow-hide-welcome>yes</allow-hide-welcome></response>"
            << false << "<null>" << false << "<null>" << true;
        // Without "allow-hide-welcome" hiding is not allowed, whatever else the reply holds.
        QTest::newRow("no allow-hide-welcome, the hip setting's name")
            << "<response><type>welcome-page</type><location>/w.html</location>"
               "<enable-do-not-display-this-welcome-page-again>yes</"
               "enable-do-not-display-this-welcome-page-again>"
               "<location-help>na</location-help></response>"
            << false << "/w.html" << true << "na" << true;
        QTest::newRow("allow-hide 0") << "<response><type>welcome-page</type><allow-hide-welcome>0"
                                         "</allow-hide-welcome></response>"
                                      << false << "<null>" << false << "<null>" << true;
        // An empty display element counts as not given, so the flag stays on as it was; reading it
        // as 0 would turn it off.
        QTest::newRow("agent's setting name no") << "<response><type>welcome-page</type>"
                                                    "<enable-do-not-display-this-welcome-page-again>no</"
                                                    "enable-do-not-display-this-welcome-page-again>"
                                                    "<display-welcome></display-welcome></response>"
                                                 << false << "<null>" << false << "<null>" << true;
    }
    // Each after a reply that set every value: the display flag stays unless given.
    void welcomeReplies() {
        QFETCH(QString, reply);
        QFETCH(bool, allowHide);
        QFETCH(QString, welcome);
        QFETCH(bool, displayWelcome);
        QFETCH(QString, help);
        QFETCH(bool, flag);
        QorVqUICmdWelcomePage cmd;
        // A new object that has not been given a display value returns false, so the true values
        // expected in the rows must come from a reply.
        QVERIFY(!cmd.HandleWelcomeRespFromVqA("<response><type>welcome-page</type></response>"));
        // Sets every value to something other than empty or false. A row that expects null or
        // false therefore passes only if the handler really clears it, as when /old.html has to
        // disappear.
        QVERIFY(cmd.HandleWelcomeRespFromVqA(
            "<response><type>welcome-page</type><location>/old.html</location><allow-hide-welcome>1"
            "</allow-hide-welcome><display-welcome>1</display-welcome><location-help>/h.html</location-help>"
            "</response>"));
        // The same object reads the row's reply, so a flag that is not given keeps the 1 from the
        // reply above.
        QCOMPARE(cmd.HandleWelcomeRespFromVqA(reply), flag);
        QCOMPARE(g_bAllowHideWelcome, allowHide);
        QCOMPARE(g_bDisplayWelcome, displayWelcome);
        // QString treats a null and an empty string as equal when comparing, so a null one has to
        // be asked for with isNull.
        if (welcome == QLatin1String("<null>"))
            QVERIFY(g_csWelcomeLocation.isNull());
        else
            QCOMPARE(g_csWelcomeLocation, welcome);
        if (help == QLatin1String("<null>"))
            QVERIFY(g_csHelpLocation.isNull());
        else
            QCOMPARE(g_csHelpLocation, help);
    }

    void welcomeOtherReplies() {
        QorVqUICmdWelcomePage cmd;
        // Sets the global location that the next two replies must leave alone.
        cmd.HandleRespFromVqA(
            "<response><type>welcome-page</type><location>/keep.html</location></response>");
        // Has a location too, but the type is a different one, so it must not be stored. The
        // cut-off text after it must be dropped before any value is cleared.
        cmd.HandleRespFromVqA("<response><type>help</type><location>/other.html</location></response>");
        cmd.HandleRespFromVqA("<response><type>welcome-page</type");
        QCOMPARE(g_csWelcomeLocation, QStringLiteral("/keep.html"));
    }
};

QTEST_MAIN(TestCmdMisc)
#include "test_cmd_misc.moc"
