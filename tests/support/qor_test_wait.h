// Waiting in tests: a predicate polled (every 100 ms unless told otherwise)
// against a deadline, and a child process's end awaited the same way.
#pragma once

#include <chrono>
#include <filesystem>
#include <iterator>
#include <thread>

#include <sys/types.h>
#include <sys/wait.h>

namespace qortest {

// True once pred() holds, false when timeoutMs passed first; pred() is
// checked every stepMs.
template <typename Pred>
bool PollUntil(int timeoutMs, Pred pred, int stepMs = 100) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
}

// True when child pid ended within the time: it is reaped, pid becomes 0 and
// its wait status goes to *status.
inline bool WaitExit(pid_t &pid, int timeoutMs, int *status = nullptr) {
    int st = 0;
    const bool done = PollUntil(timeoutMs, [&] { return waitpid(pid, &st, WNOHANG) == pid; });
    if (done) {
        pid = 0;
        if (status)
            *status = st;
    }
    return done;
}

// The threads of this process. A joined thread may stay listed for a moment
// after its join returns, until the kernel reaps it: await a count with
// TasksBecome, never compare it at once.
inline size_t Tasks() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                             std::filesystem::directory_iterator()));
}

inline bool TasksBecome(size_t count, int timeoutMs = 2000) {
    return PollUntil(
        timeoutMs, [&] { return Tasks() == count; }, 5);
}

}  // namespace qortest
