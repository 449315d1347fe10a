// Connect and sign-in requests of the interface link: connect, rediscovery,
// change-password, cancel and import-certificate, the storing step of the
// service's client-cert-select message, the gateway check behind select_gateway
// and the display-environment settings the connect request carries. Every value
// put into a request is escaped once, here or by the builder that receives it;
// typed and saved passwords are wiped before they are released.
#include "QorVqIParser.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "ObjDB.h"
#include "QorBaseConfiguration.h"
#include "QorBaseReceiver.h"
#include "QorBaseStats.h"
#include "QorBaseStatsMgr.h"
#include "QorClientLinux.h"
#include "QorCommandLinux.h"
#include "QorConfigMgrLinux.h"
#include "QorFunctionString.h"
#include "QorManualGateways.h"
#include "QorRegKey.h"
#include "QorUserInformation.h"
#include "qor_debug.h"

namespace {

// Turns a null text into an empty one, because the results go to %s, Compare and strcasecmp, which
// need a real string.
const char *Text(const CString &s) {
    return s.GetString() ? s.GetString() : "";
}

// The manager's own wipe runs only when there is a manager, while qor_wipe_cstring runs in both
// cases, so callers may pass a null mgr.
void Wipe(CQorConfigMgrLinux *mgr, CString &text) {
    if (mgr)
        mgr->WipeString(text, 0);
    qor_wipe_cstring(text);
}

// Whether the saved or last given password is this one.
bool KeepsPassword(CQorConfigMgrLinux *mgr, CQorUserInformation *info, const CString &password) {
    // One buffer serves both comparisons: the saved password is tried first, the backup only when
    // that differs. An empty password matches neither, so a user without a saved password does not
    // count as keeping an empty one. The buffer is wiped whatever the result.
    CString kept;
    info->GetSavedPassword(kept);
    bool same = !password.IsEmpty() && kept.Compare(Text(password)) == 0;
    if (!same) {
        info->decryptBackup(kept);
        same = !password.IsEmpty() && kept.Compare(Text(password)) == 0;
    }
    Wipe(mgr, kept);
    return same;
}

// A portal text may name a settings section and travel inside a request only
// when it holds no blank, control character, angle bracket or quote.
bool PortalTextIsSound(const char *portal) {
    if (!portal || !*portal)
        return false;
    // The bytes are read as unsigned, so those from 0x80 up do not turn negative and fall under
    // the 0x20 limit; they are left to qor_is_valid_portal. A text such as "a b" stops at its
    // blank, and "a<b" at the bracket.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(portal); *p; ++p) {
        if (*p <= 0x20 || *p == 0x7f || *p == '<' || *p == '>' || *p == '"' || *p == '\'')
            return false;
    }
    return qor_is_valid_portal(portal);
}

}  // namespace

// The three display-environment pairs: request element (also the setting
// name), environment variable and member. Expanded inside member functions.
#define QOR_ENV_PAIRS                                                          \
    const struct {                                                             \
        const char *element;                                                   \
        const char *variable;                                                  \
        CString *member;                                                       \
    } pairs[] = {{"env-display", "DISPLAY", &m_strEnvDisplay},                 \
                 {"env-xdg-session", "XDG_SESSION_TYPE", &m_strEnvXdgSession}, \
                 {"env-wayland-display", "WAYLAND_DISPLAY", &m_strEnvWaylandDisplay}}

