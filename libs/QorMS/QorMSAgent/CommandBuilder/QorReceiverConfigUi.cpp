// The portal's agent configuration: the children of "agent-ui".
#include "QorBaseReceiver.h"

#include "ObjDB.h"
#include "QorBaseConfigMgr.h"
#include "QorBaseConfiguration.h"
#include "QorReceiverRead.h"
#include "QorUserInformation.h"
#include "qor_debug.h"
#include "qor_obj.h"

namespace {

// A secret text replaces the old one, which is wiped first.
void ReplaceSecret(CString &field, const CString &value) {
    // Assigning alone could release the old buffer with the secret still in it.
    qor_wipe_cstring(field);
    field = value;
}

// Decimal child or 0 when missing; an out-of-range value also gives 0.
int32_t ChildNumber(qor_obj *ui, const char *tag) {
    int32_t value = 0;
    // Sets the result back to 0 on failure, whatever the call left in the variable.
    if (!qor_rx_decimal(qor_rx_child_text(ui, tag), tag, &value))
        value = 0;
    return value;
}

}  // namespace

// Relies on ReadAgentConfig having run for the same message, because it tests a save-policy bit
// set there. For the FIPS status, a missing element counts as failure just like any text other
// than SUCCESS, and the resulting 2 is then kept on later calls.
void CQorBaseReceiver::ReadAgentUi(qor_obj *ui) {
    CQorBaseConfiguration *config = Config();
    config->m_csPasswordExpiryMessage = MakeMessageText(qor_rx_child_text(ui, "password-expiry-message"));

    // A failed FIPS start-up stays failed whatever the portal says.
    if (config->m_nFipsInitStatus != 2)
        config->m_nFipsInitStatus =
            qor_rx_equals(qor_rx_child_text(ui, "qor-fips-initialization-status"), "SUCCESS") ? 1 : 2;

    ReadAgentUiPages(ui);

    // The configuration flag follows the exact text "yes", but the user object is updated only if
    // save-user-credentials was missing, since an explicit policy takes precedence. A missing
    // element sets the flag to true and leaves the user object alone.
    if (qor_rx_child_has(ui, "can-save-password")) {
        config->m_bCanSavePassword = qor_rx_child_text(ui, "can-save-password") == "yes";
        if ((config->m_nAuthTypes & QOR_AUTH_SAVE_UNSET) && UserInfo())
            UserInfo()->SetCanSavePassword(config->m_bCanSavePassword);
    } else {
        QOR_ERROR("CSessionPage::ParsingServerConfig - no can-save-password tag found\n");
        config->m_bCanSavePassword = true;
    }

    // Bit 0x800 separates an element that was sent empty from one that was not sent; the text is
    // empty in both cases.
    if (qor_rx_child_has(ui, "agent-user-override")) {
        config->m_nConfFromPortal |= 0x800;
        config->m_csAgentUserOverride = qor_rx_child_text(ui, "agent-user-override");
    } else {
        config->m_nConfFromPortal &= ~0x800u;
        config->m_csAgentUserOverride.Empty();
    }
    if (qor_rx_child_has(ui, "max-agent-user-overrides")) {
        // A number that cannot be read also ends as 0, the same as a missing element.
        config->m_nMaxAgentUserOverrides = ChildNumber(ui, "max-agent-user-overrides");
    } else {
        config->m_nMaxAgentUserOverrides = 0;
        QOR_DEBUG("not found max-agent-user-overrides tag, default it to 0\n");
    }
    if (qor_rx_child_has(ui, "agent-user-override-timeout")) {
        config->m_nAgentUserOverrideTimeout = ChildNumber(ui, "agent-user-override-timeout");
    } else {
        config->m_nAgentUserOverrideTimeout = 0;
        QOR_ERROR("CSessionPage::ParsingServerConfig - no user override time out, default to zero\n");
    }

    // Passcodes and passwords: logged by arrival only, never by value.
    // A configuration without "passcode" withdraws the stored one.
    ReplaceSecret(config->m_csPasscode, qor_rx_child_text(ui, "passcode"));
    // Unlike "passcode" above, these three keep the stored value when the element is missing or
    // empty. The log lines are fixed texts, which keeps the values out of the log.
    struct {
        const char *element;
        CString *field;
        const char *line;
    } secrets[] = {
        {"passcode-hash", &config->m_csPasscodeHash, "disable passcode-hash received.\n"},
        {"uninstall-passwd", &config->m_csUninstallPasswd, "uninstallation passcode received.\n"},
        {"uninstall-passwd-hash", &config->m_csUninstallPasswdHash, "uninstall-passcode-hash received.\n"},
    };
    for (auto &s : secrets) {
        CString text = qor_rx_child_text(ui, s.element);
        if (text.IsEmpty())
            continue;
        CString value = MakeMessageText(text);
        ReplaceSecret(*s.field, value);
        // Both local texts hold the secret, before and after conversion, and are wiped before
        // their memory is released.
        qor_wipe_cstring(value);
        qor_wipe_cstring(text);
        QOR_DEBUG("%s", s.line);
    }
    ReadAgentUiDisplay(ui);
}

