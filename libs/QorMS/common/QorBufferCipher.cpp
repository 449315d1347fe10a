/*
 * Provides AES-256-CBC through a small context object, and a single call that converts a whole
 * buffer to or from enciphered base64 text. The order is construct, init, one enc or dec, then
 * destruct; init fixes the key, IV and direction in the OpenSSL context that enc and dec then use,
 * so each message needs an init of its own. The base64 functions wrap enc and dec and borrow
 * scratch memory from the context's allocator. qor_translate_buffer runs the full sequence with
 * the built-in passphrase and hands the result over in a block from the caller's allocator.
 * Nothing here locks, so one context must not be used by two threads at once.
 */
#include "QorBufferCipher.h"

#include <cstdint>
#include <cstring>

#include <openssl/crypto.h>

#include "qor_base64.h"
#include "QorCipherInternal.h"
#include "qor_cipher_keys.h"
#include "qor_debug.h"
#include "qor_md5.h"

static_assert(sizeof(QOR_BUFFER_CIPHER_PASSPHRASE) - 1 == 16,
              "the buffer cipher passphrase has 16 characters");

namespace {

constexpr int kBlock = qor_cipher::kBlock;
constexpr int kKeyLength = qor_cipher::kKeyLength;

// Scratch room of length + 256 bytes from the context's allocator for the
// base64 steps; freed on every way out. The caller has checked length.
struct WorkBuffer {
    // The callers refuse lengths above INT32_MAX - 256, so the sum cannot overflow. A failed
    // allocation is logged here but not thrown; the caller must test data.
    WorkBuffer(qor_allocator *a, int length)
        : allocator(a), size(length + 256), data(static_cast<unsigned char *>(qor_alloc(a, size_t(size)))) {
        if (!data)
            QOR_ERROR("qor_alloc(%d) failed\n", size);
    }
    ~WorkBuffer() {
        if (data)
            qor_free(allocator, data, size_t(size));
    }
    // A copy would free the same block a second time.
    WorkBuffer(const WorkBuffer &) = delete;
    WorkBuffer &operator=(const WorkBuffer &) = delete;

    // Members are initialised in the order they are declared, not as listed in the constructor.
    // size has to stay ahead of data, whose initialiser reads it.
    qor_allocator *allocator;
    const int size;
    unsigned char *const data;
};

}  // namespace

void qor_evp_constant_digest(unsigned char digest[16]) {
    qor_cipher::constant_digest(digest);
}

void qor_evp_derive_key(const void *passphrase, int length, unsigned char key[32]) {
    qor_cipher::derive_key(passphrase, length, key);
}

qor_evp *qor_evp_construct(qor_allocator *allocator) {
    qor_evp *evp = static_cast<qor_evp *>(qor_alloc(allocator, sizeof(qor_evp)));
    if (!evp) {
        QOR_ERROR("qor_alloc failed\n");
        return nullptr;
    }
    // The allocator is kept in the object so that destruct, which is given nothing else, returns
    // the memory to where it came from.
    evp->allocator = allocator;
    evp->ctx = EVP_CIPHER_CTX_new();
    if (!evp->ctx) {
        QOR_ERROR("EVP_CIPHER_CTX_new faield..\n");
        // Without a cipher context the object is of no use, so the half-built one is given back
        // before null is returned.
        qor_free(allocator, evp, sizeof(qor_evp));
        return nullptr;
    }
    return evp;
}

void qor_evp_destruct(qor_evp *evp) {
    if (!evp)
        return;
    EVP_CIPHER_CTX_free(evp->ctx);  // wipes the key schedule
    qor_free(evp->allocator, evp, sizeof(qor_evp));
}

