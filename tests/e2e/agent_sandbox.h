// Sandbox for the agent's end-to-end suites. Runs as root inside run-in-ns.sh
// --root (private network and IPC namespaces, HOME a temporary folder). Each test
// gets a fresh home of the test user; the stand-in service runs as root with its
// request record and script in a root-only folder; the real QorVqA runs as the
// test user with PATH leading to recording stand-ins of gsettings and xdg-open.
// Every wait polls against a deadline; TearDown kills whatever is left.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "QorRegKey.h"
#include "QorStringUtils.h"
#include "qor_linux.h"
#include "qor_test_wait.h"

namespace e2e {

inline std::string ReadFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteFile(const std::string &path, const std::string &text, mode_t mode = 0644) {
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

// The last n lines of text, without the missing machine-wide file's noise.
inline std::string Tail(const std::string &text, size_t n) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find("qorvqs.xml") == std::string::npos)
            lines.push_back(line);
    std::string out;
    for (size_t i = lines.size() > n ? lines.size() - n : 0; i < lines.size(); ++i)
        out += lines[i] + "\n";
    return out;
}

inline int CountOf(const std::string &hay, const std::string &needle) {
    int n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1))
        ++n;
    return n;
}

using qortest::PollUntil;

// Runs fn in a child process as uid/gid; the child's exit code is fn's result,
// -1 when the child could not be made or become that user.
template <typename Fn>
int RunAs(uid_t uid, gid_t gid, Fn fn) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0)
            _exit(255);
        _exit(fn());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

class AgentSandbox : public ::testing::Test {
protected:
    void SetUp() override {
        const char *uid = getenv("QOR_TEST_UID");
        const char *gid = getenv("QOR_TEST_GID");
        const char *home = getenv("HOME");
        if (geteuid() != 0 || !uid || !gid || !home)
            GTEST_SKIP() << "needs root inside tests/tools/run-in-ns.sh --root";
        m_uid = static_cast<uid_t>(atoi(uid));
        m_gid = static_cast<gid_t>(atoi(gid));
        // The build folder's second user, for the cases that act as another user.
        const char *otherUid = getenv("QOR_TEST_OTHER_UID");
        const char *otherGid = getenv("QOR_TEST_OTHER_GID");
        if (otherUid && otherGid) {
            m_otherUid = static_cast<uid_t>(atoi(otherUid));
            m_otherGid = static_cast<gid_t>(atoi(otherGid));
        }
        std::string tmpl = std::string(home) + "/case.XXXXXX";
        ASSERT_TRUE(mkdtemp(&tmpl[0])) << strerror(errno);
        m_root = tmpl;  // root-only: service record, script, stand-in logs
        m_home = m_root + "/home";
        m_bin = m_root + "/bin";
        ASSERT_EQ(mkdir(m_home.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(m_bin.c_str(), 0755), 0);
        ASSERT_EQ(chmod(m_root.c_str(), 0755), 0);
        ASSERT_EQ(chown(m_home.c_str(), m_uid, m_gid), 0);
        // Recording stand-ins for the desktop programs that are not here.
        for (const char *prog : {"gsettings", "xdg-open"})
            WriteFile(m_bin + "/" + prog,
                      std::string("#!/bin/sh\necho \"") + prog + " $*\" >> \"$QOR_STUB_LOG\"\nexit 0\n",
                      0755);
        m_agentBinary = std::string(QOR_BINARY_DIR) + "/QorVqA";
        if (access(m_agentBinary.c_str(), X_OK) != 0)
            GTEST_SKIP() << "QorVqA is not built";
    }

    void TearDown() override {
        Stop(m_agent, 100);
        Stop(m_service, 100);
        if (HasFailure()) {
            std::cerr << "---- agent log (end) ----\n"
                      << Tail(AgentLog(), 60) << "---- service log ----\n"
                      << ReadFile(m_root + "/service.log") << "---- requests ----\n"
                      << Tail(Record(), 20);
        }
        if (!m_root.empty())
            system(("rm -rf '" + m_root + "'").c_str());
    }

    std::string LogDir() const { return m_home + "/.Corvane"; }
    std::string AgentLog() const { return ReadFile(LogDir() + "/QorVqA.log"); }
    std::string Record() const { return ReadFile(m_root + "/requests.txt"); }
    std::string StubLog() const { return ReadFile(m_home + "/stubs.log"); }
    std::string UserFile() const { return ReadFile(LogDir() + "/qorvqa.xml"); }

    // The recorded requests of one type, in order.
    std::vector<std::string> Requests(const std::string &type) const {
        std::vector<std::string> out;
        std::istringstream in(Record());
        for (std::string line; std::getline(in, line);)
            if (line.find("<type>" + type + "</type>") != std::string::npos)
                out.push_back(line);
        return out;
    }

    // Starts the stand-in (script text, or the built-in flow) and waits until it listens.
    void StartService(const std::string &script = std::string()) {
        std::vector<std::string> args = {std::string(QOR_BINARY_DIR) + "/qor-service", "--record",
                                         m_root + "/requests.txt"};
        if (!script.empty()) {
            WriteFile(m_root + "/script.txt", script);
            args.push_back("--script");
            args.push_back(m_root + "/script.txt");
        }
        m_service = Spawn(args, m_root + "/service.log", 0, 0, {});
        ASSERT_GT(m_service, 0);
        ASSERT_TRUE(PollUntil(5000, [&] {
            return ReadFile(m_root + "/service.log").find("listening on") != std::string::npos;
        })) << ReadFile(m_root + "/service.log");
    }

    // Writes a saved credential for the agent, as an earlier sign-in would have.
    void SeedCredential(const std::string &user, const std::string &password,
                        const std::string &portal = "portal.example.test") {
        MakeLogDir();
        std::string cmd = "echo '" + password + "' | '" + QOR_BINARY_DIR + "/qor-service' --seed '" +
                          LogDir() + "' --portal '" + portal + "' --user '" + user + "' 2>/dev/null";
        ASSERT_EQ(system(cmd.c_str()), 0);
        OwnLogDir();
    }

    // Sets plain values of one section of the agent's per-user file.
    void SeedValues(const char *section, const std::vector<std::pair<std::string, std::string>> &v) {
        MakeLogDir();
        strlcpy(g_qor_log_dir, (LogDir() + "/").c_str(), sizeof(g_qor_log_dir));
        {
            CQorRegKey key("Tamsk", "Corvane", section, false);
            for (const auto &kv : v)
                ASSERT_EQ(key.SetValueString(kv.first.c_str(), kv.second.c_str()), 0);
        }
        OwnLogDir();
    }

    // Starts the agent as uid/gid (default: the test user) with a sandboxed environment.
    void StartAgent(const std::vector<std::string> &args = {"start"}, uid_t uid = 0,
                    const std::string &binary = std::string()) {
        std::vector<std::string> argv = {binary.empty() ? m_agentBinary : binary};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = {"HOME=" + m_home,           "PATH=" + m_bin + ":/usr/bin:/bin",
                                        "GSETTINGS_BACKEND=memory", "QOR_STUB_LOG=" + m_home + "/stubs.log",
                                        "USER=" + User(),           "LOGNAME=" + User()};
        if (m_agentNoHome)
            env.erase(env.begin());
        env.insert(env.end(), m_agentEnv.begin(), m_agentEnv.end());
        m_agent = Spawn(argv, m_root + "/agent.out", uid ? uid : m_uid, uid ? uid : m_gid, env, m_agentCwd,
                        m_agentStdClosed ? kStdClosed : m_agentErrFd);
        ASSERT_GT(m_agent, 0);
    }

    bool WaitAgentLog(const std::string &text, int timeoutMs = 8000) {
        return PollUntil(timeoutMs, [&] { return AgentLog().find(text) != std::string::npos; });
    }
    bool WaitRequests(const std::string &type, size_t count, int timeoutMs = 8000) {
        return PollUntil(timeoutMs, [&] { return Requests(type).size() >= count; });
    }
    // True when the process ended within the time; its status goes to *status.
    bool WaitExit(pid_t &pid, int timeoutMs, int *status = nullptr) {
        return qortest::WaitExit(pid, timeoutMs, status);
    }
    void Stop(pid_t &pid, int graceMs) {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        if (!WaitExit(pid, graceMs)) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = 0;
        }
    }

