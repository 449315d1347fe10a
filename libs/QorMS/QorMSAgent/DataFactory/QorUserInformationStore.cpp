// The file side of CQorUserInformation: "LatestCP" and "username" in the current
// portal's section and in "Settings", and the pre-deployed headless credential.
// Lock order: the object's mutex, then the settings lock; one key at a time.
#include "QorUserInformation.h"

#include <cstring>

#include <openssl/crypto.h>

#include "QorBaseConfigMgr.h"
#include "QorBaseConfiguration.h"
#include "QorRegKey.h"
#include "QorScopedLock.h"
#include "QorStringUtils.h"
#include "qor_base64.h"
#include "qor_debug.h"

namespace {

// Section that receives a second copy of the credential, whichever portal it was written for.
const char kGlobal[] = "Settings";
const size_t kNameSize = 255;

void WriteCredential(const char *section, const char *latestCp, const char *user) {
    CQorRegKey key(kQorRegCompany, kQorRegProduct, section, false);
    key.SetValueString("LatestCP", latestCp);
    key.SetValueString("username", user);
}

}  // namespace

// The callers hold m_mutex already. One settings lock spans both writes, so another holder of that
// lock can't find one section updated and the other still old.
void CQorUserInformation::WriteBothSections(const char *latestCp, const char *user) {
    CQorSettingsLock lock;
    CString section = qor_portal_section();
    WriteCredential(section.GetString(), latestCp, user);
    // The portal's section can be "Settings" itself; the first write is then enough.
    if (section != kGlobal)
        WriteCredential(kGlobal, latestCp, user);
}

void CQorUserInformation::savePasswdToRegistry() {
    CQorScopedLock lock(&m_mutex);
    QOR_DEBUG("CQorUserInformation::savePasswdToRegistry.\n");
    // Having no pair still leads to a write: the empty "LatestCP" replaces an older stored one,
    // while the user name stays on file.
    if (m_nSavedPairLen == 0) {
        QOR_DEBUG("savePasswd - encrypted password length is empty.\n");
        WriteBothSections("", m_csUserName.GetString());
        return;
    }
    char text[QOR_LATESTCP_TEXT_SIZE] = {};
    // Base64 turns every 3 bytes into 4 characters, so a pair of 1533 bytes gives 2044 characters
    // and fits the 2048-byte buffer with its NUL, while 1534 bytes gives 2048 and leaves no room
    // for one.
    int n = qor_base64_encode_bounded(text, sizeof(text), m_savedPair, static_cast<int>(m_nSavedPairLen));
    if (n < 0) {
        // A cut text could never be read back: the pair is not stored at all.
        QOR_ERROR("modp_b64_encode error = %d\n", n);
        text[0] = '\0';
    } else {
        QOR_DEBUG("modp_b64_encode success. decode length = %d, buffer length = 2048\n", n);
    }
    WriteBothSections(text, m_csUserName.GetString());
    OPENSSL_cleanse(text, sizeof(text));
}

// Reads the portal's section alone, not the copy in "Settings". It replaces only what it finds, so
// LoadCredential empties the name and the pair first to keep nothing of the previous portal.
void CQorUserInformation::retreivePasswdFromRegistry() {
    CQorScopedLock lock(&m_mutex);
    char text[QOR_LATESTCP_TEXT_SIZE] = {};
    char user[kNameSize] = {};
    {
        // The block ends the settings lock before the decoding, which needs only the local copies.
        CQorSettingsLock settings;
        CQorRegKey key(kQorRegCompany, kQorRegProduct, qor_portal_section().GetString(), false);
        key.GetValueString("LatestCP", text, sizeof(text));
        key.GetValueString("username", user, sizeof(user));
    }
    if (text[0] != '\0') {
        unsigned char bytes[QOR_PAIR_SIZE] = {};
        int n = qor_base64_decode_bounded(bytes, sizeof(bytes), text, static_cast<int>(strlen(text)));
        // A result of 0 counts as a failure like a negative one, and the saved pair then stays as
        // it was.
        if (n > 0) {
            QOR_DEBUG("modp_b64_decode success. decode length = %d, buffer length = 2048\n", n);
            if (n > static_cast<int>(QOR_PAIR_SIZE) - 2)
                n = static_cast<int>(QOR_PAIR_SIZE) - 1;
            SetPair(m_savedPair, &m_nSavedPairLen, bytes, static_cast<uint32_t>(n));
        } else {
            QOR_ERROR("modp_b64_decode error = %d\n", n);
        }
        OPENSSL_cleanse(bytes, sizeof(bytes));
        OPENSSL_cleanse(text, sizeof(text));
    }
    if (user[0] != '\0')
        m_csUserName = user;
}

// The password buffer is emptied first, so a caller finds an empty string when no user name is
// deployed; a password without a name is not even read.
void CQorUserInformation::ReadPredeployedCredential(CString &user, char *password, size_t size) {
    if (password && size > 0)
        password[0] = '\0';
    char name[kNameSize] = {};
    CQorSettingsLock settings;
    CQorRegKey key(kQorRegCompany, kQorRegProduct, kGlobal, true);
    key.GetValueString("username", name, sizeof(name));
    user = name;
    if (name[0] != '\0' && password && size > 0)
        key.GetValueString("password", password, size);
}

