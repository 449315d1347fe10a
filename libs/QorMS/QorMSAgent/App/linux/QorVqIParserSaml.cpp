// SAML and CAS sign-in relay of the parser: the service's pre-login and
// sign-out messages go to the GUI or the default browser, and the sign-in
// result becomes the credential request to the service. The sign-in state
// lives in the client (QorSamlState) and is guarded by the parser lock. The
// password markers sent in place of a password come from the machine-wide
// settings; every value put into a request is escaped once.
#include "QorVqIParser.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "ObjDB.h"
#include "QorBaseConfiguration.h"
#include "QorClientLinux.h"
#include "QorCommandLinux.h"
#include "QorConfigMgrLinux.h"
#include "QorFunctionString.h"
#include "QorRegKey.h"
#include "QorUserInformation.h"
#include "qor_debug.h"
#include "qor_mask.h"

namespace {

// Machine-wide setting names of the markers and their built-in values.
const char kSamlMarkerName[] = "saml-password-marker";
// Used when the machine-wide setting is missing, unreadable or empty, as PasswordMarker decides.
const char kSamlMarkerDefault[] = "ZOVRELIN";
const char kCasMarkerName[] = "cas-password-marker";
const char kCasMarkerDefault[] = "KITHRUE";

// Reads the marker from the machine-wide settings and falls back to the built-in value if the read
// fails or gives an empty string. An administrator therefore cannot select an empty marker by
// clearing the setting.
CQorARString PasswordMarker(const char *name, const char *builtIn) {
    char value[256] = "";
    CQorRegKey key(kQorRegCompany, kQorRegProduct, "Settings", true);
    if (key.GetValue(name, value, sizeof(value)) != 0 || value[0] == '\0')
        return CQorARString(builtIn);
    CQorARString marker(value);
    // The stack buffer is cleared once its content is in the returned string. explicit_bzero is
    // used because a plain memset before return may be optimised away.
    explicit_bzero(value, sizeof(value));
    return marker;
}

// The word is matched without regard to case and the digit exactly; a missing value counts as no.
bool YesOrOne(const char *v) {
    return v != nullptr && (strcasecmp(v, "yes") == 0 || strcmp(v, "1") == 0);
}

// "<name>" + escaped value + "</name>".
CQorARString Element(const char *name, const char *value) {
    // A null value becomes an empty string, so the element is still written with nothing in it.
    // Callers pass plain text, since escaping it beforehand would escape it twice.
    CQorARString escaped(qor_request_escape(value ? value : ""));
    return qor_request_join(qor_request_join("<", name, ">"), escaped, qor_request_join("</", name, ">"));
}

// Gives null for a null client as well as for a client of another type, so one null check in the
// caller covers both.
CQorClientLinux *LinuxClient(CQorClient *client) {
    return dynamic_cast<CQorClientLinux *>(client);
}

}  // namespace

