// The portal and credential requests: every request that carries the user's
// identity or secrets. Values are plain text; the builder escapes each once.
// A password, new password or challenge answer goes out as "#" + value.
#include "QorCommand.h"

#include <cstring>

#include <unistd.h>

#include "QorBaseConfigMgr.h"
#include "QorBaseConfiguration.h"
#include "QorBaseStats.h"
#include "QorBaseStatsMgr.h"
#include "QorClient.h"
#include "QorCommandFlags.h"
#include "QorCredentialHandler.h"
#include "QorFunctionString.h"
#include "qor_debug.h"
#include "qor_linux.h"

namespace {

// A credential carrying a new password of a tracked change is that change.
QorRequestKind ChangeKind(const char *newPassword, uint32_t ticket) {
    // Both conditions must hold. A new password with ticket 7 gives PasswordChange; the same
    // password with ticket 0, or ticket 7 with an empty new password, gives Other. Ticket 0
    // therefore stands for "not tracked" and cannot be used for a real change.
    return newPassword != nullptr && *newPassword != '\0' && ticket != 0 ? QorRequestKind::PasswordChange
                                                                         : QorRequestKind::Other;
}

}  // namespace

// Returns 0 without a proxy server, 1 for a proxy whose user or password is missing, and 2 when
// both are set. A proxy user with an empty password is thus form 1, and no proxy credentials are
// sent. The client is used unchecked, so callers test it first.
int CQorCommand::GetProxyForm() {
    CQorClient *client = GetClient();
    if (!client->HasProxyServer())
        return 0;
    CQorARString user(client->GetProxyUser());
    CQorARString password(client->GetProxyPassword());
    return !user.IsEmpty() && !password.IsEmpty() ? 2 : 1;
}

CQorARString CQorCommand::GetHolderFragment() {
    CQorARString fragment;
    // Without an auth object the fragment stays empty, and the caller appends nothing of
    // substance. The client itself must exist.
    CQorClientAuth *auth = GetClient()->GetClientAuth();
    if (auth != nullptr)
        auth->GetSavedPasswdAttributes(fragment);
    return fragment;
}

void CQorCommand::AddProxyElements(CQorFunctionString &request, bool withCredentials) {
    CQorClient *client = GetClient();
    // Sent as "1" or "0", not as the "yes" and "no" of the session flags.
    request.AddElement("proxy-auto-detect", client->IsProxyAutoDetect() ? "1" : "0");
    CQorARString url(client->GetProxyConfigUrl());
    CQorARString server(client->GetProxyServer());
    CQorARString bypass(client->GetProxyBypass());
    request.AddElement("proxy-config-url", url);
    request.AddElement("proxy", server);
    request.AddElement("proxy-bypass", bypass);
    // Callers pass true only for proxy form 2, so these two elements do not go out with an empty
    // user or password.
    if (withCredentials) {
        CQorARString user(client->GetProxyUser());
        CQorARString password(client->GetProxyPassword());
        request.AddElement("proxyuser", user);
        request.AddElement("proxypasswd", password);
    }
}

void CQorCommand::AddPreferredGateway(CQorFunctionString &request) {
    CString address;
    CString name;
    // The call fills the address first and the name second, while the elements below go out name
    // first. Swapping the two arguments would compile and send each value under the other's
    // element.
    GetClient()->GetPreferredGateway(address, name);
    request.AddElement("preferred-gateway", name);
    request.AddElement("preferred-gateway-address", address);
}

// Returns whether the element was added. It is left out when there are no statistics to read and
// when the agent mode is "mode-tunnel-only"; in other cases it is sent as "true" or "false", so a
// missing element differs from "false".
bool CQorCommand::AddRefreshToken(CQorFunctionString &request) {
    CQorBaseStatsMgr *statsMgr = GetClient()->GetStatsMgr();
    CQorBaseStats *stats = statsMgr != nullptr ? statsMgr->GetStats() : nullptr;
    if (stats == nullptr)
        return false;
    CString mode = stats->Get(QOR_STATS_PROXY_AGENT_MODE);
    if (mode == "mode-tunnel-only")
        return false;
    QOR_DEBUG("setting proxy-agent-refreshtoken in sendPortalInfoEx()\n");
    request.AddElement("proxy-agent-refreshtoken", stats->GetProxyAgentRefreshToken() ? "true" : "false");
    return true;
}

void CQorCommand::AddUseSslTunnel(CQorFunctionString &request) {
    request.AddElement("use-ssl-tunnel", YesNo(GetClient()->IsLocalSslEnabled()));
}

