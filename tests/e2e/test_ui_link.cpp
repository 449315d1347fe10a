// The GUI link end to end: the real agent against the stand-in service, with
// qor-guiclient playing the GUI on 127.0.0.1:4769. Covers a connect from the
// GUI answered with replies, the 200 ms spacing of replies, the refusal of a
// peer of another uid, a second GUI held back while one is served, a GUI
// that sends half a frame and goes silent, a GUI that never reads (dropped,
// then the next GUI and the queue are served), and the disconnected status that
// follows a disconnect showing no tunnel left, proxy credentials (from
// HTTPS_PROXY and from the GUI's connect) kept out of the log, and another
// user's flood of connections, closed or reset, beside a large socket table;
// a failed accept, or a listener gone, leaves the GUI answered; failures
// between accepts that work cost a few lines; a listener opened again never
// lets another user take the port.
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "agent_sandbox.h"

namespace {

using e2e::AgentSandbox;
using e2e::PollUntil;
using e2e::ReadFile;

class UiLink : public AgentSandbox {
protected:
    std::string As() const { return std::to_string(m_uid) + ":" + std::to_string(m_gid); }
    std::string Uid() const { return std::to_string(m_uid); }
    std::string Client() const { return std::string(QOR_BINARY_DIR) + "/qor-guiclient"; }

