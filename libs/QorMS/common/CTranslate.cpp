/*
 * Enciphers and deciphers byte buffers, either raw or as base64 text. The base64 methods check
 * sizes, take a scratch buffer and go through enc or dec, which pass straight to enc_safe and
 * dec_safe. Those two lock the object, make a fresh OpenSSL context, derive the key from the
 * stored passphrase and leave the cleanup to CallGuard. The passphrase and m_ctx are shared by the
 * calls on one object, so both are used under its mutex. Data can be deciphered only with the
 * passphrase that was set when it was enciphered.
 */
#include "CTranslate.h"

#include <cstring>
#include <new>

#include <openssl/crypto.h>

#include "qor_base64.h"
#include "QorCipherInternal.h"
#include "qor_cipher_keys.h"
#include "qor_debug.h"
#include "qor_md5.h"

// sizeof counts the literal's NUL, hence the minus one. A build value of another length stops
// compilation here.
static_assert(sizeof(QOR_CIPHER_PASSPHRASE) - 1 == 16, "the payload cipher passphrase has 16 characters");

namespace {

constexpr int kKeyLength = qor_cipher::kKeyLength;

// Unlocks, frees the call's context and wipes the key on every way out of enc_safe/dec_safe.
struct CallGuard {
    // The guard points at the caller's variables and owns none of them; ctx is a double pointer so
    // that m_ctx itself can be set to null.
    qor_mutex_t *mutex;
    EVP_CIPHER_CTX **ctx;
    unsigned char *key;
    // The unlock comes last because m_ctx belongs to the object: once the mutex is free, another
    // thread may store its own context there. A null context, left by a failed allocation, is
    // accepted by the free call.
    ~CallGuard() {
        OPENSSL_cleanse(key, kKeyLength);
        EVP_CIPHER_CTX_free(*ctx);
        *ctx = nullptr;
        qor_mutex_unlock(mutex);
    }
};

}  // namespace

// The mutex must exist before SetPassphrase, which locks it.
CTranslate::CTranslate() {
    memset(m_iv, 0, sizeof(m_iv));
    qor_mutex_init(&m_mutex);
    SetPassphrase(QOR_CIPHER_PASSPHRASE, int(sizeof(QOR_CIPHER_PASSPHRASE) - 1));
}

CTranslate::~CTranslate() {
    OPENSSL_cleanse(m_passphrase, sizeof(m_passphrase));
    qor_mutex_destroy(&m_mutex);
}

void CTranslate::SetPassphrase(const void *bytes, int n) {
    // Out-of-range input is clamped, not refused: 70 bytes are cut to 64, while a null pointer or
    // a negative length gives an empty passphrase.
    if (!bytes || n < 0)
        n = 0;
    if (n > kMaxPassphrase)
        n = kMaxPassphrase;
    qor_mutex_lock(&m_mutex);
    // The whole array is cleared first, so a shorter passphrase leaves no tail of the longer one
    // before it.
    OPENSSL_cleanse(m_passphrase, sizeof(m_passphrase));
    if (n > 0)
        memcpy(m_passphrase, bytes, size_t(n));
    m_passphraseLen = n;
    qor_mutex_unlock(&m_mutex);
}

void CTranslate::Init() {
    // The constructor already made the mutex; making it again on a live object would
    // break any thread holding it, so only the IV and the passphrase are restored.
    qor_mutex_lock(&m_mutex);
    // The first call replaces a passphrase set earlier through SetPassphrase; later calls change
    // nothing. SetPassphrase locks the mutex a second time from here, which works only because it
    // is recursive.
    if (!m_initialised) {
        memset(m_iv, 0, sizeof(m_iv));
        SetPassphrase(QOR_CIPHER_PASSPHRASE, int(sizeof(QOR_CIPHER_PASSPHRASE) - 1));
        m_initialised = true;
    }
    qor_mutex_unlock(&m_mutex);
}

int CTranslate::CipherLength(int inLen) {
    return qor_cipher::cipher_length(inLen);
}

// For 20 plain bytes the ciphertext has 32 bytes and its base64 text 44 characters.
int CTranslate::Base64Length(int inLen) {
    const int c = CipherLength(inLen);
    return c < 0 ? -1 : qor_base64_encoded_length(c);
}

