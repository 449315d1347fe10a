// Events, semaphores, waits with time-outs and the select thread.
#include <chrono>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qor_event.h"
#include "qor_test_wait.h"

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock is not moved by changes to the system time. The result is cut to whole
// milliseconds, so 199.9 gives 199.
long elapsed_ms(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// True once a thread waits on ev (its waiter list is not empty).
bool HasWaiter(qor_event *ev) {
    return qortest::PollUntil(
        10000,
        [ev] {
            // The list belongs to the event and changes as threads start and end their waits, so
            // it is read under the event's mutex.
            pthread_mutex_lock(&ev->mutex);
            const bool waiting = ev->waiters != nullptr;
            pthread_mutex_unlock(&ev->mutex);
            return waiting;
        },
        1);
}

TEST(Event, TimeOuts) {
    // The second argument selects manual reset and the third the initial state, so 0, 0 is an
    // auto-reset event that starts unset.
    qor_event *ev = qor_event_create(nullptr, 0, 0, nullptr);
    ASSERT_NE(ev, nullptr);
    struct Case {
        uint32_t ms;
        long min_ms, max_ms;
    } cases[] = {{0, 0, 150}, {200, 190, 1500}};
    // The lower bound of 190 leaves room for the rounding in elapsed_ms, the upper bounds for a
    // busy machine.
    for (const Case &c : cases) {
        auto start = Clock::now();
        EXPECT_EQ(qor_wait_for_single(ev, c.ms), QOR_WAIT_TIMEOUT) << c.ms;
        long ms = elapsed_ms(start);
        EXPECT_GE(ms, c.min_ms) << c.ms;
        EXPECT_LT(ms, c.max_ms) << c.ms;
    }
    qor_event_close(ev);
}

TEST(Event, AutoResetTakesOneSignal) {
    qor_event *ev = qor_event_create(nullptr, 0, 0, nullptr);
    // The delay normally lets the wait begin first, but either order passes because the signal
    // stays until a wait takes it.
    std::thread setter([ev] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        qor_event_set(ev);
    });
    EXPECT_EQ(qor_wait_for_single(ev, QOR_INFINITE), 0);
    setter.join();
    EXPECT_EQ(qor_wait_for_single(ev, 0), QOR_WAIT_TIMEOUT) << "cleared by the wait";
    qor_event_close(ev);
}

TEST(Event, ManualResetStaysSetUntilReset) {
    qor_event *ev = qor_event_create(nullptr, 1, 1, nullptr);
    EXPECT_EQ(qor_wait_for_single(ev, 0), 0);
    EXPECT_EQ(qor_wait_for_single(ev, 0), 0);
    // Set and reset return 1 for success and 0 for failure, while a wait returns 0 for success.
    EXPECT_EQ(qor_event_reset(ev), 1);
    EXPECT_EQ(qor_wait_for_single(ev, 0), QOR_WAIT_TIMEOUT);
    qor_event_close(ev);
    EXPECT_EQ(qor_event_set(nullptr), 0);
    EXPECT_EQ(qor_event_reset(nullptr), 0);
}

TEST(Semaphore, ReleaseIsCappedAtMaximum) {
    qor_event *sem = qor_semaphore_create(nullptr, 2, 3);
    int32_t previous = -1;
    // 2 + 5 would be 7, so the count stops at the maximum of 3 and the call still succeeds.
    // Windows would refuse such a release and leave the count alone.
    EXPECT_EQ(qor_semaphore_release(sem, 5, &previous), 1);
    EXPECT_EQ(previous, 2);
    EXPECT_EQ(sem->count, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(qor_wait_for_single(sem, 0), 0) << i;
    EXPECT_EQ(qor_wait_for_single(sem, 0), QOR_WAIT_TIMEOUT);
    EXPECT_EQ(qor_semaphore_release(sem, 0, nullptr), 0);
    EXPECT_EQ(qor_semaphore_release(nullptr, 1, nullptr), 0);
    qor_event_close(sem);
}

TEST(Wait, AnyReturnsLowestAvailableIndex) {
    qor_event *evs[3];
    for (auto &e : evs)
        e = qor_event_create(nullptr, 0, 0, nullptr);
    qor_event_set(evs[1]);
    qor_event_set(evs[2]);
    // Only the event whose index is returned is cleared, so event 2 is still set for the next
    // call.
    EXPECT_EQ(qor_wait_for_multiple(3, evs, 0, 0), 1);
    EXPECT_EQ(qor_wait_for_multiple(3, evs, 0, 0), 2);
    EXPECT_EQ(qor_wait_for_multiple(3, evs, 0, 0), QOR_WAIT_TIMEOUT);
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        qor_event_set(evs[0]);
    });
    EXPECT_EQ(qor_wait_for_multiple(3, evs, 0, 20000), 0);
    setter.join();
    for (auto &e : evs)
        qor_event_close(e);
}

