/*
 * Chooses the portal, keeps the disabled flag on file, writes decoded pages and reports to the log
 * directory and wipes secret strings. A server page goes through DecodeResponse, which calls
 * DecodeBase64String: the help page is written first, then the welcome page, and global paths tell
 * where each one went. Settings are reached under the settings lock, while the report and page
 * methods hold the manager's own mutex.
 */
#include "QorConfigMgrLinux.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include <openssl/crypto.h>

#include "QorBaseConfiguration.h"
#include "QorRegKey.h"
#include "QorScopedLock.h"
#include "QorStringUtils.h"
#include "QorUserInformation.h"
#include "qor_debug.h"
#include "qor_linux.h"

namespace {

// Seeding on each call would restart rand() and repeat the same letter within one second.
std::once_flag g_wipe_seed_once;

// Nothing is put between directory and name, so callers pass the name with its leading slash.
CString LogDirFile(const char *name) {
    CString path(g_qor_log_dir);
    path += name;
    return path;
}

// A candidate portal that cannot name a section is refused here, with its length.
bool TakePortal(const CString &candidate, CString &portal, const char *source) {
    // An empty candidate just means that the source has no portal, so it is passed over without an
    // error.
    if (candidate.IsEmpty())
        return false;
    if (!qor_is_valid_portal(candidate.GetString())) {
        QOR_ERROR("Refused %s portal text of %d characters: it cannot name a settings section\n", source,
                  candidate.GetLength());
        return false;
    }
    portal = candidate;
    return true;
}

}  // namespace

bool CQorConfigMgrLinux::init() {
    return InitSteps(true);
}

// The cached address is tried first, and one that is refused falls through to the set-up portal.
// If both fail, the caller's string keeps its value.
void CQorConfigMgrLinux::GetDefaultPortal(CString &portal) {
    char lastUrl[256] = {};
    char setup[256] = {};
    {
        // Both values are read under one lock; the inner block closes the per-user key before the
        // machine-wide one opens.
        CQorSettingsLock settings;
        {
            CQorRegKey key(kQorRegCompany, kQorRegProduct, "Settings", false);
            key.GetValueString("LastUrl", lastUrl, sizeof(lastUrl));
        }
        CQorRegKey key(kQorRegCompany, kQorRegProduct, "QorSetup", true);
        key.GetValueString("Portal", setup, sizeof(setup));
    }
    CString user =
        lastUrl[0] != '\0' ? qor_trim_portal_text(qor_strip_url_schemes(lastUrl).GetString()) : CString();
    if (TakePortal(user, portal, "cached"))
        return;
    (void)TakePortal(qor_trim_portal_text(setup), portal, "pre-deployed");
}

void CQorConfigMgrLinux::LoadDisabledState() {
    if (!m_pConfig)
        return;
    int word;
    {
        CQorSettingsLock settings;
        CQorRegKey key(kQorRegCompany, kQorRegProduct, "Settings", false);
        word = key.GetValueInt("Configurations", 0);
    }
    // Bit 0x4 alone carries the state: a word of 5 means disabled, 3 does not, and the default 0
    // leaves the agent enabled.
    m_pConfig->m_bDisabledState = (word & 0x4) != 0;
    m_pConfig->m_bDisabled = m_pConfig->m_bDisabledState;
}

void CQorConfigMgrLinux::SaveDisabledState() {
    if (!m_pConfig)
        return;
    CQorSettingsLock settings;
    CQorRegKey key(kQorRegCompany, kQorRegProduct, "Settings", false);
    // The word is read again under the same lock that covers the write, so its other bits survive:
    // 3 becomes 7 when disabled, and 7 goes back to 3.
    int word = key.GetValueInt("Configurations", 0);
    if (m_pConfig->m_bDisabledState)
        word |= 0x4;
    else
        word &= ~0x4;
    key.SetValueInt("Configurations", word);
}

void CQorConfigMgrLinux::WriteHipReport() {
    CQorScopedLock lock(&m_mutex);
    if (m_csHipReport.IsEmpty())
        return;
    // The global path is set before the write, so it names the file even when the write fails. An
    // empty report changes neither path nor file.
    g_csHipReportPath = LogDirFile("/QorHipReport.xml");
    if (!qor_write_private_file(g_csHipReportPath.GetString(), m_csHipReport.GetString(),
                                static_cast<size_t>(m_csHipReport.GetLength())))
        return;
    QOR_DEBUG("WriteHipReport - hip report was written to %s, length = %d\n", g_csHipReportPath.GetString(),
              m_csHipReport.GetLength());
}

