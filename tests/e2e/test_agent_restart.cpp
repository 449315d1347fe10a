// One agent per user across a restart: a new agent started while the old one
// ends (a stop followed at once, or soon, by a start) waits for that end and
// then serves, rather than giving way to an agent that is leaving. An agent is
// told running or ending from entries of its own that stay readable to its
// user while it is not dumpable, which another user cannot forge; and a crash
// leaves no core holding the saved password.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qor_sys.h"
#include "ui_link_fixture.h"

namespace {

using e2e::PollUntil;
using e2e::ReadFile;
using e2e::UiLink;

const char kEnding[] = "QorVqA-ending";

class AgentRestart : public UiLink {
protected:
    // True once a fresh GUI connection is answered.
    bool Answered(const std::string &name, int timeoutMs) {
        return PollUntil(timeoutMs, [&] {
            RunClient("--as " + As() + " --count 1 --wait 2000 --send " +
                          Request("show", "<content>status</content>"),
                      name);
            return !Lines(name).empty();
        });
    }
    std::string Out() const { return ReadFile(m_root + "/agent.out"); }
};

class AgentRestartAfter : public AgentRestart, public ::testing::WithParamInterface<int> {};

// TERM, then a new start at once or a little later: the stopped agent ends as
// it does alone, and the new one signs in and serves; ten times in a row, with
// no agent ever giving way.
TEST_P(AgentRestartAfter, ANewStartLeavesOneAgentServing) {
    const int delayMs = GetParam();
    StartAll();
    for (int cycle = 1; cycle <= 10; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        pid_t old = m_agent;
        ASSERT_EQ(kill(old, SIGTERM), 0);
        if (delayMs > 0)
            usleep(delayMs * 1000);
        StartAgent();
        int status = 0;
        ASSERT_TRUE(WaitExit(old, 20000, &status)) << "the stopped agent did not end";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        ASSERT_TRUE(WaitRequests("portal", static_cast<size_t>(cycle) + 1, 20000))
            << "the new agent did not sign in\n"
            << e2e::Tail(Out(), 10);
        ASSERT_TRUE(Answered("gui" + std::to_string(cycle), 20000)) << "no agent answers the GUI";
        ASSERT_EQ(waitpid(m_agent, nullptr, WNOHANG), 0) << "the new agent ended\n" << e2e::Tail(Out(), 10);
        ASSERT_EQ(e2e::CountOf(Out(), "already runs"), 0) << Out();
    }
}

INSTANTIATE_TEST_SUITE_P(Delay, AgentRestartAfter, ::testing::Values(0, 300, 1000),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return "ms" + std::to_string(info.param);
                         });

// An agent held in its stop (its first log line after TERM held by the
// preload, tests/e2e/hold_shim.cpp) keeps the port: the new agent says it
// waits for that end, neither gives way nor signs in meanwhile, and serves
// once the old one has ended.
TEST_F(AgentRestart, ANewAgentWaitsForAnAgentHeldInItsStop) {
    const std::string fifo = m_root + "/hold";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(chown(fifo.c_str(), m_uid, m_gid), 0);
    m_agentEnv = {std::string("LD_PRELOAD=") + QOR_HOLD_SHIM, "QOR_HOLD_FIFO=" + fifo,
                  "QOR_HOLD_WRITE=Receive signal to terminate.", "ASAN_OPTIONS=verify_asan_link_order=0"};
    StartAll();
    pid_t old = m_agent;
    ASSERT_EQ(kill(old, SIGTERM), 0);
    int hold = -1;
    ASSERT_TRUE(PollUntil(20000, [&] {
        hold = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return hold >= 0;
    })) << "awaited the old agent held in its stop";
    m_agentEnv.clear();
    StartAgent();
    const std::string waits = "the agent of user " + User() + " is ending (pid " + std::to_string(old) +
                              "); this one waits for its end.";
    const bool said = PollUntil(8000, [&] { return Out().find(waits) != std::string::npos; });
    const size_t signIns = Requests("portal").size();
    const bool alive = waitpid(m_agent, nullptr, WNOHANG) == 0;
    close(hold);
    EXPECT_TRUE(said) << Out();
    EXPECT_TRUE(alive) << "the new agent ended while the old one was ending\n" << Out();
    EXPECT_EQ(signIns, 1u) << "the new agent signed in beside the ending one";
    int status = 0;
    ASSERT_TRUE(WaitExit(old, 20000, &status)) << "the old agent did not end";
    EXPECT_TRUE(WaitRequests("portal", 2, 20000)) << "the new agent did not sign in\n" << Out();
    EXPECT_TRUE(Answered("gui", 20000)) << "the new agent does not answer the GUI";
    EXPECT_EQ(e2e::CountOf(Out(), "already runs"), 0) << Out();
}

