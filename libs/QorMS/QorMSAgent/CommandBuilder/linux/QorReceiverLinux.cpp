/*
 * Stores what three kinds of service message report and then asks for the matching reply. AskReply
 * comes last in each handler; for a certificate import this matters because the parser reads the
 * stored source when it builds the reply.
 */
#include "QorReceiverLinux.h"

#include "ObjDB.h"
#include "QorBaseConfigMgr.h"
#include "QorBaseStats.h"
#include "QorReceiverRead.h"
#include "qor_debug.h"

CQorReceiverLinux::CQorReceiverLinux() : m_bImportFromCli(false) {}

CQorReceiverLinux::~CQorReceiverLinux() {
    m_csClientCertSource.Empty();
}

void CQorReceiverLinux::HandleHip(ObjDB *doc) {
    HandleStatus(doc);
    ProcessConfiguration(doc);
    AskReply("hip");
}

void CQorReceiverLinux::HandleImportCert(ObjDB *doc) {
    if (!doc) {
        QOR_DEBUG("CQorReceiverLinux::HandleImportCert: objbdb empty\n");
        return;
    }
    CString status = qor_rx_text(doc, "status");
    CString error = qor_rx_text(doc, "error");
    m_csClientCertSource = qor_rx_text(doc, "client-cert-source");
    // Worked out again for each message, so an import from another source clears the flag left by
    // an earlier one.
    m_bImportFromCli =
        qor_rx_equals(m_csClientCertSource, "IMPORT-CLI") || qor_rx_equals(m_csClientCertSource, "STORE-CLI");
    if (CQorBaseStats *stats = Stats()) {
        stats->Lock();
        // A message without a status keeps the previous status, while the error is written even
        // when empty and so replaces an old one.
        if (!status.IsEmpty())
            stats->Set(QOR_STATS_IMPORT_CERT_STATUS, status);
        stats->Set(QOR_STATS_ERROR, error);
        stats->Unlock();
    }
    AskReply("import-certificate");
}

void CQorReceiverLinux::HandleLockDownNotification(ObjDB *doc) {
    QOR_DEBUG(
        "CQorBaseReceiverLinux::HandleLockDownNotification: Handle Captive Portal Message notification\n");
    // Without a manager the notice is not stored, but the reply is still asked for.
    if (m_pConfigMgr) {
        CString message = MakeMessageText(qor_rx_text(doc, "captive-portal-detection-msg"));
        // One guard spans the three assignments, so code holding the same guard sees the texts of
        // one notice together.
        ClientGuard guard(this);
        m_pConfigMgr->m_csCaptivePortalMsg = message;
        m_pConfigMgr->m_csCaptivePortalLoginUrl = qor_rx_text(doc, "captive-portal-login-url");
        m_pConfigMgr->m_csCaptivePortalRedirectedUrl = qor_rx_text(doc, "captive-portal-redirected-url");
    }
    AskReply("lock-down-notification");
}