    // Runs qor-guiclient with args; its replies go to out, its stderr to err.
    int RunClient(const std::string &args, const std::string &name) {
        const std::string cmd = Client() + " " + args + " --out '" + m_root + "/" + name + ".out' 2>'" +
                                m_root + "/" + name + ".err'";
        const int st = system(cmd.c_str());
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    std::vector<std::string> Lines(const std::string &name) const {
        std::vector<std::string> out;
        std::istringstream in(ReadFile(m_root + "/" + name + ".out"));
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                out.push_back(line);
        return out;
    }
    void StartAll(const std::string &script = std::string()) {
        SeedCredential("alice", "pw");
        StartService(script);
        StartAgent();
        ASSERT_TRUE(WaitAgentLog("SocketMonitor started.")) << "agent did not start";
        // The listener is up once a probe connects.
        ASSERT_TRUE(PollUntil(8000, [&] { return RunClient("--as " + As() + " --wait 100", "probe") == 0; }));
    }
    std::string Request(const std::string &type, const std::string &extra = std::string()) const {
        return "'<request><type>" + type + "</type><uid>" + Uid() + "</uid>" + extra + "</request>'";
    }
};

TEST_F(UiLink, ConnectFromTheGuiReachesTheServiceAndRepliesComeBackSpaced) {
    StartAll();
    const size_t portalsBefore = Requests("portal").size();
    EXPECT_EQ(RunClient("--as " + As() + " --stamp --wait 4000 --send " +
                            Request("connect", "<portal>portal.example.test</portal>"),
                        "connect"),
              0);
    const std::vector<std::string> lines = Lines("connect");
    ASSERT_FALSE(lines.empty()) << "no reply frame reached the GUI";
    EXPECT_GT(Requests("portal").size(), portalsBefore) << "the connect did not reach the service";
    bool sawStatus = false;
    long long prev = -1;
    for (const std::string &line : lines) {
        const long long stamp = atoll(line.c_str());
        // Stamps are taken on receipt: a late delivery shortens the next gap,
        // while unspaced replies arrive within a few milliseconds.
        if (prev >= 0) {
            EXPECT_GE(stamp - prev, 100) << "replies not spaced by the agent: " << line;
        }
        prev = stamp;
        sawStatus |= line.find("<type>status</type>") != std::string::npos;
    }
    EXPECT_TRUE(sawStatus) << "no status reply";
}

TEST_F(UiLink, ProxyPasswordsStayOutOfTheLog) {
    m_agentEnv = {"HTTPS_PROXY=http://puser:EnvProxyPw@proxy.example.test:3128/"};
    StartAll();
    ASSERT_TRUE(WaitAgentLog("VqA set proxy server puser:")) << "no start-up proxy line";
    const struct {
        const char *proxy;
        const char *password;
    } cases[] = {
        {"https=guser:GuiProxyPw1@proxy.example.test:8080", "GuiProxyPw1"},
        {"guser:GuiProxyPw2@proxy.example.test:8080", "GuiProxyPw2"},
        {"http://guser:GuiProxyPw3@proxy.example.test:8080", "GuiProxyPw3"},
    };
    for (const auto &c : cases) {
        const int before = e2e::CountOf(AgentLog(), "handleVqiConnect - proxy ");
        RunClient("--as " + As() + " --wait 500 --send " +
                      Request("connect", std::string("<portal>portal.example.test</portal><proxy>") +
                                             c.proxy + "</proxy>"),
                  "proxy");
        ASSERT_TRUE(PollUntil(8000, [&] {
            return e2e::CountOf(AgentLog(), "handleVqiConnect - proxy ") > before;
        })) << c.proxy;
        EXPECT_EQ(AgentLog().find(c.password), std::string::npos) << c.proxy;
    }
    const std::string log = AgentLog();
    EXPECT_EQ(log.find("EnvProxyPw"), std::string::npos);
    EXPECT_NE(log.find("VqA set proxy server puser:**********@proxy.example.test:3128"), std::string::npos);
}

TEST_F(UiLink, PeerOfAnotherUidIsClosedBeforeItIsServed) {
    StartAll();
    // Run as root: not the agent's user.
    EXPECT_EQ(RunClient("--wait 3000 --send " + Request("show", "<content>status</content>"), "root"), 3);
    EXPECT_TRUE(Lines("root").empty());
    EXPECT_TRUE(WaitAgentLog("refusing a GUI connection"));
    // The agent's own user is still served afterwards.
    EXPECT_EQ(
        RunClient("--as " + As() + " --wait 3000 --send " + Request("show", "<content>status</content>"),
                  "own"),
        0);
}

TEST_F(UiLink, SecondGuiIsNotServedWhileTheFirstIsConnected) {
    StartAll();
    // The start's probe is taken and let go first, so the next accepted
    // connection is the first GUI's.
    const char accepted[] = "QorVqISocket: Connection Accepted";
    const char dropped[] = "QorVqISocket: dropping the GUI connection";
    int acceptedBefore = 0;
    ASSERT_TRUE(PollUntil(15000, [&] {
        const std::string log = AgentLog();
        acceptedBefore = e2e::CountOf(log, accepted);
        return acceptedBefore > 0 && e2e::CountOf(log, dropped) == acceptedBefore;
    })) << "the agent did not let the probe go";
    const std::string first =
        Client() + " --as " + As() + " --wait 15000 --out '" + m_root + "/first.out' 2>/dev/null &";
    ASSERT_EQ(system(first.c_str()), 0);
    ASSERT_TRUE(PollUntil(15000, [&] { return e2e::CountOf(AgentLog(), accepted) > acceptedBefore; }))
        << "the first GUI was not taken";
    EXPECT_EQ(
        RunClient("--as " + As() + " --wait 1500 --send " + Request("show", "<content>status</content>"),
                  "second"),
        0);
    EXPECT_TRUE(Lines("second").empty()) << "the second GUI was served: " << Lines("second")[0];
}

TEST_F(UiLink, HalfAFrameThenSilenceDoesNotStallTheAgent) {
    StartAll();
    const std::string stall = Client() + " --as " + As() + " --half-frame --hold 15000 --send " +
                              Request("show", "<content>status</content>") + " 2>/dev/null &";
    ASSERT_EQ(system(stall.c_str()), 0);
    ASSERT_TRUE(WaitAgentLog("a frame stayed incomplete", 10000)) << "the half frame was never given up";
    // The next GUI is served while the silent one still holds its end open.
    EXPECT_EQ(
        RunClient("--as " + As() + " --wait 3000 --send " + Request("show", "<content>status</content>"),
                  "next"),
        0);
    EXPECT_FALSE(Lines("next").empty()) << "the agent did not answer after the half frame";
}

TEST_F(UiLink, GuiThatNeverReadsIsDroppedAndTheNextOneIsServed) {
    StartAll();
    const char accepted[] = "QorVqISocket: Connection Accepted";
    int acceptedBefore = 0;
    ASSERT_TRUE(PollUntil(15000, [&] {
        const std::string log = AgentLog();
        acceptedBefore = e2e::CountOf(log, accepted);
        return acceptedBefore > 0 &&
               e2e::CountOf(log, "QorVqISocket: dropping the GUI connection") == acceptedBefore;
    })) << "the agent did not let the probe go";
    // 1,000 pipelined requests on a small receive buffer that is never read.
    const std::string pidFile = m_root + "/stuck.pid";
    const std::string stuck =
        Client() + " --as " + As() + " --rcvbuf 4096 --times 1000 --no-read --hold 180000 " + "--send " +
        Request("show", "<content>status</content>") + " 2>/dev/null & echo $! >'" + pidFile + "'";
    ASSERT_EQ(system(stuck.c_str()), 0);
    struct Killer {
        std::string path;
        ~Killer() { system(("kill $(cat '" + path + "') 2>/dev/null").c_str()); }
    } killer{pidFile};
    ASSERT_TRUE(PollUntil(15000, [&] { return e2e::CountOf(AgentLog(), accepted) > acceptedBefore; }))
        << "the stuck GUI was not taken";
    // The next GUI waits in the listen backlog meanwhile.
    EXPECT_EQ(RunClient("--as " + As() + " --count 1 --wait 60000 --send " +
                            Request("show", "<content>status</content>"),
                        "next"),
              0);
    EXPECT_TRUE(WaitAgentLog("took no reply byte for 5000 ms; dropping its connection", 1000));
    ASSERT_FALSE(Lines("next").empty()) << "the next GUI was not served";
    // And the command line, once no GUI holds the link.
    const std::string cli = std::string(QOR_BINARY_DIR) + "/qor-cli --as " + As() +
                            " --timeout 8000 show status >'" + m_root + "/cli.out' 2>/dev/null";
    EXPECT_TRUE(PollUntil(20000, [&] { return system(cli.c_str()) == 0; })) << "the queue was not served";
    EXPECT_NE(ReadFile(m_root + "/cli.out").find("<response>"), std::string::npos);
}

// After an idle spell the GUI holds its acknowledgements back (as over a slow
// link): the reply it has not acknowledged yet only began to wait, so the GUI
// is kept. One that never reads still goes after 5 s (the test above).
TEST_F(UiLink, GuiSlowToAcknowledgeAfterAnIdleSpellIsKept) {
    StartAll();
    EXPECT_EQ(RunClient("--as " + As() + " --wait 3000 --again-after-idle 6000 --send " +
                            Request("show", "<content>status</content>"),
                        "idle"),
              0)
        << ReadFile(m_root + "/idle.err");
    EXPECT_NE(ReadFile(m_root + "/idle.err").find("sending again"), std::string::npos);
    EXPECT_GE(Lines("idle").size(), 2u) << "no reply after the idle spell";
    EXPECT_EQ(AgentLog().find("took no reply byte"), std::string::npos) << "a healthy GUI was dropped";
}

long long FileSize(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Bytes the process has read from files so far (rchar of /proc/<pid>/io).
long long BytesRead(pid_t pid) {
    const std::string io = ReadFile("/proc/" + std::to_string(pid) + "/io");
    const size_t at = io.find("rchar: ");
    return at == std::string::npos ? -1 : atoll(io.c_str() + at + 7);
}

// The refusal count lines in text: how many refusals they count and their bytes.
struct Counted {
    long long refusals = 0;
    long long bytes = 0;
};
Counted CountLines(const std::string &text) {
    Counted c;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("QorVqISocket: refused ");
        if (at != std::string::npos && line.find(" more GUI connections in ") != std::string::npos) {
            c.refusals += atoll(line.c_str() + at + 22);
            c.bytes += static_cast<long long>(line.size()) + 1;
        }
    }
    return c;
}

// Another user holds 8,000 loopback connection pairs (16,000 sockets in the
// table) and connects to the listener in a loop, closing each connection or
// resetting it at once. The own GUI is answered every time, soon; refusals
// write nothing to the log but a count per interval, so the log keeps its
// history; and the peer check never reads the whole table (a reset peer is
// simply gone).
struct Flood {
    const char *name;
    const char *args;
};

class UiLinkFlood : public UiLink, public ::testing::WithParamInterface<Flood> {};

TEST_P(UiLinkFlood, OwnGuiIsAnsweredLogAndReadsStayFlatAndRefusalsAreCounted) {
    ASSERT_NE(m_otherUid, 0u) << "QOR_TEST_OTHER_UID and QOR_TEST_OTHER_GID name no second test user";
    const std::string other = std::to_string(m_otherUid) + ":" + std::to_string(m_otherGid);
    StartAll();
    const std::string log = LogDir() + "/QorVqA.log";
    const std::string pidFile = m_root + "/flood.pid", errFile = m_root + "/flood.err";
    const std::string flood = Client() + " --as " + other + " --sockets 8000 --flood 180000 " +
                              GetParam().args + " 2>'" + errFile + "' & echo $! >'" + pidFile + "'";
    ASSERT_EQ(system(flood.c_str()), 0);
    struct Killer {
        std::string path;
        ~Killer() { system(("kill $(cat '" + path + "') 2>/dev/null").c_str()); }
    } killer{pidFile};
    ASSERT_TRUE(PollUntil(30000, [&] { return ReadFile(errFile).find("flooding") != std::string::npos; }))
        << ReadFile(errFile);
    ASSERT_TRUE(WaitAgentLog("refusing a GUI connection", 15000)) << "the flood does not reach the agent";
    for (int i = 0; i < 8; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const std::string name = "own" + std::to_string(i);
        EXPECT_EQ(RunClient("--as " + As() + " --count 1 --wait 3000 --send " +
                                Request("show", "<content>status</content>"),
                            name),
                  0);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        EXPECT_FALSE(Lines(name).empty()) << "GUI " << i << " was not answered";
        EXPECT_LT(ms, 3000) << "GUI " << i << " was answered late";
    }

    // The flood alone from here: what the log gains beside the count lines,
    // and what the agent reads, against the refusals the count lines report.
    const long long table = static_cast<long long>(ReadFile("/proc/net/tcp").size());
    ASSERT_GT(table, 1000000) << "the other user's sockets are not in the table";
    const long long logBefore = FileSize(log), readBefore = BytesRead(m_agent);
    ASSERT_GT(logBefore, 0);
    ASSERT_GE(readBefore, 0);
    Counted counted;
    long long logAfter = 0, readAfter = 0;
    ASSERT_TRUE(PollUntil(90000,
                          [&] {
                              logAfter = FileSize(log);
                              readAfter = BytesRead(m_agent);
                              counted = CountLines(logAfter > logBefore
                                                       ? ReadFile(log).substr(static_cast<size_t>(logBefore))
                                                       : "");
                              return counted.refusals >= 2000 || logAfter < logBefore;
                          }))
        << "fewer than 2,000 refusals counted in 90 s: " << counted.refusals;
    ASSERT_GE(logAfter, logBefore) << "the log rotated during the flood";
    // The agent's own business (a status exchange with the service) goes on
    // meanwhile; a refused connection that wrote its own lines would add
    // about 200 bytes each.
    const long long otherBytes = logAfter - logBefore - counted.bytes;
    EXPECT_LT(otherBytes, 8 * counted.refusals)
        << otherBytes << " bytes beside the count lines for " << counted.refusals
        << " refusals, beginning: " << ReadFile(log).substr(static_cast<size_t>(logBefore), 1000);
    EXPECT_LT(readAfter - readBefore, table / 2)
        << "the agent read " << (readAfter - readBefore) << " bytes during " << counted.refusals
        << " refusals; the table is " << table << " bytes";
    EXPECT_NE(AgentLog().find("SocketMonitor started."), std::string::npos) << "the log lost its start-up";

    ASSERT_EQ(system(("kill -TERM $(cat '" + pidFile + "')").c_str()), 0);
    long connects = -1;
    ASSERT_TRUE(PollUntil(15000, [&] {
        const std::string err = ReadFile(errFile);
        const size_t at = err.find("flood: ");
        if (at != std::string::npos)
            connects = atol(err.c_str() + at + 7);
        return connects >= 0;
    }));
    const std::string text = AgentLog();
    const int lines =
        e2e::CountOf(text, "refusing a GUI connection") + e2e::CountOf(text, "more GUI connections in");
    EXPECT_LE(lines, 30) << "refusals logged one by one";
    EXPECT_GT(connects, 10L * lines) << "too short a flood to tell";
}

INSTANTIATE_TEST_SUITE_P(Floods, UiLinkFlood,
                         ::testing::Values(Flood{"Closed", ""}, Flood{"Reset", "--reset"}),
                         [](const ::testing::TestParamInfo<Flood> &info) { return info.param.name; });

// Failed accepts injected by the preload (tests/e2e/hold_shim.cpp): errno
// numbers the first accept4 calls fail with, and the line that tells of them.
struct AcceptFault {
    const char *name;
    const char *errors;
    const char *said;
};

class UiLinkAcceptFault : public UiLink, public ::testing::WithParamInterface<AcceptFault> {};

// A failed accept keeps the listener (the file table or memory full is not the
// socket's fault) and a lost listener is opened anew (the new one listening
// before the old one is closed): either way the GUI is answered again within seconds, and the spell
// costs a few lines, not a line per try.
TEST_P(UiLinkAcceptFault, GuiIsAnsweredAgainAndTheLogStaysShort) {
    m_agentEnv = {std::string("LD_PRELOAD=") + QOR_HOLD_SHIM,
                  std::string("QOR_FAIL_ACCEPT=") + GetParam().errors,
                  "ASAN_OPTIONS=verify_asan_link_order=0"};
    SeedCredential("alice", "pw");
    StartService();
    StartAgent();
    ASSERT_TRUE(WaitAgentLog("SocketMonitor started.")) << "agent did not start";
    ASSERT_TRUE(WaitAgentLog("Listen Successful")) << "the GUI listener did not open";
    // The first GUI meets the failures; it is answered once they are over.
    const auto start = std::chrono::steady_clock::now();
    int tries = 0;
    const bool answered = PollUntil(15000, [&] {
        const std::string name = "gui" + std::to_string(tries++);
        RunClient(
            "--as " + As() + " --count 1 --wait 2000 --send " + Request("show", "<content>status</content>"),
            name);
        return !Lines(name).empty();
    });
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    ASSERT_TRUE(answered) << "the GUI was not answered in 15 s after " << tries << " tries";
    EXPECT_LT(ms, 8000) << "the GUI was answered late";
    EXPECT_TRUE(WaitAgentLog(GetParam().said, 3000)) << "awaited in the log: " << GetParam().said;
    // Answered again later, too.
    EXPECT_EQ(RunClient("--as " + As() + " --count 1 --wait 3000 --send " +
                            Request("show", "<content>status</content>"),
                        "again"),
              0);
    EXPECT_FALSE(Lines("again").empty()) << "the next GUI was not answered";
    const std::string log = AgentLog();
    EXPECT_EQ(log.find("Bind failed"), std::string::npos) << "a new listener met the old one";
    EXPECT_LE(e2e::CountOf(log, "accept failed") + e2e::CountOf(log, "accept works again") +
                  e2e::CountOf(log, "listener is lost"),
              2)
        << e2e::Tail(log, 30);
}

INSTANTIATE_TEST_SUITE_P(Faults, UiLinkAcceptFault,
                         ::testing::Values(AcceptFault{"FileTableThenMemoryFull", "23,12",
                                                       "accept works again after 2 failures"},
                                           AcceptFault{"ListenerGone", "9", "the GUI listener is lost"}),
                         [](const ::testing::TestParamInfo<AcceptFault> &info) { return info.param.name; });

// Accept failures that take turns with accepts that work (another user who
// keeps the file table at its limit can arrange it): each GUI meets one
// failure before it is taken, and the whole run costs the spell's first line
// and one when accept works again, not two lines a GUI.
TEST_F(UiLink, AcceptFailuresBetweenAcceptsThatWorkCostAFewLines) {
    m_agentEnv = {std::string("LD_PRELOAD=") + QOR_HOLD_SHIM, "QOR_FAIL_ACCEPT=23,0",
                  "QOR_FAIL_ACCEPT_CYCLE=1", "ASAN_OPTIONS=verify_asan_link_order=0"};
    StartAll();
    const int guis = 12;
    for (int i = 0; i < guis; ++i) {
        const std::string name = "gui" + std::to_string(i);
        RunClient(
            "--as " + As() + " --count 1 --wait 3000 --send " + Request("show", "<content>status</content>"),
            name);
        ASSERT_FALSE(Lines(name).empty()) << "GUI " << i << " was not answered";
    }
    // The log is written once a second: all the accepts are in it first.
    std::string log;
    ASSERT_TRUE(PollUntil(5000,
                          [&] {
                              log = AgentLog();
                              return e2e::CountOf(log, "QorVqISocket: Connection Accepted") >= guis;
                          }))
        << "awaited " << guis << " accepts in the log\n"
        << e2e::Tail(log, 30);
    const int lines = e2e::CountOf(log, "accept failed") + e2e::CountOf(log, "accept works again");
    EXPECT_GE(lines, 1) << "no failure was injected";
    EXPECT_LE(lines, 3) << "the spell was logged per GUI\n" << e2e::Tail(log, 30);
}

// The TCP listeners on 127.0.0.1:4769 in this namespace: their socket inodes.
std::vector<std::string> GuiListeners() {
    std::vector<std::string> out;
    std::istringstream in(ReadFile("/proc/net/tcp"));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
        if (local == "0100007F:12A1" && state == "0A")
            out.push_back(inode);
    }
    return out;
}

// 0 when uid/gid can bind 127.0.0.1:4769 neither plainly nor with SO_REUSEADDR
// and SO_REUSEPORT (each socket closed at once), 1 when one of them could.
int OtherUserBindsGuiPort(uid_t uid, gid_t gid) {
    return e2e::RunAs(uid, gid, [] {
        for (int reuse = 0; reuse < 2; ++reuse) {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            if (fd < 0)
                return 2;
            const int on = 1;
            if (reuse) {
                setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
                setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on));
            }
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(4769);
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool bound = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0;
            close(fd);
            if (bound)
                return 1;
        }
        return 0;
    });
}

