// The service going away and coming back under a running agent: a password
// changed through the GUI's password-change answer is the one the agent
// sends (and keeps) afterwards, and a GUI linked while the service goes is
// told the connection is being restored, then that it is connected again.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui_link_fixture.h"

namespace {

using e2e::CountOf;
using e2e::PollUntil;
using e2e::ReadFile;

class ServiceReturn : public e2e::UiLink {
protected:
    // Stops the stand-in and starts a new one with the script (its record
    // starts afresh; the old log is kept beside it).
    void RestartService(const std::string &script) {
        Stop(m_service, 2000);
        ASSERT_EQ(rename((m_root + "/service.log").c_str(), (m_root + "/service.1.log").c_str()), 0);
        StartService(script);
    }
    int StatusChanges(int status) const {
        return CountOf(AgentLog(), "Current status is changed to " + std::to_string(status) + ".");
    }
};

TEST_F(ServiceReturn, ChangedPasswordIsSentAndKeptAfterTheServiceReturns) {
    SeedCredential("alice", "Old-pw1");
    // The saved password is right but has expired: the service asks for a new one.
    StartService("flow change-password New-pw2\n");
    StartAgent();
    ASSERT_TRUE(WaitAgentLog("SocketMonitor started.", 20000)) << "agent did not start";
    ASSERT_TRUE(WaitRequests("portal", 1)) << "no portal request";
    ASSERT_TRUE(WaitAgentLog("Your password has expired")) << "no password-change prompt";
    const std::string savedBefore = UserFile();
    // The GUI's answer to the password-change prompt.
    ASSERT_TRUE(PollUntil(15000, [&] {
        return RunClient("--as " + As() + " --wait 500 --send " +
                             Request("change-password",
                                     "<user>alice</user><password>Old-pw1</password>"
                                     "<new-password>New-pw2</new-password>"),
                         "change") == 0;
    }));
    ASSERT_TRUE(WaitRequests("user_credential", 1)) << "the change did not reach the service";
    ASSERT_TRUE(PollUntil(10000, [&] { return StatusChanges(3) >= 1; })) << "the change did not sign in";
    EXPECT_TRUE(WaitAgentLog("the changed password is kept")) << "the new password was not kept";
    EXPECT_NE(UserFile(), savedBefore) << "the saved credential did not change";

    // The service comes back knowing only the new password: the agent's own
    // sign-in sends it, and the service signs in without asking.
    RestartService("flow password New-pw2\n");
    ASSERT_TRUE(WaitRequests("portal", 1, 20000)) << "the agent did not sign in again";
    EXPECT_NE(Requests("portal")[0].find("<passwd>#New-pw2</passwd>"), std::string::npos)
        << Requests("portal")[0];
    EXPECT_TRUE(PollUntil(10000, [&] { return StatusChanges(3) >= 2; })) << "no sign-in after the return";
    EXPECT_EQ(Record().find("Old-pw1"), std::string::npos) << "the old password went out again";

    // Kept at rest: a new agent sends it too.
    Stop(m_agent, 5000);
    RestartService("flow password New-pw2\n");
    StartAgent();
    ASSERT_TRUE(WaitRequests("portal", 1, 20000)) << "the new agent sent no portal request";
    EXPECT_NE(Requests("portal")[0].find("<passwd>#New-pw2</passwd>"), std::string::npos)
        << Requests("portal")[0];
    // Neither password reaches the log or the settings file in the clear.
    for (const char *secret : {"Old-pw1", "New-pw2"}) {
        EXPECT_EQ(AgentLog().find(secret), std::string::npos) << secret;
        EXPECT_EQ(UserFile().find(secret), std::string::npos) << secret;
    }
}

TEST_F(ServiceReturn, GuiIsToldTheConnectionIsRestoredUntilTheServiceSaysConnected) {
    StartAll();
    ASSERT_TRUE(PollUntil(15000, [&] { return StatusChanges(3) >= 1; })) << "no sign-in";
    // A GUI that stays linked while the service goes and comes back.
    const std::string out = m_root + "/gui.out";
    const std::string pidFile = m_root + "/gui.pid";
    const std::string gui = Client() + " --as " + As() + " --wait 90000 --out '" + out + "' --send " +
                            Request("show", "<content>status</content>") + " 2>/dev/null & echo $! >'" +
                            pidFile + "'";
    ASSERT_EQ(system(gui.c_str()), 0);
    struct Ender {
        std::string pidFile;
        ~Ender() {
            const pid_t pid = static_cast<pid_t>(atol(ReadFile(pidFile).c_str()));
            if (pid > 0 &&
                ReadFile("/proc/" + std::to_string(pid) + "/cmdline").find("--wait") != std::string::npos)
                kill(pid, SIGTERM);
        }
    } ender{pidFile};
    ASSERT_TRUE(PollUntil(10000, [&] {
        return ReadFile(out).find("<type>status</type>") != std::string::npos;
    })) << "the GUI got no status";
    const auto restoring = [&] {
        return ReadFile(out).find(
                   "<state>Restoring VPN Connection</state><error>The connection to the Corvane "
                   "service was lost. Reconnecting...</error>") != std::string::npos;
    };
    EXPECT_FALSE(restoring());

    Stop(m_service, 2000);
    ASSERT_TRUE(PollUntil(10000, restoring)) << "the GUI was not told the service went:\n" << ReadFile(out);
    ASSERT_TRUE(WaitAgentLog("Cannot connect to service", 10000));
    // Told once, however often the agent tries again.
    ASSERT_TRUE(PollUntil(15000, [&] { return CountOf(AgentLog(), "Cannot connect to service") >= 3; }));
    EXPECT_EQ(CountOf(ReadFile(out), "<state>Restoring VPN Connection</state>"), 1) << ReadFile(out);

    // Connected again only once the service says so.
    const size_t lost = ReadFile(out).find("<state>Restoring VPN Connection</state>");
    RestartService(std::string());
    EXPECT_TRUE(PollUntil(
        20000, [&] { return ReadFile(out).find("<state>Connected</state>", lost) != std::string::npos; }))
        << "the GUI was not told the connection is back:\n"
        << ReadFile(out);
    EXPECT_TRUE(WaitRequests("portal", 1)) << "the agent did not sign in again";
}

}  // namespace
