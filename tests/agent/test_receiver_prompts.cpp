// Sign-in prompts: portal and gateway credentials, password change, force-portal.
#include <map>
#include <sstream>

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

// A password change replaces the saved password only when the service's
// answer to it, matched in the order the sign-ins went out, shows it taken.
// Steps: qA/qB queue a portal change to A-pw/B-pw, gA a gateway change of the
// saved password; sA/sB its request goes out, "p" a sign-in with the saved
// password goes out, "lost" the service link goes; the rest are the
// service's messages.
TEST_F(ReceiverTest, PasswordChangeIsKeptOnlyWhenItsAnswerShowsItTaken) {
    const std::map<std::string, std::string> messages = {
        {"ok",
         "<type>change-password-result</type><change-password-status>successful</change-password-status>"},
        {"no", "<type>change-password-result</type><change-password-status>failed</change-password-status>"},
        {"ask", "<type>user_credential</type><user-name>fay</user-name>"},
        {"gwask", "<type>invalid-gateway-credential</type><gateway>gw1</gateway>"},
        {"up", "<type>status</type><status>Connected</status><state>Connected</state>"},
        {"down",
         "<type>status</type><status>Disconnected</status><state>Disconnected</state>"
         "<portal-status>Disconnected</portal-status>"},
        // Signed in on the internal network: no tunnel is set up there.
        {"internal",
         "<type>status</type><portal-status>Connected</portal-status><state>Discovery complete</state>"
         "<gateway-list type=\"internal\"><entry><gateway>gw1</gateway><tunnel>no</tunnel></entry>"
         "</gateway-list>"},
    };
    const struct {
        const char *steps;
        const char *kept;
    } cases[] = {
        {"qA sA ok", "A-pw"},
        {"qA sA no", "old-pw"},
        {"qA sA ask", "old-pw"},
        {"qA sA gwask", "A-pw"},
        {"gA sA gwask", "old-pw"},
        {"gA sA up", "A-pw"},
        {"qA ok", "old-pw"},  // never sent
        // Sent while the tunnel stood: its Connected status is the old password's.
        {"down up qA sA up no", "old-pw"},
        {"down up qA sA up ok", "A-pw"},
        // Sent on a link that went: the sign-in after it used the saved password.
        {"qA sA lost p up", "old-pw"},
        {"qA sA lost up", "old-pw"},
        {"qA sA p ok", "old-pw"},
        // The agent's own sign-in went out first on a new link; the one before
        // the prompt the change answers is answered.
        {"qA p sA up up", "old-pw"},
        {"qA p sA up ok", "A-pw"},
        {"p qA sA up", "A-pw"},
        // Two changes: each answer is the oldest one's.
        {"qA qB sA sB up up ask", "A-pw"},
        {"qA qB sA sB ask up", "B-pw"},
        {"qA qB sB sA ask ok", "A-pw"},
        {"qA qB sA sB no no", "old-pw"},
        // A sign-in on the internal network ends as a connected one does,
        // though no tunnel stands before or after it.
        {"qA sA internal", "A-pw"},
        {"internal qA sA internal", "old-pw"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.steps);
        User()->SetUserName("fay");
        User()->SavePassword("old-pw");
        User()->ServiceLinkLost();  // nothing of the last case stays in flight
        Send(messages.at("down"));
        std::map<char, uint32_t> tickets;
        std::istringstream in(c.steps);
        for (std::string step; in >> step;) {
            if (step.size() == 2 && (step[0] == 'q' || step[0] == 'g'))
                tickets[step[1]] =
                    User()->QueueChange("fay", (step.substr(1) + "-pw").c_str(), step[0] == 'g', true);
            else if (step.size() == 2 && step[0] == 's')
                User()->SignInSending(tickets[step[1]]);
            else if (step == "p")
                User()->SignInSending(0);
            else if (step == "lost")
                User()->ServiceLinkLost();
            else
                Send(messages.at(step));
        }
        CString kept;
        User()->decryptBackup(kept);
        EXPECT_EQ(Str(kept), c.kept);
        User()->clear();
    }
}
