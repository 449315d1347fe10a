// CQorBaseStats: the connection status record, filled by the receiver from the
// service's status messages and read by the client status computation, the
// request builders and the interface parser on other threads. The fields are
// reached only through the accessors, each of which holds the record's
// recursive lock, so a reader never sees a text while it is being replaced;
// Lock and Unlock let a caller read or write several fields as one snapshot.
#pragma once

#include <cstdint>

#include "CString.h"
#include "qor_thread.h"

// The record's texts, in field order. Each takes the service element that
// CQorBaseStats::ElementName gives.
enum QorStatsText {
    QOR_STATS_LOCAL_IP,
    QOR_STATS_LOCAL_IPV6,
    QOR_STATS_SERVER_IP,
    QOR_STATS_SERVER_IPV6,
    QOR_STATS_PROTOCOL,
    QOR_STATS_UPTIME,
    QOR_STATS_BYTE_SENT,
    QOR_STATS_BYTE_RECEIVED,
    QOR_STATS_PACKET_SENT,
    QOR_STATS_PACKET_RECEIVED,
    QOR_STATS_INCORRECT_PACKET_SENT,
    QOR_STATS_INCORRECT_PACKET_RECEIVED,
    QOR_STATS_STATUS,
    QOR_STATS_PORTAL_STATUS,
    QOR_STATS_STATE,
    QOR_STATS_ERROR,
    QOR_STATS_PRODUCT_CODE,
    QOR_STATS_PRODUCT_VERSION,
    QOR_STATS_VERSION,
    QOR_STATS_PORTAL_CERT_ERROR_CODE,  // error code of the last portal-certificate-verification
    QOR_STATS_IMPORT_CERT_STATUS,      // status of the last certificate import
    QOR_STATS_ERROR_MUST_SHOW,
    QOR_STATS_ERROR_MUST_SHOW_LEVEL,
    QOR_STATS_PROXY_AGENT_MODE,
    QOR_STATS_PROXY_AGENT_STATUS,
    QOR_STATS_PROXY_FQDN,
    QOR_STATS_PROXY_PROTOCOL,
    QOR_STATS_PROXY_HOST_ID,
    QOR_STATS_TEXT_COUNT
};

class CQorBaseStats {
public:
    CQorBaseStats();
    virtual ~CQorBaseStats();
    CQorBaseStats(const CQorBaseStats &) = delete;
    CQorBaseStats &operator=(const CQorBaseStats &) = delete;

    void Lock();
    void Unlock();

    // The status element of the same name ("local-ip" ...); null for a bad
    // index and for the two texts that other messages fill.
    static const char *ElementName(QorStatsText which);

    CString Get(QorStatsText which);
    void Set(QorStatsText which, const char *text);

    // Clears the refresh-token flag when the status changes to
    // "proxy-agent-started"; then stores the status.
    void SetProxyAgentStatus(const char *status);

    int32_t GetGatewayPasswdExpireDays();
    void SetGatewayPasswdExpireDays(int32_t days);
    int32_t GetPortalPasswdExpireDays();
    void SetPortalPasswdExpireDays(int32_t days);
    bool GetProxyAgentRefreshToken();
    void SetProxyAgentRefreshToken(bool sent);

    // Whether a tunnel stands or is being restored: set from the service's
    // last status of the tunnel (its status element, else its gateway list's
    // tunnel flag) alone; neither the texts of a prompt nor a lost service
    // link change it. Whether the user is signed in is the client status's
    // word: on the internal network a user is signed in with no tunnel.
    bool TunnelStands();
    void SetTunnelStands(bool stands);

private:
    CString m_csText[QOR_STATS_TEXT_COUNT];
    int32_t m_nGatewayPasswdExpireDays;  // smallest over the gateways, -1 for none
    int32_t m_nPortalPasswdExpireDays;   // -1 at creation
    bool m_bProxyAgentRefreshToken;
    bool m_bTunnelStands;
    qor_mutex_t m_mutex;
};
