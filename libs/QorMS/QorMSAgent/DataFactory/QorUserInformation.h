// CQorUserInformation: the current portal's user with the saved credential. It
// keeps two enciphered user-name/password pairs in fixed buffers: the saved pair,
// which the save-credential policy lets reach "LatestCP" of the per-user file,
// and the backup, which always holds the last credential given so a reconnect
// can reuse it. A clear password exists only inside one operation, in fixed
// buffers wiped before return. One recursive mutex serialises the operations;
// it is taken before the settings lock, never after it.
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "CString.h"
#include "qor_thread.h"

class CQorBaseConfigMgr;

// What the service answered a sign-in request with, as far as a password
// change goes.
enum class QorSignInAnswer {
    PortalAsks,     // the portal's credential prompt (again)
    GatewayAsks,    // a gateway's credential prompt: the portal's step is done
    ChangeTaken,    // a successful change-password-result
    ChangeRefused,  // any other change-password-result
};

// A sign-in request the service has not answered, or a change not yet sent:
// a change's user and new password are enciphered here and wiped on removal.
struct QorSignInRequest {
    QorSignInRequest() = default;
    QorSignInRequest(QorSignInRequest &&other) noexcept { *this = std::move(other); }
    QorSignInRequest &operator=(QorSignInRequest &&other) noexcept;
    QorSignInRequest(const QorSignInRequest &) = delete;
    QorSignInRequest &operator=(const QorSignInRequest &) = delete;
    ~QorSignInRequest() { Wipe(); }
    void Wipe();

    std::vector<unsigned char> pair;  // with its NUL; empty: nothing to keep
    uint32_t ticket = 0;              // 0: a sign-in without a change
    uint32_t link = 0;                // the service link it went out on
    bool gateway = false;
    bool signedIn = false;  // the statuses showed the user signed in as it went out
};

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

    // Password changes (QorUserInformationChanges.cpp, the one place that
    // decides a change was taken). A change is queued with a ticket its
    // request carries; the sender reports each sign-in request as it goes out
    // (ticket 0: one with the saved or a typed password), and the service's
    // answers are matched to those requests in the order it got them. Only
    // the change an answer shows taken replaces the saved password, as a
    // typed password is saved; keep false tracks a change whose password is
    // not the saved one (a gateway's), which then replaces nothing.
    // QueueChange answers 0 when too many changes wait already.
    uint32_t QueueChange(const char *user, const char *newPassword, bool gateway, bool keep);
    void ForgetChange(uint32_t ticket);  // its request was not queued
    void SignInSending(uint32_t ticket);
    void SignInNotSent(uint32_t ticket);  // the send failed: back to waiting
    void SignInAnswered(QorSignInAnswer answer);
    // The client status after each message of the service with status texts.
    void StatusSeen(int32_t clientStatus);
    // The service link went: what was sent on it is never answered. Takes no lock.
    void ServiceLinkLost() { m_nLink.fetch_add(1); }
    size_t ChangesWaiting();  // queued and in flight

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
    // Password changes, under m_mutex.
    void SettleChange(QorSignInRequest &change, bool taken);
    void DropUnanswerable();
    void DropChanges();  // each wipes itself
    std::deque<QorSignInRequest> m_queuedChanges;
    std::deque<QorSignInRequest> m_inFlight;  // in the order sent
    uint32_t m_nLastTicket = 0;
    // Whether the client statuses show the user signed in. Not whether a
    // tunnel stands (CQorBaseStats::TunnelStands): on the internal network a
    // user is signed in with no tunnel, and a reconnecting status that ends
    // the tunnel fact leaves this as it was.
    bool m_bSignedIn = false;
    std::atomic<uint32_t> m_nLink{0};
    CQorBaseConfigMgr *m_pConfigMgr = nullptr;
    CQorUserInformation *m_pUserInfos = nullptr;
    qor_mutex_t m_mutex;

    friend class CQorBaseConfigMgr;
    friend class CQorConfigMgrLinux;
};
