// Client status from the service's status texts, and the password-expiry
// notices handed to the interface parser at most once a day per kind.
#include "QorClientStatusRules.h"

#include <ctime>

#include "QorBaseConfiguration.h"
#include "QorBaseStats.h"
#include "QorBaseStatsMgr.h"
#include "QorClient.h"
#include "QorClientLinux.h"
#include "QorUserInformation.h"
#include "QorVqIParser.h"
#include "qor_debug.h"

namespace {

// One day in seconds. The tests below use >, so a notice exactly 86400 seconds after the last one
// still waits.
constexpr int64_t kNoticePeriodS = 86400;

bool Is(const CString &text, const char *value) {
    return text.CompareNoCase(value) == 0;
}

}  // namespace

// The rules run from top to bottom and the first match wins, so moving one can change the result
// for texts that fit several. previousState is both read and replaced, except in proxy-only mode,
// which returns before touching it.
int32_t qor_compute_client_status(const QorStatusTexts &t, bool authFailed, CString &previousState) {
    // Proxy-agent texts compare exactly; every other text ignores case.
    if (t.proxyAgentMode == "mode-proxy-only") {
        if (t.proxyAgentStatus == "proxy-agent-started")
            return 3;
        if (t.proxyAgentStatus == "proxy-agent-starting")
            return 1;
        if (t.proxyAgentStatus == "proxy-agent-stopping")
            return 8;
        return -3;
    }
    const bool tunnelProxy =
        t.proxyAgentMode == "mode-tunnel-proxy" && t.proxyAgentStatus == "proxy-agent-started";
    // The resting status is 12 while the proxy agent runs beside the tunnel, and -3 otherwise.
    const int32_t idle = tunnelProxy ? 12 : -3;
    // The old state must be saved before it is overwritten, because a rule further down depends on
    // what came before.
    const CString previous = previousState;
    previousState = t.state;

    if (Is(t.status, "Connected"))
        return Is(t.state, "Disconnecting...") ? 8 : 3;
    if (Is(t.status, "Restoring VPN Connection"))
        return 10;
    if (Is(t.state, "Discovery complete") && Is(t.networkType, "internal"))
        return 5;
    if (Is(t.state, "Discovery complete") && Is(t.networkType, "external"))
        return idle;
    // An error text takes priority over the portal rules below, which would otherwise report the
    // idle status.
    if (Is(t.state, "Disconnected") && !t.error.IsEmpty())
        return -1;
    if (Is(t.state, "Disconnected") &&
        (Is(t.portalStatus, "Disconnected") || Is(t.portalStatus, "User Not Allowed") ||
         Is(t.portalStatus, "Connected") || Is(t.portalStatus, "Using cached portal config")))
        return idle;
    if (Is(t.state, "OnDemand mode."))
        return 9;
    if (Is(t.status, "Disconnected") && Is(t.state, "Disconnected")) {
        // The first "Disconnected" after discovery or disconnecting counts as idle. With an empty
        // portal text and no proxy this call gives -3; a repeat with the same texts finds
        // "Disconnected" as previous state and gives 0.
        if (Is(previous, "Discovering network...") || Is(previous, "Disconnecting..."))
            return idle;
        if (Is(t.portalStatus, "Invalid portal"))
            return -3;
        if (Is(t.portalStatus, "User authentication failed"))
            return authFailed ? 11 : -3;
        // 0 means no verdict: UpdateStatus then keeps the status it already has.
        return 0;
    }
    // Neither connected nor finally disconnected, but the portal has answered, so a connection is
    // under way.
    if (Is(t.portalStatus, "Connected") || Is(t.portalStatus, "Using cached portal config"))
        return 1;
    if (!Is(t.portalStatus, "User authentication failed"))
        return 11;
    if (!Is(t.state, "Disconnected"))
        return 11;
    return authFailed ? 11 : -3;
}

