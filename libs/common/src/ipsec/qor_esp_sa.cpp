// ESP security association: tables, keying, lengths and the HMAC ICV.
#include "qor_esp.h"

#include <cstring>

#include <openssl/crypto.h>

#include "qor_debug.h"
#include "qor_esp_internal.h"

namespace {

// Holds the keys and settings of an ESP association and answers questions about names and lengths.
// qor_esp_encap_init zeroes the association, then a direction gets its cipher key and its auth
// key, and qor_esp_encap_free wipes both directions. A cipher id is a position in this table, so
// rows must not be moved; encapsulation and decapsulation take their block, IV and ICV sizes from
// the same rows. The CBC context and the keyed HMAC stay in the direction state and are reused
// from packet to packet.
const qor_esp_cipher kCiphers[] = {
    {"3des", 0, 8, 24, 8, 0, EVP_des_ede3_cbc},
    {"aes256", 0, 16, 32, 16, 0, EVP_aes_256_cbc},
    {"aes192", 0, 16, 24, 16, 0, EVP_aes_192_cbc},
    {"aes128", 0, 16, 16, 16, 0, EVP_aes_128_cbc},
    {"null", 0, 4, 0, 0, 0, nullptr},
    {nullptr, 0, 0, 0, 0, 0, nullptr},
    {"aes128gcm8", 1, 16, 16, 8, 8, nullptr},
    {"aes128gcm12", 1, 16, 16, 8, 12, nullptr},
    {"aes128gcm16", 1, 16, 16, 8, 16, nullptr},
    {"aes192gcm8", 1, 16, 24, 8, 8, nullptr},
    {"aes192gcm12", 1, 16, 24, 8, 12, nullptr},
    {"aes192gcm16", 1, 16, 24, 8, 16, nullptr},
    {"aes256gcm8", 1, 16, 32, 8, 8, nullptr},
    {"aes256gcm12", 1, 16, 32, 8, 12, nullptr},
    {"aes256gcm16", 1, 16, 32, 8, 16, nullptr},
};
constexpr uint16_t kCipherCount = sizeof kCiphers / sizeof kCiphers[0];

// The position is the auth id, which also indexes g_qor_md_methods, so the two must keep the same
// order. qor_esp_auth_from_name walks exactly these three.
const char *const kAuthNames[] = {"null", "md5", "sha1"};

void dir_free(qor_esp_dir_state *dir) {
    EVP_CIPHER_CTX_free(dir->cbc);  // wipes the key schedule
    dir->cbc = nullptr;
    qor_hmac_cleanup(&dir->hmac);
    OPENSSL_cleanse(dir->gcm_key, sizeof dir->gcm_key);
    OPENSSL_cleanse(dir->salt, sizeof dir->salt);
}

}  // namespace

const qor_esp_cipher *qor_esp_cipher_row(uint16_t id) {
    // The nameless row keeps id 5 unused without shifting the GCM ids behind it.
    if (id >= kCipherCount || kCiphers[id].name == nullptr)
        return nullptr;
    return &kCiphers[id];
}

int qor_esp_cbc_run(EVP_CIPHER_CTX *ctx, const uint8_t *iv, const uint8_t *in, uint8_t *out, size_t len) {
    if (ctx == nullptr || len > 0x7FFFFFFF)
        return -1;
    int n = 0;
    int tail = 0;
    // Null cipher and key keep the schedule loaded by qor_esp_encap_set_cipher_key, and -1 keeps
    // its direction, so this call replaces just the IV and restarts the chain. With padding off, a
    // length that is not a multiple of the block fails in the final step.
    if (EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv, -1) != 1 ||
        EVP_CipherUpdate(ctx, out, &n, in, static_cast<int>(len)) != 1 ||
        EVP_CipherFinal_ex(ctx, out + n, &tail) != 1 || static_cast<size_t>(n + tail) != len)
        return -1;
    return 0;
}

int qor_esp_encap_init(qor_esp_sa *sa, uint32_t out_spi, uint32_t in_spi) {
    // Overwrites the CBC context pointers without freeing them, so an association that already has
    // keys must go through qor_esp_encap_free first.
    memset(sa, 0, sizeof *sa);
    sa->out_spi = out_spi;
    sa->in_spi = in_spi;
    sa->replay_window = QOR_ESP_REPLAY_WINDOW;
    return 0;
}

void qor_esp_encap_free(qor_esp_sa *sa) {
    if (sa == nullptr)
        return;
    dir_free(&sa->in);
    dir_free(&sa->out);
}

int aead_setkey(qor_esp_dir_state *dir, const uint8_t *key, size_t key_len) {
    const qor_esp_cipher *row = qor_esp_cipher_row(dir->cipher_id);
    // The material is the key followed by a 4-byte salt: aes128gcm16 needs 16 + 4 = 20 bytes.
    // dir->cipher_id must be set before the call, because the row is looked up from it.
    if (row == nullptr || !row->combined || key == nullptr || key_len < row->key_bytes + 4)
        return -1;
    memcpy(dir->gcm_key, key, row->key_bytes);
    memcpy(dir->salt, key + row->key_bytes, sizeof dir->salt);
    dir->gcm_key_bits = row->key_bytes * 8;
    return 0;
}

