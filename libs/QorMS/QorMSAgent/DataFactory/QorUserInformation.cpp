// The enciphered pairs of CQorUserInformation: building, reading and the
// in-memory operations. The file side is in QorUserInformationStore.cpp.
#include "QorUserInformation.h"

#include <cstring>
#include <new>

#include <openssl/crypto.h>

#include "CTranslate.h"
#include "QorBaseConfigMgr.h"
#include "QorBaseConfiguration.h"
#include "QorScopedLock.h"
#include "QorStringUtils.h"
#include "qor_debug.h"

namespace {

// Fixed for the system: a pair stored by one build reads back only with the same.
const char kSeparator[] =
    "\x1f"
    "QOR-PAIR-SEP"
    "\x1f\x1e\x1d";
// The array's own terminator is left out: 1 + 12 + 3 characters make 16, the distance from the
// start of the separator to the password.
constexpr size_t kSeparatorLen = sizeof(kSeparator) - 1;
static_assert(kSeparatorLen == 16, "the pair separator has 16 characters");

}  // namespace

const char *qor_pair_find_separator(const char *plain) {
    return plain ? strstr(plain, kSeparator) : nullptr;
}

// Joins user, separator and password into one text and enciphers it. On success the caller owns
// *out and must release it with delete[]; on failure *out is null and *outLen is 0. A null user or
// password is stored as an empty text.
void EncodePair(const char *user, const char *password, unsigned char **out, uint32_t *outLen) {
    if (!out || !outLen)
        return;
    *out = nullptr;
    *outLen = 0;
    char plain[QOR_PAIR_SIZE] = {};
    strlcpy(plain, user ? user : "", sizeof(plain));
    strlcat(plain, kSeparator, sizeof(plain));
    strlcat(plain, password ? password : "", sizeof(plain));
    int plainLen = static_cast<int>(strlen(plain));

    unsigned char cipher[QOR_PAIR_SIZE + 1] = {};
    int cipherLen = 0;
    CTranslate translate;
    bool ok = CTranslate::CipherLength(plainLen) <= static_cast<int>(QOR_PAIR_SIZE) &&
              translate.enc(plain, plainLen, cipher, sizeof(cipher), &cipherLen) == 0;
    // The readable pair is wiped before the result is examined, so the failure path leaves no copy
    // of it on the stack.
    OPENSSL_cleanse(plain, sizeof(plain));
    if (!ok) {
        QOR_ERROR("EncodePair - encode the pair failed\n");
        return;
    }
    // The extra zero byte is not counted in *outLen, but ResolveCacheItemEx insists on finding it
    // right after the cipher bytes.
    auto *result = new (std::nothrow) unsigned char[static_cast<size_t>(cipherLen) + 1]();
    if (result) {
        memcpy(result, cipher, static_cast<size_t>(cipherLen));
        *out = result;
        *outLen = static_cast<uint32_t>(cipherLen);
    }
    OPENSSL_cleanse(cipher, sizeof(cipher));
}

// Reverses EncodePair: 0 on success, 1 on failure with user and password untouched. Both buffers
// must hold QOR_PAIR_SIZE bytes, and pair must be readable for len + 1 bytes because the
// terminator is checked.
int ResolveCacheItemEx(char *user, char *password, const unsigned char *pair, uint32_t len) {
    if (!user || !password || !pair || len == 0)
        return 1;
    if (len >= QOR_PAIR_SIZE) {
        QOR_DEBUG("ResolveCacheItemEx lpStr is too long %d \n", static_cast<int>(len));
        return 1;
    }
    if (pair[len] != 0) {
        QOR_DEBUG("ResolveCacheItemEx lpStr is not null ended .\n");
        return 1;
    }
    char plain[QOR_PAIR_SIZE] = {};
    int plainLen = 0;
    CTranslate translate;
    QOR_DUMP("ResolveCacheItemEx dwLen %d \n", static_cast<int>(len));
    int rc = translate.dec(pair, static_cast<int>(len), plain, sizeof(plain) - 1, &plainLen);
    // A failed call may leave any length behind, so it is reset to keep the terminator written
    // next inside plain.
    if (rc != 0 || plainLen < 0)
        plainLen = 0;
    plain[plainLen] = '\0';
    QOR_DUMP("ResolveCacheItemEx dec len %d \n", plainLen);
    // The separator also serves as the check that deciphering worked: bytes that do not contain it
    // are rejected as not being a pair.
    const char *sep = rc == 0 ? qor_pair_find_separator(plain) : nullptr;
    if (!sep) {
        QOR_DEBUG("resolveCacheItem - failed. did not find the key.\n");
        OPENSSL_cleanse(plain, sizeof(plain));
        return 1;
    }
    // The first separator splits the text. For user "ann" and password "pw", userLen is 3 and the
    // password starts at 3 + 16 = 19. A separator inside the password does no harm, but one inside
    // the user name would split too early, which is why EncryptInto refuses such names.
    size_t userLen = static_cast<size_t>(sep - plain);
    memcpy(user, plain, userLen);
    user[userLen] = '\0';
    strlcpy(password, sep + kSeparatorLen, QOR_PAIR_SIZE);
    OPENSSL_cleanse(plain, sizeof(plain));
    return 0;
}