// Takes the service's pre-login message, stores what the later sign-in answer depends on, and then
// hands over to the GUI or the browser. The user's result comes back through
// handleVqiSamlPrelogin, which reads the CAS flag and gateway fields set here.
void CQorVqIParser::HandleSamlModel(ObjDB *doc, const char *raw) {
    CQorClientLinux *client = LinuxClient(GetClient());
    if (client == nullptr) {
        QOR_ERROR("CQorVqIParser::HandleSamlModel: Client is NULL\n");
        return;
    }
    CQorConfigMgrLinux *mgr = client->GetConfigMgr();
    if (mgr == nullptr || mgr->m_pConfig == nullptr || doc == nullptr) {
        QOR_ERROR("CQorVqIParser::HandleSamlModel: ConfigMgr is NULL\n");
        return;
    }
    Lock();
    // While a client certificate choice is pending, the message is dropped before any sign-in
    // state or browser setting is touched. Both the flag and a non-empty certificate list are
    // needed for this.
    if (m_bClientCertOrCredentials && !m_vecClientCerts.empty()) {
        QOR_ERROR("CQorVqIParser::HandleSamlModel: BLOCKED: Cert Select in progress\n");
        Unlock();
        return;
    }
    QorSamlState &saml = client->GetSamlState();
    CQorBaseConfiguration *config = mgr->m_pConfig;
    const char *useDefault = doc->GetValue("use-default-browser");
    // Three outcomes are possible: yes or 1 turns the default browser on, no or 0 turns it off,
    // and a missing or different value keeps the current setting.
    if (useDefault != nullptr) {
        QOR_DEBUG("CQorVqIParser::HandleSamlModel use_def_browser %s\n", useDefault);
        if (YesOrOne(useDefault))
            config->m_bDefaultBrowser = true;
        else if (strcasecmp(useDefault, "no") == 0 || strcmp(useDefault, "0") == 0)
            config->m_bDefaultBrowser = false;
    }
    // This flag decides how handleVqiSamlPrelogin and GetSamlAttribute read the answer. CAS also
    // forces the default browser on, and this must follow the block above or a "no" in the same
    // message would win.
    saml.bCas = YesOrOne(doc->GetValue("cas-auth"));
    if (saml.bCas)
        config->m_bDefaultBrowser = true;
    const char *method = doc->GetValue("saml-auth-method");
    saml.csMethod = method ? method : "";
    const char *atPortal = doc->GetValue("saml-prelogin-portal");
    // A missing field means the portal, as does any text other than exactly "no". The flag later
    // decides whether SendSignInSuccess sends a portal request or a gateway credential request.
    saml.bPreloginAtPortal = atPortal == nullptr || strcmp(atPortal, "no") != 0;
    // These three values are needed just for the gateway route, where appendSamlGatewayInfo puts
    // them into the credential request. On the portal route the values from an earlier message
    // stay as they are.
    if (!saml.bPreloginAtPortal) {
        const char *gw = doc->GetValue("gateway");
        const char *nt = doc->GetValue("network-type");
        const char *manual = doc->GetValue("manual");
        saml.csGateway = gw ? gw : "";
        saml.csNetworkType = nt ? nt : "";
        saml.csManual = manual ? manual : "";
    }
    mgr->GetUserAgent();
    // The message is kept in its raw form, so the GUI receives exactly what the service sent.
    m_strLastReply = raw ? raw : "";
    // With a GUI connected the work ends here: the page is neither decoded nor opened by the
    // agent. This return needs its own Unlock.
    if (client->IsGuiConnected()) {
        client->RelayToUI(CString("saml-pre-login"), m_strLastReply);
        QOR_DEBUG("===> response sent to VqI = saml-pre-login (%d bytes)\n", m_strLastReply.GetLength());
        Unlock();
        return;
    }
    // From here on there is no GUI. Failures are collected as text and reported once at the end,
    // so there is a single respondConnect call and a single Unlock for this part.
    const char *error = nullptr;
    if (!config->m_bDefaultBrowser) {
        error = "Default browser is not enabled";
    } else {
        const char *request = doc->GetValue("saml-request");
        // A negative result means decoding failed. The page is then emptied, so no earlier or
        // partly decoded page reaches the launcher.
        if (mgr->DecodeBase64String(request ? request : "", saml.csPage) < 0)
            saml.csPage.Empty();
        CQorDefaultBrowserLinux *launcher = client->GetBrowserLauncher();
        if (launcher == nullptr) {
            error = "Default browser is not initialized";
        } else {
            getDisplaySettingsFromRegistry();
            const char *display = getenv("DISPLAY");
            const char *wayland = getenv("WAYLAND_DISPLAY");
            const char *session = getenv("XDG_SESSION_TYPE");
            QOR_DUMP("DISPLAY = %s\n", display ? display : "");
            QOR_DUMP("WAYLAND_DISPLAY = %s\n", wayland ? wayland : "");
            QOR_DUMP("XDG_SESSION_TYPE = %s\n", session ? session : "");
            // Only DISPLAY decides whether the browser is started; the other two variables are
            // just logged. A session that sets WAYLAND_DISPLAY but leaves DISPLAY empty is
            // answered with the error.
            if (display == nullptr || *display == '\0')
                error = "DISPLAY environment variable not set";
            else
                launcher->start(saml.csMethod, saml.csPage);
        }
    }
    if (error != nullptr)
        respondConnect(CString("Disconnected"), CString(error));
    Unlock();
}