int CQorConfigMgrLinux::DecodeBase64String(const char *page, CString &out) {
    CQorScopedLock lock(&m_mutex);
    // The base class decodes first, and the help page is looked at only afterwards. The result
    // returned is the decoder's; a failed file write does not alter it.
    int rc = CQorBaseConfigMgr::DecodeBase64String(page, out);
    if (!m_pConfig) {
        QOR_DEBUG(
            "CQorConfiMgrLinux::DecodeBase64String - configuration is empty. no file will "
            "be saved.\n");
        return rc;
    }
    if (m_pConfig->m_csHelpPage.IsEmpty()) {
        QOR_DEBUG("CQorConfiMgrLinux::DecodeBase64String help is empty\n");
        // "NA" stands in for a path when there is no page, so an earlier page's path is not kept.
        g_csHelpPagePath = "NA";
        return rc;
    }
    g_csHelpPagePath = LogDirFile("/VqHelp.html");
    (void)qor_write_private_file(g_csHelpPagePath.GetString(), m_pConfig->m_csHelpPage.GetString(),
                                 static_cast<size_t>(m_pConfig->m_csHelpPage.GetLength()));
    return rc;
}

int CQorConfigMgrLinux::DecodeResponse(const char *page) {
    CQorScopedLock lock(&m_mutex);
    CString decoded;
    // This takes m_mutex a second time on the same thread, so the mutex has to stay recursive.
    int rc = DecodeBase64String(page, decoded);
    if (!m_pConfig) {
        QOR_DEBUG(
            "CQorConfiMgrLinux::DecodeResponse - configuration is empty. no file will be "
            "saved.\n");
        return rc;
    }
    m_pConfig->m_csWelcomePage = decoded;
    if (decoded.IsEmpty()) {
        QOR_DEBUG("CQorConfiMgrLinux::DecodeResponse welcome is empty\n");
        g_csWelcomePagePath = "NA";
        return rc;
    }
    g_csWelcomePagePath = LogDirFile("/VqWelcome.html");
    (void)qor_write_private_file(g_csWelcomePagePath.GetString(), decoded.GetString(),
                                 static_cast<size_t>(decoded.GetLength()));
    return rc;
}

char CQorConfigMgrLinux::GetWipeChar() {
    std::call_once(g_wipe_seed_once, [] { srand(static_cast<unsigned>(time(nullptr))); });
    // The remainder is 0 to 25, giving 'a' to 'z': a rand() of 27 leaves 1, which is 'b'.
    return static_cast<char>('a' + rand() % 26);
}

char CQorConfigMgrLinux::GetWipeChar2() {
    return GetWipeChar();
}

// The whole buffer is cleansed first (a wipe the compiler keeps), then the text
// is overwritten three times with letters so its length stays as it was.
void CQorConfigMgrLinux::WipeString(CString &text, int unused) {
    (void)unused;
    if (text.IsEmpty())
        return;
    int len = text.GetLength();
    // Asking for no more than the present capacity avoids a regrown buffer, which could leave the
    // old text behind in the former one.
    char *p = text.GetBuffer(text.GetCapacity() - 1);
    if (!p)
        return;
    // Covers the full capacity, since bytes past the current length may remain from a longer text.
    OPENSSL_cleanse(p, static_cast<size_t>(text.GetCapacity()));
    volatile char *v = p;
    for (int pass = 0; pass < 3; pass++)
        for (int i = 0; i < len; i++)
            v[i] = GetWipeChar();
    text.ReleaseBuffer(len);
}

void CQorConfigMgrLinux::WipeStringAt(CString &text, int unused) {
    (void)unused;
    if (text.IsEmpty())
        return;
    int len = text.GetLength();
    char *p = text.GetBuffer(text.GetCapacity() - 1);
    if (p)
        OPENSSL_cleanse(p, static_cast<size_t>(text.GetCapacity()));
    // The length is given explicitly because the cleansed buffer now starts with a NUL; measuring
    // it would give 0 and leave SetAt no characters to overwrite.
    if (p)
        text.ReleaseBuffer(len);
    for (int pass = 0; pass < 3; pass++)
        for (int i = 0; i < len; i++)
            text.SetAt(i, GetWipeChar());
}
