// The agent's lifetime: HUP, TERM, INT and QUIT stop it, remove its queue and
// put the pre-tunnel desktop proxy back, also when taken during the start-up
// (then it neither listens nor signs in); a proxy update from the service reaches gsettings and is reported;
// without the service it ends at once, its last log lines written; a stop
// ends whatever its standard error does; system users, excluded users and a
// user whose name cannot be read never start it; without HOME it takes its
// account's home.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "agent_sandbox.h"

namespace {

using e2e::AgentSandbox;

class AgentLifetime : public AgentSandbox, public ::testing::WithParamInterface<int> {};

const std::vector<std::pair<std::string, std::string>> kPreTunnel = {
    {"pretunnel-proxy-mode", "manual"},
    {"pretunnel-proxy-http-host", "proxy.example.test"},
    {"pretunnel-proxy-http-port", "3128"},
    {"pretunnel-proxy-bypass", "['localhost', '*.corp; x']"},
};

TEST_P(AgentLifetime, SignalStopsTheAgentAndRestoresTheProxy) {
    SeedCredential("alice", "pw");
    SeedValues("Settings", kPreTunnel);
    StartService("wait-connect\n");
    StartAgent();
    ASSERT_TRUE(WaitAgentLog("SocketMonitor started.")) << "agent did not start";

    ASSERT_EQ(kill(m_agent, GetParam()), 0);
    int status = 0;
    ASSERT_TRUE(WaitExit(m_agent, 6000, &status)) << "agent still running after the signal";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::string log = AgentLog();
    EXPECT_NE(log.find("Receive signal to terminate."), std::string::npos);
    EXPECT_NE(log.find("VqA event received. Exiting the process."), std::string::npos);
    EXPECT_LT(msgget(1001, 0), 0) << "the queue was left behind";

    // All eleven keys in the fixed order; short values are reset, the bypass is one argument.
    std::string stubs = StubLog();
    EXPECT_EQ(e2e::CountOf(stubs, "gsettings "), 11) << stubs;
    std::vector<std::string> expected = {
        "gsettings set org.gnome.system.proxy mode manual",
        "gsettings set org.gnome.system.proxy.http host proxy.example.test",
        "gsettings set org.gnome.system.proxy.http port 3128",
        "gsettings reset org.gnome.system.proxy.https host",
        "gsettings reset org.gnome.system.proxy.socks port",
        "gsettings set org.gnome.system.proxy ignore-hosts ['localhost', '*.corp; x']",
        "gsettings reset org.gnome.system.proxy autoconfig-url"};
    size_t at = 0;
    for (const auto &line : expected) {
        size_t found = stubs.find(line + "\n", at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << stubs;
        at = found;
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, AgentLifetime, ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return std::string(sigabbrev_np(i.param));
                         });

// A point of the start-up where the agent is held (hold_shim.cpp) while a stop
// comes: the environment entries that name it, and whether the sign-in has gone
// out before it (then the test waits for it at the service before the stop).
struct Stage {
    const char *name;
    std::vector<std::string> hold;
    bool signedInBefore;
};
const Stage kStages[] = {
    // The log set-up's first settings open, before the log thread and the agent.
    {"MachineSettings", {"QOR_HOLD_OPEN=/qorvqs.xml"}, false},
    // Its per-user settings open: the log thread runs, the agent is not made.
    {"UserSettings", {"QOR_HOLD_OPEN=/qorvqa.xml"}, false},
    // The agent made, its set-up connecting to the service.
    {"ServiceConnect", {"QOR_HOLD_CONNECT=4767"}, false},
    // Connected: the start-up portal request reads the saved credential.
    {"PortalRequest", {"QOR_HOLD_OPEN=/qorvqa.xml", "QOR_HOLD_AFTER_CONNECT=4767"}, false},
    // Signed in: the GUI listener binds its port.
    {"GuiListener", {"QOR_HOLD_BIND=4769"}, true},
};

void PrintTo(const Stage &stage, std::ostream *os) {
    *os << stage.name;
}

class AgentEarlyStop : public AgentSandbox, public ::testing::WithParamInterface<std::tuple<Stage, int>> {
protected:
    // What the agent said: before the log set-up its lines go to its output.
    std::string Said() const { return e2e::ReadFile(m_root + "/agent.out") + AgentLog(); }
};

// No sign-in goes out after the stop, no GUI is listened for after it, and
// the agent ends as when stopped later: proxy put back, queue removed, status 0.
TEST_P(AgentEarlyStop, StopDuringTheStartUpEndsTheAgentCleanly) {
    const Stage &stage = std::get<0>(GetParam());
    SeedCredential("alice", "pw");
    SeedValues("Settings", kPreTunnel);
    StartService();
    const std::string fifo = m_root + "/hold";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(chown(fifo.c_str(), m_uid, m_gid), 0);
    // A sanitizer runtime that would come after the preload lets it be.
    m_agentEnv = {std::string("LD_PRELOAD=") + QOR_HOLD_SHIM, "QOR_HOLD_FIFO=" + fifo,
                  "ASAN_OPTIONS=verify_asan_link_order=0"};
    m_agentEnv.insert(m_agentEnv.end(), stage.hold.begin(), stage.hold.end());
    StartAgent();
    // The write end opens once the agent waits at the hold.
    int hold = -1;
    ASSERT_TRUE(e2e::PollUntil(10000, [&] {
        hold = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return hold >= 0;
    })) << "the agent did not reach the hold";
    const size_t signIns = stage.signedInBefore ? 1 : 0;
    if (stage.signedInBefore) {
        ASSERT_TRUE(WaitRequests("portal", 1, 10000)) << "no sign-in before the hold\n" << Record();
    }
    ASSERT_EQ(kill(m_agent, std::get<1>(GetParam())), 0);
    const bool taken = e2e::PollUntil(
        10000, [&] { return Said().find("Receive signal to terminate.") != std::string::npos; });
    close(hold);  // the agent goes on
    ASSERT_TRUE(taken) << "the signal was not taken";

    int status = 0;
    ASSERT_TRUE(WaitExit(m_agent, 10000, &status)) << "agent still running after the stop";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_LT(msgget(1001, 0), 0) << "the queue was left behind";
    const std::string said = Said();
    if (stage.signedInBefore) {  // the listener opened in the held call is closed at once
        EXPECT_NE(said.find("stopped while opening the GUI listener."), std::string::npos) << said;
    } else {
        EXPECT_EQ(said.find("Listen Successful"), std::string::npos) << "the agent listened for the GUI";
    }
    EXPECT_EQ(said.find("client initialization completed"), std::string::npos) << "the set-up went on";
    EXPECT_EQ(said.find("SocketMonitor started."), std::string::npos);
    EXPECT_EQ(Requests("portal").size(), signIns) << Record();
    EXPECT_EQ(e2e::CountOf(StubLog(), "gsettings "), 11) << "the proxy was not put back\n" << StubLog();
}

INSTANTIATE_TEST_SUITE_P(Stages, AgentEarlyStop,
                         ::testing::Combine(::testing::ValuesIn(kStages),
                                            ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT)),
                         [](const ::testing::TestParamInfo<std::tuple<Stage, int>> &i) {
                             return std::string(std::get<0>(i.param).name) + "_" +
                                    sigabbrev_np(std::get<1>(i.param));
                         });

class AgentStartUp : public AgentSandbox {};

TEST_F(AgentStartUp, ProxyUpdateIsAppliedAndReported) {
    SeedCredential("alice", "pw");
    StartService(
        "wait-connect\nsleep 300\n"
        "send <response><type>proxy-update</type><proxy-cmd-type>proxy-deploy</proxy-cmd-type>"
        "<proxy-mode>manual</proxy-mode><proxy-https-host>proxy.corp.test</proxy-https-host>"
        "<proxy-https-port>8080</proxy-https-port></response>\n");
    StartAgent();
    ASSERT_TRUE(WaitRequests("proxy-update", 1)) << "no proxy-update report";
    std::string report = Requests("proxy-update")[0];
    EXPECT_NE(report.find("<proxy-cmd-type>proxy-deploy</proxy-cmd-type>"), std::string::npos) << report;
    EXPECT_NE(report.find("<proxy-update-status>proxy-update-success</proxy-update-status>"),
              std::string::npos)
        << report;
    std::string stubs = StubLog();
    EXPECT_NE(stubs.find("gsettings set org.gnome.system.proxy.https host proxy.corp.test\n"),
              std::string::npos)
        << stubs;
    EXPECT_NE(stubs.find("gsettings set org.gnome.system.proxy.https port 8080\n"), std::string::npos);
    EXPECT_TRUE(e2e::PollUntil(3000, [&] {
        return UserFile().find("<tunnel-proxy-https-host>proxy.corp.test</tunnel-proxy-https-host>") !=
               std::string::npos;
    })) << UserFile();
}

TEST_F(AgentStartUp, WithoutTheServiceTheAgentLogsAndEnds) {
    StartAgent();
    for (const char *line : {"Failed to connect to server at port:4767", "QorVqA is exiting. pid = "})
        EXPECT_TRUE(WaitAgentLog(line, 10000)) << "awaited in the log: " << line << "\n" << AgentLog();
    int status = 0;
    ASSERT_TRUE(WaitExit(m_agent, 10000, &status)) << "agent did not end without the service";
    // A set-up that failed is reported as a failure to whoever started the agent.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    // Its last lines are written before it ends.
    EXPECT_NE(AgentLog().find("debug thread ends"), std::string::npos) << AgentLog();
}

// The end waits for the log-flush thread's last write, not for a fixed time:
// that write held (tests/e2e/hold_shim.cpp) for seconds still reaches the log
// once let go; held past the wait's bound, the agent ends anyway and says so
// in the log.
class AgentLastLines : public AgentSandbox, public ::testing::WithParamInterface<bool> {};

TEST_P(AgentLastLines, TheEndWaitsForTheLogFlushThread) {
    const bool letGo = GetParam();
    const std::string fifo = m_root + "/hold";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(chown(fifo.c_str(), m_uid, m_gid), 0);
    m_agentEnv = {std::string("LD_PRELOAD=") + QOR_HOLD_SHIM, "QOR_HOLD_FIFO=" + fifo,
                  "QOR_HOLD_WRITE=debug thread ends", "ASAN_OPTIONS=verify_asan_link_order=0"};
    StartAgent();  // without the service: its set-up fails and it ends
    int hold = -1;
    ASSERT_TRUE(e2e::PollUntil(20000, [&] {
        hold = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return hold >= 0;
    })) << "the last log write did not reach the hold (or the agent ended before it)";
    // Longer than a fixed pause in place of the wait would last.
    EXPECT_FALSE(WaitExit(m_agent, 2500)) << "the agent ended while its last lines were held";
    if (letGo)
        close(hold);
    int status = 0;
    const bool ended = WaitExit(m_agent, 20000, &status);
    if (!letGo)
        close(hold);
    ASSERT_TRUE(ended) << "the agent did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const std::string log = AgentLog();
    EXPECT_EQ(log.find("debug thread ends") != std::string::npos, letGo) << e2e::Tail(log, 10);
    EXPECT_EQ(log.find("the log-flush thread did not end.") != std::string::npos, !letGo)
        << e2e::Tail(log, 10);
}

INSTANTIATE_TEST_SUITE_P(Holds, AgentLastLines, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             return std::string(i.param ? "LetGo" : "HeldPastTheBound");
                         });

