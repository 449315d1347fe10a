// CQorUserInformation: the current portal's user with the saved credential. It
// keeps two enciphered user-name/password pairs in fixed buffers: the saved pair,
// which the save-credential policy lets reach "LatestCP" of the per-user file,
// and the backup, which always holds the last credential given so a reconnect
// can reuse it. A clear password exists only inside one operation, in fixed
// buffers wiped before return. One recursive mutex serialises the operations;
// it is taken before the settings lock, never after it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CString.h"
#include "qor_thread.h"

class CQorBaseConfigMgr;

constexpr size_t QOR_PAIR_SIZE = 2048;
// Longest base64 text of "LatestCP", written and read back with this capacity.
constexpr size_t QOR_LATESTCP_TEXT_SIZE = 2048;

// Joins user, separator and password, enciphers the result; *out is a new
// zero-filled buffer of *outLen + 1 bytes (delete[]), or null with *outLen 0.
void EncodePair(const char *user, const char *password, unsigned char **out, uint32_t *outLen);
// Deciphers a pair into the two zeroed QOR_PAIR_SIZE buffers: 0, or 1 on failure.
int ResolveCacheItemEx(char *user, char *password, const unsigned char *pair, uint32_t len);
// The separator's position in the plain text, or null.
const char *qor_pair_find_separator(const char *plain);

class CQorUserInformation {
public:
    CQorUserInformation();
    virtual ~CQorUserInformation();
    CQorUserInformation(const CQorUserInformation &) = delete;
    CQorUserInformation &operator=(const CQorUserInformation &) = delete;

    virtual void LoadCredential(const char *portal);
    virtual bool GetSavedPassword(CString &password);
    virtual void SavePassword(const char *password);
    virtual void addUserInfo(CQorUserInformation *info);
    virtual void SetConfigMgr(CQorBaseConfigMgr *mgr);
    virtual void clearUserInfos();
    virtual void clear();
    virtual void clearBackup();
    virtual void clearPasswdOnly();
    virtual void decryptBackup(CString &password);
    virtual void clearRegistry();
    virtual void ClearLatestCP();
    virtual void SetCanSavePassword(bool canSave);
    virtual uint32_t encryptPwd(const char *password);
    virtual uint32_t encryptBackup(const char *password);
    virtual void decryptPwd(CString &password);
    virtual void savePasswdToRegistry();
    virtual void retreivePasswdFromRegistry();
    virtual void retreivePredeployedCredential();

    // A password change sent to the service, of the portal or of a gateway:
    // the new password is held enciphered until the service accepts it
    // (Commit, which saves it as a typed password is saved) or refuses it
    // (Drop). A new change replaces it.
    void SetPendingPassword(const char *user, const char *newPassword, bool gateway);
    bool CommitPendingPassword();
    void DropPendingPassword();
    bool HasPendingPassword();
    bool PendingIsGateways();

    // Machine-wide "username" and "password" of "Settings" (headless mode);
    // password gets at most size - 1 bytes and is the caller's to wipe.
    static void ReadPredeployedCredential(CString &user, char *password, size_t size);

    CString GetUserName();
    void SetUserName(const char *user);
    CString GetUserNameType();
    void SetUserNameType(const char *type);
    CString GetPortal();
    uint32_t GetSavedPairLength();
    uint32_t GetBackupLength();

    CQorUserInformation *m_pPrev = nullptr;
    CQorUserInformation *m_pNext = nullptr;

private:
    void SetPair(unsigned char *pair, uint32_t *len, const unsigned char *bytes, uint32_t n);
    void ClearPair(unsigned char *pair, uint32_t *len);
    uint32_t EncryptInto(unsigned char *pair, uint32_t *len, const char *password, const char *logName);
    bool DecryptFrom(const unsigned char *pair, uint32_t len, CString &password, bool keepEmptyUser);
    void WriteBothSections(const char *latestCp, const char *user);
    bool IsHeadless();

    CString m_csPortal;
    CString m_csUserName;
    CString m_csUserNameType;
    unsigned char m_savedPair[QOR_PAIR_SIZE];
    uint32_t m_nSavedPairLen = 0;
    unsigned char m_backup[QOR_PAIR_SIZE];
    uint32_t m_nBackupLen = 0;
    unsigned char m_pending[QOR_PAIR_SIZE];
    uint32_t m_nPendingLen = 0;
    bool m_bPendingGateway = false;
    CQorBaseConfigMgr *m_pConfigMgr = nullptr;
    CQorUserInformation *m_pUserInfos = nullptr;
    qor_mutex_t m_mutex;

    friend class CQorBaseConfigMgr;
    friend class CQorConfigMgrLinux;
};
