// A GUI request's round trip through the real agent beside a bare loopback echo.
//
// Runs as root inside tests/tools/run-in-ns.sh --root (the ports 4767/4769 are
// fixed): the stand-in service runs as root (the agent accepts only a service
// listener of uid 0), the real QorVqA as the test user with a fresh HOME and a
// saved demo credential, and, once the agent reports the connected status, a
// child process of the test user (the agent serves only its own user) runs the
// benchmarks, the agent's over its one GUI connection, each echo over its own:
//   agent_round_trip  "show status" to 127.0.0.1:4769; the agent asks the
//                     service for its status, and the reply built from the
//                     service's answer comes back to the GUI;
//   loopback_echo     the same request frame to an echo thread on 127.0.0.1,
//                     which answers with the agent's reply frame as captured;
//   agent_local_reply "show version", which the agent answers itself, beside
//   loopback_echo_local, its echo of the same frame sizes.
// Both clients do the same work (send the enciphered request, read and decipher
// one reply frame). The agent spaces replies to its GUI 200 ms apart, so every
// round trip of all four starts 210 ms after the previous reply; only the round
// trip itself is timed (manual time). A request for the service waits in the
// agent's command queue until the sender's next wake-up (at most 500 ms, as the
// queue is designed), which the agent_round_trip figure includes.
//
//   bench_roundtrip [--round-trips N] [benchmark flags]   (N default 40)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CTranslate.h"
#include "GuiFrame.h"

namespace {

using guiframe::Frame;
using guiframe::HeaderLength;
using guiframe::kHeader;
using guiframe::WriteAll;

constexpr int kAgentPort = 4769;
constexpr int kSpacingMs = 210;
constexpr int kReplyWaitMs = 5000;

int g_roundTrips = 40;
std::chrono::steady_clock::time_point g_lastReply;

// One request kind: its frame, the reply type that answers it, the agent's reply
// frame as captured in the warm-up, and the two connections.
struct Case {
    std::string request;
    std::string replyType;
    std::string agentReply;
    int agentFd = -1;
    int echoFd = -1;
    std::thread echo;
};
Case g_viaService;  // "show status"
Case g_local;       // "show version"

std::string ReadFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Reads one whole frame (header and payload) into frame; false on error, close or time-out.
bool ReadFrame(int fd, std::string &frame, int timeoutMs) {
    frame.clear();
    size_t want = kHeader;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char chunk[65536];
    while (frame.size() < want) {
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                .count());
        struct pollfd p = {fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0)
            return false;
        const ssize_t n = recv(fd, chunk, std::min(sizeof(chunk), want - frame.size()), 0);
        if (n <= 0)
            return false;
        frame.append(chunk, static_cast<size_t>(n));
        if (want == kHeader && frame.size() == kHeader) {
            const int len = HeaderLength(frame.data());
            if (len < 0)
                return false;
            want += static_cast<size_t>(len);
        }
    }
    return true;
}

std::string Decipher(const std::string &frame) {
    CTranslate cipher;
    const int len = static_cast<int>(frame.size()) - kHeader;
    std::vector<char> plain(static_cast<size_t>(len > 0 ? len : 0) + 1);
    int plainLen = 0;
    if (len <= 0 || cipher.dec(frame.data() + kHeader, len, plain.data(), len + 1, &plainLen) != 0)
        return std::string();
    return std::string(plain.data(), static_cast<size_t>(plainLen));
}

