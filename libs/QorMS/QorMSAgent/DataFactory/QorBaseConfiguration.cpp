/*
 * Keeps the current portal behind the settings lock, escapes text for XML, and packs the record's
 * flags into the words that the cache stores. A portal is checked before it is taken, and the
 * section name built from it decides where per-portal values are read and written. The Build
 * methods set bits that the cache readers test again, so a bit changed on one side must change on
 * the other. Refusal and offer of a disable request both rest on one classification of the
 * override text.
 */
#include "QorBaseConfiguration.h"

#include <cstring>
#include <vector>

#include <unistd.h>

#include <openssl/crypto.h>

#include "QorRegKey.h"
#include "QorStringUtils.h"
#include "QorUserName.h"
#include "qor_debug.h"
#include "qor_util.h"

// Guarded by the settings lock; code that reads it directly must already hold that lock.
CString g_csCurrentPortal;

// The lock has to nest on one thread: LoadWasOnDemand holds it while qor_portal_section takes it
// again.
CQorSettingsLock::CQorSettingsLock() {
    qor_reg_lock();
}

CQorSettingsLock::~CQorSettingsLock() {
    qor_reg_unlock();
}

bool qor_is_valid_portal(const char *portal) {
    if (!portal || portal[0] == '\0')
        return false;
    CString section("Settings\\");
    section += portal;
    return CQorRegKey::IsValidName(section.GetString());
}

bool qor_set_current_portal(const char *portal) {
    // Null and empty skip the check because they clear the portal; the log line gives only the
    // length of a refused text.
    if (portal && portal[0] != '\0' && !qor_is_valid_portal(portal)) {
        QOR_ERROR("Refused portal text of %d characters: it cannot name a settings section\n",
                  static_cast<int>(strlen(portal)));
        return false;
    }
    CQorSettingsLock lock;
    g_csCurrentPortal = portal ? portal : "";
    return true;
}

CString qor_portal_section() {
    CQorSettingsLock lock;
    if (g_csCurrentPortal.IsEmpty())
        return CString("Settings");
    CString section("Settings\\");
    section += g_csCurrentPortal;
    return section;
}

char *qor_xml_escape_all(const char *text, char *out, size_t outSize) {
    if (!out || outSize == 0)
        return nullptr;
    // The library escape covers all but the apostrophe, which is expanded here.
    qor_xml_escape(text, out, outSize);
    size_t len = strlen(out);
    for (size_t i = 0; i < len; i++) {
        if (out[i] != '\'')
            continue;
        // The grown text needs len + 5 characters plus the terminator; if that does not fit, the
        // text is cut before the apostrophe, never inside an entity.
        if (len + 5 >= outSize) {
            out[i] = '\0';
            break;
        }
        // Moves the tail with its terminator: for "a'b", i is 1 and len 3, so two bytes move to
        // index 7, and the scan resumes there at "b".
        memmove(out + i + 6, out + i + 1, len - i);
        memcpy(out + i, "&apos;", 6);
        len += 5;
        i += 5;
    }
    return out;
}

CString qor_xml_escape_all(const char *text) {
    if (!text)
        return CString();
    // Six is the length of the longest entity, so even a text of nothing but quotes fits uncut.
    std::vector<char> buf(strlen(text) * 6 + 1);
    qor_xml_escape_all(text, buf.data(), buf.size());
    CString out(buf.data());
    OPENSSL_cleanse(buf.data(), buf.size());
    return out;
}

CString qor_xml_unescape(const char *text) {
    CString out(text ? text : "");
    out.Replace("&amp;", "&");
    out.Replace("&quot;", "\"");
    out.Replace("&apos;", "'");
    out.Replace("&lt;", "<");
    out.Replace("&gt;", ">");
    return out;
}

CQorBaseConfiguration::CQorBaseConfiguration()
    : m_csUsernameLabel("username"), m_csPasswordLabel("password") {
    // During construction the virtual call runs this class's version, even when a derived class
    // overrides it.
    m_csLoginUser = qor_xml_escape_all(GetCurrentUserName().GetString());
}

CQorBaseConfiguration::~CQorBaseConfiguration() {
    m_csPasscode.Empty();
    m_csUninstallPasswd.Empty();
}

CString CQorBaseConfiguration::GetCurrentUserName() {
    CString name;
    (void)qor_lookup_user_name(geteuid(), name);
    return name;
}

bool CQorBaseConfiguration::LoadWasOnDemand() {
    CQorSettingsLock lock;
    int wasOd;
    {
        CQorRegKey key(kQorRegCompany, kQorRegProduct, qor_portal_section().GetString(), false);
        wasOd = key.GetValueInt("WasOD", -1);
    }
    // The default -1 marks a missing entry, which falls back to the current mode; a stored 0 means
    // false.
    bool result = wasOd < 0 ? m_bOnDemand : wasOd != 0;
    m_bWasOnDemand = result;
    return result;
}

