// The pre-deployed side of CQorBaseConfigMgr: the agent settings table applied
// to the record, the base portal choice and the saved-user helpers without a
// caller. The table has no lock of its own; it is loaded and read under the
// settings lock.
#include "QorBaseConfigMgr.h"

#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>

#include "AgentRegConf.h"
#include "QorBaseConfiguration.h"
#include "QorRegKey.h"
#include "QorStringUtils.h"
#include "QorUserInformation.h"
#include "qor_debug.h"
#include "qor_util.h"

namespace {

// Ties a settings key to a bool of the record through a pointer to member, with the rule that
// turns the text into the bool. ApplyFlags walks arrays of these rows, so a new plain flag needs
// just a row.
struct QorFlagRow {
    const char *key;
    bool CQorBaseConfiguration::*member;
    int rule;
};

// Rules: exact "yes"; lower-cased "yes"; not lower-cased "no".
enum { kExactYes, kLowerYes, kLowerNotNo };

// These rows are compared without lower-casing: "yes" gives true, and "Yes" gives false.
const QorFlagRow kFlagsFirst[] = {
    {"use-sso", &CQorBaseConfiguration::m_bUseSso, kExactYes},
    {"use-sso-pin", &CQorBaseConfiguration::m_bUseSsoPin, kExactYes},
    {"can-save-password", &CQorBaseConfiguration::m_bCanSavePassword, kExactYes},
};

// Applied at the end of ApplyUpgradeAndView. The kLowerNotNo rows are on for any text except "no",
// in whatever case it is written.
const QorFlagRow kFlagsAfterUpgrade[] = {
    {"enable-advanced-view", &CQorBaseConfiguration::m_bEnableAdvancedView, kLowerYes},
    {"can-prompt-user-credential", &CQorBaseConfiguration::m_bCanPromptUserCredential, kLowerNotNo},
    {"show-agent-icon", &CQorBaseConfiguration::m_bShowAgentIcon, kLowerYes},
    {"can-change-portal", &CQorBaseConfiguration::m_bCanChangePortal, kLowerYes},
    {"enable-hide-welcome-page", &CQorBaseConfiguration::m_bEnableHideWelcomePage, kLowerNotNo},
    {"collect-hip-data", &CQorBaseConfiguration::m_bCollectHipData, kLowerNotNo},
    {"save-gateway-password", &CQorBaseConfiguration::m_bSaveGatewayPassword, kLowerYes},
    {"init-panel", &CQorBaseConfiguration::m_bInitPanel, kLowerNotNo},
};

// Applied in two parts by ApplyRegistryTable: the first row alone, then the others after the
// zoom-exclude-route-allow key. A row put in front would become the one applied alone.
const QorFlagRow kFlagsLast[] = {
    {"enforce-corvane", &CQorBaseConfiguration::m_bEnforceCorvane, kLowerNotNo},
    {"translate-enter-key", &CQorBaseConfiguration::m_bTranslateEnterKey, kLowerNotNo},
    {"allow-extend-session", &CQorBaseConfiguration::m_bAllowExtendSession, kLowerNotNo},
    {"conditional-connect", &CQorBaseConfiguration::m_bConditionalConnect, kLowerYes},
};

// Chooses the flags whose values ApplyFlags writes to the debug log; the others are applied
// without a line for the value.
bool LoggedKey(const char *key) {
    static const char *const kLogged[] = {"can-prompt-user-credential", "collect-hip-data",
                                          "save-gateway-password", "translate-enter-key"};
    for (const char *k : kLogged)
        if (strcmp(k, key) == 0)
            return true;
    return false;
}

// The effective value, lower-cased when asked; false for a key the table lacks.
bool ReadKey(CAgentRegConf &table, const char *key, char *value, size_t size, bool lower) {
    // Callers reuse one buffer for many keys, so it is emptied first; a missing key then cannot
    // leave the text of the previous one behind.
    value[0] = '\0';
    if (!table.GetValue(key, value, size)) {
        QOR_DEBUG("%s does not exist in registry.\n", key);
        return false;
    }
    if (lower)
        qor_str_tolower(value);
    return true;
}

void ApplyFlags(CAgentRegConf &table, CQorBaseConfiguration *config, const QorFlagRow *rows, size_t count) {
    char value[AGENT_REG_VALUE_SIZE];
    for (size_t i = 0; i < count; i++) {
        const QorFlagRow &row = rows[i];
        // A missing key skips the row, so the member keeps the value it had. Lower-casing is asked
        // for by both rules other than kExactYes.
        if (!ReadKey(table, row.key, value, sizeof(value), row.rule != kExactYes))
            continue;
        if (LoggedKey(row.key))
            QOR_DEBUG("%s = %s\n", row.key, value);
        // For example "NO" is lower-cased to "no" and gives false here, while "maybe" gives true;
        // under kLowerYes both give false.
        if (row.rule == kLowerNotNo)
            config->*row.member = strcmp(value, "no") != 0;
        else
            config->*row.member = strcmp(value, "yes") == 0;
    }
}

// A missing key returns the current value. Text that is present is parsed from its start, so "30s"
// gives 30 and text that does not begin with a number gives 0.
int ReadNumber(CAgentRegConf &table, const char *key, int current) {
    char value[AGENT_REG_VALUE_SIZE];
    if (!ReadKey(table, key, value, sizeof(value), false))
        return current;
    return static_cast<int>(strtol(value, nullptr, 10));
}

}  // namespace