int ConnectLoopback(int port, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) == 0)
            return fd;
        if (fd >= 0)
            close(fd);
        if (std::chrono::steady_clock::now() >= end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// One request out, frames in until the one of the awaited type; it goes to reply.
bool AgentRoundTrip(const Case &c, std::string &reply) {
    if (!WriteAll(c.agentFd, c.request.data(), c.request.size()))
        return false;
    for (;;) {
        if (!ReadFrame(c.agentFd, reply, kReplyWaitMs))
            return false;
        if (Decipher(reply).find("<type>" + c.replyType + "</type>") != std::string::npos)
            return true;
    }
}

bool EchoRoundTrip(const Case &c, std::string &reply) {
    return WriteAll(c.echoFd, c.request.data(), c.request.size()) &&
           ReadFrame(c.echoFd, reply, kReplyWaitMs) && !Decipher(reply).empty();
}

void RoundTrips(benchmark::State &state, Case *c, bool (*trip)(const Case &, std::string &)) {
    std::string reply;
    for (auto _ : state) {
        std::this_thread::sleep_until(g_lastReply + std::chrono::milliseconds(kSpacingMs));
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = trip(*c, reply);
        g_lastReply = std::chrono::steady_clock::now();
        if (!ok) {
            state.SkipWithError("no reply");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(g_lastReply - t0).count());
    }
    state.counters["request_B"] = static_cast<double>(c->request.size());
    state.counters["reply_B"] = static_cast<double>(reply.size());
}

// The echo peer: one connection; each whole request frame is answered with the
// captured reply frame.
void EchoServe(int listenFd, const std::string *reply) {
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    close(listenFd);
    if (fd < 0)
        return;
    std::string frame;
    while (ReadFrame(fd, frame, 60 * 60 * 1000) && WriteAll(fd, reply->data(), reply->size())) {
    }
    close(fd);
}

// Listens on 127.0.0.1 (a free port) and connects to it; the client end, or -1.
int StartEcho(std::thread &server, const std::string *reply) {
    const int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (lfd < 0 || bind(lfd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) != 0 ||
        listen(lfd, 1) != 0 || getsockname(lfd, reinterpret_cast<struct sockaddr *>(&addr), &len) != 0) {
        if (lfd >= 0)
            close(lfd);
        return -1;
    }
    server = std::thread(EchoServe, lfd, reply);
    return ConnectLoopback(ntohs(addr.sin_port), 2000);
}

// Manual time per iteration of each benchmark: the median over repetitions, else the run's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times, medians;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            if (r.error_occurred)
                continue;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians[r.run_name.function_name] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Iteration)
                times[r.run_name.function_name] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Captures the agent's reply to the case's request (the warm-up) on the GUI
// connection agentFd (made when -1), then starts the case's echo.
bool Prepare(Case &c, const std::string &content, const char *replyType, int agentFd) {
    c.request = Frame("<request><type>show</type><uid>" + std::to_string(getuid()) + "</uid><content>" +
                      content + "</content></request>");
    c.replyType = replyType;
    c.agentFd = agentFd >= 0 ? agentFd : ConnectLoopback(kAgentPort, 8000);
    if (c.request.empty() || c.agentFd < 0) {
        fprintf(stderr, "bench_roundtrip: cannot reach the agent on 127.0.0.1:%d\n", kAgentPort);
        return false;
    }
    std::this_thread::sleep_until(g_lastReply + std::chrono::milliseconds(kSpacingMs));
    const bool ok = AgentRoundTrip(c, c.agentReply);
    g_lastReply = std::chrono::steady_clock::now();
    if (!ok) {
        fprintf(stderr, "bench_roundtrip: the agent did not answer a warm-up \"show %s\"\n", content.c_str());
        return false;
    }
    c.echoFd = StartEcho(c.echo, &c.agentReply);
    if (c.echoFd < 0) {
        fprintf(stderr, "bench_roundtrip: cannot start the loopback echo\n");
        return false;
    }
    return true;
}

double Figure(const std::map<std::string, double> &times, const char *name) {
    const auto it = times.find(name);
    return it == times.end() ? 0.0 : it->second;
}

// The benchmark side, as the test user. The agent serves one GUI connection at
// a time, so both cases share it.
int RunClient() {
    g_lastReply = std::chrono::steady_clock::now();
    if (!Prepare(g_viaService, "status", "status", -1) ||
        !Prepare(g_local, "version", "version", g_viaService.agentFd))
        return 1;
    const struct {
        const char *name;
        Case *c;
        bool (*trip)(const Case &, std::string &);
    } runs[] = {{"agent_round_trip", &g_viaService, AgentRoundTrip},
                {"loopback_echo", &g_viaService, EchoRoundTrip},
                {"agent_local_reply", &g_local, AgentRoundTrip},
                {"loopback_echo_local", &g_local, EchoRoundTrip}};
    for (const auto &r : runs)
        benchmark::RegisterBenchmark(r.name, RoundTrips, r.c, r.trip)
            ->Iterations(g_roundTrips)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    for (const auto &m : rep.medians)
        rep.times[m.first] = m.second;
    for (Case *c : {&g_viaService, &g_local}) {
        close(c->echoFd);
        c->echo.join();
    }
    close(g_viaService.agentFd);
    const double agent = Figure(rep.times, "agent_round_trip"), echo = Figure(rep.times, "loopback_echo");
    const double local = Figure(rep.times, "agent_local_reply"),
                 echoLocal = Figure(rep.times, "loopback_echo_local");
    if (agent > 0 && echo > 0) {
        printf(
            "show status through the service (request frame %zu B, reply frame %zu B): agent %.1f us, "
            "loopback echo %.1f us\n",
            g_viaService.request.size(), g_viaService.agentReply.size(), agent, echo);
        printf("ratio agent round trip/loopback echo: %.1f\n", agent / echo);
    }
    if (local > 0 && echoLocal > 0) {
        printf(
            "show version from the agent (request frame %zu B, reply frame %zu B): agent %.1f us, "
            "loopback echo %.1f us\n",
            g_local.request.size(), g_local.agentReply.size(), local, echoLocal);
        printf("ratio agent local reply/loopback echo: %.1f\n", local / echoLocal);
    }
    return agent > 0 && echo > 0 ? 0 : 1;
}

