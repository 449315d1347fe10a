/*
 * Brings up the configuration record and the user information, then serves later calls on them:
 * page decoding, authentication flags, cookie removal, splash state and the HIP report. InitSteps
 * is the central path, and its order counts: the headless flag must be known before the portal is
 * chosen and the registry settings are applied, and the portal before its credential is loaded.
 * Methods that need the record check it for null, so they can be called before init.
 */
#include "QorBaseConfigMgr.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "QorBaseConfiguration.h"
#include "QorClientUtils.h"
#include "QorRegKey.h"
#include "QorScopedLock.h"
#include "QorStringUtils.h"
#include "QorUserInformation.h"
#include "qor_base64.h"
#include "qor_debug.h"
#include "qor_fs.h"
#include "qor_linux.h"

CString g_csWelcomePagePath("NA");
CString g_csHelpPagePath("NA");
CString g_csHipReportPath("NA");

namespace {

bool is_portal_space(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

}  // namespace

CString qor_strip_url_schemes(const char *text) {
    CString out(text ? text : "");
    out.Replace("http://", "");
    out.Replace("https://", "");
    return out;
}

// The end is trimmed first and then bounds the second loop. For text made only of blanks it drops
// to 0, so the result is empty.
CString qor_trim_portal_text(const char *text) {
    if (!text)
        return CString();
    size_t end = strlen(text);
    while (end > 0 && is_portal_space(text[end - 1]))
        end--;
    size_t start = 0;
    while (start < end && is_portal_space(text[start]))
        start++;
    return CString(text + start, static_cast<int>(end - start));
}

// True means that the mode, every write and the close all succeeded. The old content is gone once
// the file is open, so a failure can leave the file empty or partly written.
bool qor_write_private_file(const char *path, const char *text, size_t len) {
    if (!path || !text)
        return false;
    // Only this user's own file, emptied once checked.
    int fd = qor_open_own_file(path, 0, true);
    if (fd < 0) {
        QOR_ERROR("Failed to open %s for writing, error %d\n", path, errno);
        return false;
    }
    // The mode is set before the first byte goes in; if that fails, the loop is skipped and
    // nothing is written.
    bool ok = fchmod(fd, 0600) == 0;
    while (ok && len > 0) {
        // write may take only part of the text, so the loop moves on by n and tries again; an
        // interrupted call is repeated unchanged.
        ssize_t n = write(fd, text, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        text += n;
        len -= static_cast<size_t>(n);
    }
    // close can report a write error that was held back until then, so its result counts too.
    if (close(fd) != 0)
        ok = false;
    if (!ok)
        QOR_ERROR("Failed to write %s, error %d\n", path, errno);
    return ok;
}

CQorBaseConfigMgr::CQorBaseConfigMgr() {
    qor_mutex_init(&m_mutex);
}

CQorBaseConfigMgr::~CQorBaseConfigMgr() {
    // The list goes while the mutex still exists, because ClearPortalList locks it. In a
    // destructor the virtual call reaches this class's version, not an override in a subclass.
    ClearPortalList();
    delete m_pUserInfo;
    m_pUserInfo = nullptr;
    delete m_pConfig;
    m_pConfig = nullptr;
    m_csHipReport.Empty();
    qor_mutex_destroy(&m_mutex);
}

// Can run again on the same manager: the record and the user information are created only when
// missing, while the portal and the settings are read anew.
bool CQorBaseConfigMgr::InitSteps(bool loadDisabledState) {
    CQorScopedLock lock(&m_mutex);
    if (!m_pConfig) {
        m_pConfig = new CQorBaseConfiguration();
        QOR_DEBUG("m_pConfig initialized.\n");
    }
    ReadHeadlessModeFlag();
    // The current portal is the starting value, and GetDefaultPortal replaces it only with one it
    // finds valid. If the setter refuses the result, the current portal is set to empty.
    CString portal = g_csCurrentPortal;
    GetDefaultPortal(portal);
    if (!qor_set_current_portal(portal.GetString()))
        (void)qor_set_current_portal("");
    GetRegistryConfig();
    m_pConfig->Reset();
    // Assigned after Reset, so the record holds the current portal whatever Reset does to the
    // field. RemoveAuthCookies builds its file name from it.
    m_pConfig->m_csPortal = g_csCurrentPortal;
    if (loadDisabledState)
        LoadDisabledState();
    if (!m_pUserInfo) {
        m_pUserInfo = new CQorUserInformation();
        // The back pointer is set before the credential is loaded. A repeated init keeps this
        // object and does not load the credential again.
        m_pUserInfo->m_pConfigMgr = this;
        m_pUserInfo->LoadCredential(g_csCurrentPortal.GetString());
        QOR_DEBUG("m_pUserInfo initialized.\n");
    }
    m_csHipReport.Empty();
    return true;
}

bool CQorBaseConfigMgr::init() {
    return InitSteps(false);
}

void CQorBaseConfigMgr::ReadHeadlessModeFlag() {
    char value[256] = {};
    {
        CQorSettingsLock settings;
        CQorRegKey key(kQorRegCompany, kQorRegProduct, "Settings", true);
        key.GetValueString("head-less", value, sizeof(value));
    }
    // Only the exact text "yes" turns the mode on; "Yes" or an empty value turns it off.
    if (m_pConfig)
        m_pConfig->m_bHeadless = strcmp(value, "yes") == 0;
    QOR_DEBUG("HeadlessMode: %s\n", value);
}

void CQorBaseConfigMgr::GetUserAgent() {
    if (!m_pConfig) {
        QOR_DEBUG("CQorBaseConfigMgr::GetUserAgent - configuration is empty.\n");
        return;
    }
    m_pConfig->m_csUserAgent = qor_get_vq_user_agent();
}

// Records the present on-demand state, in the portal's section and in the record, only when
// UpdateOD is 1. A missing value reads as 0 and changes neither.
void CQorBaseConfigMgr::UpdateOnDemandState() {
    if (!m_pConfig)
        return;
    CQorSettingsLock settings;
    CQorRegKey key(kQorRegCompany, kQorRegProduct, qor_portal_section().GetString(), false);
    if (key.GetValueInt("UpdateOD", 0) == 1) {
        key.SetValueInt("WasOD", m_pConfig->m_bOnDemand ? 1 : 0);
        m_pConfig->m_bWasOnDemand = m_pConfig->m_bOnDemand;
    }
}

// A "never" bit without the "unset" bit gives 0 at once. Otherwise the record's policy decides: 3
// is returned as 256 and other values pass unchanged, so 2 stays 2.
int CQorBaseConfigMgr::GetSavePasswordMode() {
    if (!m_pConfig)
        return 0;
    if (!(m_pConfig->m_nAuthTypes & QOR_AUTH_SAVE_UNSET) && (m_pConfig->m_nAuthTypes & QOR_AUTH_SAVE_NEVER))
        return 0;
    int policy = m_pConfig->GetSaveCredentialPolicy();
    return policy == 3 ? 256 : policy;
}

bool CQorBaseConfigMgr::HasNonTwoFactorAuth() {
    return m_pConfig ? m_pConfig->HasNonTwoFactorAuth() : true;
}

// The page is stored even when decoding fails; it is then the error page that DecodeBase64String
// puts in its place, and the negative result tells the caller.
int CQorBaseConfigMgr::DecodeResponse(const char *page) {
    if (!m_pConfig)
        return -1;
    CString decoded;
    int rc = DecodeBase64String(page, decoded);
    m_pConfig->m_csWelcomePage = decoded;
    return rc;
}

int CQorBaseConfigMgr::DecodeBase64String(const char *page, CString &out) {
    CString text(page ? page : "");
    text.Replace("\n", "");
    int n = text.GetLength();
    // Four characters carry three bytes, and one more byte is for the terminator: 8 characters
    // give 8 * 3 / 4 + 1 = 7. Line feeds are removed beforehand, so they are not counted.
    size_t room = static_cast<size_t>(n) * 3 / 4 + 1;
    std::vector<char> buf(room, 0);
    int rc = n == 0 ? 0 : qor_base64_decode(buf.data(), text.GetString(), n);
    if (rc < 0) {
        QOR_ERROR("Decode string error\n");
        out = "<html>Error decode string!</html>";
        return rc;
    }
    // Keeps the index of the terminator inside the buffer; with room for 7 bytes it is at most 6.
    if (static_cast<size_t>(rc) >= room)
        rc = static_cast<int>(room - 1);
    buf[static_cast<size_t>(rc)] = '\0';
    // Taken as a C string, so a zero byte in the decoded data ends the text early, while the
    // result still counts all decoded bytes.
    out = buf.data();
    return rc;
}

// Fills a caller's fixed buffer and, unlike DecodeBase64String, does not remove line feeds first.
// Once the arguments pass the first check, a failure leaves the buffer all zero.
int CQorBaseConfigMgr::DecodeB64Cstr(const char *text, char *out, size_t size) {
    if (!text || !out || size < 2)
        return -1;
    memset(out, 0, size);
    size_t len = strlen(text);
    // Leaves a byte for the terminator: with a size of 10, 12 characters (9 bytes) pass and 16
    // characters (12 bytes) are refused.
    if (len * 3 / 4 >= size) {
        QOR_ERROR("DecodeB64Cstr - output buffer too small\n");
        return -1;
    }
    int rc = qor_base64_decode_bounded(out, size - 1, text, static_cast<int>(len));
    if (rc < 0) {
        QOR_ERROR("DecodeB64Cstr failed with error=%d\n", rc);
        memset(out, 0, size);
        return rc;
    }
    out[static_cast<size_t>(rc) < size - 1 ? rc : size - 1] = '\0';
    return rc;
}

// Types 4 and 5 set both flags alike, while 6 touches only the second. Any other type sets the
// first flag, leaves the second as it was and turns off resubmitting the host information.
bool CQorBaseConfigMgr::SetAuthType(int type) {
    if (!m_pConfig)
        return false;
    switch (type) {
        case 4:
            m_pConfig->m_bAuthFlag1 = m_pConfig->m_bAuthFlag2 = true;
            break;
        case 5:
            m_pConfig->m_bAuthFlag1 = m_pConfig->m_bAuthFlag2 = false;
            break;
        case 6:
            m_pConfig->m_bAuthFlag2 = true;
            break;
        default:
            m_pConfig->m_bAuthFlag1 = true;
            m_pConfig->m_bResubmitHostInfo = false;
            break;
    }
    return true;
}

// Resets the record in place, so pointers to it stay valid. The portal list and the user
// information are left alone.
bool CQorBaseConfigMgr::ResetConfiguration() {
    CQorScopedLock lock(&m_mutex);
    if (m_pConfig)
        m_pConfig->Reset();
    m_csHipReport.Empty();
    return true;
}

void CQorBaseConfigMgr::SetPortalUserName(const char *user) {
    if (m_pUserInfo)
        m_pUserInfo->SetUserName(user);
}

void CQorBaseConfigMgr::RemoveAuthCookies() {
    if (!m_pConfig || !m_pUserInfo)
        return;
    CString dir(g_qor_log_dir);
    dir += "/";
    CString file = GetPortalUserAuthCookieFileName2(
        m_pConfig->m_csPortal.GetString() ? m_pConfig->m_csPortal.GetString() : "",
        m_pUserInfo->GetUserName().GetString() ? m_pUserInfo->GetUserName().GetString() : "",
        dir.GetString());
    // An empty name means there is no file to look for. A failed unlink is only logged, also when
    // the file did not exist.
    if (file.IsEmpty())
        return;
    QOR_DUMP("RemoveAuthCookies: unlink %s\n", file.GetString());
    if (unlink(file.GetString()) != 0)
        QOR_ERROR("RemoveAuthCookies: Failed to remove %s, error: %s\n", file.GetString(), strerror(errno));
}

// True until Splashed clears m_bInitRun, and also while there is no record.
bool CQorBaseConfigMgr::ShouldSplash() {
    if (!m_pConfig) {
        QOR_DEBUG("CQorBaseConfigMgr::ShouldSplash - configuration not ready. return true.\n");
        return true;
    }
    return m_pConfig->m_bInitRun;
}

void CQorBaseConfigMgr::Splashed() {
    QOR_INFO("CQorBaseConfigMgr::Splashed - splashed called.\n");
    if (!m_pConfig)
        return;
    // Cleared before the save, so that the save sees the new value.
    m_pConfig->m_bInitRun = false;
    m_pConfig->SaveCacheSettings();
}

void CQorBaseConfigMgr::SetHipReport(const char *report) {
    CQorScopedLock lock(&m_mutex);
    m_csHipReport = report ? report : "";
}

CString CQorBaseConfigMgr::GetHipReport() {
    // The returned string is made while the lock is held, so a SetHipReport on another thread
    // cannot change it halfway.
    CQorScopedLock lock(&m_mutex);
    return m_csHipReport;
}
