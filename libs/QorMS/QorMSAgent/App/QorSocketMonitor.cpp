// The socket monitor thread and the base client's override-expiry check.
#include "QorClient.h"

#include <ctime>

#include <unistd.h>

#include "QorBaseConfiguration.h"
#include "QorBaseStats.h"
#include "QorBaseStatsMgr.h"
#include "QorCommandLinux.h"
#include "QorCredentialHandler.h"
#include "QorOverrideEnd.h"
#include "QorVqIParser.h"
#include "qor_debug.h"

// Depends on its arguments alone, with the clock passed in as now. With a timeout of 30 minutes
// and a start at 1000, the limit is 1800 seconds: at 2800 exactly 1800 have passed and the
// override still holds, at 2801 it has expired.
QorOverrideExpiry qor_override_expiry(int64_t now, int32_t timeoutMinutes, int64_t started, bool withTicket,
                                      int64_t ticketDurationSeconds, int64_t ticketStart) {
    QorOverrideExpiry result{};
    // Widened before the multiplication, so a large number of minutes cannot overflow 32 bits.
    result.timeoutSeconds = (int64_t)timeoutMinutes * 60;
    int64_t from = started;
    // A ticket that records no duration leaves the plain rule in place.
    if (withTicket && ticketDurationSeconds > 0) {
        // A timeout of 0 means no limit, so the ticket's duration then takes its place; otherwise
        // the shorter one wins. With a timeout of 1800 seconds a ticket of 600 gives 600, while a
        // ticket of 3600 leaves 1800.
        if (result.timeoutSeconds == 0 || ticketDurationSeconds < result.timeoutSeconds)
            result.timeoutSeconds = ticketDurationSeconds;
        // A ticket without a start time still sets the limit, but the time is counted from the
        // start of the override.
        if (ticketStart > 0)
            from = ticketStart;
    }
    // Without a recorded start the elapsed time is 0 and the override does not expire. A clock set
    // back before the start gives a negative value, which does not expire it either.
    result.elapsedSeconds = from > 0 ? now - from : 0;
    result.expired = result.timeoutSeconds != 0 && result.elapsedSeconds > result.timeoutSeconds;
    return result;
}

// The thread slot is the only record of a running monitor: a valid slot makes a repeated call
// succeed without a second thread.
bool CQorClient::StartSocketMonitor() {
    if (qor_thread_is_valid(qor_thread_load_slot(&m_socketMonitorThread)))
        return true;
    if (qor_thread_create(&m_socketMonitorThread, &CQorClient::SocketMonitor, this) != 0) {
        QOR_ERROR("CQorClient::StartSocketMonitor - failed to start socket monitoring thread\n");
        return false;
    }
    QOR_INFO("StartSocketMonitor - socket monitoring started.\n");
    return true;
}

// One pass of the monitor. False ends the thread, so it is returned only where going on has no
// point; a failed reconnection returns true and is tried again in the next pass.
bool CQorClient::SocketMonitorCycle() {
    CQorConfigMgrLinux *mgr = GetConfigMgr();
    if (!mgr) {
        QOR_DEBUG("SocketMonitor exits due to pConfigMgr is NULL.\n");
        return false;
    }
    CQorBaseConfiguration *config = mgr->m_pConfig;
    if (!config) {
        QOR_DEBUG("SocketMonitor exits due to pConfig is NULL.\n");
        return false;
    }
    if (config->m_bFipsCcMode && config->m_nFipsInitStatus == 2) {
        QOR_DEBUG("SocketMonitor exits due to app in fips disabled mode.\n");
        return false;
    }
    // Both values are read once, so the whole pass is decided on one picture of the state.
    bool connected = IsConnected();
    bool disabled = config->m_bDisabled;
    if (!connected && disabled) {
        CheckUBExpired();
    } else if (!connected) {
        (void)ReportServiceLost();
        InitConnection();
        QOR_DUMP("socket monitoring found connection failed. restart init connection it\n");
        // Read afresh, because the agent may have been disabled while InitConnection was running.
        if (config->m_bDisabled)
            CheckUBExpired();
    } else if (disabled) {
        CheckUBExpired();
    } else {
        RepairLinks();
    }
    return true;
}