// Works in a fixed order: display environment, portal, credentials, gateway check, proxy, then one
// command to the service. A portal that is refused or missing is answered with a Disconnected
// reply and ends the request before credentials are stored or a command is sent. A manual gateway
// that is not in the list also sends no command, but the proxy settings are still taken over.
void CQorVqIParser::handleVqiConnect(ObjDB *request) {
    CQorClient *client = GetClient();
    CQorConfigMgrLinux *mgr = client ? client->GetConfigMgr() : nullptr;
    CQorBaseConfiguration *config = mgr ? mgr->m_pConfig : nullptr;
    CQorUserInformation *info = mgr ? mgr->m_pUserInfo : nullptr;
    CQorCommandLinux *command = client ? client->GetCommand() : nullptr;
    if (!request || !config || !info || !command) {
        QOR_ERROR("CQorVqIParser::handleVqiConnect - obj is empty.\n");
        return;
    }

    CString user = getRequestField(request, "user");
    CString password = getRequestField(request, "password");
    CString portal = getRequestField(request, "portal");
    CString verify = getRequestField(request, "portal-certificate-verification");
    CString gateway = getRequestField(request, "gateway");
    CString manual = getRequestField(request, "manual");

    QOR_ENV_PAIRS;
    for (const auto &pair : pairs) {
        *pair.member = getRequestField(request, pair.element);
        // An element missing from the request empties the member, but the process variable and the
        // stored setting keep their earlier values.
        if (pair.member->IsEmpty())
            continue;
        setenv(pair.variable, pair.member->GetString(), 1);
        CQorRegKey key(kQorRegCompany, kQorRegProduct, "Settings", false);
        key.SetValueString(pair.element, pair.member->GetString());
    }

    CString saved;
    CString escaped;
    // Captures by reference, so it wipes whatever the three texts hold when it runs. A return
    // added below this point must call it first, or a password stays behind in released memory.
    auto finish = [&]() {
        Wipe(mgr, password);
        Wipe(mgr, saved);
        Wipe(mgr, escaped);
    };

    if (!portal.IsEmpty()) {
        if (!PortalTextIsSound(portal)) {
            QOR_ERROR("CQorVqIParser::handleVqiConnect - refused portal text of %d characters.\n",
                      portal.GetLength());
            respondConnect("Disconnected", "The portal address is not valid.");
            finish();
            return;
        }
        // When the portal may be changed, it is first made the current one, and only on success
        // copied to the configuration, so a rejected text leaves the configured portal as it was.
        // LoadCredential then runs before the saved password is read further down. When it may not
        // be changed, only a text equal to the configured portal goes on.
        if (config->m_bCanChangePortal) {
            if (!qor_set_current_portal(portal)) {
                respondConnect("Disconnected", "The portal address is not valid.");
                finish();
                return;
            }
            config->m_csPortalName = portal;
            config->m_csPortal = portal;
            info->LoadCredential(portal);
        } else if (portal.Compare(Text(config->m_csPortal)) != 0) {
            respondConnect("Disconnected", "The portal address can't be changed.");
            finish();
            return;
        }
    }
    // Reached with an empty portal too, which means the configured one is kept, so this catches a
    // request that names none while none is configured.
    if (config->m_csPortal.IsEmpty()) {
        respondConnect("Disconnected", "Cannot find portal address.");
        finish();
        return;
    }

    // Only "no", in any letter case, turns the check off; a missing element or another word leaves
    // it on.
    config->m_bPortalCertVerification = verify.CompareNoCase("no") != 0;
    bool canPrompt = config->m_bCanPromptUserCredential;
    // Without the right to prompt, typed credentials are dropped here, and the empty texts make
    // the code below fall back to the stored name and password.
    if (!canPrompt) {
        Wipe(mgr, password);
        user.Empty();
    }
    // Empty fields are skipped, so a request with only a user name does not overwrite the saved
    // password with nothing. The first call must come before GetSavedPassword, so that a newly
    // typed password is stored by the time the saved one is read.
    auto storeTyped = [&]() {
        if (!canPrompt)
            return;
        if (!password.IsEmpty())
            info->SavePassword(password);
        if (!user.IsEmpty())
            info->SetUserName(user);
    };
    storeTyped();

    info->GetSavedPassword(saved);
    // The backup password is a fallback for one case only: certificate verification is off and
    // nothing is saved.
    if (!config->m_bPortalCertVerification && saved.IsEmpty())
        info->decryptBackup(saved);

    bool manualYes = manual.CompareNoCase("yes") == 0;
    bool passed = true;
    // A gateway is checked against the list only when it was chosen by hand. On a miss the callee
    // has already answered with a select_gateway error, so nothing more is reported here.
    if (!gateway.IsEmpty() && manualYes)
        passed = respondConnectGtwToUI(gateway);

    CString proxy = getRequestField(request, "proxy");
    QOR_DEBUG("CQorVqIParser::handleVqiConnect - proxy %s\n",
              proxy.IsEmpty() ? "empty" : qor_proxy_for_log(proxy).GetString());
    // An empty proxy is handed on as an empty text, whereas an empty bypass list below leaves the
    // client's earlier one untouched.
    client->SetProxyServer(Text(proxy));
    CString bypass = getRequestField(request, "proxy-bypass");
    CQorClientLinux *linuxClient = dynamic_cast<CQorClientLinux *>(client);
    if (!bypass.IsEmpty() && linuxClient)
        linuxClient->SetProxyBypass(bypass);

    if (passed) {
        // The flags are cleared before SaveDisabledState, so the state that is saved is the
        // enabled one. This happens only for a request that passed the gateway check; a failed one
        // leaves a disabled agent disabled.
        config->m_bDisabled = false;
        config->m_bDisabledState = false;
        config->m_nOtherDisableStarted = 0;
        mgr->SaveDisabledState();
        config->m_csSelectedGateway = gateway;

        // A request without a gateway goes to the portal. One with a gateway does so only if it
        // also names a portal, is manual and the configuration is on demand; with the same gateway
        // but no portal field it becomes a gateway request.
        bool portalRequest = gateway.IsEmpty() || (!portal.IsEmpty() && config->m_bOnDemand && manualYes);
        if (portalRequest) {
            CString name = user.IsEmpty() ? info->GetUserName() : user;
            command->sendPortalInfoEx(Text(name), password.IsEmpty() ? Text(saved) : Text(password), true);
        } else {
            const CString &secret = password.IsEmpty() ? saved : password;
            CString text;
            // A manual choice without a typed password sends the manager's saved password
            // attributes. That fragment goes in as it is, because it is markup already and
            // escaping it would turn its tags into text. The gateway is sent under two element
            // names.
            if (manualYes && password.IsEmpty()) {
                CString fragment;
                mgr->GetSavedPasswdAttributes(fragment);
                CQorARString gw = qor_request_escape(gateway);
                CQorARString mn = qor_request_escape(manual.IsEmpty() ? "no" : manual.GetString());
                text.Format("<request><type>%s</type><%s>%s</%s><%s>%s</%s><%s>%s</%s>%s</request>",
                            "manual-gateway", "manual-select-gateway-ip", Text(gw),
                            "manual-select-gateway-ip", "gateway", Text(gw), "gateway", "manual", Text(mn),
                            "manual", Text(fragment));
                Wipe(mgr, fragment);
            } else {
                CQorARString us = qor_request_escape(Text(user.IsEmpty() ? info->GetUserName() : user));
                // The escaped secret is kept in the outer variable so that finish can wipe it
                // after the request has been built.
                escaped = qor_request_secret(Text(secret));
                CQorARString gw = qor_request_escape(gateway);
                CQorARString mn = qor_request_escape(manual);
                text.Format(
                    "<request><type>%s</type><user>%s</user><passwd>%s</passwd><gateway>%s</gateway>"
                    "<manual>%s</manual></request>",
                    "invalid-gateway-credential", Text(us), Text(escaped), Text(gw), Text(mn));
            }
            command->addCommand(text, false);
            // The request text holds the credentials as well, so it is wiped as soon as it has
            // been handed to addCommand.
            Wipe(mgr, text);
        }
    }
    storeTyped();
    finish();
}