void CTranslate::GetConstantDigest(unsigned char digest[16]) {
    qor_cipher::constant_digest(digest);
}

// Reads the passphrase without locking, so the caller must already hold the mutex, as enc_safe and
// dec_safe do.
void CTranslate::DeriveKey(unsigned char key[32]) const {
    qor_cipher::derive_key(m_passphrase, m_passphraseLen, key);
}

int CTranslate::enc(const void *in, int inLen, void *out, int outCapacity, int *outLen) {
    return enc_safe(in, inLen, out, outCapacity, outLen);
}

int CTranslate::dec(const void *in, int inLen, void *out, int outCapacity, int *outLen) {
    return dec_safe(in, inLen, out, outCapacity, outLen);
}

int CTranslate::enc_safe(const void *in, int inLen, void *out, int outCapacity, int *outLen) {
    const int needed = CipherLength(inLen);
    if (needed < 0 || (inLen > 0 && !in) || !out || !outLen) {
        QOR_ERROR("CTranslate::enc - invalid parameter, length %d\n", inLen);
        return -1;
    }
    // The extra byte holds the NUL. PKCS#7 adds a whole block to input that already fills its
    // blocks, so 16 bytes in need a capacity of 33.
    if (outCapacity < needed + 1) {
        QOR_ERROR("CTranslate::enc - output capacity %d too small, %d needed\n", outCapacity, needed + 1);
        return -1;
    }

    unsigned char key[kKeyLength];
    qor_mutex_lock(&m_mutex);
    m_ctx = EVP_CIPHER_CTX_new();
    // Made right after the lock and before the context is tested, so a failed allocation also
    // wipes, frees and unlocks. The parameter checks above return before there is anything to
    // undo.
    CallGuard guard{&m_mutex, &m_ctx, key};
    DeriveKey(key);

    unsigned char *o = static_cast<unsigned char *>(out);
    if (!m_ctx || EVP_EncryptInit_ex(m_ctx, EVP_aes_256_cbc(), nullptr, key, m_iv) != 1) {
        QOR_ERROR("EVP_EncryptInit_ex failed\n");
        return -1;
    }
    int updated = 0;
    // Writes only complete blocks and keeps the rest for the final step, which adds the padding.
    // With 20 bytes, 16 are written here and 16 by the final step, 32 in total.
    if (EVP_EncryptUpdate(m_ctx, o, &updated, static_cast<const unsigned char *>(in), inLen) != 1) {
        QOR_ERROR("EVP_EncryptUpdate failed\n");
        return -1;
    }
    int finished = 0;
    if (EVP_EncryptFinal_ex(m_ctx, o + updated, &finished) != 1) {
        QOR_ERROR("EVP_EncryptFinal_ex failed\n");
        return -1;
    }
    const int total = updated + finished;
    o[total] = '\0';
    *outLen = total;
    return 0;
}

// Empty input, or input that is not a whole number of 16-byte blocks, passes the first checks and
// is refused by the final step.
int CTranslate::dec_safe(const void *in, int inLen, void *out, int outCapacity, int *outLen) {
    if (inLen < 0 || (inLen > 0 && !in) || !out || !outLen) {
        QOR_ERROR("CTranslate::dec - invalid parameter, length %d\n", inLen);
        return -1;
    }
    unsigned char *o = static_cast<unsigned char *>(out);
    if (outCapacity < inLen) {
        QOR_ERROR("CTranslate::dec - output capacity %d too small, %d needed\n", outCapacity, inLen);
        if (outCapacity > 0)
            o[0] = '\0';
        return -1;
    }

    // From a fresh context one update and the final step write at most inLen bytes
    // in all, and padding takes at least one, so the plaintext and its NUL fit.
    unsigned char key[kKeyLength];
    qor_mutex_lock(&m_mutex);
    m_ctx = EVP_CIPHER_CTX_new();
    CallGuard guard{&m_mutex, &m_ctx, key};
    DeriveKey(key);

    // Holds the message of the first step that failed; later steps are skipped and the failures
    // share one cleanup below.
    const char *failed = nullptr;
    int level = QOR_LOG_ERROR;
    int updated = 0;
    int finished = 0;
    if (!m_ctx || EVP_DecryptInit_ex(m_ctx, EVP_aes_256_cbc(), nullptr, key, m_iv) != 1)
        failed = "EVP_DecryptInit_ex failed\n";
    else if (EVP_DecryptUpdate(m_ctx, o, &updated, static_cast<const unsigned char *>(in), inLen) != 1)
        failed = "EVP_DecryptUpdate failed\n";
    else if (EVP_DecryptFinal_ex(m_ctx, o + updated, &finished) != 1) {
        failed = "EVP_DecryptFinal_ex failed\n";
        level = QOR_LOG_INFO;  // a wrong key or damaged data ends here
    }
    if (failed) {
        QOR_LOG(level, "%s", failed);
        // The update step may have written deciphered blocks before the padding check failed, so
        // the full input length is wiped, which the capacity check has shown to fit.
        OPENSSL_cleanse(o, size_t(inLen > 0 ? inLen : 0));
        if (outCapacity > 0)
            o[0] = '\0';
        return -1;
    }
    // The update step holds back the last block until its padding is checked: 32 bytes that carry
    // 20 plain ones give 16 and then 4.
    const int total = updated + finished;
    o[total] = '\0';
    *outLen = total;
    return 0;
}

