// Connect, portal refusal and import-certificate handlers, driven in process:
// the queued service requests and the relayed replies are checked as texts.
#include <string>
#include <tuple>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "test_handlers_fixture.h"

namespace {

const char *kNotValid =
    "<response><type>status</type><state>Disconnected</state><error>The portal address is not valid.</error>"
    "</response>";

class ConnectTest : public HandlerTest {
protected:
    void SetUp() override {
        HandlerTest::SetUp();
        Config()->m_bCanChangePortal = true;
        Config()->m_bCanPromptUserCredential = true;
    }
    void Connect(const std::string &body) {
        ObjDB doc;
        Parse(doc, "<type>connect</type>" + body);
        parser_->handleVqiConnect(&doc);
    }
};

// Special characters in the typed values reach the portal request escaped once.
TEST_F(ConnectTest, PortalRequestEscapesOnceAndEndsOverride) {
    Config()->m_bDisabled = true;
    Config()->m_bDisabledState = true;
    Config()->m_nOtherDisableStarted = 1234;
    Connect("<portal>vpn.example.com</portal><user>bob&amp;co</user><password>p&lt;s&amp;s'</password>");
    // The XML reading decodes once, so the handler sees bob&co and p<s&s'.
    auto queued = Queued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_NE(queued[0].find("<type>portal</type><portal>vpn.example.com</portal>"), std::string::npos)
        << queued[0];
    EXPECT_NE(queued[0].find("<user>bob&amp;co</user><passwd>#p&lt;s&amp;s&apos;</passwd>"),
              std::string::npos)
        << queued[0];
    EXPECT_EQ(queued[0].find("&amp;amp;"), std::string::npos);
    EXPECT_TRUE(Relayed().empty());
    EXPECT_FALSE(Config()->m_bDisabled);
    EXPECT_FALSE(Config()->m_bDisabledState);
    EXPECT_EQ(Config()->m_nOtherDisableStarted, 0);
    EXPECT_STREQ(Config()->m_csPortal.GetString(), "vpn.example.com");
}

// Gateway requests: exact texts, the "#" password form and the manual form.
TEST_F(ConnectTest, GatewayRequestTexts) {
    Config()->m_csPortal = "vpn.example.com";
    Gateways({{"10.0.0.1", "GW<1>", true}});
    const struct {
        const char *body;
        std::string expected;
    } rows[] = {
        {"<gateway>gw&lt;2&gt;</gateway><manual>no</manual><user>u</user><password>a&amp;b</password>",
         "<request><type>invalid-gateway-credential</type><user>u</user><passwd>#a&amp;b</passwd>"
         "<gateway>gw&lt;2&gt;</gateway><manual>no</manual></request>"},
        {"<gateway>gw2</gateway><user>u</user>",
         "<request><type>invalid-gateway-credential</type><user>u</user><passwd>#</passwd><gateway>gw2</"
         "gateway>"
         "<manual></manual></request>"},
        // Known under another letter case: accepted; no password gives the manual
        // form, closed by the saved-credential fragment.
        {"<gateway>gw&lt;1&gt;</gateway><manual>YES</manual>",
         "<request><type>manual-gateway</type><manual-select-gateway-ip>gw&lt;1&gt;</"
         "manual-select-gateway-ip>"
         "<gateway>gw&lt;1&gt;</gateway><manual>YES</manual><saved-user></saved-user><saved-passwd></"
         "saved-passwd>"
         "<portal-2fa>no</portal-2fa></request>"},
    };
    for (const auto &row : rows) {
        User()->clear();  // no saved credential from the row before
        Connect(row.body);
        auto queued = Queued();
        ASSERT_EQ(queued.size(), 1u) << row.body;
        EXPECT_EQ(queued[0], row.expected);
        EXPECT_TRUE(Relayed().empty()) << row.body;
    }
    EXPECT_STREQ(Config()->m_csSelectedGateway.GetString(), "gw<1>");
}

// A manual gateway not in the list: one select_gateway reply, nothing queued,
// the proxy applied, override and selected gateway untouched.
TEST_F(ConnectTest, UnknownManualGatewaySelectsGateway) {
    Config()->m_csPortal = "vpn.example.com";
    Config()->m_csSelectedGateway = "old";
    Config()->m_bDisabled = true;
    Gateways({{"10.0.0.1", "gw1", true}});
    Connect("<gateway>nope</gateway><manual>yes</manual><proxy>proxy.example:8080</proxy>");
    EXPECT_TRUE(Queued().empty());
    auto replies = Relayed();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].first, "select_gateway");
    EXPECT_EQ(
        replies[0].second.rfind("<response><type>select_gateway</type><error>Gateway not found!</error>", 0),
        0u)
        << replies[0].second;
    EXPECT_STREQ(client_->GetProxyServer().GetString(), "proxy.example:8080");
    EXPECT_STREQ(Config()->m_csSelectedGateway.GetString(), "old");
    EXPECT_TRUE(Config()->m_bDisabled);
}

