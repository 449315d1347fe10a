// The GUI link's reply sender: replies leave in order and at least 200 ms
// apart while posting never waits; a closed connection's replies are dropped
// at once and none reaches the next connection; the 1,000th waiting reply is
// the last one, the next closes the connection; a stop joins the thread.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "QorVqIReplySender.h"
#include "qor_linux.h"
#include "qor_test_sanitizer.h"
#include "qor_test_wait.h"

namespace {

struct Sent {
    uint64_t conn;
    std::string text;
    uint64_t atMs;
};

class ReplySender : public ::testing::Test {
protected:
    ReplySender()
        : sender_(
              [this](uint64_t conn, const char *text, int length) {
                  std::unique_lock<std::mutex> guard(lock_);
                  sent_.push_back(
                      {conn, std::string(text, static_cast<size_t>(length)), qor_get_monotonic_ms()});
                  // A held send keeps the sender thread here until Release().
                  released_.wait(guard, [this] { return !hold_; });
              },
              [this](uint64_t conn) {
                  std::lock_guard<std::mutex> guard(lock_);
                  closed_.push_back(conn);
              }) {}
    ~ReplySender() override { Release(); }

    void Hold() {
        std::lock_guard<std::mutex> guard(lock_);
        hold_ = true;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            hold_ = false;
        }
        released_.notify_all();
    }
    bool Post(uint64_t conn, const std::string &text) { return Post(sender_, conn, text); }
    static bool Post(CQorVqIReplySender &sender, uint64_t conn, const std::string &text) {
        return sender.Post(conn, text.data(), static_cast<int>(text.size()));
    }
    std::vector<Sent> SentSoFar() {
        std::lock_guard<std::mutex> guard(lock_);
        return sent_;
    }
    std::vector<uint64_t> Closes() {
        std::lock_guard<std::mutex> guard(lock_);
        return closed_;
    }
    bool WaitSent(size_t count, int timeoutMs = kDeadlineMs) {
        return qortest::PollUntil(
            timeoutMs, [&] { return SentSoFar().size() >= count; }, 5);
    }
    static constexpr int kDeadlineMs = QOR_TEST_SANITIZED ? 20000 : 10000;

    std::mutex lock_;
    std::condition_variable released_;
    bool hold_ = false;
    std::vector<Sent> sent_;
    std::vector<uint64_t> closed_;
    CQorVqIReplySender sender_;
};

TEST_F(ReplySender, SendsInOrderSpacedWhilePostingNeverWaits) {
    sender_.Open(1);
    ASSERT_TRUE(sender_.Start());
    const uint64_t posted = qor_get_monotonic_ms();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(Post(1, "reply " + std::to_string(i)));
    EXPECT_LT(qor_get_monotonic_ms() - posted, CQorVqIReplySender::kSpacingMs)
        << "posting waited for the spacing";
    ASSERT_TRUE(WaitSent(5));
    const std::vector<Sent> sent = SentSoFar();
    // The first reply too waits out one spacing.
    EXPECT_GE(sent[0].atMs - posted, CQorVqIReplySender::kSpacingMs);
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].text, "reply " + std::to_string(i));
        EXPECT_EQ(sent[i].conn, 1u);
        if (i > 0) {
            EXPECT_GE(sent[i].atMs - sent[i - 1].atMs, CQorVqIReplySender::kSpacingMs) << "reply " << i;
        }
    }
    EXPECT_TRUE(Closes().empty());
}

