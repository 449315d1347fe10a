// Buffer cipher: an allocator-based form of the payload cipher that turns a whole
// buffer into base64 ciphertext or back in one call (qor_translate_buffer), over
// the small qor_evp object it runs on. Same cipher as CTranslate (AES-256-CBC,
// PKCS#7, zero IV, key MD5(passphrase || MD5(constant)) twice) but keyed with the
// second build-time passphrase, QOR_BUFFER_CIPHER_PASSPHRASE.
//
// Unlike CTranslate, a qor_evp keeps one cipher context for its life and has no
// lock: one thread per object. Every output takes a capacity, checked before
// anything is written; a failed decipher clears its output.
#pragma once

#include <cstddef>

#include <openssl/evp.h>

#include "qor_alloc.h"

struct qor_evp {
    qor_allocator *allocator;  // where the object came from and returns to
    EVP_CIPHER_CTX *ctx;       // reused by every operation of the object
};

enum { QOR_EVP_ENCRYPT = 0, QOR_EVP_DECRYPT = 1 };

// MD5 of the 10-character built-in constant, and the 32-byte key D || D with
// D = MD5(passphrase || that digest).
void qor_evp_constant_digest(unsigned char digest[16]);
void qor_evp_derive_key(const void *passphrase, int length, unsigned char key[32]);

[[nodiscard]] qor_evp *qor_evp_construct(qor_allocator *allocator);
void qor_evp_destruct(qor_evp *evp);
// Resets the context and sets it up for mode with the derived key and the IV
// (16 bytes; null means all zero). 0 or -1.
[[nodiscard]] int qor_evp_init(qor_evp *evp, const void *passphrase, int length, const unsigned char *iv,
                               int mode);
// One update and the final step into out, then a NUL; 0 or -1. out needs the
// ciphertext (16 * (length / 16 + 1)) and a NUL for enc, length bytes for dec.
[[nodiscard]] int qor_evp_enc(qor_evp *evp, const void *in, int length, void *out, int outCapacity,
                              int *outLen);
[[nodiscard]] int qor_evp_dec(qor_evp *evp, const void *in, int length, void *out, int outCapacity,
                              int *outLen);
// Enciphers and writes the base64 text with a NUL into text; text or null.
[[nodiscard]] char *qor_evp_enc_to_b64(qor_evp *evp, const void *in, int length, char *text, int textCapacity,
                                       int *textLen);
// Decodes length base64 characters and deciphers them into out; out or null.
[[nodiscard]] void *qor_evp_dec_from_b64(qor_evp *evp, const char *text, int length, void *out,
                                         int outCapacity, int *outLen);

// Mode QOR_EVP_ENCRYPT: data to base64 ciphertext text; QOR_EVP_DECRYPT: back.
// 0 with a new buffer of exactly *outLen bytes (no NUL) from allocator in *out,
// to be released with qor_free(allocator, *out, *outLen); or -1 with *out null.
[[nodiscard]] int qor_translate_buffer(qor_allocator *allocator, const void *data, int length, void **out,
                                       int *outLen, int mode);