    std::string User() const {
        const char *u = getenv("QOR_TEST_USER");
        return u ? u : "qortest";
    }

    uid_t m_uid = 0;
    gid_t m_gid = 0;
    uid_t m_otherUid = 0;  // 0: no other user given (QOR_TEST_OTHER_UID)
    gid_t m_otherGid = 0;
    std::string m_root, m_home, m_bin, m_agentBinary;
    pid_t m_service = 0;
    pid_t m_agent = 0;
    std::vector<std::string> m_agentEnv;  // further NAME=value entries for the agent
    std::string m_agentCwd;               // the agent's current folder, when set
    int m_agentErrFd = -1;                // the agent's standard error, when set
    bool m_agentNoHome = false;           // the agent starts without HOME
    bool m_agentStdClosed = false;        // the agent starts with 0, 1 and 2 closed

private:
    // Spawn's errFd for a program started with descriptors 0, 1 and 2 closed.
    static constexpr int kStdClosed = -2;

    void MakeLogDir() { mkdir(LogDir().c_str(), 0700); }
    void OwnLogDir() {
        std::string cmd =
            "chown -R " + std::to_string(m_uid) + ":" + std::to_string(m_gid) + " '" + LogDir() + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    // fork + exec with stdout/stderr to a file (stderr to errFd when given, 0-2
    // closed with kStdClosed); drops to uid/gid and changes to cwd when given.
    static pid_t Spawn(const std::vector<std::string> &args, const std::string &out, uid_t uid, gid_t gid,
                       const std::vector<std::string> &env, const std::string &cwd = std::string(),
                       int errFd = -1) {
        std::vector<char *> argv;
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char *> envp;
        for (const auto &e : env)
            envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);
        pid_t pid = fork();
        if (pid != 0)
            return pid;
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(errFd >= 0 ? errFd : fd, 2);
            close(fd);
        }
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            dup2(devnull, 0);
        if (devnull > 2)
            close(devnull);
        if (errFd == kStdClosed)
            for (int std = 0; std <= 2; ++std)
                close(std);
        if (uid != 0) {
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
                _exit(126);
        }
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(126);
        if (env.empty())
            execv(argv[0], argv.data());
        else
            execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
};

}  // namespace e2e
