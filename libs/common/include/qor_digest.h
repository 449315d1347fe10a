// HMAC (RFC 2104) over a small table of digest methods, and one-shot digests.
//
// A digest method row names its OpenSSL digest and carries three steps over a
// qor_md_ctx (an EVP digest context). The HMAC keys an EVP_MAC context once;
// every message then starts from a copy of that keyed state, so one keyed
// context serves any number of messages. Contexts belong to their caller, hold
// no lock and must be released with qor_hmac_cleanup / the method's cleanup.
// Every OpenSSL result other than success counts as a failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include <openssl/evp.h>

constexpr uint32_t QOR_MD_MAX_DIGEST_LENGTH = 64;
constexpr uint32_t QOR_HMAC_BLOCK_SIZE = 64;
constexpr uint32_t QOR_SHA256_DIGEST_LENGTH = 32;
constexpr uint32_t QOR_SHA1_DIGEST_LENGTH = 20;
constexpr uint32_t QOR_MD5_DIGEST_BYTES = 16;

// Working state of one digest method step.
struct qor_md_ctx {
    EVP_MD_CTX *evp;
};

// One row of the digest method table. Steps return a negative value on failure.
struct qor_md_method {
    int32_t type;
    uint32_t digest_len;
    int (*init)(void *ctx, size_t ctx_size);
    int (*update)(void *ctx, const void *data, size_t len);
    int (*final)(unsigned char *out, void *ctx);
    void (*cleanup)(void *ctx);
    const char *mac_digest;  // digest name for EVP_MAC, null for the null row
};

// The rows 0 null, 1 MD5 (type 1), 2 SHA-1 (type 3); the same rows as the ESP auth table.
extern const qor_md_method g_qor_md_methods[3];

int qor_md_null_init(void *ctx, size_t ctx_size);
int qor_md_null_update(void *ctx, const void *data, size_t len);
int qor_md_null_final(unsigned char *out, void *ctx);
int qor_md_md5_init(void *ctx, size_t ctx_size);
int qor_md_md5_update(void *ctx, const void *data, size_t len);
int qor_md_md5_final(unsigned char *out, void *ctx);
int qor_md_sha1_init(void *ctx, size_t ctx_size);
int qor_md_sha1_update(void *ctx, const void *data, size_t len);
int qor_md_sha1_final(unsigned char *out, void *ctx);
// Releases the EVP context of a qor_md_ctx (any row).
void qor_md_ctx_cleanup(void *ctx);

struct qor_hmac_ctx {
    const qor_md_method *md;
    EVP_MAC_CTX *working;  // the message in progress
    EVP_MAC_CTX *keyed;    // inner and outer states after keying; never changed afterwards
};

// Keys ctx (released first if it was keyed). -1 for a null argument, a method
// without an init step or a digest longer than 64 bytes, or an OpenSSL failure.
[[nodiscard]] int qor_hmac_init(qor_hmac_ctx *ctx, const void *key, size_t key_len, const qor_md_method *md);
// The working state becomes a copy of the keyed state.
int qor_hmac_reset(qor_hmac_ctx *ctx);
// Starts a new message with these bytes: one message is fed in one call.
[[nodiscard]] int qor_hmac_update(qor_hmac_ctx *ctx, const void *data, size_t len);
// Writes the digest; *out_len is set to the digest length first, and out_size
// must hold it.
[[nodiscard]] int qor_hmac_final(qor_hmac_ctx *ctx, unsigned char *out, size_t out_size, uint32_t *out_len);
// Makes dst an independent copy of a keyed src (dst is released first).
[[nodiscard]] int qor_hmac_copy(qor_hmac_ctx *dst, const qor_hmac_ctx *src);
// Releases and wipes the contexts; ctx may then be keyed again.
void qor_hmac_cleanup(qor_hmac_ctx *ctx);

// Digest by OpenSSL name ("sha256", "sha1", ...) into out (out_size bytes);
// the digest length, or -1.
[[nodiscard]] int qor_md(unsigned char *out, size_t out_size, const void *data, size_t len, const char *name);
[[nodiscard]] int qor_sha256(unsigned char out[QOR_SHA256_DIGEST_LENGTH], const void *data, size_t len);
[[nodiscard]] int qor_md5(unsigned char out[QOR_MD5_DIGEST_BYTES], const void *data, size_t len);
// A length of 0 is refused.
[[nodiscard]] int qor_sha1(unsigned char out[QOR_SHA1_DIGEST_LENGTH], const void *data, size_t len);
