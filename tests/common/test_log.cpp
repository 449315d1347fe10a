// Log line format in direct mode (no log-flush thread in this program).
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
// GCC 12 warns falsely inside <regex> under the sanitizers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <sstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qor_debug.h"

namespace {

// Points standard error at a file in a fresh temporary folder for one scope.
class StderrCapture {
public:
    // Descriptor 2 itself is replaced, so writes through stdio and direct ones both land in the
    // file. The stream is flushed first, or text waiting in it would end up there too; the copy in
    // saved_ is the way back.
    StderrCapture() {
        char tmpl[] = "/tmp/qor_log_XXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/stderr.txt";
        fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~StderrCapture() {
        restore();
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    void restore() {
        if (saved_ < 0)
            return;
        fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    // Opens the file by name with a position of its own, so it can be called repeatedly while the
    // capture is still on.
    std::string text() const {
        std::ifstream in(path_);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

private:
    std::string dir_, path_;
    int saved_ = -1;
};

// The process id is padded to at least four places, so 42 is written as two spaces and 42; the
// thread number may be negative.
const char *kPrefix = R"(P[ \d]{3}\d+-T-?\d+ * \d\d/\d\d/\d{4} \d\d:\d\d:\d\d:\d{3} )";

TEST(LogLine, PrefixAndLevelNames) {
    struct Case {
        int level;
        const char *name;
    } cases[] = {{QOR_LOG_ERROR, "Error"}, {QOR_LOG_WARN, "Warn "}, {QOR_LOG_INFO, "Info "},
                 {QOR_LOG_DEBUG, "Debug"}, {QOR_LOG_DUMP, "Dump "}, {1, ""}};
    for (const Case &c : cases) {
        // A fresh file per row, because the pattern must match the whole text. Names are padded to
        // five characters and line numbers to four; level 1 has no name and leaves that place
        // empty.
        StderrCapture cap;
        qor_debug_print(__FILE__, 42, __func__, c.level, 0, "hello %d\n", 7);
        std::string expected = std::string("^") + kPrefix + c.name + R"(\(  42\): hello 7\n$)";
        EXPECT_TRUE(std::regex_match(cap.text(), std::regex(expected)))
            << c.level << ": [" << cap.text() << "]";
    }
}

TEST(LogLine, ProcessIdAndMonthFirstDate) {
    StderrCapture cap;
    qor_debug_print(__FILE__, 1, __func__, QOR_LOG_INFO, 0, "x\n");
    std::smatch m;
    std::string text = cap.text();
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(^P *(\d+)-T.* (\d\d)/(\d\d)/(\d{4}) )")));
    EXPECT_EQ(std::stoi(m[1]), getpid());
    EXPECT_GE(std::stoi(m[2]), 1);
    EXPECT_LE(std::stoi(m[2]), 12);
    EXPECT_LE(std::stoi(m[3]), 31);
}

TEST(LogLine, ErrnoForm) {
    struct Case {
        const char *fmt;
        const char *tail;
    } cases[] = {{"open failed\n", "open failed:(errno: 2) No such file or directory\n"},
                 {"open failed", "open failed:(errno: 2) No such file or directory"}};
    for (const Case &c : cases) {
        StderrCapture cap;
        // Set after the capture is made, whose own calls may change errno, and checked before
        // text() opens a file.
        errno = ENOENT;
        qor_debug_print(__FILE__, 9, __func__, QOR_LOG_ERROR, 1, "%s", c.fmt);
        EXPECT_EQ(errno, ENOENT) << "errno kept for the caller";
        std::string text = cap.text();
        std::string head = "Error(   9): ";
        ASSERT_NE(text.find(head), std::string::npos) << text;
        // The message's closing newline moves behind the error text, and none is added when the
        // message had none.
        EXPECT_EQ(text.substr(text.find(head) + head.size()), c.tail);
    }
}

TEST(LogLine, LongMessageIsCutAndMissingNewlineJoinsLines) {
    StderrCapture cap;
    std::string big(30000, 'a');
    qor_debug_print(__FILE__, 1, __func__, QOR_LOG_INFO, 0, "%s", big.c_str());
    qor_debug_print(__FILE__, 2, __func__, QOR_LOG_INFO, 0, "next\n");
    std::string text = cap.text();
    size_t start = text.find('a');
    size_t end = text.find_first_not_of('a', start);
    // Of 30000 letters 20479 arrive; the cut adds no newline, so the single one counted below
    // comes from the second call.
    EXPECT_EQ(end - start, 20479u);
    // The next line's prefix follows on the same line.
    EXPECT_EQ(text[end], 'P');
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

TEST(LogLine, QuietFlagAndMacroLevelTest) {
    StderrCapture cap;
    g_qor_log_quiet = 1;
    qor_debug_print(__FILE__, 1, __func__, QOR_LOG_ERROR, 0, "hidden\n");
    qor_debug_dump_hex("abc", 3);
    g_qor_log_quiet = 0;
    // The level is process-wide, so it is saved here and put back for the tests that follow.
    int32_t old = g_qor_log_level;
    g_qor_log_level = QOR_LOG_WARN;
    QOR_INFO("not written\n");
    QOR_WARN("written\n");
    g_qor_log_level = old;
    std::string text = cap.text();
    EXPECT_EQ(text.find("hidden"), std::string::npos);
    EXPECT_EQ(text.find("not written"), std::string::npos);
    // "written" also occurs in "not written", so the level name identifies the warning.
    EXPECT_NE(text.find("Warn ("), std::string::npos);
}

TEST(LogLine, MaskedVariantWritesNothingWithZeroModuleMask) {
    StderrCapture cap;
    // A line passes when its mask and the module mask share a bit: all bits against 0 share none,
    // 1 against 1 do.
    qor_debug_print_masked(__FILE__, 1, __func__, QOR_LOG_ERROR, ~0ull, 0, "masked\n");
    EXPECT_EQ(cap.text(), "");
    g_qor_log_module_mask = 1;
    qor_debug_print_masked("/a/b/file.cpp", 12, "fn", QOR_LOG_ERROR, 1, 0, "masked\n");
    qor_debug_print_masked("/a/b/file.cpp", 12, "fn", QOR_LOG_INFO, 1, 0, "plain\n");
    g_qor_log_module_mask = 0;
    std::string text = cap.text();
    // The error carries the function and the file name without its folders; the info line has only
    // its text after the stamp.
    EXPECT_NE(text.find(" Error: fn(file.cpp:12): masked\n"), std::string::npos) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(:\d{3} plain\n)"))) << text;
}

TEST(HexDump, TwentyBytes) {
    StderrCapture cap;
    unsigned char data[20];
    for (int i = 0; i < 20; ++i)
        data[i] = static_cast<unsigned char>(i < 16 ? 'A' + i : i);
    // Takes the place of 'D' to show that 0x7f, just past the printable range, is drawn as a dot
    // like the control bytes 16 to 19.
    data[3] = 0x7f;
    qor_debug_dump_hex(data, sizeof data);
    // Expected lines written out by hand from the column layout.
    std::string expected =
        "00000000: 41 42 43 7f 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50    ABC.EFGH IJKLMNOP\n"
        "00000010: 10 11 12 13                                         ....\n";
    EXPECT_EQ(cap.text(), expected);
    size_t first_end = expected.find('\n');
    // Checks the hand-written row itself: 10 for the offset, 23 for eight bytes, 2 between the
    // halves, 23 again, 4 before the text and 17 of text make 79.
    EXPECT_EQ(first_end, 79u);
}

// The seconds and the milliseconds of a stamp come from one clock reading:
// lines written across second boundaries never step back in time.
TEST(LogLine, StampsNeverStepBackAcrossSeconds) {
    StderrCapture cap;
    for (int i = 0; i < 2400; ++i) {
        qor_debug_print(__FILE__, 1, __func__, QOR_LOG_ERROR, 0, "tick\n");
        // 2400 rounds of at least 0.5 ms take 1.2 s or more, so a second boundary is crossed at
        // least once.
        usleep(500);
    }
    std::istringstream in(cap.text());
    long long prev = -1;
    int lines = 0;
    for (std::string line; std::getline(in, line);) {
        int h = 0, m = 0, s = 0, ms = 0;
        const size_t at = line.find(':') - 2;  // the hour of "hh:mm:ss:mmm"
        ASSERT_EQ(sscanf(line.c_str() + at, "%d:%d:%d:%d", &h, &m, &s, &ms), 4) << line;
        const long long now = ((h * 60LL + m) * 60 + s) * 1000 + ms;
        // Midnight drops from about 86400000 to 0, far over the 3600000 limit, and is let pass; a
        // step back of less than an hour fails.
        if (prev >= 0 && now < prev && prev - now < 3600 * 1000)  // not a midnight wrap
            ADD_FAILURE() << "stamp stepped back: " << line;
        prev = now;
        ++lines;
    }
    EXPECT_EQ(lines, 2400);
}

// Standard error a pipe: one nobody drains costs a line one bounded wait and
// the line is dropped; one without reader fails the write instead of raising
// SIGPIPE. The dropped lines are counted, and the count comes out before the
// next line that can be written.
TEST(LogLine, StuckOrReaderlessPipeDropsAndCountsLines) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(fds[1], STDERR_FILENO);
    // Filled through an opening of its own that does not wait.
    const int fill = open(("/proc/self/fd/" + std::to_string(fds[1])).c_str(), O_WRONLY | O_NONBLOCK);
    // Opening through /proc gives separate status flags; dup would share them, and O_NONBLOCK
    // would reach standard error too.
    ASSERT_GE(fill, 0);
    const std::string page(4096, 'x');
    size_t filled = 0;
    // Ends when the pipe is full and write returns -1; short writes are added up, as the later
    // read must take out exactly this much.
    for (ssize_t n; (n = write(fill, page.data(), page.size())) > 0;)
        filled += static_cast<size_t>(n);
    close(fill);

    const uint64_t before = qor_debug_dropped_lines();
    const auto start = std::chrono::steady_clock::now();
    QOR_ERROR("lost one\n");
    QOR_ERROR("lost two\n");
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    EXPECT_LT(ms, 5000) << "a write waited for the reader";
    EXPECT_EQ(qor_debug_dropped_lines() - before, 2u);

    // Drained: the count, then the next line.
    std::string drained(filled, '\0');
    ASSERT_EQ(read(fds[0], &drained[0], filled), static_cast<ssize_t>(filled));
    QOR_ERROR("seen again\n");
    char got[512] = {};
    ASSERT_GT(read(fds[0], got, sizeof got - 1), 0);
    const std::string text = got;
    EXPECT_NE(text.find("2 log lines were dropped"), std::string::npos) << text;
    EXPECT_LT(text.find("log lines were dropped"), text.find("seen again")) << text;
    EXPECT_EQ(text.find("lost"), std::string::npos) << text;

    // No reader: the process lives on and counts.
    close(fds[0]);
    QOR_ERROR("to nobody\n");
    EXPECT_EQ(qor_debug_dropped_lines() - before, 3u);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(fds[1]);
    // Said where standard error points next.
    StderrCapture cap;
    QOR_ERROR("a file now\n");
    // 1, not 3: the notice counts lines lost since the previous notice, while
    // qor_debug_dropped_lines keeps the running total.
    EXPECT_NE(cap.text().find("1 log lines were dropped"), std::string::npos) << cap.text();
}

TEST(Assert, ReportWithoutCore) {
    StderrCapture cap;
    // With 0 as the last argument the call reports and returns; with 1, in the next test, it
    // aborts. The leading "./" and "../" are stripped from the path.
    __qor_assert_impl("x > 0", "./../src/file.cpp", 17, "fn", 0);
    EXPECT_EQ(cap.text(), "Assertion (x > 0) failed in fn at src/file.cpp:17\n");
}

TEST(AssertDeathTest, CoreAborts) {
    // EXPECT_DEATH runs the call in a child process and searches what it wrote to standard error.
    EXPECT_DEATH(__qor_assert_impl("x", "f.cpp", 1, "fn", 1), "Core dumping");
}

}  // namespace