// Returns 0, or -1 for a bad mode, a negative length or a null passphrase with a positive length.
// An empty passphrase is accepted, and a null iv selects the zero IV.
int qor_evp_init(qor_evp *evp, const void *passphrase, int length, const unsigned char *iv, int mode) {
    const bool decrypt = mode == QOR_EVP_DECRYPT;
    if (!evp || !evp->ctx || (mode != QOR_EVP_ENCRYPT && !decrypt) || length < 0 ||
        (length > 0 && !passphrase)) {
        QOR_ERROR(decrypt ? "EVP_DecryptInit_ex failed\n" : "EVP_EncryptInit_ex failed\n");
        return -1;
    }
    static const unsigned char kZeroIv[kBlock] = {};
    unsigned char key[kKeyLength];
    qor_evp_derive_key(passphrase, length, key);
    // Drops the state of an earlier message, so the same object can be initialised again, even for
    // the other direction.
    EVP_CIPHER_CTX_reset(evp->ctx);
    const int ok =
        EVP_CipherInit_ex(evp->ctx, EVP_aes_256_cbc(), nullptr, key, iv ? iv : kZeroIv, decrypt ? 0 : 1);
    // The context has its own key schedule by now, so the local key is wiped before the result is
    // tested, which covers both outcomes.
    OPENSSL_cleanse(key, sizeof(key));
    if (ok != 1) {
        QOR_ERROR(decrypt ? "EVP_DecryptInit_ex failed\n" : "EVP_EncryptInit_ex failed\n");
        return -1;
    }
    return 0;
}

// Handles one whole message and expects a context initialised for encryption. Five bytes give one
// 16-byte block and need a capacity of 17 because of the NUL; *outLen changes only on success.
int qor_evp_enc(qor_evp *evp, const void *in, int length, void *out, int outCapacity, int *outLen) {
    const int needed = qor_cipher::cipher_length(length);
    if (!evp || !evp->ctx || needed < 0 || (length > 0 && !in) || !out || !outLen ||
        outCapacity < needed + 1) {
        QOR_ERROR("qor_evp_enc - invalid parameter or output capacity %d too small\n", outCapacity);
        return -1;
    }
    unsigned char *o = static_cast<unsigned char *>(out);
    int updated = 0;
    if (EVP_EncryptUpdate(evp->ctx, o, &updated, static_cast<const unsigned char *>(in), length) != 1) {
        QOR_ERROR("EVP_EncryptUpdate failed\n");
        return -1;
    }
    int finished = 0;
    if (EVP_EncryptFinal_ex(evp->ctx, o + updated, &finished) != 1) {
        QOR_ERROR("EVP_EncryptFinal_ex failed\n");
        return -1;
    }
    o[updated + finished] = '\0';
    *outLen = updated + finished;
    return 0;
}

// Expects a context initialised for decryption. A capacity equal to the ciphertext length is
// enough, because padding takes at least one byte: 16 bytes in give at most 15 out, plus the NUL.
int qor_evp_dec(qor_evp *evp, const void *in, int length, void *out, int outCapacity, int *outLen) {
    if (!evp || !evp->ctx || length < 0 || (length > 0 && !in) || !out || !outLen || outCapacity < length) {
        QOR_DEBUG("qor_evp_dec - invalid parameter or output capacity %d too small\n", outCapacity);
        return -1;
    }
    unsigned char *o = static_cast<unsigned char *>(out);
    int updated = 0;
    int finished = 0;
    const char *failed = nullptr;
    if (EVP_DecryptUpdate(evp->ctx, o, &updated, static_cast<const unsigned char *>(in), length) != 1)
        failed = "EVP_DecryptUpdate failed\n";
    else if (EVP_DecryptFinal_ex(evp->ctx, o + updated, &finished) != 1)
        failed = "EVP_DecryptFinal_ex failed\n";
    if (failed) {
        QOR_DEBUG("%s", failed);
        // Blocks deciphered before the failure may already be in out, so its first length bytes
        // are wiped.
        OPENSSL_cleanse(o, size_t(length));
        if (outCapacity > 0)
            o[0] = '\0';
        return -1;
    }
    o[updated + finished] = '\0';
    *outLen = updated + finished;
    // Clears the key and chaining state after a success, so the next message cannot start without
    // qor_evp_init.
    EVP_CIPHER_CTX_reset(evp->ctx);
    return 0;
}

char *qor_evp_enc_to_b64(qor_evp *evp, const void *in, int length, char *text, int textCapacity,
                         int *textLen) {
    const int cipherLen = qor_cipher::cipher_length(length);
    // The order of the tests matters: cipherLen is known not to be negative before it is used to
    // work out the base64 size.
    if (!evp || cipherLen < 0 || !text || !textLen ||
        textCapacity < qor_base64_encoded_length(cipherLen) + 1 || length > INT32_MAX - 256) {
        QOR_ERROR("qor_evp_end150e2ad failed\n");
        return nullptr;
    }
    // Padding adds at most 16 bytes and the NUL one more, so the 256 spare bytes cover both.
    WorkBuffer work(evp->allocator, length);
    if (!work.data)
        return nullptr;
    char *result = nullptr;
    int written = 0;
    if (qor_evp_enc(evp, in, length, work.data, work.size, &written) != 0) {
        QOR_ERROR("qor_evp_end150e2ad failed\n");
    } else {
        const int n = qor_base64_encode_bounded(text, size_t(textCapacity), work.data, written);
        if (n >= 0) {
            *textLen = n;
            result = text;
        }
    }
    return result;
}

