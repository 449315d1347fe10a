// Client status numbers from the service's status texts, the stored status,
// and the password-expiry notices (at most once a day per kind).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QorBaseStats.h"
#include "QorBaseStatsMgr.h"
#include "QorClientLinux.h"
#include "QorClientStatusRules.h"
#include "test_configuration_sandbox.h"

namespace {

// One case of the rules: the first seven texts are in the order QorStatusTexts takes them,
// previous is the state text left by the call before, and expected is the resulting number.
struct Row {
    const char *status, *portal, *state, *error, *mode, *proxyStatus, *network;
    bool authFailed;
    const char *previous;
    int32_t expected;
};

TEST(ClientStatus, RulesTable) {
    // Many rows differ from a neighbour in one field, which shows what decides. With all else
    // equal, "User authentication failed" while disconnected gives -3, or 11 once authFailed is
    // set. "Gateway not found" gives 0 with no previous state, but -3 after "Disconnecting...".
    const Row rows[] = {
        // proxy-only: exact comparison of the proxy-agent texts
        {"", "", "", "", "mode-proxy-only", "proxy-agent-started", "", false, "", 3},
        {"", "", "", "", "mode-proxy-only", "PROXY-AGENT-STARTED", "", false, "", -3},
        {"", "", "", "", "mode-proxy-only", "proxy-agent-starting", "", false, "", 1},
        {"", "", "", "", "mode-proxy-only", "proxy-agent-stopping", "", false, "", 8},
        {"", "", "", "", "mode-proxy-only", "proxy-agent-stopped", "", false, "", -3},
        // connected and disconnecting, any case
        {"connected", "", "disconnecting...", "", "", "", "", false, "", 8},
        {"Connected", "", "Connected", "", "", "", "", false, "", 3},
        {"Restoring VPN Connection", "", "Disconnected", "boom", "", "", "", false, "", 10},
        {"", "", "Discovery complete", "", "", "", "internal", false, "", 5},
        {"", "", "Discovery complete", "", "", "", "external", false, "", -3},
        {"", "", "Discovery complete", "", "mode-tunnel-proxy", "proxy-agent-started", "external", false, "",
         12},
        {"Disconnected", "Connected", "Disconnected", "some error", "", "", "", false, "", -1},
        {"", "User Not Allowed", "Disconnected", "", "", "", "", false, "", -3},
        {"", "", "OnDemand mode.", "", "", "", "", false, "", 9},
        {"Disconnected", "Invalid portal", "Disconnected", "", "", "", "", false, "", -3},
        {"Disconnected", "Gateway not found", "Disconnected", "", "", "", "", false, "", 0},
        {"Disconnected", "User authentication failed", "Disconnected", "", "", "", "", false, "", -3},
        {"Disconnected", "User authentication failed", "Disconnected", "", "", "", "", true, "", 11},
        {"Disconnected", "Gateway not found", "Disconnected", "", "", "", "", false, "Disconnecting...", -3},
        {"Disconnected", "Gateway not found", "Disconnected", "", "mode-tunnel-proxy", "proxy-agent-started",
         "", false, "Discovering network...", 12},
        {"", "Using cached portal config", "Connecting...", "", "", "", "", false, "", 1},
        {"", "Portal down", "Connecting...", "", "", "", "", false, "", 11},
        {"", "User authentication failed", "Connecting...", "", "", "", "", false, "", 11},
        {"Connecting", "User authentication failed", "Disconnected", "", "", "", "", false, "", -3},
        {"Connecting", "User authentication failed", "Disconnected", "", "", "", "", true, "", 11},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.status) + "|" + r.portal + "|" + r.state + "|" + r.previous);
        QorStatusTexts t{r.status, r.portal, r.state, r.error, r.mode, r.proxyStatus, r.network};
        // The call both reads and overwrites this argument, so it gets a copy and the row stays
        // intact for the check below.
        CString previous = r.previous;
        EXPECT_EQ(qor_compute_client_status(t, r.authFailed, previous), r.expected);
        // Outside proxy-only mode the call must leave this round's state in previous, because the
        // next round's result can depend on it.
        if (std::string(r.mode) != "mode-proxy-only")
            EXPECT_STREQ(previous, r.state);
        else
            EXPECT_STREQ(previous, r.previous);
    }
}