// With its log file unusable the agent writes its lines to standard error. A
// pipe there that nobody drains, or whose reader has gone, neither holds nor
// ends the stop: the proxy is put back, the queue removed, and the agent ends
// with status 0 within the bound of an ordinary stop.
class AgentStderrPipe : public AgentSandbox, public ::testing::WithParamInterface<bool> {};

TEST_P(AgentStderrPipe, StopEndsWithTheProxyRestoredAndTheQueueRemoved) {
    const bool readerGone = GetParam();
    SeedCredential("alice", "pw");
    SeedValues("Settings", kPreTunnel);
    // A folder holds the log file's name; the current folder is root's.
    ASSERT_EQ(mkdir((LogDir() + "/QorVqA.log").c_str(), 0700), 0);
    m_agentCwd = m_root;
    // gsettings writes a warning of its own (the real one does with the memory
    // backend): on the agent's stuck standard error it would hold the restore.
    e2e::WriteFile(m_bin + "/gsettings",
                   "#!/bin/sh\necho \"gsettings $*\" >> \"$QOR_STUB_LOG\"\n"
                   "echo 'GLib-GIO-Message: Using the memory GSettings backend.' >&2\nexit 0\n",
                   0755);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    m_agentErrFd = fds[1];
    StartService();
    StartAgent();
    m_agentErrFd = -1;
    ASSERT_TRUE(WaitRequests("portal", 1, 15000)) << "the agent did not sign in";
    ASSERT_TRUE(e2e::PollUntil(5000, [] { return msgget(1001, 0) >= 0; })) << "the agent made no queue";
    if (readerGone) {
        close(fds[0]);
    } else {
        // Filled through an opening of its own that does not wait, so the
        // agent's writes still would.
        const int fill = open(("/proc/self/fd/" + std::to_string(fds[1])).c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(fill, 0) << strerror(errno);
        const std::string page(4096, 'x');
        while (write(fill, page.data(), page.size()) > 0) {
        }
        EXPECT_EQ(errno, EAGAIN);
        close(fill);
    }
    close(fds[1]);

    ASSERT_EQ(kill(m_agent, SIGTERM), 0);
    int status = 0;
    const bool ended = WaitExit(m_agent, 6000, &status);
    if (!readerGone)
        close(fds[0]);
    ASSERT_TRUE(ended) << "agent still running 6 s after TERM";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_LT(msgget(1001, 0), 0) << "the queue was left behind";
    EXPECT_EQ(e2e::CountOf(StubLog(), "gsettings "), 11) << "the proxy was not put back\n" << StubLog();
}

INSTANTIATE_TEST_SUITE_P(Pipes, AgentStderrPipe, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             return std::string(i.param ? "ReaderGone" : "NeverDrained");
                         });

