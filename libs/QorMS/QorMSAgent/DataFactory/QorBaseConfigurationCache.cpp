// The per-user cache of CQorBaseConfiguration: SaveCacheSettings, Reset and the
// two readers without a caller. Each runs under the settings lock and opens one
// section at a time, so its changes reach the file before the next key loads it.
#include "QorBaseConfiguration.h"

#include "QorRegKey.h"
#include "qor_debug.h"

namespace {

// Also the name qor_portal_section returns while no portal is current, so the per-portal readers
// then work on this section.
const char kGlobal[] = "Settings";
const char kAgent[] = "QorMSAgent";

// The SSL-only selection and the MFA prompt suppression time; a negative
// stored value leaves the current one.
void ReadSelectionTimes(CQorRegKey &key, int32_t &sslOnlySelection, int32_t &mfaSuppressTime) {
    // A missing entry reads as 0 and therefore overwrites the current value; only a stored
    // negative number preserves it.
    int ssl = key.GetValueInt("ssl-only-selection", 0);
    if (ssl >= 0)
        sslOnlySelection = ssl;
    int mfa = key.GetValueInt("mfa-prompt-suppress-time", 0);
    if (mfa >= 0)
        mfaSuppressTime = mfa;
}

}  // namespace

void CQorBaseConfiguration::SaveCacheSettings() {
    QOR_DEBUG("CQorBaseConfiguration : SaveCacheSettings - start\n");
    CQorSettingsLock lock;
    // Comes first because the section name used further down is built from the current portal. An
    // empty portal is taken as well: it clears the current one and is written as an empty
    // "LastUrl".
    bool portalTaken = qor_set_current_portal(m_csPortal.GetString());
    m_bRememberMe = m_bCanSavePassword;
    // Nothing thrown while saving leaves this method. A failure skips the remaining sections,
    // while those already finished stay written, so the cache can end up partly updated.
    try {
        SaveGlobalSection();
        // A refused portal keeps the last good "LastUrl" and gets no section.
        if (portalTaken) {
            CQorRegKey key(kQorRegCompany, kQorRegProduct, kGlobal, false);
            key.SetValueString("LastUrl", m_csPortal.GetString());
        }
        SaveAgentSection();
        // Without the empty test the section name would be plain "Settings", and the portal values
        // would be written over the global ones.
        if (portalTaken && !g_csCurrentPortal.IsEmpty())
            SavePortalSection(qor_portal_section());
    } catch (...) {
        QOR_ERROR("CQorMSAgentApp : save custom state failed\n");
    }
}

// Writes the copy that does not depend on a portal. Reset takes the welcome, log and InitRun
// values from here, and the per-portal ones too while no portal is current.
void CQorBaseConfiguration::SaveGlobalSection() {
    CQorRegKey key(kQorRegCompany, kQorRegProduct, kGlobal, false);
    // A word with its top bit set is stored as a negative number, which ResetPortalWords reads
    // back as 0.
    key.SetValueInt("ConfFromPortal", static_cast<int>(m_nConfFromPortal));
    key.SetValueInt("ConfFromPortal3", static_cast<int>(m_nConfFromPortal3));
    key.SetValueInt("Configurations", BuildConfigurations());
    // Bit 0x800 says the portal supplied the method. Without it the stored text is left as it was,
    // and ResetPortalValues does not read it either.
    if (m_nConfFromPortal & 0x800)
        key.SetValueString("OverrideMethod", m_csAgentUserOverride.GetString());
    key.SetValueInt("HipCheckInterval", m_nHipCheckInterval);
    key.SetValueInt("UserOverrides", m_nUserOverrides);
    key.SetValueBool("DisallowLocalAccess", m_bDisallowLocalAccess);
    key.SetValueInt("DisplayWelcome", m_bDisplayWelcome ? 1 : 0);
    key.SetValueInt("LocalBioEnabled", m_bLocalBioEnabled ? 1 : 0);
    key.SetValueInt("LocalSSLEnabled", m_bLocalSslEnabled ? 1 : 0);
    key.SetValueInt("IncludeDebugLog", m_bIncludeDebugLog ? 1 : 0);
    key.SetValueInt("DiagAndLog", m_bDiagAndLog ? 1 : 0);
    key.SetValueInt("DisplayTrafficBlockingMsg", m_bDisplayTrafficBlockingMsg ? 1 : 0);
    key.SetValueInt("OtherDisableStarted", static_cast<int32_t>(m_nOtherDisableStarted));
    key.SetValueInt("agent-user-override-timeout", m_nAgentUserOverrideTimeout);
    key.SetValueInt("ssl-only-selection", m_nSslOnlySelection);
    key.SetValueInt("mfa-prompt-suppress-time", m_nMfaPromptSuppressTime);
    int32_t word2 = BuildConfigurations2();
    // A zero word is not written, so an earlier "Configurations2" stays in this section;
    // SavePortalSection does store the zero.
    if (word2 != 0)
        key.SetValueInt("Configurations2", word2);
    key.SetValueInt("Configurations3", BuildConfigurations3());
    key.SetValueInt("InitRun", m_bInitRun ? 1 : 0);
}

