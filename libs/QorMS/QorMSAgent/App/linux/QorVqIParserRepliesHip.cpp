// The "hip" reply (the portal's agent settings the GUI follows) and the
// host-information notification list. Called with the parser lock and the
// client mutex held; the notification list is read under the gateway list's
// lock, its names and messages escaped once.
#include "QorVqIParserReplies.h"

#include <cstring>

#include "QorBaseConfiguration.h"
#include "QorFunctionString.h"
#include "QorManualGateways.h"
#include "QorRegKey.h"

void qor_reply_hip_head(const QorReplyContext &ctx, CQorFunctionString &reply) {
    CQorBaseConfiguration *c = ctx.config;
    reply.AddElement("type", "hip");
    reply.AddElement("pre-logon-then-on-demand", qor_reply_yes_no(c->m_bPreLogonThenOnDemand));
    reply.AddElement("refresh-config", qor_reply_yes_no(c->m_bRefreshConfig));
    reply.AddElementUInt("refresh-config-interval", static_cast<uint32_t>(c->m_nRefreshConfigInterval));
    reply.AddElement("collect-hip-data", qor_reply_yes_no(c->m_bCollectHipData));
    reply.AddElement("enable-do-not-display-this-welcome-page-again",
                     qor_reply_yes_no(c->m_bEnableHideWelcomePage));
    reply.AddElement("can-change-portal", qor_reply_yes_no(c->m_bCanChangePortal));
    reply.AddElement("show-agent-icon", qor_reply_yes_no(c->m_bShowAgentIcon));
}

void qor_reply_hip_rest(const QorReplyContext &ctx, CQorFunctionString &reply) {
    CQorBaseConfiguration *c = ctx.config;
    // The record keeps no tray-notification choice: the pre-deployed value
    // (default "yes") is what the agent follows.
    bool tray = true;
    {
        char value[256];
        CQorRegKey key(kQorRegCompany, kQorRegProduct, "Settings", true);
        if (key.GetValue("show-system-tray-notifications", value, sizeof(value)) == 0)
            tray = CString(value).CompareNoCase("no") != 0;
    }
    reply.AddElement("rediscover-network", qor_reply_yes_no(c->m_bRediscoverNetwork));
    reply.AddElement("resubmit-host-info", qor_reply_yes_no(c->m_bResubmitHostInfo));
    reply.AddElement("can-continue-if-portal-cert-invalid",
                     qor_reply_yes_no(c->m_bCanContinueIfPortalCertInvalid));
    reply.AddElement("show-system-tray-notifications", qor_reply_yes_no(tray));
    reply.AddElementUInt("ssl-only-selection", static_cast<uint32_t>(c->m_nSslOnlySelection));
    reply.AddElement("local-ssl-enabled", c->m_bLocalSslEnabled ? "1" : "0");
    reply.AddElement("enable-signout", qor_reply_yes_no(c->m_bEnableSignout));
    // The GUI offers Disconnect only for a method the disable handler answers.
    reply.AddElement("disable-allowed", qor_reply_yes_no(c->UserOverrideOffered()));
    reply.AddElement("default-browser", qor_reply_yes_no(c->m_bDefaultBrowser));
    // No message of the service sets a federal mandate in this agent.
    reply.AddElement("fed-mandate", "no");
    reply.AddElement("wkr-log", qor_reply_yes_no(c->m_bWkrLog));
    c->SaveCacheSettings();
    {
        CQorRegKey key(kQorRegCompany, kQorRegProduct, "QorMSAgent", false);
        (void)key.SetValueInt("WKRLog", c->m_bWkrLog ? 1 : 0);
    }
    if (c->m_bPortalConfigChanged)
        reply.AddElement("portal-config-changed", "true");
}

void CQorVqIParser::appendHipNotifications(CQorFunctionString &reply) {
    CQorManualGateways *list = CQorManualGateways::GetInstance();
    if (!list)
        return;
    CString entries;
    list->Lock();
    for (const QorGatewayRecord *r = list->m_pGateways; r; r = r->next) {
        const QorHipResponse *hip = r->hipResponse;
        if (!hip || !hip->entries)
            continue;
        for (int32_t i = 0; i < hip->count; ++i) {
            const QorHipNotificationEntry &e = hip->entries[i];
            CString name =
                qor_xml_escape_all(CString(e.name, static_cast<int>(strnlen(e.name, sizeof(e.name)))));
            CString message = qor_xml_escape_all(
                CString(e.message, static_cast<int>(strnlen(e.message, sizeof(e.message)))));
            CString entry;
            entry.Format(
                "<entry><name>%s</name><value>%d</value><message>%s</message><balloon>%d</balloon></entry>",
                name.GetString() ? name.GetString() : "", e.value,
                message.GetString() ? message.GetString() : "", e.showAsBalloon ? 1 : 0);
            entries += entry;
        }
    }
    list->Unlock();
    CString element("<hip-notifications>");
    element += entries;
    element += "</hip-notifications>";
    reply.AppendRawXml(element);
}