void CQorBaseConfigMgr::GetRegistryConfig() {
    if (!m_pConfig)
        return;
    // Held to the end of the method, because the table is loaded and read under it, and the
    // helpers called from ApplyRegistryTable rely on it too.
    CQorSettingsLock settings;
    ApplyRegistryTable();
    char message[AGENT_REG_VALUE_SIZE] = {};
    {
        CQorRegKey key(kQorRegCompany, kQorRegProduct, "Settings", true);
        key.GetValueString("authentication-message", message, sizeof(message));
    }
    // An empty message leaves the text already in the record.
    if (message[0] != '\0')
        m_pConfig->m_csAuthenticationMessage = message;
    // Comes after the table so that connect-method or show-agent-icon cannot turn these back on.
    // It relies on ReadHeadlessModeFlag having run earlier, as it does in InitSteps.
    if (m_pConfig->m_bHeadless) {
        m_pConfig->m_bOnDemand = false;
        m_pConfig->m_bShowAgentIcon = false;
    }
}

// Loads the table once and passes it to the helpers, so all of them work from the same load. For
// many keys a missing entry keeps the record's value, but the FIPS mode, the certificate rule, the
// save choice and the two-factor bits are settled anew on each run.
void CQorBaseConfigMgr::ApplyRegistryTable() {
    CQorBaseConfiguration *c = m_pConfig;
    CAgentRegConf table(nullptr, false);
    table.LoadAll();
    char value[AGENT_REG_VALUE_SIZE];

    // Only "on-demand" has an effect here; another method or a missing key leaves the flag as it
    // was.
    if (ReadKey(table, "connect-method", value, sizeof(value), false) && strcmp(value, "on-demand") == 0)
        c->m_bOnDemand = true;
    ApplyFlags(table, c, kFlagsFirst, sizeof(kFlagsFirst) / sizeof(kFlagsFirst[0]));
    if (ReadKey(table, "agent-user-override", value, sizeof(value), false))
        c->m_csAgentUserOverride = value;
    if (ReadKey(table, "disable-allowed", value, sizeof(value), false))
        c->m_bDisableAllowed = strcmp(value, "yes") == 0;
    // The present value is passed in as the fallback, so a missing key changes nothing.
    c->m_nMaxAgentUserOverrides = ReadNumber(table, "max-agent-user-overrides", c->m_nMaxAgentUserOverrides);
    c->m_nAgentUserOverrideTimeout =
        ReadNumber(table, "agent-user-override-timeout", c->m_nAgentUserOverrideTimeout);
    if (ReadKey(table, "refresh-config", value, sizeof(value), false))
        c->m_bRefreshConfig = strcmp(value, "yes") == 0;
    c->m_nRefreshConfigInterval = ReadNumber(table, "refresh-config-interval", c->m_nRefreshConfigInterval);

    const char *fipsKey = "fips-cc-mode-enabled";
    bool fips = ReadKey(table, fipsKey, value, sizeof(value), true) && strcmp(value, "yes") == 0;
    // Either key can turn the mode on, and the second is read only when the first did not. With
    // "no" under the first and "yes" under the second the mode is on. The log line names the key
    // that was read last.
    if (!fips) {
        fipsKey = "enable-fips-cc-mode";
        fips = ReadKey(table, fipsKey, value, sizeof(value), true) && strcmp(value, "yes") == 0;
    }
    QOR_DEBUG("%s = %s\n", fipsKey, value);
    c->m_bFipsCcMode = fips;

    // The default is the opposite of the FIPS mode, which must therefore be settled first. Only an
    // exact "yes" or "no" in the table replaces it; any other text keeps the default.
    c->m_bCanContinueIfPortalCertInvalid = !c->m_bFipsCcMode;
    if (ReadKey(table, "can-continue-if-portal-cert-invalid", value, sizeof(value), false)) {
        if (strcmp(value, "no") == 0)
            c->m_bCanContinueIfPortalCertInvalid = false;
        else if (strcmp(value, "yes") == 0)
            c->m_bCanContinueIfPortalCertInvalid = true;
    }
    ApplyAuthTypes(table);
    ApplyUpgradeAndView(table);
    ApplyDefaultBrowser(table);

    if (ReadKey(table, "saml-browser-order", value, sizeof(value), true))
        c->m_bSamlBrowserOrder = strcmp(value, "no") != 0;
    QOR_DEBUG(
        "CQorBaseConfigMgr::GetRegistryConfig() getParamFromList of saml-browser-order "
        "value is %d\n ",
        c->m_bSamlBrowserOrder ? 1 : 0);
    ApplyFlags(table, c, kFlagsLast, 1);
    // This key is compared with "true", unlike the yes and no keys around it.
    if (ReadKey(table, "zoom-exclude-route-allow", value, sizeof(value), true))
        c->m_bZoomExcludeAllow = strcmp(value, "true") == 0;
    QOR_DEBUG(
        "CQorBaseConfigMgr::GetRegistryConfig() getParamFromList of m_bZoomExcludeAllow "
        "value is %d\n ",
        c->m_bZoomExcludeAllow ? 1 : 0);
    // Goes on from the second row; the array has four rows and one is done, so the count is 3.
    ApplyFlags(table, c, kFlagsLast + 1, sizeof(kFlagsLast) / sizeof(kFlagsLast[0]) - 1);
}