void CQorBaseConfiguration::SaveAgentSection() {
    CQorRegKey key(kQorRegCompany, kQorRegProduct, kAgent, false);
    key.SetValueInt("Client.DebugLevel", m_nClientDebugLevel);
    key.SetValueInt("Service.DebugLevel", m_nServiceDebugLevel);
    key.SetValueInt("SearchOrder", m_nSearchOrder);
}

// Writes the copy that Reset reads while this portal is current, for example section
// "Settings\portal1" for portal "portal1". The caller must have made the portal current and pass
// its section name.
void CQorBaseConfiguration::SavePortalSection(const CString &section) {
    CQorRegKey key(kQorRegCompany, kQorRegProduct, section.GetString(), false);
    key.SetValueInt("HipCheckInterval", m_nHipCheckInterval);
    key.SetValueInt("UserOverrides", m_nUserOverrides);
    key.SetValueInt("DisplayWelcome", m_bDisplayWelcome ? 1 : 0);
    key.SetValueInt("LocalBioEnabled", m_bLocalBioEnabled ? 1 : 0);
    key.SetValueInt("LocalSSLEnabled", m_bLocalSslEnabled ? 1 : 0);
    key.SetValueInt("DisplayTrafficBlockingMsg", m_bDisplayTrafficBlockingMsg ? 1 : 0);
    if (m_nConfFromPortal & 0x800)
        key.SetValueString("OverrideMethod", m_csAgentUserOverride.GetString());
    key.SetValueInt("ConfFromPortal", static_cast<int>(m_nConfFromPortal));
    key.SetValueInt("Configurations", BuildConfigurations());
    key.SetValueInt("Configurations2", BuildConfigurations2());
    key.SetValueInt("ConfFromPortal3", static_cast<int>(m_nConfFromPortal3));
    key.SetValueInt("Configurations3", BuildConfigurations3());
    // SaveGlobalSection does not store this word, so it is kept per portal only.
    key.SetValueInt("AuthTypes", static_cast<int>(m_nAuthTypes));
    key.SetValueInt("OtherDisableStarted", static_cast<int32_t>(m_nOtherDisableStarted));
    key.SetValueInt("agent-user-override-timeout", m_nAgentUserOverrideTimeout);
    key.SetValueInt("ssl-only-selection", m_nSslOnlySelection);
    key.SetValueInt("mfa-prompt-suppress-time", m_nMfaPromptSuppressTime);
}

// Reloads the record for the portal that is current now; it does not read "LastUrl" itself. The
// order matters: ResetPortalWords must run before ResetPortalValues, which tests the
// m_nConfFromPortal it has loaded. Each helper closes its key before the next one opens, since
// some of them also write.
void CQorBaseConfiguration::Reset() {
    CQorSettingsLock lock;
    m_bRediscoverNetwork = true;
    m_bResubmitHostInfo = true;
    m_bDisplayWelcomePage = true;
    m_bTransparentUpgrade = false;
    m_bStatusReceived = false;
    m_csWelcomePage.Empty();

    ResetDebugLevels();
    CString section = qor_portal_section();
    ResetPortalWords(section);
    // With no stored "WasOD" this returns the present m_bOnDemand, so the mode survives the reset.
    m_bOnDemand = LoadWasOnDemand();
    m_bInitialOnDemand = m_bOnDemand;
    // A portal set in the record but not yet made current is lost here.
    m_csPortal = g_csCurrentPortal;
    ResetPortalValues(section);
    ResetGlobalValues();
    m_csPasswordExpiryMessage.Empty();
}

void CQorBaseConfiguration::ResetDebugLevels() {
    CQorRegKey key(kQorRegCompany, kQorRegProduct, kAgent, false);
    int level = key.GetValueInt("Client.DebugLevel", -1);
    if (level == -1) {
        key.SetValueInt("Service.DebugLevel", g_qor_log_level.load());
        m_nClientDebugLevel = g_qor_log_level.load();
    } else {
        // A stored level is applied to the running process as well as to the record, so logging
        // changes from this point on.
        m_nClientDebugLevel = level;
        g_qor_log_level = level;
    }
    m_nServiceDebugLevel = key.GetValueInt("Service.DebugLevel", 5);
    m_nSearchOrder = key.GetValueInt("Search Order", 1);
    QOR_INFO("Current debug level = %d\n", m_nClientDebugLevel);
}

