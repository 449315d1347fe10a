// The portal's agent configuration carried by "hip" messages.
#include "test_receiver_fixture.h"

namespace {

// Base64 of "<b>help</b>": printf '<b>help</b>' | openssl base64
const char kHelpB64[] = "PGI+aGVscDwvYj4=";

const char kHip[] =
    "<type>hip</type><state>Connected</state><collect-hip-data>yes</collect-hip-data>"
    "<portal-name>corp</portal-name><refresh-config>no</refresh-config>"
    "<refresh-config-interval>6</refresh-config-interval><portal-config-changed>1</portal-config-changed>"
    "<agent-config><client-upgrade>transparent</client-upgrade><portal-2fa>yes</portal-2fa>"
    "<manual-only-gateway-2fa>Yes</manual-only-gateway-2fa><save-user-credentials>2</save-user-credentials>"
    "<ssl-only-selection>5</ssl-only-selection><default-browser>Yes</default-browser>"
    "<enable-signout>YES</enable-signout><quarantine>yes</quarantine>"
    "<rediscover-network>YES</rediscover-network><disconnect-reasons>a,b</disconnect-reasons>"
    "</agent-config>"
    "<agent-ui><qor-fips-initialization-status>success</qor-fips-initialization-status>"
    "<help-page-2></help-page-2><help-page>%s</help-page><can-save-password>no</can-save-password>"
    "<passcode>1234</passcode><uninstall-passwd>pw</uninstall-passwd>"
    "<notification-method>balloon</notification-method><show-agent-icon>maybe</show-agent-icon>"
    "<can-change-portal>Yes</can-change-portal></agent-ui>";

std::string HipMessage() {
    char buf[2048];
    snprintf(buf, sizeof(buf), kHip, kHelpB64);
    return buf;
}

}  // namespace

TEST_F(ReceiverTest, HipAppliesStatusThenConfigurationThenReply) {
    EXPECT_EQ(Send(HipMessage()), (Replies{"hip"}));  // asked once, by the receiver
    CQorBaseConfiguration *c = Config();
    EXPECT_EQ(Stat(QOR_STATS_STATE), "Connected");
    EXPECT_EQ(Str(c->m_csPortalName), "corp");
    EXPECT_FALSE(c->m_bRefreshConfig);
    EXPECT_EQ(c->m_nRefreshConfigInterval, 6);
    EXPECT_TRUE(c->m_bPortalConfigChanged);
    EXPECT_EQ(c->m_nClientUpgrade, 1);
    EXPECT_TRUE(c->m_bTransparentUpgrade);
    EXPECT_EQ(c->m_nAuthTypes & QOR_AUTH_2FA_MASK, static_cast<uint32_t>(QOR_AUTH_PORTAL_2FA));
    EXPECT_EQ(c->m_nAuthTypes & QOR_AUTH_SAVE_MASK, static_cast<uint32_t>(QOR_AUTH_SAVE_USER));
    EXPECT_EQ(c->m_nSslOnlySelection, 2);
    EXPECT_FALSE(c->m_bDefaultBrowser);  // the exact second reading wins
    EXPECT_TRUE(c->m_nConfFromPortal3 & 0x1);
    EXPECT_TRUE(c->m_bEnableSignout);
    EXPECT_TRUE(c->m_bQuarantine);
    EXPECT_FALSE(c->m_bRediscoverNetwork);
    EXPECT_EQ(Str(c->m_csDisconnectReasons), "a,b");
    EXPECT_EQ(c->m_nFipsInitStatus, 1);
    EXPECT_EQ(Str(c->m_csHelpPage), "<b>help</b>");
    EXPECT_TRUE(c->m_bHelpPageSet);
    EXPECT_FALSE(c->m_bCanSavePassword);
    EXPECT_EQ(Str(c->m_csPasscode), "1234");
    EXPECT_EQ(Str(c->m_csUninstallPasswd), "pw");
    EXPECT_EQ(c->m_nNotificationMethod, 2);
    EXPECT_TRUE(c->m_bShowAgentIcon);
    EXPECT_FALSE(c->m_bCanChangePortal);
    EXPECT_TRUE(c->m_nConfFromPortal & 0x20);
    EXPECT_EQ(c->m_nMaxAgentUserOverrides, 0);
    EXPECT_FALSE(c->m_bDisplayWelcomePage);
    EXPECT_TRUE(client_->GetConfigReceived());
    // The configuration was saved to the per-user cache.
    EXPECT_NE(ReadFile(UserFile()).find("<"), std::string::npos);
}

