// ESP (RFC 4303) tunnel-mode encapsulation for one security association:
// triple-DES and AES in CBC mode with HMAC-MD5-96 / HMAC-SHA1-96 (RFC 2403,
// RFC 2404), the null cipher, and AES-GCM (RFC 4106) with an 8-, 12- or
// 16-byte ICV. Inbound packets pass a 4096-bit anti-replay bitmap.
//
// Everything happens in the caller's buffers: the trailer is appended in the
// inner buffer, decryption is in place. Keys are scheduled once per direction
// (an EVP cipher context, or the GCM key) and the HMAC is keyed once; each
// packet works on copies. An SA holds no lock: one thread per direction.
// An SA owns OpenSSL contexts and key material: release it with
// qor_esp_encap_free before it is dropped or initialised again.
#pragma once

#include <cstddef>
#include <cstdint>

#include <openssl/evp.h>

#include "qor_digest.h"

constexpr int QOR_ESP_DECRYPT = 0;
constexpr int QOR_ESP_ENCRYPT = 1;
constexpr uint16_t QOR_ESP_FLAG_COMBINED = 0x1;
constexpr uint32_t QOR_ESP_REPLAY_WINDOW = 4064;
constexpr uint32_t QOR_ESP_REPLAY_WORDS = 128;
constexpr uint32_t QOR_ESP_HMAC_ICV_LEN = 12;
constexpr uint8_t QOR_ESP_NEXT_IPV4 = 4;
constexpr uint8_t QOR_ESP_NEXT_IPV6 = 41;

enum qor_esp_cipher_id : uint16_t {
    QOR_ESP_3DES = 0,
    QOR_ESP_AES256 = 1,
    QOR_ESP_AES192 = 2,
    QOR_ESP_AES128 = 3,
    QOR_ESP_NULL = 4,
    QOR_ESP_AES128GCM8 = 6,
    QOR_ESP_AES128GCM12 = 7,
    QOR_ESP_AES128GCM16 = 8,
    QOR_ESP_AES192GCM8 = 9,
    QOR_ESP_AES192GCM12 = 10,
    QOR_ESP_AES192GCM16 = 11,
    QOR_ESP_AES256GCM8 = 12,
    QOR_ESP_AES256GCM12 = 13,
    QOR_ESP_AES256GCM16 = 14,
};
enum qor_esp_auth_id : uint16_t { QOR_ESP_AUTH_NULL = 0, QOR_ESP_AUTH_MD5 = 1, QOR_ESP_AUTH_SHA1 = 2 };

struct qor_esp_dir_state;
typedef int (*qor_esp_digest_fn)(const qor_esp_dir_state *dir, const void *data, size_t len, uint8_t *icv);

// One direction of an SA.
struct qor_esp_dir_state {
    uint16_t cipher_id;
    uint16_t flags;         // QOR_ESP_FLAG_COMBINED for AES-GCM
    uint32_t seq;           // last sequence number sent (outbound)
    EVP_CIPHER_CTX *cbc;    // keyed CBC context (AES or triple DES); null otherwise
    uint8_t gcm_key[32];    // AES-GCM key
    uint32_t gcm_key_bits;  // 128, 192 or 256
    uint16_t auth_id;
    uint32_t auth_key_len;
    uint32_t auth_len;  // digest length; 0 means no integrity check in CBC mode
    uint32_t icv_len;   // 12 once an auth key is set
    qor_esp_digest_fn digest;
    qor_hmac_ctx hmac;  // keyed once, copied per packet
    uint8_t salt[4];    // AES-GCM nonce = salt + packet IV
    uint8_t iv[8];
    uint32_t gcm_icv_len;
};

struct qor_esp_sa {
    uint32_t out_spi;  // network order, copied as it is
    uint32_t in_spi;   // network order, compared as it is
    uint32_t replay_window;
    uint32_t replay_seq;  // highest inbound sequence number accepted
    uint32_t replay_bitmap[QOR_ESP_REPLAY_WORDS];
    qor_esp_dir_state in;
    qor_esp_dir_state out;
    uint32_t err_replay_window;
    uint32_t err_replay_dup;
    uint32_t err_auth;
    uint32_t err_length;
};

