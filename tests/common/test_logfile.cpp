// Log-file redirection and rotation. Each case runs in a forked child, because
// the redirection of standard error and the redirect flag are process-wide;
// the child reports failures through a pipe.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qor_debug.h"
#include "qor_test_child.h"
#include "qor_test_sandbox.h"

// A step run once right after the next rename succeeds: another user taking
// the log's name between the rotation's rename and its re-open.
std::function<void()> g_after_rename;

extern "C" int rename(const char *from, const char *to) noexcept {
    using Fn = int (*)(const char *, const char *);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "rename"));
    const int rc = real(from, to);
    if (rc == 0 && g_after_rename) {
        const std::function<void()> step = std::move(g_after_rename);
        g_after_rename = nullptr;
        step();
    }
    return rc;
}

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

// In a child: the log is set up in the folder and "here" is logged. Returns
// the notes of the set-up, each without its line prefix: they go to standard
// error as it was (here "<d>/notes.txt"), never to standard output, which a
// reader may not read. Standard error is put back where it was when the set-up
// left it there.
std::string SetUpLogAndSayHere(const std::string &d, const char *name, const std::string &folder) {
    const std::string notes = d + "/notes.txt";
    const int saved = dup(STDERR_FILENO);
    int fd = open(notes.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
    const int out = open((d + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, STDOUT_FILENO);
    close(out);
    qor_sys_init_workdir(name, folder.c_str(), 1, 0);
    struct stat now {
    }, kept{};
    if (fstat(STDERR_FILENO, &now) == 0 && stat(notes.c_str(), &kept) == 0 && now.st_ino == kept.st_ino)
        dup2(saved, STDERR_FILENO);
    close(saved);
    fflush(stdout);
    fprintf(stderr, "here\n");
    std::string text;
    std::istringstream in(ReadFile(notes));
    for (std::string line; std::getline(in, line);) {
        const size_t head = line.find("): ");
        text += (head == std::string::npos ? line : line.substr(head + 3)) + "\n";
    }
    const std::string written = ReadFile(d + "/stdout.txt");
    return written.empty() ? text : text + "standard output: " + written;
}

// A fresh folder; the child's body returns "" on success or what went wrong.
class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(box_.ok());
        dir_ = box_.dir();
    }
    qortest::Sandbox box_{"qor_logfile"};
    // The body runs in the folder.
    std::string RunInChild(const std::function<std::string()> &body) {
        const std::string d = dir_;
        return qortest::RunInChild([&] { return chdir(d.c_str()) == 0 ? body() : "chdir failed"; });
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

// A folder held by descriptor keeps the log: its name taken away and made
// anew after the set-up, the log, its rotation and the file begun after it
// stay in the folder first opened.
TEST_F(LogFileTest, AHeldFolderKeepsTheLogWhenItsNameIsSwapped) {
    std::string d = dir_;
    EXPECT_EQ(RunInChild([d] {
                  const std::string logs = d + "/logs", moved = d + "/moved";
                  CHECK(mkdir(logs.c_str(), 0700) == 0);
                  const int fd = open(logs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                  CHECK(fd >= 0);
                  qor_sys_init_workdir_at("QorVqA", logs.c_str(), fd, 1);
                  CHECK(std::string(qor_sys_log_file_name()) == logs + "/QorVqA.log");
                  CHECK(rename(logs.c_str(), moved.c_str()) == 0);
                  CHECK(mkdir(logs.c_str(), 0700) == 0);
                  fprintf(stderr, "old content\n");
                  CHECK(qor_sys_rotate_log(10485760) == 1);
                  fprintf(stderr, "new content\n");
                  CHECK(ReadFile(moved + "/QorVqA.log.old") == "old content\n");
                  CHECK(ReadFile(moved + "/QorVqA.log") == "new content\n");
                  CHECK(file_size(logs + "/QorVqA.log") == -1 && file_size(logs + "/QorVqA.log.old") == -1);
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

// A folder in the way of the ".old" name, or another user's ".old" file in a
// shared sticky folder, is left alone and the log is begun again in place, so
// it keeps its limit; a rename that fails otherwise (an unprivileged process in
// a folder it cannot write) keeps appending.
TEST_F(LogFileTest, FailedRenameKeepsTheLogWithinItsLimit) {
    enum Kind { kFolder, kUnwritable, kOthersOld };
    const struct {
        const char *what;
        Kind kind;
    } cases[] = {{"folder in the way", kFolder},
                 {"unwritable folder", kUnwritable},
                 {"another user's old file in a sticky folder", kOthersOld}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.kind != kFolder && geteuid() != 0)
            continue;  // needs root to make the folder and change user ids
        std::string d = dir_ + "/" + std::to_string(c.kind);
        ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
        ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
        if (c.kind == kFolder) {
            // A non-empty folder: no rename can replace it.
            ASSERT_EQ(mkdir((d + "/QorVqA.log.old").c_str(), 0755), 0);
            make_file(d + "/QorVqA.log.old/keep", 1);
        } else if (c.kind == kUnwritable) {
            make_file(d + "/QorVqA.log", 0);
            ASSERT_EQ(chown((d + "/QorVqA.log").c_str(), 65534, 65534), 0);
        } else {
            ASSERT_EQ(chmod(d.c_str(), 01777), 0);
            ASSERT_TRUE(qortest::WriteFile(d + "/QorVqA.log.old", "theirs\n"));
            ASSERT_EQ(chmod((d + "/QorVqA.log.old").c_str(), 0666), 0);
        }
        const Kind kind = c.kind;
        EXPECT_EQ(RunInChild([d, kind] {
                      if (kind != kFolder)
                          CHECK(setreuid(65534, 65534) == 0);
                      qor_sys_init_workdir("QorVqA", d.c_str(), 1, 0);
                      fprintf(stderr, "first\n");
                      CHECK(qor_sys_rotate_log(10485760) == (kind == kUnwritable ? 0 : 1));
                      fprintf(stderr, "second\n");
                      std::string text = ReadFile(d + "/QorVqA.log");
                      const std::string failed =
                          "Can't rename " + d + "/QorVqA.log to " + d + "/QorVqA.log.old: ";
                      if (kind != kUnwritable) {
                          CHECK(text.find(failed) == 0);
                          CHECK(text.find("; the log is begun again\nsecond\n") != std::string::npos);
                          CHECK(qor_sys_log_byte_count() == 0);
                      } else {
                          CHECK(text.find("first\n" + failed) == 0);
                          CHECK(text.find("second\n") != std::string::npos);
                          // The count was re-read from the file's size.
                          CHECK(qor_sys_log_byte_count() == text.size() - 7);
                      }
                      return std::string();
                  }),
                  "");
        if (c.kind == kFolder) {
            EXPECT_EQ(file_size(d + "/QorVqA.log.old/keep"), 1);
        } else if (c.kind == kOthersOld) {
            EXPECT_EQ(ReadFile(d + "/QorVqA.log.old"), "theirs\n");
        }
    }
}

// The log in the current directory, a shared sticky folder (its folder is
// missing): another user's file takes the name right after the rotation's
// rename, so the re-open is refused and the file standard error still holds
// is begun again in place, at this limit and the next.
TEST_F(LogFileTest, NameTakenDuringRotationKeepsTheLogWithinItsLimit) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make another user's file";
    const std::string d = dir_ + "/shared";
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(d.c_str(), 01777), 0);
    ASSERT_EQ(chmod(d.c_str(), 01777), 0);
    // Root's, open to all: the test user may link it (protected_hardlinks).
    const std::string theirs = d + "/theirs";
    ASSERT_TRUE(qortest::WriteFile(theirs, "theirs\n"));
    ASSERT_EQ(chmod(theirs.c_str(), 0666), 0);
    EXPECT_EQ(
        RunInChild([d, theirs] {
            CHECK(chdir(d.c_str()) == 0);
            CHECK(setreuid(65534, 65534) == 0);
            qor_sys_init_workdir("QorVqA", (d + "/missing").c_str(), 1, 0);
            CHECK(std::string(qor_sys_log_file_name()) == "QorVqA.log");
            fprintf(stderr, "first\n");
            g_after_rename = [theirs] {
                if (link(theirs.c_str(), "QorVqA.log") != 0)
                    perror("link");
            };
            CHECK(qor_sys_rotate_log(10485760) == 1);
            CHECK(!g_after_rename);
            fprintf(stderr, "second\n");
            fflush(stderr);
            const std::string held = d + "/QorVqA.log.old";
            CHECK(ReadFile(held) == "Can't open QorVqA.log again; the log is begun again in place\nsecond\n");
            CHECK(qor_sys_log_byte_count() == 0);
            CHECK(qor_sys_rotate_log(10485759) == 0);
            CHECK(qor_sys_rotate_log(1) == 1);
            fprintf(stderr, "third\n");
            fflush(stderr);
            CHECK(ReadFile(held) == "third\n");
            return std::string();
        }),
        "");
    EXPECT_EQ(ReadFile(d + "/QorVqA.log"), "theirs\n");
}

// A log folder too long for the base path is refused whole (never cut, which
// would put the log in another folder under a cut name): the log goes to the
// current directory.
TEST_F(LogFileTest, LongLogFolderFallsBackToCurrentDirectory) {
    std::string longDir = dir_;
    while (longDir.size() < 326) {
        longDir += "/" + std::string(std::min<size_t>(50, 326 - longDir.size() - 1), 'f');
        ASSERT_EQ(mkdir(longDir.c_str(), 0700), 0);
    }
    ASSERT_EQ(longDir.size(), 326u);
    std::string d = dir_;
    EXPECT_EQ(RunInChild([d, longDir] {
                  std::string out = SetUpLogAndSayHere(d, "QorVqA", longDir);
                  CHECK(std::string(qor_sys_log_file_name()) == "QorVqA.log");
                  CHECK(ReadFile(d + "/QorVqA.log") == "here\n");
                  CHECK(out == "Failed to redirect error to " + longDir +
                                   "/QorVqA.log (File name too long)\n"
                                   "Attempt to redirect error to QorVqA.log\n");
                  return std::string();
              }),
              "");
    // Nothing but folders was made below the current directory.
    std::string cmd = "test -z \"$(find '" + dir_ + "' -mindepth 2 ! -type d)\"";
    EXPECT_EQ(system(cmd.c_str()), 0);
}

// A link, a second name of another file or a FIFO at the log's path is not
// written through and does not block start-up: the log goes to the current
// directory and the other file stays as it was.
TEST_F(LogFileTest, LogPathThatIsNotAPlainFileIsNotUsed) {
    enum Kind { kLink, kHardLink, kFifo, kFifoWithReader };
    const struct {
        const char *what;
        Kind kind;
        const char *error;
    } cases[] = {{"link", kLink, "Too many levels of symbolic links"},
                 {"second name", kHardLink, "Too many links"},
                 {"FIFO", kFifo, "No such device or address"},
                 {"FIFO with a reader", kFifoWithReader, "Invalid argument"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string d = dir_ + "/" + std::to_string(c.kind);
        const std::string logs = d + "/logs";
        const std::string other = d + "/other";
        ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
        ASSERT_TRUE(qortest::WriteFile(other, "mine\n"));
        ASSERT_EQ(chmod(other.c_str(), 0640), 0);
        const std::string log = logs + "/QorVqA.log";
        if (c.kind == kLink)
            ASSERT_EQ(symlink(other.c_str(), log.c_str()), 0);
        else if (c.kind == kHardLink)
            ASSERT_EQ(link(other.c_str(), log.c_str()), 0);
        else
            ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
        const Kind kind = c.kind;
        const std::string error = c.error;
        EXPECT_EQ(RunInChild([d, logs, log, kind, error] {
                      alarm(20);  // a blocked open fails the case instead of hanging it
                      CHECK(chdir(d.c_str()) == 0);
                      if (kind == kFifoWithReader)
                          CHECK(open(log.c_str(), O_RDONLY | O_NONBLOCK) >= 0);
                      std::string out = SetUpLogAndSayHere(d, "QorVqA", logs);
                      CHECK(ReadFile(d + "/QorVqA.log") == "here\n");
                      CHECK(out == "Failed to redirect error to " + log + " (" + error +
                                       ")\nAttempt to redirect error to QorVqA.log\n");
                      return std::string();
                  }),
                  "");
        EXPECT_EQ(ReadFile(other), "mine\n");
        struct stat st {};
        ASSERT_EQ(stat(other.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
}

// Another user's log file (mode 0666, as made in a shared folder) is neither
// written nor emptied: the log goes to the current directory, and when the file
// there is another user's too, standard error stays where it was and nothing is
// rotated. A log file that is made new has mode 0600.
TEST_F(LogFileTest, AnotherUsersLogFileIsNeitherWrittenNorTruncated) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make another user's file";
    const struct {
        const char *what;
        bool theirsHereToo;  // also in the current directory
    } cases[] = {{"in the log folder", false}, {"in the log folder and the current one", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string d = dir_ + "/" + std::to_string(c.theirsHereToo);
        const std::string logs = d + "/logs";
        ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
        std::vector<std::string> theirs = {logs + "/QorVqA.log"};
        if (c.theirsHereToo)
            theirs.push_back(d + "/QorVqA.log");
        for (const auto &f : theirs) {
            ASSERT_TRUE(qortest::WriteFile(f, "theirs\n"));
            ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0);
            ASSERT_EQ(chmod(f.c_str(), 0666), 0);
        }
        const bool here = c.theirsHereToo;
        EXPECT_EQ(
            RunInChild([d, logs, here] {
                CHECK(chdir(d.c_str()) == 0);
                const std::string err = d + "/stderr.txt";
                const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                CHECK(fd >= 0 && dup2(fd, STDERR_FILENO) == STDERR_FILENO);
                close(fd);
                std::string out = SetUpLogAndSayHere(d, "QorVqA", logs);
                const std::string refused = "Failed to redirect error to " + logs +
                                            "/QorVqA.log (Operation not permitted)\n"
                                            "Attempt to redirect error to QorVqA.log\n";
                if (here) {
                    CHECK(out ==
                          refused + "Failed to redirect error to QorVqA.log (Operation not permitted)\n");
                    CHECK(ReadFile(err) == "here\n");
                    CHECK(qor_sys_rotate_log(10485760) == 0);
                } else {
                    CHECK(out == refused);
                    CHECK(ReadFile(d + "/QorVqA.log") == "here\n");
                    struct stat st {};
                    CHECK(stat((d + "/QorVqA.log").c_str(), &st) == 0 && (st.st_mode & 07777) == 0600);
                }
                return std::string();
            }),
            "");
        for (const auto &f : theirs)
            EXPECT_EQ(ReadFile(f), "theirs\n") << f;
        EXPECT_EQ(file_size(d + "/QorVqA.log.old"), -1);
    }
}

TEST_F(LogFileTest, UnwritableDirectoryFallsBackToCurrentDirectory) {
    std::string d = dir_;
    EXPECT_EQ(RunInChild([d] {
                  make_file(d + "/QorVqUI.log", 3);
                  std::string missing = d + "/no/such/dir";
                  std::string text = SetUpLogAndSayHere(d, "QorVqUI", missing);
                  CHECK(ReadFile(d + "/QorVqUI.log") == "here\n");  // opened with "w"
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

// The second log file: its count starts at its size, writes stop at the
// 1 MiB limit, closing and reopening re-reads the size, a link or another
// user's file at its path is refused, and a new one has mode 0600.
TEST_F(LogFileTest, SecondLogFileKeepsItsOwnCountAndLimit) {
    std::string d = dir_;
    make_file(d + "/second.log", 1048000);
    ASSERT_EQ(symlink((d + "/second.log").c_str(), (d + "/linked.log").c_str()), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_TRUE(qortest::WriteFile(d + "/theirs.log", "theirs\n"));
        ASSERT_EQ(chown((d + "/theirs.log").c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod((d + "/theirs.log").c_str(), 0666), 0);
    }
    EXPECT_EQ(RunInChild([d, root] {
                  qor_sys_init_workdir("QorVqA", d.c_str(), 0, 0);
                  CHECK(qor_sys_second_log_write("x", 1) == -1);
                  if (root)
                      CHECK(qor_sys_second_log_open("theirs.log") == -1);
                  CHECK(qor_sys_second_log_open("fresh.log") == 0);
                  struct stat st {};
                  CHECK(stat((d + "/fresh.log").c_str(), &st) == 0 && (st.st_mode & 07777) == 0600);
                  qor_sys_second_log_close();
                  CHECK(!qor_sys_second_log_full());
                  CHECK(qor_sys_second_log_open("/any/where/second.log") == 0);
                  CHECK(qor_sys_second_log_byte_count() == 1048000);
                  const std::string piece(1000, 'p');
                  CHECK(qor_sys_second_log_write(piece.data(), 500) == 500);
                  CHECK(!qor_sys_second_log_full());
                  CHECK(qor_sys_second_log_write(piece.data(), piece.size()) == 76);
                  CHECK(qor_sys_second_log_full());
                  CHECK(qor_sys_second_log_write(piece.data(), piece.size()) == 0);
                  CHECK(file_size(d + "/second.log") == 1048576);
                  CHECK(qor_sys_log_byte_count() == 0);  // the log file's own count is apart
                  qor_sys_second_log_close();
                  CHECK(qor_sys_second_log_byte_count() == 0);
                  CHECK(qor_sys_second_log_write("x", 1) == -1);
                  CHECK(qor_sys_second_log_open("second.log") == 0);
                  CHECK(qor_sys_second_log_full());
                  qor_sys_second_log_close();
                  CHECK(qor_sys_second_log_open("linked.log") == -1);
                  CHECK(qor_sys_second_log_open("") == -1);
                  CHECK(qor_sys_second_log_open(nullptr) == -1);
                  CHECK(qor_sys_second_log_write("x", 1) == -1);
                  return std::string();
              }),
              "");
    if (root) {
        EXPECT_EQ(ReadFile(d + "/theirs.log"), "theirs\n");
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