// A listener of the user that no live process shows, as an ending agent's is
// once its main thread has gone while another thread still holds the port
// (a process of the user whose main thread exited): the new agent says it
// waits, neither gives way nor signs in meanwhile, and serves once the port
// is let go.
TEST_F(AgentRestart, AListenerNoLiveProcessShowsIsWaitedFor) {
    int release[2], ready[2];
    ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        close(release[1]);
        close(ready[0]);
        if (setgroups(0, nullptr) != 0 || setresgid(m_gid, m_gid, m_gid) != 0 ||
            setresuid(m_uid, m_uid, m_uid) != 0)
            _exit(1);
        const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(4769);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (sock < 0 || bind(sock, reinterpret_cast<sockaddr *>(&at), sizeof(at)) != 0 ||
            listen(sock, 4) != 0)
            _exit(1);
        static int s_release = release[0];
        pthread_t thread;
        if (pthread_create(
                &thread, nullptr,
                [](void *) -> void * {
                    char c = 0;
                    (void)!read(s_release, &c, 1);
                    _exit(0);
                },
                nullptr) != 0)
            _exit(1);
        char c = 1;
        if (write(ready[1], &c, 1) != 1)
            _exit(1);
        syscall(SYS_exit, 0);  // the main thread alone
    }
    close(release[0]);
    close(ready[1]);
    char c = 0;
    const bool up = read(ready[0], &c, 1) == 1;
    close(ready[0]);
    ASSERT_TRUE(up) << "the listener's holder did not start";
    ASSERT_TRUE(PollUntil(5000, [&] {
        return ReadFile("/proc/" + std::to_string(holder) + "/status").find("State:\tZ") != std::string::npos;
    })) << "the holder's main thread did not end";
    SeedCredential("alice", "pw");
    StartService();
    StartAgent();
    const bool said = PollUntil(8000, [&] {
        return Out().find("outlives its process's main thread; this one waits for its end.") !=
               std::string::npos;
    });
    const bool alive = waitpid(m_agent, nullptr, WNOHANG) == 0;
    const size_t signIns = Requests("portal").size();
    close(release[1]);
    int status = 0;
    EXPECT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(said) << Out();
    EXPECT_TRUE(alive) << "the new agent ended while the port was held\n" << Out();
    EXPECT_EQ(signIns, 0u) << "the new agent signed in while the port was held";
    EXPECT_TRUE(WaitRequests("portal", 1, 20000)) << "the new agent did not sign in\n" << Out();
    EXPECT_TRUE(Answered("gui", 20000)) << "the new agent does not answer the GUI";
    EXPECT_EQ(e2e::CountOf(Out(), "already runs"), 0) << Out();
}

// A stand-in process as uid: its main thread named QorVqA, with a second
// thread named as an ending agent's when ending, made not dumpable when asked;
// it lasts until killed.
pid_t StandIn(uid_t uid, gid_t gid, bool ending, bool dumpable) {
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0)
            _exit(1);
        prctl(PR_SET_NAME, "QorVqA", 0, 0, 0);
        if (!dumpable)
            prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
        // The ending thread says it is ready once it has its name.
        static int s_ready = ready[1];
        pthread_t thread;
        if (ending && pthread_create(
                          &thread, nullptr,
                          [](void *) -> void * {
                              prctl(PR_SET_NAME, kEnding, 0, 0, 0);
                              char c = 1;
                              if (write(s_ready, &c, 1) != 1)
                                  _exit(1);
                              pause();
                              return nullptr;
                          },
                          nullptr) != 0)
            _exit(1);
        char c = 1;
        if (!ending && write(ready[1], &c, 1) != 1)
            _exit(1);
        for (;;)
            pause();
    }
    close(ready[1]);
    char c = 0;
    const bool up = read(ready[0], &c, 1) == 1;
    close(ready[0]);
    return up ? pid : -1;
}