// The real client with its two notice displays replaced by lists of the days they were given, so a
// test can tell which kind was shown, how often and with what number.
class TestClient : public CQorClientLinux {
public:
    TestClient() {
        m_pStatsMgr = new CQorBaseStatsMgr();
        // The record exists only after init; before that Stats() would return null.
        EXPECT_TRUE(m_pStatsMgr->init());
    }
    CQorBaseStats *Stats() { return m_pStatsMgr->GetStats(); }
    void DisplayPortalPasswordExpireDay(int32_t days, const CString &) override { portal.push_back(days); }
    void DisplayGatewayPasswordExpireDay(int32_t days, const CString &) override { gateway.push_back(days); }
    // Sets the times of the last notices, in seconds since the epoch, so a test can let a day pass
    // without waiting.
    void SetLastNotices(int64_t portalTime, int64_t gatewayTime) {
        m_nLastPortalNotice = portalTime;
        m_nLastGatewayNotice = gatewayTime;
    }
    std::vector<int32_t> portal, gateway;
};

class StatusSandbox : public ConfigSandbox {};

TEST_F(StatusSandbox, StoredStatusKeptOnNoChangeAndPreviousStateUsed) {
    TestClient c;
    CQorBaseStats *s = c.Stats();
    s->Set(QOR_STATS_PROXY_AGENT_MODE, "mode-tunnel-only");
    s->Set(QOR_STATS_STATUS, "Connected");
    s->Set(QOR_STATS_STATE, "Connected");
    c.UpdateStatus();
    EXPECT_EQ(c.GetClientStatus(), 3);
    // The state before this was "Connected", not "Disconnecting...", so these texts give 0, the
    // result that means no change, and the stored 3 must survive.
    s->Set(QOR_STATS_STATUS, "Disconnected");
    s->Set(QOR_STATS_STATE, "Disconnected");
    s->Set(QOR_STATS_PORTAL_STATUS, "Gateway not found");
    c.UpdateStatus();  // computes 0: stays 3
    EXPECT_EQ(c.GetClientStatus(), 3);

    s->Set(QOR_STATS_STATUS, "Disconnected");
    s->Set(QOR_STATS_STATE, "Disconnecting...");
    s->Set(QOR_STATS_PORTAL_STATUS, "User authentication failed");
    // Two updates are needed: this one leaves "Disconnecting..." as the previous state, and the
    // next sees "Disconnected" after it. The result, -3, is not 0 and so replaces the stored
    // number.
    c.UpdateStatus();
    s->Set(QOR_STATS_STATE, "Disconnected");
    c.UpdateStatus();
    EXPECT_EQ(c.GetClientStatus(), -3);
}

TEST_F(StatusSandbox, PasswordExpiryAtMostOncePerDayPerKind) {
    TestClient c;
    CQorBaseStats *s = c.Stats();
    // The two counts differ, so a number that went to the wrong kind of notice would show.
    s->SetPortalPasswdExpireDays(5);
    s->SetGatewayPasswdExpireDays(3);
    c.CheckPasswordExpiry();  // configuration not received yet
    EXPECT_TRUE(c.portal.empty());
    EXPECT_TRUE(c.gateway.empty());

    c.SetConfigReceived(true);
    c.CheckPasswordExpiry();
    EXPECT_EQ(c.portal, std::vector<int32_t>{5});
    EXPECT_EQ(c.gateway, std::vector<int32_t>{3});
    // Showing a notice uses its number up: it goes back to -1, and a later check has nothing to
    // tell until a new number is set.
    EXPECT_EQ(s->GetPortalPasswdExpireDays(), -1);

    s->SetPortalPasswdExpireDays(5);  // again within the day: kept for later
    c.CheckPasswordExpiry();
    EXPECT_EQ(c.portal.size(), 1u);
    // A notice held back by the time limit does not use the number up, which is why the 5 is still
    // there for the last check.
    EXPECT_EQ(s->GetPortalPasswdExpireDays(), 5);

    // 86401 s is one second more than a day, so the portal notice is due again and shows the 5
    // kept from before, without a new Set. The gateway's last notice is put at the present, so
    // that kind stays quiet and its list keeps one entry.
    c.SetLastNotices(time(nullptr) - 86401, time(nullptr));
    s->SetGatewayPasswdExpireDays(0);  // nothing to tell
    c.CheckPasswordExpiry();
    EXPECT_EQ(c.portal, (std::vector<int32_t>{5, 5}));
    EXPECT_EQ(c.gateway.size(), 1u);
}

}  // namespace
