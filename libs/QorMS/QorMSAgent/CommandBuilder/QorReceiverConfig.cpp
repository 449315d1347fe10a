// The portal's agent configuration of "hip" messages: top-level elements and
// the children of "agent-config". The "agent-ui" part is in QorReceiverConfigUi.cpp.
#include "QorBaseReceiver.h"

#include "ObjDB.h"
#include "QorBaseConfigMgr.h"
#include "QorBaseConfiguration.h"
#include "QorClient.h"
#include "QorCredentialHandler.h"
#include "QorReceiverRead.h"
#include "QorUserInformation.h"
#include "qor_debug.h"
#include "qor_obj.h"

namespace {

// Ties one portal element to the m_nAuthTypes bit it controls; the label is used for logging only.
struct TwoFactorTag {
    const char *element;
    const char *label;
    uint32_t bit;
};

// ReadAgentConfig walks this table, so a further two-factor switch needs just a new row with its
// own bit.
const TwoFactorTag kTwoFactor[] = {
    {"portal-2fa", "PORTAL", QOR_AUTH_PORTAL_2FA},
    {"internal-gateway-2fa", "INTERNAL GATEWAY", QOR_AUTH_INTERNAL_GW_2FA},
    {"auto-discovery-external-gateway-2fa", "EXTERNAL GATEWAY", QOR_AUTH_AUTO_EXTERNAL_GW_2FA},
    {"manual-only-gateway-2fa", "MANUAL GATEWAY", QOR_AUTH_MANUAL_GW_2FA},
};

// Turns the upgrade mode into a number: disabled 0, transparent 1, prompt 2, manual 3, internal 4.
// A missing element counts as prompt. An unknown text keeps the earlier number, but the
// transparent flag has been reset by then and stays false.
void ReadClientUpgrade(qor_obj *agent, CQorBaseConfiguration *config, const CString &networkType) {
    config->m_bTransparentUpgrade = false;
    if (!qor_rx_child_has(agent, "client-upgrade")) {
        config->m_nClientUpgrade = 2;
    } else {
        CString mode = qor_rx_child_text(agent, "client-upgrade");
        if (mode == "transparent") {
            config->m_nClientUpgrade = 1;
            config->m_bTransparentUpgrade = true;
            QOR_DEBUG(
                "CSessionPage::ProcessClientRole - Transparent update flag. Upgrade only, downgrade won't "
                "happen.\n");
        } else if (mode == "disabled") {
            config->m_nClientUpgrade = 0;
        } else if (mode == "prompt") {
            config->m_nClientUpgrade = 2;
        } else if (mode == "manual") {
            config->m_nClientUpgrade = 3;
        } else if (mode == "internal") {
            config->m_nClientUpgrade = 4;
            // Internal mode upgrades transparently only while the network type is internal, so
            // m_csNetworkType must be up to date before ReadAgentConfig runs.
            if (qor_rx_equals(networkType, "internal"))
                config->m_bTransparentUpgrade = true;
        }
    }
    QOR_DUMP("client-upgrade tag found, value = %d.\n", config->m_nClientUpgrade);
}

// Replaces the save-policy bits as a group, so that a new configuration cannot leave two policies
// set. The user object may be null; then just the bits change.
void ReadSavePolicy(qor_obj *agent, CQorBaseConfiguration *config, CQorUserInformation *user) {
    config->m_nAuthTypes &= ~static_cast<uint32_t>(QOR_AUTH_SAVE_MASK);
    if (!qor_rx_child_has(agent, "save-user-credentials")) {
        // This bit tells ReadAgentUi that no policy was given, and can-save-password then decides
        // for the user object.
        config->m_nAuthTypes |= QOR_AUTH_SAVE_UNSET;
        QOR_DEBUG("CSessionPage::ProcessClientRole - save-user-credential not found \n");
        return;
    }
    CString policy = qor_rx_child_text(agent, "save-user-credentials");
    QOR_DEBUG("CSessionPage::ProcessClientRole - save-user-credential = %s \n", policy.GetString());
    if (policy == "0") {
        config->m_nAuthTypes |= QOR_AUTH_SAVE_NEVER;
        if (user)
            user->SetCanSavePassword(false);
    } else if (policy == "2") {
        config->m_nAuthTypes |= QOR_AUTH_SAVE_USER;
        if (user)
            user->clearPasswdOnly();
    } else if (policy == "3") {
        config->m_nAuthTypes |= QOR_AUTH_SAVE_BIO;
    } else {
        // Everything other than "0", "2" and "3" ends here, including "1" and an empty element.
        config->m_nAuthTypes |= QOR_AUTH_SAVE_ALL;
        if (user)
            user->SetCanSavePassword(true);
    }
}

}  // namespace

