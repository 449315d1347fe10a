// The command-line queue end to end: qor-cli sends type-1 requests on the
// queue with key 1001 and the real agent answers there with one type-20
// message or pieces 21, 22..., 23 of 976 characters. Also: a forged uid gets
// the reject reply, and a request from another user's process is dropped.
#include <cstdlib>
#include <string>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "agent_sandbox.h"

namespace {

using e2e::AgentSandbox;
using e2e::CountOf;
using e2e::PollUntil;
using e2e::ReadFile;

class CliQueue : public AgentSandbox {
protected:
    std::string As() const { return std::to_string(m_uid) + ":" + std::to_string(m_gid); }

    // Runs qor-cli; its reply lands in name.out, the piece log in name.err.
    int RunCli(const std::string &args, const std::string &name)
    {
        const std::string cmd = std::string(QOR_BINARY_DIR) + "/qor-cli " + args + " >'" + m_root + "/" + name +
                                ".out' 2>'" + m_root + "/" + name + ".err'";
        const int st = system(cmd.c_str());
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    std::string Out(const std::string &name) const { return ReadFile(m_root + "/" + name + ".out"); }
    std::string Err(const std::string &name) const { return ReadFile(m_root + "/" + name + ".err"); }
    void StartAll(const std::string &script = std::string())
    {
        SeedCredential("alice", "pw");
        StartService(script);
        StartAgent();
        ASSERT_TRUE(WaitAgentLog("SocketMonitor started.")) << "agent did not start";
        ASSERT_TRUE(PollUntil(8000, [&] { return RunCli("--as " + As() + " --no-wait show status", "probe") == 0; }));
    }
    // Replies go to the queue whenever no GUI is connected, notifications and
    // late answers to --no-wait probes included, and whoever waits there takes
    // them: this waits until the agent has written nothing for a second.
    bool WaitAgentQuiet(int timeoutMs = 10000)
    {
        size_t last = AgentLog().size();
        int stillMs = 0;
        return PollUntil(timeoutMs, [&] {
            const size_t now = AgentLog().size();
            stillMs = now == last ? stillMs + 100 : 0;
            last = now;
            return stillMs >= 1000;
        });
    }
    // The pieces of a reply must follow the queue protocol for its length.
    static void ExpectPieces(const std::string &reply, const std::string &err)
    {
        const size_t len = reply.size() - (reply.empty() ? 0 : 1); // the printed newline
        if (len <= 976) {
            EXPECT_EQ(CountOf(err, "[type 20 "), 1) << err;
            return;
        }
        const size_t pieces = (len + 975) / 976;
        EXPECT_EQ(CountOf(err, "[type 21 976]"), 1) << err;
        EXPECT_EQ(CountOf(err, "[type 22 976]"), static_cast<int>(pieces - 2)) << err;
        EXPECT_EQ(CountOf(err, "[type 23 " + std::to_string(len - 976 * (pieces - 1)) + "]"), 1) << err;
    }
};

TEST_F(CliQueue, ConnectGetsItsReplyOnTheQueue)
{
    StartAll();
    const size_t portalsBefore = Requests("portal").size();
    ASSERT_EQ(RunCli("--as " + As() + " --timeout 8000 connect --portal portal.example.test", "connect"), 0)
        << Err("connect");
    EXPECT_NE(Out("connect").find("<response>"), std::string::npos) << Out("connect");
    ExpectPieces(Out("connect"), Err("connect"));
    EXPECT_TRUE(WaitRequests("portal", portalsBefore + 1)) << "the connect did not reach the service";
}

// A connected status whose gateway list makes the agent's status reply span
// several queue pieces (one line, as the service script wants it).
std::string LongStatus(int gateways)
{
    std::string list;
    for (int i = 0; i < gateways; ++i) {
        const std::string n = std::to_string(i);
        list += "<entry><gateway>gw-" + n + ".example.test</gateway><description>Gateway " + n +
                "</description><tunnel>yes</tunnel><location>Site " + n + "</location><authenticated>" +
                (i == 0 ? "yes" : "no") + "</authenticated></entry>";
    }
    return "<response><type>status</type><status>Connected</status><portal-status>Connected</portal-status>"
           "<state>Connected</state><error></error><on-demand>no</on-demand><user-name>alice</user-name>"
           "<username-type>regular</username-type><connect-mode>0</connect-mode><server-ip>198.51.100.7</server-ip>"
           "<local-ip>10.8.0.2</local-ip><protocol>IPSec</protocol><uptime>5</uptime>"
           "<gateway-list type=\"external\" user=\"alice\">" +
           list + "</gateway-list><portal>portal.example.test</portal></response>";
}

TEST_F(CliQueue, LongReplyComesInPieces)
{
    // The service signs in, then answers every status request with 40 gateways.
    StartAll("wait-connect\nwait-request portal\nsignin alice\nanswer-status " + LongStatus(40) + "\n");
    // The longest replies: show details / config once a portal configuration is in.
    ASSERT_TRUE(WaitAgentLog("Current status is changed to 3.", 10000));
    ASSERT_TRUE(WaitAgentLog("mfa-notification")) << "the sign-in did not finish";
    ASSERT_TRUE(WaitAgentQuiet()) << "the agent kept sending";
    std::string longest;
    for (const char *content : {"details", "config", "status", "statistics"}) {
        const std::string name = std::string("show-") + content;
        if (RunCli("--as " + As() + " --timeout 6000 show " + content, name) != 0)
            continue;
        ExpectPieces(Out(name), Err(name));
        if (longest.empty() || Out(name).size() > Out(longest).size())
            longest = name;
    }
    ASSERT_FALSE(longest.empty()) << "no show reply came back";
    EXPECT_GT(Out(longest).size(), 977u) << "no reply longer than one piece: " << Out(longest);
    EXPECT_GE(CountOf(Err(longest), "[type 21 "), 1) << Err(longest);
    EXPECT_GT(Out("show-status").size(), 2000u) << Out("show-status");
}

TEST_F(CliQueue, ForgedUidGetsTheRejectReply)
{
    StartAll();
    ASSERT_TRUE(WaitAgentLog("mfa-notification")) << "the sign-in did not finish";
    ASSERT_TRUE(WaitAgentQuiet()) << "the agent kept sending";
    ASSERT_EQ(RunCli("--as " + As() + " --uid " + std::to_string(m_uid + 1) + " show status", "forged"), 0)
        << Err("forged");
    EXPECT_NE(Out("forged").find("<reject>Corvane is running for user "), std::string::npos) << Out("forged");
}

TEST_F(CliQueue, RequestFromAnotherUsersProcessIsDropped)
{
    StartAll();
    ASSERT_TRUE(WaitAgentLog("mfa-notification")) << "the sign-in did not finish";
    ASSERT_TRUE(WaitAgentQuiet()) << "the agent kept sending";
    // Root sends with the agent user's uid in the request.
    EXPECT_EQ(RunCli("--uid " + std::to_string(m_uid) + " --timeout 2000 show status", "other"), 2) << Out("other");
    EXPECT_TRUE(WaitAgentLog("of another user refused"));
}

} // namespace
