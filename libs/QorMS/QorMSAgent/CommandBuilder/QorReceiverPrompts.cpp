// Sign-in prompts: portal and gateway credentials, challenges, password
// changes, MFA notices, untrusted portal certificates and forced portal sign-in.
#include "QorBaseReceiver.h"

#include "ObjDB.h"
#include "QorBaseConfigMgr.h"
#include "QorBaseConfiguration.h"
#include "QorBaseStats.h"
#include "QorClient.h"
#include "QorManualGateways.h"
#include "QorReceiverRead.h"
#include "QorUserInformation.h"
#include "qor_debug.h"
#include "qor_mask.h"

namespace {

// Puts the translated failure text before the message, so "Try again" becomes "Authentication
// Failed. Try again" when the text has no translation.
CString AuthFailedText(CQorBaseReceiver *receiver, const CString &message) {
    CString text = receiver->MakeAuthMessageText("Authentication Failed");
    text += ". ";
    text += message;
    return text;
}

}  // namespace

// Stores the portal's state and user details without prompting. The client guard ends before the
// statistics lock is taken, so the two are not nested.
void CQorBaseReceiver::HandlePortalMessage(ObjDB *doc) {
    CQorBaseConfiguration *config = Config();
    if (!config)
        return;
    {
        ClientGuard guard(this);
        config->m_csCcUserName = qor_rx_text(doc, "cc-username");
    }
    if (CQorBaseStats *stats = Stats()) {
        stats->Lock();
        stats->Set(QOR_STATS_PORTAL_STATUS, qor_rx_text(doc, "portal-status"));
        stats->Set(QOR_STATS_STATE, qor_rx_text(doc, "state"));
        // Portal status and state are always replaced, but an empty error keeps the one stored
        // before.
        CString error = qor_rx_text(doc, "error");
        if (!error.IsEmpty())
            stats->Set(QOR_STATS_ERROR, error);
        stats->Unlock();
    }
    CString user = qor_rx_text(doc, "user-name");
    // A message without a user name must not erase the name already known.
    if (!user.IsEmpty())
        m_pConfigMgr->SetPortalUserName(user);
    if (CQorUserInformation *info = UserInfo())
        info->SetUserNameType(qor_rx_text(doc, "username-type"));
}

// Stores the details of a refused password change and returns true only if the message reports
// one. It takes the client guard itself, and both callers have let go of theirs by then. The
// gateway handler stops on true; the portal handler goes on with its prompt.
bool CQorBaseReceiver::HandleChangePasswordFailure(ObjDB *doc, const char *user, const char *server) {
    CQorBaseConfiguration *config = Config();
    if (!config)
        return false;
    ClientGuard guard(this);
    // Reset first, so that a failure from an earlier message doesn't linger when this one reports
    // none.
    config->m_bChangePasswordFailed = false;
    if (!qor_rx_equals(qor_rx_text(doc, "auth-failed-change-password-failed"), "true"))
        return false;
    config->m_bChangePasswordFailed = true;
    config->m_csChangePasswordUser = user ? user : "";
    config->m_csChangePasswordError = MakeMessageText(qor_rx_text(doc, "change-password-err-msg"));
    config->m_csChangePasswordErrorCode = qor_rx_text(doc, "change-password-err-code");
    config->m_csChangePasswordGateway = qor_rx_text(doc, "gateway");
    config->m_csChangePasswordServer = server ? server : "";
    return true;
}

// True means that the message was a change result and has been dealt with, a refusal included.
// False means there was no status or no configuration, and nothing was changed.
bool CQorBaseReceiver::HandleChangePasswordResult(ObjDB *doc) {
    CQorBaseConfiguration *config = Config();
    CString status = qor_rx_text(doc, "change-password-status");
    if (!config || status.IsEmpty())
        return false;
    const bool successful = qor_rx_equals(status, "successful");
    {
        ClientGuard guard(this);
        // Success also clears code and text of an earlier refusal.
        if (successful) {
            config->m_csChangePasswordErrorCode.Empty();
            config->m_csChangePasswordError.Empty();
        } else {
            config->m_csChangePasswordErrorCode = qor_rx_text(doc, "error-code");
            config->m_csChangePasswordError = MakeMessageText(qor_rx_text(doc, "error-message"));
        }
    }
    // Told after the guard has ended, with the error fields already up to date.
    if (CQorUserInformation *info = UserInfo())
        info->SignInAnswered(successful ? QorSignInAnswer::ChangeTaken : QorSignInAnswer::ChangeRefused);
    return true;
}

