// CQorBaseConfiguration: the agent's configuration record, one per process,
// owned by the configuration manager. It holds the effective settings from the
// machine-wide file, the portal's agent configuration and the per-user cache in
// "qorvqa.xml", which Reset reloads and SaveCacheSettings writes. Cache access
// opens one section at a time and runs whole under the process-wide settings
// lock, so two threads never hold unsaved changes of the same file. The record
// has no lock of its own: members are written by the service reader thread and
// read by the interface thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CString.h"
#include "QorRegKey.h"

// Company and product of both settings files.
inline constexpr const char kQorRegCompany[] = QOR_REG_COMPANY;
inline constexpr const char kQorRegProduct[] = QOR_REG_PRODUCT;

// The current portal; names the per-user section "Settings\<portal>".
extern CString g_csCurrentPortal;

// True when "Settings\<portal>" can be a section of the settings files.
[[nodiscard]] bool qor_is_valid_portal(const char *portal);
// Makes the portal current (empty clears it); a text that cannot name a section
// is refused with a log line and the current portal stays. True when taken.
[[nodiscard]] bool qor_set_current_portal(const char *portal);
// "Settings\<portal>", or "Settings" while no portal is current.
CString qor_portal_section();

// Holds the process-wide settings lock for the life of one operation.
class CQorSettingsLock {
public:
    CQorSettingsLock();
    ~CQorSettingsLock();
    CQorSettingsLock(const CQorSettingsLock &) = delete;
    CQorSettingsLock &operator=(const CQorSettingsLock &) = delete;
};

// "&", "<", ">", "'" and '"' as entities into out (cut at outSize - 1).
char *qor_xml_escape_all(const char *text, char *out, size_t outSize);
CString qor_xml_escape_all(const char *text);
// "&amp;", "&quot;", "&apos;", "&lt;" and "&gt;" back to their characters.
CString qor_xml_unescape(const char *text);

// Bits of m_nAuthTypes.
enum : uint32_t {
    QOR_AUTH_PORTAL_2FA = 0x1,
    QOR_AUTH_INTERNAL_GW_2FA = 0x2,
    QOR_AUTH_AUTO_EXTERNAL_GW_2FA = 0x4,
    QOR_AUTH_MANUAL_GW_2FA = 0x8,
    QOR_AUTH_SAVE_NEVER = 0x10,
    QOR_AUTH_SAVE_ALL = 0x20,
    QOR_AUTH_SAVE_USER = 0x40,
    QOR_AUTH_SAVE_UNSET = 0x80,
    QOR_AUTH_SAVE_BIO = 0x100,
    QOR_AUTH_SAVE_MASK = 0x1F0,
    QOR_AUTH_2FA_MASK = 0xF,
};

class CQorBaseConfiguration {
public:
    CQorBaseConfiguration();
    virtual ~CQorBaseConfiguration();
    CQorBaseConfiguration(const CQorBaseConfiguration &) = delete;
    CQorBaseConfiguration &operator=(const CQorBaseConfiguration &) = delete;

    virtual CString GetCurrentUserName();
    virtual void Reset();
    virtual bool LoadWasOnDemand();
    virtual void GetCacheSettings();
    virtual void LoadLastUrl();
    virtual void SaveCacheSettings();
    virtual int GetSaveCredentialPolicy();
    virtual bool HasNonTwoFactorAuth();

    // How a disable request is judged by the override method (and the
    // pre-deployed disable-allowed): the disable handler branches on it, and
    // the GUI's disable-allowed says "yes" exactly for the kinds it grants by.
    // Words match as substrings, case-sensitively ("allowed" and "disabled"
    // also as the whole text in any case).
    enum class OverrideKind {
        kForbidden,   // "disabled" in it: refused
        kNoMethod,    // no method yet: refused
        kAllowed,     // granted without condition
        kComment,     // granted with a reason
        kPasscode,    // granted with the passcode
        kUnanswered,  // any other word: the request gets no reply
    };
    OverrideKind UserOverrideKind() const;
    // Why the override method refuses every disable request, or null.
    const char *UserOverrideRefusal() const;
    // True when a disable request is judged by the method (disable-allowed).
    bool UserOverrideOffered() const;

