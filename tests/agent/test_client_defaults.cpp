// Accessors and default bodies of the client, and the Linux client's proxy
// members.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "QorClientLinux.h"
#include "test_configuration_sandbox.h"

namespace {

// Pins down what a client answers before any set-up, then how the Linux client obtains its proxy
// and preferred gateway. The base class tests build a bare CQorClient and read its defaults,
// counters and flags. Two free functions, one cutting a server out of an environment value and one
// matching bypass entries, are driven from tables. The LinuxProxy tests then follow the same data
// through a client: environment variables or user settings go in, and the stored server, bypass
// list or gateway comes out. Those tests change the process environment, so each step sets or
// removes the variables it depends on.
TEST(ClientDefaults, BaseBodies) {
    CQorClient client;
    EXPECT_TRUE(client.IsReady());
    EXPECT_TRUE(client.DefaultTrue1());
    EXPECT_TRUE(client.DefaultTrue2());
    EXPECT_TRUE(client.DefaultTrue3());
    EXPECT_FALSE(client.DefaultFalse());
    EXPECT_TRUE(client.DefaultText1().IsEmpty());
    EXPECT_TRUE(client.DefaultText2().IsEmpty());
    EXPECT_TRUE(client.GetSamlAttributes().IsEmpty());
    EXPECT_EQ(client.GetClientAuth(), nullptr);
    EXPECT_EQ(client.GetConfigMgr(), nullptr);
    EXPECT_EQ(client.GetParser(), nullptr);
    EXPECT_EQ(client.GetServiceSocket(), nullptr);
    // Unlike the objects checked above, the translator is there without any set-up call.
    EXPECT_NE(client.GetTranslate(), nullptr);
    EXPECT_EQ(client.GetUserProfileType(), 0);
    EXPECT_EQ(client.GetGatewayChoice(), 0);
    EXPECT_EQ(client.GetClientStatus(), 0);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_FALSE(client.HasConnectedOnce());
    EXPECT_EQ(CString(client.CopyText(CString("abc"))), "abc");

    // The base proxy setter does nothing.
    client.SetProxyServer("proxy:8080");
    EXPECT_FALSE(client.HasProxyServer());
    EXPECT_TRUE(client.GetProxyServer().IsEmpty());
    CString url, server, bypass;
    client.EscapeProxySettings(url, server, bypass);
    EXPECT_TRUE(server.IsEmpty());
    // Without a configuration manager the connect attempt is refused.
    EXPECT_FALSE(client.InitConnection());
}

TEST(ClientDefaults, CountersFlagsAndValues) {
    CQorClient client;
    client.IncrementRequestCounter();
    client.IncrementRequestCounter();
    client.IncrementStatusCounter();
    EXPECT_EQ(client.GetRequestCounter(), 2);
    EXPECT_EQ(client.GetStatusCounter(), 1);
    client.ResetStatusCounter();
    EXPECT_EQ(client.GetStatusCounter(), 0);
    EXPECT_EQ(client.GetRequestCounter(), 2);
    // Makes both counters non-zero again (2 and 1), so the joint reset below is seen to clear each
    // of them.
    client.IncrementStatusCounter();
    client.ResetRequestCounters();
    EXPECT_EQ(client.GetRequestCounter(), 0);
    EXPECT_EQ(client.GetStatusCounter(), 0);

    client.SetPendingValue(-7);
    EXPECT_EQ(client.GetPendingValue(), -7);
    // 0xAB is 171, above the signed 8-bit maximum of 127, so a getter that sign-extended the value
    // would return -85 and fail here.
    client.SetSmallFlag(0xAB);
    EXPECT_EQ(client.GetSmallFlag(), 0xAB);
    client.SetUpgradeFlag(true);
    EXPECT_TRUE(client.GetUpgradeFlag());

    // The connected flag: has-connected-once follows the first "up".
    client.SetConnected(true);
    EXPECT_TRUE(client.IsConnected());
    EXPECT_TRUE(client.HasConnectedOnce());
    client.SetConnected(false);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_TRUE(client.HasConnectedOnce());

    client.SetProxyCredentials("puser", "psecret");
    EXPECT_EQ(client.GetProxyUser(), "puser");
    EXPECT_EQ(client.GetProxyPassword(), "psecret");
    // The same object is handed out (not a copy).
    EXPECT_EQ(&client.GetProxyUser(), &client.GetProxyUser());
}

TEST(ClientProxy, ServerFromEnvironmentValue) {
    struct {
        const char *value;
        const char *server;
    } cases[] = {
        {"http://proxy.example:3128/", "proxy.example:3128"},
        {"https://proxy.example:3128", "proxy.example:3128"},
        {"http://a://b/", "a://b"},                    // only the first "://" is cut
        {"proxy.example:8080", "proxy.example:8080"},  // no scheme: the whole value
        {"http:///", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(qor_proxy_server_from_env(c.value), c.server) << c.value;
    // 200 characters remain once the scheme is cut, and the result is limited to 127 of them.
    std::string longHost(200, 'h');
    CString cut = qor_proxy_server_from_env(("http://" + longHost).c_str());
    EXPECT_EQ(cut.GetLength(), 127);
}

// Entries are separated by commas and tried against the portal without regard to case. In
// "*.other.org,,.example.com" the first entry fails, the empty one is passed over and the third
// matches the end of the name. An empty entry must not count as a match, or ",," would bypass the
// proxy for every portal.
TEST(ClientProxy, BypassEntries) {
    struct {
        const char *bypass;
        const char *portal;
        bool matches;
    } cases[] = {
        {"*", "vpn.example.com", true},
        {"*.", "anything", true},
        {".example.com", "VPN.EXAMPLE.COM", true},
        {"*.other.org,,.example.com", "vpn.example.com", true},
        {"other.org", "vpn.example.com", false},
        {",,", "vpn.example.com", false},
        {"", "vpn.example.com", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(qor_proxy_bypass_matches(c.bypass, c.portal), c.matches) << c.bypass << " / " << c.portal;
}

class LinuxProxy : public ConfigSandbox {};

TEST_F(LinuxProxy, SetServerTracksFlagAndEscapesOnce) {
    CQorClientLinux client;
    // Holds all five characters that XML text needs escaped; the '&' has to be replaced first or
    // separately, since a later pass over "&lt;" would turn it into "&amp;lt;".
    client.SetProxyServer("h&<>'\":1");
    EXPECT_TRUE(client.HasProxyServer());
    CString url, server, bypass;
    client.EscapeProxySettings(url, server, bypass);
    EXPECT_EQ(server, "h&amp;&lt;&gt;&apos;&quot;:1");
    // The stored text itself is unchanged, so a second request escapes once again.
    EXPECT_EQ(client.GetProxyServer(), "h&<>'\":1");
    client.EscapeProxySettings(url, server, bypass);
    EXPECT_EQ(server, "h&amp;&lt;&gt;&apos;&quot;:1");
    client.SetProxyServer("");
    EXPECT_FALSE(client.HasProxyServer());
    client.SetProxyServer("p:1");
    // A server is set again just before, so this shows that null clears it as the empty string
    // does.
    client.SetProxyServer(nullptr);
    EXPECT_FALSE(client.HasProxyServer());
    EXPECT_TRUE(client.GetProxyServer().IsEmpty());
}

TEST_F(LinuxProxy, EnvironmentProxyAndBypass) {
    CQorClientLinux client;
    // With the upper-case name removed, the value can only come from the lower-case one; no_proxy
    // is removed below so that it cannot compete with NO_PROXY.
    unsetenv("HTTPS_PROXY");
    setenv("https_proxy", "http://lower.example:8080/", 1);
    setenv("NO_PROXY", "*", 1);
    unsetenv("no_proxy");
    client.ReadProxyEnvironment();
    // NO_PROXY "*" empties the proxy server set just before.
    EXPECT_FALSE(client.HasProxyServer());
    EXPECT_EQ(client.GetProxyBypass(), "*");

    // The same client reads again: the new list replaces "*", and because it does not cover this
    // portal the server stays set, without scheme or trailing slash.
    setenv("NO_PROXY", "other.org", 1);
    client.ReadProxyEnvironment();
    EXPECT_TRUE(client.HasProxyServer());
    EXPECT_EQ(client.GetProxyServer(), "lower.example:8080");

    // NO_PROXY without any HTTPS proxy: the list is stored, no server.
    CQorClientLinux other;
    unsetenv("https_proxy");
    setenv("NO_PROXY", "a,b", 1);
    other.ReadProxyEnvironment();
    EXPECT_EQ(other.GetProxyBypass(), "a,b");
    EXPECT_FALSE(other.HasProxyServer());
    unsetenv("NO_PROXY");
    other.SetProxyBypass("");
    EXPECT_TRUE(other.GetProxyBypass().IsEmpty());
}

TEST_F(LinuxProxy, PreferredGatewayFromUserSettings) {
    CQorClientLinux client;
    // The non-empty starting values show that missing settings clear both outputs instead of
    // leaving the caller's old text.
    CString address("x"), name("y");
    client.GetPreferredGateway(address, name);
    EXPECT_TRUE(address.IsEmpty());
    EXPECT_TRUE(name.IsEmpty());
    // Written after the client was built and already asked once, so the second call passes only if
    // the settings are read afresh.
    WriteUser("QorMSAgent", "PreferredGateway", "gw-east");
    WriteUser("QorMSAgent", "PreferredGatewayAddress", "10.0.0.1");
    client.GetPreferredGateway(address, name);
    EXPECT_EQ(name, "gw-east");
    EXPECT_EQ(address, "10.0.0.1");
}

}  // namespace