TEST_F(ReceiverTest, ConfigurationStopsEarlyWithoutItsParts) {
    Config()->m_nClientUpgrade = 3;
    // Neither "collect-hip-data" nor "client-role": nothing at all.
    Send("<type>hip</type><portal-name>ignored</portal-name>");
    EXPECT_EQ(Str(Config()->m_csPortalName), "");
    // Without "agent-config": only the top-level values, no client flag.
    Send(
        "<type>hip</type><client-role>x</client-role><portal-name>p2</portal-name>"
        "<agent-ui><passcode>9</passcode></agent-ui>");
    EXPECT_EQ(Str(Config()->m_csPortalName), "p2");
    EXPECT_EQ(Str(Config()->m_csPasscode), "");
    EXPECT_EQ(Config()->m_nClientUpgrade, 3);
    EXPECT_FALSE(client_->GetConfigReceived());
}

// A configuration that no longer carries a passcode withdraws the old one.
TEST_F(ReceiverTest, PasscodeFollowsEachConfiguration) {
    const char *withPasscode = "<agent-ui><passcode>1234</passcode></agent-ui>";
    const struct {
        const char *agentUi;
        const char *expected;
    } cases[] = {
        {"<agent-ui><passcode>5678</passcode></agent-ui>", "5678"},
        {"<agent-ui><passcode></passcode></agent-ui>", ""},
        {"<agent-ui><can-save-password>yes</can-save-password></agent-ui>", ""},
    };
    for (const auto &c : cases) {
        const std::string head = "<type>hip</type><collect-hip-data>yes</collect-hip-data><agent-config/>";
        Send(head + withPasscode);
        ASSERT_EQ(Str(Config()->m_csPasscode), "1234");
        Send(head + c.agentUi);
        EXPECT_EQ(Str(Config()->m_csPasscode), c.expected) << c.agentUi;
    }
}

TEST_F(ReceiverTest, ClientUpgradeFollowsTheNetworkType) {
    struct Case {
        const char *list;
        const char *mode;
        int expected;
        bool transparent;
    } cases[] = {
        {"internal", "internal", 4, true},
        {"external", "internal", 4, false},
        {"external", "Transparent", 4, false},  // unknown text: mode stays
        {"external", "disabled", 0, false},
    };
    for (const Case &c : cases) {
        Send(Str("<type>status</type><gateway-list type=\"") + c.list + "\"></gateway-list>");
        Send(Str("<type>hip</type><collect-hip-data>yes</collect-hip-data><agent-config>"
                 "<client-upgrade>") +
             c.mode + "</client-upgrade></agent-config>");
        EXPECT_EQ(Config()->m_nClientUpgrade, c.expected) << c.list << " " << c.mode;
        EXPECT_EQ(Config()->m_bTransparentUpgrade, c.transparent) << c.list << " " << c.mode;
    }
}

// A FIPS failure is never undone by the portal's configuration.
TEST_F(ReceiverTest, FailedFipsStateIsSticky) {
    Config()->m_nFipsInitStatus = 2;
    Send(
        "<type>hip</type><collect-hip-data>yes</collect-hip-data><agent-config/>"
        "<agent-ui><qor-fips-initialization-status>SUCCESS</qor-fips-initialization-status></agent-ui>");
    EXPECT_EQ(Config()->m_nFipsInitStatus, 2);
    Send(
        "<type>qor-fips-initialization-status</type>"
        "<qor-fips-initialization-status>Successful</qor-fips-initialization-status>");
    EXPECT_EQ(Config()->m_nFipsInitStatus, 2);
}
