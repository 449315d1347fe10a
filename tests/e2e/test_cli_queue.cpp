// The command-line queue end to end: qor-cli sends type-1 requests on the
// queue with key 1001 and the real agent answers there with one type-20
// message or pieces 21, 22..., 23 of 976 characters. Also: a forged uid and a
// request from another user's process get the reject reply, a queue of another
// user is never used (by the agent nor by qor-cli) while the GUI link goes on,
// nor one handed to another user while the agent runs, the command line is
// served again soon after another user lets the key go, the agent's own queue
// left open to others is emptied before it is read, and an unusable message
// does not hold up the next request.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <sys/ipc.h>
#include <sys/msg.h>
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
    int RunCli(const std::string &args, const std::string &name) {
        const std::string cmd = std::string(QOR_BINARY_DIR) + "/qor-cli " + args + " >'" + m_root + "/" +
                                name + ".out' 2>'" + m_root + "/" + name + ".err'";
        const int st = system(cmd.c_str());
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    std::string Out(const std::string &name) const { return ReadFile(m_root + "/" + name + ".out"); }
    std::string Err(const std::string &name) const { return ReadFile(m_root + "/" + name + ".err"); }
    void StartAll(const std::string &script = std::string()) {
        SeedCredential("alice", "pw");
        StartService(script);
        StartAgent();
        ASSERT_TRUE(WaitAgentLog("SocketMonitor started.")) << "agent did not start";
        ASSERT_TRUE(
            PollUntil(8000, [&] { return RunCli("--as " + As() + " --no-wait show status", "probe") == 0; }));
    }
    // Replies go to the queue whenever no GUI is connected, notifications and
    // late answers to --no-wait probes included, and whoever waits there takes
    // them: this waits until the agent has written nothing for a second.
    bool WaitAgentQuiet(int timeoutMs = 10000) {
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
    static void ExpectPieces(const std::string &reply, const std::string &err) {
        const size_t len = reply.size() - (reply.empty() ? 0 : 1);  // the printed newline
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

TEST_F(CliQueue, ConnectGetsItsReplyOnTheQueue) {
    StartAll();
    // The agent's own sign-in pushes statuses to the queue: the command line
    // would take one as its reply and end before its request is checked.
    ASSERT_TRUE(WaitAgentQuiet()) << "the agent kept sending";
    const size_t portalsBefore = Requests("portal").size();
    ASSERT_EQ(RunCli("--as " + As() + " --timeout 8000 connect --portal portal.example.test", "connect"), 0)
        << Err("connect");
    EXPECT_NE(Out("connect").find("<response>"), std::string::npos) << Out("connect");
    ExpectPieces(Out("connect"), Err("connect"));
    EXPECT_TRUE(WaitRequests("portal", portalsBefore + 1)) << "the connect did not reach the service";
}

// A connected status whose gateway list makes the agent's status reply span
// several queue pieces (one line, as the service script wants it).
std::string LongStatus(int gateways) {
    std::string list;
    for (int i = 0; i < gateways; ++i) {
        const std::string n = std::to_string(i);
        list += "<entry><gateway>gw-" + n + ".example.test</gateway><description>Gateway " + n +
                "</description><tunnel>yes</tunnel><location>Site " + n + "</location><authenticated>" +
                (i == 0 ? "yes" : "no") + "</authenticated></entry>";
    }
    return "<response><type>status</type><status>Connected</status><portal-status>Connected</portal-status>"
           "<state>Connected</state><error></error><on-demand>no</on-demand><user-name>alice</user-name>"
           "<username-type>regular</username-type><connect-mode>0</connect-mode><server-ip>198.51.100.7</"
           "server-ip>"
           "<local-ip>10.8.0.2</local-ip><protocol>IPSec</protocol><uptime>5</uptime>"
           "<gateway-list type=\"external\" user=\"alice\">" +
           list + "</gateway-list><portal>portal.example.test</portal></response>";
}

TEST_F(CliQueue, LongReplyComesInPieces) {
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

TEST_F(CliQueue, ForgedUidGetsTheRejectReply) {
    StartAll();
    ASSERT_TRUE(WaitAgentLog("message type from the service = hip")) << "the sign-in did not finish";
    ASSERT_TRUE(WaitAgentQuiet()) << "the agent kept sending";
    ASSERT_NE(m_otherUid, 0u) << "no other test user (QOR_TEST_OTHER_UID)";
    ASSERT_EQ(RunCli("--as " + As() + " --uid " + std::to_string(m_otherUid) + " show status", "forged"), 0)
        << Err("forged");
    EXPECT_NE(Out("forged").find("<reject>Corvane is running for user "), std::string::npos) << Out("forged");
}

// Refused as a wrong uid is: with no GUI connected the reject reply comes
// back; the request's text is not logged.
TEST_F(CliQueue, RequestFromAnotherUsersProcessGetsTheRejectReply) {
    StartAll();
    ASSERT_TRUE(WaitAgentLog("message type from the service = hip")) << "the sign-in did not finish";
    ASSERT_TRUE(WaitAgentQuiet()) << "the agent kept sending";
    // Root sends with the agent user's uid in the request.
    const std::string request = "<request><type>show</type><uid>" + std::to_string(m_uid) +
                                "</uid><content>status</content><note>marker-7f3a</note></request>";
    ASSERT_EQ(RunCli("--any-queue --timeout 4000 raw '" + request + "'", "other"), 0)
        << Out("other") << Err("other");
    EXPECT_NE(
        Out("other").find("<response><type>show</type><reject>Corvane is running for user " + User() + "."),
        std::string::npos)
        << Out("other");
    EXPECT_TRUE(WaitAgentLog("of another user refused"));
    EXPECT_TRUE(WaitAgentLog("Reject response sent to VqI"));
    EXPECT_EQ(AgentLog().find("marker-7f3a"), std::string::npos) << "the request was logged";
    EXPECT_EQ(CountOf(Record(), "marker-7f3a"), 0) << "the request was served";
}

// The queue with key 1001 made before the agent starts, by another uid or by
// the agent's user with a wide mode.
class CliQueueOwner : public CliQueue {
protected:
    static constexpr key_t kKey = 1001;
    // The tests share one IPC namespace: each starts and ends without the queue.
    void SetUp() override {
        CliQueue::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NE(m_otherUid, 0u) << "no other test user (QOR_TEST_OTHER_UID: run-in-ns.sh names it)";
        RemoveQueue();
    }
    void TearDown() override {
        CliQueue::TearDown();
        RemoveQueue();
    }
    static void RemoveQueue() {
        const int id = msgget(kKey, 0);
        if (id >= 0)
            msgctl(id, IPC_RMID, nullptr);
    }
    uid_t OtherUid() const { return m_otherUid; }
    gid_t OtherGid() const { return m_otherGid; }
    std::string Other() const { return std::to_string(OtherUid()) + ":" + std::to_string(OtherGid()); }

    void MakeQueue(uid_t uid, gid_t gid, int mode) {
        ASSERT_EQ(
            e2e::RunAs(uid, gid, [&] { return msgget(kKey, IPC_CREAT | IPC_EXCL | mode) >= 0 ? 0 : 1; }), 0);
    }
    static msqid_ds Stat() {
        msqid_ds ds;
        memset(&ds, 0, sizeof(ds));
        EXPECT_EQ(msgctl(msgget(kKey, 0), IPC_STAT, &ds), 0);
        return ds;
    }
    // Replies to one GUI request (qor-guiclient as the agent's user).
    std::vector<std::string> GuiShowStatus(const std::string &name) {
        const std::string cmd = std::string(QOR_BINARY_DIR) + "/qor-guiclient --as " + As() +
                                " --wait 3000 --count 1 --send '<request><type>show</type><uid>" +
                                std::to_string(m_uid) + "</uid><content>status</content></request>' --out '" +
                                m_root + "/" + name + ".out' 2>/dev/null";
        std::vector<std::string> lines;
        if (system(cmd.c_str()) != 0)
            return lines;
        std::istringstream in(Out(name));
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                lines.push_back(line);
        return lines;
    }
};

TEST_F(CliQueueOwner, AnotherUsersQueueIsNeverUsedAndTheGuiLinkGoesOn) {
    MakeQueue(OtherUid(), OtherGid(), 0666);
    // The other user plants a request in the agent's name.
    ASSERT_EQ(
        RunCli("--any-queue --as " + Other() + " --uid " + std::to_string(m_uid) + " --no-wait show status",
               "planted"),
        0)
        << Err("planted");
    const msqid_ds planted = Stat();
    SeedCredential("alice", "pw");
    StartService();
    StartAgent();
    ASSERT_TRUE(WaitAgentLog("belongs to uid " + std::to_string(OtherUid()))) << "no refusal logged";
    const std::string log = AgentLog();
    EXPECT_NE(log.find("mode 0666"), std::string::npos);
    EXPECT_NE(log.find("the command-line link is off"), std::string::npos);
    ASSERT_TRUE(WaitAgentLog("SocketMonitor started.")) << "agent did not start";

    ASSERT_TRUE(PollUntil(8000, [&] { return !GuiShowStatus("gui").empty(); }))
        << "the GUI link does not answer";
    EXPECT_NE(Out("gui").find("<response>"), std::string::npos) << Out("gui");

    // The tool of the agent's user refuses the queue and sends nothing.
    EXPECT_EQ(RunCli("--as " + As() + " --timeout 2000 show status", "cli"), 1);
    EXPECT_NE(Err("cli").find("refusing the queue with key 1001"), std::string::npos) << Err("cli");
    EXPECT_NE(Err("cli").find("owned by uid " + std::to_string(OtherUid())), std::string::npos) << Err("cli");

    const msqid_ds after = Stat();
    EXPECT_EQ(after.msg_qnum, 1u) << "the planted request is still there, nothing added";
    EXPECT_EQ(after.msg_lrpid, 0) << "nobody read the queue";
    EXPECT_EQ(after.msg_lspid, planted.msg_lspid) << "the agent wrote to the queue";
    EXPECT_EQ(after.msg_perm.mode & 0777, 0666u);
    EXPECT_EQ(e2e::CountOf(Record(), "<type>show</type>"), 0) << "the planted request was handled";
}

// The queue handed to another uid while the agent runs (its creator keeps the
// rights to it): a request on it is not served and nothing more of the agent
// lands there, so the new owner reads no agent message.
TEST_F(CliQueueOwner, QueueHandedToAnotherUserWhileRunningIsNoLongerUsed) {
    StartAll();
    ASSERT_TRUE(WaitAgentLog("message type from the service = hip")) << "the sign-in did not finish";
    ASSERT_TRUE(WaitAgentQuiet()) << "the agent kept sending";
    const auto drain = [] {
        struct {
            long mtype;
            char body[1001];
        } m;
        int n = 0;
        while (msgrcv(msgget(1001, 0), &m, sizeof(m.body), 0, IPC_NOWAIT | MSG_NOERROR) >= 0)
            ++n;
        return n;
    };
    drain();  // the replies to the start's probes
    msqid_ds ds = Stat();
    ASSERT_EQ(ds.msg_perm.uid, m_uid);
    ds.msg_perm.uid = OtherUid();
    ASSERT_EQ(msgctl(msgget(kKey, 0), IPC_SET, &ds), 0);
    // A tool of the agent's user that does not look at the owner sends a request.
    ASSERT_EQ(RunCli("--any-queue --as " + As() + " --no-wait show status", "after"), 0) << Err("after");
    EXPECT_TRUE(WaitAgentLog("belongs to uid " + std::to_string(OtherUid()))) << "no refusal logged";
    EXPECT_TRUE(WaitAgentLog("trying again every"));
    ASSERT_TRUE(WaitAgentQuiet()) << "the agent kept sending";
    // What the new owner finds there: nothing of the agent's.
    const int found = e2e::RunAs(OtherUid(), OtherGid(), drain);
    EXPECT_EQ(found, 0) << "the agent wrote to the handed-over queue";
    EXPECT_NE(Stat().msg_lspid, m_agent);
}

// While the key is another user's the reader looks again every few seconds,
// so the command line is served soon after that user lets the key go, without
// a restart. The other user wins the key either before the agent starts or
// right after "QorVqA dqueue" (the agent held meanwhile, so it cannot take the
// key back first). The wait and its end are logged once each.
TEST_F(CliQueueOwner, CommandLineIsServedOnceAnotherUserLetsTheKeyGo) {
    for (const bool afterDqueue : {false, true}) {
        SCOPED_TRACE(afterDqueue ? "taken after dqueue" : "taken before the start");
        if (!afterDqueue) {
            MakeQueue(OtherUid(), OtherGid(), 0600);
            SeedCredential("alice", "pw");
            StartService();
            StartAgent();
            ASSERT_TRUE(WaitAgentLog("SocketMonitor started.")) << "agent did not start";
        } else {
            ASSERT_TRUE(WaitAgentQuiet()) << "the agent kept sending";
            ASSERT_EQ(kill(m_agent, SIGSTOP), 0);
            const std::string dqueue = "HOME='" + m_home + "' '" + m_agentBinary + "' dqueue >/dev/null 2>&1";
            EXPECT_EQ(e2e::RunAs(m_uid, m_gid, [&] { return system(dqueue.c_str()) == 0 ? 0 : 1; }), 0);
            EXPECT_LT(msgget(kKey, 0), 0) << "dqueue left the queue";
            MakeQueue(OtherUid(), OtherGid(), 0600);
            ASSERT_EQ(kill(m_agent, SIGCONT), 0);
        }
        const int episodes = afterDqueue ? 2 : 1;
        EXPECT_TRUE(PollUntil(8000, [&] { return CountOf(AgentLog(), "trying again every") == episodes; }))
            << "the reader does not wait for the key";
        RemoveQueue();  // the other user lets the key go
        const auto freed = std::chrono::steady_clock::now();
        ASSERT_TRUE(PollUntil(15000, [&] {
            return RunCli("--as " + As() + " --no-wait show status", "probe") == 0;
        })) << "the agent did not make its queue";
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - freed)
                .count();
        std::cout << "[ queue made " << ms << " ms after the key was free ]\n";
        EXPECT_EQ(Stat().msg_perm.cuid, m_uid);
        ASSERT_TRUE(WaitAgentQuiet()) << "the agent kept sending";
        ASSERT_EQ(RunCli("--as " + As() + " --timeout 4000 show status", "status"), 0) << Err("status");
        EXPECT_NE(Out("status").find("<response>"), std::string::npos) << Out("status");
        const std::string log = AgentLog();
        EXPECT_EQ(CountOf(log, "belongs to uid " + std::to_string(OtherUid())), episodes) << log;
        EXPECT_EQ(CountOf(log, "trying again every"), episodes);
        EXPECT_EQ(CountOf(log, "the command-line link is on"), episodes);
    }
}

TEST_F(CliQueueOwner, OwnQueueWithAWideModeIsSetTo0600AndServed) {
    MakeQueue(m_uid, m_gid, 0666);
    const int id = msgget(kKey, 0);
    StartAll();
    EXPECT_TRUE(WaitAgentLog("mode 0666 of the queue with key 1001 set to 0600"));
    EXPECT_EQ(msgget(kKey, 0), id) << "the same queue is used";
    EXPECT_EQ(Stat().msg_perm.mode & 0777, 0600u);
    ASSERT_TRUE(WaitAgentLog("message type from the service = hip")) << "the sign-in did not finish";
    ASSERT_TRUE(WaitAgentQuiet()) << "the agent kept sending";
    ASSERT_EQ(RunCli("--as " + As() + " --timeout 4000 show status", "status"), 0) << Err("status");
    EXPECT_NE(Out("status").find("<response>"), std::string::npos) << Out("status");
}

// Whatever sits in the agent user's queue while it is open to others may come
// from anyone (its sender gone): it is dropped unread when the queue is taken.
TEST_F(CliQueueOwner, OwnQueueOpenToOthersIsEmptiedBeforeItIsRead) {
    MakeQueue(m_uid, m_gid, 0666);
    ASSERT_EQ(RunCli("--any-queue --as " + Other() + " --uid " + std::to_string(m_uid) +
                         " --no-wait connect --portal attacker.example.test",
                     "planted"),
              0)
        << Err("planted");
    ASSERT_EQ(Stat().msg_qnum, 1u);
    StartAll();
    EXPECT_TRUE(WaitAgentLog("was open to others: 1 message(s) left in it dropped unread"));
    EXPECT_EQ(Stat().msg_perm.mode & 0777, 0600u);
    ASSERT_TRUE(WaitAgentLog("message type from the service = hip")) << "the sign-in did not finish";
    ASSERT_TRUE(WaitAgentQuiet()) << "the agent kept sending";
    EXPECT_EQ(CountOf(Record(), "attacker.example.test"), 0) << "the planted connect was served";
    EXPECT_EQ(AgentLog().find("attacker.example.test"), std::string::npos);
}

// Unusable messages are dropped at once: a request right behind five of them
// is answered about as fast as one alone, not a second later per message.
TEST_F(CliQueue, UnusableMessagesDoNotHoldUpTheNextRequest) {
    StartAll();
    ASSERT_TRUE(WaitAgentLog("message type from the service = hip")) << "the sign-in did not finish";
    ASSERT_TRUE(WaitAgentQuiet()) << "the agent kept sending";
    const auto msSince = [](std::chrono::steady_clock::time_point from) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from)
            .count();
    };
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunCli("--as " + As() + " --timeout 4000 show status", "alone"), 0) << Err("alone");
    const auto aloneMs = msSince(start);
    start = std::chrono::steady_clock::now();
    ASSERT_EQ(e2e::RunAs(m_uid, m_gid,
                         [] {
                             const int id = msgget(1001, 0);
                             struct {
                                 long mtype;
                                 char body[1001];
                             } m;
                             m.mtype = 1;
                             memset(m.body, 0x5A, sizeof(m.body));
                             memcpy(m.body, "16\0\0", 4);  // a length field, then no ciphertext
                             for (int i = 0; i < 5; ++i)
                                 if (msgsnd(id, &m, sizeof(m.body), IPC_NOWAIT) != 0)
                                     return 1;
                             return 0;
                         }),
              0);
    ASSERT_EQ(RunCli("--as " + As() + " --timeout 4000 show status", "after"), 0) << Err("after");
    const auto afterMs = msSince(start);
    EXPECT_NE(Out("after").find("<response>"), std::string::npos) << Out("after");
    EXPECT_LT(afterMs, aloneMs + 2500) << "the request waited behind the unusable messages";
    EXPECT_TRUE(
        PollUntil(3000, [&] { return e2e::CountOf(AgentLog(), "unusable queue message dropped") == 5; }));
}

}  // namespace
