// The GUI link end to end: the real agent against the stand-in service, with
// qor-guiclient playing the GUI on 127.0.0.1:4769. Covers a connect from the
// GUI answered with replies, the 200 ms spacing of replies, the refusal of a
// peer of another uid, a second GUI held back while one is served, a GUI
// that sends half a frame and goes silent, a GUI that never reads (dropped,
// then the next GUI and the queue are served), and the disconnected status that
// follows a disconnect showing no tunnel left, proxy credentials (from
// HTTPS_PROXY and from the GUI's connect) kept out of the log, and another
// user's flood of connections, closed or reset, beside a large socket table.
// The listener's own faults are in test_ui_listener.cpp.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ui_link_fixture.h"

namespace {

using e2e::PollUntil;
using e2e::ReadFile;
using e2e::UiLink;

// TERM to a client started in the background, whose pid its file holds, while
// that pid is still the client's (its arguments hold marker): one that ended
// leaves its pid to any program started later, of any test. False when it
// has ended.
bool StopBackground(const std::string &pidFile, const std::string &marker) {
    const pid_t pid = static_cast<pid_t>(atol(ReadFile(pidFile).c_str()));
    if (pid <= 0)
        return false;
    std::string args = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::replace(args.begin(), args.end(), '\0', ' ');
    return args.find(marker) != std::string::npos && kill(pid, SIGTERM) == 0;
}

// Stops the background client when the case ends, however it ends.
struct Stopper {
    std::string pidFile, marker;
    ~Stopper() { (void)StopBackground(pidFile, marker); }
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
    const Stopper stopper{pidFile, "--no-read"};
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
    const Stopper stopper{pidFile, "--flood"};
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
        << "fewer than 2,000 refusals counted in 90 s: " << counted.refusals
        << "; the flood says: " << ReadFile(errFile);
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

    ASSERT_TRUE(StopBackground(pidFile, "--flood"))
        << "the flood ended before its time: " << ReadFile(errFile);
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
