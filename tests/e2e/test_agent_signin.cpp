// The agent signing in against the stand-in service's built-in flow: the portal
// request it sends first, and the service's messages reaching its data.
#include <string>

#include <gtest/gtest.h>

#include "agent_sandbox.h"

namespace {

using e2e::AgentSandbox;

// Each element in the request, in this order.
void ExpectInOrder(const std::string &request, const std::vector<std::string> &parts) {
    size_t at = 0;
    for (const auto &p : parts) {
        size_t found = request.find(p, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << p << "\nin " << request;
        at = found + p.size();
    }
}

class AgentSignIn : public AgentSandbox {};

TEST_F(AgentSignIn, SavedCredentialGoesOutFirstInThePortalRequest) {
    SeedCredential("alice", "s3cr<t&x");
    StartService();
    StartAgent();
    ASSERT_TRUE(WaitRequests("portal", 1)) << "no portal request";

    std::string first = Record().substr(0, Record().find('\n'));
    ASSERT_NE(first.find("<type>portal</type>"), std::string::npos) << "first request: " << first;
    std::string uid = std::to_string(m_uid);
    std::string gid = std::to_string(m_gid);
    // The saved password goes out in the secret form, escaped once.
    ExpectInOrder(first, {"<request>",
                          "<type>portal</type>",
                          "<portal>portal.example.test</portal>",
                          "<pid>" + std::to_string(m_agent) + "</pid>",
                          "<user>alice</user>",
                          "<passwd>#s3cr&lt;t&amp;x</passwd>",
                          "<path>",
                          LogDir(),
                          "</path>",
                          "<checkupdate>",
                          "<allow-cached-portal>",
                          "<remember-me>",
                          "<retrieve-cache-only>",
                          "<manual-select-gateway-ip>",
                          "<portal-certificate-verification>",
                          "<win-user></win-user>",
                          "<user-profile-type>0</user-profile-type>",
                          "<use-ssl-tunnel>",
                          "<gid>" + gid + "</gid>",
                          "<uid>" + uid + "</uid>",
                          "<domain>",
                          "<default-browser>",
                          "</request>"});
    EXPECT_EQ(first.find("<proxyuser>"), std::string::npos);
}

TEST_F(AgentSignIn, GatewayListStatusHipAndNoticeReachTheAgent) {
    // Played on connection, so this holds whatever the portal request does.
    SeedCredential("alice", "pw");
    StartService("wait-connect\nsleep 300\nsignin alice\n");
    StartAgent();
    // Connecting (portal connected, status connecting) gives 1, then connected gives 3.
    ASSERT_TRUE(WaitAgentLog("Current status is changed to 1.")) << "no connecting status";
    ASSERT_TRUE(WaitAgentLog("Current status is changed to 3.")) << "no connected status";
    std::string log = AgentLog();
    EXPECT_LT(log.find("Current status is changed to 1."), log.find("Current status is changed to 3."));
    // The notice's texts are kept (logged by the MFA receiver).
    EXPECT_TRUE(WaitAgentLog("https://mfa.example.test/approve")) << "notice not handled";
    // The host information's agent configuration is cached in the per-user file.
    EXPECT_TRUE(e2e::PollUntil(8000, [&] {
        std::string f = UserFile();
        return f.find("<Settings\\portal.example.test>") != std::string::npos &&
               f.find("<ConfFromPortal>") != std::string::npos &&
               f.find("<Configurations>") != std::string::npos;
    })) << UserFile();
    // The link stayed up: one connection only.
    EXPECT_EQ(e2e::CountOf(e2e::ReadFile(m_root + "/service.log"), "agent connected"), 1);
}

TEST_F(AgentSignIn, WithoutSavedCredentialTheServicePromptsForOne) {
    StartService();
    StartAgent();
    ASSERT_TRUE(WaitRequests("portal", 1));
    std::string portal = Requests("portal")[0];
    EXPECT_NE(portal.find("<user>___empty_username___</user>"), std::string::npos) << portal;
    EXPECT_NE(portal.find("<passwd>#</passwd>"), std::string::npos) << portal;
    // The prompt (portal connecting, no status) gives "portal not connected".
    EXPECT_TRUE(WaitAgentLog("Current status is changed to 11.")) << "prompt not applied";
    EXPECT_TRUE(WaitAgentLog("Enter login credentials")) << "prompt not handed to the parser";
    EXPECT_EQ(AgentLog().find("Current status is changed to 3."), std::string::npos);
}

}  // namespace
