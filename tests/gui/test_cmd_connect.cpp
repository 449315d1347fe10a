// The connect command's requests against the fake agent: the exact text of
// every sender, the one-shot gateway, the proxy elements from the
// environment, values escaped exactly once, the cancel paths with their
// signals, and the secrets dropped once their request is built.
#include <functional>
#include <memory>

#include <QSignalSpy>
#include <QtTest>

#include "cmd_connect_fixture.h"

namespace {

// How a portal request to p.example begins while the default browser is off. The case that turns
// it on writes the elements out with 1.
const QString kP = QStringLiteral("<portal>p.example</portal><default-browser>0</default-browser>");

// One row of requestTexts: act drives a new rig, and expected holds the full request texts in
// sending order. Its length also says how many requests to collect.
struct RequestCase {
    const char *name;
    // Takes the rig as an argument because the rig is replaced for each row, after the table has
    // been built.
    std::function<void(ConnectRig &)> act;
    QStringList expected;
};

}  // namespace

// Each test works on a new ConnectRig, which holds the command, its status manager and the fake
// agent. The tests call a sender, then compare the texts that reached the agent, the signals and
// the in-progress flag. The proxy variables belong to the process, not to the rig, and so are
// cleared separately.
class TestCmdConnect : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<ConnectRig> m_rig;