// Handles the portal's request for credentials: status first, then the sign-in bookkeeping, then
// the prompt texts and the user. The guard is taken in short blocks, so that the helper calls
// between them run without it.
void CQorBaseReceiver::HandleUserCredential(ObjDB *doc) {
    ProcessStatus(doc);
    // The portal asks: the sign-in sent first is answered (a change in it was not taken).
    if (CQorUserInformation *info = UserInfo())
        info->SignInAnswered(QorSignInAnswer::PortalAsks);
    CString message = MakeMessageText(qor_rx_text(doc, "authentication-message"));
    CQorBaseConfiguration *config = Config();
    if (!config)
        return;
    CString user = qor_rx_text(doc, "user-name");
    CString type = qor_rx_text(doc, "username-type");
    {
        ClientGuard guard(this);
        config->m_csCcUserName = MakeMessageText(qor_rx_text(doc, "cc-username"));
        config->m_csPromptMessage = message;
        config->m_csUsernameLabel = MakeMessageText(qor_rx_text(doc, "username-label"));
        config->m_csPasswordLabel = MakeMessageText(qor_rx_text(doc, "password-label"));
    }
    (void)HandleChangePasswordFailure(doc, user, "portal");
    // Used twice: it is stored for the prompt, and further down it keeps the failure text away
    // when the password was merely empty.
    bool empty = qor_rx_equals(qor_rx_text(doc, "auth-failed-password-empty"), "true");
    {
        ClientGuard guard(this);
        config->m_bPasswordEmpty = empty;
    }
    // For a "regular" user the stored portal name and its type are left alone.
    if (!qor_rx_equals(type, "regular")) {
        m_pConfigMgr->SetPortalUserName(user);
        if (CQorUserInformation *info = UserInfo())
            info->SetUserNameType(type);
    }
    // A "cc" user is known by the cc-username instead of user-name. The last argument is false for
    // the portal and true in the gateway handler.
    SetHandlerUser(qor_rx_equals(type, "cc") ? config->m_csCcUserName : user, type, false);
    {
        ClientGuard guard(this);
        // A user name in the request is taken as a sign of a failed attempt, so the plain message
        // stored above is replaced by one with the failure text. A first request without a name
        // keeps the plain message.
        if (!empty && !user.IsEmpty())
            config->m_csPromptMessage = AuthFailedText(this, message);
        config->m_bAuthApi = qor_rx_yes(qor_rx_text(doc, "auth-api"));
    }
    if (qor_rx_has(doc, "proxy-agent-refreshtoken")) {
        // The token's value never reaches the log.
        bool sent = qor_rx_equals(qor_rx_text(doc, "proxy-agent-refreshtoken"), "true");
        // Only "true" changes the flag; other values leave it as it is, whereas HandleForcePortal
        // writes it either way.
        CQorBaseStats *stats = Stats();
        if (!stats)
            QOR_ERROR("CQorBaseReceiver::HandleUserCredential - fail to set refresh token flag!\n");
        else if (sent)
            stats->SetProxyAgentRefreshToken(true);
    }
}

// Handles a gateway's request for credentials. A reported password-change failure ends it early;
// otherwise it sets the prompt, the selected gateway, the user and the manual choice.
void CQorBaseReceiver::HandleGatewayAuthentication(ObjDB *doc) {
    CQorManualGateways *gateways = CQorManualGateways::GetInstance();
    CQorBaseConfiguration *config = Config();
    if (!gateways || !config)
        return;
    CString gateway = MakeMessageText(qor_rx_text(doc, "gateway"));
    CString manual = qor_rx_text(doc, "manual");
    CString message = MakeMessageText(qor_rx_text(doc, "authentication-message"));
    CString ccUser = qor_rx_text(doc, "cc-username");
    CString user = qor_rx_text(doc, "user-name");
    CString type = qor_rx_text(doc, "username-type");
    {
        ClientGuard guard(this);
        config->m_csCcUserName = ccUser;
        config->m_csUsernameLabel = qor_rx_text(doc, "username-label");
        config->m_csPasswordLabel = qor_rx_text(doc, "password-label");
    }
    QOR_DEBUG("HandleGatewayAuthentication: cc-username=%s\n", ccUser.GetString());
    // A gateway asks: the sign-in sent first is answered (a portal's change in
    // it was taken, the sign-in went on; a gateway's was not).
    if (CQorUserInformation *info = UserInfo())
        info->SignInAnswered(QorSignInAnswer::GatewayAsks);
    // Set before the early return below, so it holds on both paths. A missing network type counts
    // as not external.
    qor_set_last_gateway_external(qor_rx_equals(qor_rx_text(doc, "network-type"), "external"));

    // On this path the prompt message, selected gateway and stored user stay as they were.
    if (HandleChangePasswordFailure(doc, user, "gateway")) {
        QOR_DEBUG("HandleGatewayAuthentication - change password called.\n");
        return;
    }
    CString empty = qor_rx_text(doc, "auth-failed-password-empty");
    {
        ClientGuard guard(this);
        // Both spellings are accepted. Any other or missing value keeps the flag of an earlier
        // message, and the test below then uses that one.
        if (qor_rx_equals(empty, "true") || qor_rx_equals(empty, "yes"))
            config->m_bPasswordEmpty = true;
        else if (qor_rx_equals(empty, "false") || qor_rx_equals(empty, "no"))
            config->m_bPasswordEmpty = false;
        // A one-time-password prompt and an empty password are not failed sign-ins, so the message
        // stays plain and an error in the document isn't stored.
        if (!qor_rx_equals(qor_rx_text(doc, "gateway-otp-prompt"), "true") && !config->m_bPasswordEmpty) {
            message = AuthFailedText(this, message);
            CString error = qor_rx_text(doc, "error");
            if (CQorBaseStats *stats = Stats(); stats && !error.IsEmpty())
                stats->Set(QOR_STATS_ERROR, error);
        }
        config->m_csSelectedGateway = gateway;
        config->m_csPromptMessage = message;
    }
    gateways->SetSelectedGateway(gateway);

    // Without a user name the stored name and the handler's user are kept; the type below is
    // handled separately.
    if (!user.IsEmpty()) {
        m_pConfigMgr->SetPortalUserName(user);
        SetHandlerUser(qor_rx_equals(type, "cc") ? ccUser : user, type, true);
    }
    if (!type.IsEmpty())
        if (CQorUserInformation *info = UserInfo())
            info->SetUserNameType(type);
    gateways->SetManualSelection(qor_rx_yes(manual));
    // This guard lasts to the end of the method, so calls that should run unguarded belong above
    // it.
    ClientGuard guard(this);
    config->m_bAuthApi = qor_rx_yes(qor_rx_text(doc, "auth-api"));
}

