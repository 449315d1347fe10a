// Notices and results outside the sign-in dialogue: disconnects, failed
// gateways, issue-report and diagnostic progress, DEM notices, the user-switch
// grace period, the impersonation fail-over action, and the base forms of the
// certificate-import result and the lock-down notice.
#include "QorBaseReceiver.h"

#include "ObjDB.h"
#include "QorBaseConfigMgr.h"
#include "QorBaseConfiguration.h"
#include "QorBaseStats.h"
#include "QorClient.h"
#include "QorReceiverRead.h"
#include "qor_debug.h"

namespace {

// Progress: the decimal value when the text begins with a digit, else 0.
int32_t ReadProgress(const CString &text, const char *element) {
    int32_t value = 0;
    // The digit test rules out signs and blanks: "42" gives 42, "-5" gives 0.
    if (!qor_rx_starts_with_digit(text) || !qor_rx_decimal(text, element, &value))
        return 0;
    return value;
}

// Maps a report or diagnostic status text to the stored code.
struct StatusCode {
    const char *text;
    int32_t code;
};

// Stores the result of an issue report or diagnostic run: an empty status
// is 255, an unknown one leaves the stored code alone. Caller holds the
// client lock.
void StoreReportResult(CQorBaseConfiguration *config, ObjDB *doc, const CString &status,
                       const char *progressElement, const StatusCode *codes, size_t count) {
    // Both the issue report and the diagnostic run store into the same three fields, so the later
    // message replaces the result of the earlier one.
    if (status.IsEmpty()) {
        config->m_nReportStatus = 255;
    } else {
        for (size_t i = 0; i < count; ++i) {
            // The text must match a table row exactly. With a status such as "7" the loop ends
            // without a match, and the former code stays.
            if (status == codes[i].text) {
                config->m_nReportStatus = codes[i].code;
                break;
            }
        }
    }
    // Progress and error text are replaced on every call, even after an unknown status, so an old
    // error doesn't outlive the next message.
    config->m_nReportProgress = ReadProgress(qor_rx_text(doc, progressElement), progressElement);
    config->m_csReportError = qor_rx_text(doc, "error-message");
}

}  // namespace

// Takes over the state and error of a disconnect message; an element that is missing or empty
// leaves its statistic as it was.
void CQorBaseReceiver::HandleDisconnect(ObjDB *doc) {
    if (!doc) {
        QOR_DEBUG("CQorBaseReceiver::HandleDisconnect - the objbdb is empty.\n");
        return;
    }
    CQorBaseStats *stats = Stats();
    if (!stats)
        return;
    CString state = qor_rx_text(doc, "state");
    CString error = qor_rx_text(doc, "error");
    // Both values are set under one lock, so that a reader holding it doesn't see the new state
    // beside the old error.
    stats->Lock();
    if (!state.IsEmpty())
        stats->Set(QOR_STATS_STATE, state);
    if (!error.IsEmpty())
        stats->Set(QOR_STATS_ERROR, error);
    stats->Unlock();
}

// Records which gateway failed and why, then switches the client's gateway choice. The switch
// doesn't depend on the configuration being there.
void CQorBaseReceiver::HandleGatewayConnectionFail(ObjDB *doc) {
    if (!doc) {
        QOR_DEBUG("CQorBaseReceiver::HandleGatewayConnectionFail - the objbdb is empty.\n");
        return;
    }
    CQorBaseConfiguration *config = Config();
    ClientGuard guard(this);
    if (config) {
        config->m_csFailedGatewayName = qor_rx_text(doc, "GatewayName");
        config->m_csFailedGatewayType = qor_rx_text(doc, "GatewayType");
        config->m_csFailedGatewayError = qor_rx_text(doc, "GatewayError");
    }
    if (m_pClient)
        m_pClient->SetGatewayChoice(1);
}