void CQorBaseConfiguration::ResetPortalWords(const CString &section) {
    CQorRegKey key(kQorRegCompany, kQorRegProduct, section.GetString(), false);
    int conf = key.GetValueInt("ConfFromPortal", 0);
    m_nConfFromPortal = conf < 0 ? 0 : static_cast<uint32_t>(conf);
    // The default -1 cannot be a valid word, so a missing entry keeps the authentication types
    // already in the record.
    int auth = key.GetValueInt("AuthTypes", -1);
    if (auth >= 0)
        m_nAuthTypes = static_cast<uint32_t>(auth);
    m_bRememberMe = true;

    m_nConfigurations = key.GetValueInt("Configurations", -1);
    // Negative means that no word was saved. Only the cached-portal flag is then set, and the
    // other flags keep their values. BuildConfigurations uses no bit above 0x200, so a saved word
    // is never negative.
    if (m_nConfigurations < 0) {
        m_bAllowCachedPortal = true;
    } else {
        // BuildConfigurations sets 0x8 and 0x10 together, and only 0x10 is tested here. A stored
        // 0x1A gives saving allowed, not disabled and cached portal allowed.
        m_bCanSavePassword = (m_nConfigurations & 0x10) != 0;
        m_bDisabled = (m_nConfigurations & 0x4) != 0;
        // Loading can change the file: where saving the password is not allowed, the stored
        // "LatestCP" is blanked.
        if (!(m_nConfigurations & 0x10))
            key.SetValueString("LatestCP", "");
        m_bAllowCachedPortal = (m_nConfigurations & 0x40) == 0;
        // BuildConfigurations writes 0x80 only under this same bit, so without it a clear 0x80
        // means "not given" and must not turn the flag off.
        if (m_nConfFromPortal & 0x400)
            m_bCanContinueIfPortalCertInvalid = (m_nConfigurations & 0x80) != 0;
        m_bPreLogonThenOnDemand = (m_nConfigurations & 0x200) != 0;
    }
    ReadSelectionTimes(key, m_nSslOnlySelection, m_nMfaPromptSuppressTime);
}

void CQorBaseConfiguration::ResetPortalValues(const CString &section) {
    CQorRegKey key(kQorRegCompany, kQorRegProduct, section.GetString(), false);
    int upgrade = key.GetValueInt("UpgradeTimeOut", 0);
    m_nUpgradeTimeOut = upgrade < 0 ? 0 : upgrade;
    m_bDispAllHipNotifications = key.GetValueInt("DispAllHipNotifications", 0) >= 0;
    int hip = key.GetValueInt("HipCheckInterval", 0);
    // Only a stored -1 is replaced by 3600000; a missing entry gives 0, and other values pass
    // unchanged.
    m_nHipCheckInterval = hip == -1 ? 3600000 : hip;
    m_bDisallowLocalAccess = key.GetValueBool("DisallowLocalAccess");
    m_nMaxAgentUserOverrides = 0;
    m_nAgentUserOverrideTimeout = key.GetValueInt("agent-user-override-timeout", 0);
    m_nUserOverrides = key.GetValueInt("UserOverrides", 0);
    m_nOtherDisableStarted = key.GetValueInt("OtherDisableStarted", 0);
    m_bPortalCertVerification = true;
    m_nNotificationMethod = 0;
    // A missing entry reads as -1 and counts as true; only a stored 0 turns the message off.
    m_bDisplayTrafficBlockingMsg = key.GetValueInt("DisplayTrafficBlockingMsg", -1) != 0;
    if (m_nConfFromPortal & 0x800) {
        char method[256];
        key.GetValueString("OverrideMethod", method, sizeof(method));
        // An empty or missing text keeps the method already in the record, because
        // UserOverrideKind would treat an empty one as not downloaded.
        if (method[0] != '\0')
            m_csAgentUserOverride = method;
    }
}

