// AES-GCM primitives of the ESP layer over the EVP cipher interface.
#include "qor_esp.h"

#include <climits>

#include "qor_debug.h"

// Runs one AES-GCM encryption or decryption through OpenSSL's EVP interface. The two public
// functions differ only in a direction flag; aes_gcm_by_bits picks the cipher from the key size
// and aes_gcm_do_ciphers does the work in a context made and freed within the call. The order of
// its chained steps matters: the IV length must be set before the IV is loaded, and the expected
// tag before decryption is finished. The first step that fails sets a negative code and skips the
// rest, but the context is still freed.
int aes_gcm_do_ciphers(const EVP_CIPHER *cipher, const uint8_t *key, const uint8_t *iv, size_t iv_len,
                       const uint8_t *aad, size_t aad_len, const uint8_t *in, size_t in_len, uint8_t *out,
                       uint8_t *tag, size_t tag_len, int encrypt) {
    // EVP takes lengths as int, so larger values are refused before the casts below; a GCM tag has
    // at most 16 bytes.
    if (in_len > INT_MAX || aad_len > INT_MAX || iv_len > INT_MAX || tag_len > 16 || tag == nullptr)
        return -9;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr) {
        QOR_ERROR("EVP_CIPHER_CTX_new faield..\n");
        return -1;
    }
    int rc = 0;
    int n = 0;
    const int enc = encrypt ? 1 : 0;
    if (cipher == nullptr || EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, enc) != 1) {
        rc = -8;
    } else if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv_len), nullptr) != 1) {
        rc = -16;
    } else if (EVP_CipherInit_ex(ctx, nullptr, nullptr, key, iv, enc) != 1) {
        rc = -8;
    } else if (!enc && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag_len), tag) != 1) {
        rc = -24;
    } else if ((aad_len != 0 && EVP_CipherUpdate(ctx, nullptr, &n, aad, static_cast<int>(aad_len)) != 1) ||
               (in_len != 0 && EVP_CipherUpdate(ctx, out, &n, in, static_cast<int>(in_len)) != 1) ||
               EVP_CipherFinal_ex(ctx, out + (in_len != 0 ? n : 0), &n) != 1) {
        // A wrong tag shows up only in the final step, after plaintext has been written to out, so
        // a caller must discard the output on a nonzero result.
        rc = -9;  // for decryption also a tag that does not match
    } else if (enc && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag_len), tag) != 1) {
        rc = -23;
    }
    EVP_CIPHER_CTX_free(ctx);
    return rc;
}

namespace {

const EVP_CIPHER *gcm_by_bits(uint32_t key_bits) {
    switch (key_bits) {
        case 128:
            return EVP_aes_128_gcm();
        case 192:
            return EVP_aes_192_gcm();
        case 256:
            return EVP_aes_256_gcm();
        default:
            return nullptr;
    }
}

int aes_gcm_by_bits(uint32_t key_bits, const uint8_t *key, const uint8_t *iv, size_t iv_len,
                    const uint8_t *aad, size_t aad_len, const uint8_t *in, size_t len, uint8_t *out,
                    uint8_t *tag, size_t tag_len, int enc) {
    const EVP_CIPHER *cipher = gcm_by_bits(key_bits);
    // Also catches a key size of 0, which a direction has until a GCM key is set.
    if (cipher == nullptr)
        return -7;
    return aes_gcm_do_ciphers(cipher, key, iv, iv_len, aad, aad_len, in, len, out, tag, tag_len, enc);
}

}  // namespace

int qor_aes_gcm_encrypt(const uint8_t *key, uint32_t key_bits, const uint8_t *iv, size_t iv_len,
                        const uint8_t *aad, size_t aad_len, const uint8_t *in, size_t len, uint8_t *out,
                        uint8_t *tag, size_t tag_len) {
    return aes_gcm_by_bits(key_bits, key, iv, iv_len, aad, aad_len, in, len, out, tag, tag_len, 1);
}

// The tag is an input here, although its pointer is not const. in and out may be the same buffer,
// as qor_ipsec_esp_decap uses it.
int qor_aes_gcm_decrypt(const uint8_t *key, uint32_t key_bits, const uint8_t *iv, size_t iv_len,
                        const uint8_t *aad, size_t aad_len, const uint8_t *in, size_t len, uint8_t *out,
                        uint8_t *tag, size_t tag_len) {
    return aes_gcm_by_bits(key_bits, key, iv, iv_len, aad, aad_len, in, len, out, tag, tag_len, 0);
}
