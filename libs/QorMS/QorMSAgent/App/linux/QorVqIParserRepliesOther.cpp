// Selection of the reply types other than status, details, statistics and
// gateways. Runs inside responseToUI with the parser lock and the client
// mutex held; what must happen after the mutex is released (the force-portal
// request, the log collection, a reply that leaves on its own) is left in the
// context for responseToUI.
#include "QorVqIParserReplies.h"

#include "QorBaseConfiguration.h"
#include "QorBaseReceiver.h"
#include "QorBaseStats.h"
#include "QorConfigMgrLinux.h"
#include "QorFunctionString.h"
#include "QorReceiverLinux.h"
#include "QorRegKey.h"

namespace {

// Can write to the const context because these fields are mutable. Only the log pointer is kept
// and it is used after the builder has returned, so pass a string literal with one %s.
void SendOwn(const QorReplyContext &ctx, CQorVqIParser::ReplyRoute route, const char *type, const char *log) {
    ctx.ownSend = true;
    ctx.ownRoute = route;
    ctx.ownType = type;
    ctx.ownLog = log;
}

}  // namespace

// Returning true asks responseToUI for the common tail; returning false means no tail, and then
// something is sent only if SendOwn was called. A branch that returns false without it sends
// nothing.
bool CQorVqIParser::buildOtherReply(const QorReplyContext &ctx, const CString &working,
                                    CQorFunctionString &reply, CString &relayType) {
    CQorBaseConfiguration *config = ctx.config;
    CQorBaseStats *stats = ctx.stats;
    if (working == "hip") {
        qor_reply_hip_head(ctx, reply);
        // The expiry message must go in between the head and the rest of the reply. It is emptied
        // once added, so it appears in one "hip" reply only, even if that reply is held back.
        if (!m_strPortalPwdExpiryMsg.IsEmpty()) {
            reply.AddElement("password-expiry-message", m_strPortalPwdExpiryMsg);
            m_strPortalPwdExpiryMsg.Empty();
        }
        qor_reply_hip_rest(ctx, reply);
        // The document is stored before the hold is tested, so while replies are held the latest
        // one, including a used-up expiry message, is still kept here.
        m_strLastHip = reply.GetDocument();
        if (!m_bHoldReplies.load())
            SendOwn(ctx, REPLY_GUI, "hip", "===> hip sent to VqUI only = %s\n");
        return false;
    }
    if (working == "user_credential") {
        qor_reply_user_credential(ctx, reply);
    } else if (working == "change-password-result") {
        qor_reply_change_password_result(ctx, reply);
    } else if (working == "portal") {
        qor_reply_portal(ctx, reply);
        // The relay's status follow-up runs after a portal reply too.
        relayType = "status";
    } else if (working == "force-portal") {
        // Both record changes are made under the client mutex and before responseToUI queues the
        // portal request, which happens after this returns. No element is added, so the reply
        // carries just the tail.
        config->m_csSelectedGateway.Empty();
        config->m_bPortalCertVerification = true;
        ctx.forcePortal = true;
    } else if (working == "invalid-gateway-credential") {
        qor_reply_invalid_gateway(ctx, reply);
    } else if (working == "portal-certificate-verification") {
        qor_reply_server_cert(ctx, reply);
    } else if (working == "gateway-failed") {
        reply.AddElement("type", "gateway-failed");
        reply.AddElement("GatewayName", config->m_csFailedGatewayName);
        reply.AddElement("GatewayType", config->m_csFailedGatewayType);
        reply.AddElement("GatewayError", config->m_csFailedGatewayError);
    } else if (working == "disconnect") {
        reply.AddElement("type", "disconnect");
        // discoverReady is fixed to true here, so "Discovery complete" on an internal network is
        // always shown as "internal" in this reply.
        reply.AddElement("state",
                         qor_reply_state(stats->Get(QOR_STATS_STATE), ctx.receiver->GetNetworkType(), true));
        reply.AddElement("error", stats->Get(QOR_STATS_ERROR));
    } else if (working == "challenge") {
        QorChallengeContext &challenge = qor_challenge_context();
        reply.AddElement("type", "challenge");
        reply.AddElement("message", challenge.message);
        reply.AddElement("gateway", challenge.gateway);
    } else if (working == "import-certificate") {
        reply.AddElement("type", "import-certificate");
        reply.AddElement("status", stats->Get(QOR_STATS_IMPORT_CERT_STATUS));
        reply.AddElement("client-cert-source", ctx.receiver->GetClientCertSource());
        // The certificate names are dropped with each import result, so a "client-cert-select"
        // reply built after this lists none until the vector is filled again.
        m_vecClientCerts.clear();
        const CString error = stats->Get(QOR_STATS_ERROR);
        if (!error.IsEmpty())
            reply.AddElement("error", error);
        // Stored here because the reply skips finishReply. responseToUI builds the sent text from
        // the same reply object later, so elements must be added before this point for the two to
        // agree.
        m_strLastReply = reply.GetDocument();
        SendOwn(ctx, ctx.receiver->IsImportFromCli() ? REPLY_CLI : REPLY_GUI, "import-certificate",
                "===> response sent to UI/CLI = %s\n");
        return false;
    } else if (working == "mfa-notification") {
        reply.AddElement("type", "mfa-notification");
        reply.AddElement("mfa-notification-msg", ctx.configMgr->m_csMfaMessage);
        reply.AddElement("mfa-auth-url", ctx.configMgr->m_csMfaAuthUrl);
    } else if (working == "hip-report") {
        // The service's own report document, sent as it came.
        m_strLastHipReport = ctx.configMgr->GetHipReport();
        // Makes responseToUI send ownText instead of the built document, which holds nothing but
        // the root element. An empty report is stored, replacing the previous one, but is not
        // sent.
        ctx.ownHasText = true;
        ctx.ownText = m_strLastHipReport;
        if (!m_bHoldReplies.load() && !m_strLastHipReport.IsEmpty())
            SendOwn(ctx, REPLY_GUI, "hip-report", "===> hip-report sent to VqUI only = %s\n");
        return false;
    } else if (working == "hip-notifications") {
        reply.AddElement("type", "hip-notifications");
        appendHipNotifications(reply);
        m_strLastHipNotifications = reply.GetDocument();
        // Sent whether or not m_bHoldReplies is set, unlike "hip" and "hip-report".
        SendOwn(ctx, REPLY_GUI, "hip-notifications", "===> hip-notification sent to VqUI only = %s\n");
        return false;
    } else if (working == "report-issue" || working == "diagnostic-result") {
        qor_reply_report(ctx, reply, working == "diagnostic-result");
    } else if (working == "collect-debug-log") {
        // Only leaves a request: responseToUI starts the collection after releasing the client
        // mutex, and no reply goes out for this type.
        ctx.collectLog = true;
        return false;
    } else if (working == "restored-from-disabled") {
        reply.AddElement("type", "restored-from-disabled");
    } else if (working == "qor-fips-initialization-status") {
        // The document calls itself "status" while the relay still gets the working type. The
        // initialization status element is not added here; it comes with the tail from
        // finishReply.
        reply.AddElement("type", "status");
        // Only 1 ("successful") and 2 ("failed") are written to the settings. Any other value,
        // such as 0, leaves the previously stored result in place.
        if (config->m_nFipsInitStatus == 1 || config->m_nFipsInitStatus == 2) {
            CQorRegKey key(kQorRegCompany, kQorRegProduct, "Settings", false);
            (void)key.SetValue("fips-init-status", config->m_nFipsInitStatus == 1 ? "successful" : "failed");
        }
    } else if (working == "allow-extend-session") {
        reply.AddElement("type", "allow-extend-session");
        reply.AddElement("allow-extend-session", qor_reply_yes_no(config->m_bAllowExtendSession));
    } else if (working == "client-cert-select") {
        reply.AddElement("type", "client-cert-select");
        if (m_bClientCertOrCredentials)
            reply.AddElement("client-cert-or-credentials", "yes");
        CString list("<client-cert-list>");
        // Each name is escaped here because the list is added as raw XML, where a name holding a
        // markup character would break the document. With no names, an empty client-cert-list
        // element is still sent.
        for (const CString &name : m_vecClientCerts) {
            list += "<available-client-cert>";
            list += qor_xml_escape_all(name);
            list += "</available-client-cert>";
        }
        list += "</client-cert-list>";
        reply.AppendRawXml(list);
    } else if (working == "lock-down-notification") {
        reply.AddElement("type", "lock-down-notification");
        reply.AddElement("captive-portal-detection-msg", ctx.configMgr->m_csCaptivePortalMsg);
        reply.AddElement("captive-portal-login-url", ctx.configMgr->m_csCaptivePortalLoginUrl);
        reply.AddElement("captive-portal-redirected-url", ctx.configMgr->m_csCaptivePortalRedirectedUrl);
        // Goes to the GUI without the tail, so the last reply has to be stored here rather than in
        // finishReply. m_bHoldReplies is not consulted.
        m_strLastReply = reply.GetDocument();
        SendOwn(ctx, REPLY_GUI, "lock-down-notification", "===> captive-portal sent to VqUI only = %s\n");
        return false;
    }
    // Any other type: a reply that holds only the tail.
    return true;
}
