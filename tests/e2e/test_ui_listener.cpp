// The GUI listener's own faults end to end: the real agent against the
// stand-in service, with qor-guiclient playing the GUI, and failures injected
// by the preload (tests/e2e/hold_shim.cpp). A failed accept, or a listener
// gone, leaves the GUI answered; failures between accepts that work cost a
// few lines; a listener opened again never lets another user take the port;
// the port is the agent's alone, so a second agent of the user ends at its
// start; and an agent started with 0-2 closed keeps its links clean.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ui_link_fixture.h"

namespace {

using e2e::PollUntil;
using e2e::ReadFile;
using e2e::UiLink;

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

// True when a socket binds 127.0.0.1:4769, plainly or with SO_REUSEADDR and
// SO_REUSEPORT (closed again at once).
bool BindsGuiPort() {
    for (int reuse = 0; reuse < 2; ++reuse) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            continue;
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
            return true;
    }
    return false;
}

// The errno of a bind to 127.0.0.1:4769, plain or with SO_REUSEPORT (0 when
// it bound; closed again at once).
int BindErrorOnGuiPort(bool reusePort) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return errno;
    const int on = 1;
    if (reusePort)
        setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(4769);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int err = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0 ? 0 : errno;
    close(fd);
    return err;
}

// 0 when uid/gid cannot bind the GUI port, 1 when it can.
int OtherUserBindsGuiPort(uid_t uid, gid_t gid) {
    return e2e::RunAs(uid, gid, [] { return BindsGuiPort() ? 1 : 0; });
}

// Another user's process that tries to bind the GUI port over and over until
// Stop: Stop's answer is how many of its tries bound it (-1: it did not run).
class PortSnatcher {
public:
    bool Start(uid_t uid, gid_t gid) {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[1]);
            if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0)
                _exit(255);
            int bound = 0;
            for (;;) {
                struct pollfd p = {fds[0], POLLIN, 0};
                if (poll(&p, 1, 0) != 0)
                    _exit(bound > 200 ? 200 : bound);
                bound += BindsGuiPort() ? 1 : 0;
                usleep(500);
            }
        }
        close(fds[0]);
        m_stop = fds[1];
        return m_pid > 0;
    }
    int Stop() {
        if (m_stop >= 0)
            close(m_stop);
        m_stop = -1;
        int status = 0;
        if (m_pid <= 0 || waitpid(m_pid, &status, 0) != m_pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) == 255)
            return -1;
        m_pid = 0;
        return WEXITSTATUS(status);
    }
    ~PortSnatcher() {
        if (m_pid > 0)
            Stop();
    }

private:
    pid_t m_pid = 0;
    int m_stop = -1;
};

