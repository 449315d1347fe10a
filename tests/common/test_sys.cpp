// Process and system helpers. Fixed commands (systemctl, sysctl) are answered
// by fake programs first on PATH; paths that hold ';', blanks or "$(...)"
// prove that the script runner and the permission fix use no shell.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "QorStringUtils.h"
#include "qor_linux.h"
#include "qor_sys.h"
#include "qor_test_sandbox.h"
#include "qor_test_wait.h"

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string &path, const std::string &text, mode_t mode = 0644) {
    // The temporary stream is closed at the end of this statement. The text is therefore on file
    // before the mode changes, and a script is no longer open for writing when it is run.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    // Set explicitly because the umask would otherwise strip bits such as the write permission for
    // others that some tests start from.
    chmod(path.c_str(), mode);
}

bool exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

mode_t mode_of(const std::string &path) {
    struct stat st;
    // A missing file yields 0, which looks the same as a file without permissions.
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Gives each test its own folder with fake commands first on PATH. The environment and the path
// overrides belong to the whole process, so TearDown puts them back.
class SysTest : public ::testing::Test {
protected:
    qortest::Sandbox box_{"qor_sys"};
    void SetUp() override {
        ASSERT_TRUE(box_.ok());
        root_ = box_.dir();
        std::filesystem::create_directories(root_ + "/bin");
        // Copied into a string at once, because the setenv below may invalidate the pointer that
        // getenv returned.
        oldPath_ = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
        // The old folders stay behind the sandbox's, since the fake scripts themselves need to
        // find cat.
        setenv("PATH", (root_ + "/bin:" + oldPath_).c_str(), 1);
        // The fakes run as separate processes, so they learn the location of their output through
        // the environment.
        setenv("QOR_FAKE_OUT", (root_ + "/fake_out").c_str(), 1);
        // Both fake commands print whatever the test put into fake_out.
        for (const char *tool : {"systemctl", "sysctl"})
            write_file(root_ + "/bin/" + tool, "#!/bin/sh\ncat \"$QOR_FAKE_OUT\" 2>/dev/null\n", 0755);
    }
    void TearDown() override {
        setenv("PATH", oldPath_.c_str(), 1);
        unsetenv("QOR_FAKE_OUT");
        qor_sys_set_fips_enabled_path(nullptr);
        qor_sys_set_run_dir(nullptr);
    }
    // Sets what both fakes print from now on. They ignore their arguments, so the text is the same
    // whichever query is made.
    void fake_output(const std::string &text) { write_file(root_ + "/fake_out", text); }
    std::string root_;
    std::string oldPath_;
};

// Programs run by name are found in PATH's absolute folders only: an empty or
// relative element never names the current folder.
TEST_F(SysTest, FindProgramSkipsRelativeFoldersAndWhatCannotRun) {
    const std::string a = root_ + "/a", b = root_ + "/b", cwd = root_ + "/cwd";
    for (const std::string &d : {a, b, cwd})
        std::filesystem::create_directories(d);
    // This copy can run and sits in the current folder. If an empty or relative PATH element were
    // honoured, it would be found instead of the one in b.
    write_file(cwd + "/tool", "#!/bin/sh\n", 0755);
    write_file(a + "/tool", "#!/bin/sh\n", 0644);  // not runnable
    // Folders usually carry the execute bit, so a check of that bit alone would take this one for
    // a program.
    std::filesystem::create_directories(a + "/folder");
    write_file(b + "/tool", "#!/bin/sh\n", 0755);
    // The working directory is process-wide and is put back at the end of the test.
    char was[4096];
    ASSERT_TRUE(getcwd(was, sizeof(was)));
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    // An empty found means no match. The third row ends b with a slash and still expects a single
    // one in the result. A name that holds a slash, or is empty, is not searched for.
    struct Case {
        std::string path, name, found;
    } cases[] = {
        {":" + a + ":" + b, "tool", b + "/tool"},
        {"." + std::string(":") + b, "tool", b + "/tool"},
        {"cwd:" + a + "::" + b + "/", "tool", b + "/tool"},
        {":.", "tool", ""},
        {a, "folder", ""},
        {":" + b, "./tool", ""},
        {":" + b, "", ""},
    };
    for (const Case &c : cases) {
        setenv("PATH", c.path.c_str(), 1);
        EXPECT_EQ(qor_sys_find_program(c.name.c_str()), c.found) << "PATH=" << c.path << " name=" << c.name;
    }
    setenv("PATH", "", 1);
    // rfind with position 0 can match at the start only, so this checks that an absolute path came
    // back.
    EXPECT_EQ(qor_sys_find_program("sh").rfind('/', 0), 0u) << "an empty PATH stands for the usual folders";
    ASSERT_EQ(chdir(was), 0);
}

TEST_F(SysTest, LinuxSystemCmdTakesFirstLineCutTo255) {
    char out[QOR_SYS_CMD_OUTPUT_SIZE];
    // The first line is longer than the result can hold: 255 characters are kept, and the rest of
    // that line must not show up.
    fake_output(std::string(300, 'x') + "\nsecond\n");
    LinuxSystemCmd("systemctl", out);
    EXPECT_EQ(std::string(out), std::string(255, 'x'));
    fake_output("first\r\nsecond\n");
    LinuxSystemCmd("systemctl", out);
    EXPECT_STREQ(out, "first");
    // A command without output leaves the buffer as it was, so a caller has to initialise it
    // before the call.
    strlcpy(out, "untouched", sizeof(out));
    fake_output("");
    LinuxSystemCmd("systemctl", out);
    EXPECT_STREQ(out, "untouched");
}

// "inactive" contains "active", so a substring search would pass it. The last row shows that a
// trailing blank is not trimmed before the comparison.
TEST_F(SysTest, ServiceChecksNeedExactlyActive) {
    struct Case {
        const char *output;
        bool running;
    } cases[] = {{"active\n", true}, {"inactive\n", false}, {"", false}, {"active \n", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        fake_output(c.output);
        EXPECT_EQ(IsSystemdResolvedRunning(), c.running);
        EXPECT_EQ(IsNetworkManagerRunning(), c.running);
    }
}

// The fields are the name, the equals sign and two numbers, split at runs of blanks or tabs. "0 1
// 2" makes five fields, and 99999999999 does not fit an int, so both are refused.
TEST_F(SysTest, PingGroupRangeNeedsFourFieldsWithNumbers) {
    struct Case {
        const char *output;
        bool ok;
        int lo, hi;
    } cases[] = {
        {"net.ipv4.ping_group_range = 0\t2147483647\n", true, 0, 2147483647},
        {"net.ipv4.ping_group_range  =   1 \t 1000\n", true, 1, 1000},
        {"net.ipv4.ping_group_range = 0\n", false, 0, 0},
        {"net.ipv4.ping_group_range = 0 1 2\n", false, 0, 0},
        {"net.ipv4.ping_group_range = a b\n", false, 0, 0},
        {"net.ipv4.ping_group_range = 1 99999999999\n", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        fake_output(c.output);
        int lo = -7, hi = -7;
        EXPECT_EQ(GetPingGroupRange(&lo, &hi), c.ok);
        // The outputs are checked on success alone, so this test promises nothing about their
        // contents after a failure.
        if (c.ok) {
            EXPECT_EQ(lo, c.lo);
            EXPECT_EQ(hi, c.hi);
        }
    }
    fake_output("net.ipv4.ping_group_range = 5\t6\n");
    // The fake reports 5 and 6 whatever it is asked to set. Success therefore depends on the
    // reported range matching the requested one, which is why 0 and 6 fail.
    EXPECT_TRUE(UpdatePingGroupRange(5, 6));
    EXPECT_FALSE(UpdatePingGroupRange(0, 6));
}

TEST_F(SysTest, FipsProbeReadsItsFileInProcess) {
    const std::string probe = root_ + "/fips_enabled";
    qor_sys_set_fips_enabled_path(probe.c_str());
    EXPECT_FALSE(IsSystemFipsEnabled());  // missing file
    struct Case {
        const char *text;
        bool enabled;
    } cases[] = {{"1\n", true}, {"1", true}, {"0\n", false}, {"", false}, {"2\n", false}, {"x\n", false}};
    // Enabled means the value 1, with or without a newline. Other numbers, text and an empty file
    // count as disabled.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        write_file(probe, c.text);
        EXPECT_EQ(IsSystemFipsEnabled(), c.enabled);
    }
}

TEST_F(SysTest, ShellRunnersReportExitAndSignal) {
    EXPECT_EQ(qor_sys_exec_wait("exit 0"), 0);
    EXPECT_EQ(qor_sys_exec_wait("exit 3"), -1);
    // $$ is the shell itself, so it dies from its own signal. That result is the raw wait status,
    // while an ordinary non-zero exit is folded into -1.
    const int raw = qor_sys_exec_wait("kill -TERM $$");
    EXPECT_TRUE(WIFSIGNALED(raw));
    EXPECT_EQ(WTERMSIG(raw), SIGTERM);
    pid_t pid = -1;
    EXPECT_EQ(qor_sys_exec_wait_pid("exit 0", &pid), 0);
    EXPECT_GT(pid, 0);
    pid = -1;
    // Zero here means that the command was started. The exit code 4 is still to be collected, and
    // the caller has to wait for the child.
    ASSERT_EQ(qor_sys_exec_bg_pid("exit 4", &pid), 0);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 4);
    EXPECT_EQ(qor_system("exit 0"), 0);
    EXPECT_EQ(qor_system(nullptr), -1);
    EXPECT_EQ(qor_sys_unsupported(), -1);
    EXPECT_EQ(qor_sys_noop(), 0);
}

TEST_F(SysTest, ArgvRunnerPassesArgumentsLiterally) {
    // The folder name would create pwned1 if a shell ever expanded the script's path. The two
    // arguments below do the same for pwned2 and pwned3.
    const std::string dir = root_ + "/a b;$(touch pwned1)";
    std::filesystem::create_directories(dir);
    const std::string script = dir + "/echo args.sh";
    const std::string out = root_ + "/args";
    // Prints each argument on its own line, so an argument split at its blanks would show up as
    // extra lines.
    write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$QOR_ARGS_OUT\"\n",
               0755);
    setenv("QOR_ARGS_OUT", out.c_str(), 1);
    const char *argv[] = {script.c_str(), "x; touch pwned2", "$(touch pwned3)", nullptr};
    EXPECT_EQ(qor_sys_exec_argv(argv, true, nullptr), 0);
    EXPECT_EQ(read_file(out), "x; touch pwned2\n$(touch pwned3)\n");
    // A touch run by a shell would create its file relative to the current folder, so that place
    // is checked as well as the sandbox.
    for (const char *n : {"pwned1", "pwned2", "pwned3"})
        EXPECT_FALSE(exists(root_ + "/" + n) || exists(n)) << n;
    const char *missing[] = {"/nonexistent/prog", nullptr};
    // A program that cannot be started has to surface as -1 from the call.
    EXPECT_EQ(qor_sys_exec_argv(missing, true, nullptr), -1);
    EXPECT_EQ(qor_sys_exec_argv(nullptr, true, nullptr), -1);
    unsetenv("QOR_ARGS_OUT");
}