// Handles the sign-out message in one of three ways: relay to a connected GUI, else open the page
// in the default browser, else answer Disconnected with an error. The state is filled before the
// choice, so it is the same for all three.
void CQorVqIParser::HandleSamlLogout(ObjDB *doc, const char *raw) {
    CQorClientLinux *client = LinuxClient(GetClient());
    CQorConfigMgrLinux *mgr = client ? client->GetConfigMgr() : nullptr;
    if (mgr == nullptr || mgr->m_pConfig == nullptr || doc == nullptr) {
        QOR_ERROR("CQorVqIParser::HandleSamlLogout: ConfigMgr is NULL\n");
        return;
    }
    Lock();
    QorSamlState &saml = client->GetSamlState();
    const char *page = doc->GetValue("saml-logout");
    if (mgr->DecodeBase64String(page ? page : "", saml.csPage) < 0)
        saml.csPage.Empty();
    const char *method = doc->GetValue("saml-logout-method");
    saml.csMethod = method ? method : "";
    const char *status = doc->GetValue("saml-logout-status");
    // A missing or non-numeric status becomes 0.
    saml.nSamlStatus = status ? atoi(status) : 0;
    saml.bLogoutReceived = true;
    if (client->IsGuiConnected()) {
        m_strLastReply = raw ? raw : "";
        client->RelayToUI(CString("saml-logout"), m_strLastReply);
        QOR_DEBUG("===> response sent to VqI = saml-logout (%d bytes)\n", m_strLastReply.GetLength());
    } else if (mgr->m_pConfig->m_bDefaultBrowser) {
        CQorDefaultBrowserLinux *launcher = client->GetBrowserLauncher();
        if (launcher != nullptr) {
            // The page is handed over first and the stored display settings are cleared after it,
            // so the logout call runs before they are gone.
            launcher->logout(saml.csMethod, saml.csPage);
            clearDisplayInRegistry();
        } else {
            QOR_ERROR("CQorVqIParser::HandleSamlLogout: Default Browser is NULL\n");
        }
    } else {
        respondConnect(CString("Disconnected"), CString("Default browser is not enabled."));
    }
    Unlock();
}

