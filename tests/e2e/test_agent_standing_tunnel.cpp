// A standing tunnel under the real agent and the stand-in service: the portal
// asking again while connected (or while the agent restores the connection
// after it lost the service) is declined by a cancel, which takes nothing
// down; a challenge cancelled while connected gets the gateway's cancel and
// no disconnect of the agent's own; and while the service is gone a status
// asked by the command line or a GUI is answered at once with the agent's
// restoring state.
#include <string>

#include <gtest/gtest.h>

#include "ui_link_fixture.h"

namespace {

using e2e::CountOf;
using e2e::PollUntil;
using e2e::ReadFile;

const char kRestoring[] =
    "<state>Restoring VPN Connection</state><error>The connection to the Corvane service was lost. "
    "Reconnecting...</error>";

class StandingTunnel : public e2e::UiLink {
protected:
    int StatusChanges(int status) const {
        return CountOf(AgentLog(), "Current status is changed to " + std::to_string(status) + ".");
    }
    // A GUI's request on a link of its own; the replies it got before the link closed.
    std::string Ask(const std::string &type, const std::string &extra, const std::string &name,
                    int waitMs = 3000) {
        EXPECT_EQ(RunClient("--as " + As() + " --wait " + std::to_string(waitMs) + " --send " +
                                Request(type, extra),
                            name),
                  0);
        return ReadFile(m_root + "/" + name + ".out");
    }
    // The portal's prompt has reached the agent: the GUI is asked for credentials.
    bool PromptRelayed() const {
        return AgentLog().find("response sent to UI/CLI = <response><type>user_credential</type>") !=
               std::string::npos;
    }
    // Escape on the sign-in form: the cancel is declined at the service, whose
    // status (connected) answers; nothing is disconnected.
    void CancelLeavesTheTunnel() {
        ASSERT_TRUE(PollUntil(15000, [&] { return PromptRelayed(); })) << "the portal's prompt went nowhere";
        const size_t asked = Requests("status").size();
        const std::string out =
            Ask("cancel", "<reason>portal-credential</reason><server></server>", "cancel");
        ASSERT_TRUE(WaitRequests("status", asked + 1)) << "the agent asked the service nothing";
        EXPECT_TRUE(Requests("disconnect").empty()) << "the cancel took the tunnel down";
        EXPECT_EQ(AgentLog().find("stopped with a disconnect"), std::string::npos);
        EXPECT_NE(out.find("<type>status</type><state>Connected</state>"), std::string::npos)
            << "the GUI was not told the connection stands:\n"
            << out;
    }
};

TEST_F(StandingTunnel, PortalPromptCancelledWhileConnectedLeavesTheTunnel) {
    // The test's status request makes the portal ask again; the agent's
    // status request after the cancel is answered with the connection.
    StartAll(
        "wait-connect\nwait-request portal 40000\nsignin alice no-notice\nwait-request status 60000\n"
        "portal-prompt alice\nwait-request status 60000\nstatus connected alice\n");
    ASSERT_TRUE(PollUntil(15000, [&] { return StatusChanges(3) >= 1; })) << "no sign-in";
    Ask("show", "<content>status</content>", "trigger", 500);
    CancelLeavesTheTunnel();
}

TEST_F(StandingTunnel, PortalPromptCancelledWhileRestoringLeavesTheTunnel) {
    // The link drops at the test's status request; the service back answers
    // the agent's own sign-in with the portal's prompt, and before any status.
    StartAll(
        "wait-connect\nwait-request portal 40000\nsignin alice no-notice\nwait-request status 60000\ndrop\n"
        "wait-connect 60000\nwait-request portal 60000\nportal-prompt alice\nwait-request status 60000\n"
        "status connected alice\n");
    ASSERT_TRUE(PollUntil(15000, [&] { return StatusChanges(3) >= 1; })) << "no sign-in";
    const size_t asked = Requests("status").size();
    Ask("show", "<content>status</content>", "trigger", 500);
    ASSERT_TRUE(WaitAgentLog("the connection is shown as being restored", 15000)) << "the loss went unseen";
    ASSERT_TRUE(WaitRequests("portal", 2, 20000)) << "the agent did not sign in again";
    EXPECT_EQ(Requests("status").size(), asked + 1) << "a status came before the prompt";
    CancelLeavesTheTunnel();
}

TEST_F(StandingTunnel, ChallengeCancelledWhileConnectedGetsOnlyTheGatewaysCancel) {
    StartAll(
        "wait-connect\nwait-request portal 40000\nsignin alice no-notice\nwait-request status 60000\n"
        "send <response><type>challenge</type><respmsg>Enter the passcode</respmsg></response>\n"
        "wait-request gateway-credential-cancel 60000\nstatus connected alice\n");
    ASSERT_TRUE(PollUntil(15000, [&] { return StatusChanges(3) >= 1; })) << "no sign-in";
    Ask("show", "<content>status</content>", "trigger", 500);
    ASSERT_TRUE(WaitAgentLog("response sent to UI/CLI = <response><type>challenge</type>", 15000));
    const std::string out = Ask("cancel", "<reason>gateway-challenge</reason><server></server>", "cancel");
    ASSERT_TRUE(WaitRequests("gateway-credential-cancel", 1)) << "the challenge was not cancelled";
    EXPECT_TRUE(Requests("disconnect").empty()) << "the agent added a disconnect of its own";
    EXPECT_NE(out.find("<type>status</type><state>Connected</state>"), std::string::npos) << out;
}

TEST_F(StandingTunnel, StatusWhileTheServiceIsGoneIsTheAgentsRestoringState) {
    StartAll();
    ASSERT_TRUE(PollUntil(15000, [&] { return StatusChanges(3) >= 1; })) << "no sign-in";
    Stop(m_service, 2000);
    ASSERT_TRUE(WaitAgentLog("the connection is shown as being restored", 15000)) << "the loss went unseen";
    // The command line's: the first may take the restoring status the agent
    // pushed at the loss; the second is the answer to its own request.
    for (int i = 0; i < 2; ++i) {
        const std::string name = "cli" + std::to_string(i);
        const std::string cmd = std::string(QOR_BINARY_DIR) + "/qor-cli --as " + As() +
                                " --timeout 3000 show status >'" + m_root + "/" + name + ".out' 2>/dev/null";
        EXPECT_EQ(system(cmd.c_str()), 0) << "the command line got no answer (" << i << ")";
        EXPECT_NE(ReadFile(m_root + "/" + name + ".out").find(kRestoring), std::string::npos)
            << ReadFile(m_root + "/" + name + ".out");
    }
    // A GUI that links meanwhile.
    const std::string out = Ask("show", "<content>status</content>", "gui");
    EXPECT_NE(out.find(kRestoring), std::string::npos) << "the GUI got no restoring status:\n" << out;
}

}  // namespace
