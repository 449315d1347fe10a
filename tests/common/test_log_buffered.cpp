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

namespace {

bool contains(const std::string &path, const char *needle) {
    return qortest::ReadFile(path).find(needle) != std::string::npos;
}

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
    for (int i = 0; i < 50 && !contains(path, "debug thread starts\n"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(contains(path, "debug thread starts\n"));

    QOR_INFO("buffered line\n");
    EXPECT_FALSE(contains(path, "buffered line")) << "held until the next flush";
    EXPECT_TRUE(qor_debug_fill_at_least(1));
    for (int i = 0; i < 30 && !contains(path, "buffered line\n"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(contains(path, "buffered line\n")) << "written by the once-a-second flush";

    // A burst past 1 MiB fills the buffer exactly and drops the rest.
    std::string big(20000, 'b');
    for (int i = 0; i < 200 && !qor_debug_fill_at_least(QOR_LOG_BUFFER_SIZE); ++i)
        QOR_INFO("%s\n", big.c_str());
    EXPECT_TRUE(qor_debug_fill_at_least(QOR_LOG_BUFFER_SIZE));
    EXPECT_FALSE(qor_debug_fill_at_least(QOR_LOG_BUFFER_SIZE + 1));
    QOR_INFO("dropped line\n");
    for (int i = 0; i < 30 && qor_debug_fill_at_least(QOR_LOG_BUFFER_SIZE); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));

    run = 0;
    EXPECT_EQ(qor_thread_join_ex(&slot, 3000, nullptr), 0);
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
