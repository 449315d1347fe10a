// The client's request layer: thin operations that turn a user's wish into a
// request of the command object. Only the first group is in use; the older
// sign-in flow below it works through the credential handler, which the agent
// never makes, so those operations do nothing without it.
#include <cstring>

#include <openssl/crypto.h>

#include "ObjDB.h"
#include "QorBaseConfiguration.h"
#include "QorBaseStats.h"
#include "QorBaseStatsMgr.h"
#include "QorClient.h"
#include "QorCommandLinux.h"
#include "QorCredentialHandler.h"
#include "QorManualGateways.h"
#include "qor_debug.h"

namespace {

// Builds one XML element, for example Element("manual", "yes") gives <manual>yes</manual>. The
// value is escaped, so user text cannot break the request, and null gives an empty element. The
// name goes in as it is and must already be a valid tag.
CString Element(const char *name, const char *value) {
    CString out;
    out.Format("<%s>%s</%s>", name, qor_xml_escape_all(value ? value : "").GetString(), name);
    return out;
}

// Exact, case-sensitive match on the two RSA types; null counts as not RSA.
bool IsRsa(const char *authType) {
    return authType && (strcmp(authType, "rsa") == 0 || strcmp(authType, "rsa-no-pin") == 0);
}

}  // namespace

// ---- in use ----

bool CQorClient::QorVqSSetConnectwithSSL(const char *value) {
    QOR_DEBUG("UI send set connect with SSL.\n");
    // Without a command object nothing can be sent, and false tells the caller so. The other
    // request methods keep the same rule.
    if (!m_pCommand)
        return false;
    const CString fragment = Element("use-ssl-tunnel", value);
    return m_pCommand->SendSetConfigMessage(fragment);
}

bool CQorClient::QorVqSSetPreferredGateway(const char *name, const char *address) {
    QOR_DEBUG("UI send set preferred gateway.\n");
    if (!m_pCommand)
        return false;
    // Name and address travel as two sibling elements in one configuration message, so the service
    // gets them together.
    CString fragment = Element("preferred-gateway", name);
    fragment += Element("preferred-gateway-address", address);
    return m_pCommand->SendSetConfigMessage(fragment);
}

bool CQorClient::SendAllowExtendSession() {
    return m_pCommand && m_pCommand->SendAllowExtendSessionMessage();
}

bool CQorClient::SendCollectDebugLog(const char *path) {
    return m_pCommand && m_pCommand->SendCollectDebugLogMessage(path);
}

bool CQorClient::SendTroubleshootingLog(const char *error, const char *details) {
    return m_pCommand && m_pCommand->SendTroubleshootingLogMessage(error, details);
}

bool CQorClient::IsLocalSslEnabled() {
    // Each pointer is tested before the next is followed; if the manager or its configuration is
    // absent, the answer is false.
    return m_pConfigMgr && m_pConfigMgr->m_pConfig && m_pConfigMgr->m_pConfig->m_bLocalSslEnabled;
}

void CQorClient::OnServiceMessage(ObjDB *message, const char *type) {
    (void)message, (void)type;
}

// ---- older flow (no caller in the agent) ----

bool CQorClient::QorVqSPortal(const char *portal) {
    CQorBaseConfiguration *config = m_pConfigMgr ? m_pConfigMgr->m_pConfig : nullptr;
    // A non-empty argument wins over the configured portal. Null and "" both fall back to the
    // configuration, and with no configuration the address stays empty and the request is refused.
    const CString address = portal && *portal ? CString(portal) : (config ? config->m_csPortal : CString());
    if (address.IsEmpty()) {
        QOR_ERROR("Cannot find portal address.\n");
        return false;
    }
    if (!m_pCommand || !m_pClientAuth)
        return false;
    // -1 marks the day counts as unset, since CheckPasswordExpiry acts on values above 0. Counts
    // from the previous portal therefore raise no notice.
    if (CQorBaseStats *stats = m_pStatsMgr ? m_pStatsMgr->GetStats() : nullptr) {
        stats->SetPortalPasswdExpireDays(-1);
        stats->SetGatewayPasswdExpireDays(-1);
    }
    // With the last notice at time 0 more than a day has passed by any current clock, so the first
    // count from the new portal is shown without waiting.
    m_nLastPortalNotice.store(0);
    m_nLastGatewayNotice.store(0);
    // Must come before the increment below: after this method the request counter stands at 1, for
    // the portal message just sent.
    ResetRequestCounters();
    CString user, password;
    const bool saved = m_pClientAuth->GetSavedCredential(user, password);
    // Saved RSA credentials are not announced as usable for this sign-in. User and password are
    // still passed along, and this flag is what marks them.
    const bool withCredentials = saved && !IsRsa(m_pClientAuth->m_csAuthType);
    const bool ok = m_pCommand->SendPortalMessage(address, withCredentials, user, password, true);
    // The local password copy is wiped as soon as the message call returns, whether or not it
    // succeeded.
    qor_wipe_cstring(password);
    IncrementRequestCounter();
    CString gwAddress, gwName;
    GetPreferredGateway(gwAddress, gwName);
    // Choice 3 records that a preferred gateway is known, 1 that none is. QorVqSBestAvailable
    // overwrites this value afterwards.
    SetGatewayChoice(gwAddress.IsEmpty() ? 1 : 3);
    return ok;
}

