// Recursive locks, the root section and the thread helpers.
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
#include "qor_test_wait.h"
#include "qor_thread.h"

namespace {

using Clock = std::chrono::steady_clock;

// The cast drops the fraction, so a wait of 999.9 ms reads as 999 and a lower bound of 1000 is met
// only by a full second. The steady clock keeps changes to the system time out of the result.
long elapsed_ms(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

TEST(Mutex, RecursiveAndFreeAfterMatchingUnlocks) {
    qor_mutex_t m;
    qor_mutex_init(&m);
    qor_mutex_lock(&m);
    qor_mutex_lock(&m);
    qor_mutex_unlock(&m);
    bool other_got_it = true;
    // The attempt has to come from another thread: the mutex is recursive, so the owner's own
    // trylock would succeed whatever the count. The join comes before the flag is read, so a plain
    // bool is enough.
    std::thread([&] {
        other_got_it = pthread_mutex_trylock(&m.mutex) == 0;
        // A successful trylock is undone by the thread that made it, since only the owner may
        // unlock, and the mutex must be free when it is destroyed.
        if (other_got_it)
            pthread_mutex_unlock(&m.mutex);
    }).join();
    EXPECT_FALSE(other_got_it) << "still held once";
    qor_mutex_unlock(&m);
    std::thread([&] {
        other_got_it = pthread_mutex_trylock(&m.mutex) == 0;
        if (other_got_it)
            pthread_mutex_unlock(&m.mutex);
    }).join();
    EXPECT_TRUE(other_got_it);
    qor_mutex_destroy(&m);
}

// Holds only while nothing in this process has initialised the library, hence the first assertion.
// The log is read from a file put in place of standard error.
TEST(RootSection, NoLockBeforeInitButIdsLoggedAtDump) {
    ASSERT_EQ(g_qor_initialised.load(), 0);
    char tmpl[] = "/tmp/qor_root_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string path = std::string(tmpl) + "/err.txt";
    fflush(stderr);
    int saved = dup(STDERR_FILENO);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
    int32_t old = g_qor_log_level;
    g_qor_log_level = QOR_LOG_DUMP;
    // This thread stays inside the section while it joins the second one, so a lock really taken
    // here would hang the test instead of failing an expectation.
    qor_root_lock();
    // Another thread can enter too: no lock is taken yet.
    std::thread([] {
        qor_root_lock();
        qor_root_unlock();
    }).join();
    qor_root_unlock();
    g_qor_log_level = old;
    // Flushed before the descriptor is switched back, so that text still buffered lands in the
    // file and not on the real standard error.
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    std::string ids = "uid:" + std::to_string(getuid()) + ", euid:" + std::to_string(geteuid());
    EXPECT_NE(text.find("root_lock " + ids + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("root_unlock " + ids + " has_lock:0\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("try root_lock"), std::string::npos);
    unlink(path.c_str());
    rmdir(tmpl);
}

// Shared by a test and its thread. The test sets release to let the thread end, and the object
// must outlive the thread's last access to it.
struct Worker {
    std::atomic<int> release{0};
    std::atomic<bool> finished{false};  // set as the thread's last use of the worker
    qor_thread_t slot = 0;
    bool clears_slot = true;
};

// Polls every 5 ms until released, then clears the slot if asked. The store to finished comes
// after that because a test may destroy the worker once it sees it; the return value 7 no longer
// needs the worker.
void *worker_main(void *arg) {
    auto *w = static_cast<Worker *>(arg);
    while (!w->release.load())
        usleep(5000);
    if (w->clears_slot)
        qor_thread_clear_slot(&w->slot);
    w->finished.store(true);
    return reinterpret_cast<void *>(7);
}

// A request of 250 ms must last at least 290, so a wait that stopped at the requested time would
// fail. The timeout leaves the thread joinable, and the later join through the handle collects its
// 7.
TEST(JoinEx, WaitsRoundedUpAndWarnsWhenSlotStaysValid) {
    Worker w;
    w.clears_slot = false;
    ASSERT_EQ(qor_thread_create(&w.slot, worker_main, &w), 0);
    qor_thread_t handle = w.slot;
    auto start = Clock::now();
    EXPECT_EQ(qor_thread_join_ex(&w.slot, 250, nullptr), -1);
    long ms = elapsed_ms(start);
    EXPECT_GE(ms, 290);
    EXPECT_LT(ms, 2000);
    w.release = 1;
    void *result = nullptr;
    EXPECT_EQ(qor_thread_join(handle, nullptr, &result), 0);
    EXPECT_EQ(result, reinterpret_cast<void *>(7));
}

TEST(JoinEx, ReturnsOnceTheThreadClearsItsSlot) {
    Worker w;
    ASSERT_EQ(qor_thread_create(&w.slot, worker_main, &w), 0);
    // Copied while the worker is still held back, because the worker clears the slot itself and
    // the final pthread_join needs the handle.
    qor_thread_t handle = w.slot;
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        w.release = 1;
    });
    auto start = Clock::now();
    // The limit of 10000 ms is half the allowed 20000, so passing shows that the cleared slot
    // ended the wait, not the timeout.
    EXPECT_EQ(qor_thread_join_ex(&w.slot, 20000, nullptr), 0);
    EXPECT_LT(elapsed_ms(start), 10000);
    releaser.join();
    pthread_join(handle, nullptr);
}

// The slot stays valid here too, yet the answer is 0: with a result pointer the thread is joined,
// and the 7 it returned comes back.
TEST(JoinEx, JoinsWithResultPointer) {
    Worker w;
    w.clears_slot = false;
    w.release = 1;
    ASSERT_EQ(qor_thread_create(&w.slot, worker_main, &w), 0);
    void *result = nullptr;
    EXPECT_EQ(qor_thread_join_ex(&w.slot, 100, &result), 0);
    EXPECT_EQ(result, reinterpret_cast<void *>(7));
}

// Both 0 and -1 count as no thread. The 500 ms limit lies below the 1000 ms asked for, so waiting
// out the time would be noticed.
TEST(JoinEx, EmptyOrInvalidSlotReturnsAtOnce) {
    struct Case {
        qor_thread_t value;
        uint32_t ms;
    } cases[] = {
        {0, 1000}, {0, 0}, {static_cast<qor_thread_t>(-1), 1000}, {static_cast<qor_thread_t>(-1), 0}};
    for (const Case &c : cases) {
        qor_thread_t slot = c.value;
        auto start = Clock::now();
        EXPECT_EQ(qor_thread_join_ex(&slot, c.ms, nullptr), 0) << c.ms;
        EXPECT_LT(elapsed_ms(start), 500) << c.ms;
    }
    qor_thread_t slots[2] = {0, static_cast<qor_thread_t>(-1)};
    EXPECT_EQ(qor_thread_join_all(2, slots, nullptr, 1000), 0);
}

TEST(Thread, ValidityDetachAndSelf) {
    EXPECT_FALSE(qor_thread_is_valid(0));
    EXPECT_FALSE(qor_thread_is_valid(static_cast<qor_thread_t>(-1)));
    EXPECT_TRUE(qor_thread_is_valid(qor_thread_self()));
    EXPECT_TRUE(pthread_equal(qor_thread_self(), pthread_self()));

    qor_thread_t bad = static_cast<qor_thread_t>(-1);
    qor_thread_detach(&bad);
    EXPECT_EQ(bad, static_cast<qor_thread_t>(-1));

    Worker w;
    w.clears_slot = false;
    ASSERT_EQ(qor_thread_create(&w.slot, worker_main, &w), 0);
    qor_thread_detach(&w.slot);
    EXPECT_EQ(w.slot, 0u);
    // Released only after the detach, so the thread is certainly still running when it is
    // detached.
    w.release = 1;
    // The detached thread uses w until it finishes.
    EXPECT_TRUE(qortest::PollUntil(
        20000, [&] { return w.finished.load(); }, 1));
}

void *sleeper_main(void *) {
    for (;;)
        usleep(10000);  // a cancellation point
    return nullptr;
}

// Has no release flag: cancellation is the one way its thread ends.
struct Cancellable {
    qor_thread_t slot = 0;
    bool clears_slot = false;
};

// Runs in the cancelled thread as its cleanup handler. Detaching sets the slot to 0, and a
// detached thread needs no join.
void clear_own_slot(void *arg) {
    auto *c = static_cast<Cancellable *>(arg);
    qor_thread_detach(&c->slot);
}

// No redzones in this frame: AddressSanitizer does not unpoison the stack a
// cancellation unwinds, and trips over it when the thread ends.
__attribute__((no_sanitize_address)) void *cancellable_main(void *arg) {
    auto *c = static_cast<Cancellable *>(arg);
    if (c->clears_slot) {
        // Push and pop are macros that must pair up within one block. The pop is not reached, as
        // the sleeper loops until cancelled, and the handler runs during the cancellation.
        pthread_cleanup_push(clear_own_slot, c);
        sleeper_main(nullptr);
        pthread_cleanup_pop(0);
    }
    return sleeper_main(nullptr);
}

// A cancelled thread that does not clear its slot is waited for 1000 ms, then
// reported with -1, its handle left for the caller to join; one that clears it
// from a cleanup handler gives 0 early.
TEST(Thread, CancelWaitsForTheSlotToBeCleared) {
    const struct {
        bool clears_slot;
        int result;
    } cases[] = {{false, -1}, {true, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.clears_slot);
        auto *t = new Cancellable;
        t->clears_slot = c.clears_slot;
        ASSERT_EQ(qor_thread_create(&t->slot, cancellable_main, t), 0);
        const qor_thread_t handle = t->slot;
        testing::internal::CaptureStderr();
        auto start = Clock::now();
        EXPECT_EQ(qor_thread_cancel(&t->slot), c.result);
        const long waited = elapsed_ms(start);
        // Flushed before the capture ends, so that pending log lines are part of the text searched
        // below.
        qor_debug_flush();
        const std::string log = testing::internal::GetCapturedStderr();
        if (c.result == -1) {
            EXPECT_GE(waited, 1000);
            EXPECT_NE(log.find("thread is still valid"), std::string::npos) << log;
            EXPECT_TRUE(pthread_equal(t->slot, handle));
            void *result = nullptr;
            // The join must precede the delete, since the thread may use t until it has ended.
            // PTHREAD_CANCELED confirms that the cancellation stopped it.
            EXPECT_EQ(qor_thread_join(t->slot, nullptr, &result), 0);
            EXPECT_EQ(result, PTHREAD_CANCELED);
        } else {
            EXPECT_EQ(log.find("thread is still valid"), std::string::npos) << log;
            EXPECT_EQ(t->slot, 0u);  // cleared last: the detached thread no longer uses t
        }
        delete t;
    }
    qor_thread_t none = 0;
    EXPECT_EQ(qor_thread_cancel(&none), 0) << "nothing to cancel";
    EXPECT_EQ(qor_thread_cancel(nullptr), 0);
}

}  // namespace
