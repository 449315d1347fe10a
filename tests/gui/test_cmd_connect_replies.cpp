// The connect command's replies and web sign-in against the fake agent: each
// sign-in reply to its signal and arguments, the choice between the embedded
// window and the default browser, the sign-in result sent back, and the
// captive-portal window with its one rediscovery per close.
#include <memory>

#include <QSignalSpy>
#include <QtTest>

#include "QorStringUtils.h"
#include "QorVqUICommandNames.h"
#include "cmd_connect_fixture.h"

namespace {

// Expected opening of the certificate message, compared byte for byte after conversion from UTF-8.
// The escapes are the invisible isolate marks U+2068 and U+2069 around the server name. A hex
// escape runs on over every hex digit that follows it, so S1 works here, while a name starting
// with a to f or a digit would be swallowed unless the literal is split. Since S1 is fixed, the
// certificate replies must name that server.
const char kCertText[] =
    "There is a problem with the security certificate, so the identity of \xe2\x81\xa8S1\xe2\x81\xa9 cannot "
    "be verified. Please "
    "contact the Help Desk for your organization to have the issue rectified. Warning: The communication "
    "with "
    "\xe2\x81\xa8S1\xe2\x81\xa9 may have been compromised. We recommend that you do not continue with this "
    "connection. Error "
    "details: ";

// Inserts the body unescaped, so callers write entities such as &amp;amp; themselves and keep the
// elements balanced.
QString Reply(const QString &body) {
    return QStringLiteral("<response>") + body + QStringLiteral("</response>");
}

QString SamlReply(const QString &extra, const QString &method = "REDIRECT",
                  const QString &request = "https://idp.example/sso") {
    return Reply("<type>saml-pre-login</type><saml-auth-method>" + method +
                 "</saml-auth-method><saml-request>" + QString::fromLatin1(request.toUtf8().toBase64()) +
                 "</saml-request>" + extra);
}

}  // namespace

// Each test feeds replies to the command, or calls its slots, and then checks two records:
// m_events, the signals in the order they were emitted, and the requests that reached the fake
// agent. Whole lists are compared, so an extra, absent or reordered signal fails as surely as a
// wrong argument.
class TestCmdConnectReplies : public QObject {
    Q_OBJECT
private:
    // Owns the command, status manager and fake agent. It is rebuilt for each test function and
    // each data row, so modes, flags and remembered names do not leak between rows.
    std::unique_ptr<ConnectRig> m_rig;
    QStringList m_events;
    // Answer given to the command when it asks whether a web window is showing.
    bool m_visible = false;