// A listener that is lost is opened again while the old socket still holds
// the port: the new one is held in its bind (tests/e2e/hold_shim.cpp) while
// another user tries to take the port, which stays refused; once let go, the
// new listener is the only one and the GUI is answered.
TEST_F(UiLink, ListenerOpenedAgainKeepsThePortFromAnotherUser) {
    ASSERT_NE(m_otherUid, 0u) << "QOR_TEST_OTHER_UID and QOR_TEST_OTHER_GID name no second test user";
    const std::string fifo = m_root + "/hold";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(chown(fifo.c_str(), m_uid, m_gid), 0);
    m_agentEnv = {std::string("LD_PRELOAD=") + QOR_HOLD_SHIM,
                  "QOR_HOLD_FIFO=" + fifo,
                  "QOR_HOLD_BIND=4769",
                  "QOR_HOLD_BIND_NTH=2",
                  "QOR_FAIL_ACCEPT=9",
                  "ASAN_OPTIONS=verify_asan_link_order=0"};
    SeedCredential("alice", "pw");
    StartService();
    StartAgent();
    ASSERT_TRUE(WaitAgentLog("Listen Successful", 20000)) << "the GUI listener did not open";
    const std::vector<std::string> before = GuiListeners();
    ASSERT_EQ(before.size(), 1u);
    // A GUI's connection meets the injected loss; the repair's bind is held.
    RunClient("--as " + As() + " --count 1 --wait 500 --send " + Request("show", "<content>status</content>"),
              "lost");
    ASSERT_TRUE(WaitAgentLog("the GUI listener is lost", 15000)) << "the loss was not injected";
    int hold = -1;
    ASSERT_TRUE(PollUntil(15000, [&] {
        hold = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return hold >= 0;
    })) << "the new listener's bind was not reached";
    const int during = OtherUserBindsGuiPort(m_otherUid, m_otherGid);
    const std::vector<std::string> held = GuiListeners();
    close(hold);  // the bind goes on
    EXPECT_EQ(during, 0) << "another user could bind the port while the listener was replaced";
    EXPECT_EQ(held, before) << "the old listener did not hold the port during the replacement";
    ASSERT_TRUE(PollUntil(15000, [&] { return e2e::CountOf(AgentLog(), "Listen Successful") >= 2; }))
        << "the new listener did not open";
    std::vector<std::string> after;
    EXPECT_TRUE(PollUntil(3000,
                          [&] {
                              after = GuiListeners();
                              return after.size() == 1 && after != before;
                          }))
        << "listeners after the replacement: " << after.size();
    EXPECT_EQ(OtherUserBindsGuiPort(m_otherUid, m_otherGid), 0) << "another user could bind the port after";
    EXPECT_TRUE(PollUntil(10000, [&] {
        RunClient(
            "--as " + As() + " --count 1 --wait 2000 --send " + Request("show", "<content>status</content>"),
            "again");
        return !Lines("again").empty();
    })) << "the GUI was not answered by the new listener";
    EXPECT_EQ(AgentLog().find("Bind failed"), std::string::npos) << "the new listener met the old one";
}