TEST_F(ReplySender, ClosedConnectionDropsAtOnceAndNothingReachesTheNextOne) {
    // The first send is held, so the close comes while the rest still wait.
    Hold();
    sender_.Open(1);
    ASSERT_TRUE(sender_.Start());
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(Post(1, "old " + std::to_string(i)));
    ASSERT_TRUE(WaitSent(1));
    sender_.Closed(1);
    EXPECT_EQ(sender_.Waiting(), 0u);
    EXPECT_FALSE(Post(1, "late")) << "a reply for the closed connection was queued";
    sender_.Open(2);
    EXPECT_FALSE(Post(1, "stale"));
    ASSERT_TRUE(Post(2, "new"));
    Release();
    ASSERT_TRUE(WaitSent(2));
    // Closing a connection that is not the open one drops nothing.
    ASSERT_TRUE(Post(2, "kept"));
    sender_.Closed(1);
    ASSERT_TRUE(WaitSent(3));
    // Replies leave in order: one of the closed connection left behind would
    // have come before these.
    const std::vector<Sent> sent = SentSoFar();
    ASSERT_EQ(sent.size(), 3u) << "replies of the closed connection went on: " << sent.back().text;
    EXPECT_EQ(sent[0].text, "old 0");
    EXPECT_EQ(sent[0].conn, 1u);
    EXPECT_EQ(sent[1].conn, 2u);
    EXPECT_EQ(sent[1].text, "new");
    EXPECT_EQ(sent[2].conn, 2u);
    EXPECT_EQ(sent[2].text, "kept");
}

TEST_F(ReplySender, OverTheBoundTheConnectionIsClosed) {
    sender_.Open(7);
    for (size_t i = 0; i < CQorVqIReplySender::kMaxWaiting; ++i)
        ASSERT_TRUE(Post(7, "r" + std::to_string(i))) << i;
    EXPECT_EQ(sender_.Waiting(), CQorVqIReplySender::kMaxWaiting);
    EXPECT_TRUE(Closes().empty());
    EXPECT_FALSE(Post(7, "one too many"));
    EXPECT_EQ(Closes(), std::vector<uint64_t>{7});
    EXPECT_EQ(sender_.Waiting(), 0u);
    EXPECT_FALSE(Post(7, "after the close"));
    EXPECT_EQ(Closes().size(), 1u) << "closed twice";
    ASSERT_TRUE(sender_.Start());
    // Nothing to wait for: a quiet period past the first reply's spacing.
    std::this_thread::sleep_for(std::chrono::milliseconds(CQorVqIReplySender::kSpacingMs + 100));
    EXPECT_TRUE(SentSoFar().empty()) << "a dropped reply was sent";
}

TEST_F(ReplySender, StopJoinsTheThreadWithRepliesWaiting) {
    const size_t before = qortest::Tasks();
    // The first reply waits out one spacing, so a round that ends within one
    // spacing shows that the stop did not wait for it. A round slowed past
    // that by a loaded machine shows nothing: a few rounds are allowed.
    bool quick = false;
    for (int round = 0; round < 5 && !quick; ++round) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            sent_.clear();
        }
        CQorVqIReplySender sender(
            [this](uint64_t conn, const char *text, int length) {
                std::lock_guard<std::mutex> guard(lock_);
                sent_.push_back(
                    {conn, std::string(text, static_cast<size_t>(length)), qor_get_monotonic_ms()});
            },
            nullptr);
        const uint64_t start = qor_get_monotonic_ms();
        sender.Open(1);
        ASSERT_TRUE(sender.Start());
        EXPECT_TRUE(sender.Start()) << "a second start of a running sender";
        EXPECT_TRUE(qortest::TasksBecome(before + 1)) << "a started sender runs one thread";
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(Post(sender, 1, "r"));
        sender.Stop();
        quick = qor_get_monotonic_ms() - start < CQorVqIReplySender::kSpacingMs;
        EXPECT_FALSE(sender.IsRunning());
        EXPECT_EQ(sender.Waiting(), 0u);
        EXPECT_TRUE(qortest::TasksBecome(before)) << "a stopped sender's thread still listed after 2 s";
        if (quick) {
            EXPECT_TRUE(SentSoFar().empty());
        }
    }
    EXPECT_TRUE(quick) << "stop waited the spacing";
}

}  // namespace
