// CQorClientAuth: keeps the last credential the user gave, with its
// authentication type, and applies the save-credential policy to it. The
// password is held only enciphered, in two fixed pairs built like the saved
// pairs of CQorUserInformation. The agent never creates one; the client's
// member for it stays empty. Not locked: its caller serialises it.
#pragma once

#include <cstdint>

#include "CString.h"
#include "QorUserInformation.h"

class CQorClientServices;
class CQorBaseConfiguration;

class CQorClientAuth {
public:
    explicit CQorClientAuth(CQorClientServices *client);
    virtual ~CQorClientAuth();
    CQorClientAuth(const CQorClientAuth &) = delete;
    CQorClientAuth &operator=(const CQorClientAuth &) = delete;

    virtual void OnHandlePortalConfigChanged();
    virtual void OnHandleUserCredential();
    virtual void OnHandleInvalidGateway();
    virtual void OnHandleChallenge();
    virtual void HandleNewCredential(const char *authType, const char *user, const char *password,
                                     const char *gatewayHint);
    virtual void HandleUserSignout();
    virtual bool HandleRSANewPin();
    virtual bool HandleRSANewPinless();
    virtual void EmptyOperation() {}
    virtual void ResetState() {}
    virtual void RemoveSmartCardPin() {}
    virtual CString *CreateText(const char *text) { return new CString(text ? text : ""); }
    virtual void Hook1() {}
    virtual void Hook2() {}
    virtual void Hook3() {}
    virtual void ClearNewCredentialHook() { m_bNewCredential = false; }
    virtual bool HookFalse1() { return false; }
    virtual bool HookFalse2() { return false; }
    virtual void Hook4() {}

    // 0 keep nothing, 1 user name and password, 2 user name only, 3 user name
    // with biometric sign-in; twoFactor takes the place of portal-2fa.
    int GetPolicy(bool twoFactor);
    [[nodiscard]] bool GetSavedCredential(CString &user, CString &password);
    void GetSavedPasswdAttributes(CString &out);
    uint32_t encryptPwd(const char *password);
    uint32_t encryptBackup(const char *password);
    void decryptPwd(CString &password);
    void clearPassword();

    CString m_csAuthType;
    CString m_csUserName;
    CString m_csPendingAuthType;
    CString m_csPendingUserName;
    CString m_csSavedAuthType;
    CString m_csSavedUserName;
    bool m_bNewCredential = false;

    uint32_t GetSavedPairLength() const { return m_nPairLen; }
    uint32_t GetBackupLength() const { return m_nBackupLen; }

private:
    CQorBaseConfiguration *Config();
    uint32_t EncryptInto(unsigned char *pair, uint32_t *len, const char *password, const char *logName);
    bool IsGatewayTwoFactor(const char *gateway);
    void ClearPairs();

    CQorClientServices *m_pClient;
    unsigned char m_pair[QOR_PAIR_SIZE];
    uint32_t m_nPairLen = 0;
    unsigned char m_backup[QOR_PAIR_SIZE];
    uint32_t m_nBackupLen = 0;
};
