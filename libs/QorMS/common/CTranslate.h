// CTranslate: the system's one symmetric cipher, shared by the service link, the
// command-line queue, the settings file and the stored secrets. AES-256-CBC with
// PKCS#7 padding and an all-zero IV through OpenSSL EVP; the 32-byte key is
// MD5(passphrase || MD5(constant)) twice, derived again on every call and wiped
// afterwards. Passphrase and constant come from the build (qor_cipher_keys.h), so
// every program and peer built with the same values speaks with every other.
//
// Ciphertext is 16 * (floor(n / 16) + 1) bytes for n input bytes. Each call
// checks the output capacity before writing; a failed decipher clears the output.
// One recursive mutex per object serialises enc_safe/dec_safe, so one object may
// be shared between threads. Not copyable.
#pragma once

#include <cstdint>

#include <openssl/evp.h>

#include "qor_thread.h"

class CTranslate {
public:
    static constexpr int kBlock = 16;
    static constexpr int kMaxPassphrase = 64;

    CTranslate();
    ~CTranslate();
    CTranslate(const CTranslate &) = delete;
    CTranslate &operator=(const CTranslate &) = delete;

    // Copies min(n, 64) bytes as the passphrase (a negative n counts as 0).
    void SetPassphrase(const void *bytes, int n);
    // Restores the zero IV and the built-in passphrase, once per object.
    void Init();

    // Ciphertext length for inLen plain bytes, or -1 when it would not fit an int.
    static int CipherLength(int inLen);
    // Base64 text length (without NUL) of the ciphertext of inLen bytes, or -1.
    static int Base64Length(int inLen);

    // Enciphers inLen bytes into out (room: CipherLength(inLen) + 1, the ciphertext
    // and a NUL). 0 with *outLen set, or -1 with *outLen unchanged.
    [[nodiscard]] int enc(const void *in, int inLen, void *out, int outCapacity, int *outLen);
    // Deciphers inLen bytes into out (room: inLen); the plaintext is followed by a
    // NUL not counted in *outLen. 0, or -1 with *outLen unchanged and out cleared.
    [[nodiscard]] int dec(const void *in, int inLen, void *out, int outCapacity, int *outLen);
    // Enciphers, then writes the ciphertext's base64 text and a NUL into text
    // (room: Base64Length(inLen) + 1). Returns text with *textLen set, or null.
    [[nodiscard]] char *enc_to_b64(const void *in, int inLen, char *text, int textCapacity, int *textLen);
    // Decodes textLen base64 characters, then deciphers into out (room: the
    // ciphertext length). Returns out with *outLen set, or null (out cleared).
    [[nodiscard]] char *dec_from_b64(const char *text, int textLen, char *out, int outCapacity, int *outLen);
    // MD5 of len data bytes into out; outSize must be 16.
    void GetMd5(unsigned char *out, int outSize, const void *data, int len);

private:
    int enc_safe(const void *in, int inLen, void *out, int outCapacity, int *outLen);
    int dec_safe(const void *in, int inLen, void *out, int outCapacity, int *outLen);
    static void GetConstantDigest(unsigned char digest[16]);
    void DeriveKey(unsigned char key[32]) const;

    unsigned char m_passphrase[kMaxPassphrase];
    int32_t m_passphraseLen = 0;
    unsigned char m_iv[kBlock];
    EVP_CIPHER_CTX *m_ctx = nullptr;  // exists only inside one locked enc_safe/dec_safe call
    qor_mutex_t m_mutex;
    bool m_initialised = false;
};
