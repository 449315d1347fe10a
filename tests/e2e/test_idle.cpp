// The idle agent: signed in through the stand-in service, with a GUI connected
// and silent, it must stay under 1% of one CPU (utime + stime from
// /proc/<pid>/stat) and under 16 MiB resident (VmRSS) over QOR_IDLE_SECONDS
// (default 30). Skipped under AddressSanitizer, whose shadow memory and
// bookkeeping make both figures meaningless.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "agent_sandbox.h"
#include "qor_test_sanitizer.h"

namespace {

using e2e::AgentSandbox;
using e2e::PollUntil;

// utime + stime of a process in clock ticks, or -1.
long long CpuTicks(pid_t pid) {
    const std::string stat = e2e::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name may hold blanks: the fields start after the last ')'.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    // Fields 3..13 (state .. cmajflt), then 14 utime and 15 stime.
    for (int i = 3; i <= 13 && (in >> field); ++i) {
    }
    if (!(in >> utime >> stime))
        return -1;
    return utime + stime;
}

// A "Name:   value kB" line of /proc/<pid>/status, or -1.
long long StatusValue(pid_t pid, const char *name) {
    std::istringstream in(e2e::ReadFile("/proc/" + std::to_string(pid) + "/status"));
    const std::string key = std::string(name) + ":";
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, key.size(), key) == 0)
            return atoll(line.c_str() + key.size());
    return -1;
}

// Context switches of all the process's threads (wake-ups), or -1.
long long ThreadSwitches(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR *d = opendir(dir.c_str());
    if (!d)
        return -1;
    long long sum = 0;
    while (struct dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::istringstream in(e2e::ReadFile(dir + "/" + e->d_name + "/status"));
        for (std::string line; std::getline(in, line);)
            if (line.compare(0, 24, "voluntary_ctxt_switches:") == 0 ||
                line.compare(0, 27, "nonvoluntary_ctxt_switches:") == 0)
                sum += atoll(line.c_str() + line.find(':') + 1);
    }
    closedir(d);
    return sum;
}

class IdleAgent : public AgentSandbox {
protected:
    void TearDown() override {
        if (m_gui > 0) {
            kill(m_gui, SIGTERM);
            waitpid(m_gui, nullptr, 0);
        }
        if (m_guiPipe >= 0)
            close(m_guiPipe);
        AgentSandbox::TearDown();
    }

    // A silent GUI of the agent's own user: a child that connects to 4769,
    // reports success on a pipe and then only reads (blocking) until killed.
    bool ConnectGui() {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        m_gui = fork();
        if (m_gui == 0) {
            close(fds[0]);
            if (setgroups(0, nullptr) != 0 || setgid(m_gid) != 0 || setuid(m_uid) != 0)
                _exit(126);
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            struct sockaddr_in addr = {};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(4769);
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd < 0 || connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) != 0)
                _exit(1);
            const char ok = 1;
            if (write(fds[1], &ok, 1) != 1)
                _exit(1);
            char chunk[4096];
            while (recv(fd, chunk, sizeof(chunk), 0) > 0) {
            }
            _exit(3);  // the agent closed the link
        }
        close(fds[1]);
        m_guiPipe = fds[0];
        if (m_gui < 0)
            return false;
        struct pollfd p = {m_guiPipe, POLLIN, 0};
        char ok = 0;
        return poll(&p, 1, 5000) == 1 && read(m_guiPipe, &ok, 1) == 1 && ok == 1;
    }

    bool GuiStillConnected() { return m_gui > 0 && waitpid(m_gui, nullptr, WNOHANG) == 0; }

    pid_t m_gui = 0;
    int m_guiPipe = -1;
};

TEST_F(IdleAgent, SignedInWithAGuiConnectedUsesUnderOnePercentCpuAndSixteenMiB) {
#if QOR_TEST_SANITIZED
    GTEST_SKIP() << "resource figures are meaningless under AddressSanitizer";
#endif
    const char *env = getenv("QOR_IDLE_SECONDS");
    const int seconds = env && atoi(env) > 0 ? atoi(env) : 30;
    SeedCredential("demo", "demo-password");
    StartService();
    StartAgent();
    ASSERT_TRUE(WaitAgentLog("Current status is changed to 3.", 15000)) << "the agent did not sign in";
    ASSERT_TRUE(PollUntil(8000, [&] { return ConnectGui(); })) << "no GUI connection";
    ASSERT_TRUE(WaitAgentLog("QorVqISocket: Connection Accepted")) << "the agent did not take the GUI";
    // Let the sign-in's replies, settings writes and log flushes finish.
    std::this_thread::sleep_for(std::chrono::seconds(3));

    const long long ticksBefore = CpuTicks(m_agent);
    const long long switchesBefore = ThreadSwitches(m_agent);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_GE(ticksBefore, 0) << "the agent is not running";
    long long rssMax = 0;
    for (int s = 0; s < seconds; ++s) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const long long rss = StatusValue(m_agent, "VmRSS");
        ASSERT_GE(rss, 0) << "the agent ended while idle";
        rssMax = rss > rssMax ? rss : rssMax;
    }
    const long long ticksAfter = CpuTicks(m_agent);
    const long long switchesAfter = ThreadSwitches(m_agent);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpuSeconds =
        static_cast<double>(ticksAfter - ticksBefore) / static_cast<double>(sysconf(_SC_CLK_TCK));
    const double cpuPercent = 100.0 * cpuSeconds / wall;
    const long long hwm = StatusValue(m_agent, "VmHWM");
    const long long threads = StatusValue(m_agent, "Threads");

    printf(
        "idle agent over %.1f s with a GUI connected: CPU %.3f%% (%.2f s of utime+stime), VmRSS max %lld KiB "
        "(%.2f MiB), VmHWM %lld KiB, %lld threads, %.1f wake-ups/s\n",
        wall, cpuPercent, cpuSeconds, rssMax, static_cast<double>(rssMax) / 1024.0, hwm, threads,
        static_cast<double>(switchesAfter - switchesBefore) / wall);
    EXPECT_TRUE(GuiStillConnected()) << "the agent dropped the idle GUI";
    EXPECT_LT(cpuPercent, 1.0) << "the idle agent is busy";
    EXPECT_LT(rssMax, 16LL * 1024) << "the idle agent holds too much memory";
}

}  // namespace
