// Status messages: the statistics record, the configuration and the user.
#include "QorBaseReceiver.h"

#include "ObjDB.h"
#include "QorBaseConfigMgr.h"
#include "QorBaseConfiguration.h"
#include "QorBaseStats.h"
#include "QorClient.h"
#include "QorCredentialHandler.h"
#include "QorReceiverRead.h"
#include "QorUserInformation.h"
#include "qor_debug.h"
#include "qor_obj.h"

namespace {

// Statistics fields copied as they are (empty when the element is missing).
const QorStatsText kPlainFields[] = {
    QOR_STATS_SERVER_IP,
    QOR_STATS_SERVER_IPV6,
    QOR_STATS_LOCAL_IP,
    QOR_STATS_LOCAL_IPV6,
    QOR_STATS_PROTOCOL,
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
    QOR_STATS_PROXY_FQDN,
    QOR_STATS_PROXY_PROTOCOL,
    QOR_STATS_PROXY_HOST_ID,
};

// For these types the message's user name is kept as m_csCcUserName and handed to the client's
// auth handler. Case is ignored.
bool IsTicketType(const char *type) {
    return qor_rx_equals(type, "cc") || qor_rx_equals(type, "kerborse") || qor_rx_equals(type, "sso");
}

}  // namespace

// Called by ProcessStatus with the record's lock held. The plain fields and the uptime are
// overwritten by every message, so a missing element clears them; the fields further down keep
// their earlier value when their element is missing.
void CQorBaseReceiver::ApplyStatusTexts(ObjDB *doc, CQorBaseStats *stats) {
    for (QorStatsText field : kPlainFields)
        stats->Set(field, qor_rx_text(doc, CQorBaseStats::ElementName(field)));

    CString uptime = qor_rx_text(doc, "uptime");
    // An uptime of exactly "0" is stored as empty, the same as a missing element.
    stats->Set(QOR_STATS_UPTIME, uptime == "0" ? "" : uptime.GetString());

    CString productCode = qor_rx_text(doc, "product-code");
    if (!productCode.IsEmpty()) {
        // Quotes arrive as the entity text, so a code sent as &quot;A&quot; is stored as "A" with
        // real quotes.
        productCode.Replace("&quot;", "\"");
        stats->Set(QOR_STATS_PRODUCT_CODE, productCode);
    }
    CString productVersion = qor_rx_text(doc, "product-version");
    if (!productVersion.IsEmpty())
        stats->Set(QOR_STATS_PRODUCT_VERSION, productVersion);
    CString version = qor_rx_text(doc, "version");
    if (!version.IsEmpty()) {
        version.TrimRight();
        stats->Set(QOR_STATS_VERSION, version);
    }

    // MakeMessageText may yield nothing for an element that is there; the earlier text then stays.
    if (qor_rx_has(doc, "error-must-show")) {
        CString mustShow = MakeMessageText(qor_rx_text(doc, "error-must-show"));
        if (!mustShow.IsEmpty())
            stats->Set(QOR_STATS_ERROR_MUST_SHOW, mustShow);
    }
    CString mustShowLevel = qor_rx_text(doc, "error-must-show-level");
    if (!mustShowLevel.IsEmpty())
        stats->Set(QOR_STATS_ERROR_MUST_SHOW_LEVEL, mustShowLevel);

    // These two test for presence, not for text: an element that is there but empty overwrites the
    // old value, while a missing one leaves it.
    if (qor_rx_has(doc, "proxy-agent-mode"))
        stats->Set(QOR_STATS_PROXY_AGENT_MODE, qor_rx_text(doc, "proxy-agent-mode"));
    if (qor_rx_has(doc, "proxy-agent-status"))
        stats->SetProxyAgentStatus(qor_rx_text(doc, "proxy-agent-status"));

    CString days = qor_rx_text(doc, "passwd-expire-days");
    int32_t value = 0;
    // The digit test comes first because qor_rx_decimal succeeds with 0 on text without digits,
    // which would record an expiry of 0 days for a missing element. "14 days" gives 14, "-3" stops
    // at the digit test and "99999999999" is refused as out of range.
    if (qor_rx_starts_with_digit(days) && qor_rx_decimal(days, "passwd-expire-days", &value) && value >= 0) {
        stats->SetPortalPasswdExpireDays(value);
        QOR_DEBUG("ProcessStatus - find portal expiration days tag = %d", value);
    }
}