// Portal texts that could corrupt the settings file or a request are refused
// before anything is stored or queued.
TEST_F(ConnectTest, UnsoundPortalTextsRefused) {
    Config()->m_csPortal = "vpn.example.com";
    ASSERT_TRUE(qor_set_current_portal("vpn.example.com"));
    Connect("<portal>vpn.example.com</portal>");  // makes the settings file as a connect does
    Queued();
    Relayed();
    const std::string before = SettingsFile();
    // The XML reader trims blanks around a text (a blank-only one reads as no
    // portal), so blanks are tried inside the text.
    const char *bad[] = {"vpn example.com", "vpn\texample.com", "vpn\x01.com", "a&lt;b",
                         "a&gt;b",          "a&quot;b",         "a&apos;b",    "a\nb"};
    for (const char *portal : bad) {
        for (bool canChange : {true, false}) {
            Config()->m_bCanChangePortal = canChange;
            Connect(std::string("<portal>") + portal + "</portal><user>u</user><password>p</password>");
            EXPECT_TRUE(Queued().empty()) << portal;
            auto replies = Relayed();
            ASSERT_EQ(replies.size(), 1u) << portal;
            EXPECT_EQ(replies[0].second, kNotValid) << portal;
            EXPECT_STREQ(Config()->m_csPortal.GetString(), "vpn.example.com") << portal;
            EXPECT_STREQ(g_csCurrentPortal.GetString(), "vpn.example.com") << portal;
            EXPECT_EQ(SettingsFile(), before) << portal;
        }
    }
}

TEST_F(ConnectTest, PortalAddressRules) {
    // No portal anywhere.
    Connect("<user>u</user>");
    EXPECT_TRUE(Queued().empty());
    auto replies = Relayed();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].second,
              "<response><type>status</type><state>Disconnected</state><error>Cannot find portal "
              "address.</error></response>");
    // Fixed portal: another one is refused, the same one goes through.
    Config()->m_bCanChangePortal = false;
    Config()->m_csPortal = "a.example.com";
    Connect("<portal>b.example.com</portal>");
    EXPECT_TRUE(Queued().empty());
    replies = Relayed();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_NE(replies[0].second.find("<error>The portal address can&apos;t be changed.</error>"),
              std::string::npos)
        << replies[0].second;
    Connect("<portal>a.example.com</portal>");
    EXPECT_EQ(Queued().size(), 1u);
    EXPECT_TRUE(Relayed().empty());
}

// Typed credentials are ignored when the portal forbids prompting.
TEST_F(ConnectTest, NoPromptIgnoresTypedCredentials) {
    Config()->m_bCanPromptUserCredential = false;
    Connect("<portal>vpn.example.com</portal><user>typed</user><password>typedpw</password>");
    auto queued = Queued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].find("typed"), std::string::npos) << queued[0];
}

