// Variants of the portal and credential requests that nothing calls yet; they
// follow the same rules (plain values escaped once, "#" secrets, priority).
#include "QorCommand.h"

#include <unistd.h>

#include "QorBaseConfigMgr.h"
#include "QorBaseConfiguration.h"
#include "QorClient.h"
#include "QorCommandFlags.h"
#include "QorCredentialHandler.h"
#include "QorFunctionString.h"
#include "qor_debug.h"
#include "qor_linux.h"

// Builds a "portal" request step by step in a local builder and hands it to QueueRequest. False
// means that the client or the configuration was not there and nothing was queued; true means only
// that the request was handed over, since no result of QueueRequest is looked at. The portal comes
// from the caller here, while the other two senders take it from m_csPortal.
bool CQorCommand::SendPortalMessage(const char *portal, bool withCredentials, const char *user,
                                    const char *password, bool withPreferredGateway) {
    CQorClient *client = GetClient();
    CQorBaseConfiguration *config = GetConfig();
    if (client == nullptr || config == nullptr) {
        QOR_DEBUG("SendPortalMessage - cannot find configuration base. no portal message sent.\n");
        return false;
    }
    CQorFunctionString request;
    request.InitRequest(0);
    request.AddElement("type", "portal");
    request.AddElement("portal", portal);
    request.AddElementUInt("pid", static_cast<uint32_t>(getpid()));
    if (withCredentials) {
        // A null, empty or single-space name is sent as the placeholder, so the user element still
        // has text when credentials were asked for. Two spaces do not match the test and go out as
        // they are.
        const char *userName = user;
        if (userName == nullptr || *userName == '\0' || CString(userName) == " ")
            userName = "___empty_username___";
        // Joined without escaping because AddElement escapes its value. qor_request_secret would
        // escape here already, and an ampersand in the password would then be escaped twice. A
        // null password gives just "#".
        CQorARString prefixed = qor_request_join("#", password);
        request.AddElement("user", userName);
        request.AddElement("passwd", prefixed);
    }
    request.AddElement("path", GetLogPath(g_qor_log_dir));
    qor_add_session_flags(request, *this, *config, YesNo(config->m_bCheckUpdate), true);
    AddRefreshToken(request);
    int proxyForm = GetProxyForm();
    // Form 0 adds no proxy elements. Form 2 passes true to AddProxyElements, and any other
    // non-zero form passes false.
    if (proxyForm != 0)
        AddProxyElements(request, proxyForm == 2);
    request.AddElementUInt("user-profile-type", static_cast<uint32_t>(client->GetUserProfileType()));
    if (withPreferredGateway)
        AddPreferredGateway(request);
    // Both texts go in through AppendRawXml, which keeps their markup; AddElement would turn their
    // angle brackets into entities.
    CQorARString saved = GetHolderFragment();
    CQorARString saml(client->GetSamlAttributes());
    request.AppendRawXml(saved);
    request.AppendRawXml(saml);
    AddUseSslTunnel(request);
    AddUserIdentity(request);
    insertBrowserType(request);
    QueueRequest(request, true, QorRequestKind::Portal);
    return true;
}

// Works like SendPortalMessage with credentials, but the user name is passed on unchanged, with no
// placeholder for an empty one, and the preferred gateway is added unconditionally.
bool CQorCommand::SendUserCredentialMessage(const char *user, const char *password, const char *newPassword) {
    CQorClient *client = GetClient();
    CQorBaseConfiguration *config = GetConfig();
    if (client == nullptr || config == nullptr) {
        QOR_DEBUG("SendUserCredentialMessage - cannot find configuration base. no portal message sent.\n");
        return false;
    }
    CQorFunctionString request;
    request.InitRequest(0);
    request.AddElement("type", "user_credential");
    CQorARString prefixed = qor_request_join("#", password);
    request.AddElement("portal", config->m_csPortal);
    request.AddElementUInt("pid", static_cast<uint32_t>(getpid()));
    request.AddElement("user", user);
    request.AddElement("passwd", prefixed);
    qor_add_session_flags(request, *this, *config, YesNo(config->m_bCheckUpdate), false);
    AddRefreshToken(request);
    int proxyForm = GetProxyForm();
    if (proxyForm != 0)
        AddProxyElements(request, proxyForm == 2);
    request.AddElementUInt("user-profile-type", static_cast<uint32_t>(client->GetUserProfileType()));
    AddPreferredGateway(request);
    CQorARString saved = GetHolderFragment();
    CQorARString saml(client->GetSamlAttributes());
    request.AppendRawXml(saved);
    request.AppendRawXml(saml);
    // The element is present only for a non-empty new password, so a plain login carries no
    // new-password element at all.
    if (newPassword != nullptr && *newPassword != '\0') {
        CQorARString prefixedNew = qor_request_join("#", newPassword);
        request.AddElement("new-password", prefixedNew);
    }
    AddUseSslTunnel(request);
    AddUserIdentity(request);
    insertBrowserType(request);
    // No kind is given here, so the default of QueueRequest applies, unlike the two portal
    // senders, which pass QorRequestKind::Portal.
    QueueRequest(request, true);
    return true;
}

// Asks for a gateway-only reconnect with a named certificate. The request holds no user, password,
// refresh token or saved XML fragments; portal and gateway come from the configuration, so both
// must be set before the call. An empty portal ends the call with false before anything is built.
bool CQorCommand::SendPortalGatewayWithCertMessage(const char *certName) {
    CQorClient *client = GetClient();
    CQorBaseConfiguration *config = GetConfig();
    if (client == nullptr || config == nullptr) {
        QOR_DEBUG("sendPortalInfo - cannot find configuration base. no portal message sent.\n");
        return false;
    }
    if (config->m_csPortal.IsEmpty()) {
        QOR_ERROR("sendPortalInfo error: url is empty failed\n");
        return false;
    }
    CQorFunctionString request;
    request.InitRequest(0);
    request.AddElement("type", "portal");
    request.AddElement("portal", config->m_csPortal);
    request.AddElementUInt("pid", static_cast<uint32_t>(getpid()));
    request.AddElement("path", GetLogPath(g_qor_log_dir));
    request.AddElement("cert-name", certName);
    request.AddElement("select_gateway_ip", config->m_csSelectedGateway);
    request.AddElement("reconnect-gateway-only", "yes");
    // The fixed "no" stands where the other senders pass the m_bCheckUpdate setting, so that
    // setting has no effect on this request.
    qor_add_session_flags(request, *this, *config, "no", true);
    request.AddElementUInt("user-profile-type", static_cast<uint32_t>(client->GetUserProfileType()));
    AddPreferredGateway(request);
    int proxyForm = GetProxyForm();
    if (proxyForm != 0)
        AddProxyElements(request, proxyForm == 2);
    QueueRequest(request, true, QorRequestKind::Portal);
    return true;
}