    // Every signal of the command as one line "name(arg|arg...)".
    void record() {
        // The connections made here end with the command when the rig is reset, so a new rig needs
        // record() again and no signal is logged twice.
        ConnectUnderTest *c = &m_rig->cmd;
        using C = QorVqUICmdConnect;
        // Builds one slot for two signals with the same seven arguments, differing only in the
        // name logged. Keeping the bare pointer n is fine because both callers pass string
        // literals, which live for the whole program.
        auto cred = [this](const char *n) {
            return [this, n](ServerType t, QString ut, QString s, QString u, QString m, QString ul,
                             QString pl) {
                // The six strings go into one arg() call, which replaces all the markers at once,
                // so a percent marker inside a value is not expanded again. Empty values still
                // keep their bars: type 1 with only a message gives "(1||||message||)".
                m_events << QString("%1(%2|%3|%4|%5|%6|%7|%8)").arg(n).arg(int(t)).arg(ut, s, u, m, ul, pl);
            };
        };
        connect(c, &C::collectCredential, this, cred("collectCredential"));
        connect(c, &C::authenticationFailed, this, cred("authenticationFailed"));
        connect(c, &C::changePassword, this, [this](ServerType t, QString u, QString g, QString e) {
            m_events << QString("changePassword(%1|%2|%3|%4)").arg(int(t)).arg(u, g, e);
        });
        // The bool is formatted as a number, so expected lines end in 1 or 0 and not in true or
        // false.
        connect(c, &C::serverCertConfirm, this, [this](QString m, bool ok) {
            m_events << QString("serverCertConfirm(%1|%2)").arg(m).arg(ok);
        });
        connect(c, &C::challenge, this, [this](QString m) { m_events << "challenge(" + m + ")"; });
        // Joins the names in the order received, so the expected line also checks the sorting.
        connect(c, &C::selectGateway, this,
                [this](QList<QString> l) { m_events << "selectGateway(" + QStringList(l).join('|') + ")"; });
        connect(c, &C::portalEntry, this, [this](QString p) { m_events << "portalEntry(" + p + ")"; });
        connect(c, &C::samlConnecting, this, [this]() { m_events << "samlConnecting()"; });
        connect(c, &C::samlResponse, this, [this]() { m_events << "samlResponse()"; });
        connect(c, &C::connectResult, this,
                [this](bool r, QString t) { m_events << QString("connectResult(%1|%2)").arg(r).arg(t); });
        connect(c, &C::captivePortalNotification, this,
                [this](QString n) { m_events << "captivePortalNotification(" + n + ")"; });
        connect(c, &C::showWebDialog, this, [this](int k, QString m, QString d) {
            m_events << QString("showWebDialog(%1|%2|%3)").arg(k).arg(m, d);
        });
        connect(c, &C::openDefaultBrowser, this,
                [this](QString m, QString r) { m_events << "openDefaultBrowser(" + m + "|" + r + ")"; });
        connect(c, &C::closeWebView, this, [this]() { m_events << "closeWebView()"; });
        connect(c, &C::signInCancelled, this, [this]() { m_events << "signInCancelled()"; });
        // The lambda reads m_visible at the time of the call, so a test can change it after init()
        // and still affect the next reply.
        c->setWebViewVisibleProbe([this]() { return m_visible; });
    }

private Q_SLOTS:
    // A failure in initTestCase makes Qt Test skip the remaining test functions, so nothing runs
    // against an unprepared environment.
    void initTestCase() { QVERIFY2(ConnectRig::prepareSuite(), "runs as the test user"); }
    // Qt Test calls this before every test function and every data row. Recording starts only once
    // the rig is running, so signals emitted during start() do not reach the log.
    void init() {
        m_rig.reset(new ConnectRig);
        QVERIFY(m_rig->start());
        m_events.clear();
        m_visible = false;
        record();
    }
    // Runs after failed tests too. Emptying the pointer here matters because reset(new ConnectRig)
    // builds the new rig before it deletes the old one; without this, two rigs would exist for a
    // moment.
    void cleanup() { m_rig.reset(); }