CQorUserInformation::CQorUserInformation() {
    memset(m_savedPair, 0, sizeof(m_savedPair));
    memset(m_backup, 0, sizeof(m_backup));
    qor_mutex_init(&m_mutex);
}

CQorUserInformation::~CQorUserInformation() {
    // This takes the lock, so it must come before the mutex is destroyed.
    clearUserInfos();
    OPENSSL_cleanse(m_savedPair, sizeof(m_savedPair));
    OPENSSL_cleanse(m_backup, sizeof(m_backup));
    qor_mutex_destroy(&m_mutex);
}

// Replaces a stored pair. The old bytes are wiped first, so bytes must not point into pair itself.
// Empty input, or input that leaves no room for the terminator, ends with an empty pair.
void CQorUserInformation::SetPair(unsigned char *pair, uint32_t *len, const unsigned char *bytes,
                                  uint32_t n) {
    ClearPair(pair, len);
    if (!bytes || n == 0 || n >= QOR_PAIR_SIZE)
        return;
    memcpy(pair, bytes, n);
    pair[n] = 0;
    *len = n;
}

// Wipes the full buffer, not just the used part; a length of 0 is what marks a pair as absent.
void CQorUserInformation::ClearPair(unsigned char *pair, uint32_t *len) {
    OPENSSL_cleanse(pair, QOR_PAIR_SIZE);
    *len = 0;
}

// Shared by both pairs; the caller holds the lock. The user name comes from m_csUserName, so it
// has to be set first: without one the pair is cleared and 0 is returned.
uint32_t CQorUserInformation::EncryptInto(unsigned char *pair, uint32_t *len, const char *password,
                                          const char *logName) {
    if (m_csUserName.IsEmpty()) {
        if (pair == m_backup)
            QOR_DEBUG("CQorUserInformation::encryptBackup user is empty \n");
        else
            QOR_DEBUG("CQorUserInformation::encryptPwd user is empty.\n");
        ClearPair(pair, len);
        return 0;
    }
    if (qor_pair_find_separator(m_csUserName.GetString())) {
        QOR_ERROR("CQorUserInformation::%s user name holds the pair separator; not kept\n", logName);
        ClearPair(pair, len);
        return 0;
    }
    unsigned char *result = nullptr;
    uint32_t n = 0;
    EncodePair(m_csUserName.GetString(), password, &result, &n);
    if (result) {
        SetPair(pair, len, result, n);
        QOR_DEBUG("CQorUserInformation::%s - len  %d .\n", logName, static_cast<int>(*len));
        // The count includes the terminator byte that EncodePair adds after the n cipher bytes.
        OPENSSL_cleanse(result, static_cast<size_t>(n) + 1);
        delete[] result;
    }
    return n;
}

uint32_t CQorUserInformation::encryptPwd(const char *password) {
    CQorScopedLock lock(&m_mutex);
    QOR_DEBUG("CQorUserInformation::encryptPwd length %d.\n",
              password ? static_cast<int>(strlen(password)) : 0);
    uint32_t n = EncryptInto(m_savedPair, &m_nSavedPairLen, password, "encryptPwd");
    QOR_DEBUG("CQorUserInformation::encryptPwd - dwl  %d .\n", static_cast<int>(n));
    return n;
}

uint32_t CQorUserInformation::encryptBackup(const char *password) {
    CQorScopedLock lock(&m_mutex);
    return EncryptInto(m_backup, &m_nBackupLen, password, "encryptBackup");
}

// Called with the lock held. Besides the password it restores the user name stored in the pair, so
// reading a password can change m_csUserName. On failure the name is kept and the password becomes
// empty.
bool CQorUserInformation::DecryptFrom(const unsigned char *pair, uint32_t len, CString &password,
                                      bool keepEmptyUser) {
    char user[QOR_PAIR_SIZE] = {};
    char plain[QOR_PAIR_SIZE] = {};
    bool ok = ResolveCacheItemEx(user, plain, pair, len) == 0;
    if (ok) {
        if (user[0] != '\0' || keepEmptyUser)
            m_csUserName = user;
        password = plain;
    } else {
        QOR_DEBUG("cannot decode username pair string\n");
        password = "";
    }
    OPENSSL_cleanse(user, sizeof(user));
    OPENSSL_cleanse(plain, sizeof(plain));
    return ok;
}