// The service's word on the tunnel: its status element, else the tunnel flag
// of its gateway list; a message with neither leaves the fact as it was.
void CQorBaseReceiver::ApplyTunnelStatus(ObjDB *doc, CQorBaseStats *stats) {
    // A status text that is not empty decides alone: "Disconnected" clears the fact even if the
    // gateway list has an entry with a tunnel.
    const CString status = qor_rx_text(doc, "status");
    if (!status.IsEmpty()) {
        stats->SetTunnelStands(qor_rx_equals(status, "Connected") ||
                               qor_rx_equals(status, kQorRestoringState));
        return;
    }
    qor_obj *list = doc->GetObj("gateway-list");
    if (!list)
        return;
    bool tunnel = false;
    ObjIter iter(list);
    // One entry with "yes" is enough and ends the walk. The match is byte for byte, so "Yes" does
    // not count, and a list without entries sets the fact to false.
    for (qor_obj *e = iter.NextByTag("entry"); e && !tunnel; e = iter.NextByTag("entry"))
        tunnel = qor_rx_exactly(qor_rx_child_text(e, "tunnel"), "yes");
    stats->SetTunnelStands(tunnel);
}

// Refreshes the record and then has the client recompute its status. It leaves the tunnel fact
// alone, so HandleStatus has to apply that before calling here.
void CQorBaseReceiver::ProcessStatus(ObjDB *doc) {
    if (!doc) {
        QOR_DEBUG("ProcessStatus - the objbdb is empty.\n");
        return;
    }
    CQorBaseStats *stats = Stats();
    if (!stats)
        return;
    // One snapshot for the readers of the record; the status computation
    // below takes the client mutex, so the record's leaf lock is dropped first.
    stats->Lock();
    ApplyStatusTexts(doc, stats);
    stats->Unlock();
    if (m_pClient)
        m_pClient->UpdateStatus();
}

// An extension refreshes only the statistics record and the client status; the tunnel fact,
// configuration and user stay as they are.
void CQorBaseReceiver::HandleLifetimeExtension(ObjDB *doc) {
    ProcessStatus(doc);
}

// Name and type are replaced together unless the handler's type and the new one are both
// "regular". So regular to "cc" replaces them, and "cc" back to regular does too, but regular to
// regular keeps the old name. The gateway flag only picks the word for the log.
void CQorBaseReceiver::SetHandlerUser(const char *user, const char *type, bool gateway) {
    CQorClientAuth *handler = m_pClient ? m_pClient->GetClientAuth() : nullptr;
    if (!handler)
        return;
    const char *who = gateway ? "Gateway" : "Portal";
    if (!qor_rx_equals(handler->m_csAuthType, "regular") || !qor_rx_equals(type, "regular")) {
        handler->m_csUserName = user ? user : "";
        handler->m_csAuthType = type ? type : "";
        QOR_DEBUG("%s user is changed to %s(%s).\n", who, handler->m_csUserName.GetString(),
                  handler->m_csAuthType.GetString());
    } else {
        QOR_DEBUG("%s user name not change since same regular type.\n", who);
    }
}

void CQorBaseReceiver::ApplyStatusUser(ObjDB *doc, CQorBaseConfiguration *config) {
    CQorUserInformation *user = UserInfo();
    CString type = qor_rx_text(doc, "username-type");
    CString name = qor_rx_text(doc, "user-name");
    if (user)
        user->SetUserNameType(type);
    {
        ClientGuard guard(this);
        // Any other type empties this name, so one from an earlier ticket sign-in does not linger.
        // The guard covers this write alone and is dropped before the configuration manager is
        // called.
        config->m_csCcUserName = IsTicketType(type) ? name : CString();
    }
    if (qor_rx_equals(type, "cc") && !name.IsEmpty()) {
        QOR_DEBUG("handleStatus - ccUser (%s) overrides regular user\n", name.GetString());
        m_pConfigMgr->SetPortalUserName(name);
    }

    // Fills in a missing user name only: the stored one must be empty, the save-never bit clear
    // and the type not "regular". The check comes after the "cc" override, so it looks at the name
    // as that call left it.
    if (user && user->GetUserName().IsEmpty() && !(config->m_nAuthTypes & QOR_AUTH_SAVE_NEVER) &&
        !qor_rx_equals(type, "regular")) {
        m_pConfigMgr->SetPortalUserName(name);
        QOR_DEBUG("username field is empty, override the username\n");
    } else {
        QOR_DEBUG("username field is not empty. not override the username.\n");
    }

    // A ticket type is not "regular", so SetHandlerUser replaces the handler's name and type on
    // this path.
    if (!name.IsEmpty() && IsTicketType(type))
        SetHandlerUser(name, type, false);
}