TEST_F(SysTest, CollectDebugLogsScriptRunsWithoutShell) {
    const std::string prog = root_ + "/prog ;$(touch pwned)";
    std::filesystem::create_directories(prog);
    strlcpy(g_qor_module_path, (prog + "/").c_str(), sizeof(g_qor_module_path));
    EXPECT_FALSE(CollectDebugLogsScript(nullptr));  // no script yet

    const std::string marker = root_ + "/ran";
    setenv("QOR_MARKER", marker.c_str(), 1);
    // Besides a normal line, the script prints an empty one and one of 300 characters, so reading
    // its output must cope with both before the marker is created.
    write_file(prog + "/vq_support.sh",
               "#!/bin/sh\necho collecting\necho\nprintf '%0300d\\n' 0\ntouch \"$QOR_MARKER\"\n", 0755);
    EXPECT_TRUE(CollectDebugLogsScript(nullptr));
    EXPECT_TRUE(exists(marker));
    EXPECT_FALSE(exists(root_ + "/pwned") || exists("pwned"));

    // No "#!" line: run by /bin/sh with the path as its argument.
    unlink(marker.c_str());
    // The marker from the first run has just been deleted, so finding it again proves that this
    // version ran too. The kernel refuses to execute a text file without an interpreter line.
    write_file(prog + "/vq_support.sh", "touch \"$QOR_MARKER\"\n", 0755);
    EXPECT_TRUE(CollectDebugLogsScript(nullptr));
    EXPECT_TRUE(exists(marker));
    unsetenv("QOR_MARKER");
}