char *CTranslate::enc_to_b64(const void *in, int inLen, char *text, int textCapacity, int *textLen) {
    const int cipherLen = CipherLength(inLen);
    const int needed = Base64Length(inLen);
    if (cipherLen < 0 || needed < 0 || !text || !textLen || textCapacity < needed + 1) {
        QOR_ERROR("CTranslate::enc_to_b64 - text capacity %d too small, %d needed\n", textCapacity,
                  needed + 1);
        return nullptr;
    }
    // enc insists on room for its NUL, so the scratch buffer is one byte longer than the
    // ciphertext.
    const int workSize = cipherLen + 1;
    unsigned char *work = new (std::nothrow) unsigned char[size_t(workSize)];
    if (!work) {
        QOR_ERROR("CTranslate::enc_to_b64 - cannot allocate %d bytes\n", workSize);
        return nullptr;
    }
    char *result = nullptr;
    int written = 0;
    if (enc(in, inLen, work, workSize, &written) != 0) {
        QOR_ERROR("CTranslate::end150e2ad failed\n");
    } else {
        const int n = qor_base64_encode_bounded(text, size_t(textCapacity), work, written);
        if (n >= 0) {
            *textLen = n;
            result = text;
        }
    }
    // The buffer held ciphertext only, so it is released without a wipe.
    delete[] work;
    return result;
}

char *CTranslate::dec_from_b64(const char *text, int textLen, char *out, int outCapacity, int *outLen) {
    // Base64 comes in groups of four characters, so another length is refused before anything is
    // allocated.
    if (!text || textLen <= 0 || textLen % 4 != 0) {
        QOR_ERROR("Invalid base64 data\n");
        if (out && outCapacity > 0)
            out[0] = '\0';
        return nullptr;
    }
    // Four characters decode to at most three bytes: 44 characters reserve 33, of which a 32-byte
    // ciphertext uses 32.
    const size_t workSize = size_t(textLen) / 4 * 3;
    unsigned char *work = new (std::nothrow) unsigned char[workSize];
    if (!work) {
        QOR_ERROR("CTranslate::dec_from_b64 - cannot allocate %zu bytes\n", workSize);
        return nullptr;
    }
    char *result = nullptr;
    const int decoded = qor_base64_decode_bounded(work, workSize, text, textLen);
    // Text that decodes to nothing is an error as well, since even an empty plaintext has one
    // block of ciphertext.
    if (decoded <= 0) {
        QOR_ERROR("Invalid base64 data\n");
        if (out && outCapacity > 0)
            out[0] = '\0';
    } else if (dec(work, decoded, out, outCapacity, outLen) != 0) {
        QOR_ERROR("CTranslate::de667b3948 failed\n");
    } else {
        result = out;
    }
    delete[] work;
    return result;
}

// Wrong parameters are only logged and out stays untouched, so the caller gets no sign of the
// failure.
void CTranslate::GetMd5(unsigned char *out, int outSize, const void *data, int len) {
    if (outSize != QOR_MD5_DIGEST_LENGTH || !out || !data) {
        QOR_ERROR("Incorrect parameter for CTranslate::GetMd5()\n");
        return;
    }
    memset(out, 0, QOR_MD5_DIGEST_LENGTH);
    qor_md5_buffer(data, len, out);
}