void CQorCommand::QueueRequest(CQorFunctionString &request, bool priority, QorRequestKind kind,
                               uint32_t ticket) {
    // The text must be handed to QueueText before the builder is cleared. The caller's request is
    // empty afterwards and needs InitRequest before it could be used again.
    QueueText(request.GetString(), priority, kind, ticket);
    request.Clear();
}

CString CQorCommand::GetLogPath(const char *text) {
    return CString(text);
}

int CQorCommand::sendPortalInfoEx(const char *user, const char *password, bool withPreferredGateway) {
    CQorClient *client = GetClient();
    CQorBaseConfigMgr *mgr = GetConfigMgr();
    CQorBaseConfiguration *config = GetConfig();
    // Checked before anything is built, because GetProxyForm, AddPreferredGateway and
    // AddUseSslTunnel use the client without a test, and mgr and config are dereferenced below.
    if (client == nullptr || mgr == nullptr || config == nullptr) {
        QOR_DEBUG("SendPortalInfoEx - cannot find configuration base. no portal message sent.\n");
        return 0;
    }
    CQorFunctionString request;
    request.InitRequest(0);
    request.AddElement("type", "portal");

    // Null, an empty string and exactly one space are all replaced by the placeholder, so the user
    // element is not blank in those cases. Two spaces would be sent as they are.
    const char *userName = user;
    if (userName == nullptr || *userName == '\0' || strcmp(userName, " ") == 0)
        userName = "___empty_username___";

    int proxyForm = GetProxyForm();
    // The counters start again with each portal request; the step after the fragments then decides
    // whether this request is counted.
    client->ResetRequestCounters();
    // A password "abc" goes out as "#abc", and an empty one as "#" alone.
    CQorARString prefixed = qor_request_join("#", password);
    CQorARString savedFragment;
    mgr->GetSavedPasswdAttributes(savedFragment);
    CQorARString samlFragment(client->GetSamlAttributes());

    request.AddElement("portal", config->m_csPortal);
    request.AddElementUInt("pid", static_cast<uint32_t>(getpid()));
    request.AddElement("user", userName);
    request.AddElement("passwd", prefixed);
    request.AddElement("path", GetLogPath(g_qor_log_dir));
    // Reads the retrieve-cache-only flag from this command, so it has to run before
    // SetRetrieveCacheOnly(false) below; otherwise the request would say "no" for a cache-only
    // retrieval.
    qor_add_session_flags(request, *this, *config, YesNo(config->m_bCheckUpdate), true);
    // Form 2 sends the proxy elements with credentials and no refresh token. Form 1 sends the
    // refresh token, if AddRefreshToken allows it, followed by the proxy elements without
    // credentials. Form 0 sends at most the refresh token.
    if (proxyForm == 2) {
        AddProxyElements(request, true);
    } else {
        AddRefreshToken(request);
        if (proxyForm == 1)
            AddProxyElements(request, false);
    }
    request.AddElementUInt("user-profile-type", static_cast<uint32_t>(client->GetUserProfileType()));
    if (withPreferredGateway)
        AddPreferredGateway(request);
    request.AppendRawXml(savedFragment);
    request.AppendRawXml(samlFragment);

    // A cache-only request leaves the counters reset, while an ordinary one counts as a request.
    // The flag is tested here before it is cleared.
    if (IsRetrieveCacheOnly())
        client->ResetRequestCounters();
    else
        client->IncrementRequestCounter();
    // The flag holds for one request: whoever wants another cache-only retrieval must set it
    // again.
    SetRetrieveCacheOnly(false);

    AddUseSslTunnel(request);
    AddUserIdentity(request);
    insertBrowserType(request);
    // The Portal kind travels with the queued text and sets it apart from credential requests,
    // which go out as PasswordChange or Other.
    QueueRequest(request, true, QorRequestKind::Portal);
    return 0;
}

