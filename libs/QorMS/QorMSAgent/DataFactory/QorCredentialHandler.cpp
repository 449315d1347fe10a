/*
 * Keeps the user's credential in memory and decides how much of it may stay. HandleNewCredential
 * stores a portal credential at once and leaves the policy to OnHandlePortalConfigChanged, but
 * asks GetPolicy first for a gateway credential. Passwords go through EncryptInto, which joins
 * them with m_csUserName, so the user name must be set beforehand. decryptPwd reads the main pair,
 * not the backup, and a pair length of zero means there is nothing to read.
 */
#include "QorCredentialHandler.h"

#include <cstring>

#include <openssl/crypto.h>

#include "QorBaseConfigMgr.h"
#include "QorBaseConfiguration.h"
#include "QorClientServices.h"
#include "QorStringUtils.h"
#include "qor_debug.h"

CQorClientAuth::CQorClientAuth(CQorClientServices *client) : m_pClient(client) {
    memset(m_pair, 0, sizeof(m_pair));
    memset(m_backup, 0, sizeof(m_backup));
}

CQorClientAuth::~CQorClientAuth() {
    ClearPairs();
}

CQorBaseConfiguration *CQorClientAuth::Config() {
    CQorBaseConfigMgr *mgr = m_pClient ? m_pClient->GetConfigMgr() : nullptr;
    return mgr ? mgr->m_pConfig : nullptr;
}

// OPENSSL_cleanse is used because the compiler may drop a plain memset of memory that is not read
// again, as in the destructor.
void CQorClientAuth::ClearPairs() {
    OPENSSL_cleanse(m_pair, sizeof(m_pair));
    OPENSSL_cleanse(m_backup, sizeof(m_backup));
    m_nPairLen = 0;
    m_nBackupLen = 0;
}

// The flags are tested in order and the first match decides, so QOR_AUTH_SAVE_UNSET leaves the
// choice to m_bCanSavePassword even when twoFactor is set. With QOR_AUTH_SAVE_BIO, twoFactor gives
// 2; without it the result is 3 on demand and 2 otherwise. No configuration means 0, keep nothing.
int CQorClientAuth::GetPolicy(bool twoFactor) {
    CQorBaseConfiguration *c = Config();
    if (!c)
        return 0;
    uint32_t t = c->m_nAuthTypes;
    if (t & QOR_AUTH_SAVE_UNSET)
        return c->m_bCanSavePassword ? 1 : 0;
    if (t & QOR_AUTH_SAVE_NEVER)
        return 0;
    if (t & QOR_AUTH_SAVE_ALL)
        return twoFactor ? 2 : 1;
    if (t & QOR_AUTH_SAVE_BIO)
        return twoFactor ? 2 : (c->m_bOnDemand ? 3 : 2);
    // This groups as (user flag || twoFactor) ? 2 : 1, so either condition alone rules out keeping
    // the password.
    return (t & QOR_AUTH_SAVE_USER) || twoFactor ? 2 : 1;
}

bool CQorClientAuth::IsGatewayTwoFactor(const char *gateway) {
    CQorBaseConfiguration *c = Config();
    if (!c || !m_pClient)
        return false;
    uint32_t t = c->m_nAuthTypes;
    // Any network type other than "external", an empty one included, counts as internal below. The
    // manual-gateway flag depends on the gateway kind alone and applies on either network.
    bool external = m_pClient->GetLastGatewayNetworkType() == "external";
    int kind = m_pClient->GetGatewayKind(gateway);
    return ((t & QOR_AUTH_AUTO_EXTERNAL_GW_2FA) && external) || ((t & QOR_AUTH_MANUAL_GW_2FA) && kind == 4) ||
           ((t & QOR_AUTH_INTERNAL_GW_2FA) && !external);
}