bool CQorClient::QorVqSNewUserCredential(const char *authType, const char *user, const char *password) {
    if (!m_pClientAuth || !m_pCommand)
        return false;
    bool ok = true;
    // The sign-in type picks the path: the two RSA types go through the authentication object,
    // SAML with no password sends nothing and keeps ok true, and the rest send user and password
    // to the service. SAML with a password takes that last path too.
    if (authType && strcmp(authType, "rsa") == 0) {
        QOR_DEBUG("UI send new portal credential for RSA user.\n");
        ok = m_pClientAuth->HandleRSANewPin();
    } else if (authType && strcmp(authType, "rsa-no-pin") == 0) {
        QOR_DEBUG("UI send new portal username for RSA user.\n");
        ok = m_pClientAuth->HandleRSANewPinless();
    } else if (authType && strcmp(authType, "saml") == 0 && (!password || !*password)) {
        QOR_INFO("UI send saml username to update.\n");
    } else {
        QOR_DEBUG("UI send new portal credential for non RSA user.\n");
        ok = m_pCommand->SendUserCredentialMessage(user, password, "");
    }
    // Reached on every path above, including a failed send. The empty last argument sets a portal
    // credential apart from QorVqSInvalidGateway, which passes the gateway.
    m_pClientAuth->HandleNewCredential(authType, user, password, "");
    // The new credential has not been refused yet, so the old failure must not go on shaping the
    // computed status.
    SetAuthFailed(false);
    return ok;
}

bool CQorClient::QorVqSInvalidGateway(const char *authType, const char *user, const char *password) {
    if (!m_pClientAuth || !m_pCommand)
        return false;
    CQorManualGateways *list = CQorManualGateways::GetInstance();
    const CString gateway = list->GetSelectedGateway();
    // 2 is the choice set by QorVqSManualGateway, so the service learns whether the user picked
    // this gateway by hand.
    const bool manual = GetGatewayChoice() == 2;
    bool ok = true;
    if (authType && strcmp(authType, "rsa") == 0) {
        QOR_DEBUG("UI send new gateway credential for RSA user.\n");
        ok = m_pClientAuth->HandleRSANewPin();
    } else if (authType && strcmp(authType, "rsa-no-pin") == 0) {
        QOR_DEBUG("UI send new gateway username for RSA user.\n");
        ok = m_pClientAuth->HandleRSANewPinless();
    } else if (password && *password) {
        // Both non-RSA branches send the same message. The second passes "" in place of a null or
        // empty password, so the send call does not receive null there.
        QOR_DEBUG("UI send new gateway credential for non RSA user.\n");
        ok = m_pCommand->SendInvalidGatewayMessage(user, password, gateway, manual);
    } else {
        QOR_DEBUG("UI send new gateway user info for non RSA user.\n");
        ok = m_pCommand->SendInvalidGatewayMessage(user, "", gateway, manual);
    }
    m_pClientAuth->HandleNewCredential(authType, user, password, gateway);
    return ok;
}

bool CQorClient::QorVqSChallenge(const char *answer, bool rsaIntegration) {
    if (!m_pCommand)
        return false;
    // The RSA flag changes just the log text; the message sent is the same in both cases.
    QOR_DEBUG(rsaIntegration ? "UI send Challenge message for RSA integration.\n"
                             : "UI send Challenge message for regular.\n");
    return m_pCommand->SendChallengeMessage(answer, CQorManualGateways::GetInstance()->GetSelectedGateway());
}