void CQorBaseConfigMgr::ApplyAuthTypes(CAgentRegConf &table) {
    CQorBaseConfiguration *c = m_pConfig;
    char value[AGENT_REG_VALUE_SIZE];
    // The old save bits are cleared first, so the choice below replaces an earlier one instead of
    // adding to it.
    c->m_nAuthTypes &= ~static_cast<uint32_t>(QOR_AUTH_SAVE_MASK);
    if (ReadKey(table, "save-user-credentials", value, sizeof(value), false)) {
        QOR_DEBUG("%s = %s\n", "save-user-credentials", value);
        // The digit picks the bit: "2" sets QOR_AUTH_SAVE_USER, for instance. Unknown text such as
        // "7" is treated like a missing key and sets the "unset" bit, with which
        // GetSavePasswordMode goes on to ask the record's policy.
        if (strcmp(value, "0") == 0)
            c->m_nAuthTypes |= QOR_AUTH_SAVE_NEVER;
        else if (strcmp(value, "1") == 0)
            c->m_nAuthTypes |= QOR_AUTH_SAVE_ALL;
        else if (strcmp(value, "2") == 0)
            c->m_nAuthTypes |= QOR_AUTH_SAVE_USER;
        else if (strcmp(value, "3") == 0)
            c->m_nAuthTypes |= QOR_AUTH_SAVE_BIO;
        else
            c->m_nAuthTypes |= QOR_AUTH_SAVE_UNSET;
    } else {
        c->m_nAuthTypes |= QOR_AUTH_SAVE_UNSET;
    }
    static const struct {
        const char *key;
        uint32_t bit;
    } kTwoFactor[] = {
        {"portal-2fa", QOR_AUTH_PORTAL_2FA},
        {"internal-gateway-2fa", QOR_AUTH_INTERNAL_GW_2FA},
        {"auto-discovery-external-gateway-2fa", QOR_AUTH_AUTO_EXTERNAL_GW_2FA},
        {"manual-only-gateway-2fa", QOR_AUTH_MANUAL_GW_2FA},
    };
    for (const auto &row : kTwoFactor) {
        bool on = ReadKey(table, row.key, value, sizeof(value), false);
        if (on)
            QOR_DEBUG("%s = %s\n", row.key, value);
        // Unlike the rows of ApplyFlags, a missing key clears the bit here, so a requirement from
        // an earlier load does not linger.
        if (on && strcmp(value, "yes") == 0)
            c->m_nAuthTypes |= row.bit;
        else
            c->m_nAuthTypes &= ~row.bit;
    }
}