// Returns true without a reply when a record's description or address equals the text, ignoring
// letter case. Otherwise it sends the select_gateway error with a gateway list and returns false,
// which the connect handler takes as the end of the request.
bool CQorVqIParser::respondConnectGtwToUI(const CString &gateway) {
    CQorManualGateways *list = CQorManualGateways::GetInstance();
    list->Lock();
    // The records are linked by plain pointers, so the lock is held for the whole walk. Both ways
    // out release it, and the reply is built and relayed without it.
    for (QorGatewayRecord *r = list->m_pGateways; r; r = r->next) {
        if (strcasecmp(r->description, Text(gateway)) == 0 || strcasecmp(r->gateway, Text(gateway)) == 0) {
            list->Unlock();
            return true;
        }
    }
    list->Unlock();

    CQorFunctionString reply;
    reply.InitRequest(0);
    reply.SetRootElement("response");
    reply.AddElement("type", "select_gateway");
    reply.AddElement("error", "Gateway not found!");
    // The detailed list goes out only while a GUI is connected; otherwise, as with the command
    // line, the shorter list is used.
    CQorClientLinux *linuxClient = GetLinuxClient();
    if (linuxClient && linuxClient->IsGuiConnected())
        appendGatewayListDetailed(reply);
    else
        appendGatewayList(reply);
    CQorClient *client = GetClient();
    if (client)
        client->RelayToUI("select_gateway", reply.GetDocument());
    return false;
}

