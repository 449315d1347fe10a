// Key derivation and sizing shared by the payload cipher (CTranslate) and the
// buffer cipher (qor_evp_*): both use AES-256-CBC with the 32-byte key
// MD5(passphrase || MD5(constant)) written twice. Private to this folder.
#pragma once

namespace qor_cipher {

constexpr int kBlock = 16;
constexpr int kKeyLength = 32;

// MD5 of the built-in constant; the working copy of the constant is wiped.
void constant_digest(unsigned char digest[16]);
// Derives the 32-byte key from length bytes of passphrase; intermediates are wiped.
void derive_key(const void *passphrase, int length, unsigned char key[32]);
// Ciphertext length for length plaintext bytes (PKCS#7 always pads), or -1
// when length is negative or the result with its NUL would not fit an int.
int cipher_length(int length);

}  // namespace qor_cipher