void CQorBaseReceiver::HandleReportResult(ObjDB *doc) {
    if (!doc) {
        QOR_DEBUG("CQorBaseReceiver::HandleReportResult - the objbdb is empty.\n");
        return;
    }
    CQorBaseConfiguration *config = Config();
    if (!config)
        return;
    // Report codes are stored under their own number, unlike those in HandleDiagnosticResult.
    static const StatusCode kCodes[] = {{"-1", -1}, {"0", 0}, {"1", 1}};
    CString status = qor_rx_text(doc, "report-status");
    // StoreReportResult takes no lock itself and relies on this guard.
    ClientGuard guard(this);
    StoreReportResult(config, doc, status, "report-progress", kCodes, sizeof(kCodes) / sizeof(kCodes[0]));
}

void CQorBaseReceiver::HandleDiagnosticResult(ObjDB *doc) {
    if (!doc) {
        QOR_DEBUG("CQorBaseReceiver::HandleDiagnosticResult - the objbdb is empty.\n");
        return;
    }
    CQorBaseConfiguration *config = Config();
    if (!config)
        return;
    // Here 1 and 2 trade places: a diagnostic "1" is stored as 2 and "2" as 1. The result lands in
    // the field the issue report uses too, so this table can't be merged with the one in
    // HandleReportResult.
    static const StatusCode kCodes[] = {{"-1", -1}, {"0", 0}, {"1", 2}, {"2", 1}};
    CString status = qor_rx_text(doc, "diag-status");
    ClientGuard guard(this);
    StoreReportResult(config, doc, status, "diag-progress", kCodes, sizeof(kCodes) / sizeof(kCodes[0]));
}

// The message type decides which fields are taken over. A finished install updates agent message
// and version, an uninstall only the message, an upgrade only the version; the on-off time is
// taken for any type.
void CQorBaseReceiver::HandleDemMessage(ObjDB *doc, const char *type) {
    if (!doc) {
        QOR_DEBUG("CQorBaseReceiver::HandleDemMessage - the objbdb is empty.\n");
        return;
    }
    CQorBaseConfiguration *config = Config();
    if (!config || !type)
        return;
    // Kept in a variable because a finished install passes both of the tests below.
    bool installed = qor_rx_exactly(type, "dem-install-completed");
    ClientGuard guard(this);
    if (installed || qor_rx_exactly(type, "dem-uninstall"))
        config->m_csDemAgentMsg = MakeMessageText(qor_rx_text(doc, "dem-agent-msg"));
    if (installed || qor_rx_exactly(type, "dem-upgrade"))
        config->m_csDemAgentVersion = qor_rx_text(doc, "dem-agent-version");
    config->m_csDemOnOffTime = qor_rx_text(doc, "dem-on-off-time");
    // The flag changes only when the element is present, so a message without it keeps the earlier
    // setting.
    if (qor_rx_has(doc, "dem-portal-admin-enabled"))
        config->m_bDemPortalAdminEnabled =
            qor_rx_yes(MakeMessageText(qor_rx_text(doc, "dem-portal-admin-enabled")));
}

void CQorBaseReceiver::HandleUserSwitchGracePeriod(ObjDB *doc) {
    CQorBaseConfiguration *config = Config();
    // A message without the element must not wipe an expiry time received before.
    if (!config || !qor_rx_has(doc, "user_switch_rename_expire_time_t"))
        return;
    ClientGuard guard(this);
    config->m_csRenameExpireTime = qor_rx_text(doc, "user_switch_rename_expire_time_t");
    QOR_DEBUG("HandleReceivedData - receive rename expire time = %s. \n",
              config->m_csRenameExpireTime.GetString());
}

void CQorBaseReceiver::HandleImpersonateFailoverAct(ObjDB *doc) {
    if (!doc) {
        QOR_DEBUG("CQorBaseReceiver::HandleImpersonateFailoverAct - the objbdb is empty.\n");
        return;
    }
    CQorBaseConfiguration *config = Config();
    if (!config)
        return;
    ClientGuard guard(this);
    // Each message replaces the action, so only the latest one is kept.
    config->m_csFailoverAction = qor_rx_text(doc, "action");
    QOR_DEBUG("CQorBaseReceiver::HandleImpersonateFailoverAct - action required: %s\n",
              config->m_csFailoverAction.GetString());
}