// The Connections tab's show request: the details reply carries the
// addresses and the location of the gateway the tunnel runs through.
TEST_F(UiLink, DetailsOfTheConnectionCarryItsAddressesAndLocation) {
    StartAll();
    ASSERT_TRUE(WaitAgentLog("Current status is changed to 3.")) << "not connected";
    std::string details;
    ASSERT_TRUE(PollUntil(20000, [&] {
        RunClient("--as " + As() + " --wait 3000 --send " + Request("show", "<content>details</content>"),
                  "details");
        for (const std::string &line : Lines("details"))
            if (line.find("<type>details</type>") != std::string::npos)
                details = line;
        return !details.empty();
    })) << "no details reply";
    for (const char *element : {"<ipv4>10.8.0.2</ipv4>", "<gwip>198.51.100.7</gwip>"})
        EXPECT_NE(details.find(element), std::string::npos) << element << " missing in " << details;
    // The built-in flow connects through one of its two gateways.
    const bool east = details.find(
                          "<location>East coast</location><gwname>gw-east.example.test</gwname>"
                          "<gwdescr>East</gwdescr>") != std::string::npos;
    const bool west = details.find(
                          "<location>West coast</location><gwname>gw-west.example.test</gwname>"
                          "<gwdescr>West</gwdescr>") != std::string::npos;
    EXPECT_TRUE(east || west) << "no connected gateway in " << details;
}

TEST_F(UiLink, DisconnectedStatusCarriesNoTunnel) {
    // On demand, so the GUI's disconnect goes to the service; the saved
    // credential signs in at the agent's start.
    StartAll("wait-connect\nflow on-demand\n");
    ASSERT_TRUE(WaitAgentLog("Current status is changed to 3.")) << "not connected";
    EXPECT_EQ(RunClient("--as " + As() + " --wait 4000 --send " + Request("disconnect"), "disconnect"), 0);
    std::string disconnected;
    for (const std::string &line : Lines("disconnect"))
        if (line.find("<state>Disconnected</state>") != std::string::npos)
            disconnected = line;
    ASSERT_FALSE(disconnected.empty()) << "no disconnected status reached the GUI";
    // The gateways are still listed, none with a tunnel, a sign-in or its lifetime.
    EXPECT_NE(disconnected.find("<ip>gw-east.example.test</ip>"), std::string::npos) << disconnected;
    for (const char *stale : {"<tunnel>yes</tunnel>", "<auth>yes</auth>", "<lifetime>", "<login-time>"})
        EXPECT_EQ(disconnected.find(stale), std::string::npos) << stale << " in " << disconnected;
}

}  // namespace
