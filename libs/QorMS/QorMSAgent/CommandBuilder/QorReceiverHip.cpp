// Host information: the HIP report of status messages, the service's FIPS
// start-up status, update checks and the base form of the "hip" message.
#include "QorBaseReceiver.h"

#include "ObjDB.h"
#include "QorBaseConfigMgr.h"
#include "QorBaseConfiguration.h"
#include "QorBaseStats.h"
#include "QorClient.h"
#include "QorReceiverRead.h"
#include "qor_debug.h"
#include "qor_mask.h"

// Cuts the report out of the raw message text instead of using a parsed document, stores it, then
// tells the client and asks for the reply.
void CQorBaseReceiver::ProcessHipReport(const char *raw) {
    if (!m_pConfigMgr) {
        QOR_DEBUG("ProcessHipReport - config manager is empty.\n");
        return;
    }
    CString text(raw ? raw : "");
    // The space in the search text means that only a start tag followed by attributes is found.
    int start = text.Find("<hip-report ");
    if (start < 0)
        return;
    CString report = text.Mid(start);
    static const char kEndTag[] = "</hip-report>";
    int end = report.Find(kEndTag);
    if (end >= 0) {
        // sizeof counts the closing zero byte, hence the minus 1. The tag has 13 characters, so a
        // tag found at 500 keeps the first 513.
        CString cut = report.Left(end + static_cast<int>(sizeof(kEndTag) - 1));
        // The cut piece no longer has the head of its document, so it gets an XML declaration of
        // its own.
        report = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        report += cut;
    } else {
        QOR_DEBUG("CQorBaseReceiver::ProcessHipReport - !!! did not find the </hip-report> tag.\n");
    }
    QOR_DEBUG("CQorBaseReceiver::ProcessHipRpoert - the hip report string: %s\n",
              qor_mask_secrets(report).GetString());
    if (report.IsEmpty())
        return;
    // Stored before the client and the reply are triggered, so that both can find the new report.
    m_pConfigMgr->SetHipReport(report);
    if (m_pClient)
        m_pClient->OnHipReportReceived();
    AskReply("hip-report");
}

void CQorBaseReceiver::HandleFipsInformation(ObjDB *doc) {
    CQorBaseConfiguration *config = Config();
    if (!config || !Stats())
        return;
    ClientGuard guard(this);
    // A failed status (2) sticks: later messages can't turn it back into 0 or 1. Test and update
    // share one guard.
    if (config->m_nFipsInitStatus == 2) {
        QOR_DEBUG("VqA already in fips failed state. skip the FIPS init status message from vqs..\n");
        return;
    }
    CString status = qor_rx_text(doc, "qor-fips-initialization-status");
    // No status gives 0, "Successful" gives 1, and any other text gives 2.
    config->m_nFipsInitStatus = status.IsEmpty() ? 0 : (qor_rx_equals(status, "Successful") ? 1 : 2);
    QOR_DEBUG("CSessionPage::HandleFipsInformation - fips status is %d.\n", config->m_nFipsInitStatus);
}

void CQorBaseReceiver::HandleCheckUpdate(ObjDB *doc) {
    CQorBaseConfiguration *config = Config();
    CQorBaseStats *stats = Stats();
    if (!config || !stats)
        return;
    {
        // The pending check is over once the message arrives, even if it brings no version. The
        // guard ends before the statistics are touched.
        ClientGuard guard(this);
        config->m_bCheckUpdate = false;
    }
    CString version = qor_rx_text(doc, "version");
    if (!version.IsEmpty()) {
        version.TrimRight();
        stats->Set(QOR_STATS_VERSION, version);
    }
    QOR_DEBUG(
        "CSessionPage::ProcessClientRole - checkupdate message received. vq version from portal is %s.\n",
        version.GetString());
}

// Base form: applies the configuration part and then the status part of the same document. A
// missing config manager skips only the splash call.
void CQorBaseReceiver::HandleHip(ObjDB *doc) {
    if (m_pConfigMgr)
        m_pConfigMgr->Splashed();
    QOR_INFO("CQorBaseReceiver::HandleHip - hip message received .\n");
    ProcessConfiguration(doc);
    HandleStatus(doc);
}