void CQorUserInformation::retreivePredeployedCredential() {
    CQorScopedLock lock(&m_mutex);
    QOR_DEBUG("CQorUserInformation::retreivePredeployedCredential.\n");
    // A name already set wins over the deployed one. On the LoadCredential path the name has just
    // been emptied, so the deployed credential is looked up there.
    if (m_csUserName.IsEmpty()) {
        CString user;
        char password[QOR_PAIR_SIZE] = {};
        ReadPredeployedCredential(user, password, sizeof(password));
        if (!user.IsEmpty()) {
            // The name goes in before encryptPwd, which is handed the password alone although a
            // pair holds both.
            m_csUserName = user;
            if (password[0] != '\0')
                encryptPwd(password);
        }
        OPENSSL_cleanse(password, sizeof(password));
    }
    QOR_DEBUG("HeadlessMode: load predeployed credential, username = %s\n",
              m_csUserName.IsEmpty() ? "" : m_csUserName.GetString());
    // Last resort: the user name from the portal's per-user section. No password is taken from
    // there, so the saved pair remains unset on this path.
    if (m_csUserName.IsEmpty() && !g_csCurrentPortal.IsEmpty()) {
        char user[kNameSize] = {};
        {
            CQorSettingsLock settings;
            CQorRegKey key(kQorRegCompany, kQorRegProduct, qor_portal_section().GetString(), false);
            key.GetValueString("username", user, sizeof(user));
        }
        if (user[0] != '\0') {
            m_csUserName = user;
            QOR_DEBUG(
                "HeadlessMode: predefined username is empty. last username (%s) will be "
                "used to retrieve cached portal\n",
                user);
        }
    }
}

// The argument is only recorded; the section to read comes from qor_portal_section(), so the
// current portal has to be in place before this call.
void CQorUserInformation::LoadCredential(const char *portal) {
    CQorScopedLock lock(&m_mutex);
    m_csPortal = portal ? portal : "";
    m_csUserName.Empty();
    ClearPair(m_savedPair, &m_nSavedPairLen);
    // An answer to a change sent for the earlier portal would otherwise save that password under
    // the new one.
    DropChanges();
    if (IsHeadless())
        retreivePredeployedCredential();
    else
        retreivePasswdFromRegistry();
    // The backup starts equal to what was loaded, so a reconnect has a credential before one is
    // typed.
    SetPair(m_backup, &m_nBackupLen, m_savedPair, m_nSavedPairLen);
}

void CQorUserInformation::SavePassword(const char *password) {
    CQorScopedLock lock(&m_mutex);
    // The backup is set before the policy is looked at, because it holds the last password even
    // when the policy forbids storing it. Without a configuration this is all that happens.
    encryptBackup(password);
    if (!m_pConfigMgr || !m_pConfigMgr->m_pConfig)
        return;
    // Policies 1 and 3 keep the password, and 2 keeps a pair made with an empty one. Other values,
    // 0 for example, run clear() before making such a pair. The write after the switch then
    // replaces what an earlier policy left on file.
    switch (m_pConfigMgr->m_pConfig->GetSaveCredentialPolicy()) {
        case 1:
        case 3:
            encryptPwd(password);
            break;
        case 2:
            encryptPwd("");
            break;
        default:
            clear();
            encryptPwd("");
            break;
    }
    savePasswdToRegistry();
}

void CQorUserInformation::SetCanSavePassword(bool canSave) {
    CQorScopedLock lock(&m_mutex);
    if (canSave) {
        // The password need not be asked for again: the backup still has it, even if the policy
        // kept it out of the saved pair.
        SetPair(m_savedPair, &m_nSavedPairLen, m_backup, m_nBackupLen);
        savePasswdToRegistry();
        QOR_DEBUG("SetCanSavePassword - saved password from back to registry.\n");
    } else {
        clear();
        clearBackup();
        clearRegistry();
        QOR_DEBUG("SetCanSavePassword - original encryption, backup and regisry all cleared.\n");
    }
}

void CQorUserInformation::clearPasswdOnly() {
    CQorScopedLock lock(&m_mutex);
    QOR_DEBUG("CQorUserInformation::clearPasswdOnly.\n");
    // Unlike clearRegistry, this passes the current user name along, so the next prompt can still
    // offer it.
    WriteBothSections("", m_csUserName.GetString());
    ClearPair(m_savedPair, &m_nSavedPairLen);
    clearBackup();
}

void CQorUserInformation::clearRegistry() {
    CQorScopedLock lock(&m_mutex);
    QOR_DEBUG("CQorUserInformation::clearRegistry.\n");
    WriteBothSections("", "");
}

// Touches the file only: both pairs in memory and the stored user names stay, so the running
// session can still reconnect.
void CQorUserInformation::ClearLatestCP() {
    CQorScopedLock lock(&m_mutex);
    CQorSettingsLock settings;
    CString section = qor_portal_section();
    {
        CQorRegKey key(kQorRegCompany, kQorRegProduct, section.GetString(), false);
        key.SetValueString("LatestCP", "");
    }
    if (section != kGlobal) {
        CQorRegKey key(kQorRegCompany, kQorRegProduct, kGlobal, false);
        key.SetValueString("LatestCP", "");
    }
}
