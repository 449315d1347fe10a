// Cipher table of the ESP layer, shared by its source files.
#pragma once

#include <cstddef>
#include <cstdint>

#include <openssl/evp.h>

#include "qor_esp.h"

struct qor_esp_cipher {
    const char *name;  // null for the id without an entry
    uint16_t combined;
    uint32_t block_size;
    uint32_t key_bytes;  // without the AES-GCM salt
    uint32_t iv_bytes;
    uint32_t icv_bytes;  // AES-GCM ICV; 0 for the CBC and null ciphers
    const EVP_CIPHER *(*evp)();
};

// The row of a known cipher id, or null.
const qor_esp_cipher *qor_esp_cipher_row(uint16_t id);

inline uint32_t qor_esp_load_be32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// One CBC pass over len bytes (a multiple of the block) with the keyed context.
[[nodiscard]] int qor_esp_cbc_run(EVP_CIPHER_CTX *ctx, const uint8_t *iv, const uint8_t *in, uint8_t *out,
                                  size_t len);
