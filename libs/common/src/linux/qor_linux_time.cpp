// Wall-clock and monotonic time helpers. The two never-backwards readings keep
// their last value in an atomic, so any thread may call them.
#include "qor_linux.h"

#include <atomic>
#include <ctime>

#include <sys/time.h>

#include "qor_debug.h"

namespace {

std::atomic<uint32_t> g_lastSeconds{0};
std::atomic<uint64_t> g_lastHundredths{0};

// Raises *last to value unless it is already higher; returns the value kept.
template <typename T>
T keep_max(std::atomic<T> &last, T value) {
    T seen = last.load();
    while (value > seen) {
        if (last.compare_exchange_weak(seen, value))
            return value;
    }
    return seen;
}

}  // namespace

uint32_t qor_get_current_time() {
    struct timeval tv;
    if (gettimeofday(&tv, nullptr) != 0) {
        QOR_ERROR("gettimeofday() failed\n");
        return g_lastSeconds.load();
    }
    const uint32_t now = static_cast<uint32_t>(tv.tv_sec);
    const uint32_t kept = keep_max(g_lastSeconds, now);
    if (kept != now)
        QOR_DUMP("time error %u %u %u\n", kept, now, static_cast<unsigned>(tv.tv_usec));
    return kept;
}

uint32_t qor_get_time_ms() {
    return static_cast<uint32_t>(qor_get_time_unit(2));
}

uint64_t qor_get_monotonic_ms() {
    struct timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return 0;
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint64_t qor_get_time_unit(int unit) {
    struct timeval tv;
    if (gettimeofday(&tv, nullptr) != 0)
        return 0;
    const uint64_t s = static_cast<uint64_t>(tv.tv_sec);
    const uint64_t us = static_cast<uint64_t>(tv.tv_usec);
    switch (unit) {
        case 1:
            return s;
        case 2:
            return s * 1000u + us / 1000u;
        case 3:
            return s * 1000000u + us;
        case 4:
            return s * 100u + us / 10000u;
        default:
            return 0;
    }
}

uint64_t qor_get_time_hundredths() {
    return keep_max(g_lastHundredths, qor_get_time_unit(4));
}