TEST_F(SysTest, RestrictLogFilePermissionsMatchesDirectoryLiterally) {
    // Unescaped, the pattern "d[1] *$(x)/*.log" would also match "d1 ab$(x)".
    const std::string logs = root_ + "/d[1] *$(x)";
    // This name is what the log folder's name matches when read as a wildcard pattern: "[1]"
    // matches "1" and "*" matches "ab".
    const std::string decoy = root_ + "/d1 ab$(x)";
    std::filesystem::create_directories(logs);
    std::filesystem::create_directories(decoy);
    write_file(logs + "/a.log", "", 0666);
    write_file(logs + "/b.log", "", 0777);
    write_file(logs + "/c.txt", "", 0666);
    write_file(decoy + "/d.log", "", 0666);
    strlcpy(g_qor_log_dir, logs.c_str(), sizeof(g_qor_log_dir));
    EXPECT_EQ(RestrictLogFilePermissions(), 0);
    // Others keep read access at most, while owner and group stay untouched: 0666 becomes 0664 and
    // 0777 becomes 0774. The .txt file next to them keeps its mode.
    EXPECT_EQ(mode_of(logs + "/a.log"), 0664u);
    EXPECT_EQ(mode_of(logs + "/b.log"), 0774u);
    EXPECT_EQ(mode_of(logs + "/c.txt"), 0666u);
    EXPECT_EQ(mode_of(decoy + "/d.log"), 0666u);
    strlcpy(g_qor_log_dir, (root_ + "/none").c_str(), sizeof(g_qor_log_dir));
    EXPECT_EQ(RestrictLogFilePermissions(), 0);  // nothing to change
}