TEST_F(ConnectTest, DisplayEnvironment) {
    setenv("DISPLAY", ":9", 1);
    WriteUser("Settings", "env-display", ":9");
    Connect(
        "<portal>vpn.example.com</portal><env-display></env-display><env-xdg-session>x11</env-xdg-session>");
    EXPECT_STREQ(getenv("DISPLAY"), ":9");
    EXPECT_EQ(ReadUser("Settings", "env-display"), ":9");
    EXPECT_EQ(parser_->EnvDisplay(), "");
    EXPECT_STREQ(getenv("XDG_SESSION_TYPE"), "x11");
    EXPECT_EQ(ReadUser("Settings", "env-xdg-session"), "x11");
}

TEST_F(ConnectTest, ImportCertificateNeedsReadableRegularFile) {
    const std::string file = sandbox_.path("cert.p12");
    ASSERT_TRUE(qortest::WriteFile(file, "pkcs12"));
    const std::string dir = sandbox_.mkdir("certdir");
    const std::string fifo = sandbox_.path("cert.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = sandbox_.path("dir.link");
    ASSERT_EQ(symlink(dir.c_str(), link.c_str()), 0);
    for (const std::string &path : {std::string(), dir, fifo, link, sandbox_.path("missing.p12")}) {
        ObjDB doc;
        Parse(doc,
              "<type>import-certificate</type><client-cert-source>UI</client-cert-source><client-cert-path>" +
                  path + "</client-cert-path><client-cert-passcode>x</client-cert-passcode>");
        parser_->handleVqiImportCert(&doc);
        EXPECT_TRUE(Queued().empty()) << path;
    }
    ObjDB doc;
    Parse(doc,
          "<type>import-certificate</type><client-cert-source>UI</client-cert-source><client-cert-path>" +
              file + "</client-cert-path><client-cert-passcode>p&amp;&lt;q</client-cert-passcode>");
    parser_->handleVqiImportCert(&doc);
    auto queued = Queued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0],
              "<request><type>import-certificate</type><client-cert-source>UI</client-cert-source>"
              "<client-cert-path>" +
                  file +
                  "</client-cert-path><client-cert-passcode>p&amp;&lt;q"
                  "</client-cert-passcode></request>");
}

// Cancel by reason (any letter case): a gateway's sign-in is cancelled at the
// gateway, a portal's is stopped with a disconnect unless a tunnel stands or
// is being restored (then the prompt is declined and the service is asked for
// its status), an unknown reason queues nothing.
TEST_F(ConnectTest, CancelStopsTheSignInUnderWay) {
    struct Row {
        const char *reason;
        bool tunnel;
        const char *queued;  // nullptr: nothing
    } rows[] = {
        {"portal-credential", false, "<request><type>disconnect</type>"},
        {"PORTAL-Credential", false, "<request><type>disconnect</type>"},
        {"portal-credential", true, "<request><type>status</type>"},
        {"gateway-credential", false,
         "<request><type>gateway-credential-cancel</type><manual>no</manual><gateway-ip>gw&amp;1</gateway-ip>"
         "</request>"},
        {"gateway-challenge", true, "<request><type>gateway-credential-cancel</type></request>"},
        {"something-else", false, nullptr},
    };
    client_->SetConnected(true);
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.reason) + (row.tunnel ? " tunnel" : ""));
        Stats()->SetTunnelStands(row.tunnel);
        ObjDB doc;
        Parse(doc,
              std::string("<type>cancel</type><reason>") + row.reason + "</reason><server>gw&amp;1</server>");
        parser_->handleVqiCancel(&doc);
        auto queued = Queued();
        if (!row.queued) {
            EXPECT_TRUE(queued.empty());
            continue;
        }
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(queued[0].rfind(row.queued, 0), 0u) << queued[0];
    }
}