// A listener that is lost is opened again on the socket that still holds the
// port: its listen is held (tests/e2e/hold_shim.cpp) while another user tries
// to take the port, which stays refused, as it does to that user's tries all
// through the repair; once let go, the same socket is the only listener and
// the GUI is answered.
TEST_F(UiLink, ListenerOpenedAgainKeepsThePortFromAnotherUser) {
    ASSERT_NE(m_otherUid, 0u) << "QOR_TEST_OTHER_UID and QOR_TEST_OTHER_GID name no second test user";
    const std::string fifo = m_root + "/hold";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(chown(fifo.c_str(), m_uid, m_gid), 0);
    m_agentEnv = {std::string("LD_PRELOAD=") + QOR_HOLD_SHIM, "QOR_HOLD_FIFO=" + fifo,
                  "QOR_HOLD_LISTEN_NTH=2", "QOR_FAIL_ACCEPT=9", "ASAN_OPTIONS=verify_asan_link_order=0"};
    SeedCredential("alice", "pw");
    StartService();
    StartAgent();
    ASSERT_TRUE(WaitAgentLog("Listen Successful", 20000)) << "the GUI listener did not open";
    const std::vector<std::string> before = GuiListeners();
    ASSERT_EQ(before.size(), 1u);
    // Another user tries for the port all through the repair.
    PortSnatcher snatcher;
    ASSERT_TRUE(snatcher.Start(m_otherUid, m_otherGid));
    // A GUI's connection meets the injected loss; the repair's listen is held.
    RunClient("--as " + As() + " --count 1 --wait 500 --send " + Request("show", "<content>status</content>"),
              "lost");
    ASSERT_TRUE(WaitAgentLog("the GUI listener is lost", 15000)) << "the loss was not injected";
    int hold = -1;
    ASSERT_TRUE(PollUntil(15000, [&] {
        hold = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return hold >= 0;
    })) << "the repair's listen was not reached";
    const int during = OtherUserBindsGuiPort(m_otherUid, m_otherGid);
    const std::vector<std::string> held = GuiListeners();
    close(hold);  // the bind goes on
    EXPECT_EQ(during, 0) << "another user could bind the port while the listener was repaired";
    EXPECT_EQ(held, before) << "the old listener did not hold the port during the repair";
    ASSERT_TRUE(PollUntil(15000, [&] { return e2e::CountOf(AgentLog(), "Listen Successful") >= 2; }))
        << "the listener did not listen again";
    EXPECT_EQ(GuiListeners(), before) << "the repair did not keep the socket that holds the port";
    EXPECT_EQ(snatcher.Stop(), 0) << "another user's tries bound the port during the repair";
    EXPECT_EQ(OtherUserBindsGuiPort(m_otherUid, m_otherGid), 0) << "another user could bind the port after";
    EXPECT_TRUE(PollUntil(10000, [&] {
        RunClient(
            "--as " + As() + " --count 1 --wait 2000 --send " + Request("show", "<content>status</content>"),
            "again");
        return !Lines("again").empty();
    })) << "the GUI was not answered after the repair";
    EXPECT_EQ(AgentLog().find("Bind failed"), std::string::npos) << "the repair bound a new socket";
}

// A second agent of the user, with a HOME of its own, ends at its start with
// one line naming the running one (on standard error and in its log), before
// it signs in; the first answers
// every fresh GUI connection after it, and no other program of the user can
// bind the port beside it, plainly or with SO_REUSEPORT.
TEST_F(UiLink, ASecondAgentOfTheUserEndsAndThePortStaysTheFirstOnes) {
    StartAll();
    const pid_t first = m_agent;
    const std::string home = m_home, otherHome = m_root + "/home2";
    ASSERT_EQ(mkdir(otherHome.c_str(), 0700), 0);
    ASSERT_EQ(chown(otherHome.c_str(), m_uid, m_gid), 0);
    m_home = otherHome;
    StartAgent();
    pid_t second = m_agent;
    m_agent = first;
    m_home = home;
    int status = 0;
    ASSERT_TRUE(WaitExit(second, 20000, &status)) << "the second agent did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    const std::string out = ReadFile(m_root + "/agent.out");
    const std::string said = "the agent of user " + User() + " already runs (pid " + std::to_string(first) +
                             ", serving 127.0.0.1:4769); this one ends.";
    EXPECT_EQ(e2e::CountOf(out, said), 1) << out;
    EXPECT_EQ(e2e::CountOf(out, "already runs"), 1) << out;
    const std::string secondLog = ReadFile(otherHome + "/.Corvane/QorVqA.log");
    EXPECT_EQ(e2e::CountOf(secondLog, said), 1) << "the refusal is not in the second agent's log\n"
                                                << secondLog;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "gui" + std::to_string(i);
        RunClient(
            "--as " + As() + " --count 1 --wait 3000 --send " + Request("show", "<content>status</content>"),
            name);
        EXPECT_FALSE(Lines(name).empty()) << "fresh GUI " << i << " of 40 was not answered";
    }
    EXPECT_EQ(Requests("portal").size(), 1u) << "the second agent signed in";
    for (bool reusePort : {false, true})
        EXPECT_EQ(e2e::RunAs(m_uid, m_gid, [&] { return BindErrorOnGuiPort(reusePort); }), EADDRINUSE)
            << "a bind of the user's own " << (reusePort ? "with" : "without") << " SO_REUSEPORT";
}