void CQorVqIParser::handleVqiRediscovery(ObjDB *) {
    CQorClient *client = GetClient();
    CQorConfigMgrLinux *mgr = client ? client->GetConfigMgr() : nullptr;
    CQorBaseConfiguration *config = mgr ? mgr->m_pConfig : nullptr;
    CQorUserInformation *info = mgr ? mgr->m_pUserInfo : nullptr;
    CQorCommandLinux *command = client ? client->GetCommand() : nullptr;
    if (!config || !info || !command) {
        QOR_ERROR("CQorVqIParser::handleVqiRediscovery - obj is empty.\n");
        return;
    }
    // Cleared even when rediscovery is then refused. An empty selection makes a later password
    // change go to the portal instead of a gateway.
    config->m_csSelectedGateway.Empty();
    if (!config->m_bRediscoverNetwork) {
        respondRediscoveryToUI(
            "The network rediscovery feature is not enabled for this user. Please contact "
            "your IT Administrator.");
        return;
    }
    CString user = info->GetUserName();
    CString saved;
    info->GetSavedPassword(saved);
    // Undoes a "no" that an earlier connect request may have left in the configuration, so
    // rediscovery runs with certificate verification on.
    config->m_bPortalCertVerification = true;
    command->sendPortalInfoEx(Text(user), Text(saved), true);
    Wipe(mgr, saved);
}

// The change is queued with the user information first, and its ticket travels with the message to
// the service. The selected gateway decides the receiver: empty means the portal, otherwise that
// gateway.
void CQorVqIParser::handleVqiChangePassword(ObjDB *request) {
    CQorClient *client = GetClient();
    CQorConfigMgrLinux *mgr = client ? client->GetConfigMgr() : nullptr;
    CQorBaseConfiguration *config = mgr ? mgr->m_pConfig : nullptr;
    CQorCommandLinux *command = client ? client->GetCommand() : nullptr;
    // config is null whenever mgr is, so testing it first makes the access through mgr valid.
    if (!request || !config || !mgr->m_pUserInfo || !command) {
        QOR_ERROR("CQorVqIParser::handleVqiChangePassword - obj is empty.\n");
        return;
    }
    CString user = getRequestField(request, "user");
    CString password = getRequestField(request, "password");
    CString newPassword = getRequestField(request, "new-password");
    const bool portal = config->m_csSelectedGateway.IsEmpty();
    // The new password is saved once the service takes this change; a
    // gateway's change replaces the saved one only when that was the password changed.
    CQorUserInformation *info = mgr->m_pUserInfo;
    const uint32_t ticket =
        info->QueueChange(Text(user.IsEmpty() ? info->GetUserName() : user), Text(newPassword), !portal,
                          portal || KeepsPassword(mgr, info, password));
    // Ticket 0 means the change was not queued, and then neither message is sent.
    bool ok = ticket != 0;
    if (ok && portal)
        ok = command->sendCredential(Text(user), Text(password), Text(newPassword), false, ticket);
    else if (ok)
        ok = command->SendGatewayCredentialMessage(
            Text(user), Text(password), Text(newPassword), Text(config->m_csSelectedGateway),
            CQorManualGateways::GetInstance()->IsManualSelection(), ticket);
    if (!ok) {
        QOR_ERROR("CQorVqIParser::handleVqiChangePassword - unable to change password\n");
        // A change whose message could not be sent is taken back, so its new password does not
        // stay queued for an answer that will not come.
        info->ForgetChange(ticket);
    }
    Wipe(mgr, password);
    Wipe(mgr, newPassword);
}