// Steps on the children of "agent-config" up to "default-browser".
void CQorBaseReceiver::ReadAgentConfig(qor_obj *agent) {
    // Not tested for null, as ProcessConfiguration has returned already when there is no
    // configuration. Many elements below keep their earlier setting when missing, while others
    // have a default; the difference matters when a portal drops an element.
    CQorBaseConfiguration *config = Config();
    config->m_csExtKeyUsageOid = qor_rx_child_text(agent, "ext-key-usage-oid-for-client-cert");
    if (!config->m_csExtKeyUsageOid.IsEmpty())
        QOR_DUMP("ext-key-usage-oid-for-client-cert = %s\n", config->m_csExtKeyUsageOid.GetString());

    // For these two, a missing element means true, but a present one must be exactly "yes"; an
    // empty element therefore gives false.
    config->m_bRediscoverNetwork = !qor_rx_child_has(agent, "rediscover-network") ||
                                   qor_rx_child_text(agent, "rediscover-network") == "yes";
    config->m_bResubmitHostInfo = !qor_rx_child_has(agent, "resubmit-host-info") ||
                                  qor_rx_child_text(agent, "resubmit-host-info") == "yes";
    QOR_DUMP("rediscover-network = %d, resubmit-host-info = %d\n", config->m_bRediscoverNetwork,
             config->m_bResubmitHostInfo);

    ReadClientUpgrade(agent, config, m_csNetworkType);

    // Bit 0x400 records whether the portal sent the element at all, separately from its value. A
    // text other than "yes" or "no" sets the bit and keeps the earlier flag; a missing element
    // clears the bit and also keeps the flag.
    if (qor_rx_child_has(agent, "can-continue-if-portal-cert-invalid")) {
        config->m_nConfFromPortal |= 0x400;
        CString text = qor_rx_child_text(agent, "can-continue-if-portal-cert-invalid");
        if (text == "no")
            config->m_bCanContinueIfPortalCertInvalid = false;
        else if (text == "yes")
            config->m_bCanContinueIfPortalCertInvalid = true;
    } else {
        config->m_nConfFromPortal &= ~0x400u;
    }

    for (const TwoFactorTag &tag : kTwoFactor) {
        bool present = qor_rx_child_has(agent, tag.element);
        bool yes = qor_rx_child_text(agent, tag.element) == "yes";
        // Missing counts as not "yes", so the bit of an earlier configuration is cleared when the
        // portal stops sending the element.
        if (yes)
            config->m_nAuthTypes |= tag.bit;
        else
            config->m_nAuthTypes &= ~tag.bit;
        if (!present)
            QOR_DEBUG("CSessionPage::ProcessClientRole - %s OTP not found \n", tag.label);
        else
            QOR_DEBUG("CSessionPage::ProcessClientRole - %s OTP = %s \n", tag.label, yes ? "yes" : "no");
    }

    // Has to run before ReadAgentUi, which tests the QOR_AUTH_SAVE_UNSET bit written here.
    ReadSavePolicy(agent, config, UserInfo());

    CString text = qor_rx_child_text(agent, "ssl-only-selection");
    int32_t value = 0;
    if (!text.IsEmpty() && qor_rx_decimal(text, "ssl-only-selection", &value)) {
        // Values above 1 are all stored as 2, so "5" gives 2 while "0" and "1" stay as they are. A
        // missing or rejected number keeps the earlier selection.
        config->m_nSslOnlySelection = value > 1 ? 2 : value;
        QOR_DEBUG("%s = %s\n", "ssl-only-selection", text.GetString());
    }
    text = qor_rx_child_text(agent, "default-browser");
    if (!text.IsEmpty()) {
        config->m_bDefaultBrowser = qor_rx_yes(text);
        QOR_DEBUG("%s = %s\n", "default-browser", text.GetString());
    }
    ReadAgentConfigLate(agent);
}