// Reads "Settings" even while a portal is current; the copies of these values that
// SavePortalSection writes are not used here.
void CQorBaseConfiguration::ResetGlobalValues() {
    CQorRegKey key(kQorRegCompany, kQorRegProduct, kGlobal, false);
    int welcome = key.GetValueInt("DisplayWelcome", -1);
    QOR_DEBUG("get DisplayWelcome %d \n", welcome);
    m_bDisplayWelcome = welcome != 0;
    // A missing entry counts as true, although the member itself starts out false.
    m_bInitRun = key.GetValueInt("InitRun", 1) != 0;
    QOR_DEBUG("m_bInitRun is %d \n", m_bInitRun ? 1 : 0);
    m_bLocalBioEnabled = key.GetValueInt("LocalBioEnabled", 0) != 0;
    m_bLocalSslEnabled = key.GetValueInt("LocalSSLEnabled", 0) != 0;
    m_bIncludeDebugLog = key.GetValueInt("IncludeDebugLog", 0) != 0;
    m_bDiagAndLog = key.GetValueInt("DiagAndLog", 0) != 0;
}

// "LastUrl" of "Settings" becomes the record's and the current portal.
void CQorBaseConfiguration::ReadLastUrl() {
    char url[256];
    {
        CQorRegKey key(kQorRegCompany, kQorRegProduct, kGlobal, false);
        key.GetValueString("LastUrl", url, sizeof(url));
    }
    // The empty test is needed because qor_set_current_portal accepts an empty text and would
    // clear the portal. A refused text changes neither value, so the record and the current portal
    // stay in step.
    if (url[0] != '\0' && qor_set_current_portal(url))
        m_csPortal = url;
}

void CQorBaseConfiguration::GetCacheSettings() {
    CQorSettingsLock lock;
    // Must precede qor_portal_section below, since the stored portal decides which section is
    // read.
    ReadLastUrl();
    {
        CQorRegKey key(kQorRegCompany, kQorRegProduct, kGlobal, false);
        m_bInitRun = key.GetValueInt("InitRun", 1) != 0;
        QOR_DEBUG("m_bInitRun is %d \n", m_bInitRun ? 1 : 0);
    }
    CQorRegKey key(kQorRegCompany, kQorRegProduct, qor_portal_section().GetString(), false);
    m_nConfigurations2 = key.GetValueInt("Configurations2", 0);
    int conf = key.GetValueInt("ConfFromPortal", 0);
    m_nConfigurations3 = key.GetValueInt("Configurations3", 0);
    int conf3 = key.GetValueInt("ConfFromPortal3", 0);
    if (conf < 0) {
        if (m_bDefaultBrowser)
            m_nConfigurations3 |= 0x1;
    } else {
        m_nConfFromPortal = 0;
    }
    // A word of 0, missing or stored, leaves the flags as they are. A stored 0x3 turns on both
    // network rediscovery and host info resubmission.
    if (m_nConfigurations2 > 0) {
        int w = m_nConfigurations2;
        m_bRediscoverNetwork = (w & 0x1) != 0;
        m_bResubmitHostInfo = (w & 0x2) != 0;
        if (m_nConfFromPortal & 0x4)
            m_bEnableAdvancedView = (w & 0x4) != 0;
        if (m_nConfFromPortal & 0x8)
            m_bShowAgentIcon = (w & 0x8) != 0;
        if (m_nConfFromPortal & 0x1000)
            m_bInitPanel = (w & 0x1000) != 0;
        if (m_nConfFromPortal & 0x8000)
            m_bUserInputOnTop = (w & 0x8000) != 0;
        if ((m_nConfFromPortal & 0x20) && (w & (0x20 | 0x40)))
            m_bCanChangePortal = (w & 0x20) != 0;
        ReadSelectionTimes(key, m_nSslOnlySelection, m_nMfaPromptSuppressTime);
    }
    // The stored "ConfFromPortal3" decides, not the record's word: with bit 0x1 clear or a
    // negative value, m_bDefaultBrowser stays unchanged.
    if (conf3 > 0 && (conf3 & 0x1))
        m_bDefaultBrowser = (m_nConfigurations3 & 0x1) != 0;
}

// A narrower reader than GetCacheSettings: besides the portal it can change only m_nConfFromPortal
// and m_bUserInputOnTop.
void CQorBaseConfiguration::LoadLastUrl() {
    CQorSettingsLock lock;
    ReadLastUrl();
    CQorRegKey key(kQorRegCompany, kQorRegProduct, qor_portal_section().GetString(), false);
    int word2 = key.GetValueInt("Configurations2", 0);
    int conf = key.GetValueInt("ConfFromPortal", 0);
    // A negative stored word clears the record's word and ends the load before the input flag is
    // considered.
    if (conf < 0) {
        m_nConfFromPortal = 0;
        return;
    }
    // A missing or zero "Configurations2" leaves the flag alone instead of turning it off.
    if (word2 > 0 && (m_nConfFromPortal & 0x8000))
        m_bUserInputOnTop = (word2 & 0x8000) != 0;
}
