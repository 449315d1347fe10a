// Builders of the credential, password-change, portal, gateway-credential,
// certificate and report replies. Each runs with the parser lock and the
// client mutex held and reads the configuration record, the statistics record
// (through its accessors) and the user information; every text goes in
// through AddElement, which escapes it once.
#include "QorVqIParserReplies.h"

#include <cstdlib>

#include "QorBaseConfiguration.h"
#include "QorBaseStats.h"
#include "QorFunctionString.h"
#include "QorManualGateways.h"
#include "QorRegKey.h"
#include "QorStringUtils.h"
#include "QorUserInformation.h"
#include "qor_debug.h"

namespace {

// Without user information the name is empty, so callers can add the element without a test of
// their own.
CString UserName(const QorReplyContext &ctx) {
    return ctx.userInfo ? ctx.userInfo->GetUserName() : CString();
}

// The prompt texts shared by the portal and the gateway credential prompts.
void AddPromptTexts(const QorReplyContext &ctx, CQorFunctionString &reply) {
    CQorBaseConfiguration *config = ctx.config;
    reply.AddElement("auth-message", config->m_csPromptMessage);
    reply.AddElement("username-label", config->m_csUsernameLabel);
    reply.AddElement("password-label", config->m_csPasswordLabel);
    // A missing user information object gives an empty type. The username-type element is still
    // added, and the "cc" test then fails, so no cc-username follows.
    const CString userType = ctx.userInfo ? ctx.userInfo->GetUserNameType() : CString();
    reply.AddElement("username-type", userType);
    if (userType.CompareNoCase("cc") == 0)
        reply.AddElement("cc-username", config->m_csCcUserName);
    // With policy 0 the user-name element is left out altogether rather than sent empty.
    if (config->GetSaveCredentialPolicy() != 0)
        reply.AddElement("user-name", UserName(ctx));
}

}  // namespace

// One message type yields two different documents. After a failed password change it is a
// "change-password" prompt with the details of that failure; otherwise it is the usual credential
// prompt. Both are relayed as "user_credential", since the relay type is not changed.
void qor_reply_user_credential(const QorReplyContext &ctx, CQorFunctionString &reply) {
    CQorBaseConfiguration *config = ctx.config;
    // The flag is only read here, so each credential reply takes the password-change form until
    // other code resets it. The early return keeps the prompt texts and the general error out of
    // that form.
    if (config->m_bChangePasswordFailed) {
        reply.AddElement("type", "change-password");
        reply.AddElement("user-name", config->m_csChangePasswordUser);
        reply.AddElement("change-password-err-msg", config->m_csChangePasswordError);
        reply.AddElement("change-password-err-code", config->m_csChangePasswordErrorCode);
        reply.AddElement("change-password-type", config->m_csChangePasswordServer);
        reply.AddElement("gateway", config->m_csChangePasswordGateway);
        return;
    }
    reply.AddElement("type", "user_credential");
    reply.AddElement("error", ctx.stats->Get(QOR_STATS_ERROR));
    reply.AddElement("server", config->m_csPortal);
    AddPromptTexts(ctx, reply);
    reply.AddElement("gateway", config->m_csSelectedGateway);
}

void qor_reply_change_password_result(const QorReplyContext &ctx, CQorFunctionString &reply) {
    CQorBaseConfiguration *config = ctx.config;
    reply.AddElement("type", "change-password-result");
    // Success needs both the error text and the error code to be empty. A code without a text is
    // still reported as failed, with an empty message element.
    if (config->m_csChangePasswordError.IsEmpty() && config->m_csChangePasswordErrorCode.IsEmpty()) {
        reply.AddElement("change-password-status", "success");
    } else {
        reply.AddElement("change-password-status", "failed");
        reply.AddElement("change-password-err-msg", config->m_csChangePasswordError);
        reply.AddElement("change-password-err-code", config->m_csChangePasswordErrorCode);
    }
    // Added for both outcomes, so the receiver can tell which user, server type and gateway the
    // result concerns.
    reply.AddElement("user-name", config->m_csChangePasswordUser);
    reply.AddElement("change-password-type", config->m_csChangePasswordServer);
    reply.AddElement("gateway", config->m_csChangePasswordGateway);
}