// Whether a portal cancel leaves a tunnel is read from the service's last
// status of the tunnel (its status, else its gateway list), which a prompt's
// texts never change; with no service link the agent answers with its own status.
TEST_F(ConnectTest, PortalCancelReadsTheTunnelFromTheServicesLastStatus) {
    const std::string connected =
        "<response><type>status</type><status>Connected</status><state>Connected</state></response>";
    const std::string prompt =
        "<response><type>user_credential</type><portal-status>Connecting</portal-status>"
        "<state>Connecting...</state><authentication-message>Enter login credentials</authentication-message>"
        "</response>";
    const std::string list = std::string("<gateway-list type=\"external\"><entry><gateway>gw1</gateway>") +
                             "<tunnel>yes</tunnel></entry></gateway-list>";
    const struct {
        const char *name;
        std::vector<std::string> messages;
        bool link;
        const char *queued;  // nullptr: nothing
    } rows[] = {
        {"no status yet", {}, true, "<type>disconnect</type>"},
        {"connected", {connected}, true, "<type>status</type>"},
        {"connected, then a portal prompt", {connected, prompt}, true, "<type>status</type>"},
        {"connected, then disconnected",
         {connected, "<response><type>status</type><status>Disconnected</status></response>"},
         true,
         "<type>disconnect</type>"},
        {"the service restoring",
         {"<response><type>status</type><status>Restoring VPN Connection</status>"
          "</response>"},
         true,
         "<type>status</type>"},
        {"a gateway list with a tunnel",
         {"<response><type>status</type>" + list + "</response>"},
         true,
         "<type>status</type>"},
        {"connecting over a tunnel being set up",
         {"<response><type>status</type><status>Connecting</status>" + list + "</response>"},
         true,
         "<type>disconnect</type>"},
        {"connected, no service link", {connected, prompt}, false, nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Stats()->SetTunnelStands(false);
        client_->SetConnected(true);
        for (std::string text : row.messages)
            parser_->handleServiceData(&text[0]);
        client_->SetConnected(row.link);
        Queued();
        Relayed();
        ObjDB doc;
        Parse(doc, "<type>cancel</type><reason>portal-credential</reason>");
        parser_->handleVqiCancel(&doc);
        auto queued = Queued();
        auto replies = Relayed();
        if (!row.queued) {
            EXPECT_TRUE(queued.empty());
            ASSERT_EQ(replies.size(), 1u);
            EXPECT_EQ(replies[0].first, "status");
            continue;
        }
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_NE(queued[0].find(row.queued), std::string::npos) << queued[0];
        EXPECT_TRUE(replies.empty());
    }
}

}  // namespace

namespace {

// A password change is queued with its ticket and waits for the service's
// word; a gateway's change replaces the saved password only when it changes
// the password the agent keeps.
TEST_F(ConnectTest, ChangePasswordHoldsTheNewPasswordForTheService) {
    Config()->m_csPortal = "vpn.example.com";
    CQorUserInformation *info = client_->GetConfigMgr()->m_pUserInfo;
    const struct {
        const char *gateway;  // selected gateway, empty for the portal
        const char *current;  // the current password the GUI sends
        const char *kept;     // once the change is taken
    } cases[] = {
        {"", "other-pw", "new-pw"},
        {"gw1", "kept-pw", "new-pw"},
        {"gw1", "other-pw", "kept-pw"},
    };
    for (const auto &c : cases) {
        info->clear();
        info->SetUserName("fay");
        info->SavePassword("kept-pw");
        Config()->m_csSelectedGateway = c.gateway;
        ObjDB doc;
        Parse(doc, std::string("<type>change-password</type><user>fay</user><password>") + c.current +
                       "</password><new-password>new-pw</new-password>");
        parser_->handleVqiChangePassword(&doc);
        auto queued = Queued();
        ASSERT_EQ(queued.size(), 1u) << c.gateway;
        EXPECT_NE(queued[0].find("<new-password>#new-pw</new-password>"), std::string::npos) << queued[0];
        // Sent (in flight), then taken.
        EXPECT_EQ(info->ChangesWaiting(), 1u) << c.gateway;
        info->SignInAnswered(QorSignInAnswer::ChangeTaken);
        EXPECT_EQ(info->ChangesWaiting(), 0u) << c.gateway;
        CString kept;
        info->decryptBackup(kept);
        EXPECT_STREQ(kept.GetString(), c.kept) << c.gateway;
    }
}

}  // namespace