    int32_t BuildConfigurations() const;
    int32_t BuildConfigurations2() const;
    int32_t BuildConfigurations3() const;

private:
    void ResetDebugLevels();
    void ResetPortalWords(const CString &section);
    void ResetPortalValues(const CString &section);
    void ResetGlobalValues();
    void SaveGlobalSection();
    void SaveAgentSection();
    void SavePortalSection(const CString &section);
    void ReadLastUrl();

public:
    int32_t m_nConfigurations = -1;
    uint32_t m_nConfFromPortal = 0;
    uint32_t m_nConfFromPortal3 = 0;
    bool m_bOnDemand = false;
    bool m_bUseSso = true;
    bool m_bUseSsoPin = false;
    bool m_bDisabled = false;
    bool m_bRememberMe = true;
    bool m_bConditionalConnect = false;
    CString m_csPortal;
    CString m_csHelpPage;
    bool m_bAllowCachedPortal = true;
    bool m_bCanSavePassword = true;
    CString m_csAgentUserOverride;
    bool m_bDisableAllowed = false;
    int32_t m_nMaxAgentUserOverrides = 0;
    int32_t m_nAgentUserOverrideTimeout = 0;
    int32_t m_nUserOverrides = 0;
    int32_t m_nHipCheckInterval = 0;
    bool m_bInitialOnDemand = false;
    bool m_bWasOnDemand = false;
    bool m_bDisabledState = false;
    bool m_bDispAllHipNotifications = true;
    int32_t m_nUpgradeTimeOut = 0;
    bool m_bDisplayWelcome = true;
    bool m_bDisplayTrafficBlockingMsg = true;
    bool m_bRefreshConfig = true;
    int32_t m_nRefreshConfigInterval = 24;
    bool m_bPortalCertVerification = true;
    bool m_bCanContinueIfPortalCertInvalid = true;
    CString m_csLoginUser;
    bool m_bPreLogonThenOnDemand = false;
    CString m_csPasswordExpiryMessage;
    uint32_t m_nAuthTypes = 0;
    bool m_bRediscoverNetwork = true;
    bool m_bResubmitHostInfo = true;
    bool m_bTransparentUpgrade = false;
    bool m_bEnableAdvancedView = true;
    bool m_bDisplayWelcomePage = true;
    CString m_csWelcomePage;
    bool m_bCanPromptUserCredential = true;
    bool m_bShowAgentIcon = true;
    bool m_bCanChangePortal = true;
    bool m_bEnableHideWelcomePage = true;
    bool m_bCollectHipData = true;
    CString m_csAuthenticationMessage;
    bool m_bSaveGatewayPassword = false;
    int32_t m_nClientUpgrade = 0;
    int32_t m_nConfigurations2 = 0;
    int32_t m_nConfigurations3 = 0;
    CString m_csUsernameLabel;
    CString m_csPasswordLabel;
    bool m_bInitPanel = true;
    int32_t m_nClientDebugLevel = 0;
    int32_t m_nServiceDebugLevel = 5;
    int32_t m_nSearchOrder = 1;
    bool m_bTranslateEnterKey = true;
    bool m_bDisallowLocalAccess = false;
    int64_t m_nOtherDisableStarted = 0;
    bool m_bFipsCcMode = false;
    CString m_csUserAgent;
    bool m_bLocalBioEnabled = false;
    bool m_bHeadless = false;
    bool m_bDefaultBrowser = false;
    int32_t m_nSslOnlySelection = 0;
    bool m_bLocalSslEnabled = false;
    int32_t m_nMfaPromptSuppressTime = 0;
    bool m_bInitRun = false;
    bool m_bIncludeDebugLog = false;
    bool m_bDiagAndLog = false;
    bool m_bUserInputOnTop = false;
    bool m_bAllowExtendSession = false;
    bool m_bEnforceCorvane = false;
    bool m_bZoomExcludeAllow = false;
    bool m_bSamlBrowserOrder = true;

    // Filled only by the receiver from service messages.
    bool m_bStatusReceived = false;
    int32_t m_nConnectMode = 0;
    bool m_bDiscoverReady = false;
    bool m_bWkrLog = false;
    CString m_csCcUserName;
    CString m_csSelectedGateway;
    CString m_csPromptMessage;
    bool m_bPasswordEmpty = false;
    bool m_bAuthApi = false;
    bool m_bChangePasswordFailed = false;
    CString m_csChangePasswordUser;
    CString m_csChangePasswordServer;
    CString m_csChangePasswordGateway;
    CString m_csChangePasswordError;
    CString m_csChangePasswordErrorCode;
    int32_t m_nFipsInitStatus = 0;
    CString m_csFailedGatewayName;
    CString m_csFailedGatewayType;
    CString m_csFailedGatewayError;
    int32_t m_nReportStatus = 255;
    int32_t m_nReportProgress = 0;
    CString m_csReportError;
    bool m_bCheckUpdate = false;
    CString m_csDemAgentMsg;
    CString m_csDemAgentVersion;
    CString m_csDemOnOffTime;
    bool m_bDemPortalAdminEnabled = false;
    CString m_csRenameExpireTime;
    CString m_csFailoverAction;
    CString m_csPortalName;
    CString m_csAgentUserOverrideKey;
    CString m_csExtKeyUsageOid;
    bool m_bPortalConfigChanged = false;
    bool m_bHelpPageSet = false;
    bool m_bEnableSignout = false;
    bool m_bQuarantine = false;
    bool m_bUserAcceptTerms = false;
    int32_t m_nNotificationMethod = 0;
    CString m_csUninstall;
    CString m_csChangePasswordMessage;
    CString m_csDisconnectReasons;
    CString m_csPasscode;
    CString m_csPasscodeHash;
    CString m_csUninstallPasswd;
    CString m_csUninstallPasswdHash;

    // Written by SetAuthType of the manager; nothing reads them.
    bool m_bAuthFlag1 = false;
    bool m_bAuthFlag2 = false;
};