// The state goes out exactly as stored, without the "internal" substitution of qor_reply_state
// that the disconnect reply applies.
void qor_reply_portal(const QorReplyContext &ctx, CQorFunctionString &reply) {
    reply.AddElement("type", "portal");
    reply.AddElement("state", ctx.stats->Get(QOR_STATS_STATE));
    reply.AddElement("error", ctx.stats->Get(QOR_STATS_ERROR));
    reply.AddElement("server", ctx.config->m_csPortal);
    if (ctx.config->GetSaveCredentialPolicy() != 0)
        reply.AddElement("user-name", UserName(ctx));
}

void qor_reply_invalid_gateway(const QorReplyContext &ctx, CQorFunctionString &reply) {
    CQorManualGateways *list = CQorManualGateways::GetInstance();
    reply.AddElement("type", "invalid-gateway");
    reply.AddElement("error", ctx.stats->Get(QOR_STATS_ERROR));
    // The gateway comes from the manual gateway list, not from the configuration record as in the
    // credential prompt. If there is no list, the gateway is empty and manual reads "no".
    reply.AddElement("gateway", list ? list->GetSelectedGateway() : CString());
    reply.AddElement("manual", qor_reply_yes_no(list && list->IsManualSelection()));
    AddPromptTexts(ctx, reply);
}

void qor_reply_server_cert(const QorReplyContext &ctx, CQorFunctionString &reply) {
    CQorBaseConfiguration *config = ctx.config;
    const CString code = ctx.stats->Get(QOR_STATS_PORTAL_CERT_ERROR_CODE);
    reply.AddElement("type", "invalid_server_cert");
    reply.AddElement("error", code);
    // The number is used for the decision and the log message, while the reply carries the code as
    // text. A null, empty or non-numeric code becomes 0, which counts as no certificate error
    // below; "20" becomes 20.
    const uint32_t n = static_cast<uint32_t>(strtoul(code.GetString() ? code.GetString() : "0", nullptr, 10));
    char fullChain[256] = "";
    {
        CQorRegKey key(kQorRegCompany, kQorRegProduct, "Settings", true);
        // A failed read resets the buffer, so whatever the call may have left in it cannot pass
        // for a "yes".
        if (key.GetValue("full-chain-cert-verify", fullChain, sizeof(fullChain)) != 0)
            fullChain[0] = '\0';
    }
    const bool full = CString(fullChain).CompareNoCase("yes") == 0;
    if (full)
        QOR_DEBUG("QOR_MSG_TYPE_PORTAL_CERTIFICATE_VERIFICATION: Set FULL CHAIN VERIFY\n");
    // Either condition alone forbids continuing. A full-chain setting of "yes" does so even with
    // code 0; without it, an initialization status of 1 and a nonzero code are both needed. Status
    // 1 with code 20 blocks, while status 1 with code 0, or status 2 with code 20, leaves the
    // stored choice alone.
    if (full || (config->m_nFipsInitStatus == 1 && n != 0)) {
        QOR_ERROR("Failed validation of the X.509v3 certificate: %s\n",
                  GetServerCertErrorMessage(n, false).GetString());
        // This changes the shared configuration record, not just this reply, so the client mutex
        // must be held. It has to come before can-continue is added below, and later "hip" replies
        // read the same field. Nothing in this function sets it back to true.
        config->m_bCanContinueIfPortalCertInvalid = false;
    }
    reply.AddElement("server", config->m_csPortal);
    reply.AddElement("can-continue", qor_reply_yes_no(config->m_bCanContinueIfPortalCertInvalid));
}

void qor_reply_report(const QorReplyContext &ctx, CQorFunctionString &reply, bool diagnostic) {
    CQorBaseConfiguration *config = ctx.config;
    reply.AddElement("type", diagnostic ? "diagnostic-result" : "report-issue");
    const char *statusTag = diagnostic ? "diag-status" : "report-status";
    // The value -1 is sent as text because the unsigned conversion in the other branch would turn
    // it into 4294967295. Only this case carries an error message.
    if (config->m_nReportStatus == -1) {
        reply.AddElement(statusTag, "-1");
        reply.AddElement("error-message", config->m_csReportError);
    } else {
        reply.AddElementUInt(statusTag, static_cast<uint32_t>(config->m_nReportStatus));
    }
    // The diagnostic and issue reports share the same record fields and differ only in their type,
    // status and progress element names.
    reply.AddElementUInt(diagnostic ? "diag-progress" : "report-progress",
                         static_cast<uint32_t>(config->m_nReportProgress));
    reply.AddElement("wkr-log", qor_reply_yes_no(config->m_bWkrLog));
}