TEST_F(AgentStartUp, SystemUsersDoNotStart) {
    StartService();
    for (uid_t uid : {uid_t(999), uid_t(65534)}) {
        StartAgent({"start"}, uid);
        ASSERT_TRUE(WaitExit(m_agent, 5000)) << "uid " << uid << " kept running";
    }
    EXPECT_EQ(access((LogDir() + "/QorVqA.log").c_str(), F_OK), -1);
    EXPECT_TRUE(Record().empty()) << Record();
}

TEST_F(AgentStartUp, ExcludedUserDoesNotStart) {
    // The exclusion list sits beside the program, so the program runs from a copy.
    std::string inst = m_root + "/inst";
    ASSERT_EQ(mkdir(inst.c_str(), 0755), 0);
    ASSERT_EQ(system(("cp '" + m_agentBinary + "' '" + inst + "/QorVqA'").c_str()), 0);
    e2e::WriteFile(inst + "/vq_excluded_users.txt", "# managed\n \t" + User() + "  \n");
    StartService();
    StartAgent({"start"}, 0, inst + "/QorVqA");
    ASSERT_TRUE(WaitExit(m_agent, 5000)) << "excluded user's agent kept running";
    EXPECT_EQ(access((LogDir() + "/QorVqA.log").c_str(), F_OK), -1);
    EXPECT_TRUE(Record().empty()) << Record();
}