int CQorBaseConfiguration::GetSaveCredentialPolicy() {
    // The first matching bit wins, so QOR_AUTH_SAVE_UNSET overrides the others: 0x90 follows
    // m_bCanSavePassword, although QOR_AUTH_SAVE_NEVER is set too.
    if (m_nAuthTypes & QOR_AUTH_SAVE_UNSET)
        return m_bCanSavePassword ? 1 : 0;
    if (m_nAuthTypes & QOR_AUTH_SAVE_NEVER)
        return 0;
    if (m_nAuthTypes & QOR_AUTH_SAVE_ALL)
        return 1;
    if (m_nAuthTypes & QOR_AUTH_SAVE_USER)
        return 2;
    if (m_nAuthTypes & QOR_AUTH_SAVE_BIO)
        return 3;
    return 1;
}

bool CQorBaseConfiguration::HasNonTwoFactorAuth() {
    return (m_nAuthTypes & QOR_AUTH_2FA_MASK) != QOR_AUTH_2FA_MASK;
}

CQorBaseConfiguration::OverrideKind CQorBaseConfiguration::UserOverrideKind() const {
    const CString &method = m_csAgentUserOverride;
    // Tested first so that a ban beats m_bDisableAllowed; the empty test comes next, so that flag
    // grants nothing before a method is known.
    if (method.Find("disabled") >= 0 || method.CompareNoCase("disabled") == 0)
        return OverrideKind::kForbidden;
    if (method.IsEmpty())
        return OverrideKind::kNoMethod;
    if (m_bDisableAllowed || method.CompareNoCase("allowed") == 0)
        return OverrideKind::kAllowed;
    if (method.Find("comment") >= 0)
        return OverrideKind::kComment;
    if (method.Find("passcode") >= 0)
        return OverrideKind::kPasscode;
    return OverrideKind::kUnanswered;
}

const char *CQorBaseConfiguration::UserOverrideRefusal() const {
    switch (UserOverrideKind()) {
        case OverrideKind::kForbidden:
            return "This command has been disallowed by the administrator. Please contact your IT "
                   "administrator.";
        case OverrideKind::kNoMethod:
            return "Configuration was not downloaded, cannot be disconnected.";
        default:
            // Null is not a grant: kUnanswered ends here too.
            return nullptr;
    }
}

bool CQorBaseConfiguration::UserOverrideOffered() const {
    const OverrideKind kind = UserOverrideKind();
    return kind == OverrideKind::kAllowed || kind == OverrideKind::kComment ||
           kind == OverrideKind::kPasscode;
}

int32_t CQorBaseConfiguration::BuildConfigurations() const {
    int32_t word = 0;
    if (m_bUseSso)
        word |= 0x2;
    if (m_bDisabledState)
        word |= 0x4;
    if (m_bCanSavePassword)
        word |= 0x8 | 0x10;
    // Stored inverted, so a clear bit means allowed. A newly constructed record gives 0x2 | 0x8 |
    // 0x10 = 0x1A.
    if (!m_bAllowCachedPortal)
        word |= 0x40;
    if ((m_nConfFromPortal & 0x400) && m_bCanContinueIfPortalCertInvalid)
        word |= 0x80;
    if (m_bPreLogonThenOnDemand)
        word |= 0x200;
    return word;
}

int32_t CQorBaseConfiguration::BuildConfigurations2() const {
    int32_t word = 0;
    if (m_bRediscoverNetwork)
        word |= 0x1;
    if (m_bResubmitHostInfo)
        word |= 0x2;
    if ((m_nConfFromPortal & 0x4) && m_bEnableAdvancedView)
        word |= 0x4;
    if ((m_nConfFromPortal & 0x8) && m_bShowAgentIcon)
        word |= 0x8;
    // Two bits keep "no" (0x40) apart from "not given by the portal" (neither bit).
    if (m_nConfFromPortal & 0x20)
        word |= m_bCanChangePortal ? 0x20 : 0x40;
    if ((m_nConfFromPortal & 0x1000) && m_bInitPanel)
        word |= 0x1000;
    if ((m_nConfFromPortal & 0x8000) && m_bUserInputOnTop)
        word |= 0x8000;
    return word;
}

int32_t CQorBaseConfiguration::BuildConfigurations3() const {
    return (m_nConfFromPortal3 & 0x1) && m_bDefaultBrowser ? 1 : 0;
}
