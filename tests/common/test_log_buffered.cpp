// Buffered mode through the log-flush thread, and direct mode after its final
// flush. Own program: the thread installs process-wide buffers.
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qor_debug.h"
#include "qor_thread.h"
#include "qor_test_sandbox.h"
#include "qor_test_wait.h"

namespace {

bool contains(const std::string &path, const char *needle) {
    return qortest::ReadFile(path).find(needle) != std::string::npos;
}

constexpr int kDeadlineMs = 20000;

TEST(LogFlushThread, DirectThenBufferedThenDirect) {
    qortest::Sandbox box("qor_logbuf");
    ASSERT_TRUE(box.ok());
    std::string path = box.path("stderr.txt");
    fflush(stderr);
    int saved = dup(STDERR_FILENO);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);

    QOR_INFO("before the thread\n");
    EXPECT_TRUE(contains(path, "before the thread\n")) << "direct mode reaches the file at once";

    std::atomic<int> run{1};
    qor_thread_t slot = 0;
    qor_debug_thread_arg arg{&run, &slot};
    ASSERT_EQ(qor_thread_create(&slot, DebugThreadProc, &arg), 0);
    // The thread logs its start, then flushes: seeing the line means buffers are installed.
    ASSERT_TRUE(qortest::PollUntil(kDeadlineMs, [&] { return contains(path, "debug thread starts\n"); }));

    // A line held in the buffer is not in the file yet. The once-a-second
    // flush may come between the line and the look: then another line.
    std::string held;
    for (int i = 0; i < 5 && held.empty(); ++i) {
        const std::string line = "buffered line " + std::to_string(i) + "\n";
        QOR_INFO("%s", line.c_str());
        if (qor_debug_fill_at_least(1) && !contains(path, line.c_str()))
            held = line;
    }
    ASSERT_FALSE(held.empty()) << "lines are not held until the next flush";
    EXPECT_TRUE(qortest::PollUntil(kDeadlineMs, [&] { return contains(path, held.c_str()); }))
        << "written by the once-a-second flush";

    // A burst past 1 MiB fills the buffer exactly and drops the rest.
    std::string big(20000, 'b');
    for (int i = 0; i < 200 && !qor_debug_fill_at_least(QOR_LOG_BUFFER_SIZE); ++i)
        QOR_INFO("%s\n", big.c_str());
    EXPECT_TRUE(qor_debug_fill_at_least(QOR_LOG_BUFFER_SIZE));
    EXPECT_FALSE(qor_debug_fill_at_least(QOR_LOG_BUFFER_SIZE + 1));
    QOR_INFO("dropped line\n");
    EXPECT_TRUE(qortest::PollUntil(kDeadlineMs, [] { return !qor_debug_fill_at_least(QOR_LOG_BUFFER_SIZE); }))
        << "the full buffer was not flushed";

    run = 0;
    EXPECT_EQ(qor_thread_join_ex(&slot, kDeadlineMs, nullptr), 0);
    EXPECT_EQ(slot, 0u) << "the thread clears its own slot";
    EXPECT_TRUE(contains(path, "debug thread ends\n"));
    EXPECT_FALSE(contains(path, "dropped line"));

    QOR_INFO("after the final flush\n");
    EXPECT_TRUE(contains(path, "after the final flush\n")) << "direct mode again";

    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
}

}  // namespace