// Takes the sign-in result from the GUI or browser side. A status of 1 leads to ShowCasSuccess or
// ShowSamlSuccess, which send the request and clear the state; on other values the state is
// cleared here. The lock is held throughout and those methods take it again, so the parser lock
// must be recursive.
void CQorVqIParser::handleVqiSamlPrelogin(ObjDB *request) {
    CQorClientLinux *client = LinuxClient(GetClient());
    if (client == nullptr) {
        QOR_ERROR("CQorVqIParser::handleVqiSamlPrelogin - did not find qor client, exit.\n");
        return;
    }
    CQorConfigMgrLinux *mgr = client->GetConfigMgr();
    if (mgr == nullptr || mgr->m_pConfig == nullptr || mgr->m_pUserInfo == nullptr) {
        QOR_ERROR("CQorVqIParser::handleVqiSamlPrelogin - did not find configuration manager, exit.\n");
        return;
    }
    CQorCommandLinux *command = client->GetCommand();
    if (command == nullptr) {
        QOR_ERROR("CQorVqIParser::handleVqiSamlPrelogin - did not find command object. exit.\n");
        return;
    }
    if (request == nullptr) {
        QOR_ERROR("CQorVqIParser::handleVqiSamlPrelogin - obj is empty.\n");
        return;
    }
    Lock();
    QorSamlState &saml = client->GetSamlState();
    const char *slo = request->GetValue("saml-slo");
    // The kind of sign-in comes from the flag HandleSamlModel stored, not from this request. A CAS
    // answer is finished within this block and does not reach the SAML fields below.
    if (saml.bCas) {
        const char *status = request->GetValue("cas-auth-status");
        const char *token = request->GetValue("token");
        const char *user = request->GetValue("cas-username");
        // A missing or unreadable status becomes 0 and so follows the failure path.
        saml.nCasStatus = status ? atoi(status) : 0;
        saml.csCasToken = token ? token : "";
        saml.csCasUser = user ? user : "";
        // The token is logged as a fixed mask or an empty string, which shows whether it was
        // present but not its value or length.
        QOR_DEBUG(
            "CAS Response Attributes:\n\tcasStatus = %d\n\tscasToken = %s\n\tcasUsername = %s\n\tsamlSlo = "
            "%s\n",
            saml.nCasStatus, saml.csCasToken.IsEmpty() ? "" : "********", saml.csCasUser.GetString(),
            slo ? slo : "");
        if (saml.nCasStatus == 1) {
            ShowCasSuccess();
        } else {
            QOR_DEBUG("CQorVqIParser::handleVqiSamlPrelogin CAS auth failed \n");
            const char *retry = request->GetValue("retry");
            // On request, a failed CAS sign-in starts again at the portal with the stored user
            // name and saved password. The failed token plays no part in this, and it is wiped
            // afterwards in either case.
            if (retry != nullptr && strcasecmp(retry, "yes") == 0) {
                QOR_DEBUG("CQorVqIParser::handleVqiSamlPrelogin retry start \n");
                CQorARString password;
                (void)mgr->m_pUserInfo->GetSavedPassword(password);
                (void)command->sendPortalInfoEx(mgr->m_pUserInfo->GetUserName(), password, false);
            }
            (void)client->SendTroubleshootingLog("CAS Authentication Failed", "CAS Authentication Failed");
            // The token and page are wiped rather than just emptied, so their bytes do not linger
            // in memory.
            qor_browser_wipe(saml.csCasToken);
            saml.csCasUser.Empty();
            qor_browser_wipe(saml.csPage);
        }
        Unlock();
        return;
    }
    const char *status = request->GetValue("saml-auth-status");
    const char *cookie = request->GetValue("prelogin-cookie");
    const char *user = request->GetValue("saml-username");
    saml.nSamlStatus = status ? atoi(status) : 0;
    saml.csPreloginCookie = cookie ? cookie : "";
    // GetValue has already turned the entities back once.
    saml.csSamlUser = user ? user : "";
    // True unless the answer says no, in any case; a missing field counts as true.
    saml.bSlo = slo == nullptr || strcasecmp(slo, "no") != 0;
    QOR_DEBUG(
        "SAML Response Attributes:\n\tsamlStatus = %d\n\tsamlSessionId = %s\n\tsamlUsername = %s\n\tsamlSlo "
        "= "
        "%s\n",
        saml.nSamlStatus, saml.csPreloginCookie.IsEmpty() ? "" : "********", saml.csSamlUser.GetString(),
        slo ? slo : "");
    if (saml.nSamlStatus == 1) {
        ShowSamlSuccess();
    } else {
        QOR_DEBUG("CQorVqIParser::handleVqiSamlPrelogin SAML auth failed \n");
        (void)client->SendTroubleshootingLog("SAML Authentication Failed", "SAML Authentication Failed");
        // Clearing all three here keeps a failed attempt from being picked up by GetSamlAttribute,
        // which needs both the cookie and the user name to write anything.
        qor_browser_wipe(saml.csPreloginCookie);
        saml.csSamlUser.Empty();
        qor_browser_wipe(saml.csPage);
    }
    Unlock();
}