// Takes the same path as any other gateway; the manual element in the message sets the manual
// choice.
void CQorBaseReceiver::HandleManualGatewayUserCredential(ObjDB *doc) {
    HandleGatewayAuthentication(doc);
}

// Passes a challenge to the reply through a shared context, one at a time.
void CQorBaseReceiver::HandleChallenge(ObjDB *doc) {
    QorChallengeContext &context = qor_challenge_context();
    bool expected = false;
    // The exchange tests and sets the flag in one step, so of two threads arriving together only
    // one goes on. The other message is dropped, not queued.
    if (!context.busy.compare_exchange_strong(expected, true)) {
        QOR_DEBUG("HandleChallenge - a challenge is being handled, message dropped.\n");
        return;
    }
    // The context may be written only after the flag has been won, since another challenge could
    // still be using it.
    context.gateway = qor_rx_text(doc, "gateway");
    context.manual = qor_rx_text(doc, "manual");
    context.message = MakeMessageText(qor_rx_text(doc, "respmsg"));
    AskReply("challenge");
    // Cleared only after AskReply returns, so the context can't change during that call. An early
    // return added above this line would leave the flag set, and every later challenge would be
    // dropped.
    context.busy.store(false);
}

// Stores the notice for the reply to show; the reply is asked for even without a config manager.
void CQorBaseReceiver::HandleMFANotification(ObjDB *doc) {
    if (m_pConfigMgr) {
        CString message = MakeMessageText(qor_rx_text(doc, "mfa-notification-msg"));
        CString url = qor_rx_text(doc, "mfa-auth-url");
        // Only the log gets the scrubbed address; the full one is stored below.
        QOR_DEBUG("CQorClient::HandleMFANotification - start with \n \t %s=%s, \n\t %s=%s \n",
                  "mfa-notification-msg", message.GetString(), "mfa-auth-url",
                  qor_scrub_url(url).GetString());
        {
            // Message and address change together under one guard, which ends before the reply is
            // asked for.
            ClientGuard guard(this);
            m_pConfigMgr->m_csMfaMessage = message;
            m_pConfigMgr->m_csMfaAuthUrl = url;
        }
        QOR_DEBUG("CQorClient::HandleMFANotification - end with %s=%s, %s=%s \n", "mfa-notification-msg",
                  m_pConfigMgr->m_csMfaMessage.GetString(), "mfa-auth-url",
                  qor_scrub_url(m_pConfigMgr->m_csMfaAuthUrl).GetString());
    }
    AskReply("mfa-notification");
}

void CQorBaseReceiver::HandlePortalCertError(ObjDB *doc) {
    if (!doc) {
        QOR_DEBUG("HandlePortalCertError - object data is empty.\n ");
        return;
    }
    // The code is stored before the reply is asked for, so that the reply can read it.
    if (CQorBaseStats *stats = Stats())
        stats->Set(QOR_STATS_PORTAL_CERT_ERROR_CODE, qor_rx_text(doc, "error-code"));
    AskReply("portal-certificate-verification");
}

void CQorBaseReceiver::HandleForcePortal(ObjDB *doc) {
    if (!doc) {
        QOR_DEBUG("CQorBaseReceiver::HandleForcePortal - the objbdb is empty.\n");
        return;
    }
    // The token's value never reaches the log.
    CString token = qor_rx_text(doc, "proxy-agent-refreshtoken", "false");
    CQorBaseStats *stats = Stats();
    if (!stats) {
        QOR_ERROR("CQorBaseReceiver::HandleForcePortal - fail to set refresh token flag!\n");
        return;
    }
    // Written either way: a message without the element reads as "false" and so clears a flag set
    // earlier.
    stats->SetProxyAgentRefreshToken(qor_rx_equals(token, "true"));
}