uint32_t CQorClientAuth::EncryptInto(unsigned char *pair, uint32_t *len, const char *password,
                                     const char *logName) {
    // The old pair is wiped before any check, so an early return leaves an empty pair and not the
    // previous password.
    OPENSSL_cleanse(pair, QOR_PAIR_SIZE);
    *len = 0;
    QOR_DEBUG("CQorClientAuth::%s length %d.\n", logName, password ? static_cast<int>(strlen(password)) : 0);
    if (m_csUserName.IsEmpty()) {
        QOR_DEBUG("CQorClientAuth::%s user is empty.\n", logName);
        return 0;
    }
    // A user name that contains the pair separator is refused, and the pair stays empty.
    if (qor_pair_find_separator(m_csUserName.GetString()))
        return 0;
    unsigned char *result = nullptr;
    uint32_t n = 0;
    EncodePair(m_csUserName.GetString(), password, &result, &n);
    if (result) {
        if (n < QOR_PAIR_SIZE) {
            memcpy(pair, result, n);
            *len = n;
        }
        QOR_DEBUG("CQorClientAuth::%s - len  %d .\n", logName, static_cast<int>(*len));
        // The buffer from EncodePair is owned here; it is wiped, including the byte after the n
        // counted ones, before it is freed.
        OPENSSL_cleanse(result, static_cast<size_t>(n) + 1);
        delete[] result;
    }
    return n;
}

uint32_t CQorClientAuth::encryptPwd(const char *password) {
    return EncryptInto(m_pair, &m_nPairLen, password, "encryptPwd");
}

uint32_t CQorClientAuth::encryptBackup(const char *password) {
    return EncryptInto(m_backup, &m_nBackupLen, password, "encryptBackup");
}

// Emptying the password first means that each early return and a failed decode hand back an empty
// text. On success m_csUserName is also replaced by the name held in the pair, unless that name is
// empty.
void CQorClientAuth::decryptPwd(CString &password) {
    password = "";
    if (m_nPairLen == 0) {
        QOR_DEBUG("CQorClientAuth::decryptPwd - encrypted object is empty.\n");
        return;
    }
    QOR_DEBUG("CQorClientAuth::decryptPwd - len  %d .\n", static_cast<int>(m_nPairLen));
    if (m_nPairLen > QOR_PAIR_SIZE - 2) {
        QOR_DEBUG("CQorClientAuth::decryptPwd - encrypted object is too long  %d .\n",
                  static_cast<int>(m_nPairLen));
        return;
    }
    char user[QOR_PAIR_SIZE] = {};
    char plain[QOR_PAIR_SIZE] = {};
    if (ResolveCacheItemEx(user, plain, m_pair, m_nPairLen) == 0) {
        if (user[0] != '\0')
            m_csUserName = user;
        password = plain;
    } else {
        QOR_DEBUG("CQorClientAuth::cannot decode username pair string\n");
    }
    OPENSSL_cleanse(user, sizeof(user));
    OPENSSL_cleanse(plain, sizeof(plain));
}

void CQorClientAuth::clearPassword() {
    ClearPairs();
    QOR_DEBUG("CQorClientAuth::clearPassword.\n");
}

// An empty gatewayHint marks a portal credential, which is stored whatever the policy and flagged
// as new. With a hint the policy applies at once: 0 drops the credential before any member
// changes, 2 takes over the names without enciphering the password, and 1 or 3 do both.
void CQorClientAuth::HandleNewCredential(const char *authType, const char *user, const char *password,
                                         const char *gatewayHint) {
    const char *type = authType && authType[0] != '\0' ? authType : "regular";
    if (!gatewayHint || gatewayHint[0] == '\0') {
        m_csAuthType = type;
        // The name has to be in place before the two calls below, because EncryptInto pairs the
        // password with m_csUserName.
        m_csUserName = user ? user : "";
        encryptPwd(password);
        encryptBackup(password);
        m_bNewCredential = true;
        return;
    }
    int policy = GetPolicy(IsGatewayTwoFactor(gatewayHint));
    if (policy == 0)
        return;
    m_csPendingAuthType = type;
    m_csPendingUserName = user ? user : "";
    m_csAuthType = m_csSavedAuthType = m_csPendingAuthType;
    m_csUserName = m_csSavedUserName = m_csPendingUserName;
    if (policy != 2) {
        encryptPwd(password);
        encryptBackup(password);
    }
}

