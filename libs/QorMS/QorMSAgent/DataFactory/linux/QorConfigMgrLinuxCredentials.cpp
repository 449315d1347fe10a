// The saved-credential side of CQorConfigMgrLinux: the "saved-user",
// "saved-passwd" and "portal-2fa" request elements, and the client-certificate
// user name. The password is escaped in a fixed buffer and every copy of it is
// wiped; the caller wipes the output text with WipeString.
#include "QorConfigMgrLinux.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <openssl/crypto.h>

#include "QorBaseConfiguration.h"
#include "QorRegKey.h"
#include "QorStringUtils.h"
#include "QorUserInformation.h"
#include "qor_debug.h"

namespace {

// Full sends the name and the password, UserOnly sends the name with an empty password element,
// Empty sends both elements without text, and None leaves both out, so that only portal-2fa is
// written.
enum class SavedForm { Full, UserOnly, Empty, None };

// The unset flag is tested first and hides the policy, leaving m_bCanSavePassword to decide.
// Without the flag, policy 0 gives Empty, 2 gives UserOnly, and a value outside 0 to 2 gives None.
SavedForm ChooseForm(CQorBaseConfiguration *config) {
    if (config->m_nAuthTypes & QOR_AUTH_SAVE_UNSET)
        return config->m_bCanSavePassword ? SavedForm::Full : SavedForm::Empty;
    switch (config->GetSaveCredentialPolicy()) {
        case 0:
            return SavedForm::Empty;
        case 1:
            // Policy 1 sends both values unless portal 2FA is on and HasNonTwoFactorAuth() is
            // false; then the password is held back.
            if ((config->m_nAuthTypes & QOR_AUTH_PORTAL_2FA) && !config->HasNonTwoFactorAuth())
                return SavedForm::UserOnly;
            return SavedForm::Full;
        case 2:
            return SavedForm::UserOnly;
        default:
            return SavedForm::None;
    }
}

}  // namespace

void qor_build_saved_passwd_attributes(CQorBaseConfiguration *config, const char *user, const char *password,
                                       CString &out) {
    if (!config)
        return;
    // An escaped character takes at most six bytes, as the quote entity does, so a 5-character
    // name gets 31 bytes with its NUL. A null argument is sized as empty text.
    const size_t userSize = strlen(user ? user : "") * 6 + 1;
    const size_t pwdSize = strlen(password ? password : "") * 6 + 1;
    std::vector<char> escUser(userSize, 0);
    std::vector<char> escPwd(pwdSize, 0);
    qor_xml_escape_all(user, escUser.data(), userSize);
    qor_xml_escape_all(password, escPwd.data(), pwdSize);

    SavedForm form = ChooseForm(config);
    const char *u = form == SavedForm::Full || form == SavedForm::UserOnly ? escUser.data() : "";
    const char *p = form == SavedForm::Full ? escPwd.data() : "";
    const char *twoFa = (config->m_nAuthTypes & QOR_AUTH_PORTAL_2FA) ? "yes" : "no";

    // One buffer sized up front, so the password is never left in a freed block.
    size_t room = strlen(u) + strlen(p) + 128;
    // Wiped before GetBuffer, since growing the string may release the old block with its text
    // still in it.
    qor_wipe_cstring(out);
    char *buf = out.GetBuffer(static_cast<int>(room));
    if (buf) {
        int n = 0;
        if (form != SavedForm::None)
            n = snprintf(buf, room, "<%s>%s</%s><%s>%s</%s>", "saved-user", u, "saved-user", "saved-passwd",
                         p, "saved-passwd");
        // With None, n is still 0 and portal-2fa starts the text. The tags and the yes or no need
        // at most 82 characters, within the 128 spare.
        if (n >= 0 && static_cast<size_t>(n) < room)
            n += snprintf(buf + n, room - static_cast<size_t>(n), "<%s>%s</%s>", "portal-2fa", twoFa,
                          "portal-2fa");
        // A failed or cut-off format leaves an empty string rather than a broken element.
        out.ReleaseBuffer(n >= 0 && static_cast<size_t>(n) < room ? n : 0);
    }
    OPENSSL_cleanse(escPwd.data(), pwdSize);
}

void qor_wipe_cstring(CString &text) {
    if (text.GetCapacity() <= 0)
        return;
    char *p = text.GetBuffer(text.GetCapacity() - 1);
    if (!p)
        return;
    // The wipe spans the capacity, not the length, so remains of a longer earlier text go too.
    OPENSSL_cleanse(p, static_cast<size_t>(text.GetCapacity()));
    text.ReleaseBuffer(0);
}

void CQorConfigMgrLinux::GetSavedPasswdAttributes(CString &out) {
    if (!m_pUserInfo)
        return;
    CString user = m_pUserInfo->GetUserName();
    CString password;
    m_pUserInfo->GetSavedPassword(password);
    if (!m_pConfig)
        QOR_DEBUG("GetSavedPasswdAttributes - did not find configuration object, return.\n");
    else
        qor_build_saved_passwd_attributes(m_pConfig, user.GetString(), password.GetString(), out);
    WipeString(password, 32);
}

// Acts only for the user name type "cc". The name is written to the settings when the policy is
// not 0, but the in-memory name is replaced either way.
void CQorConfigMgrLinux::SetPortalUserName(const char *user) {
    if (!m_pUserInfo || !m_pConfig)
        return;
    bool canSave = m_pConfig->GetSaveCredentialPolicy() != 0;
    if (m_pUserInfo->GetUserNameType() != "cc")
        return;
    if (canSave) {
        CQorSettingsLock settings;
        CQorRegKey key(kQorRegCompany, kQorRegProduct, qor_portal_section().GetString(), false);
        key.SetValueString("username", user ? user : "");
    }
    m_pUserInfo->SetUserName(user);
}