// The user's agent processes are told apart by their own entries, also when
// not dumpable (their descriptors then unreadable to the user): one with a
// thread named as an ending agent's is ending, the others are listed oldest
// first; another user's, ending or not, is never counted.
TEST_F(AgentRestart, TheUsersAgentsAreToldByTheirOwnEntriesAndAnotherUsersAreNot) {
    ASSERT_NE(m_otherUid, 0u) << "QOR_TEST_OTHER_UID and QOR_TEST_OTHER_GID name no second test user";
    struct Made {
        uid_t uid;
        gid_t gid;
        bool ending, dumpable;
        pid_t pid = 0;
    } made[] = {
        {m_uid, m_gid, false, false},
        {m_uid, m_gid, true, false},
        {m_uid, m_gid, false, true},
        {m_otherUid, m_otherGid, true, false},
        {m_otherUid, m_otherGid, false, false},
    };
    for (Made &m : made) {
        m.pid = StandIn(m.uid, m.gid, m.ending, m.dumpable);
        ASSERT_GT(m.pid, 0);
        // Distinct start times, in the order made.
        usleep(20000);
    }
    const pid_t oldest = made[0].pid, ending = made[1].pid, youngest = made[2].pid;
    // Only the stand-ins count: agents of other cases of the suite run as the
    // same user meanwhile.
    auto ours = [&](const std::vector<pid_t> &list) {
        std::vector<pid_t> kept;
        for (pid_t pid : list)
            for (const Made &m : made)
                if (m.pid == pid)
                    kept.push_back(pid);
        return kept;
    };
    const int result = e2e::RunAs(m_uid, m_gid, [&] {
        const QorPeerProcesses peers = qor_sys_peer_processes("QorVqA", kEnding, getuid());
        if (ours(peers.ending) != std::vector<pid_t>{ending})
            return 1;
        return ours(peers.others) == std::vector<pid_t>{oldest, youngest} ? 0 : 2;
    });
    for (Made &m : made) {
        kill(m.pid, SIGKILL);
        waitpid(m.pid, nullptr, 0);
    }
    EXPECT_NE(result, 1) << "the ending agents of the user were not told";
    EXPECT_NE(result, 2) << "the other agent processes of the user were not listed oldest first";
    EXPECT_EQ(result, 0);
}

// A crash (an abort, with core files allowed, into a folder the agent can
// write) after the saved password was read leaves no core: the kernel dumps
// none, and no core file is there.
TEST_F(AgentRestart, ACrashLeavesNoCoreOfTheSavedPassword) {
    const std::string password = "Pw-kept-out-of-cores-3141";
    SeedCredential("alice", password);
    m_agentCwd = m_home;
    StartService();
    struct rlimit old {
    }, unlimited = {RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &old), 0);
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &unlimited), 0);
    StartAgent();
    setrlimit(RLIMIT_CORE, &old);
    ASSERT_TRUE(WaitRequests("portal", 1, 20000)) << "awaited the sign-in";
    ASSERT_NE(Requests("portal")[0].find(password), std::string::npos) << "the saved password was not read";
    pid_t agent = m_agent;
    ASSERT_EQ(kill(agent, SIGABRT), 0);
    int status = 0;
    ASSERT_TRUE(WaitExit(agent, 20000, &status)) << "the agent did not end";
    m_agent = 0;
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_FALSE(WCOREDUMP(status)) << "the kernel dumped the agent's core";
    DIR *dir = opendir(m_home.c_str());
    ASSERT_NE(dir, nullptr);
    while (dirent *e = readdir(dir)) {
        if (strncmp(e->d_name, "core", 4) != 0)
            continue;
        const std::string core = ReadFile(m_home + "/" + e->d_name);
        ADD_FAILURE() << "a core file " << e->d_name << " of " << core.size() << " bytes, the password "
                      << (core.find(password) != std::string::npos ? "in it" : "not found in it");
    }
    closedir(dir);
}

}  // namespace