int qor_esp_encap_set_cipher_key(qor_esp_dir_state *dir, uint16_t cipher_id, const uint8_t *key,
                                 size_t key_len, int direction) {
    const qor_esp_cipher *row = qor_esp_cipher_row(cipher_id);
    if (dir == nullptr || row == nullptr)
        return -1;
    // The old context goes first, so when a new CBC key is refused the direction has no context
    // and encap and decap return -1 instead of using the former key.
    EVP_CIPHER_CTX_free(dir->cbc);
    dir->cbc = nullptr;
    dir->cipher_id = cipher_id;
    if (row->combined) {
        dir->flags |= QOR_ESP_FLAG_COMBINED;
        dir->gcm_icv_len = row->icv_bytes;
        if (aead_setkey(dir, key, key_len) != 0) {
            QOR_ERROR("aead_setkey() failed\n");
            return -1;
        }
        return 0;
    }
    dir->flags &= static_cast<uint16_t>(~QOR_ESP_FLAG_COMBINED);
    if (row->evp == nullptr)  // the null cipher has no key
        return 0;
    if (key == nullptr || key_len < row->key_bytes)
        return -1;
    dir->cbc = EVP_CIPHER_CTX_new();
    // EVP padding is turned off because ESP brings its own; otherwise encryption would add another
    // block and the length check in qor_esp_cbc_run would fail.
    if (dir->cbc == nullptr ||
        EVP_CipherInit_ex(dir->cbc, row->evp(), nullptr, key, nullptr, direction ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(dir->cbc, 0) != 1) {
        QOR_ERROR("cipher key set-up failed for cipher %u\n", cipher_id);
        EVP_CIPHER_CTX_free(dir->cbc);
        dir->cbc = nullptr;
        return -1;
    }
    return 0;
}

int qor_esp_encap_set_auth_key(qor_esp_dir_state *dir, uint16_t auth_id, const uint8_t *key, size_t key_len) {
    if (dir == nullptr || auth_id > QOR_ESP_AUTH_SHA1)
        return -1;
    const qor_md_method *md = &g_qor_md_methods[auth_id];
    // Exactly digest_len bytes of the key are used and further bytes are ignored. A null key
    // passes only for a method with digest length 0.
    if (key_len < md->digest_len || (key == nullptr && md->digest_len != 0))
        return -1;
    static const uint8_t kNoKey = 0;
    dir->auth_id = auth_id;
    dir->auth_key_len = md->digest_len;
    // A zero here turns the ICV off in encap, decap and the trailer length, even though icv_len is
    // set regardless.
    dir->auth_len = md->digest_len;
    dir->icv_len = QOR_ESP_HMAC_ICV_LEN;
    dir->digest = qor_ipsec_esp_hmac_digest;
    if (qor_hmac_init(&dir->hmac, key != nullptr ? key : &kNoKey, md->digest_len, md) != 0) {
        QOR_ERROR("qor_hmac_init() failed\n");
        return -1;
    }
    return 0;
}

int qor_ipsec_esp_hmac_digest(const qor_esp_dir_state *dir, const void *data, size_t len, uint8_t *icv) {
    if (dir == nullptr || icv == nullptr || dir->icv_len > QOR_MD_MAX_DIGEST_LENGTH)
        return -1;
    // The digest runs on a copy, so the keyed state in dir stays ready for the next packet and the
    // key need not be loaded again.
    qor_hmac_ctx work{};
    unsigned char digest[QOR_MD_MAX_DIGEST_LENGTH];
    uint32_t digest_len = 0;
    int rc = -1;
    if (qor_hmac_copy(&work, &dir->hmac) != 0 || qor_hmac_update(&work, data, len) != 0) {
        QOR_ERROR("qor_hmac_update(seq) failed\n");
    } else if (qor_hmac_final(&work, digest, sizeof digest, &digest_len) != 0 || digest_len < dir->icv_len) {
        QOR_ERROR("qor_hmac_final() failed\n");
    } else {
        // The full digest is cut to icv_len bytes, so the caller's buffer needs room for that
        // many.
        memcpy(icv, digest, dir->icv_len);
        rc = 0;
    }
    qor_hmac_cleanup(&work);
    OPENSSL_cleanse(digest, sizeof digest);
    return rc;
}

uint32_t qor_esp_encap_header_len(const qor_esp_dir_state *dir) {
    const qor_esp_cipher *row = qor_esp_cipher_row(dir->cipher_id);
    // Eight bytes of SPI and sequence number plus the IV: 24 for aes128, 16 for the GCM ciphers,
    // and 8 for the null cipher or an unknown id.
    return 8 + (row != nullptr ? row->iv_bytes : 0);
}

uint32_t qor_esp_encap_trailer_len(const qor_esp_dir_state *dir) {
    const qor_esp_cipher *row = qor_esp_cipher_row(dir->cipher_id);
    if (row == nullptr)
        return 0;
    if (row->combined)
        return row->block_size + dir->gcm_icv_len;
    return row->block_size + (dir->auth_len != 0 ? dir->icv_len : 0);
}

int qor_esp_cipher_from_name(const char *name, uint16_t *id) {
    if (name == nullptr || id == nullptr)
        return -1;
    // Names must match exactly, including case. The nameless row is stepped over, and *id is left
    // as it was when nothing matches.
    for (uint16_t i = 0; i < kCipherCount; ++i) {
        if (kCiphers[i].name != nullptr && strcmp(kCiphers[i].name, name) == 0) {
            *id = i;
            return 0;
        }
    }
    return -1;
}

int qor_esp_auth_from_name(const char *name, uint16_t *id) {
    if (name == nullptr || id == nullptr)
        return -1;
    for (uint16_t i = 0; i < 3; ++i) {
        if (strcmp(kAuthNames[i], name) == 0) {
            *id = i;
            return 0;
        }
    }
    return -1;
}