// Applies the save policy to the credential already held. Without a configuration the policy is 0,
// so names and pairs are all cleared.
void CQorClientAuth::OnHandlePortalConfigChanged() {
    QOR_DEBUG("CQorClientAuth::OnHandlePortalConfigChanged.\n");
    CQorBaseConfiguration *c = Config();
    bool portal2fa = c && (c->m_nAuthTypes & QOR_AUTH_PORTAL_2FA);
    switch (GetPolicy(portal2fa)) {
        case 0:
            m_csAuthType.Empty();
            m_csUserName.Empty();
            m_csSavedAuthType.Empty();
            m_csSavedUserName.Empty();
            ClearPairs();
            break;
        case 1:
            m_bNewCredential = false;
            // A SAML password is not kept even where the policy allows passwords; the names stay.
            if (m_csAuthType == "saml")
                ClearPairs();
            break;
        case 2:
            ClearPairs();
            break;
        default:
            // Policy 3 keeps the password only when the device is ready and local biometric
            // sign-in is enabled. Otherwise the client is notified and the result is the same as
            // policy 2, user name only.
            if (m_pClient && m_pClient->IsBiometricReady() && c && c->m_bLocalBioEnabled) {
                m_bNewCredential = false;
                break;
            }
            if (m_pClient)
                m_pClient->NotifyUserBioMetricRequired();
            ClearPairs();
            QOR_DEBUG(
                "Biometric sign-in is required, but device is not ready, only save "
                "username.\n");
            break;
    }
}

void CQorClientAuth::OnHandleUserCredential() {
    QOR_ERROR("CQorClientAuth::OnHandleUserCredential Not implemented.\n");
}

void CQorClientAuth::OnHandleInvalidGateway() {
    QOR_ERROR("CQorClientAuth::OnHandleInvalidGateway Not implemented.\n");
}

void CQorClientAuth::OnHandleChallenge() {
    QOR_ERROR("CQorClientAuth::OnHandleChallenge Not implemented.\n");
}

// Sign-out clears both pairs and the current and saved names without asking the save policy.
void CQorClientAuth::HandleUserSignout() {
    QOR_DEBUG("CQorClientAuth::HandleUserSignout.\n");
    ClearPairs();
    m_csAuthType.Empty();
    m_csUserName.Empty();
    m_csSavedAuthType.Empty();
    m_csSavedUserName.Empty();
}

bool CQorClientAuth::HandleRSANewPin() {
    QOR_DEBUG("Not implemented.\n");
    return true;
}

bool CQorClientAuth::HandleRSANewPinless() {
    QOR_DEBUG("Not implemented.\n");
    return true;
}

// Only headless mode reads the predeployed credential; otherwise the HookFalse1 virtual supplies
// the result, false in this class. The password is handed out in plain text, so the caller has to
// wipe it.
bool CQorClientAuth::GetSavedCredential(CString &user, CString &password) {
    CQorBaseConfiguration *c = Config();
    if (!c || !c->m_bHeadless)
        return HookFalse1();
    char secret[QOR_PAIR_SIZE] = {};
    CQorUserInformation::ReadPredeployedCredential(user, secret, sizeof(secret));
    password = secret;
    OPENSSL_cleanse(secret, sizeof(secret));
    QOR_DEBUG("HeadlessMode: read predefined credential, username = %s\n",
              user.IsEmpty() ? "" : user.GetString());
    return true;
}

void CQorClientAuth::GetSavedPasswdAttributes(CString &out) {
    CQorBaseConfiguration *c = Config();
    if (!c) {
        QOR_ERROR("GetSavedPasswdAttributes - did not find configuration object, return.\n");
        return;
    }
    CString user = m_csSavedUserName;
    CString password;
    CString predeployedUser;
    // GetSavedCredential stands first in the condition so that it runs, and fills the password,
    // even when a saved user name exists. The predeployed name is used only if there is no saved
    // one.
    if (GetSavedCredential(predeployedUser, password) && user.IsEmpty())
        user = predeployedUser;
    qor_build_saved_passwd_attributes(c, user.GetString(), password.GetString(), out);
    qor_wipe_cstring(password);
}