void CQorBaseConfigMgr::ApplyUpgradeAndView(CAgentRegConf &table) {
    CQorBaseConfiguration *c = m_pConfig;
    char value[AGENT_REG_VALUE_SIZE];
    if (ReadKey(table, "rediscover-network", value, sizeof(value), true))
        c->m_bRediscoverNetwork = strcmp(value, "yes") == 0;
    if (ReadKey(table, "resubmit-host-info", value, sizeof(value), true))
        c->m_bResubmitHostInfo = strcmp(value, "yes") == 0;
    if (ReadKey(table, "client-upgrade", value, sizeof(value), true)) {
        // "transparent" is mode 1 and the only one that sets the separate flag. The others clear
        // the flag and take their number from the table below, so "manual" gives 3. Text that is
        // not listed clears the flag but keeps the previous number.
        if (strcmp(value, "transparent") == 0) {
            c->m_bTransparentUpgrade = true;
            c->m_nClientUpgrade = 1;
        } else {
            c->m_bTransparentUpgrade = false;
            static const struct {
                const char *text;
                int mode;
            } kModes[] = {{"prompt", 2}, {"disable", 0}, {"manual", 3}, {"internal", 4}};
            for (const auto &m : kModes)
                if (strcmp(value, m.text) == 0)
                    c->m_nClientUpgrade = m.mode;
        }
    }
    ApplyFlags(table, c, kFlagsAfterUpgrade, sizeof(kFlagsAfterUpgrade) / sizeof(kFlagsAfterUpgrade[0]));
}

void CQorBaseConfigMgr::ApplyDefaultBrowser(CAgentRegConf &table) {
    CQorBaseConfiguration *c = m_pConfig;
    char value[AGENT_REG_VALUE_SIZE];
    if (ReadKey(table, "default-browser", value, sizeof(value), true)) {
        if (strcmp(value, "yes") == 0)
            c->m_bDefaultBrowser = true;
        else if (strcmp(value, "no") == 0)
            c->m_bDefaultBrowser = false;
    }
    QOR_DEBUG(
        "CQorBaseConfigMgr::GetRegistryConfig() getParamFromList of default-browser value "
        "is %d\n ",
        c->m_bDefaultBrowser ? 1 : 0);
    // Once the flag is on there is no need for the cached value; it is read only when the flag is
    // still off.
    if (c->m_bDefaultBrowser)
        return;
    int word3;
    {
        CQorRegKey key(kQorRegCompany, kQorRegProduct, "Settings", false);
        word3 = key.GetValueInt("Configurations3", 0);
    }
    // The lowest bit alone decides: a stored 5 gives true, while 4 or a missing value, read as 0,
    // gives false.
    c->m_bDefaultBrowser = (word3 & 0x1) != 0;
    QOR_DEBUG(
        "CQorBaseConfigMgr::GetRegistryConfig() cached value of default-browser value is "
        "%d \n ",
        c->m_bDefaultBrowser ? 1 : 0);
}