void CQorUserInformation::decryptPwd(CString &password) {
    CQorScopedLock lock(&m_mutex);
    if (m_nSavedPairLen == 0) {
        QOR_DEBUG("decryptPwd - encrypted object is empty.\n");
        password = "";
        return;
    }
    QOR_DEBUG("decryptPwd - len  %d .\n", static_cast<int>(m_nSavedPairLen));
    if (m_nSavedPairLen > QOR_PAIR_SIZE - 2) {
        QOR_DEBUG("decryptPwd - encrypted object is too long  %d .\n", static_cast<int>(m_nSavedPairLen));
        password = "";
        return;
    }
    // With false, a pair that holds an empty user leaves the current name in place; decryptBackup
    // passes true and takes over even an empty name.
    DecryptFrom(m_savedPair, m_nSavedPairLen, password, false);
}

void CQorUserInformation::decryptBackup(CString &password) {
    CQorScopedLock lock(&m_mutex);
    if (m_nBackupLen == 0) {
        QOR_DEBUG("decryptPwd - back up encrypted object is empty.\n");
        password = "";
        return;
    }
    DecryptFrom(m_backup, m_nBackupLen, password, true);
}

// The result is true even when nothing is stored or deciphering fails, so a caller has to look at
// the password text itself.
bool CQorUserInformation::GetSavedPassword(CString &password) {
    decryptPwd(password);
    return true;
}

// Forgets the name, its type and the saved pair, while the portal stays and is used in the log
// line. The backup pair has its own clearBackup.
void CQorUserInformation::clear() {
    CQorScopedLock lock(&m_mutex);
    m_csUserName.Empty();
    m_csUserNameType.Empty();
    ClearPair(m_savedPair, &m_nSavedPairLen);
    DropChanges();
    QOR_DEBUG(
        "CQorUserInformation::clear - user information for portal %s were all cleared "
        "include encrypted info.\n",
        m_csPortal.GetString() ? m_csPortal.GetString() : "");
}

void CQorUserInformation::clearBackup() {
    CQorScopedLock lock(&m_mutex);
    ClearPair(m_backup, &m_nBackupLen);
    QOR_DEBUG("CQorUserInformation::clearBackup - backup EP cleared.\n");
}

// Puts info at the head of the chain and takes ownership, since clearUserInfos deletes it. It must
// come from new and must not be in a chain already: both links are overwritten, and adding the
// head twice would make it point to itself.
void CQorUserInformation::addUserInfo(CQorUserInformation *info) {
    CQorScopedLock lock(&m_mutex);
    if (!info) {
        QOR_DEBUG("addUserInfo - user information is empty.\n");
        return;
    }
    info->m_pPrev = nullptr;
    info->m_pNext = m_pUserInfos;
    if (m_pUserInfos)
        m_pUserInfos->m_pPrev = info;
    m_pUserInfos = info;
}

void CQorUserInformation::clearUserInfos() {
    CQorScopedLock lock(&m_mutex);
    // The chain is detached before anything is deleted, and next is read before its entry goes.
    // Each entry's destructor runs this same method on its own chain, so nested entries are
    // released too.
    CQorUserInformation *p = m_pUserInfos;
    m_pUserInfos = nullptr;
    while (p) {
        CQorUserInformation *next = p->m_pNext;
        delete p;
        p = next;
    }
    QOR_DEBUG("clearUserInfo - all user information object cleared.\n");
}

// The pointer is stored as given and IsHeadless follows it later, so the manager must stay alive
// as long as it is set here.
void CQorUserInformation::SetConfigMgr(CQorBaseConfigMgr *mgr) {
    CQorScopedLock lock(&m_mutex);
    m_pConfigMgr = mgr;
}

bool CQorUserInformation::IsHeadless() {
    // A missing manager or configuration counts as not headless.
    return m_pConfigMgr && m_pConfigMgr->m_pConfig && m_pConfigMgr->m_pConfig->m_bHeadless;
}

CString CQorUserInformation::GetUserName() {
    CQorScopedLock lock(&m_mutex);
    return m_csUserName;
}

// Changes the name only, not the stored pairs. If "ann" was enciphered and the name is then set to
// "bob", the next successful decryptPwd brings "ann" back; encryptPwd has to run again to store
// the new name.
void CQorUserInformation::SetUserName(const char *user) {
    CQorScopedLock lock(&m_mutex);
    m_csUserName = user ? user : "";
}

CString CQorUserInformation::GetUserNameType() {
    CQorScopedLock lock(&m_mutex);
    return m_csUserNameType;
}

void CQorUserInformation::SetUserNameType(const char *type) {
    CQorScopedLock lock(&m_mutex);
    m_csUserNameType = type ? type : "";
}

CString CQorUserInformation::GetPortal() {
    CQorScopedLock lock(&m_mutex);
    return m_csPortal;
}

// Counts the cipher bytes without their terminator; 0 means that no password pair is kept.
uint32_t CQorUserInformation::GetSavedPairLength() {
    CQorScopedLock lock(&m_mutex);
    return m_nSavedPairLen;
}

uint32_t CQorUserInformation::GetBackupLength() {
    CQorScopedLock lock(&m_mutex);
    return m_nBackupLen;
}