// Three rules apply: the programs lose write access for others (0777 to 0775), files under sign
// lose all access for others (0777 to 0770), and logs keep read access for others (0666 to 0664).
TEST_F(SysTest, InstallTighteningClearsOtherBits) {
    const std::string prog = root_ + "/opt";
    std::filesystem::create_directories(prog + "/sign");
    for (const char *n : {"QorVqS", "QorVqA", "corvane", "QorVqUI"})
        write_file(prog + "/" + n, "", 0777);
    write_file(prog + "/sign/key", "", 0777);
    write_file(prog + "/x.log", "", 0666);
    strlcpy(g_qor_module_path, (prog + "/").c_str(), sizeof(g_qor_module_path));
    EXPECT_EQ(qor_sys_restrict_install_permissions(), 0);
    for (const char *n : {"QorVqS", "QorVqA", "corvane", "QorVqUI"})
        EXPECT_EQ(mode_of(prog + "/" + n), 0775u) << n;
    EXPECT_EQ(mode_of(prog + "/sign/key"), 0770u);
    EXPECT_EQ(mode_of(prog + "/x.log"), 0664u);
    // With one of the programs missing the call reports -1, unlike the log-only function, which
    // returns 0 when it finds nothing.
    unlink((prog + "/corvane").c_str());
    EXPECT_EQ(qor_sys_restrict_install_permissions(), -1);
}

// Old-instance check against a copy of sleep(1) under a program name of ours.
class OldInstanceTest : public SysTest {
protected:
    void SetUp() override {
        // Has to run first, because it fills root_ and creates the bin folder used below.
        SysTest::SetUp();
        qor_sys_set_run_dir(root_.c_str());
        prog_ = root_ + "/bin/qorfakeprog";
        // The liveness check compares program names, so the copy gets a name that no real process
        // on the machine is likely to have.
        std::filesystem::copy_file("/bin/sleep", prog_);
        chmod(prog_.c_str(), 0755);
        // Only the last part of the program path goes into the file name, so /opt/x does not
        // appear in the result.
        ASSERT_EQ(qor_sys_pid_file_path("/opt/x/qorfakeprog", pidFile_, sizeof(pidFile_)), 0);
        EXPECT_EQ(std::string(pidFile_), root_ + "/qorfakeprog.pid");
    }
    // Kills and reaps what a test left running. Tests that have already reaped a child clear the
    // list, because its pid may by then belong to another process.
    void TearDown() override {
        for (pid_t p : children_) {
            kill(p, SIGKILL);
            waitpid(p, nullptr, 0);
        }
        SysTest::TearDown();
    }
    pid_t start(const std::string &path) {
        const char *argv[] = {path.c_str(), "30", nullptr};
        pid_t pid = -1;
        EXPECT_EQ(qor_sys_exec_argv(argv, false, &pid), 0);
        // Recorded before the wait below, so TearDown ends the child even when the wait fails.
        children_.push_back(pid);
        // Wait until the child has become the program (exec done).
        EXPECT_TRUE(qortest::PollUntil(
            20000, [&] { return qor_sys_process_alive(pid, path.c_str()); }, 10));
        return pid;
    }
    // WNOHANG gives 0 while the child runs. If it has ended, this call reaps it and returns its
    // pid, so the check works for children of this process only.
    bool still_running(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }
    std::string prog_;
    char pidFile_[256];
    std::vector<pid_t> children_;
};