// Two agents of the user begun at once: the first, held at its bind, is
// overtaken by the second, which finds no listener and takes the port; the
// first then ends at its bind, saying which agent of the user holds the port.
TEST_F(UiLink, AnAgentBegunAtTheSameTimeEndsAtItsBindNamingTheOther) {
    const std::string fifo = m_root + "/hold";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(chown(fifo.c_str(), m_uid, m_gid), 0);
    m_agentEnv = {std::string("LD_PRELOAD=") + QOR_HOLD_SHIM, "QOR_HOLD_FIFO=" + fifo, "QOR_HOLD_BIND=4769",
                  "ASAN_OPTIONS=verify_asan_link_order=0"};
    SeedCredential("alice", "pw");
    StartService();
    StartAgent();
    pid_t first = m_agent;
    int hold = -1;
    ASSERT_TRUE(PollUntil(20000, [&] {
        hold = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return hold >= 0;
    })) << "awaited the first agent at its bind";
    const std::string home = m_home, otherHome = m_root + "/home2";
    ASSERT_EQ(mkdir(otherHome.c_str(), 0700), 0);
    ASSERT_EQ(chown(otherHome.c_str(), m_uid, m_gid), 0);
    m_agentEnv.clear();
    m_home = otherHome;
    StartAgent();
    const pid_t second = m_agent;
    const std::string secondLog = LogDir() + "/QorVqA.log";
    m_home = home;
    const bool listening =
        PollUntil(20000, [&] { return ReadFile(secondLog).find("Listen Successful") != std::string::npos; });
    close(hold);
    ASSERT_TRUE(listening) << "the second agent did not listen";
    int status = 0;
    ASSERT_TRUE(WaitExit(first, 20000, &status)) << "the first agent did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_TRUE(
        WaitAgentLog("port 4769 is held by another agent of this user (pid " + std::to_string(second) + ")."))
        << e2e::Tail(AgentLog(), 20);
}

// Started with 0, 1 and 2 closed and its log refused (another user's log file
// in its folder and none to be made in the folder it starts in), the agent's
// lines go nowhere near its links: it signs in once, stays signed in, and
// answers every GUI request.
TEST_F(UiLink, StartedWithTheStandardDescriptorsClosedItsLinksStayClean) {
    SeedCredential("alice", "pw");
    e2e::WriteFile(LogDir() + "/QorVqA.log", "theirs\n", 0666);  // root's: another user's file
    m_agentCwd = m_root;
    m_agentStdClosed = true;
    StartService();
    StartAgent();
    ASSERT_TRUE(WaitRequests("portal", 1, 20000)) << "awaited the sign-in";
    const auto start = std::chrono::steady_clock::now();
    int answered = 0;
    for (int i = 0; i < 100; ++i) {
        const std::string name = "gui" + std::to_string(i);
        RunClient(
            "--as " + As() + " --count 1 --wait 3000 --send " + Request("show", "<content>status</content>"),
            name);
        answered += Lines(name).empty() ? 0 : 1;
    }
    EXPECT_EQ(answered, 100) << "GUI requests answered of 100";
    // A log line in the service link costs a fresh sign-in within seconds:
    // none may come in the time the requests took, and 10 s at least.
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    const int rest = spent < 10000 ? static_cast<int>(10000 - spent) : 0;
    EXPECT_FALSE(PollUntil(rest, [&] { return Requests("portal").size() > 1; }));
    EXPECT_EQ(Requests("portal").size(), 1u) << "sign-ins in " << (spent + rest) / 1000 << " s";
    EXPECT_EQ(ReadFile(LogDir() + "/QorVqA.log"), "theirs\n");
}

}  // namespace
