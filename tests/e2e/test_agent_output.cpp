// The agent's start and stop whatever its standard output and error are: with
// its log file unusable (the start's notes and every line go there) and one of
// them a full pipe, a pipe without reader, a paused terminal (Ctrl-S) or a
// terminal nobody reads, the agent listens and signs in, is killed by no
// signal, and ends within seconds of TERM. A terminal with a little room is the
// hard one: poll says it takes more, and a page written there waits.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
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

enum class Sink { FullPipe, ReaderGone, PausedTerminal, NearlyFullTerminal };

struct Case {
    const char *name;
    int fd;  // the descriptor that gets the sink: 1 or 2
    Sink sink;
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

bool Listening() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(4769);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = fd >= 0 && connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

// Writes through an opening of its own that does not wait until no more
// fits, so the agent's writes to the same object would wait.
void Fill(int fd) {
    const int fill = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY);
    ASSERT_GE(fill, 0) << strerror(errno);
    const std::string page(4096, 'x');
    while (write(fill, page.data(), page.size()) > 0) {
    }
    EXPECT_EQ(errno, EAGAIN);
    close(fill);
}

class AgentOutput : public AgentSandbox, public ::testing::WithParamInterface<Case> {
protected:
    void TearDown() override {
        AgentSandbox::TearDown();
        for (int fd : {m_keep, m_sink})
            if (fd >= 0)
                close(fd);
    }

    // The sink's end for the agent in m_sink, the test's end (never read) in m_keep.
    void MakeSink(Sink sink) {
        if (sink == Sink::FullPipe || sink == Sink::ReaderGone) {
            int fds[2];
            ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
            m_keep = fds[0];
            m_sink = fds[1];
            if (sink == Sink::FullPipe) {
                Fill(m_sink);
            } else {
                close(m_keep);
                m_keep = -1;
            }
            return;
        }
        m_keep = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(m_keep, 0) << strerror(errno);
        ASSERT_EQ(grantpt(m_keep), 0);
        ASSERT_EQ(unlockpt(m_keep), 0);
        const char *name = ptsname(m_keep);
        ASSERT_NE(name, nullptr);
        m_sink = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(m_sink, 0) << strerror(errno);
        // The user's own terminal, as a terminal a user starts the agent in is.
        ASSERT_EQ(chown(name, m_uid, m_gid), 0);
        if (sink == Sink::PausedTerminal) {
            ASSERT_EQ(write(m_keep, "\x13", 1), 1) << "Ctrl-S";
            return;
        }
        // Some room, less than a pipe's page: poll says the terminal takes
        // more, and a write of a page waits for a reader that does not read.
        Fill(m_sink);
        ASSERT_EQ(fcntl(m_keep, F_SETFL, O_NONBLOCK), 0);
        char chunk[2048];
        ASSERT_GT(read(m_keep, chunk, sizeof chunk), 0) << strerror(errno);
        // Asked every few milliseconds: a pseudo-terminal does not always
        // wake a writer's poll when its reader makes room.
        ASSERT_TRUE(PollUntil(
            5000,
            [this] {
                struct pollfd p = {m_sink, POLLOUT, 0};
                return poll(&p, 1, 0) == 1;
            },
            5))
            << "awaited room on the terminal for 5 s";
    }

    // Starts the agent as the test user with the sink at fd and the other of
    // standard output and error in agent.out.
    void Spawn(int fd) {
        const std::string out = m_root + "/agent.out";
        const std::vector<std::string> env = {
            "HOME=" + m_home,           "PATH=" + m_bin + ":/usr/bin:/bin",
            "GSETTINGS_BACKEND=memory", "QOR_STUB_LOG=" + m_home + "/stubs.log",
            "USER=" + User(),           "LOGNAME=" + User()};
        m_agent = fork();
        if (m_agent != 0)
            return;
        const int file = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int devnull = open("/dev/null", O_RDONLY);
        if (file < 0 || devnull < 0 || dup2(devnull, 0) < 0 || dup2(fd == 1 ? m_sink : file, 1) < 0 ||
            dup2(fd == 2 ? m_sink : file, 2) < 0)
            _exit(126);
        if (setgroups(0, nullptr) != 0 || setgid(m_gid) != 0 || setuid(m_uid) != 0 ||
            chdir(m_root.c_str()) != 0)
            _exit(126);
        std::vector<char *> envp;
        for (const auto &e : env)
            envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);
        char start[] = "start";
        char *argv[] = {const_cast<char *>(m_agentBinary.c_str()), start, nullptr};
        execve(argv[0], argv, envp.data());
        _exit(127);
    }

    int m_keep = -1;
    int m_sink = -1;
};

