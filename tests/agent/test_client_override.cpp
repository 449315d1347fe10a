// Override expiry arithmetic of the socket monitor.
#include <cstdint>

#include <gtest/gtest.h>

#include "QorClient.h"

namespace {

constexpr int64_t kNow = 1700000000;

TEST(OverrideExpiry, PlainTimeoutRule) {
    struct {
        int32_t minutes;
        int64_t started;
        bool expired;
    } cases[] = {
        {0, kNow - 1000000, false},  // no limit: never ends on its own
        {1, kNow - 61, true},
        {1, kNow - 60, false},   // strictly greater than the timeout
        {1, 0, false},           // no start time: elapsed counts as 0
        {1, kNow + 100, false},  // start in the future (clock moved back)
        {30, kNow - 1801, true},
    };
    for (const auto &c : cases) {
        QorOverrideExpiry e = qor_override_expiry(kNow, c.minutes, c.started, false, 0, 0);
        EXPECT_EQ(e.expired, c.expired) << c.minutes << " min, started " << c.started;
    }
}

TEST(OverrideExpiry, TimeoutIsComputedIn64Bits) {
    // 40,000,000 minutes is 2,400,000,000 s: beyond a 32-bit signed value.
    const int64_t now = 5000000000LL;  // a wall-clock time past 2038
    QorOverrideExpiry e = qor_override_expiry(now, 40000000, now - 2147483000LL, false, 0, 0);
    EXPECT_EQ(e.timeoutSeconds, 2400000000LL);
    EXPECT_FALSE(e.expired);
    e = qor_override_expiry(now, 40000000, now - 2400000001LL, false, 0, 0);
    EXPECT_TRUE(e.expired);
}

TEST(OverrideExpiry, TicketWithoutDurationKeepsThePlainRule) {
    QorOverrideExpiry e = qor_override_expiry(kNow, 1, kNow - 61, true, 0, 0);
    EXPECT_TRUE(e.expired);
    EXPECT_EQ(e.timeoutSeconds, 60);
    e = qor_override_expiry(kNow, 1, kNow - 59, true, 0, 0);
    EXPECT_FALSE(e.expired);
}

TEST(OverrideExpiry, TicketDurationCapsTheTimeoutAndCountsFromTicketStart) {
    // Timeout 60 min, ticket valid 10 min and applied 11 min ago.
    QorOverrideExpiry e = qor_override_expiry(kNow, 60, kNow - 120, true, 600, kNow - 660);
    EXPECT_EQ(e.timeoutSeconds, 600);
    EXPECT_EQ(e.elapsedSeconds, 660);
    EXPECT_TRUE(e.expired);
    // A ticket duration longer than the timeout does not extend it.
    e = qor_override_expiry(kNow, 1, kNow - 61, true, 3600, kNow - 61);
    EXPECT_EQ(e.timeoutSeconds, 60);
    EXPECT_TRUE(e.expired);
    // With no time limit the ticket's duration is the limit.
    e = qor_override_expiry(kNow, 0, kNow - 700, true, 600, 0);
    EXPECT_EQ(e.timeoutSeconds, 600);
    EXPECT_TRUE(e.expired);
}

}  // namespace