bool CQorClient::QorVqSBestAvailable(const char *portal) {
    CQorBaseConfiguration *config = m_pConfigMgr ? m_pConfigMgr->m_pConfig : nullptr;
    // Checks for a usable portal first, so that a call without one leaves the gateway choice
    // unchanged.
    if ((!portal || !*portal) && (!config || config->m_csPortal.IsEmpty())) {
        QOR_ERROR("Cannot find portal address.\n");
        return false;
    }
    QOR_DEBUG("UI send best available.\n");
    const bool ok = QorVqSPortal(portal);
    // Has to follow QorVqSPortal, which may have set choice 3 for a preferred gateway. Set
    // earlier, the 1 would be lost.
    SetGatewayChoice(1);
    return ok;
}

bool CQorClient::QorVqSManualGateway(const char *name) {
    CQorManualGateways *list = CQorManualGateways::GetInstance();
    // The null test comes first, so the list is never searched with a null name. A negative index
    // means the gateway is not in the manual list.
    if (!name || !m_pCommand || list->FindGateway(name) < 0) {
        QOR_ERROR("Cannot find specified manual gateway %s.\n", name ? name : "");
        return false;
    }
    const bool ok = m_pCommand->SendManualGatewayMessage(name, name);
    // Later challenge, credential and cancel requests read the gateway from this selection, so it
    // has to name the one just requested.
    list->SetSelectedGateway(name);
    SetGatewayChoice(2);
    return ok;
}

void CQorClient::UserSignout() {
    // Credentials are dealt with first, before the returns below, so sign-out reaches the
    // authentication object even with no command object or configuration.
    if (m_pClientAuth)
        m_pClientAuth->HandleUserSignout();
    CQorBaseConfiguration *config = m_pConfigMgr ? m_pConfigMgr->m_pConfig : nullptr;
    if (!m_pCommand || !config)
        return;
    if (config->m_bEnableSignout)
        m_pCommand->SendRemoveSsoCacheMessage();
    CQorBaseStats *stats = m_pStatsMgr ? m_pStatsMgr->GetStats() : nullptr;
    const CString mode = stats ? stats->Get(QOR_STATS_PROXY_AGENT_MODE) : CString();
    QOR_DEBUG("CQorClient::UserSignout: proxy agent mode %s \n", mode.GetString());
    const QorClientStatus status = GetClientStatus();
    // With no proxy mode or tunnel-only mode, there is something to end just in status 3
    // (connected) or 5 (internal network). In another mode such as mode-tunnel-proxy, the code
    // goes on even at status 12.
    if ((mode.IsEmpty() || mode == "mode-tunnel-only") && status != 3 && status != 5) {
        QOR_DEBUG("User removed.\n");
        return;
    }
    // On-demand mode ends with a disconnect. Otherwise an enabled client contacts the portal again
    // without credentials, and a disabled one that is not on-demand sends nothing.
    if (config->m_bOnDemand) {
        m_pCommand->SendDisconnectMessage(true);
        QOR_DEBUG("User removed. on-demand mode, disconnect service was sent.\n");
    } else if (!config->m_bDisabled) {
        m_pCommand->SendPortalMessage(config->m_csPortal, false, "", "", true);
        QOR_DEBUG("User removed. non on-demand mode, a portal message was sent.\n");
    }
}

bool CQorClient::QorVqSRefreshConfiguration() {
    if (!m_pCommand)
        return false;
    // A refresh starts a new round of requests, so both counters begin again at 0.
    ResetRequestCounters();
    CString text;
    text.Format("<request><type>%s</type></request>", "refresh-configuration");
    m_pCommand->addCommand(text, false);
    // True means the request was handed to the command object, not that the service has accepted
    // it.
    return true;
}

bool CQorClient::QorVqSGatewayCredentialCancel() {
    if (!m_pCommand)
        return false;
    CQorManualGateways *list = CQorManualGateways::GetInstance();
    CString text = "<request><type>gateway-credential-cancel</type>";
    // The message must be built before the choice is set back to 1 below, or "manual" would be
    // "no" even for a gateway the user chose.
    text += Element("manual", GetGatewayChoice() == 2 ? "yes" : "no");
    text += Element("gateway-ip", list->GetSelectedGateway());
    text += "</request>";
    m_pCommand->addCommand(text, true);
    // After this, QorVqSPortal and QorVqSBestAvailable need an explicit address, since the
    // configured fallback is empty until something fills it again.
    if (m_pConfigMgr && m_pConfigMgr->m_pConfig)
        m_pConfigMgr->m_pConfig->m_csPortal.Empty();
    SetGatewayChoice(1);
    return true;
}

// Accept and decline share one request type and differ in the yes or no of the accept element.
static bool QueueFedMandate(CQorCommandLinux *command, bool accept) {
    if (!command)
        return false;
    CString text = "<request><type>fed-mandate-accept</type>";
    text += Element("accept", accept ? "yes" : "no");
    text += "</request>";
    command->addCommand(text, false);
    return true;
}