TEST_F(OldInstanceTest, LivenessNeedsTheProgramName) {
    const pid_t pid = start(prog_);
    EXPECT_EQ(qor_sys_process_alive(pid, "qorfakeprog"), 1);
    // Only the last path component is compared, so a different folder still matches.
    EXPECT_EQ(qor_sys_process_alive(pid, "/elsewhere/qorfakeprog"), 1);
    EXPECT_EQ(qor_sys_process_alive(pid, "QorVqS"), 0);
    EXPECT_EQ(qor_sys_process_alive(getpid(), "test_sys"), 0);
    EXPECT_EQ(qor_sys_process_alive(0, "qorfakeprog"), 0);
    EXPECT_EQ(qor_sys_process_alive(pid, nullptr), 0);
}

TEST_F(OldInstanceTest, NoOrUnreadablePidFileMeansNoOldInstance) {
    std::atomic<int> quit{0};
    EXPECT_EQ(qor_sys_check_old_instance("qorfakeprog", &quit, 0), 0);
    // Zero and negative numbers matter most here, because kill() takes them as process groups: 0
    // would signal the group of the test itself.
    for (const char *text : {"", "0\n", "garbage\n", "-5\n"}) {
        SCOPED_TRACE(text);
        write_file(pidFile_, text);
        EXPECT_EQ(qor_sys_check_old_instance("qorfakeprog", &quit, 0), 0);
    }
}

// Models a pid that was reused: the file names a live process, but of another program. The stale
// file is removed and the process is left alone.
TEST_F(OldInstanceTest, UnrelatedProcessIsNeverSignalled) {
    const pid_t other = start("/bin/sleep");
    write_file(pidFile_, std::to_string(other) + "\n");
    std::atomic<int> quit{0};
    EXPECT_EQ(qor_sys_check_old_instance("qorfakeprog", &quit, 0), 0);
    EXPECT_FALSE(exists(pidFile_));
    EXPECT_TRUE(still_running(other));
}

TEST_F(OldInstanceTest, RunningInstanceIsStoppedAndWaitedFor) {
    const pid_t old = start(prog_);
    write_file(pidFile_, std::to_string(old) + "\n");
    std::atomic<int> quit{0};
    EXPECT_EQ(qor_sys_check_old_instance("/opt/x/qorfakeprog", &quit, 0), 0);
    EXPECT_FALSE(exists(pidFile_));
    int status = 0;
    // The test is the parent, so the stopped process stays a zombie until this call. Getting its
    // pid here shows that the check did not reap it, and the status shows that SIGTERM was enough.
    ASSERT_EQ(waitpid(old, &status, 0), old);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    children_.clear();
}

TEST_F(OldInstanceTest, DaemonAndQuitFlags) {
    const pid_t old = start(prog_);
    write_file(pidFile_, std::to_string(old) + "\n");
    std::atomic<int> quit{1};
    // Daemon: no signal; the raised quit flag ends the wait at once.
    EXPECT_EQ(qor_sys_check_old_instance("qorfakeprog", &quit, 1), -1);
    EXPECT_TRUE(still_running(old));
    EXPECT_TRUE(exists(pidFile_));
    // Reaping matters as much as killing: afterwards the pid in the file belongs to no process,
    // not even a zombie.
    kill(old, SIGKILL);
    waitpid(old, nullptr, 0);
    children_.clear();
    quit = 0;
    EXPECT_EQ(qor_sys_check_old_instance("qorfakeprog", &quit, 1), 0);  // pid gone: not running

    // Daemon: waits without signalling until the old instance ends by itself.
    const pid_t second = start(prog_);
    write_file(pidFile_, std::to_string(second) + "\n");
    // The thread below kills and reaps this child, so TearDown must not signal its pid again.
    children_.clear();
    std::thread ender([second] {
        // The delay lets the check find the instance alive and start waiting before it is killed.
        usleep(300000);
        kill(second, SIGKILL);
        waitpid(second, nullptr, 0);
    });
    // Returns 1 after waiting for an old instance to end, where 0 meant that none was running and
    // -1 that the quit flag was raised.
    EXPECT_EQ(qor_sys_check_old_instance("qorfakeprog", &quit, 1), 1);
    ender.join();
}

}  // namespace