void CQorBaseReceiver::ReadAgentUiPages(qor_obj *ui) {
    CQorBaseConfiguration *config = Config();
    // The newer element takes precedence. A missing or empty one empties the page, which lets
    // "help-page" fill it below; "default" is stored literally, and other text is decoded from
    // base64. On a decoding error only the length is logged.
    if (qor_rx_child_has(ui, "help-page-2")) {
        config->m_bHelpPageSet = true;
        CString page = qor_rx_child_text(ui, "help-page-2");
        if (page.IsEmpty())
            config->m_csHelpPage.Empty();
        else if (qor_rx_equals(page, "default"))
            config->m_csHelpPage = page;
        else if (m_pConfigMgr->DecodeBase64String(page, config->m_csHelpPage) < 0)
            QOR_WARN("ProcessConfiguration - help-page-2 (%d characters) is not base64.\n", page.GetLength());
    } else {
        config->m_csHelpPage.Empty();
    }
    // Has to follow the block above, because an empty m_csHelpPage is the sign that "help-page-2"
    // supplied nothing.
    if (qor_rx_child_has(ui, "help-page") && config->m_csHelpPage.IsEmpty()) {
        config->m_bHelpPageSet = true;
        CString page = qor_rx_child_text(ui, "help-page");
        if (qor_rx_equals(page, "default"))
            config->m_csHelpPage = page;
        else if (!page.IsEmpty() && m_pConfigMgr->DecodeBase64String(page, config->m_csHelpPage) < 0)
            QOR_WARN("ProcessConfiguration - help-page (%d characters) is not base64.\n", page.GetLength());
    }

    qor_obj *welcome = qor_obj_get_child(ui, "welcome-page");
    if (welcome && qor_rx_child_has(welcome, "page"))
        (void)m_pConfigMgr->DecodeResponse(qor_rx_child_text(welcome, "page"));
    // Depends on the display element alone, so the page may be shown even if its text was missing.
    // Without a "welcome-page" element the flag is false.
    config->m_bDisplayWelcomePage = welcome && qor_rx_child_text(welcome, "display") == "yes";
}

void CQorBaseReceiver::ReadAgentUiDisplay(qor_obj *ui) {
    CQorBaseConfiguration *config = Config();
    // Anything other than "balloon", including a missing element, selects method 1.
    config->m_nNotificationMethod = qor_rx_child_text(ui, "notification-method") == "balloon" ? 2 : 1;

    // Display switches: presence bit in m_nConfFromPortal, then the flag.
    struct Switch {
        const char *element;
        uint32_t bit;  // 0: no presence bit
        bool *flag;
        int rule;  // 0 exactly "yes", 1 false only for exactly "no", 2 "yes"-ness
        // When false, a missing element leaves the presence bit from an earlier configuration in
        // place.
        bool clearBitWhenMissing;
    };
    // The bits share m_nConfFromPortal with 0x400 and 0x800, which are set elsewhere, so a new row
    // needs an unused one. The rule matters for unexpected text: "maybe" gives false for
    // can-change-portal under rule 0 but true for show-agent-icon under rule 1.
    const Switch switches[] = {
        {"enable-advanced-view", 0x4, &config->m_bEnableAdvancedView, 0, true},
        {"show-agent-icon", 0x8, &config->m_bShowAgentIcon, 1, true},
        {"can-change-portal", 0x20, &config->m_bCanChangePortal, 0, true},
        {"enable-do-not-display-this-welcome-page-again", 0, &config->m_bEnableHideWelcomePage, 1, false},
        {"init-panel", 0x1000, &config->m_bInitPanel, 1, false},
        {"user-input-on-top", 0x8000, &config->m_bUserInputOnTop, 2, false},
    };
    for (const Switch &s : switches) {
        // A missing element never changes the flag itself, so the earlier setting or default stays
        // in force.
        if (!qor_rx_child_has(ui, s.element)) {
            if (s.clearBitWhenMissing)
                config->m_nConfFromPortal &= ~s.bit;
            QOR_DEBUG("%s not found\n", s.element);
            continue;
        }
        CString text = qor_rx_child_text(ui, s.element);
        // A row with bit 0 leaves the mask unchanged here.
        config->m_nConfFromPortal |= s.bit;
        *s.flag = s.rule == 0 ? text == "yes" : (s.rule == 1 ? text != "no" : qor_rx_yes(text));
        QOR_DEBUG("%s = %s\n", s.element, text.GetString());
    }
}