    // Each row pairs one reply with the full list of signals it must cause. An empty list demands
    // that no recorded signal is emitted at all.
    void replies_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("events");
        const QString prompt = "<username-label>User</username-label><password-label>Pass</password-label>";
        QTest::newRow("credential prompt")
            << Reply(
                   "<type>user_credential</type><auth-message>Enter "
                   "login</auth-message><server>p.example</server>"
                   "<user-name>bob</user-name><username-type>normal</username-type>" +
                   prompt)
            << QStringList{"collectCredential(1|normal|p.example|bob|Enter login|User|Pass)"};
        // The failure text is recognized although more words follow it, and the whole message is
        // passed on unchanged.
        QTest::newRow("authentication failed, more words")
            << Reply(
                   "<type>user_credential</type><auth-message>Authentication Failed. Retry</auth-message>"
                   "<server>p.example</server>" +
                   prompt)
            << QStringList{"authenticationFailed(1||p.example||Authentication Failed. Retry|User|Pass)"};
        // The comparison is case-sensitive, so this text counts as an ordinary prompt. Labels and
        // server are absent from the reply and arrive as empty strings.
        QTest::newRow("lower-case failure is a prompt")
            << Reply("<type>user_credential</type><auth-message>authentication failed</auth-message>")
            << QStringList{"collectCredential(1||||authentication failed||)"};
        // With username type cc, the cc-username element replaces user-name, so cc-bob is reported
        // and not bob. The gateway element changes neither the type nor the server, which stay 1
        // and p.
        QTest::newRow("cc user name, gateway still type 1")
            << Reply(
                   "<type>user_credential</type><username-type>cc</username-type><user-name>bob</user-name>"
                   "<cc-username>cc-bob</cc-username><gateway>gw1</gateway><server>p</server>")
            << QStringList{"collectCredential(1|cc|p|cc-bob|||)"};
        // Without cc-username the user is empty; there is no return to user-name, although bob is
        // present.
        QTest::newRow("cc without cc-username")
            << Reply(
                   "<type>invalid-gateway</type><username-type>cc</username-type><user-name>bob</user-name>"
                   "<gateway>gw1</gateway><manual>yes</manual>")
            << QStringList{"collectCredential(2|cc|gw1||||)"};
        // An invalid-gateway reply stays a credential prompt even with the exact failure text that
        // turns a user_credential reply into authenticationFailed.
        QTest::newRow("gateway prompt never failed")
            << Reply(
                   "<type>invalid-gateway</type><gateway>gw1</gateway><auth-message>Authentication Failed"
                   "</auth-message><user-name>bob</user-name>" +
                   prompt)
            << QStringList{"collectCredential(2||gw1|bob|Authentication Failed|User|Pass)"};
        // Type portal gives server type 1 and an empty gateway; the next row gives type 2 with the
        // gateway's name and, having no error element, an empty error.
        QTest::newRow("password change, portal")
            << Reply(
                   "<type>change-password</type><user-name>bob</user-name><change-password-type>portal"
                   "</change-password-type><change-password-err-msg>Too short</change-password-err-msg>")
            << QStringList{"changePassword(1|bob||Too short)"};
        QTest::newRow("password change, gateway")
            << Reply(
                   "<type>change-password</type><user-name>bob</user-name><change-password-type>gateway"
                   "</change-password-type><gateway>gw9</gateway>")
            << QStringList{"changePassword(2|bob|gw9|)"};
        QTest::newRow("password changed")
            << Reply(
                   "<type>change-password-result</type><change-password-status>success</"
                   "change-password-status>")
            << QStringList{"connectResult(1|)"};
        // Only success is reported through connectResult; this status emits nothing, not even a
        // negative result.
        QTest::newRow("password change failed")
            << Reply(
                   "<type>change-password-result</type><change-password-status>failed</"
                   "change-password-status>")
            << QStringList{};
        // Error 0 adds no wording, so the question follows directly after "details: ".
        QTest::newRow("certificate, error 0")
            << Reply(
                   "<type>invalid_server_cert</type><server>S1</server><error>0</error><can-continue>yes"
                   "</can-continue>")
            << QStringList{QString("serverCertConfirm(%1\nDo you want to continue?|1)").arg(kCertText)};
        // The value must be exactly "yes"; any other spelling, as here with a capital, forbids
        // continuing and gives 0.
        QTest::newRow("certificate, Yes is not yes")
            << Reply("<type>invalid_server_cert</type><server>S1</server><can-continue>Yes</can-continue>")
            << QStringList{QString("serverCertConfirm(%1\nDo you want to continue?|0)").arg(kCertText)};
        // An absent can-continue is not read as a refusal: the flag is 1 here, while the row above
        // gets 0 from an element that is present.
        QTest::newRow("certificate, portal setting")
            << Reply("<type>invalid_server_cert</type><server>S1</server>")
            << QStringList{QString("serverCertConfirm(%1\nDo you want to continue?|1)").arg(kCertText)};
        QTest::newRow("challenge") << Reply("<type>challenge</type><message>Enter code</message>")
                                   << QStringList{"challenge(Enter code)"};
        QTest::newRow("gateway selection failed")
            << Reply("<type>select_gateway</type><error>Gateway not found!</error>")
            << QStringList{"connectResult(0|Gateway not found!)"};
        QTest::newRow("gateway selection, by name")
            << Reply(
                   "<type>select_gateway</type><gateway-list><gateway><name>zeta</name></gateway>"
                   "<gateway><name>alpha</name></gateway><gateway><ip>10.0.0.1</ip></gateway></gateway-list>")
            << QStringList{"selectGateway(10.0.0.1|alpha|zeta)"};
        // An error takes precedence over the server: the same type without an error, in the next
        // row, gives portalEntry.
        QTest::newRow("portal error") << Reply("<type>portal</type><server>p</server><error>bad</error>")
                                      << QStringList{"connectResult(0|bad)"};
        QTest::newRow("portal entry") << Reply("<type>portal</type><server>p.example</server>")
                                      << QStringList{"portalEntry(p.example)"};
        // The XML reader decodes once; an entity written literally stays one.
        QTest::newRow("captive-portal notice, decoded once")
            << Reply(
                   "<type>lock-down-notification</type><captive-portal-detection-msg>Sign in &amp; "
                   "&lt;go&gt; &amp;amp;</captive-portal-detection-msg><captive-portal-login-url>http://l/"
                   "</captive-portal-login-url>")
            << QStringList{"captivePortalNotification(Sign in & <go> &amp;)"};
        // The redirected URL wins although it comes second in the XML, so the choice does not
        // depend on element order. These rows carry no detection message; the row above has one,
        // and there the login URL opens no window.
        QTest::newRow("captive portal, redirected url first")
            << Reply(
                   "<type>lock-down-notification</type><captive-portal-login-url>http://l/</"
                   "captive-portal-login-url>"
                   "<captive-portal-redirected-url>http://r/?t=1</captive-portal-redirected-url>")
            << QStringList{"showWebDialog(3|REDIRECT|http://r/?t=1)"};
        QTest::newRow("captive portal, login url")
            << Reply(
                   "<type>lock-down-notification</type><captive-portal-login-url>http://l/</"
                   "captive-portal-login-url>")
            << QStringList{"showWebDialog(3|REDIRECT|http://l/)"};
        // With neither URL in the reply, the window opens on the built-in address, so the dialog
        // always has a page to load in these three cases.
        QTest::newRow("captive portal, built-in page")
            << Reply("<type>lock-down-notification</type>")
            << QStringList{"showWebDialog(3|REDIRECT|" + g_csCaptivePortalUrl + ")"};
        QTest::newRow("type is case-sensitive")
            << Reply("<type>Portal</type><server>p</server>") << QStringList{};
        QTest::newRow("no type") << Reply("<server>p</server>") << QStringList{};
        // Passed without Reply() so that the closing response tag is absent. The type is readable
        // before the text breaks off, yet a reply that is not well-formed must have no effect.
        QTest::newRow("not XML") << QString("<response><type>portal</type>") << QStringList{};
    }
    // The comparison follows the call with no event loop in between, so the signals must be
    // emitted while HandleRespFromVqA is still running.
    void replies() {
        QFETCH(QString, reply);
        QFETCH(QStringList, events);
        m_rig->status.setCmdInProgress(true);
        m_rig->cmd.HandleRespFromVqA(reply);
        QCOMPARE(m_events, events);
    }

    // Modes and flags the replies leave for the next request.
    void replyState() {
        ConnectUnderTest &cmd = m_rig->cmd;
        // This first reply moves the command to gateway mode, which makes the return to mode 1 at
        // the end a real change and not a starting value.
        cmd.HandleRespFromVqA(
            Reply("<type>invalid-gateway</type><gateway>gw1</gateway><user-name>bob</user-name>"));
        QCOMPARE(cmd.mode(), 2);
        QCOMPARE(cmd.server(), QStringLiteral("gw1"));
        QCOMPARE(m_rig->status.getUsername(), QStringLiteral("bob"));
        // Raised again before each reply, since the one before has already lowered it; otherwise
        // the check after it would prove nothing.
        m_rig->status.setCmdInProgress(true);
        cmd.HandleRespFromVqA(Reply("<type>portal</type><server>p</server>"));
        QVERIFY(!m_rig->status.isCmdInProgress());
        m_rig->status.setCmdInProgress(true);
        cmd.HandleRespFromVqA(Reply("<type>select_gateway</type><error>x</error>"));
        QVERIFY(!m_rig->status.isCmdInProgress());
        // A portal prompt switches the mode back to 1 and replaces the remembered portal with the
        // server it names.
        cmd.HandleRespFromVqA(Reply("<type>user_credential</type><server>p2</server>"));
        QCOMPARE(cmd.mode(), 1);
        QCOMPARE(cmd.getPortal(), QStringLiteral("p2"));
    }

    // A certificate error code appends the library's wording; an absent
    // error keeps the last code.
    void certificateDetails() {
        QSignalSpy spy(&m_rig->cmd, &QorVqUICmdConnect::serverCertConfirm);
        m_rig->cmd.HandleRespFromVqA(
            Reply("<type>invalid_server_cert</type><server>S1</server><error>16</error>"));
        // Has neither server nor error, so S1 and code 16 must both be remembered from the reply
        // before; the loop below expects the same text for both signals.
        m_rig->cmd.HandleRespFromVqA(Reply("<type>invalid_server_cert</type>"));
        QCOMPARE(spy.count(), 2);
        // The wording is taken from the library and not copied here, so the test survives a change
        // of its text.
        const QString details = QString::fromUtf8(GetServerCertErrorMessage(16, false).GetString());
        // With an empty text the comparison would pass even if the command appended nothing.
        QVERIFY(!details.isEmpty());
        for (const auto &args : spy)
            QCOMPARE(args.at(0).toString(), kCertText + details + "\nDo you want to continue?");
    }

    // The same reply opens the built-in page when no window is showing; with one already up, a
    // repeated notice must not open or reload it.
    void captivePortalWhileVisible() {
        m_visible = true;
        m_rig->cmd.HandleRespFromVqA(Reply("<type>lock-down-notification</type>"));
        QVERIFY(m_events.isEmpty());
    }

    // Where a SAML sign-in runs.
    void webSignInChoice_data() {
        // The rows follow the decision in order. Unless saml-default-browser says yes, the window
        // is embedded. If it does, use-default-browser decides: yes opens the browser, no leaves
        // it to the status flag, and an absent element leaves it to useFallback.
        QTest::addColumn<QString>("extra");  // elements of the reply
        QTest::addColumn<bool>("useFallback");
        QTest::addColumn<bool>("flag");  // the status manager's default-browser flag
        QTest::addColumn<bool>("browser");
        // Everything else favours the browser here: the reply's second element, the fallback and
        // the flag. The explicit FALSE still wins.
        QTest::newRow("FALSE keeps embedded") << "<saml-default-browser>FALSE</saml-default-browser>"
                                                 "<use-default-browser>yes</use-default-browser>"
                                              << true << true << false;
        QTest::newRow("not wanted") << "<use-default-browser>yes</use-default-browser>" << true << true
                                    << false;
        QTest::newRow("wanted, refused") << "<saml-default-browser>yes</saml-default-browser>"
                                            "<use-default-browser>no</use-default-browser>"
                                         << false << false << false;
        // Differs from the row above only in the status flag, which overrides the reply's "no".
        QTest::newRow("wanted, refused, flag set") << "<saml-default-browser>yes</saml-default-browser>"
                                                      "<use-default-browser>no</use-default-browser>"
                                                   << false << true << true;
        // The flag starts false, so the browser can be chosen only because cas-auth raises it
        // before the choice is made. "0" counts as a refusal like "no".
        QTest::newRow("wanted, refused, cas sets flag") << "<saml-default-browser>yes</saml-default-browser>"
                                                           "<use-default-browser>0</use-default-browser>"
                                                           "<cas-auth>True</cas-auth>"
                                                        << false << false << true;
        QTest::newRow("wanted, allowed TRUE") << "<saml-default-browser>1</saml-default-browser>"
                                                 "<use-default-browser>TRUE</use-default-browser>"
                                              << false << false << true;
        // An unrecognized value is not treated as absent: the fallback is on, yet the embedded
        // window is used.
        QTest::newRow("wanted, unknown value") << "<saml-default-browser>yes</saml-default-browser>"
                                                  "<use-default-browser>maybe</use-default-browser>"
                                               << true << false << false;
        QTest::newRow("wanted, fallback on")
            << "<saml-default-browser>yes</saml-default-browser>" << true << false << true;
        QTest::newRow("wanted, fallback off")
            << "<saml-default-browser>yes</saml-default-browser>" << false << false << false;
    }
    void webSignInChoice() {
        QFETCH(QString, extra);
        QFETCH(bool, useFallback);
        QFETCH(bool, flag);
        QFETCH(bool, browser);
        // Both settings must be in place before the reply, because the choice is made while it is
        // handled.
        m_rig->status.setUseDefaultBrowser(useFallback);
        m_rig->status.setDefaultBrowser(flag);
        m_rig->cmd.HandleRespFromVqA(SamlReply(extra));
        const QString open = browser ? "openDefaultBrowser(REDIRECT|https://idp.example/sso)"
                                     : "showWebDialog(2|REDIRECT|https://idp.example/sso)";
        QCOMPARE(m_events, QStringList({"samlConnecting()", open}));
        // Type 2 marks an open embedded sign-in window; with the browser there is none and the
        // type is 0.
        QCOMPARE(m_rig->cmd.webViewType(), browser ? 0 : 2);
    }

    void samlModel() {
        const QString page = "<html><body><form>x</form></body></html>";
        // With POST the request is an HTML page, not an address, and must reach the dialog
        // unchanged.
        m_rig->cmd.HandleRespFromVqA(SamlReply(
            "<user-name>a&amp;amp;b</user-name><saml-auth-status>1</saml-auth-status>", "POST", page));
        QCOMPARE(m_events, QStringList({"samlConnecting()", "showWebDialog(2|POST|" + page + ")"}));
        QCOMPARE(m_rig->status.getUsername(), QStringLiteral("a&amp;b"));  // decoded once
        QCOMPARE(m_rig->cmd.samlAuthStatus(), 1);
        m_events.clear();
        // A request that does not decode can never sign in: it is cancelled at once.
        m_rig->cmd.connectToPortal("vpn.example.com", QString(), "no");
        // Waits for the connect request to arrive before clearing, so that it cannot turn up late
        // and be counted with the cancel.
        QVERIFY(m_rig->agent.waitForRequests(1));
        m_rig->agent.clearRequests();
        m_rig->cmd.HandleRespFromVqA(
            Reply("<type>saml-pre-login</type><saml-request>!!not base64</saml-request>"));
        // samlConnecting still comes first, since the reply is accepted as a sign-in before its
        // request is decoded; no window or browser opens.
        QCOMPARE(m_events, QStringList({"samlConnecting()", "signInCancelled()"}));
        QCOMPARE(m_rig->sent(1), QStringList{CancelReq("portal-credential", "vpn.example.com")});
    }

    // A SAML sign-in that can no longer complete is cancelled with the agent
    // for what it was for: the gateway the message names, else the server of
    // the connect under way; the in-progress flag goes down.
    void samlSignInCancelled_data() {
        QTest::addColumn<bool>("gatewayMode");
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("request");
        QTest::newRow("portal") << false << "<saml-prelogin-portal>yes</saml-prelogin-portal>"
                                << CancelReq("portal-credential", "vpn.example.com");
        // The connect was to the portal, but the gateway named by the message takes precedence.
        // Its ampersand is decoded on reading and must be escaped again in the request.
        QTest::newRow("gateway named by the sign-in")
            << false << "<saml-prelogin-portal>no</saml-prelogin-portal><gateway>gw-east&amp;1</gateway>"
            << CancelReq("gateway-credential", "gw-east&amp;1");
        // The reply names no gateway, so the server of the connect under way, gw-west, is used.
        QTest::newRow("gateway connect") << true << QString() << CancelReq("gateway-credential", "gw-west");
    }
    void samlSignInCancelled() {
        QFETCH(bool, gatewayMode);
        QFETCH(QString, extra);
        QFETCH(QString, request);
        // The connect gives the command its mode and server, on which the cancel depends when the
        // reply names nothing.
        if (gatewayMode)
            m_rig->cmd.connectToGateway("gw-west", "yes");
        else
            m_rig->cmd.connectToPortal("vpn.example.com", QString(), "no");
        QVERIFY(m_rig->agent.waitForRequests(1));
        m_rig->agent.clearRequests();
        m_rig->cmd.HandleRespFromVqA(SamlReply(extra));
        // Raised after the reply, so the check at the end shows that the failed sign-in lowers it
        // and not the reply.
        m_rig->status.setCmdInProgress(true);
        m_events.clear();
        m_rig->cmd.onSamlSignInFailed();
        QCOMPARE(m_events, QStringList{"signInCancelled()"});
        QCOMPARE(m_rig->sent(1), QStringList{request});
        QVERIFY(!m_rig->status.isCmdInProgress());
    }

    // A sign-in this command did not start (no mode): Cancel sends for the
    // gateway a step of it named, else for the portal, whose request the agent
    // stops. A portal step, the portal reply or a sent cancel forgets the
    // gateway named before.
    void cancelWithoutMode_data() {
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<QString>("request");
        const QString challenge =
            Reply("<type>challenge</type><message>Code</message><gateway>gw-e&amp;1</gateway>");
        // No portal name is known without a connect, so the expected cancel carries an empty
        // server.
        const QString portal = CancelReq("portal-credential", QString());
        QTest::newRow("nothing named") << QStringList() << portal;
        QTest::newRow("challenge names the gateway")
            << QStringList{challenge} << CancelReq("gateway-credential", "gw-e&amp;1");
        QTest::newRow("challenge naming none")
            << QStringList{Reply("<type>challenge</type><message>Code</message>")} << portal;
        QTest::newRow("then the portal reply")
            << QStringList{challenge, Reply("<type>portal</type><server>vpn.example.com</server>")} << portal;
        // The challenge sets a gateway and the portal step must clear it; a leftover name would
        // send the cancel to a sign-in that is no longer current.
        QTest::newRow("then a portal SAML step")
            << QStringList{challenge, SamlReply("<saml-prelogin-portal>yes</saml-prelogin-portal>")}
            << portal;
    }
    void cancelWithoutMode() {
        QFETCH(QStringList, replies);
        QFETCH(QString, request);
        for (const QString &reply : replies)
            m_rig->cmd.HandleRespFromVqA(reply);
        m_rig->status.setCmdInProgress(true);
        m_events.clear();
        QVERIFY(m_rig->cmd.cancelSamlSignIn());
        QCOMPARE(m_events, QStringList{"signInCancelled()"});
        QCOMPARE(m_rig->sent(1), QStringList{request});
        QVERIFY(!m_rig->status.isCmdInProgress());
        // That gateway's sign-in has ended: a second Cancel goes to the portal.
        m_rig->agent.clearRequests();
        // The first cancel has dropped the remembered gateway, yet a cancel with nothing named
        // still returns true and sends a request.
        QVERIFY(m_rig->cmd.cancelSamlSignIn());
        QCOMPARE(m_rig->sent(1), QStringList{CancelReq("portal-credential", QString())});
    }

    // This command's own portal connect, then a gateway's challenge: the
    // sign-in is at that gateway, whose cancel the agent acts on.
    void cancelAfterPortalConnect() {
        m_rig->cmd.connectToPortal("vpn.example.com", QString(), "no");
        QVERIFY(m_rig->agent.waitForRequests(1));
        m_rig->agent.clearRequests();
        m_rig->cmd.HandleRespFromVqA(
            Reply("<type>challenge</type><message>Code</message><gateway>gw-east</gateway>"));
        m_rig->cmd.cancelSamlSignIn();
        // The log was not cleared after connectToPortal, so this also shows that the connect
        // itself emits none of the recorded signals.
        QCOMPARE(m_events, QStringList({"challenge(Code)", "signInCancelled()"}));
        QCOMPARE(m_rig->sent(1), QStringList{CancelReq("gateway-credential", "gw-east")});
    }

    // The final page's comment becomes the saml-pre-login request.
    void samlResult_data() {
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QString>("request");  // null: nothing sent
        // The agent's request is compared as text, so the order of elements counts: here uid comes
        // before type.
        const QString head = "<request><uid>" + Uid() + "</uid><type>saml-pre-login</type>";
        // Blanks and the line break around the elements are dropped. The cookie
        // c&amp;amp;k&amp;lt; is decoded on reading and escaped once on writing, so it looks the
        // same on both sides; a second escaping would show as &amp;amp;amp;.
        QTest::newRow("slo no, escaped once")
            << " <saml-auth-status>1</saml-auth-status><prelogin-cookie>c&amp;k&lt;</prelogin-cookie>"
               "<saml-username>a&amp;b</saml-username><saml-slo>no</saml-slo>\n"
            << head +
                   "<saml-auth-status>1</saml-auth-status><prelogin-cookie>c&amp;k&lt;</prelogin-cookie>"
                   "<saml-username>a&amp;b</saml-username><saml-slo>no</saml-slo></request>";
        QTest::newRow("slo missing is yes")
            << "<saml-auth-status>0</saml-auth-status><prelogin-cookie>c</prelogin-cookie>"
               "<saml-username>u</saml-username>"
            << head +
                   "<saml-auth-status>0</saml-auth-status><prelogin-cookie>c</prelogin-cookie>"
                   "<saml-username>u</saml-username><saml-slo>yes</saml-slo></request>";
        // Only the exact value "no" is kept; "No" is sent as yes. An absent status is sent as -1,
        // which keeps it apart from a real 0.
        QTest::newRow("slo No is yes, status missing")
            << "<prelogin-cookie>c</prelogin-cookie><saml-username>u</saml-username><saml-slo>No</saml-slo>"
            << head +
                   "<saml-auth-status>-1</saml-auth-status><prelogin-cookie>c</prelogin-cookie>"
                   "<saml-username>u</saml-username><saml-slo>yes</saml-slo></request>";
        // The end tag is cut off. The null string, as distinct from an empty one, tells
        // samlResult() to expect neither a request nor a signal.
        QTest::newRow("comment does not parse") << "<saml-username>u</saml-user" << QString();
    }
    void samlResult() {
        QFETCH(QString, comment);
        QFETCH(QString, request);
        m_rig->cmd.onSamlResponse("<html><!--" + comment + "--><body>done</body></html>");
        QCOMPARE(m_rig->sent(request.isNull() ? 0 : 1),
                 request.isNull() ? QStringList() : QStringList{request});
        // samlResponse is tied to the request: a comment that cannot be parsed leaves both out.
        QCOMPARE(m_events, request.isNull() ? QStringList() : QStringList{"samlResponse()"});
    }

    // The element names stand in the page body, which must not count: only an HTML comment can
    // carry the result.
    void samlResultWithoutComment() {
        m_rig->cmd.onSamlResponse("<html><body>saml-auth-status prelogin-cookie</body></html>");
        QVERIFY(m_rig->sent(0).isEmpty());
        QVERIFY(m_events.isEmpty());
    }

    // One close of the captive-portal window: one rediscovery, also when the
    // close comes back through the window's close event; later closes (a
    // Connected status, the sign-in timer) retry nothing.
    void captivePortalClose() {
        ConnectUnderTest &cmd = m_rig->cmd;
        // Imitates a window whose close event calls back into the command. The connection is
        // direct, so onCloseWebDialog runs again inside its own closeWebView signal; the
        // captive-portal state must already be cleared by then, or the calls would repeat or send
        // a second request.
        connect(&cmd, &QorVqUICmdConnect::closeWebView, &cmd, &QorVqUICmdConnect::onCloseWebDialog);
        cmd.openCaptivePortal();
        QCOMPARE(m_events, QStringList{"showWebDialog(3|REDIRECT|" + g_csCaptivePortalUrl + ")"});
        m_events.clear();
        cmd.onCloseWebDialog();
        // Here type comes before uid, the reverse of the saml-pre-login request.
        const QString rediscovery = "<request><type>rediscovery</type><uid>" + Uid() + "</uid></request>";
        QCOMPARE(m_rig->sent(1), QStringList{rediscovery});
        QCOMPARE(m_events, QStringList{"closeWebView()"});
        // The rediscovery counts as a command under way, so closing the window leaves the flag up.
        QVERIFY(m_rig->status.isCmdInProgress());
        cmd.onCloseWebDialog();
        // Still a single request after the second close, although closeWebView is emitted again.
        QCOMPARE(m_rig->sent(1), QStringList{rediscovery});
        QCOMPARE(m_events, QStringList({"closeWebView()", "closeWebView()"}));
    }

    void samlWindowClose() {
        ConnectUnderTest &cmd = m_rig->cmd;
        // Without saml-default-browser the sign-in opens in the embedded window, which gives the
        // close something to act on.
        cmd.HandleRespFromVqA(SamlReply(QString()));
        m_events.clear();
        cmd.onCloseWebDialog();
        QCOMPARE(m_events, QStringList{"closeWebView()"});
        m_events.clear();
        // With the default browser in use there is no window of the command's own, so a close must
        // emit nothing.
        m_rig->status.setDefaultBrowser(true);
        cmd.onCloseWebDialog();
        QVERIFY(m_events.isEmpty());
        // Covers both closes: unlike the captive-portal window, closing a sign-in window starts no
        // rediscovery and sends no cancel.
        QVERIFY(m_rig->sent(0).isEmpty());
    }
};

QTEST_MAIN(TestCmdConnectReplies)
#include "test_cmd_connect_replies.moc"