int qor_esp_encap_init(qor_esp_sa *sa, uint32_t out_spi, uint32_t in_spi);
// Releases the cipher and HMAC contexts of both directions and wipes the keys.
void qor_esp_encap_free(qor_esp_sa *sa);

// key_len must cover the cipher's key (plus the 4 salt bytes for AES-GCM).
[[nodiscard]] int qor_esp_encap_set_cipher_key(qor_esp_dir_state *dir, uint16_t cipher_id, const uint8_t *key,
                                               size_t key_len, int direction);
[[nodiscard]] int aead_setkey(qor_esp_dir_state *dir, const uint8_t *key, size_t key_len);
// key_len must cover the auth algorithm's key (0, 16 or 20 bytes).
[[nodiscard]] int qor_esp_encap_set_auth_key(qor_esp_dir_state *dir, uint16_t auth_id, const uint8_t *key,
                                             size_t key_len);

// Builds the ESP packet of the inner packet into out. The inner buffer
// (inner_size bytes) must have room for the padding and two trailer bytes
// behind the packet; out must hold the whole ESP packet. 0, or -1 when a
// buffer is too small, the SA is not keyed, or the encryption fails.
[[nodiscard]] int qor_ipsec_esp_encap(qor_esp_sa *sa, uint8_t *out, size_t out_size, uint32_t *out_len,
                                      uint8_t *inner, size_t inner_size, uint32_t inner_len, int is_ipv6);
// Checks and decrypts an ESP packet in place; *inner points into pkt.
[[nodiscard]] int qor_ipsec_esp_decap(qor_esp_sa *sa, uint8_t *pkt, uint32_t pkt_len, uint8_t **inner,
                                      uint16_t *inner_len, int *is_ipv6);
// Anti-replay test of an inbound sequence number (the bitmap is not changed).
[[nodiscard]] int qor_ipsec_replay_check(qor_esp_sa *sa, uint32_t seq);
// The first icv_len bytes of the direction's HMAC over the bytes.
[[nodiscard]] int qor_ipsec_esp_hmac_digest(const qor_esp_dir_state *dir, const void *data, size_t len,
                                            uint8_t *icv);

uint32_t qor_esp_encap_header_len(const qor_esp_dir_state *dir);
uint32_t qor_esp_encap_trailer_len(const qor_esp_dir_state *dir);
[[nodiscard]] int qor_esp_cipher_from_name(const char *name, uint16_t *id);
[[nodiscard]] int qor_esp_auth_from_name(const char *name, uint16_t *id);

// AES-GCM through EVP: 0, or -1 no context, -8 cipher/key set-up, -16 IV length,
// -24 tag refused, -9 data/final step (or tag mismatch), -23 tag not produced.
[[nodiscard]] int aes_gcm_do_ciphers(const EVP_CIPHER *cipher, const uint8_t *key, const uint8_t *iv,
                                     size_t iv_len, const uint8_t *aad, size_t aad_len, const uint8_t *in,
                                     size_t in_len, uint8_t *out, uint8_t *tag, size_t tag_len, int encrypt);
// Pick AES-128/192/256-GCM by key_bits; -7 for any other size.
[[nodiscard]] int qor_aes_gcm_encrypt(const uint8_t *key, uint32_t key_bits, const uint8_t *iv, size_t iv_len,
                                      const uint8_t *aad, size_t aad_len, const uint8_t *in, size_t len,
                                      uint8_t *out, uint8_t *tag, size_t tag_len);
[[nodiscard]] int qor_aes_gcm_decrypt(const uint8_t *key, uint32_t key_bits, const uint8_t *iv, size_t iv_len,
                                      const uint8_t *aad, size_t aad_len, const uint8_t *in, size_t len,
                                      uint8_t *out, uint8_t *tag, size_t tag_len);
