// The service going away and coming back under a running agent: the password
// the agent sends (and keeps) afterwards is the one the service took of the
// GUI's password-change answers, and a GUI linked while the service goes is
// told the connection is being restored, then that it is connected again.
#include <csignal>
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
    // The saved password alice@Old-pw1 has expired: the agent's sign-in is
    // answered by the script, which starts with the password-change prompt.
    void StartExpired(const std::string &script) {
        SeedCredential("alice", "Old-pw1");
        StartService(script);
        StartAgent();
        ASSERT_TRUE(WaitAgentLog("SocketMonitor started.", 20000)) << "agent did not start";
        ASSERT_TRUE(WaitRequests("portal", 1)) << "no portal request";
        ASSERT_TRUE(WaitAgentLog("Your password has expired")) << "no password-change prompt";
    }
    // The GUI's answers to the password-change prompt, sent at once, from Old-pw1.
    void SendChanges(const std::vector<std::string> &newPasswords) {
        std::string sends;
        for (const std::string &pw : newPasswords)
            sends += " --send " + Request("change-password",
                                          "<user>alice</user><password>Old-pw1</password>"
                                          "<new-password>" +
                                              pw + "</new-password>");
        ASSERT_TRUE(PollUntil(
            15000, [&] { return RunClient("--as " + As() + " --wait 500" + sends, "change") == 0; }));
        ASSERT_TRUE(WaitRequests("user_credential", newPasswords.size(), 15000))
            << "the changes did not reach the service";
    }
    // The service comes back knowing only the password, then the agent
    // restarts: each time the agent's own sign-in sends it and is signed in
    // at once, with no prompt.
    void ExpectSentAfterRestarts(const std::string &password) {
        for (const bool agentToo : {false, true}) {
            SCOPED_TRACE(agentToo ? "agent restarted" : "service restarted");
            const int signedIn = StatusChanges(3);
            if (agentToo)
                Stop(m_agent, 5000);
            RestartService("flow password " + password + "\n");
            if (agentToo)
                StartAgent();
            ASSERT_TRUE(WaitRequests("portal", 1, 20000)) << "the agent did not sign in again";
            EXPECT_NE(Requests("portal")[0].find("<passwd>#" + password + "</passwd>"), std::string::npos)
                << Requests("portal")[0];
            EXPECT_TRUE(PollUntil(10000, [&] { return StatusChanges(3) > signedIn; })) << "no sign-in";
            EXPECT_EQ(Requests("portal").size(), 1u);
            EXPECT_TRUE(Requests("user_credential").empty()) << "the sign-in was refused";
        }
    }
};

TEST_F(ServiceReturn, ChangedPasswordIsSentAndKeptAfterTheServiceReturns) {
    // A new password New-pw2 signs in.
    StartExpired("flow change-password New-pw2\n");
    const std::string savedBefore = UserFile();
    SendChanges({"New-pw2"});
    ASSERT_TRUE(PollUntil(10000, [&] { return StatusChanges(3) >= 1; })) << "the change did not sign in";
    EXPECT_TRUE(WaitAgentLog("the changed password is kept")) << "the new password was not kept";
    EXPECT_NE(UserFile(), savedBefore) << "the saved credential did not change";

    ExpectSentAfterRestarts("New-pw2");
    EXPECT_EQ(Record().find("Old-pw1"), std::string::npos) << "the old password went out again";
    // Neither password reaches the log or the settings file in the clear.
    for (const char *secret : {"Old-pw1", "New-pw2"}) {
        EXPECT_EQ(AgentLog().find(secret), std::string::npos) << secret;
        EXPECT_EQ(UserFile().find(secret), std::string::npos) << secret;
    }
}

// The service is killed before it answers the change and comes back knowing
// the old password only.
TEST_F(ServiceReturn, ChangeTheServiceNeverAnsweredLeavesTheSavedPassword) {
    StartExpired("wait-connect\nwait-request portal\nchange-prompt alice\n");
    SendChanges({"New-pw2"});
    kill(m_service, SIGKILL);
    waitpid(m_service, nullptr, 0);
    m_service = 0;
    ExpectSentAfterRestarts("Old-pw1");
    EXPECT_EQ(AgentLog().find("the changed password is kept"), std::string::npos);
}

// Two answers to the prompt before the service answers either: it gets them
// in the order given, takes the first and asks again at the second.
TEST_F(ServiceReturn, OfTwoChangesTheOneTakenIsKept) {
    StartExpired(
        "wait-connect\nwait-request portal\nchange-prompt alice\nwait-request user_credential 30000\n"
        "wait-request user_credential 30000\nsignin alice no-notice\nchange-prompt alice\n");
    SendChanges({"New-pw2", "New-pw3"});
    EXPECT_NE(Requests("user_credential")[0].find("<new-password>#New-pw2</new-password>"), std::string::npos)
        << "the changes went out in another order";
    ASSERT_TRUE(PollUntil(10000, [&] { return CountOf(AgentLog(), "Your password has expired") >= 2; }));
    ExpectSentAfterRestarts("New-pw2");
}

// A tunnel stands when the portal asks for a new password; an ordinary
// connected status comes before the service refuses the change.
TEST_F(ServiceReturn, ChangeRefusedAfterAConnectedStatusLeavesTheSavedPassword) {
    SeedCredential("alice", "Old-pw1");
    StartService(
        "wait-connect\nwait-request portal\nsignin alice no-notice\nchange-prompt alice\n"
        "wait-request user_credential 30000\nstatus connected alice\nchange-result failed\n");
    StartAgent();
    ASSERT_TRUE(WaitAgentLog("SocketMonitor started.", 20000)) << "agent did not start";
    ASSERT_TRUE(WaitAgentLog("Your password has expired", 15000)) << "no password-change prompt";
    SendChanges({"New-pw2"});
    ASSERT_TRUE(WaitAgentLog("the password change was not taken")) << "the refusal was not seen";
    ExpectSentAfterRestarts("Old-pw1");
    EXPECT_EQ(AgentLog().find("the changed password is kept"), std::string::npos);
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