// Steps on the children of "agent-config" from "enforce-corvane" on.
void CQorBaseReceiver::ReadAgentConfigLate(qor_obj *agent) {
    // Called last by ReadAgentConfig, so what is written here overrides the same fields set there.
    CQorBaseConfiguration *config = Config();
    // Pairs each element with the field it fills. The flag changes only for non-empty text, so a
    // missing element keeps the earlier setting.
    struct {
        const char *element;
        bool *flag;
    } yesFlags[] = {{"enforce-corvane", &config->m_bEnforceCorvane},
                    {"enable-signout", &config->m_bEnableSignout}};
    for (auto &f : yesFlags) {
        CString text = qor_rx_child_text(agent, f.element);
        if (!text.IsEmpty()) {
            *f.flag = qor_rx_yes(text);
            QOR_DEBUG("%s = %s\n", f.element, text.GetString());
        }
    }
    CString text = qor_rx_child_text(agent, "uninstall");
    if (!text.IsEmpty()) {
        config->m_csUninstall = MakeMessageText(text);
        QOR_DEBUG("%s = %s\n", "uninstall", text.GetString());
    }
    text = qor_rx_child_text(agent, "change-password-message");
    if (!text.IsEmpty()) {
        config->m_csChangePasswordMessage = MakeMessageText(text);
        QOR_DEBUG("change-password-message = %s\n", config->m_csChangePasswordMessage.GetString());
    }
    // Three cases: a missing element switches quarantine off, an empty one keeps the current
    // setting, and other text is read as yes or no.
    if (!qor_rx_child_has(agent, "quarantine")) {
        config->m_bQuarantine = false;
    } else if (!(text = qor_rx_child_text(agent, "quarantine")).IsEmpty()) {
        config->m_bQuarantine = qor_rx_yes(text);
        QOR_DEBUG("%s = %s\n", "quarantine", text.GetString());
    }
    text = qor_rx_child_text(agent, "mfa-prompt-suppress-time");
    int32_t value = 0;
    // The setting is written only after the number was accepted, so a bad text cannot replace a
    // good earlier value.
    if (!text.IsEmpty() && qor_rx_decimal(text, "mfa-prompt-suppress-time", &value)) {
        config->m_nMfaPromptSuppressTime = value;
        QOR_DEBUG("%s = %s\n", "mfa-prompt-suppress-time", text.GetString());
    }
    // Has the last word over the read in ReadAgentConfig: a present element sets the flag again,
    // and only the exact text "yes" gives true, so an empty element turns it off. If the element
    // is missing, neither the flag nor bit 0x1 is touched here.
    if (qor_rx_child_has(agent, "default-browser")) {
        config->m_nConfFromPortal3 |= 0x1;
        config->m_bDefaultBrowser = qor_rx_child_text(agent, "default-browser") == "yes";
    }
    // Reset first, so that a portal which no longer sends the element withdraws the requirement.
    config->m_bUserAcceptTerms = false;
    text = qor_rx_child_text(agent, "user-accept-terms-before-creating-tunnel");
    if (!text.IsEmpty()) {
        config->m_bUserAcceptTerms = qor_rx_yes(text);
        QOR_DEBUG("%s = %s\n", "user-accept-terms-before-creating-tunnel", text.GetString());
    }
    text = qor_rx_child_text(agent, "wkr-log");
    if (!text.IsEmpty()) {
        config->m_bWkrLog = qor_rx_yes(text);
        QOR_DEBUG("%s = %s\n", "wkr-log", text.GetString());
    }
    // Emptied first for the same reason: reasons from an earlier configuration must not outlive
    // their element.
    config->m_csDisconnectReasons.Empty();
    text = qor_rx_child_text(agent, "disconnect-reasons");
    if (!text.IsEmpty()) {
        config->m_csDisconnectReasons = MakeMessageText(text);
        QOR_DEBUG("%s = %s\n", "disconnect-reasons", text.GetString());
    }
    if (qor_rx_yes(qor_rx_child_text(agent, "use-sso-pin"))) {
        // The cached PIN is removed only on the change from on to off. If the option was off
        // already, the client is not touched; if there is no client or no handler, the flag is
        // still cleared.
        config->m_bUseSsoPin = true;
    } else if (config->m_bUseSsoPin) {
        config->m_bUseSsoPin = false;
        if (CQorClientAuth *handler = m_pClient ? m_pClient->GetClientAuth() : nullptr) {
            QOR_DEBUG("Remove smart card pin cache.\n");
            handler->RemoveSmartCardPin();
        }
    }
    text = qor_rx_child_text(agent, "allow-extend-session");
    if (!text.IsEmpty()) {
        config->m_bAllowExtendSession = qor_rx_yes(text);
        QOR_DEBUG("%s = %s\n", "allow-extend-session", text.GetString());
    }
}

