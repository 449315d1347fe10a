// MD5 digest (RFC 1321) over caller-owned buffers: no state between calls, no
// locks, no logging. A context lives on the caller's stack; callers that digest
// secrets wipe it themselves when done (qor_md5_final does not clear it).
#pragma once

#include <cstdint>

constexpr int QOR_MD5_DIGEST_LENGTH = 16;

struct qor_md5_ctx {
    uint32_t bits_low;   // message length in bits, low 32 bits
    uint32_t bits_high;  // message length in bits, high 32 bits
    uint32_t state[4];   // chaining values A, B, C, D
    uint8_t buffer[64];  // bytes of an incomplete block
};

void qor_md5_init(qor_md5_ctx *ctx);
// Adds len bytes at any alignment; a count of 0 or less does nothing.
void qor_md5_update(qor_md5_ctx *ctx, const void *data, int32_t len);
// Pads, then writes the 16-byte digest (chaining values in order, little-endian).
void qor_md5_final(qor_md5_ctx *ctx, unsigned char digest[QOR_MD5_DIGEST_LENGTH]);
void qor_md5_buffer(const void *data, int32_t len, unsigned char digest[QOR_MD5_DIGEST_LENGTH]);
// Digest of the bytes of a NUL-terminated text, without its NUL.
void qor_md5_string(const char *text, unsigned char digest[QOR_MD5_DIGEST_LENGTH]);