namespace {

// The two branches shared by the SAML and CAS successes: the portal request,
// or the gateway credential request queued to go out next.
void SendSignInSuccess(CQorVqIParser *parser, CQorClientLinux *client, const char *user, const char *password,
                       bool escapeUser, const char *logText) {
    // The caller must hold the parser lock and must not clear the sign-in state before this
    // returns, because the gateway branch reads the token or cookie from it.
    QorSamlState &saml = client->GetSamlState();
    CQorConfigMgrLinux *mgr = client->GetConfigMgr();
    CQorCommandLinux *command = client->GetCommand();
    if (mgr == nullptr || mgr->m_pUserInfo == nullptr || command == nullptr)
        return;
    // Stored before the branch, so the user information carries the signed-in name on both routes.
    mgr->m_pUserInfo->SetUserName(user);
    // On the portal route the token or cookie is not added to the call here; just the user name
    // and password are passed.
    if (saml.bPreloginAtPortal) {
        (void)command->sendPortalInfoEx(user, password, false);
        QOR_DEBUG("%s", logText);
        return;
    }
    // GetSamlAttribute returns elements that are already escaped, so they are joined in as they
    // are. The intermediate copy is wiped once attr holds the text. If a needed value was missing
    // the text is empty and the request goes out without these elements.
    CString attributes;
    parser->GetSamlAttribute(attributes);
    CQorARString attr(attributes);
    qor_browser_wipe(attributes);
    CQorARString gateway(parser->appendSamlGatewayInfo());
    // The user name is escaped in both cases: it is outside input.
    (void)escapeUser;
    // The order is type, user, passwd, sign-in attributes, gateway details. For user "a&b" the
    // ampersand is escaped once, inside Element.
    CQorARString text(qor_request_join(qor_request_join("<request><type>invalid-gateway-credential</type>",
                                                        Element("user", user), Element("passwd", password)),
                                       attr, gateway, "</request>"));
    command->addCommand(text, true);
}

}  // namespace

// Sends the SAML result with the password marker in place of a password, since the user typed none
// here. The cookie, user name and page are cleared after the send, because the send reads them.
void CQorVqIParser::ShowSamlSuccess() {
    CQorClientLinux *client = LinuxClient(GetClient());
    if (client == nullptr)
        return;
    Lock();
    QorSamlState &saml = client->GetSamlState();
    // Set on the portal route alone, and before the portal request is sent. The gateway route
    // leaves the flag as it was.
    if (saml.bPreloginAtPortal)
        saml.bSamlAuthenticated = true;
    CQorARString marker(PasswordMarker(kSamlMarkerName, kSamlMarkerDefault));
    CQorARString user(saml.csSamlUser);
    SendSignInSuccess(this, client, user, marker, true,
                      "CQorVqIParser::ShowSamlSuccess - portal message sent.\n");
    qor_browser_wipe(saml.csPreloginCookie);
    saml.csSamlUser.Empty();
    qor_browser_wipe(saml.csPage);
    Unlock();
}

// CAS counterpart of ShowSamlSuccess. It differs in the password: the portal route sends the saved
// one, and the gateway route sends the CAS marker.
void CQorVqIParser::ShowCasSuccess() {
    CQorClientLinux *client = LinuxClient(GetClient());
    CQorConfigMgrLinux *mgr = client ? client->GetConfigMgr() : nullptr;
    if (mgr == nullptr || mgr->m_pUserInfo == nullptr)
        return;
    Lock();
    QorSamlState &saml = client->GetSamlState();
    if (saml.bPreloginAtPortal)
        saml.bSamlAuthenticated = true;
    // If no password can be read for the portal route, the result is ignored and the request goes
    // out with whatever the string then holds.
    CQorARString password;
    if (saml.bPreloginAtPortal)
        (void)mgr->m_pUserInfo->GetSavedPassword(password);
    else
        password = PasswordMarker(kCasMarkerName, kCasMarkerDefault);
    CQorARString user(saml.csCasUser);
    SendSignInSuccess(this, client, user, password, false,
                      "CQorVqIParser::ShowCasSuccess - portal message sent.\n");
    qor_browser_wipe(saml.csCasToken);
    saml.csCasUser.Empty();
    qor_browser_wipe(saml.csPage);
    Unlock();
}