bool CQorCommand::sendCredential(const char *user, const char *password, const char *newPassword,
                                 bool allowEmpty, uint32_t changeTicket) {
    bool userEmpty = user == nullptr || *user == '\0';
    bool passwordEmpty = password == nullptr || *password == '\0';
    // Refused only when both fields are blank and the caller did not allow that. A user "bob"
    // without a password passes, and so does a password without a user.
    if (!allowEmpty && userEmpty && passwordEmpty) {
        QOR_ERROR("CQorCommand::SendCredential - username and password field blank\n");
        return false;
    }
    CQorClient *client = GetClient();
    CQorBaseConfigMgr *mgr = GetConfigMgr();
    CQorBaseConfiguration *config = GetConfig();
    // As in sendPortalInfoEx, the helpers below rely on this test. Returning here leaves the
    // request counter and the cache-only flag unchanged.
    if (client == nullptr || mgr == nullptr || config == nullptr) {
        QOR_DEBUG("sendCredential - cannot find configuration base. no portal message sent.\n");
        return false;
    }
    CQorFunctionString request;
    request.InitRequest(0);
    request.AddElement("type", "user_credential");
    CQorARString prefixed = qor_request_join("#", password);
    int proxyForm = GetProxyForm();
    CQorARString savedFragment;
    mgr->GetSavedPasswdAttributes(savedFragment);
    CQorARString samlFragment(client->GetSamlAttributes());

    request.AddElement("portal", config->m_csPortal);
    request.AddElementUInt("pid", static_cast<uint32_t>(getpid()));
    request.AddElement("user", user);
    request.AddElement("passwd", prefixed);
    // The last argument leaves out retrieve-cache-only, which belongs to portal requests.
    qor_add_session_flags(request, *this, *config, YesNo(config->m_bCheckUpdate), false);
    // Forms 1 and 2 share this call and differ in the credentials alone. Unlike the portal
    // request, no refresh token is added for any form.
    if (proxyForm != 0)
        AddProxyElements(request, proxyForm == 2);
    request.AddElementUInt("user-profile-type", static_cast<uint32_t>(client->GetUserProfileType()));
    AddPreferredGateway(request);
    request.AppendRawXml(savedFragment);
    request.AppendRawXml(samlFragment);
    // The flag is not part of this request, but it is cleared here too, so a cache-only wish set
    // earlier does not carry over to the next portal request.
    SetRetrieveCacheOnly(false);
    // The same test as in ChangeKind, so a request marked PasswordChange does contain a
    // new-password element. Keep the two in step.
    if (newPassword != nullptr && *newPassword != '\0') {
        CQorARString prefixedNew = qor_request_join("#", newPassword);
        request.AddElement("new-password", prefixedNew);
    }
    AddUseSslTunnel(request);
    AddUserIdentity(request);
    insertBrowserType(request);
    // The ticket is passed on even when the kind is Other, for example with ticket 7 and no new
    // password.
    QueueRequest(request, true, ChangeKind(newPassword, changeTicket), changeTicket);
    // Counted once the request is queued. The counters are not reset first, so credential requests
    // add to the count begun by the last portal request.
    client->IncrementRequestCounter();
    return true;
}

bool CQorCommand::SendGatewayCredentialMessage(const char *user, const char *password,
                                               const char *newPassword, const char *gateway, bool manual,
                                               uint32_t changeTicket) {
    // Built from the arguments alone, without client or configuration, so there is no early exit
    // and the request is queued in every case.
    CQorFunctionString request;
    request.InitRequest(2048);
    CQorARString prefixed = qor_request_join("#", password);
    request.AddElement("type", "invalid-gateway-credential");
    request.AddElement("user", user);
    request.AddElement("passwd", prefixed);
    request.AddElement("gateway", gateway);
    request.AddElement("manual", YesNo(manual));
    if (newPassword != nullptr && *newPassword != '\0') {
        CQorARString prefixedNew = qor_request_join("#", newPassword);
        request.AddElement("new-password", prefixedNew);
    }
    // Queued without priority, unlike sendCredential, but with the same rule for marking a
    // password change.
    QueueRequest(request, false, ChangeKind(newPassword, changeTicket), changeTicket);
    return true;
}

bool CQorCommand::SendInvalidGatewayMessage(const char *user, const char *password, const char *gateway,
                                            bool manual) {
    CQorFunctionString request;
    request.InitRequest(0);
    request.BuildInvalidGatewayRequest(user, password, gateway, manual);
    QueueRequest(request, false);
    return true;
}

bool CQorCommand::SendChallengeMessage(const char *answer, const char *gateway) {
    (void)answer;
    (void)gateway;
    QOR_DEBUG("Not implemented.\n");
    return false;
}

void CQorCommand::insertBrowserType(CQorFunctionString &request) {
    CQorClient *client = GetClient();
    // The configuration is asked for only when there is a client. If either is missing the element
    // is left out and the caller's request still goes out.
    CQorBaseConfiguration *config = client != nullptr ? GetConfig() : nullptr;
    if (config == nullptr)
        return;
    if (config->m_bDefaultBrowser) {
        QOR_DUMP("CQorCommand::insertBrowserType - default browser type is enabled.\n");
        request.AddElementUInt("default-browser", 1);
    } else {
        QOR_DUMP("CQorCommand::insertBrowserType - embedded browser type is enabled.\n");
        // Sent as text because AddElementUInt takes an unsigned value and could not carry the
        // minus sign.
        request.AddElement("default-browser", "-10");
    }
}
