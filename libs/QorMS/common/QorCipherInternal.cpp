/*
 * Turns a passphrase into cipher key bytes and works out how long a ciphertext will be. The key
 * path runs from constant_digest into derive_key, which hashes the passphrase first and that
 * digest second; a change of order or input gives another key, and existing ciphertext no longer
 * deciphers. No state is kept between calls.
 */
#include "QorCipherInternal.h"

#include <cstdint>
#include <cstring>

#include <openssl/crypto.h>

#include "qor_cipher_keys.h"
#include "qor_md5.h"

static_assert(sizeof(QOR_CIPHER_CONSTANT) - 1 == 10, "the payload cipher constant has 10 characters");

namespace qor_cipher {

void constant_digest(unsigned char digest[16]) {
    // The constant is built in a local buffer for each derivation and wiped after.
    char constant[sizeof(QOR_CIPHER_CONSTANT) - 1];
    memcpy(constant, QOR_CIPHER_CONSTANT, sizeof(constant));
    qor_md5_ctx ctx;
    qor_md5_init(&ctx);
    qor_md5_update(&ctx, constant, int32_t(sizeof(constant)));
    qor_md5_final(&ctx, digest);
    OPENSSL_cleanse(&ctx, sizeof(ctx));
    OPENSSL_cleanse(constant, sizeof(constant));
}

void derive_key(const void *passphrase, int length, unsigned char key[32]) {
    unsigned char k[QOR_MD5_DIGEST_LENGTH];
    unsigned char d[QOR_MD5_DIGEST_LENGTH];
    constant_digest(k);
    qor_md5_ctx ctx;
    qor_md5_init(&ctx);
    qor_md5_update(&ctx, passphrase, length);
    qor_md5_update(&ctx, k, int32_t(sizeof(k)));
    qor_md5_final(&ctx, d);
    memcpy(key, d, sizeof(d));
    memcpy(key + sizeof(d), d, sizeof(d));
    OPENSSL_cleanse(&ctx, sizeof(ctx));
    OPENSSL_cleanse(k, sizeof(k));
    OPENSSL_cleanse(d, sizeof(d));
}

int cipher_length(int length) {
    if (length < 0)
        return -1;
    // The sum is done in 64 bits so a length near the int limit cannot overflow. Length 15 gives
    // 16, while 16 gives 32 because a full block of padding is added.
    const int64_t n = (int64_t(length) / kBlock + 1) * kBlock;
    return n > INT32_MAX - 1 ? -1 : int(n);
}

}  // namespace qor_cipher