// Sends the stored SAML result again by the same two routes. Unlike ShowSamlSuccess, it leaves
// both the authenticated flag and the prelogin cookie untouched.
void CQorVqIParser::sendSamlRsptoVqS() {
    CQorClientLinux *client = LinuxClient(GetClient());
    if (client == nullptr)
        return;
    Lock();
    QorSamlState &saml = client->GetSamlState();
    CQorARString marker(PasswordMarker(kSamlMarkerName, kSamlMarkerDefault));
    CQorARString user(saml.csSamlUser);
    SendSignInSuccess(this, client, user, marker, true,
                      "CQorVqIParser::sendSamlRsptoVqS - portal message sent.\n");
    saml.csSamlUser.Empty();
    qor_browser_wipe(saml.csPage);
    Unlock();
}

// Builds the escaped elements that prove the sign-in, for CAS or SAML. The result is all or
// nothing: if the token or cookie, or the matching user name, is empty, the output stays empty.
void CQorVqIParser::GetSamlAttribute(CString &out) {
    out.Empty();
    CQorClientLinux *client = LinuxClient(GetClient());
    if (client == nullptr)
        return;
    Lock();
    QorSamlState &saml = client->GetSamlState();
    // Large enough for any 32-bit int: "-2147483648" takes 11 characters plus the terminator.
    char number[16];
    if (saml.bCas) {
        // The log gives the two lengths, so it shows which value was missing without revealing the
        // token.
        if (saml.csCasToken.IsEmpty() || saml.csCasUser.IsEmpty()) {
            QOR_DEBUG(
                "CQorVqIParser::GetSamlAttribute empty string. token length %d casusername length %d.\n",
                saml.csCasToken.GetLength(), saml.csCasUser.GetLength());
        } else {
            snprintf(number, sizeof(number), "%d", static_cast<int>(saml.nCasStatus));
            CQorARString text(qor_request_join(
                Element("token", saml.csCasToken), Element("cas-username", saml.csCasUser),
                Element("cas-auth-status", number), Element("saml-auth-error", saml.csSamlError)));
            out = static_cast<const char *>(text);
        }
    } else if (!saml.csPreloginCookie.IsEmpty() && !saml.csSamlUser.IsEmpty()) {
        snprintf(number, sizeof(number), "%d", static_cast<int>(saml.nSamlStatus));
        CQorARString text(qor_request_join(Element("prelogin-cookie", saml.csPreloginCookie),
                                           Element("saml-username", saml.csSamlUser),
                                           Element("saml-auth-status", number)));
        out = static_cast<const char *>(text);
        QOR_DEBUG("GetSamlAttribute - samlsessionid = ********, samlusername = %s\n",
                  saml.csSamlUser.GetString());
    }
    Unlock();
}

// Returns the gateway, network type and manual values saved by HandleSamlModel as escaped
// elements. All three are written even when empty. The caller must not escape the result again.
CString CQorVqIParser::appendSamlGatewayInfo() {
    CQorClientLinux *client = LinuxClient(GetClient());
    if (client == nullptr)
        return CString();
    Lock();
    QorSamlState &saml = client->GetSamlState();
    CQorARString text(qor_request_join(Element("gateway", saml.csGateway),
                                       Element("network-type", saml.csNetworkType),
                                       Element("manual", saml.csManual)));
    Unlock();
    return CString(text.GetString());
}
