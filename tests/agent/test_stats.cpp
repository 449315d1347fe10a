// The connection status record, its manager and the empty holders.
#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "QorBaseCache.h"
#include "QorBaseStats.h"
#include "QorBaseStatsMgr.h"
#include "QorHelp.h"
#include "QorHip.h"
#include "QorLogs.h"
#include "QorNotifications.h"
#include "QorWelcome.h"

namespace {

TEST(Stats, ManagerAndInitialValues) {
    CQorBaseStatsMgr mgr;
    EXPECT_EQ(mgr.GetStats(), nullptr);
    ASSERT_TRUE(mgr.init());
    CQorBaseStats *stats = mgr.GetStats();
    ASSERT_NE(stats, nullptr);
    // A second init has to keep the record, or pointers handed out before it would go stale.
    ASSERT_TRUE(mgr.init());
    EXPECT_EQ(mgr.GetStats(), stats);  // made only once

    EXPECT_STREQ(stats->Get(QOR_STATS_PROXY_AGENT_MODE), "mode_unknown");
    EXPECT_TRUE(stats->Get(QOR_STATS_STATUS).IsEmpty());
    // The day counts start at -1 because 0 is a number a caller can set.
    EXPECT_EQ(stats->GetGatewayPasswdExpireDays(), -1);
    EXPECT_EQ(stats->GetPortalPasswdExpireDays(), -1);
    EXPECT_FALSE(stats->GetProxyAgentRefreshToken());

    EXPECT_STREQ(CQorBaseStats::ElementName(QOR_STATS_LOCAL_IP), "local-ip");
    EXPECT_STREQ(CQorBaseStats::ElementName(QOR_STATS_INCORRECT_PACKET_RECEIVED),
                 "incorrect-packet-received");
    EXPECT_STREQ(CQorBaseStats::ElementName(QOR_STATS_PROXY_HOST_ID), "proxy-host-id");
    // QOR_STATS_TEXT_COUNT is one past the last text: it has no name, and below, Set ignores it
    // and Get returns an empty text.
    EXPECT_EQ(CQorBaseStats::ElementName(QOR_STATS_TEXT_COUNT), nullptr);

    stats->Set(QOR_STATS_STATE, "Connected");
    // A null text is stored as an empty one.
    stats->Set(QOR_STATS_ERROR, nullptr);
    EXPECT_STREQ(stats->Get(QOR_STATS_STATE), "Connected");
    EXPECT_TRUE(stats->Get(QOR_STATS_ERROR).IsEmpty());
    stats->Set(QOR_STATS_TEXT_COUNT, "ignored");
    EXPECT_TRUE(stats->Get(QOR_STATS_TEXT_COUNT).IsEmpty());
}

TEST(Stats, ProxyAgentStartedClearsRefreshFlagOnlyOnChange) {
    CQorBaseStats stats;
    stats.SetProxyAgentRefreshToken(true);
    stats.SetProxyAgentStatus("proxy-agent-started");
    EXPECT_FALSE(stats.GetProxyAgentRefreshToken());
    // The status is already "proxy-agent-started", so setting it again is no change and must not
    // clear a flag raised in the meantime.
    stats.SetProxyAgentRefreshToken(true);
    stats.SetProxyAgentStatus("proxy-agent-started");  // no change: flag stays
    EXPECT_TRUE(stats.GetProxyAgentRefreshToken());
    // This is a change, but to another text, so the flag stays. It also makes the next call a
    // change, which leaves the letter case as the one reason for the flag to survive there.
    stats.SetProxyAgentStatus("proxy-agent-stopped");
    EXPECT_TRUE(stats.GetProxyAgentRefreshToken());
    stats.SetProxyAgentStatus("Proxy-Agent-Started");  // exact comparison
    EXPECT_TRUE(stats.GetProxyAgentRefreshToken());
    EXPECT_STREQ(stats.Get(QOR_STATS_PROXY_AGENT_STATUS), "Proxy-Agent-Started");
}

TEST(Stats, ReadersNeverSeeTornTexts) {
    CQorBaseStats stats;
    // The two texts differ in length and letter, so a half-copied or mixed one equals neither.
    const std::string a(300, 'a');
    const std::string b(17, 'b');
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            stats.Set(QOR_STATS_STATUS, i % 2 ? a.c_str() : b.c_str());
            // Set and the day setter run while this thread holds the lock, so they must not block
            // on it: if they lock too, the lock has to be recursive. Without the outer lock a
            // reader could see "odd" with the days of an even round.
            stats.Lock();  // a pair written as one snapshot
            stats.Set(QOR_STATS_STATE, i % 2 ? "odd" : "even");
            stats.SetPortalPasswdExpireDays(i % 2);
            stats.Unlock();
            stats.SetProxyAgentStatus(i % 3 ? "proxy-agent-started" : "proxy-agent-stopped");
        }
        // The readers loop until this is set, so they overlap the writer for its whole run and can
        // be joined after it.
        stop = true;
    });
    auto reader = [&] {
        while (!stop) {
            CString s = stats.Get(QOR_STATS_STATUS);
            EXPECT_TRUE(s.IsEmpty() || s == a.c_str() || s == b.c_str());
            stats.Lock();
            CString state = stats.Get(QOR_STATS_STATE);
            int days = stats.GetPortalPasswdExpireDays();
            stats.Unlock();
            // Until the first pair is written the state is empty and the days are still -1, which
            // matches neither round.
            if (!state.IsEmpty()) {
                EXPECT_EQ(days, state == "odd" ? 1 : 0);
            }
            stats.GetProxyAgentRefreshToken();
        }
    };
    std::thread r1(reader), r2(reader);
    writer.join();
    r1.join();
    r2.join();
}

TEST(Holders, MakeAndDelete) {
    // Each holder is only a typed slot; deleting through the pointer must work.
    delete new CQorHelp();
    delete new CQorHip();
    delete new CQorWelcome();
    delete new CQorBaseCache();
    delete new CQorNotifications();
    delete new CQorLogs();
    SUCCEED();
}

}  // namespace