// Entry point for a portal configuration: top-level values first, then "agent-config", then
// "agent-ui", and saving at the end. An early return keeps what was stored up to that point, so a
// message can be applied in part.
void CQorBaseReceiver::ProcessConfiguration(ObjDB *doc) {
    CQorBaseConfiguration *config = Config();
    if (!config) {
        QOR_DEBUG("ProcessConfiguration - configuration or config manager is empty.\n");
        return;
    }
    if (!Stats()) {
        QOR_DEBUG("ProcessConfiguration - stats or stats manager is empty.\n");
        return;
    }
    // Stays in scope until the method returns, so it spans all reads and the final save.
    ClientGuard guard(this);
    // Either collect-hip-data or client-role must have text for the message to count as a
    // configuration; otherwise nothing is changed. With client-role alone, m_bCollectHipData keeps
    // its earlier value.
    CString collect = qor_rx_text(doc, "collect-hip-data");
    if (!collect.IsEmpty())
        config->m_bCollectHipData = !qor_rx_equals(collect, "no");
    else if (qor_rx_text(doc, "client-role").IsEmpty())
        return;
    config->m_csPortalName = qor_rx_text(doc, "portal-name");
    config->m_csAgentUserOverrideKey = qor_rx_text(doc, "agent-user-override-key");

    CString refresh = qor_rx_text(doc, "refresh-config");
    config->m_bRefreshConfig = refresh.IsEmpty() || qor_rx_yes(refresh);
    QOR_DUMP("find refresh-config tag, value = %s\n", refresh.GetString());
    CString interval = qor_rx_text(doc, "refresh-config-interval");
    // A missing interval gives 24, "12" gives 12, and a text that qor_rx_decimal rejects keeps the
    // interval already configured.
    int32_t hours = 24;
    if (!interval.IsEmpty() && !qor_rx_decimal(interval, "refresh-config-interval", &hours))
        hours = config->m_nRefreshConfigInterval;
    config->m_nRefreshConfigInterval = hours;
    QOR_DUMP("find refresh-config-interval tag, value = %d\n", hours);

    // Only the presence of text counts, not its meaning, so even "no" marks the configuration as
    // changed.
    config->m_bPortalConfigChanged = !qor_rx_text(doc, "portal-config-changed").IsEmpty();

    CString sso = qor_rx_text(doc, "use-sso");
    // The manager is notified only on a real change, and the new value is stored before the call.
    if (!sso.IsEmpty() && qor_rx_yes(sso) != config->m_bUseSso) {
        config->m_bUseSso = qor_rx_yes(sso);
        m_pConfigMgr->OnUseSsoChanged(config->m_bUseSso);
    }

    // Without "agent-config" the values above stay applied, but the client is not told of a
    // received configuration and the cache is not saved.
    qor_obj *agent = doc ? doc->GetObj("agent-config") : nullptr;
    if (!agent) {
        QOR_DEBUG("did not find agent-config tag from configuration string. returned.\n");
        return;
    }
    // The order matters: the save policy read here decides whether ReadAgentUi passes
    // can-save-password on to the user object. A non-null agent also shows that doc is not null
    // for the next lookup.
    ReadAgentConfig(agent);
    if (qor_obj *ui = doc->GetObj("agent-ui"))
        ReadAgentUi(ui);

    if (m_pClient)
        m_pClient->SetConfigReceived(true);
    // Comes last so that the cache is written with the values of both parts.
    config->SaveCacheSettings();
}