private Q_SLOTS:
    void initTestCase() { QVERIFY2(ConnectRig::prepareSuite(), "runs as the test user"); }
    void init() {
        // The command remembers its mode, server and next gateway between requests, so a used rig
        // would change what the following test sends.
        m_rig.reset(new ConnectRig);
        QVERIFY(m_rig->start());
    }
    void cleanup() {
        m_rig.reset();
        // Runs after each data row too, and also after a failed one, so a proxy set by one row
        // cannot reach the next.
        ConnectRig::clearProxyEnv();
    }

    void requestTexts() {
        // Needed by the rows that spell out their request in full, without the help of ConnectReq.
        const QString U = Uid();
        const RequestCase cases[] = {
            {"portal, no gateway, manual no",
             [](ConnectRig &r) { r.cmd.connectToPortal("p.example", "", "no"); },
             {ConnectReq(kP + "<manual>no</manual>")}},
            {"empty manual is left out",
             [](ConnectRig &r) { r.cmd.connectToPortal("p.example", "", ""); },
             {ConnectReq(kP)}},
            {"default browser on",
             [](ConnectRig &r) {
                 // Has to come before the connect, which reads the setting while it builds the
                 // request.
                 r.status.setDefaultBrowser(true);
                 r.cmd.connectToPortal("p.example", "", "no");
             },
             {ConnectReq(
                 "<portal>p.example</portal><default-browser>1</default-browser><manual>no</manual>")}},
            {"gateway sent once, then credentials",
             [](ConnectRig &r) {
                 // In portal mode the gateway is used up by the request that carries it: the
                 // credentials that follow repeat the portal and the manual value, but not gw1.
                 r.cmd.connectToPortal("p.example", "gw1", "yes");
                 r.cmd.sendCredentials(true, "bob", "pw");
             },
             {ConnectReq(kP + "<gateway>gw1</gateway><manual>yes</manual>"),
              ConnectReq(kP + "<manual>yes</manual><user>bob</user><password>pw</password>")}},
            {"credential prompt names a gateway for the next request",
             [](ConnectRig &r) {
                 r.cmd.connectToPortal("p.example", "", "no");
                 // The gateway in the prompt is kept for one request. The first went out without
                 // any; the credentials then carry gwX, placed before the manual element.
                 r.cmd.HandleRespFromVqA(
                     "<response><type>user_credential</type><server>p.example</server>"
                     "<gateway>gwX</gateway></response>");
                 r.cmd.sendCredentials(true, "u", "x");
             },
             {ConnectReq(kP + "<manual>no</manual>"),
              ConnectReq(kP +
                         "<gateway>gwX</gateway><manual>no</manual><user>u</user><password>x</password>")}},
            {"gateway connect",
             [](ConnectRig &r) { r.cmd.connectToGateway("gw2", "yes"); },
             {ConnectReq("<gateway>gw2</gateway><manual>yes</manual>")}},
            {"selected gateway",
             [](ConnectRig &r) { r.cmd.connectToSelectedGateway("gw3"); },
             {ConnectReq("<gateway>gw3</gateway><manual>no</manual>")}},
            {"certificate check off keeps mode and server",
             [](ConnectRig &r) {
                 r.cmd.connectToPortal("p.example", "", "no");
                 // Sends the last connect again with the same portal and manual value; only the
                 // certificate verification differs.
                 r.cmd.reconnectWithoutCertCheck();
             },
             {ConnectReq(kP + "<manual>no</manual>"), ConnectReq(kP + "<manual>no</manual>", false)}},
            {"empty user and password are left out",
             [](ConnectRig &r) {
                 // In gateway mode the gateway is the server itself, so unlike the one-shot
                 // gateway of a portal connect it is repeated in the second request. Empty
                 // credentials add no elements, which makes both texts equal.
                 r.cmd.connectToGateway("gw2", "no");
                 r.cmd.sendCredentials(true, "", "");
             },
             {ConnectReq("<gateway>gw2</gateway><manual>no</manual>"),
              ConnectReq("<gateway>gw2</gateway><manual>no</manual>")}},
            {"values escaped exactly once",
             [](ConnectRig &r) {
                 // The portal is sent twice and reads "p&amp;q" both times, so it is kept raw and
                 // escaped anew for each request; an escaped copy would come out as "p&amp;amp;q"
                 // the second time. The password contains "&amp;" as typed text, which has to
                 // become "&amp;amp;".
                 r.cmd.connectToPortal("p&q", "g<1>", "no");
                 r.cmd.sendCredentials(true, "a<b&\"'", "<&amp;>\"'");
             },
             {ConnectReq("<portal>p&amp;q</portal><default-browser>0</default-browser>"
                         "<gateway>g&lt;1&gt;</gateway><manual>no</manual>"),
              ConnectReq("<portal>p&amp;q</portal><default-browser>0</default-browser><manual>no</manual>"
                         "<user>a&lt;b&amp;&quot;&apos;</user>"
                         "<password>&lt;&amp;amp;&gt;&quot;&apos;</password>")}},
            {"rediscovery",
             [](ConnectRig &r) { r.cmd.sendRediscovery(); },
             {"<request><type>rediscovery</type><uid>" + U + "</uid></request>"}},
            {"challenge answer",
             [](ConnectRig &r) { r.cmd.sendChallengeResponse(true, "12<&34"); },
             {"<request><uid>" + U +
              "</uid><type>challenge</type><secure-id>12&lt;&amp;34</secure-id></request>"}},
            {"change password",
             [](ConnectRig &r) { r.cmd.sendChangePassword(true, "u&<1>", "old'", "new\""); },
             {"<request><type>change-password</type><user>u&amp;&lt;1&gt;</user><password>old&apos;</"
              "password>"
              "<new-password>new&quot;</new-password><uid>" +
              U + "</uid></request>"}},
        };
        for (const RequestCase &c : cases) {
            // Replaces the rig made by init, and later the one of the previous row, so that each
            // row starts with no mode, no server and an empty request list.
            m_rig.reset(new ConnectRig);
            QVERIFY2(m_rig->start(), c.name);
            c.act(*m_rig);
            const QStringList got = m_rig->sent(c.expected.size());
            // QVERIFY2 prints just the row's name, so both lists are written out first to make a
            // difference readable.
            if (got != c.expected)
                qWarning("case '%s':\n got %s\nwant %s", c.name, qPrintable(got.join("\n     ")),
                         qPrintable(c.expected.join("\n     ")));
            QVERIFY2(got == c.expected, c.name);
        }
    }

    // The in-progress flag is raised by the senders that start an attempt.
    void inProgressRaised() {
        m_rig->cmd.connectToPortal("p.example", "", "no");
        QVERIFY(m_rig->status.isCmdInProgress());
        // Lowered by hand between the steps, so each sender has to raise it again by itself.
        m_rig->status.setCmdInProgress(false);
        m_rig->cmd.connectToGateway("gw", "no");
        QVERIFY(m_rig->status.isCmdInProgress());
        m_rig->status.setCmdInProgress(false);
        m_rig->cmd.sendRediscovery();
        QVERIFY(m_rig->status.isCmdInProgress());
        // The server name is shared by both modes: after a gateway connect getPortal returns the
        // gateway, and the rediscovery leaves it as it was.
        QCOMPARE(m_rig->cmd.getPortal(), QStringLiteral("gw"));
    }

    // HTTPS_PROXY (else https_proxy) and NO_PROXY (else no_proxy), read anew for
    // every request; "<unset>" leaves a variable unset.
    void proxyFromEnvironment_data() {
        QTest::addColumn<QString>("httpsUpper");
        QTest::addColumn<QString>("httpsLower");
        QTest::addColumn<QString>("noUpper");
        QTest::addColumn<QString>("noLower");
        QTest::addColumn<QString>("tail");
        const QString unset = QStringLiteral("<unset>");
        QTest::newRow("none") << unset << unset << unset << unset << "";
        QTest::newRow("scheme, host, port, slash") << "http://proxy.example:8080/" << unset << unset << unset
                                                   << "<proxy>https=proxy.example:8080</proxy>";
        // Without a scheme the value is passed on whole, and no "https=" is added.
        QTest::newRow("host and port unchanged")
            << "proxy.example:3128" << unset << unset << unset << "<proxy>proxy.example:3128</proxy>";
        QTest::newRow("lower case when upper unset") << unset << "https://u:p@h.example:1/" << unset << unset
                                                     << "<proxy>https=u:p@h.example:1</proxy>";
        QTest::newRow("upper wins") << "a.example:1"
                                    << "b.example:2" << unset << unset << "<proxy>a.example:1</proxy>";
        // What counts is whether the upper-case variable is set, not whether it holds text: an
        // empty one gives an empty proxy element and the lower-case value is not looked at.
        QTest::newRow("upper set but empty wins") << ""
                                                  << "b.example:2" << unset << unset << "<proxy></proxy>";
        // The cut is made at the last slash, not the first: "h.example:1/a/b" keeps
        // "h.example:1/a".
        QTest::newRow("cut before the last slash")
            << "http://h.example:1/a/b" << unset << unset << unset << "<proxy>https=h.example:1/a</proxy>";
        QTest::newRow("escaped once")
            << "http://u:p&<x@h:1/" << unset << unset << unset << "<proxy>https=u:p&amp;&lt;x@h:1</proxy>";
        QTest::newRow("bypass upper") << unset << unset << "localhost,.corp"
                                      << "other"
                                      << "<proxy-bypass>localhost,.corp</proxy-bypass>";
        QTest::newRow("bypass lower, escaped") << unset << unset << unset << "a&b"
                                               << "<proxy-bypass>a&amp;b</proxy-bypass>";
        // With both present, the proxy stands before the bypass list.
        QTest::newRow("both") << "h:1" << unset << "x" << unset
                              << "<proxy>h:1</proxy><proxy-bypass>x</proxy-bypass>";
    }
    void proxyFromEnvironment() {
        QFETCH(QString, httpsUpper);
        QFETCH(QString, httpsLower);
        QFETCH(QString, noUpper);
        QFETCH(QString, noLower);
        QFETCH(QString, tail);
        // Leaves a variable alone for "<unset>" and does not remove it, so it relies on the
        // environment being clear when the row starts.
        const auto put = [](const char *name, const QString &v) {
            if (v != QLatin1String("<unset>"))
                qputenv(name, v.toUtf8());
        };
        put("HTTPS_PROXY", httpsUpper);
        put("https_proxy", httpsLower);
        put("NO_PROXY", noUpper);
        put("no_proxy", noLower);
        m_rig->cmd.connectToGateway("gw", "no");
        // Possible right after the call, because the request text, proxy included, is complete
        // when connectToGateway returns.
        ConnectRig::clearProxyEnv();
        m_rig->cmd.connectToGateway("gw", "no");  // read anew: now without
        const QString pcv =
            QStringLiteral("<portal-certificate-verification>yes</portal-certificate-verification>");
        // The proxy elements come last, after the certificate verification, so the request with a
        // proxy and the one without differ only in tail.
        const QString head = QStringLiteral("<request><type>connect</type><uid>") + Uid() +
                             QStringLiteral("</uid><gateway>gw</gateway><manual>no</manual>") + pcv;
        QCOMPARE(m_rig->sent(2), QStringList({head + tail + "</request>", head + "</request>"}));
    }

    // Refused prompts: the cancel request (or none), the signal (or none) and
    // the in-progress flag afterwards.
    void cancelPaths_data() {
        // The mode is 0 for no earlier connect, 1 for a portal and 2 for a gateway.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("message");  // null: no connectResult
        QTest::addColumn<bool>("inProgress");
        QTest::newRow("portal credentials") << 1 << "credentials" << CancelReq("portal-credential", "p&amp;1")
                                            << "Portal Credentials Cancelled" << false;
        QTest::newRow("gateway credentials")
            << 2 << "credentials" << CancelReq("gateway-credential", "gw&lt;2")
            << "Gateway Credentials Cancelled" << false;
        // With no earlier connect there is no server to name in a cancel request, so none is sent,
        // but the user's refusal still ends in a failed result.
        QTest::newRow("credentials, no mode")
            << 0 << "credentials" << QString() << "Server Type is not known" << false;
        QTest::newRow("challenge") << 2 << "challenge" << CancelReq("gateway-challenge", "gw&lt;2")
                                   << "Gateway Challenge Cancelled" << false;
        // A refused password change is cancelled as a credential request, having no type of its
        // own. Unlike refused credentials it gives no result and leaves the in-progress flag up.
        QTest::newRow("password change, portal")
            << 1 << "password" << CancelReq("portal-credential", "p&amp;1") << QString() << true;
        QTest::newRow("password change, gateway")
            << 2 << "password" << CancelReq("gateway-credential", "gw&lt;2") << QString() << true;
        QTest::newRow("password change, no mode") << 0 << "password" << QString() << QString() << true;
        QTest::newRow("empty selected gateway")
            << 0 << "select" << QString() << "Gateway Selection Invalid" << false;
    }
    void cancelPaths() {
        QFETCH(int, mode);
        QFETCH(QString, action);
        QFETCH(QString, request);
        QFETCH(QString, message);
        QFETCH(bool, inProgress);
        ConnectUnderTest &cmd = m_rig->cmd;
        // The mode is reached through a real connect, as the cancel request takes its type and
        // server from it. The names hold "&" and "<" to show that they are escaped there too.
        if (mode == 1)
            cmd.connectToPortal("p&1", "", "no");
        else if (mode == 2)
            cmd.connectToGateway("gw<2", "no");
        // The connect request has to arrive before the list is cleared; a late one would be taken
        // for the cancel request.
        if (mode)
            QVERIFY(m_rig->agent.waitForRequests(1));
        m_rig->agent.clearRequests();
        // Raised by hand because mode 0 has made no connect that would do it, so a lowered flag
        // afterwards is the work of the cancel path in each row.
        m_rig->status.setCmdInProgress(true);
        QSignalSpy results(&cmd, &QorVqUICmdConnect::connectResult);
        if (action == "credentials")
            cmd.sendCredentials(false, "u", "p");
        else if (action == "challenge")
            cmd.sendChallengeResponse(false, "t");
        else if (action == "password")
            cmd.sendChangePassword(false, "u", "p", "n");
        else
            cmd.connectToSelectedGateway(QString());
        QCOMPARE(m_rig->sent(request.isNull() ? 0 : 1),
                 request.isNull() ? QStringList() : QStringList{request});
        // Null and empty differ here: a null message means that no result may be signalled.
        if (message.isNull()) {
            QCOMPARE(results.count(), 0);
        } else {
            QCOMPARE(results.count(), 1);
            QCOMPARE(results.at(0).at(0).toBool(), false);
            QCOMPARE(results.at(0).at(1).toString(), message);
            // The text stays readable from the command after the signal, with the same words.
            QCOMPARE(cmd.resultMessage(), message);
        }
        QCOMPARE(m_rig->status.isCmdInProgress(), inProgress);
    }

    // The password, the new password and the challenge answer leave the
    // object once their request is built; the caller's own texts are intact.
    void secretsDropped() {
        ConnectUnderTest &cmd = m_rig->cmd;
        QString password = QStringLiteral("s3cret<");
        cmd.connectToGateway("gw", "no");
        cmd.sendCredentials(true, "bob", password);
        // The connect is entry 0 and the credentials entry 1. Checking the sent text first shows
        // that the password was dropped after its use and not before.
        QVERIFY(m_rig->sent(2).at(1).contains("<password>s3cret&lt;</password>"));
        QVERIFY(cmd.password().isEmpty());
        QCOMPARE(cmd.user(), QStringLiteral("bob"));
        // QString copies share one buffer until one of them is changed, so wiping the command's
        // copy in place without detaching would have damaged this one as well.
        QCOMPARE(password, QStringLiteral("s3cret<"));
        // A later request of the same sign-in carries no password.
        cmd.reconnectWithoutCertCheck();
        // The third request, entry 2. The search is for the bare word, so an empty password
        // element would fail it too.
        QVERIFY(!m_rig->sent(3).at(2).contains("password"));

        // Empties the list, so the password change is entry 0 again.
        m_rig->agent.clearRequests();
        const QString oldPw = QStringLiteral("old"), newPw = QStringLiteral("new");
        cmd.sendChangePassword(true, "bob", oldPw, newPw);
        QVERIFY(m_rig->sent(1).at(0).contains("<new-password>new</new-password>"));
        QVERIFY(cmd.password().isEmpty());
        QVERIFY(cmd.newPassword().isEmpty());
        QCOMPARE(oldPw + newPw, QStringLiteral("oldnew"));

        // Sending drops the password but keeps the user, so the user name is what clearCredentials
        // still has to remove here.
        cmd.sendCredentials(true, "bob", "again");
        cmd.clearCredentials();
        QVERIFY(cmd.user().isEmpty());
        QVERIFY(cmd.password().isEmpty());
    }

    void clearCredentials() {
        QSignalSpy cookies(&m_rig->cmd, &QorVqUICmdConnect::clearWebCookies);
        QSignalSpy cleared(&m_rig->status, &QorVqUIStatusMgr::accountCleared);
        // Set first, so that the empty name at the end is the result of the clearing and not the
        // starting state.
        m_rig->status.setUsername("bob");
        m_rig->cmd.clearCredentials();
        // One call reaches both sides: the command asks for the web cookies to be cleared, and the
        // status manager announces the cleared account.
        QCOMPARE(cookies.count(), 1);
        QCOMPARE(cleared.count(), 1);
        QVERIFY(m_rig->status.getUsername().isEmpty());
    }

    // Without a link nothing is written and nothing breaks.
    void sendWithoutSocket() {
        ConnectUnderTest cmd;
        QorVqUIStatusMgr status;
        // No socket, but a real status manager, which the senders still use for the browser
        // setting and the in-progress flag.
        cmd.setSocketAndStatusMgr(nullptr, &status);
        cmd.connectToPortal("p.example", "", "no");
        cmd.sendCredentials(true, "u", "pw");
        // The password goes once the request is built, even if that request could not be sent.
        QVERIFY(cmd.password().isEmpty());
        // The flag marks an attempt that was started, not a request that was delivered.
        QVERIFY(status.isCmdInProgress());
    }
};

QTEST_MAIN(TestCmdConnect)
#include "test_cmd_connect.moc"