// Reads all its inputs under the settings lock and decides after releasing it. The last used
// portal wins if the user may change portals and it is valid; otherwise the one from the setup is
// tried. If that is not valid either, the argument is left untouched, so the caller keeps the
// portal it passed in.
void CQorBaseConfigMgr::GetDefaultPortal(CString &portal) {
    if (!m_pConfig)
        return;
    CQorBaseConfiguration *c = m_pConfig;
    char setup[256] = {};
    char canChange[AGENT_REG_VALUE_SIZE] = {};
    char lastUrl[256] = {};
    int word2;
    {
        CQorSettingsLock settings;
        {
            CQorRegKey key(kQorRegCompany, kQorRegProduct, "QorSetup", true);
            key.GetValueString("Portal", setup, sizeof(setup));
            // The value is looked up under the lower-case name only when the first name gave
            // nothing.
            if (setup[0] == '\0')
                key.GetValueString("portal", setup, sizeof(setup));
        }
        CAgentRegConf table(nullptr, false);
        table.LoadAll();
        // Read straight from the table because InitSteps calls this method before
        // GetRegistryConfig applies the table to the record.
        table.GetValue("can-change-portal", canChange, sizeof(canChange));
        CQorRegKey key(kQorRegCompany, kQorRegProduct, "Settings", false);
        word2 = key.GetValueInt("Configurations2", 0);
        key.GetValueString("LastUrl", lastUrl, sizeof(lastUrl));
    }
    if (c->m_bHeadless) {
        // Without a user to choose, the last used portal is not considered and the one from the
        // setup is taken.
        c->m_bCanChangePortal = false;
    } else {
        c->m_bCanChangePortal = strcmp(canChange, "no") != 0;
        // A positive word with either bit set overrides the table: 0x20 allows the change, 0x40
        // alone forbids it, and both together (0x60) allow it. With neither bit the table's answer
        // stands.
        if (word2 > 0 && (word2 & (0x20 | 0x40)))
            c->m_bCanChangePortal = (word2 & 0x20) != 0;
    }
    CString chosen;
    if (c->m_bCanChangePortal)
        chosen = qor_trim_portal_text(lastUrl);
    // The check is made on a copy without schemes, since the stored text may still carry one. An
    // empty or invalid last portal falls back to the setup value.
    if (chosen.IsEmpty() || !qor_is_valid_portal(qor_strip_url_schemes(chosen).GetString()))
        chosen = qor_trim_portal_text(setup);
    // Stripped only after trimming, and checked once more, because the text may now be the setup
    // value, which has not been checked yet.
    chosen = qor_strip_url_schemes(chosen.GetString());
    if (!chosen.IsEmpty() && qor_is_valid_portal(chosen.GetString()))
        portal = chosen;
}

bool CQorBaseConfigMgr::ResolveCacheItem(const unsigned char *pair, uint32_t len, char *user,
                                         char *password) {
    if (!pair || len == 0 || !user || !password) {
        QOR_ERROR("ResolveCacheItem - invalid input parameters.\n");
        return false;
    }
    // Bounded all the same: the buffers hold QOR_PAIR_SIZE bytes.
    unsigned char copy[QOR_PAIR_SIZE + 1] = {};
    // A pair of QOR_PAIR_SIZE bytes or more is cut to one byte less. The copy starts out zeroed
    // and is one byte larger than that size, so at least two zero bytes follow the data.
    uint32_t n = len < QOR_PAIR_SIZE ? len : QOR_PAIR_SIZE - 1;
    memcpy(copy, pair, n);
    bool ok = ResolveCacheItemEx(user, password, copy, n) == 0;
    // Wipes the copy of the credentials whether or not the decoding worked. A plain memset on a
    // buffer that is about to go out of scope could be dropped by the compiler.
    OPENSSL_cleanse(copy, sizeof(copy));
    if (!ok)
        QOR_ERROR("ResolveCacheItem - decoded string is not valid.\n");
    return ok;
}

// The settings lock ends with the inner block, so SetUserName runs without it. An empty saved name
// leaves the present user name in place.
void CQorBaseConfigMgr::LoadSavedUserName() {
    char user[255] = {};
    {
        CQorSettingsLock settings;
        CQorRegKey key(kQorRegCompany, kQorRegProduct, qor_portal_section().GetString(), false);
        key.GetValueString("username", user, sizeof(user));
    }
    if (user[0] != '\0' && m_pUserInfo)
        m_pUserInfo->SetUserName(user);
}
