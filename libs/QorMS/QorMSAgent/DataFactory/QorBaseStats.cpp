/*
 * Keeps the record's texts in one array indexed by QorStatsText, next to a table that gives the
 * service element for each index. Getters copy a value while holding the lock and return it after
 * release. SetProxyAgentStatus is the one setter that touches two fields, tying the refresh-token
 * flag to the agent's status.
 */
#include "QorBaseStats.h"

#include <cstring>

namespace {

// Entries stand in QorStatsText order, so a new enum value needs its entry at the same position.
// The two nulls hold places 19 and 20; without them "error-must-show", index 21, would slip to 19.
const char *const kElementNames[QOR_STATS_TEXT_COUNT] = {
    "local-ip",
    "local-ipv6",
    "server-ip",
    "server-ipv6",
    "protocol",
    "uptime",
    "byte-sent",
    "byte-received",
    "packet-sent",
    "packet-received",
    "incorrect-packet-sent",
    "incorrect-packet-received",
    "status",
    "portal-status",
    "state",
    "error",
    "product-code",
    "product-version",
    "version",
    nullptr,  // from the portal-certificate-verification message
    nullptr,  // from the import-certificate message
    "error-must-show",
    "error-must-show-level",
    "proxy-agent-mode",
    "proxy-agent-status",
    "proxy-fqdn",
    "proxy-protocol",
    "proxy-host-id",
};

// QOR_STATS_TEXT_COUNT is itself refused, being one past the last text.
bool valid_index(QorStatsText which) {
    return which >= 0 && which < QOR_STATS_TEXT_COUNT;
}

}  // namespace

CQorBaseStats::CQorBaseStats()
    : m_nGatewayPasswdExpireDays(-1),
      m_nPortalPasswdExpireDays(-1),
      m_bProxyAgentRefreshToken(false),
      m_bTunnelStands(false) {
    qor_mutex_init(&m_mutex);
    m_csText[QOR_STATS_PROXY_AGENT_MODE] = "mode_unknown";
}

CQorBaseStats::~CQorBaseStats() {
    qor_mutex_destroy(&m_mutex);
}

// Every Lock needs its own Unlock; accessors called in between simply take the lock again.
void CQorBaseStats::Lock() {
    qor_mutex_lock(&m_mutex);
}

void CQorBaseStats::Unlock() {
    qor_mutex_unlock(&m_mutex);
}

const char *CQorBaseStats::ElementName(QorStatsText which) {
    return valid_index(which) ? kElementNames[which] : nullptr;
}

CString CQorBaseStats::Get(QorStatsText which) {
    if (!valid_index(which))
        return CString();
    Lock();
    CString copy = m_csText[which];
    Unlock();
    return copy;
}

// Null is stored as empty text, and a bad index is ignored.
void CQorBaseStats::Set(QorStatsText which, const char *text) {
    if (!valid_index(which))
        return;
    Lock();
    m_csText[which] = text ? text : "";
    Unlock();
}

void CQorBaseStats::SetProxyAgentStatus(const char *status) {
    const char *text = status ? status : "";
    Lock();
    CString &stored = m_csText[QOR_STATS_PROXY_AGENT_STATUS];
    // Compare before storing, since only a change counts: a repeated "proxy-agent-started" keeps
    // the flag, while "" followed by "proxy-agent-started" clears it.
    if (strcmp(stored.GetString() ? stored.GetString() : "", text) != 0 &&
        strcmp(text, "proxy-agent-started") == 0)
        m_bProxyAgentRefreshToken = false;
    stored = text;
    Unlock();
}

int32_t CQorBaseStats::GetGatewayPasswdExpireDays() {
    Lock();
    int32_t days = m_nGatewayPasswdExpireDays;
    Unlock();
    return days;
}

void CQorBaseStats::SetGatewayPasswdExpireDays(int32_t days) {
    Lock();
    m_nGatewayPasswdExpireDays = days;
    Unlock();
}

int32_t CQorBaseStats::GetPortalPasswdExpireDays() {
    Lock();
    int32_t days = m_nPortalPasswdExpireDays;
    Unlock();
    return days;
}

void CQorBaseStats::SetPortalPasswdExpireDays(int32_t days) {
    Lock();
    m_nPortalPasswdExpireDays = days;
    Unlock();
}

bool CQorBaseStats::GetProxyAgentRefreshToken() {
    Lock();
    bool sent = m_bProxyAgentRefreshToken;
    Unlock();
    return sent;
}

void CQorBaseStats::SetProxyAgentRefreshToken(bool sent) {
    Lock();
    m_bProxyAgentRefreshToken = sent;
    Unlock();
}

bool CQorBaseStats::TunnelStands() {
    Lock();
    bool stands = m_bTunnelStands;
    Unlock();
    return stands;
}

void CQorBaseStats::SetTunnelStands(bool stands) {
    Lock();
    m_bTunnelStands = stands;
    Unlock();
}
