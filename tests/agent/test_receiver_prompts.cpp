// Sign-in prompts: portal and gateway credentials, password change, force-portal.
#include "test_receiver_fixture.h"

TEST_F(ReceiverTest, PortalCredentialPrompt) {
    struct Case {
        const char *extra;
        const char *prompt;
    } cases[] = {
        {"<user-name>erin</user-name>", "Authentication Failed. Enter code"},
        {"<user-name>erin</user-name><auth-failed-password-empty>TRUE</auth-failed-password-empty>",
         "Enter code"},
        {"", "Enter code"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Send(Str("<type>user_credential</type><authentication-message>Enter code"
                           "</authentication-message><username-label>Login</username-label>"
                           "<auth-api>yes</auth-api><username-type>regular</username-type>") +
                       c.extra),
                  Replies{"user_credential"});
        EXPECT_EQ(Str(Config()->m_csPromptMessage), c.prompt) << c.extra;
    }
    EXPECT_EQ(Str(Config()->m_csUsernameLabel), "Login");
    EXPECT_TRUE(Config()->m_bAuthApi);
    EXPECT_EQ(Str(User()->GetUserName()), "");  // regular type: untouched
}

TEST_F(ReceiverTest, GatewayCredentialPrompt) {
    Send(
        "<type>invalid-gateway-credential</type><gateway>gw9</gateway><manual>yes</manual>"
        "<authentication-message>Again</authentication-message><error>bad</error>"
        "<network-type>EXTERNAL</network-type>");
    EXPECT_EQ(Str(Config()->m_csPromptMessage), "Authentication Failed. Again");
    EXPECT_EQ(Str(Config()->m_csSelectedGateway), "gw9");
    EXPECT_EQ(Str(CQorManualGateways::GetInstance()->GetSelectedGateway()), "gw9");
    EXPECT_TRUE(CQorManualGateways::GetInstance()->IsManualSelection());
    EXPECT_EQ(Stat(QOR_STATS_ERROR), "bad");
    EXPECT_TRUE(qor_last_gateway_external());

    Send(
        "<type>manual-gateway-user-credential</type><gateway>gw8</gateway>"
        "<authentication-message>OTP</authentication-message><gateway-otp-prompt>true</gateway-otp-prompt>");
    EXPECT_EQ(Str(Config()->m_csPromptMessage), "OTP");
    EXPECT_FALSE(CQorManualGateways::GetInstance()->IsManualSelection());

    // A failed password change is recorded and nothing else changes.
    Send(
        "<type>invalid-gateway-credential</type><gateway>gw7</gateway><user-name>fay</user-name>"
        "<auth-failed-change-password-failed>true</auth-failed-change-password-failed>"
        "<change-password-err-msg>too short</change-password-err-msg>");
    EXPECT_TRUE(Config()->m_bChangePasswordFailed);
    EXPECT_EQ(Str(Config()->m_csChangePasswordServer), "gateway");
    EXPECT_EQ(Str(Config()->m_csChangePasswordUser), "fay");
    EXPECT_EQ(Str(Config()->m_csChangePasswordError), "too short");
    EXPECT_EQ(Str(Config()->m_csSelectedGateway), "gw8");
}

TEST_F(ReceiverTest, ChangePasswordResultAndRefreshToken) {
    Config()->m_csChangePasswordError = "old";
    Send("<type>change-password-result</type>");
    EXPECT_EQ(Str(Config()->m_csChangePasswordError), "old");
    Send(
        "<type>change-password-result</type><change-password-status>failed</change-password-status>"
        "<error-code>5</error-code><error-message>nope</error-message>");
    EXPECT_EQ(Str(Config()->m_csChangePasswordErrorCode), "5");
    Send("<type>change-password-result</type><change-password-status>Successful</change-password-status>");
    EXPECT_EQ(Str(Config()->m_csChangePasswordError), "");

    Stats()->SetProxyAgentRefreshToken(true);
    Send("<type>user_credential</type><proxy-agent-refreshtoken>false</proxy-agent-refreshtoken>");
    EXPECT_TRUE(Stats()->GetProxyAgentRefreshToken());
    EXPECT_EQ(Send("<type>force-portal</type><proxy-agent-refreshtoken>false</proxy-agent-refreshtoken>"),
              Replies{"force-portal"});
    EXPECT_FALSE(Stats()->GetProxyAgentRefreshToken());
}

// A password change sent to the service becomes the kept password only when
// the service takes it: a result, a sign-in, or (for the portal's change) the
// sign-in going on to a gateway. A refusal or a prompt of the same server drops it.
TEST_F(ReceiverTest, PendingPasswordChangeIsKeptOnlyWhenTaken) {
    struct Case {
        bool gateway;  // whose password was changed
        const char *message;
        const char *kept;
    } cases[] = {
        {false,
         "<type>change-password-result</type><change-password-status>successful</change-password-status>",
         "new-pw"},
        {false, "<type>change-password-result</type><change-password-status>failed</change-password-status>",
         "old-pw"},
        {false, "<type>user_credential</type><user-name>fay</user-name>", "old-pw"},
        {false, "<type>invalid-gateway-credential</type><gateway>gw1</gateway>", "new-pw"},
        {true, "<type>invalid-gateway-credential</type><gateway>gw1</gateway>", "old-pw"},
        {true, "<type>status</type><status>Connected</status><state>Connected</state>", "new-pw"},
    };
    for (const Case &c : cases) {
        User()->SetUserName("fay");
        User()->SavePassword("old-pw");
        User()->SetPendingPassword("fay", "new-pw", c.gateway);
        Send(c.message);
        EXPECT_FALSE(User()->HasPendingPassword()) << c.message;
        CString kept;
        User()->decryptBackup(kept);
        EXPECT_EQ(Str(kept), c.kept) << c.message;
        User()->DropPendingPassword();
    }
}