pid_t Spawn(const std::vector<std::string> &args, const std::string &out, uid_t uid, gid_t gid,
            const std::vector<std::string> &env) {
    std::vector<char *> argv, envp;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
    }
    const int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devnull >= 0)
        dup2(devnull, 0);
    if (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
        _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

template <typename Pred>
bool PollUntil(int timeoutMs, Pred pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

void Stop(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    if (!PollUntil(5000, [&] { return waitpid(pid, nullptr, WNOHANG) == pid; })) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<char *> args = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--round-trips") == 0 && i + 1 < argc)
            g_roundTrips = atoi(argv[++i]);
        else
            args.push_back(argv[i]);
    }
    if (g_roundTrips < 1) {
        fprintf(stderr, "bench_roundtrip: --round-trips needs a positive number\n");
        return 2;
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data()))
        return 2;

    const char *uidText = getenv("QOR_TEST_UID");
    const char *gidText = getenv("QOR_TEST_GID");
    const char *home = getenv("HOME");
    if (geteuid() != 0 || !uidText || !gidText || !home) {
        fprintf(stderr, "bench_roundtrip: run it as root inside tests/tools/run-in-ns.sh --root\n");
        return 77;
    }
    const uid_t uid = static_cast<uid_t>(atoi(uidText));
    const gid_t gid = static_cast<gid_t>(atoi(gidText));
    const char *user = getenv("QOR_TEST_USER") ? getenv("QOR_TEST_USER") : "qortest";
    const std::string bin = QOR_BINARY_DIR;
    std::string root = std::string(home) + "/roundtrip.XXXXXX";
    if (!mkdtemp(&root[0]) || chmod(root.c_str(), 0755) != 0) {
        perror("bench_roundtrip: mkdtemp");
        return 1;
    }
    const std::string agentHome = root + "/home";
    const std::string logDir = agentHome + "/.Corvane";
    int rc = 1;
    pid_t service = 0, agent = 0;
    if (mkdir(agentHome.c_str(), 0700) == 0 && mkdir(logDir.c_str(), 0700) == 0 &&
        system(("echo 'demo-password' | '" + bin + "/qor-service' --seed '" + logDir +
                "' --user demo >/dev/null 2>&1 && chown -R " + std::to_string(uid) + ":" +
                std::to_string(gid) + " '" + agentHome + "'")
                   .c_str()) == 0) {
        service = Spawn({bin + "/qor-service"}, root + "/service.log", 0, 0, {"PATH=/usr/bin:/bin"});
        const bool listening = PollUntil(
            5000, [&] { return ReadFile(root + "/service.log").find("listening on") != std::string::npos; });
        if (listening)
            agent = Spawn({bin + "/QorVqA", "start"}, root + "/agent.out", uid, gid,
                          {"HOME=" + agentHome, "PATH=/usr/bin:/bin", "GSETTINGS_BACKEND=memory",
                           std::string("USER=") + user, std::string("LOGNAME=") + user});
        if (agent > 0 && PollUntil(20000, [&] {
                return ReadFile(logDir + "/QorVqA.log").find("Current status is changed to 3.") !=
                       std::string::npos;
            })) {
            fflush(stdout);
            const pid_t client = fork();
            if (client == 0) {
                if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
                    _exit(126);
                const int status = RunClient();
                fflush(stdout);
                _exit(status);
            }
            int status = 0;
            if (client > 0 && waitpid(client, &status, 0) == client && WIFEXITED(status))
                rc = WEXITSTATUS(status);
        } else {
            fprintf(stderr, "bench_roundtrip: the agent did not reach the connected status\n%s\n%s",
                    ReadFile(root + "/service.log").c_str(), ReadFile(root + "/agent.out").c_str());
        }
    } else {
        fprintf(stderr, "bench_roundtrip: cannot prepare the agent's home\n");
    }
    Stop(agent);
    Stop(service);
    if (system(("rm -rf '" + root + "'").c_str()) != 0)
        fprintf(stderr, "bench_roundtrip: could not remove %s\n", root.c_str());
    benchmark::Shutdown();
    return rc;
}