// Applies a full status message in order: tunnel fact, statistics record, then configuration and
// user. The tunnel fact goes first because ProcessStatus ends in UpdateStatus, which should run
// with both already current. Each configuration write takes the client guard for a short scope of
// its own.
void CQorBaseReceiver::HandleStatus(ObjDB *doc) {
    if (!doc) {
        QOR_DEBUG("HandleStatus - the objbdb is empty.\n");
        return;
    }
    CQorBaseStats *stats = Stats();
    if (stats) {
        ApplyTunnelStatus(doc, stats);
        ProcessStatus(doc);
    }
    CQorBaseConfiguration *config = Config();
    if (!config || !stats)
        return;

    CString onDemand = qor_rx_text(doc, "on-demand");
    if (!onDemand.IsEmpty()) {
        bool changed;
        {
            ClientGuard guard(this);
            config->m_bOnDemand = qor_rx_yes(onDemand);
            // The comparison is made under the guard, but its result is kept in a local so that
            // UpdateOnDemandState runs after the guard is released.
            changed = config->m_bOnDemand != config->m_bWasOnDemand;
        }
        if (changed)
            m_pConfigMgr->UpdateOnDemandState();
        ClientGuard guard(this);
        // This only ever turns the flag on here. The portal status was stored by ProcessStatus
        // just above, so it comes from this same message, and the match is byte for byte.
        if (!config->m_bAllowCachedPortal && qor_rx_exactly(stats->Get(QOR_STATS_PORTAL_STATUS), "Connected"))
            config->m_bAllowCachedPortal = true;
        CString preLogon = qor_rx_text(doc, "pre-logon-then-on-demand");
        // A missing element turns this flag off, unlike discover-ready below, but only in a
        // message that carries on-demand.
        config->m_bPreLogonThenOnDemand = !preLogon.IsEmpty() && qor_rx_yes(preLogon);
        config->SaveCacheSettings();
        config->m_bStatusReceived = true;
    }

    CString connectMode = qor_rx_text(doc, "connect-mode");
    int32_t mode = 0;
    // Text without digits counts as 0 and is stored as mode 0; a number outside 32 bits is refused
    // and the old mode stays.
    if (!connectMode.IsEmpty() && qor_rx_decimal(connectMode, "connect-mode", &mode)) {
        ClientGuard guard(this);
        config->m_nConnectMode = mode;
    }

    ApplyStatusUser(doc, config);

    CString discover = qor_rx_text(doc, "discover-ready");
    CString wkrLog = qor_rx_text(doc, "wkr-log");
    {
        // An empty or missing element keeps the flag; any text other than "yes" turns it off.
        ClientGuard guard(this);
        if (!discover.IsEmpty())
            config->m_bDiscoverReady = qor_rx_yes(discover);
        if (!wkrLog.IsEmpty())
            config->m_bWkrLog = qor_rx_yes(wkrLog);
    }
    QOR_DEBUG("HandleStatus - discover-ready = %s, wkr-log = %s\n", discover.GetString(), wkrLog.GetString());

    CString upgrade = qor_rx_text(doc, "upgrade-state");
    if (!upgrade.IsEmpty()) {
        QOR_DEBUG("HandleStatus - upgrade-state = %s\n", upgrade.GetString());
        // Only this state has an effect; other states are just logged. The upgrade flag is cleared
        // before the failure handler runs.
        if (qor_rx_equals(upgrade, "upgrade blocked") && m_pClient) {
            m_pClient->SetUpgradeFlag(false);
            m_pClient->HandleVqInstallFailed();
            QOR_DEBUG("CQorBaseReceiver::HandleStatus - reset download started parameter to false.\n");
        }
    }
}