bool CQorClient::QorVqSFedMandateAccept() {
    return QueueFedMandate(m_pCommand, true);
}

bool CQorClient::QorVqSFedMandateDecline() {
    return QueueFedMandate(m_pCommand, false);
}

bool CQorClient::SendGatewayCredentialCancel() {
    return m_pCommand && m_pCommand->SendGatewayCredentialCancelMessage();
}

bool CQorClient::SendDisconnect() {
    // Passes false, whereas the on-demand branch of UserSignout passes true.
    return m_pCommand && m_pCommand->SendDisconnectMessage(false);
}

bool CQorClient::SendCancelDiagnostic() {
    return m_pCommand && m_pCommand->SendCancelDiagnosticMessage();
}

bool CQorClient::SendCollectDataStatistics() {
    return m_pCommand && m_pCommand->SendCollectDataStatisticsMessage();
}

bool CQorClient::SendHip() {
    return m_pCommand && m_pCommand->SendHipMessage();
}

bool CQorClient::SendDem(bool enable) {
    return m_pCommand && m_pCommand->SendDemMessage(enable);
}

bool CQorClient::SendDebugLevel(int level) {
    return m_pCommand && m_pCommand->SendDebugLevelMessage(level);
}

bool CQorClient::SendPortalGatewayWithCert() {
    return m_pCommand && m_pCommand->SendPortalGatewayWithCertMessage("");
}

bool CQorClient::SendReportIssue(bool diagnostic, bool withDebugLog, const char *comment) {
    return m_pCommand && m_pCommand->SendReportIssueMessage(diagnostic, withDebugLog, comment);
}

bool CQorClient::IsShowSplashPage() {
    if (!m_pConfigMgr) {
        QOR_DEBUG("CQorClient::IsShowSplashPage() mpConfigMgr is NULL \n");
        // With no configuration manager there is no record of an earlier showing, so the page
        // counts as still to be shown.
        return true;
    }
    return m_pConfigMgr->ShouldSplash();
}

void CQorClient::setSplashed() {
    if (!m_pConfigMgr) {
        QOR_DEBUG("CQorClient::setSplashed() mpConfigMgr is NULL \n");
        return;
    }
    m_pConfigMgr->Splashed();
}

bool CQorClient::IsPortalConnected() {
    CQorBaseStats *stats = m_pStatsMgr ? m_pStatsMgr->GetStats() : nullptr;
    if (!stats)
        return false;
    const CString portalStatus = stats->Get(QOR_STATS_PORTAL_STATUS);
    // A cached configuration counts as connected, as it does in the status rules. This comparison
    // is case-sensitive, while the one there ignores case.
    return portalStatus == "Connected" || portalStatus == "Using cached portal config";
}

bool CQorClient::IsManualGatewaySelectionRequired() {
    CQorBaseStats *stats = m_pStatsMgr ? m_pStatsMgr->GetStats() : nullptr;
    if (!stats)
        return false;
    // The service's exact error sentence settles the question at once, whatever the state. Any
    // change to its wording would leave just the discovery test below.
    if (stats->Get(QOR_STATS_ERROR) == "Select a gateway that you want to manually connect.")
        return true;
    if (stats->Get(QOR_STATS_STATE) != "Discovery complete")
        return false;
    CQorManualGateways *list = CQorManualGateways::GetInstance();
    // The count is tested so that an empty list cannot ask the user to choose from nothing.
    return list->GetCount() > 0 && list->AllManualWithoutPriority();
}

CString CQorClient::GetElementText(ObjDB *doc, const char *name, const char *defaultText) {
    CString text = defaultText ? defaultText : "";
    if (!doc || !name)
        return text;
    // The default survives when the element has no value. An element present with empty text
    // replaces it by an empty string.
    if (const char *value = doc->GetValue(name))
        text = value;
    return text;
}

bool CQorClient::IsClientConnectedStatus() {
    return GetClientStatus() == 3;
}

// A negative counter is reset to 0 and the time returned as stored; 0 also leaves the time alone.
// A positive counter adds 60 seconds plus value % 300, which spreads attempts: stored 1000 and
// value 725 give 1000 + 60 + 125 = 1185.
int64_t CQorClient::NextAttemptTime(int64_t stored, int32_t value, int32_t &counter) {
    if (counter < 0) {
        counter = 0;
        return stored;
    }
    if (counter > 0)
        return stored + 60 + (value % 300);
    return stored;
}