TEST(Wait, AllKeepsObjectsTakenBeforeTimeOut) {
    qor_event *evs[2] = {qor_event_create(nullptr, 0, 1, nullptr), qor_event_create(nullptr, 0, 0, nullptr)};
    // The first event is taken at once and not given back when the second one fails to arrive. On
    // Windows a wait for all that times out changes nothing. Here both events have to be set again
    // before the next wait can succeed.
    EXPECT_EQ(qor_wait_for_multiple(2, evs, 1, 50), QOR_WAIT_TIMEOUT);
    EXPECT_EQ(qor_wait_for_single(evs[0], 0), QOR_WAIT_TIMEOUT) << "first stayed taken";
    qor_event_set(evs[0]);
    qor_event_set(evs[1]);
    EXPECT_EQ(qor_wait_for_multiple(2, evs, 1, 0), 0);
    for (auto &e : evs)
        qor_event_close(e);
}

TEST(Wait, RefusesBadArguments) {
    qor_event *ev = qor_event_create(nullptr, 1, 1, nullptr);
    // The same event fills all the slots. It has to be manual-reset, or the first slot would use
    // up the signal and the wait for all 1024 would fail.
    std::vector<qor_event *> many(1025, ev);
    EXPECT_EQ(qor_wait_for_multiple(1025, many.data(), 0, QOR_INFINITE), QOR_WAIT_FAILED);
    EXPECT_EQ(qor_wait_for_multiple(1024, many.data(), 1, 0), 0) << "1024 is allowed";
    qor_event *with_null[2] = {ev, nullptr};
    // The set event in slot 0 could satisfy this wait, yet the null in slot 1 still refuses the
    // call.
    EXPECT_EQ(qor_wait_for_multiple(2, with_null, 0, QOR_INFINITE), QOR_WAIT_FAILED);
    EXPECT_EQ(qor_wait_for_multiple(1, nullptr, 0, QOR_INFINITE), QOR_WAIT_FAILED);
    EXPECT_EQ(qor_wait_for_multiple(0, many.data(), 0, QOR_INFINITE), QOR_WAIT_FAILED);
    EXPECT_EQ(qor_wait_for_single(nullptr, 0), QOR_WAIT_FAILED);
    qor_event_close(ev);
}

// The owner's close during a wait leaves the object alive until the wait ends
// (AddressSanitizer would report a use after free otherwise).
TEST(Event, CloseDuringWaitIsDeferred) {
    qor_event *ev = qor_event_create(nullptr, 0, 0, nullptr);
    int result = 0;
    std::thread waiter([&] { result = qor_wait_for_single(ev, 20000); });
    // Closing before the thread has begun to wait would not test a close during a wait.
    EXPECT_TRUE(HasWaiter(ev));
    qor_event_set(ev);
    qor_event_close(ev);
    waiter.join();
    EXPECT_EQ(result, 0);

    qor_event *ev2 = qor_event_create(nullptr, 0, 0, nullptr);
    std::thread waiter2([&] { result = qor_wait_for_single(ev2, 2000); });
    EXPECT_TRUE(HasWaiter(ev2));
    // Closing does not wake the waiter, which runs to the end of its 2000 ms and reports a
    // time-out.
    qor_event_close(ev2);
    waiter2.join();
    // result is written by the other thread, so it is read only after the join.
    EXPECT_EQ(result, QOR_WAIT_TIMEOUT);
}

TEST(EventSelect, SetsEventWhenSocketReadable) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    qor_event *ev = qor_event_create(nullptr, 0, 0, nullptr);
    EXPECT_EQ(WSAEventSelect(0, ev), -1);
    ASSERT_EQ(WSAEventSelect(sv[0], ev), 0);
    // Nothing has been written yet, so the event must stay unset although the select thread is
    // running.
    EXPECT_EQ(qor_wait_for_single(ev, 100), QOR_WAIT_TIMEOUT);
    ASSERT_EQ(write(sv[1], "x", 1), 1);
    EXPECT_EQ(qor_wait_for_single(ev, 2000), 0);
    // Restarting on another socket stops the first thread before the new one runs.
    ASSERT_EQ(WSAEventSelect(sv[1], ev), 0);
    qor_event_select_stop(ev);
    EXPECT_FALSE(qor_thread_is_valid(qor_thread_load_slot(&ev->select_thread)));
    // Selecting works again after an explicit stop, so the stopped thread must leave its slot free
    // for a new one.
    ASSERT_EQ(WSAEventSelect(sv[0], ev), 0);
    qor_event_close(ev);  // stops the running thread before freeing
    // The sockets are closed after the event, because the select thread uses sv[0] until then.
    close(sv[0]);
    close(sv[1]);
}

}  // namespace