// The two gateway reasons build a cancel request that is sent at the end, and the portal reason
// acts and returns by itself. Another reason leaves the text empty, and nothing is sent.
void CQorVqIParser::handleVqiCancel(ObjDB *request) {
    CQorClient *client = GetClient();
    CQorCommandLinux *command = client ? client->GetCommand() : nullptr;
    if (!request || !command) {
        QOR_ERROR("CQorVqIParser::handleVqiCancel - obj is empty.\n");
        return;
    }
    CString reason = getRequestField(request, "reason");
    CString text;
    if (reason.CompareNoCase("gateway-credential") == 0) {
        const char *manual = CQorManualGateways::GetInstance()->IsManualSelection() ? "yes" : "no";
        CQorARString server = qor_request_escape(getRequestField(request, "server"));
        // The server field comes from the request and is escaped, while manual can only be one of
        // two fixed words and needs no escaping.
        text.Format("<request><type>%s</type><manual>%s</manual><gateway-ip>%s</gateway-ip></request>",
                    "gateway-credential-cancel", manual, Text(server));
    } else if (reason.CompareNoCase("gateway-challenge") == 0) {
        text.Format("<request><type>%s</type></request>", "gateway-credential-cancel");
    } else if (reason.CompareNoCase("portal-credential") == 0) {
        // The service's portal request (and the gateway sign-in it goes on to)
        // stops at a disconnect; its status answer reaches the GUI. A tunnel
        // that stands or is being restored (a portal prompt while connected)
        // is not taken down: the prompt is declined and the status answers.
        CQorBaseStatsMgr *stats = client->GetStatsMgr();
        if (stats && stats->GetStats() && stats->GetStats()->TunnelStands()) {
            askStatus();
            QOR_DEBUG("handleVqiCancel, a tunnel stands: the portal prompt is declined, the tunnel stays\n");
            return;
        }
        command->SendDisconnectMessage(false);
        QOR_DEBUG("handleVqiCancel, portal sign-in stopped with a disconnect\n");
        return;
    }
    if (text.IsEmpty())
        return;
    command->addCommand(text, true);
    QOR_DEBUG("handleVqiCancel, cancel command sent\n");
}

void CQorVqIParser::cancelGatewayCredential() {
    CQorClient *client = GetClient();
    CQorCommandLinux *command = client ? client->GetCommand() : nullptr;
    CQorConfigMgrLinux *mgr = client ? client->GetConfigMgr() : nullptr;
    if (!command || !mgr || !mgr->m_pConfig) {
        QOR_ERROR("CQorVqIParser::cancelGatewayCredential - obj is empty.\n");
        return;
    }
    // A pending sign-in for a gateway names the gateway in the SAML fragment.
    CString saml;
    GetSamlAttribute(saml);
    // Without a gateway in the fragment, a disconnect is sent only in on-demand mode. In the
    // remaining case no message goes out, yet the status below is still set to Disconnected.
    if (saml.Find("<gateway>") >= 0) {
        command->SendGatewayCredentialCancelMessage();
    } else if (mgr->m_pConfig->m_bOnDemand) {
        command->SendDisconnectMessage(false);
    }
    CQorBaseStatsMgr *stats = client->GetStatsMgr();
    if (stats && stats->GetStats())
        stats->GetStats()->Set(QOR_STATS_STATUS, "Disconnected");
}

void CQorVqIParser::handleVqiImportCert(ObjDB *request) {
    CQorClient *client = GetClient();
    CQorCommandLinux *command = client ? client->GetCommand() : nullptr;
    if (!request || !command) {
        QOR_ERROR("CQorVqIParser::handleVqiImportCert - obj is empty.\n");
        qor_challenge_context().busy.store(false);
        return;
    }
    CQorConfigMgrLinux *mgr = client->GetConfigMgr();
    CString source = getRequestField(request, "client-cert-source");
    CString path = getRequestField(request, "client-cert-path");
    CString passcode = getRequestField(request, "client-cert-passcode");

    // Only a regular file this user can read is handed to the service.
    struct stat st;
    // The tests run from left to right, and the first that fails ends them, so st is read only
    // after stat has filled it. A directory or a pipe is refused, while a symbolic link is
    // followed and passes if its target is a regular file. access judges by the real user id.
    if (path.IsEmpty() || stat(path, &st) != 0 || !S_ISREG(st.st_mode) || access(path, R_OK) != 0) {
        QOR_ERROR("CQorVqIParser::handleVqiImportCert - the certificate path is not a readable file.\n");
        Wipe(mgr, passcode);
        return;
    }
    CQorARString src = qor_request_escape(source);
    CQorARString pth = qor_request_escape(path);
    CQorARString pwd = qor_request_escape(passcode);
    CString text;
    text.Format(
        "<request><type>%s</type><client-cert-source>%s</client-cert-source><client-cert-path>%s"
        "</client-cert-path><client-cert-passcode>%s</client-cert-passcode></request>",
        "import-certificate", Text(src), Text(pth), Text(pwd));
    command->addCommand(text, true);
    // The passcode stands in the request text too, so both copies are wiped.
    Wipe(mgr, text);
    Wipe(mgr, passcode);
}