// The name decides the exclusion, so an agent that cannot read it fails closed.
TEST_F(AgentStartUp, UserWithoutAPasswordEntryDoesNotStart) {
    uid_t nameless = 64000;
    while (getpwuid(nameless) != nullptr)
        ++nameless;
    ASSERT_EQ(chown(m_home.c_str(), nameless, nameless), 0);
    StartService();
    StartAgent({"start"}, nameless);
    int status = 0;
    ASSERT_TRUE(WaitExit(m_agent, 10000, &status)) << "the nameless user's agent kept running";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_TRUE(Record().empty()) << Record();
    const std::string said = e2e::ReadFile(m_root + "/agent.out") + AgentLog();
    EXPECT_NE(said.find("the name of user " + std::to_string(nameless) + " is unknown; not starting."),
              std::string::npos)
        << said;
}

// Started without HOME, the agent takes its account's home from the password
// database (the test user's is a folder that does not exist), never the root.
TEST_F(AgentStartUp, WithoutHomeTheAccountsHomeIsUsed) {
    const struct passwd *pw = getpwuid(m_uid);
    ASSERT_NE(pw, nullptr);
    const std::string home = pw->pw_dir;
    ASSERT_EQ(home[0], '/');
    m_agentNoHome = true;
    m_agentCwd = m_root;
    StartService();
    StartAgent();
    ASSERT_TRUE(WaitRequests("portal", 1)) << "awaited the sign-in";
    std::string out;
    EXPECT_TRUE(e2e::PollUntil(8000,
                               [&] {
                                   out = e2e::ReadFile(m_root + "/agent.out");
                                   return out.find(home + "/Vq_HTML/") != std::string::npos;
                               }))
        << "awaited the sign-in pages' folder in the home\n"
        << out;
    EXPECT_NE(out.find("Settings folder " + home + "/.Corvane is not used"), std::string::npos) << out;
    for (const char *root : {" /.Corvane", " /Vq_HTML"})
        EXPECT_EQ(out.find(root), std::string::npos) << root << " was used\n" << out;
}

}  // namespace