TEST_P(AgentOutput, StartsAndStopsWithinSecondsKilledByNoSignal) {
    const Case c = GetParam();
    SeedCredential("alice", "pw");
    // A folder holds the log file's name, and the current folder is root's:
    // the start's notes and every log line go to standard error.
    ASSERT_EQ(mkdir((LogDir() + "/QorVqA.log").c_str(), 0700), 0);
    // The proxy the stop puts back, through a gsettings that warns on its
    // standard error (the real one does with the memory backend), which it
    // shares with the agent.
    SeedValues("Settings",
               {{"pretunnel-proxy-mode", "manual"}, {"pretunnel-proxy-http-host", "proxy.example.test"}});
    e2e::WriteFile(m_bin + "/gsettings",
                   "#!/bin/sh\necho \"gsettings $*\" >> \"$QOR_STUB_LOG\"\n"
                   "echo 'GLib-GIO-Message: Using the memory GSettings backend.' >&2\nexit 0\n",
                   0755);
    StartService();
    MakeSink(c.sink);
    Spawn(c.fd);
    ASSERT_GT(m_agent, 0);
    int status = 0;
    bool gone = false;
    PollUntil(15000, [&] {
        gone = waitpid(m_agent, &status, WNOHANG) == m_agent;
        return gone || Listening();
    });
    if (gone)
        m_agent = 0;
    ASSERT_FALSE(gone) << "the agent ended before it listened: status " << status << "\n"
                       << ReadFile(m_root + "/agent.out");
    ASSERT_TRUE(Listening()) << "awaited the agent's listener on 4769 for 15 s\n"
                             << ReadFile(m_root + "/agent.out");
    ASSERT_TRUE(WaitRequests("portal", 1, 15000)) << "awaited the sign-in\n"
                                                  << ReadFile(m_root + "/agent.out");
    EXPECT_NE(Requests("portal")[0].find("<user>alice</user>"), std::string::npos);

    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(m_agent, SIGTERM), 0);
    const bool ended = WaitExit(m_agent, 20000, &status);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before)
            .count();
    ASSERT_TRUE(ended) << "awaited the agent's end after TERM for 20 s";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    // About 0.6 s; a settings write under way when TERM comes (the sign-in's
    // saved credential, synced to disk) is finished first, which a disk busy
    // with other suites has taken over 2 s.
    EXPECT_LT(ms, 5000) << "the stop took " << ms << " ms\n"
                        << e2e::Tail(ReadFile(m_root + "/agent.out"), 30);
    EXPECT_EQ(e2e::CountOf(StubLog(), "gsettings "), 11) << "the proxy was not put back\n" << StubLog();
    if (c.fd == 1) {
        // The start's notes went to standard error.
        EXPECT_NE(ReadFile(m_root + "/agent.out").find("Failed to redirect error to QorVqA.log"),
                  std::string::npos)
            << ReadFile(m_root + "/agent.out");
    }
}

INSTANTIATE_TEST_SUITE_P(Sinks, AgentOutput,
                         ::testing::Values(Case{"OutFullPipe", 1, Sink::FullPipe},
                                           Case{"OutReaderGone", 1, Sink::ReaderGone},
                                           Case{"OutPausedTerminal", 1, Sink::PausedTerminal},
                                           Case{"ErrPausedTerminal", 2, Sink::PausedTerminal},
                                           Case{"ErrTerminalNearlyFull", 2, Sink::NearlyFullTerminal}),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

}  // namespace