// Base form: stores the result of a certificate import and then asks for the reply, which happens
// even when there are no statistics to store it in.
void CQorBaseReceiver::HandleImportCert(ObjDB *doc) {
    if (!doc) {
        QOR_DEBUG("CQorBaseReceiver::HandleImportCert - the objbdb is empty.\n");
        return;
    }
    CString status = qor_rx_text(doc, "status");
    if (CQorBaseStats *stats = Stats()) {
        stats->Lock();
        // An empty status keeps the earlier one, whereas the error below is always written, so a
        // result without an error clears the old text.
        if (!status.IsEmpty())
            stats->Set(QOR_STATS_IMPORT_CERT_STATUS, status);
        stats->Set(QOR_STATS_ERROR, qor_rx_text(doc, "error"));
        stats->Unlock();
    }
    // Asked after the statistics are unlocked, so the reply doesn't run under that lock.
    AskReply("import-certificate");
}

// One message serves two notices, captive portal and blocked traffic. They share the same text
// field, and the captive portal text wins when both are present.
void CQorBaseReceiver::HandleLockDownNotification(ObjDB *doc) {
    CQorBaseConfigMgr *mgr = m_pConfigMgr;
    if (mgr) {
        // The texts are prepared before the guard is taken, which keeps the guarded part short.
        CString detection = MakeMessageText(qor_rx_text(doc, "captive-portal-detection-msg"));
        CString blocking = MakeMessageText(qor_rx_text(doc, "traffic-blocking-notification-msg"));
        CString loginUrl = qor_rx_text(doc, "captive-portal-login-url");
        bool enforced = qor_rx_exactly(qor_rx_text(doc, "enforce-corvane"), "yes");
        QOR_DEBUG("CQorClient::HandleLockDownNotification - start with \n \t %s=%s, \n\t %s=%s \n",
                  "traffic-blocking-notification-msg", blocking.GetString(), "captive-portal-detection-msg",
                  detection.GetString());
        ClientGuard guard(this);
        // No captive portal text means that the message is about blocked traffic, or that it
        // withdraws a notice.
        if (detection.IsEmpty()) {
            mgr->m_bCaptivePortal = false;
            QOR_DEBUG("Handle Lock Down Message notification.\n");
            if (blocking.IsEmpty()) {
                QOR_DEBUG(
                    "HandleLockDownNotification - receive lock down notification message is empty, "
                    "dismiss the notification. \n");
            } else {
                // Read only when there is a text to show; on a withdrawal the former setting
                // stays.
                mgr->m_bAllowDismissal =
                    qor_rx_exactly(qor_rx_text(doc, "allow-traffic-blocking-notification-dismissal"), "yes");
            }
            // An empty text is stored as well, and that is what takes the notice away.
            mgr->m_csCaptivePortalMsg = blocking;
        } else {
            QOR_DEBUG("Handle Captive Portal Message notification.\n");
            mgr->m_bCaptivePortal = true;
            // A captive portal notice can't be dismissed, whatever an earlier blocking notice
            // allowed.
            mgr->m_bAllowDismissal = false;
            mgr->m_csCaptivePortalMsg = detection;
            mgr->m_csCaptivePortalLoginUrl = loginUrl;
            // The field holds the opposite of the element: "yes" gives false, and any other or
            // missing value gives true.
            mgr->m_bNotEnforced = !enforced;
        }
        QOR_DEBUG("CQorClient::HandleLockDownNotification - end with %s=%s\n",
                  detection.IsEmpty() ? "traffic-blocking-notification-msg" : "captive-portal-detection-msg",
                  mgr->m_csCaptivePortalMsg.GetString());
    }
    // Reached without a config manager too, and only after the guard has ended with its block.
    AskReply("lock-down-notification");
}