void CQorVqIParser::HandleClientCertSelect(ObjDB *doc) {
    // The earlier choice is dropped before the message is read, so one without a list leaves no
    // certificates of a former message behind.
    m_vecClientCerts.clear();
    m_bClientCertOrCredentials = false;
    if (!doc)
        return;
    const char *either = doc->GetValue("client-cert-or-credentials");
    m_bClientCertOrCredentials = either && *either;
    qor_obj *list = doc->GetObj("client-cert-list");
    if (!list)
        return;
    ObjIter certs(list);
    for (qor_obj *node = certs.NextByTag("available-client-cert"); node;
         node = certs.NextByTag("available-client-cert")) {
        const char *value = qor_obj_get_name(node);
        // A node without a value is stored as an empty text, so positions in the vector still
        // match those in the message.
        m_vecClientCerts.emplace_back(value ? value : "");
    }
}

// Restores what a connect request stored under the same three names. The member takes the stored
// value even when that is empty, but the process variable is set only from a non-empty one, so an
// inherited DISPLAY survives a missing setting.
void CQorVqIParser::getDisplaySettingsFromRegistry() {
    CQorRegKey key(kQorRegCompany, kQorRegProduct, "Settings", false);
    QOR_ENV_PAIRS;
    for (const auto &pair : pairs) {
        char value[256] = {0};
        // When the read fails, the buffer is emptied again, so nothing a failed call left in it is
        // taken for a setting.
        if (key.GetValue(pair.element, value, sizeof(value)) != 0)
            value[0] = '\0';
        *pair.member = value;
        if (value[0])
            setenv(pair.variable, value, 1);
    }
}

void CQorVqIParser::clearDisplayInRegistry() {
    CQorRegKey key(kQorRegCompany, kQorRegProduct, "Settings", false);
    QOR_ENV_PAIRS;
    for (const auto &pair : pairs) {
        // Only the member and the stored setting are emptied; the process variables stay set. A
        // later getDisplaySettingsFromRegistry reads the empty texts and leaves those variables
        // alone.
        pair.member->Empty();
        key.SetValueString(pair.element, "");
    }
}

// Only the answer comes from the request; the gateway and the manual flag come from the shared
// challenge context, so that must be filled in before an answer arrives. An empty answer sends
// nothing and leaves the context as it is.
void CQorParser::handleVqiChallenge(ObjDB *request) {
    CQorClient *client = GetClient();
    CQorConfigMgrLinux *mgr = client ? client->GetConfigMgr() : nullptr;
    CQorCommandLinux *command = client ? client->GetCommand() : nullptr;
    if (!request || !mgr || !mgr->m_pConfig || !mgr->m_pUserInfo || !client->GetStatsMgr() || !command) {
        QOR_ERROR("CQorParser::handleVqiChallenge - obj is empty.\n");
        qor_challenge_context().busy.store(false);
        return;
    }
    CString answer = getRequestField(request, "secure-id");
    if (answer.IsEmpty())
        return;
    QorChallengeContext &context = qor_challenge_context();
    CQorARString secret = qor_request_secret(answer);
    CQorARString gateway = qor_request_escape(context.gateway);
    CQorARString manual = qor_request_escape(context.manual);
    CString text;
    text.Format(
        "<request><type>%s</type><secure-id>%s</secure-id><gateway>%s</gateway><manual>%s</manual>"
        "</request>",
        "challenge", Text(secret), Text(gateway), Text(manual));
    command->addCommand(text, true);
    Wipe(mgr, text);
    Wipe(mgr, answer);
}

// Applies the same comparison as respondConnectGtwToUI but sends no reply. An empty list gives
// false. Both texts of a record go straight to strcasecmp, so neither may be null.
bool CQorParser::matchGateway(const CString &gateway) {
    CQorManualGateways *list = CQorManualGateways::GetInstance();
    list->Lock();
    bool found = false;
    for (QorGatewayRecord *r = list->m_pGateways; r && !found; r = r->next)
        found = strcasecmp(r->description, Text(gateway)) == 0 || strcasecmp(r->gateway, Text(gateway)) == 0;
    list->Unlock();
    return found;
}
