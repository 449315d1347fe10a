// The Linux client's reconnection and override expiry, run by the socket
// monitor (and InitConnection also by the command sender).
#include "QorClientLinux.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <unistd.h>

#include "QorBaseConfiguration.h"
#include "QorCommandLinux.h"
#include "QorDisableUserBased.h"
#include "QorOverrideEnd.h"
#include "QorUserInformation.h"
#include "QorVqIParser.h"
#include "QorVqISocket.h"
#include "qor_debug.h"

// PrepareConnection can end the attempt in two ways: false means failure, and done means that
// there is nothing left to do and the call succeeds.
bool CQorClientLinux::InitConnection() {
    bool done = false;
    if (!PrepareConnection(&done))
        return false;
    if (done)
        return true;
    QOR_INFO("InitConnection ...Connecting to localhost:%d\n", QOR_SERVICE_PORT);
    int err = ConnectService();
    if (err == 0) {
        QOR_INFO("Connection to localhost:%d is successful.\n", QOR_SERVICE_PORT);
        // The queue, the command thread and the listener are set up before the client is marked
        // connected, so whoever sees the connected state finds them already attempted.
        EnsureMsgQueue("Created message queue after connected to service\n");
        CQorMSAgent *agent = GetAgent();
        if (agent && !IsVqiCommandProcStarted()) {
            StartVqiCommandProc(agent);
            QOR_DEBUG("Started VqI command proc after connected to service\n");
        }
        bool hadListener = GetVqiSocket() != nullptr;
        if (!CreateVqiSocket()) {
            QOR_ERROR("Create VqUI socket failed\n");
            // The service link itself is up, so it is marked and used although the call reports
            // failure. The monitor then sees a connected client and calls RepairLinks, which
            // starts the listener again.
            SetConnected(true);
            SendConnectPortalRequest();
            return false;
        }
        if (!hadListener)
            QOR_DEBUG("Started SelectVqiProc (VqUI) after connected to service\n");
        SetConnected(true);
        SendConnectPortalRequest();
    } else if (err == EAGAIN || err == EBUSY) {
        // Not treated as a failure: control goes on to the short wait below, and the connected
        // state found after it decides the result.
        QOR_DEBUG("Connect to service return EWOULDBLOCK\n");
    } else {
        char text[128];
        QOR_ERROR("Cannot connect to service, error: %u, str_err: %s\n", (unsigned)err,
                  strerror_r(err, text, sizeof(text)));
        return false;
    }
    QOR_INFO("Connecting to Qor MS Service end\n");
    sleep(1);
    return IsConnected();
}

// Restarts only a listener that exists but has stopped; where none was ever made, nothing happens.
// CreateVqiSocket reuses the existing object.
void CQorClientLinux::RepairLinks() {
    CQorVqISocket *listener = GetVqiSocket();
    if (listener && !listener->IsRunning()) {
        if (CreateVqiSocket())
            QOR_INFO("Started SelectVqiProc (VqUI) again.\n");
    }
}

// A ticket counts only when the override mode is "with-ticket" and the ticket is in force.
// Otherwise duration and start stay 0, which makes qor_override_expiry fall back to the configured
// timeout.
QorOverrideExpiry CQorClientLinux::ComputeOverrideExpiry(CQorBaseConfiguration *config, int64_t now) {
    bool withTicket = config->m_csAgentUserOverride == "with-ticket";
    int64_t duration = 0;
    int64_t start = 0;
    if (withTicket && m_pOverrideTicket && m_pOverrideTicket->IsTicketInForce()) {
        // The validity is in minutes and the expiry rule works in seconds, so 15 becomes 900.
        duration = (int64_t)m_pOverrideTicket->GetValidity() * 60;
        start = m_pOverrideTicket->GetApplied();
    }
    return qor_override_expiry(now, config->m_nAgentUserOverrideTimeout, config->m_nOtherDisableStarted,
                               withTicket, duration, start);
}

// Replaces the base check with one that honours tickets and can also reconnect. The steps after
// the expiry depend on the link: without it a new connection is made, with it the portal message
// is sent directly.
void CQorClientLinux::CheckUBExpired() {
    CQorBaseConfiguration *config = m_pConfigMgr ? m_pConfigMgr->m_pConfig : nullptr;
    if (!config || !config->m_bDisabled)
        return;
    QorOverrideExpiry e = ComputeOverrideExpiry(config, (int64_t)time(nullptr));
    QOR_DUMP("CQorClientLinux::CheckUBExpired: Application is disabled\n");
    if (!e.expired)
        return;
    QOR_DUMP("CQorClientLinux::CheckUBExpired: User Based override expired\n");
    qor_end_user_override(config);
    if (config->m_bOnDemand)
        return;
    if (!IsConnected()) {
        // A successful connection sends the portal request itself, so sending the credentials here
        // as well would ask twice.
        InitConnection();
        return;
    }
    CQorUserInformation *info = m_pConfigMgr->m_pUserInfo;
    if (!info)
        return;
    CString password;
    (void)info->GetSavedPassword(password);
    CString user = info->GetUserName();
    if (m_pCommand)
        m_pCommand->sendPortalInfoEx(user, password, true);
    m_pConfigMgr->WipeString(password, 0);
    qor_wipe_cstring(password);
    QOR_DEBUG("CQorClientLinux::CheckUBExpired: Portal message sent.\n");
    // Sent last, after the override has been ended and saved, so the GUI asks about an agent that
    // is already enabled.
    if (m_pParser)
        m_pParser->responseToUI(CString("restored-from-disabled"));
}