// Socket-monitor thread, no lock held; takes the parser lock and the client
// mutex in that order through responseToUI.
bool CQorClient::ReportServiceLost() {
    CQorBaseStats *stats = m_pStatsMgr ? m_pStatsMgr->GetStats() : nullptr;
    if (!stats)
        return false;
    stats->Lock();
    // The error text doubles as the mark that the loss was already reported. The first pass writes
    // it and later passes find it, so the status is not sent again every period.
    const bool told = stats->Get(QOR_STATS_ERROR).Compare(kQorServiceLostText) == 0;
    const bool tunnelStands = !told && stats->TunnelStands();
    if (tunnelStands) {
        stats->Set(QOR_STATS_STATUS, kQorRestoringState);
        stats->Set(QOR_STATS_STATE, kQorRestoringState);
        stats->Set(QOR_STATS_ERROR, kQorServiceLostText);
    }
    // Released before UpdateStatus and responseToUI, because the statistics lock must not be held
    // while the parser lock and the client mutex are taken.
    stats->Unlock();
    if (!tunnelStands)
        return false;
    UpdateStatus();
    QOR_INFO("The service link went while connected: the connection is shown as being restored.\n");
    CQorVqIParser *parser = GetParser();
    if (parser)
        parser->responseToUI(CString("status"));
    return parser != nullptr;
}

// Runs on the socket-monitor thread for the life of the process; holds no lock
// between cycles (InitConnection takes the connect lock itself).
void *CQorClient::SocketMonitor(void *arg) {
    CQorClient *client = static_cast<CQorClient *>(arg);
    QOR_DEBUG("SocketMonitor - socket monitoring started.\n");
    if (!client)
        return nullptr;
    for (;;) {
        sleep(QOR_MONITOR_PERIOD_S);
        if (!client->SocketMonitorCycle())
            break;
    }
    // Emptying the slot lets a later StartSocketMonitor create a new thread.
    qor_thread_clear_slot(&client->m_socketMonitorThread);
    return nullptr;
}

// The base rule knows no ticket, so only the configured timeout and the start of the override
// count.
void CQorClient::CheckUBExpired() {
    CQorConfigMgrLinux *mgr = GetConfigMgr();
    CQorBaseConfiguration *config = mgr ? mgr->m_pConfig : nullptr;
    if (!config || !config->m_bDisabled)
        return;
    int64_t now = (int64_t)time(nullptr);
    QorOverrideExpiry e = qor_override_expiry(now, config->m_nAgentUserOverrideTimeout,
                                              config->m_nOtherDisableStarted, false, 0, 0);
    QOR_DUMP(
        "application is disabled. nTimeout(%lld), nUBDuration(%d), nDiff(%d), nTicketOff(%d), "
        "nOdif(%lld).\n",
        (long long)e.timeoutSeconds, 0, 0, 0, (long long)e.elapsedSeconds);
    if (!e.expired)
        return;
    QOR_DUMP("user based override expired\n");
    // The override ends before the on-demand check: an on-demand agent is enabled again too, but
    // no portal message is sent for it.
    qor_end_user_override(config);
    if (config->m_bOnDemand)
        return;
    CQorClientAuth *auth = GetClientAuth();
    CQorCommandLinux *command = GetCommand();
    if (!auth || !command)
        return;
    CString user, password;
    if (auth->GetSavedCredential(user, password)) {
        command->sendPortalInfoEx(user, password, true);
        QOR_DEBUG("CheckUBExpired - portal message sent.\n");
    }
    // Wiped outside the branch, so it is cleared whether or not a saved credential was found. The
    // notice below is likewise sent in both cases.
    qor_wipe_cstring(password);
    RelayToUI(CString(), CString("restored-from-disabled"));
}
