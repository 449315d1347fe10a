// CQorBaseConfigMgr: gathers the agent's configuration at start-up and keeps it
// for the process. It owns the configuration record and the user information,
// reads the machine-wide settings through the agent settings table, decides the
// current portal, writes the pages and the HIP report the GUI shows, builds the
// saved-credential elements of requests and wipes secret copies. The Linux
// subclass CQorConfigMgrLinux is the one the agent creates. One recursive mutex
// guards the path globals and the HIP report; it is taken before the user
// information's mutex and the settings lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CString.h"
#include "qor_thread.h"

class CAgentRegConf;
class CQorBaseConfiguration;
class CQorUserInformation;

// Paths of the pages and the report written for the GUI; "NA" while there is none.
extern CString g_csWelcomePagePath;
extern CString g_csHelpPagePath;
extern CString g_csHipReportPath;

constexpr size_t QOR_PORTAL_FIELD_SIZE = 256;
constexpr size_t QOR_PORTAL_INFO1_SIZE = 80;

struct QorPortalEntry {
    char addr[QOR_PORTAL_FIELD_SIZE];
    char name[QOR_PORTAL_FIELD_SIZE];
    char user[QOR_PORTAL_FIELD_SIZE];
    char info1[QOR_PORTAL_INFO1_SIZE];
    char info2[QOR_PORTAL_FIELD_SIZE];
    QorPortalEntry *next;
};

class CQorBaseConfigMgr {
public:
    CQorBaseConfigMgr();
    virtual ~CQorBaseConfigMgr();
    CQorBaseConfigMgr(const CQorBaseConfigMgr &) = delete;
    CQorBaseConfigMgr &operator=(const CQorBaseConfigMgr &) = delete;

    virtual bool init();
    virtual void ReadHeadlessModeFlag();
    virtual void GetRegistryConfig();
    virtual void Hook1() {}
    virtual void Hook2() {}
    virtual void GetUserAgent();
    virtual void Hook3() {}
    virtual void UpdateOnDemandState();
    virtual bool HookTrue() { return true; }
    virtual void OnUseSsoChanged(bool) {}
    virtual void LoadDisabledState() {}
    virtual void SaveDisabledState() {}
    virtual void WriteHipReport() {}
    virtual int GetSavePasswordMode();
    virtual bool HasNonTwoFactorAuth();
    virtual int HookZero() { return 0; }
    virtual int DecodeResponse(const char *page);
    virtual int DecodeB64Cstr(const char *text, char *out, size_t size);
    virtual int DecodeBase64String(const char *page, CString &out);
    virtual bool SetAuthType(int type);
    virtual bool ResetConfiguration();
    virtual void GetDefaultPortal(CString &portal);
    virtual void WipeString(CString &text, int unused) { (void)text, (void)unused; }
    virtual void WipeStringAt(CString &text, int unused) { (void)text, (void)unused; }
    virtual char GetWipeChar() { return ' '; }
    virtual char GetWipeChar2() { return GetWipeChar(); }
    virtual void GetSavedPasswdAttributes(CString &out) { (void)out; }
    virtual QorPortalEntry *GetPortalList(QorPortalEntry **list);
    virtual void ClearPortalList();
    virtual void RemovePortal(const char *text);
    virtual bool AddPortal(const char *name, const char *addr, const char *user);
    virtual bool HasPortal(const char *addr);
    virtual bool SetPortalInfo(const char *addr, const char *info1, const char *info2);
    virtual void Hook4() {}
    virtual void SetPortalUserName(const char *user);

    void RemoveAuthCookies();
    bool ShouldSplash();
    void Splashed();

    // Decodes a saved pair without the checks of ResolveCacheItemEx; no caller.
    bool ResolveCacheItem(const unsigned char *pair, uint32_t len, char *user, char *password);
    // "username" of the current portal's section into the user information.
    void LoadSavedUserName();

    // The HIP report text, under the manager's lock.
    void SetHipReport(const char *report);
    CString GetHipReport();

    bool m_bCaptivePortal = false;
    bool m_bAllowDismissal = false;
    CString m_csCaptivePortalMsg;
    CString m_csCaptivePortalLoginUrl;
    CString m_csCaptivePortalRedirectedUrl;
    bool m_bNotEnforced = false;
    CString m_csMfaMessage;
    CString m_csMfaAuthUrl;
    CQorUserInformation *m_pUserInfo = nullptr;
    CQorBaseConfiguration *m_pConfig = nullptr;
    CString m_csHipReport;

protected:
    // Creates what is missing and loads it; the Linux init adds the disabled state.
    bool InitSteps(bool loadDisabledState);
    void ApplyRegistryTable();
    void ApplyAuthTypes(CAgentRegConf &table);
    void ApplyUpgradeAndView(CAgentRegConf &table);
    void ApplyDefaultBrowser(CAgentRegConf &table);

    QorPortalEntry *m_pPortals = nullptr;
    qor_mutex_t m_mutex;
};

// Removes every "http://" and "https://" from the text.
CString qor_strip_url_schemes(const char *text);
// Trims blanks, tabs and line feeds, trailing first, then leading.
CString qor_trim_portal_text(const char *text);

// The "saved-user", "saved-passwd" and "portal-2fa" elements for the record's
// save policy; the previous content of out is wiped first.
void qor_build_saved_passwd_attributes(CQorBaseConfiguration *config, const char *user, const char *password,
                                       CString &out);
// Cleanses the whole buffer of the text and leaves it empty.
void qor_wipe_cstring(CString &text);

// Writes the whole text to the file (mode 0600), replacing its content.
[[nodiscard]] bool qor_write_private_file(const char *path, const char *text, size_t len);
