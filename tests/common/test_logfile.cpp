// Log-file redirection and rotation. Each case runs in a forked child, because
// the redirection of standard error and the redirect flag are process-wide;
// the child reports failures through a pipe.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qor_debug.h"
#include "qor_test_sandbox.h"

namespace {

using qortest::ReadFile;

long file_size(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

void make_file(const std::string &path, off_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        if (ftruncate(fd, size) != 0)
            perror("ftruncate");
        close(fd);
    }
}

// A fresh folder; the child's body returns "" on success or what went wrong.
class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(box_.ok());
        dir_ = box_.dir();
    }
    qortest::Sandbox box_{"qor_logfile"};
    std::string RunInChild(const std::function<std::string()> &body) {
        int fds[2];
        if (pipe(fds) != 0)
            return "pipe failed";
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            std::string err = chdir(dir_.c_str()) == 0 ? body() : "chdir failed";
            if (write(fds[1], err.data(), err.size()) < 0)
                _exit(2);
            _exit(0);
        }
        close(fds[1]);
        std::string out;
        char buf[512];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            out.append(buf, static_cast<size_t>(n));
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            out += " (child did not exit cleanly)";
        return out;
    }
    std::string dir_;
};

#define CHECK(cond)                                                              \
    do {                                                                         \
        if (!(cond))                                                             \
            return std::string("line ") + std::to_string(__LINE__) + ": " #cond; \
    } while (0)

TEST_F(LogFileTest, RotatesAtExactlyTheLimit) {
    std::string d = dir_;
    EXPECT_EQ(RunInChild([d] {
                  qor_sys_init_workdir("/opt/x/QorVqA", d.c_str(), 1, 0);
                  std::string log = d + "/QorVqA.log";
                  CHECK(std::string(qor_sys_log_file_name()) == log);
                  CHECK(std::string(qor_sys_get_workdir()) == d);
                  CHECK(file_size(log) == 0);
                  CHECK(qor_sys_log_byte_count() == 0);
                  CHECK(qor_sys_rotate_log(0) == 0);
                  CHECK(qor_sys_rotate_log(10485759) == 0);
                  CHECK(file_size(log + ".old") == -1);
                  fprintf(stderr, "old content\n");
                  // An idle flush adds 1, reaching the limit.
                  qor_debug_flush();
                  CHECK(file_size(log + ".old") == 12);
                  CHECK(file_size(log) == 0);
                  CHECK(qor_sys_log_byte_count() == 0);
                  fprintf(stderr, "new content\n");
                  CHECK(ReadFile(log) == "new content\n");
                  return std::string();
              }),
              "");
}

TEST_F(LogFileTest, CountStartsAtExistingSize) {
    std::string d = dir_;
    make_file(d + "/QorVqA.log", 10485760);
    make_file(d + "/QorVqA.log.old", 5);
    EXPECT_EQ(RunInChild([d] {
                  qor_sys_init_workdir("QorVqA", d.c_str(), 1, 0);
                  CHECK(qor_sys_log_byte_count() == 10485760);
                  CHECK(qor_sys_rotate_log(1) == 1);
                  CHECK(file_size(d + "/QorVqA.log.old") == 10485760);
                  return std::string();
              }),
              "");
}

TEST_F(LogFileTest, FailedRenameKeepsAppendingToTheSameFile) {
    std::string d = dir_;
    // A non-empty folder in the way of the ".old" name makes the rename fail.
    ASSERT_EQ(mkdir((d + "/QorVqA.log.old").c_str(), 0755), 0);
    make_file(d + "/QorVqA.log.old/keep", 1);
    EXPECT_EQ(
        RunInChild([d] {
            qor_sys_init_workdir("QorVqA", d.c_str(), 1, 0);
            fprintf(stderr, "first\n");
            CHECK(qor_sys_rotate_log(10485760) == 0);
            fprintf(stderr, "second\n");
            std::string text = ReadFile(d + "/QorVqA.log");
            CHECK(text.find("first\nCan't rename " + d + "/QorVqA.log to " + d + "/QorVqA.log.old: ") == 0);
            CHECK(text.find("second\n") != std::string::npos);
            // The count was re-read from the file's size.
            CHECK(qor_sys_log_byte_count() == text.size() - 7);
            return std::string();
        }),
        "");
}

TEST_F(LogFileTest, UnwritableDirectoryFallsBackToCurrentDirectory) {
    std::string d = dir_;
    EXPECT_EQ(RunInChild([d] {
                  std::string out = d + "/stdout.txt";
                  int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                  dup2(fd, STDOUT_FILENO);
                  close(fd);
                  make_file(d + "/QorVqUI.log", 3);
                  std::string missing = d + "/no/such/dir";
                  qor_sys_init_workdir("QorVqUI", missing.c_str(), 1, 0);
                  fflush(stdout);
                  fprintf(stderr, "here\n");
                  CHECK(ReadFile(d + "/QorVqUI.log") == "here\n");  // opened with "w"
                  std::string text = ReadFile(out);
                  CHECK(text == "Failed to redirect error to " + missing +
                                    "/QorVqUI.log (No such file or directory)\n"
                                    "Attempt to redirect error to QorVqUI.log\n");
                  return std::string();
              }),
              "");
}

// Rotation as an unprivileged process (refused, no effect) and with only the
// effective id dropped (raised for the rename, then both ids restored).
TEST_F(LogFileTest, RotationRestoresUserIds) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to change user ids";
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    struct Case {
        uid_t ruid, euid;
    } cases[] = {{65534, 65534}, {0, 65534}};
    for (const Case &c : cases) {
        std::string d = dir_;
        EXPECT_EQ(RunInChild([d, c] {
                      CHECK(setreuid(c.ruid == 0 ? static_cast<uid_t>(-1) : c.ruid, c.euid) == 0);
                      qor_sys_init_workdir("QorVqA", d.c_str(), 1, 0);
                      CHECK(qor_sys_rotate_log(10485760) == 1);
                      CHECK(getuid() == c.ruid);
                      CHECK(geteuid() == c.euid);
                      return std::string();
                  }),
                  "")
            << c.ruid << "/" << c.euid;
        std::string cmd = "rm -f '" + dir_ + "'/QorVqA.log*";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
}

TEST(LogFileTooBig, Threshold) {
    qortest::Sandbox box("qor_toobig");
    ASSERT_TRUE(box.ok());
    std::string path = box.path("f.log");
    struct Case {
        off_t size;
        bool big;
    } cases[] = {{0, false}, {10485759, false}, {10485760, true}};
    for (const Case &c : cases) {
        make_file(path, c.size);
        EXPECT_EQ(qor_sys_log_file_too_big(path.c_str()), c.big) << c.size;
    }
    unlink(path.c_str());
    EXPECT_FALSE(qor_sys_log_file_too_big(path.c_str()));
    EXPECT_FALSE(qor_sys_log_file_too_big(nullptr));
}

}  // namespace
