// Every request text of the portal, credential and other requests against the
// exact XML, with XML-special characters in the values (escaped once).
#include <functional>
#include <cctype>
#include <cstring>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "QorBaseReceiver.h"
#include "QorFunctionString.h"
#include "test_request_fixture.h"

namespace {

// The requests carry the id of the process that builds them, here the test process itself, so the
// expected element is made at run time.
std::string Pid() {
    return "<pid>" + std::to_string(getpid()) + "</pid>";
}

// "Www Mmm dd hh:mm:ss yyyy", the asctime layout without its newline.
bool LooksLikeAsctime(const std::string &t) {
    // In the pattern A stands for a letter, 9 for a digit and # for a digit or a space, since
    // asctime pads a one-digit day with a space; other characters must match exactly. "Tue Jan  2
    // 03:04:05 2024" fits. Only the shape is checked, not whether the hour or day is in range.
    const char *pattern = "AAA AAA #9 99:99:99 9999";
    // Equal lengths are required first, so that the index below stays inside both strings.
    if (t.size() != strlen(pattern))
        return false;
    for (size_t i = 0; i < t.size(); i++) {
        // isalpha and isdigit are undefined for negative values, which a plain char can hold,
        // hence the cast.
        unsigned char c = static_cast<unsigned char>(t[i]);
        switch (pattern[i]) {
            case 'A':
                if (!isalpha(c))
                    return false;
                break;
            case '9':
                if (!isdigit(c))
                    return false;
                break;
            case '#':
                if (c != ' ' && !isdigit(c))
                    return false;
                break;
            default:
                if (t[i] != pattern[i])
                    return false;
                break;
        }
    }
    return true;
}

// Gives the request tests known values for the portal, the preferred gateway and the two
// ready-made fragments, so that whole request texts can be compared.
class RequestTexts : public RequestFixture {
protected:
    void SetUp() override {
        // The base set-up must run first: it creates the configuration that config() dereferences
        // on the next line.
        RequestFixture::SetUp();
        config().m_csPortal = "portal&1";
        // This and the SAML text are finished XML and are expected in the request unescaped,
        // whereas the portal and gateway names hold special characters that must be escaped.
        mgr.savedFragment = "<saved-user>s</saved-user>";
        client.samlFragment = "<saml-x>1</saml-x>";
        client.gatewayName = "gw<1>";
        client.gatewayAddress = "10.0.0.1";
    }
    std::string Path() { return std::string("<path>") + g_qor_log_dir + "</path>"; }
    // The tail every portal request ends with for the base command object.
    std::string PortalTail() {
        // The default-browser value is -10 as long as m_bDefaultBrowser is left alone. With the
        // flag set, the base command object writes 1 and the Linux one writes 4.
        return "<saved-user>s</saved-user><saml-x>1</saml-x><use-ssl-tunnel>no</use-ssl-tunnel>"
               "<default-browser>-10</default-browser></request>";
    }
    // Whether the request built by op went out before one queued earlier.
    bool QueuedWithPriority(const std::function<void()> &op) {
        // Starts from an empty queue so that only the marker and the request from op compete. If
        // the first text sent is not the marker, the later request overtook it. Callers then read
        // sent themselves: the request is at index 0 when this returns true and at index 1 when it
        // returns false. If op queues nothing, the result is also false, with just one text in
        // sent.
        command.clearCommandQueue();
        command.addCommand("<request><type>marker</type></request>", false);
        op();
        // Texts recorded by earlier drains would shift the indices that callers rely on.
        command.sent.clear();
        command.Drain();
        return !command.sent.empty() && command.sent[0].find("marker") == std::string::npos;
    }
};

TEST_F(RequestTexts, PortalRequestWithoutProxy) {
    // The user and password carry special characters: "p<ss" has to arrive as "#p&lt;ss", with the
    // mark in front and the escape applied once.
    command.sendPortalInfoEx("bob&co", "p<ss", true);
    std::string expected =
        "<request><type>portal</type><portal>portal&amp;1</portal>" + Pid() +
        "<user>bob&amp;co</user><passwd>#p&lt;ss</passwd>" + Path() +
        "<checkupdate>no</checkupdate><allow-cached-portal>yes</allow-cached-portal>"
        "<remember-me>yes</remember-me><retrieve-cache-only>no</retrieve-cache-only>"
        "<manual-select-gateway-ip></manual-select-gateway-ip>"
        "<portal-certificate-verification>yes</portal-certificate-verification>"
        "<win-user></win-user><proxy-agent-refreshtoken>false</proxy-agent-refreshtoken>"
        "<user-profile-type>0</user-profile-type><preferred-gateway>gw&lt;1&gt;</preferred-gateway>"
        "<preferred-gateway-address>10.0.0.1</preferred-gateway-address>" +
        PortalTail();
    // Only drains the queue and also fails the test unless exactly one request was sent.
    EXPECT_EQ(command.Only(), expected);
    EXPECT_EQ(client.GetRequestCounter(), 1);
}

TEST_F(RequestTexts, PortalRequestUserRulesAndRetrieveCacheOnly) {
    // The flag works for one request: the portal request reports yes and clears it, as the later
    // check shows.
    command.SetRetrieveCacheOnly(true);
    // A single space counts as no user name, just like the empty string further down; both are
    // replaced by the placeholder name. The empty password still gives its '#' mark.
    command.sendPortalInfoEx(" ", "", false);
    std::string text = command.Only();
    EXPECT_NE(text.find("<user>___empty_username___</user><passwd>#</passwd>"), std::string::npos) << text;
    EXPECT_NE(text.find("<retrieve-cache-only>yes</retrieve-cache-only>"), std::string::npos);
    EXPECT_EQ(text.find("preferred-gateway"), std::string::npos);
    EXPECT_FALSE(command.IsRetrieveCacheOnly());
    // The request counter stays at zero for this call, while the full portal request in the test
    // above raised it to one.
    EXPECT_EQ(client.GetRequestCounter(), 0);

    command.sendPortalInfoEx("", "x", false);
    EXPECT_NE(command.Only().find("<user>___empty_username___</user>"), std::string::npos);
}

TEST_F(RequestTexts, PortalRequestProxyForms) {
    client.hasProxy = true;
    client.proxyUrl = "http://pac?a=1&b=2";
    client.proxyServer = "proxy:8080";
    client.proxyBypass = "<local>";
    const std::string fourProxy =
        "<proxy-auto-detect>0</proxy-auto-detect>"
        "<proxy-config-url>http://pac?a=1&amp;b=2</proxy-config-url>"
        "<proxy>proxy:8080</proxy><proxy-bypass>&lt;local&gt;</proxy-bypass>";
    // Without credentials: the refresh-token element, then the four proxy elements.
    for (int round = 0; round < 2; round++) {
        command.sendPortalInfoEx("u", "p", false);
        std::string text = command.Only();
        EXPECT_NE(
            text.find("<win-user></win-user><proxy-agent-refreshtoken>false</proxy-agent-refreshtoken>" +
                      fourProxy + "<user-profile-type>"),
            std::string::npos)
            << text;
        EXPECT_EQ(text.find("proxyuser"), std::string::npos);
    }
    // With credentials: no refresh-token element, user and password after them.
    client.proxyUser = "pu";
    client.proxyPassword = "pp&";
    command.sendPortalInfoEx("u", "p", false);
    std::string text = command.Only();
    EXPECT_NE(text.find("<win-user></win-user>" + fourProxy +
                        "<proxyuser>pu</proxyuser><proxypasswd>pp&amp;</proxypasswd><user-profile-type>"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("proxy-agent-refreshtoken"), std::string::npos);
}

TEST_F(RequestTexts, RefreshTokenLeftOutInTunnelOnlyMode) {
    // The client holds a pointer to this statistics object, so a value set here reaches the
    // request builder without further wiring.
    stats.GetStats()->Set(QOR_STATS_PROXY_AGENT_MODE, "mode-tunnel-only");
    command.sendPortalInfoEx("u", "p", false);
    EXPECT_EQ(command.Only().find("proxy-agent-refreshtoken"), std::string::npos);
    // The mode stays set between requests, so it has to be changed before the element can
    // reappear. Its value is written as true or false, not as the yes or no used by neighbouring
    // elements.
    stats.GetStats()->Set(QOR_STATS_PROXY_AGENT_MODE, "mode-tunnel-proxy");
    stats.GetStats()->SetProxyAgentRefreshToken(true);
    command.sendPortalInfoEx("u", "p", false);
    EXPECT_NE(command.Only().find("<proxy-agent-refreshtoken>true</proxy-agent-refreshtoken>"),
              std::string::npos);
}

TEST_F(RequestTexts, CredentialRequest) {
    config().m_bDefaultBrowser = true;
    // The credential request has no retrieve-cache-only element, yet it must still clear the flag,
    // or the setting would leak into a later portal request.
    command.SetRetrieveCacheOnly(true);
    // The new password is treated like the current one: "n&w" is sent as "#n&amp;w". Its element
    // sits between the SAML fragment and use-ssl-tunnel.
    EXPECT_TRUE(command.sendCredential("al'ice", "pw\"1", "n&w", false));
    std::string expected =
        "<request><type>user_credential</type><portal>portal&amp;1</portal>" + Pid() +
        "<user>al&apos;ice</user><passwd>#pw&quot;1</passwd>"
        "<checkupdate>no</checkupdate><allow-cached-portal>yes</allow-cached-portal>"
        "<remember-me>yes</remember-me><manual-select-gateway-ip></manual-select-gateway-ip>"
        "<portal-certificate-verification>yes</portal-certificate-verification>"
        "<win-user></win-user><user-profile-type>0</user-profile-type>"
        "<preferred-gateway>gw&lt;1&gt;</preferred-gateway>"
        "<preferred-gateway-address>10.0.0.1</preferred-gateway-address>"
        "<saved-user>s</saved-user><saml-x>1</saml-x><new-password>#n&amp;w</new-password>"
        "<use-ssl-tunnel>no</use-ssl-tunnel><default-browser>1</default-browser></request>";
    EXPECT_EQ(command.Only(), expected);
    EXPECT_FALSE(command.IsRetrieveCacheOnly());
    EXPECT_EQ(client.GetRequestCounter(), 1);
}

TEST_F(RequestTexts, CredentialRequestRefusesBlankFields) {
    // With user and password both empty, the last argument decides: false refuses the request and
    // queues nothing, true lets it through. A null new password leaves its element out altogether.
    EXPECT_FALSE(command.sendCredential("", "", nullptr, false));
    EXPECT_EQ(command.GetQueueSize(), 0u);
    EXPECT_TRUE(command.sendCredential("", "", nullptr, true));
    EXPECT_EQ(command.Only().find("new-password"), std::string::npos);
}

TEST_F(RequestTexts, NothingQueuedWithoutConfiguration) {
    // With no configuration manager there is no portal to name. The portal call reports this as 0
    // and the other two as false, and none may leave a half-built request in the queue.
    command.SetConfigMgr(nullptr);
    EXPECT_EQ(command.sendPortalInfoEx("u", "p", true), 0);
    EXPECT_FALSE(command.sendCredential("u", "p", nullptr, false));
    EXPECT_FALSE(command.SendPortalGatewayWithCertMessage("c"));
    EXPECT_EQ(command.GetQueueSize(), 0u);
}

TEST_F(RequestTexts, GatewayCredentialRequests) {
    EXPECT_FALSE(
        QueuedWithPriority([&] { command.SendGatewayCredentialMessage("u<", "p&", "n>", "gw'1", false); }));
    // The request has no priority, so the marker went first and this text is at index 1. Using
    // at() throws if nothing was queued, where operator[] would read past the end.
    EXPECT_EQ(command.sent.at(1),
              "<request><type>invalid-gateway-credential</type><user>u&lt;</user><passwd>#p&amp;</passwd>"
              "<gateway>gw&apos;1</gateway><manual>no</manual><new-password>#n&gt;</new-password></request>");
    // An empty new password drops the element, so the text matches the form without a password
    // change.
    command.SendGatewayCredentialMessage("u", "p", "", "g", true);
    EXPECT_EQ(command.Only(),
              "<request><type>invalid-gateway-credential</type><user>u</user><passwd>#p</passwd>"
              "<gateway>g</gateway><manual>yes</manual></request>");
    // This call has no new-password argument and yields the same request type and element order as
    // the one above.
    EXPECT_FALSE(QueuedWithPriority([&] { command.SendInvalidGatewayMessage("u", "p", "g", false); }));
    EXPECT_EQ(command.sent.at(1),
              "<request><type>invalid-gateway-credential</type><user>u</user>"
              "<passwd>#p</passwd><gateway>g</gateway><manual>no</manual></request>");
}

TEST_F(RequestTexts, PortalWithCertificate) {
    // The selected gateway from the configuration fills select_gateway_ip. This form names a
    // certificate in place of a user and password, and it lacks the saved-user, SAML, tunnel and
    // browser elements that end the ordinary portal request.
    config().m_csSelectedGateway = "sel";
    EXPECT_TRUE(command.SendPortalGatewayWithCertMessage("cert&1"));
    std::string expected = "<request><type>portal</type><portal>portal&amp;1</portal>" + Pid() + Path() +
                           "<cert-name>cert&amp;1</cert-name><select_gateway_ip>sel</select_gateway_ip>"
                           "<reconnect-gateway-only>yes</reconnect-gateway-only><checkupdate>no</checkupdate>"
                           "<allow-cached-portal>yes</allow-cached-portal><remember-me>yes</remember-me>"
                           "<retrieve-cache-only>no</retrieve-cache-only>"
                           "<manual-select-gateway-ip></manual-select-gateway-ip>"
                           "<portal-certificate-verification>yes</portal-certificate-verification>"
                           "<win-user></win-user><user-profile-type>0</user-profile-type>"
                           "<preferred-gateway>gw&lt;1&gt;</preferred-gateway>"
                           "<preferred-gateway-address>10.0.0.1</preferred-gateway-address></request>";
    EXPECT_EQ(command.Only(), expected);
    // An empty portal is refused before anything is queued.
    config().m_csPortal = "";
    EXPECT_FALSE(command.SendPortalGatewayWithCertMessage("c"));
    EXPECT_EQ(command.GetQueueSize(), 0u);
}

TEST_F(RequestTexts, OtherRequests) {
    // One row per request: the call, whether it must overtake a request already waiting, and its
    // exact text. Adding a request type means adding a row.
    struct Case {
        const char *name;
        std::function<void(CQorCommand &)> op;
        bool priority;
        // Some rows show how an argument shapes the text: disconnect gains a signout element only
        // when passed true. For the report call the second argument shows up as diag-debug-log in
        // the start-diagnostic form, but has no effect in the report-issue form even though it is
        // true there as well.
        const char *expected;
    } cases[] = {
        {"status", [](CQorCommand &c) { c.SendStatusMessage(); }, false,
         "<request><type>status</type></request>"},
        {"connect", [](CQorCommand &c) { c.SendConnectMessage(); }, true,
         "<request><type>connect</type></request>"},
        {"disconnect", [](CQorCommand &c) { c.SendDisconnectMessage(false); }, true,
         "<request><type>disconnect</type></request>"},
        {"signout", [](CQorCommand &c) { c.SendDisconnectMessage(true); }, true,
         "<request><type>disconnect</type><signout>true</signout></request>"},
        {"setdebug", [](CQorCommand &c) { c.SendDebugLevelMessage(5); }, true,
         "<request><type>setdebug</type><debuglevel>5</debuglevel></request>"},
        {"switch-off", [](CQorCommand &c) { c.SendSwitchOffMessage("a&b", "77"); }, false,
         "<request><type>switch-off</type><user>a&amp;b</user><pid>77</pid></request>"},
        {"gw-cancel", [](CQorCommand &c) { c.SendGatewayCredentialCancelMessage(); }, true,
         "<request><type>gateway-credential-cancel</type></request>"},
        {"hello", [](CQorCommand &c) { c.sayHello(); }, true, "<request><type>hello</type></request>"},
        {"set_config", [](CQorCommand &c) { c.SendSetConfigMessage("<use-ssl-tunnel>yes</use-ssl-tunnel>"); },
         true,
         "<request><type>set_config</type><use-ssl-tunnel>yes</use-ssl-tunnel>"
         "<default-browser>-10</default-browser></request>"},
        {"manual-gateway", [](CQorCommand &c) { c.SendManualGatewayMessage("gw&", "1.2.3.4"); }, false,
         "<request><type>manual-gateway</type><gateway>gw&amp;</gateway>"
         "<manual-select-gateway-ip>1.2.3.4</manual-select-gateway-ip>"
         "<user-profile-type>0</user-profile-type></request>"},
        {"report-issue", [](CQorCommand &c) { c.SendReportIssueMessage(false, true, "it <broke>"); }, false,
         "<request><type>report-issue</type><user-comment>it &lt;broke&gt;</user-comment></request>"},
        {"start-diagnostic", [](CQorCommand &c) { c.SendReportIssueMessage(true, true, "x"); }, false,
         "<request><type>start-diagnostic</type><user-comment>x</user-comment>"
         "<diag-debug-log>yes</diag-debug-log></request>"},
        {"cancel-diagnostic", [](CQorCommand &c) { c.SendCancelDiagnosticMessage(); }, false,
         "<request><type>cancel-diagnostic</type></request>"},
        {"collect-debug-log", [](CQorCommand &c) { c.SendCollectDebugLogMessage("/h/a&b.tgz"); }, false,
         "<request><type>collect-debug-log</type><debug-log-path>/h/a&amp;b.tgz</debug-log-path></request>"},
        {"collect-data-statistics", [](CQorCommand &c) { c.SendCollectDataStatisticsMessage(); }, false,
         "<request><type>collect-data-statistics</type></request>"},
        {"troubleshooting-log", [](CQorCommand &c) { c.SendTroubleshootingLogMessage("e<", "d\""); }, false,
         "<request><type>troubleshooting-log</type><error>e&lt;</error>"
         "<error-details>d&quot;</error-details></request>"},
        {"hip", [](CQorCommand &c) { c.SendHipMessage(); }, false, "<request><type>hip</type></request>"},
        {"dem-enable", [](CQorCommand &c) { c.SendDemMessage(true); }, false,
         "<request><type>dem-enable</type></request>"},
        {"dem-disable", [](CQorCommand &c) { c.SendDemMessage(false); }, false,
         "<request><type>dem-disable</type></request>"},
        {"remove_sso_cache", [](CQorCommand &c) { c.SendRemoveSsoCacheMessage(); }, false,
         "<request><type>remove_sso_cache</type></request>"},
        {"allow-extend-session", [](CQorCommand &c) { c.SendAllowExtendSessionMessage(); }, false,
         "<request><type>allow-extend-session</type></request>"},
        {"webview2-pid", [](CQorCommand &c) { c.SendWebview2PidMessage(true); }, true,
         "<request><type>webview2-pid</type><add>1</add></request>"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(QueuedWithPriority([&] { c.op(command); }), c.priority) << c.name;
        // Stops the test here if the call queued nothing or more than one request, because the
        // next line indexes sent directly.
        ASSERT_EQ(command.sent.size(), 2u) << c.name;
        // The marker takes the other slot, so a priority request is at index 0 and an ordinary one
        // at index 1.
        EXPECT_EQ(command.sent[c.priority ? 0 : 1], c.expected) << c.name;
    }
}

TEST_F(RequestTexts, DisableRequestAndItsRecord) {
    config().m_csPasscode = "pc&1";
    mgr.m_pUserInfo->SetUserName("u<1>");
    // Read before the call, because the check below is relative: one disable request must add
    // exactly one override.
    int overrides = config().m_nUserOverrides;
    // Set to true beforehand so that finding it false afterwards shows that the disable request
    // cleared it.
    config().m_bStatusReceived = true;
    EXPECT_TRUE(QueuedWithPriority([&] { command.SendDisableMessage("why & how"); }));
    std::string text = command.sent.at(0);
    // The time differs on every run, so it is cut out and checked for its layout alone, and the
    // remainder is compared exactly.
    size_t open = text.find("<time>");
    size_t close = text.find("</time>");
    // Without both tags the positions would be npos and the substr calls below would throw or cut
    // the wrong piece.
    ASSERT_NE(open, std::string::npos) << text;
    ASSERT_NE(close, std::string::npos) << text;
    // The 6 skips the opening time tag; the 7 used further down skips the closing one.
    std::string when = text.substr(open + 6, close - open - 6);
    EXPECT_TRUE(LooksLikeAsctime(when)) << when;
    std::string rest = text.substr(0, open) + text.substr(close + 7);
    EXPECT_EQ(rest, "<request><type>disable</type>" + Pid() +
                        "<reason>why &amp; how</reason><pwd>pc&amp;1</pwd><user>u&lt;1&gt;</user></request>");
    EXPECT_TRUE(config().m_bDisabled);
    EXPECT_TRUE(config().m_bDisabledState);
    // The recorded start cannot be predicted, so it only has to be set to something above zero.
    EXPECT_GT(config().m_nOtherDisableStarted, 0);
    EXPECT_EQ(config().m_nUserOverrides, overrides + 1);
    EXPECT_FALSE(config().m_bStatusReceived);  // the passcode gate closes
}

TEST_F(RequestTexts, DisableReasons) {
    struct Case {
        int type;
        const char *reason;
    } cases[] = {
        {1, "Disable with comment. c&1"},
        {2, "Disable with passcode. c&1"},
        {3, "Disable with ticket. c&1"},
        {4, "Disable allowed."},
        {7, "c&1"},
    };
    // With an empty passcode the pwd element is left out entirely, which each round checks.
    config().m_csPasscode = "";
    // Types 1 to 3 put their own sentence in front of the comment, type 4 drops the comment, and
    // type 7, which has no sentence, sends the comment alone. Type 0 is refused and queues
    // nothing.
    for (const Case &c : cases) {
        EXPECT_TRUE(command.SendDisable(c.type, "c&1"));
        std::string text = command.Only();
        // The expected reason is escaped as a whole, so "c&1" is looked for as "c&amp;1".
        EXPECT_NE(text.find(std::string("<reason>") + qor_request_escape(c.reason).GetString() + "</reason>"),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("<pwd>"), std::string::npos);
    }
    EXPECT_FALSE(command.SendDisable(0, "x"));
    EXPECT_EQ(command.GetQueueSize(), 0u);
    // Without a configuration manager the user is "Unknown".
    command.SetConfigMgr(nullptr);
    command.SendDisableMessage("r");
    EXPECT_NE(command.Only().find("<user>Unknown</user></request>"), std::string::npos);
}

TEST_F(RequestTexts, LinuxIdentityBrowserAndChallenge) {
    Recording<CQorCommandLinux> linuxCommand;
    // The fixture connects only its own command object, so this one needs the client and the
    // configuration manager set by hand.
    linuxCommand.SetClient(&client);
    linuxCommand.SetConfigMgr(&mgr);
    // Group, user and domain come from the running process and its host, so the test holds on any
    // machine. The domain is escaped here because the request escapes it too.
    std::string identity = "<gid>" + std::to_string(getgid()) + "</gid><uid>" + std::to_string(getuid()) +
                           "</uid><domain>" +
                           qor_request_escape(CQorCommandLinux::GetHostDomain()).GetString() + "</domain>";
    // The identity elements go after the raw fragment and before default-browser.
    linuxCommand.SendSetConfigMessage("<a>1</a>");
    EXPECT_EQ(linuxCommand.Only(), "<request><type>set_config</type><a>1</a>" + identity +
                                       "<default-browser>-10</default-browser></request>");
    config().m_bDefaultBrowser = true;
    // An empty fragment adds nothing, so the identity follows the type directly. The browser flag
    // now gives 4, where the base command object writes 1.
    linuxCommand.SendSetConfigMessage("");
    EXPECT_EQ(linuxCommand.Only(), "<request><type>set_config</type>" + identity +
                                       "<default-browser>4</default-browser></request>");

    // The challenge request takes its manual element from this shared context and not from an
    // argument.
    qor_challenge_context().manual = "yes";
    // An empty secret is refused; the Only call below then finds just the second request, so
    // nothing was queued for this one.
    EXPECT_FALSE(linuxCommand.SendChallengeMessage("", "g"));
    EXPECT_TRUE(linuxCommand.SendChallengeMessage("12<34", "gw&"));
    EXPECT_EQ(linuxCommand.Only(),
              "<request><type>challenge</type><secure-id>#12&lt;34</secure-id>"
              "<gateway>gw&amp;</gateway><manual>yes</manual></request>");
    // Reset so that the value does not carry over into tests that run later in the same process.
    qor_challenge_context().manual = "";
    EXPECT_TRUE(linuxCommand.SendHipRequest());
    EXPECT_EQ(linuxCommand.Only(), "<request><type>hip</type></request>");
}

TEST(RequestDomain, OfficialNameFromFirstDot) {
    // The result keeps the leading dot and everything after it, so a name with several dots is cut
    // at the first one. A name without a dot and a null name both give an empty string.
    EXPECT_STREQ(qor_domain_of_host_name("host.corp.example").GetString(), ".corp.example");
    EXPECT_STREQ(qor_domain_of_host_name("host").GetString(), "");
    EXPECT_STREQ(qor_domain_of_host_name(nullptr).GetString(), "");
}

}  // namespace