QorClientStatus CQorClient::GetCurrentStatus() {
    QorStatusTexts texts;
    CQorBaseStats *stats = m_pStatsMgr ? m_pStatsMgr->GetStats() : nullptr;
    if (stats) {
        // The texts are read under one lock so that they describe the same moment; a mix of old
        // and new values could match the wrong rule.
        stats->Lock();
        texts.status = stats->Get(QOR_STATS_STATUS);
        texts.portalStatus = stats->Get(QOR_STATS_PORTAL_STATUS);
        texts.state = stats->Get(QOR_STATS_STATE);
        texts.error = stats->Get(QOR_STATS_ERROR);
        texts.proxyAgentMode = stats->Get(QOR_STATS_PROXY_AGENT_MODE);
        texts.proxyAgentStatus = stats->Get(QOR_STATS_PROXY_AGENT_STATUS);
        stats->Unlock();
    }
    texts.networkType = GetNetworkType();
    // The client lock guards m_csPreviousState, which the computation changes. Each call thus
    // affects the next, so this is not a plain getter.
    Lock();
    const QorClientStatus status = qor_compute_client_status(texts, m_bAuthFailed.load(), m_csPreviousState);
    Unlock();
    return status;
}

void CQorClient::UpdateStatus() {
    // GetCurrentStatus takes this lock again on the same thread, so the lock has to allow nested
    // use.
    Lock();
    const QorClientStatus status = GetCurrentStatus();
    if (status != 0)
        m_nClientStatus.store(status);
    QOR_DEBUG("Current status is changed to %d.\n", m_nClientStatus.load());
    Unlock();
    // The status may end the sign-in of a password change.
    if (CQorUserInformation *info = m_pConfigMgr ? m_pConfigMgr->m_pUserInfo : nullptr)
        info->StatusSeen(status);
}

// Does nothing until a configuration has been received. Portal and gateway are then handled alike
// but separately, each with its own day count and time of last notice.
void CQorClient::CheckPasswordExpiry() {
    if (!m_bConfigReceived.load())
        return;
    CQorBaseStats *stats = m_pStatsMgr ? m_pStatsMgr->GetStats() : nullptr;
    if (!stats)
        return;
    CString message;
    if (m_pConfigMgr && m_pConfigMgr->m_pConfig)
        message = m_pConfigMgr->m_pConfig->m_csPasswordExpiryMessage;

    const int64_t now = static_cast<int64_t>(time(nullptr));
    const int32_t portalDays = stats->GetPortalPasswdExpireDays();
    if (portalDays > 0 && now - m_nLastPortalNotice.load() > kNoticePeriodS) {
        DisplayPortalPasswordExpireDay(portalDays, message);
        // Setting -1 uses up this count, so another notice needs both a fresh value in the
        // statistics and more than a day since the last one.
        stats->SetPortalPasswdExpireDays(-1);
        m_nLastPortalNotice.store(now);
    }
    const int32_t gatewayDays = stats->GetGatewayPasswdExpireDays();
    if (gatewayDays > 0 && now - m_nLastGatewayNotice.load() > kNoticePeriodS) {
        DisplayGatewayPasswordExpireDay(gatewayDays, message);
        stats->SetGatewayPasswdExpireDays(-1);
        m_nLastGatewayNotice.store(now);
    }
}

// Replaces the logging default: builds its own sentence, such as "Password expires in 5 days.",
// and hands it to the parser. The configured message is not used, and without a parser the text is
// dropped.
void CQorClientLinux::DisplayPortalPasswordExpireDay(int32_t days, const CString &message) {
    (void)message;
    QOR_DEBUG("Display portal password expire days(%d).\n", days);
    CString text;
    text.Format("Password expires in %d days.", days);
    if (CQorVqIParser *parser = GetParser())
        parser->setPortalPasswordExpiryMessage(text);
}

void CQorClientLinux::DisplayGatewayPasswordExpireDay(int32_t days, const CString &message) {
    (void)message;
    QOR_DEBUG("Display gateway password expire days(%d).\n", days);
    CString text;
    text.Format("Password expires in %d days.", days);
    if (CQorVqIParser *parser = GetParser())
        parser->setGatewayPasswordExpiryMessage(text);
}