void *qor_evp_dec_from_b64(qor_evp *evp, const char *text, int length, void *out, int outCapacity,
                           int *outLen) {
    if (!evp || !text || length <= 0 || length > INT32_MAX - 256) {
        QOR_ERROR("Invalid base64 data\n");
        return nullptr;
    }
    // Decoding shrinks the text, so a buffer based on the text length is more than large enough
    // for the ciphertext.
    WorkBuffer work(evp->allocator, length);
    if (!work.data)
        return nullptr;
    void *result = nullptr;
    const int decoded = qor_base64_decode_bounded(work.data, size_t(work.size), text, length);
    // Zero decoded bytes count as bad data too, and out is not touched in that case.
    if (decoded <= 0)
        QOR_ERROR("Invalid base64 data\n");
    else if (qor_evp_dec(evp, work.data, decoded, out, outCapacity, outLen) != 0)
        QOR_DEBUG("qor_evp_de667b3948 failed\n");
    else
        result = out;
    return result;
}

// Returns 0 with a new block of exactly *outLen bytes, without a NUL, which the caller must free
// through the same allocator. On failure the result is -1 and *outLen is left alone; *out is null
// unless one of the two output pointers was missing.
int qor_translate_buffer(qor_allocator *allocator, const void *data, int length, void **out, int *outLen,
                         int mode) {
    if (!out || !outLen)
        return -1;
    *out = nullptr;
    // The comparison is done in 64 bits and caps length at 536870655, so that 4 * length + 1024
    // below still fits an int.
    if (length < 0 || int64_t(length) > (int64_t(INT32_MAX) - 1024) / 4 ||
        (mode != QOR_EVP_ENCRYPT && mode != QOR_EVP_DECRYPT) || (length > 0 && !data))
        return -1;
    qor_evp *evp = qor_evp_construct(allocator);
    if (!evp)
        return -1;

    char passphrase[sizeof(QOR_BUFFER_CIPHER_PASSPHRASE) - 1];
    memcpy(passphrase, QOR_BUFFER_CIPHER_PASSPHRASE, sizeof(passphrase));
    int rc = -1;
    // One size serves both directions. For 100 bytes it gives 474, while enciphering needs 153:
    // 112 bytes of ciphertext make 152 characters and a NUL. Deciphering needs less than the text
    // length.
    const int workSize = (4 * length + 1024) / 3;
    char *work = nullptr;
    int produced = 0;
    // Each branch runs only if the steps before it succeeded, and rc turns 0 only in the last one.
    // Success and failure alike then reach the cleanup at the end.
    if (qor_evp_init(evp, passphrase, int(sizeof(passphrase)), nullptr, mode) != 0) {
        // logged by qor_evp_init
    } else if (!(work = static_cast<char *>(qor_alloc(allocator, size_t(workSize))))) {
        QOR_ERROR("qor_alloc(%d) failed\n", workSize);
    } else if (mode == QOR_EVP_ENCRYPT && !qor_evp_enc_to_b64(evp, data, length, work, workSize, &produced)) {
        QOR_DEBUG("encb64 failed: mode: %s\n", "AES256");
    } else if (mode == QOR_EVP_DECRYPT && !qor_evp_dec_from_b64(evp, static_cast<const char *>(data), length,
                                                                work, workSize, &produced)) {
        QOR_DEBUG("decb64 failed: mode: %s\n", "AES256");
    } else {
        // The work buffer is larger than the result and is released below, so the caller gets a
        // copy of the exact size.
        void *copy = qor_alloc(allocator, size_t(produced));
        if (!copy) {
            QOR_ERROR("qor_alloc(%d) failed\n", produced);
        } else {
            if (produced > 0)
                memcpy(copy, work, size_t(produced));
            *out = copy;
            *outLen = produced;
            rc = 0;
        }
    }
    OPENSSL_cleanse(passphrase, sizeof(passphrase));
    qor_free(allocator, work, size_t(workSize));  // wipes the plaintext or text
    qor_evp_destruct(evp);
    return rc;
}
