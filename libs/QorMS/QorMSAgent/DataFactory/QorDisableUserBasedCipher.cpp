// The override ticket's cipher, random numbers and the disable passcode hash.
// RC4 lives in OpenSSL 3's legacy provider: it is loaded into a library
// context of its own, once, so nothing else in the process sees legacy
// algorithms. When it cannot be loaded every ticket operation fails.
#include "QorDisableUserBased.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include "qor_debug.h"

namespace {

// A full code is two groups of four hex digits and one separator, so 9 characters carry 8 digits.
constexpr size_t kMaxCodeLength = 9;
constexpr size_t kMaxDigits = 8;
constexpr size_t kMaxBytes = 5;

struct Rc4Provider {
    OSSL_LIB_CTX *libctx = nullptr;
    OSSL_PROVIDER *legacy = nullptr;
    OSSL_PROVIDER *deflt = nullptr;
    EVP_CIPHER *rc4 = nullptr;
};

// Kept for the life of the process once loaded.
Rc4Provider g_rc4;
std::once_flag g_rc4_once;

// Runs once, and a failure is kept as well: rc4 stays null, rc4_cipher returns null from then on,
// and no second attempt is made.
void load_rc4() {
    g_rc4.libctx = OSSL_LIB_CTX_new();
    if (!g_rc4.libctx)
        return;
    g_rc4.legacy = OSSL_PROVIDER_load(g_rc4.libctx, "legacy");
    // Loading one provider explicitly stops OpenSSL from bringing in the default one by itself, so
    // it is loaded by name too.
    g_rc4.deflt = OSSL_PROVIDER_load(g_rc4.libctx, "default");
    if (g_rc4.legacy && g_rc4.deflt)
        g_rc4.rc4 = EVP_CIPHER_fetch(g_rc4.libctx, "RC4", nullptr);
    if (!g_rc4.rc4)
        QOR_ERROR("qor_vq_do_crypt - RC4 is not available: the OpenSSL legacy provider cannot be loaded\n");
}

const EVP_CIPHER *rc4_cipher() {
    std::call_once(g_rc4_once, load_rc4);
    return g_rc4.rc4;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Joins the two groups of the code and turns the digits into bytes; 0 on a
// malformed code.
size_t code_to_bytes(const char *code, unsigned char *bytes) {
    size_t len = strnlen(code, kMaxCodeLength + 1);
    if (len > kMaxCodeLength)
        return 0;
    // A '-' is looked for first, then ',', then a blank. Only the character at sep is skipped
    // below, so a further separator fails the hex test and the whole code is refused: "12 34-56"
    // yields 0.
    const char *sep = strchr(code, '-');
    if (!sep)
        sep = strchr(code, ',');
    if (!sep)
        sep = strchr(code, ' ');
    if (!sep)
        return 0;

    char digits[kMaxDigits];
    size_t n = 0;
    for (const char *p = code; *p && n < kMaxDigits; ++p) {
        if (p == sep)
            continue;
        if (hex_value(*p) < 0)
            return 0;
        digits[n++] = *p;
    }
    size_t count = 0;
    // Digits pair up across the separator, high half first: "12AB-34CD" gives 0x12 0xAB 0x34 0xCD.
    // An odd last digit becomes a byte of its own, so "1-2A" gives 0x12 0x0A, and a lone separator
    // gives no bytes and thus 0.
    for (size_t i = 0; i < n && count < kMaxBytes; i += 2) {
        int value = hex_value(digits[i]);
        if (i + 1 < n)
            value = value * 16 + hex_value(digits[i + 1]);
        bytes[count++] = static_cast<unsigned char>(value);
    }
    OPENSSL_cleanse(digits, sizeof(digits));
    return count;
}

// Each call builds a new context, so the key stream starts from its beginning. RC4 XORs that
// stream with the input, so enciphering a result again with the same key gives back the original
// bytes.
bool rc4_encipher(const char *key, const unsigned char *in, int n, unsigned char *out) {
    const EVP_CIPHER *cipher = rc4_cipher();
    EVP_CIPHER_CTX *ctx = cipher ? EVP_CIPHER_CTX_new() : nullptr;
    if (!ctx) {
        QOR_ERROR("EVP_CIPHER_CTX_new faield..\n");
        return false;
    }
    // The key length must be set before the key, or RC4 takes 16 bytes.
    int outLen = 0;
    int finalLen = 0;
    // RC4 is a stream cipher without padding, so exactly n bytes must come out; a different total
    // counts as failure.
    bool ok = EVP_EncryptInit_ex2(ctx, cipher, nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_key_length(ctx, QOR_OVERRIDE_KEY_BYTES) == 1 &&
              EVP_EncryptInit_ex2(ctx, nullptr, reinterpret_cast<const unsigned char *>(key), nullptr,
                                  nullptr) == 1 &&
              EVP_EncryptUpdate(ctx, out, &outLen, in, n) == 1 &&
              EVP_EncryptFinal_ex(ctx, out + outLen, &finalLen) == 1 && outLen + finalLen == n;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        QOR_ERROR("EVP_CIPHER_CTX_new faield..\n");
    return ok;
}

}  // namespace

int qor_vq_do_crypt(const char *key, const char *code, uint16_t *first, uint16_t *second, int mode,
                    int rotation) {
    if (!key || !code || !first || !second)
        return -1;
    // Only the first four bytes serve as the key: "abc" is refused, while "abcdef" and "abcd" give
    // the same result.
    if (strnlen(key, QOR_OVERRIDE_KEY_BYTES) < static_cast<size_t>(QOR_OVERRIDE_KEY_BYTES)) {
        QOR_ERROR("qor_vq_do_crypt - the override key is shorter than %d bytes\n", QOR_OVERRIDE_KEY_BYTES);
        return -1;
    }
    // Both buffers start as zeros because a short code fills fewer than four bytes: "12-34"
    // enciphers two bytes, so out[2] and out[3] stay 0 and, without a rotation, so does *second.
    unsigned char in[8] = {0};
    unsigned char out[8] = {0};
    size_t n = code_to_bytes(code, in);
    if (n == 0) {
        QOR_DEBUG("qor_vq_do_crypt - malformed code of %zu characters\n", strnlen(code, 64));
        return -1;
    }
    bool ok = rc4_encipher(key, in, static_cast<int>(n), out);
    OPENSSL_cleanse(in, sizeof(in));
    if (!ok) {
        OPENSSL_cleanse(out, sizeof(out));
        return -1;
    }
    // With rotation 8, output bytes 12 34 56 78 (hex) become 34 56 78 12, so *first is 0x3456 and
    // *second is 0x7812.
    if (mode == 2 && rotation != 0) {
        uint32_t word =
            (uint32_t(out[0]) << 24) | (uint32_t(out[1]) << 16) | (uint32_t(out[2]) << 8) | out[3];
        // The mask keeps the shift in 0..31, and a negative rotation turns the other way: -8
        // becomes 24 to the left, the same as 8 to the right. The zero test avoids word >> 32,
        // which is undefined, for a rotation such as 32.
        unsigned shift = static_cast<unsigned>(rotation) & 31u;
        if (shift)
            word = (word << shift) | (word >> (32u - shift));
        out[0] = static_cast<unsigned char>(word >> 24);
        out[1] = static_cast<unsigned char>(word >> 16);
        out[2] = static_cast<unsigned char>(word >> 8);
        out[3] = static_cast<unsigned char>(word);
    }
    *first = static_cast<uint16_t>((out[0] << 8) | out[1]);
    *second = static_cast<uint16_t>((out[2] << 8) | out[3]);
    OPENSSL_cleanse(out, sizeof(out));
    return 0;
}

int CQorDisableUserBased::GetRequestRandom() {
    static std::once_flag seeded;
    std::call_once(seeded, [] {
        char seed[128] = {0};
        snprintf(seed, sizeof(seed), "%lld", static_cast<long long>(time(nullptr)));
        RAND_seed(seed, sizeof(seed));
    });
    // BN_RAND_TOP_ONE fixes bit 15, so results run from 0x8000 to 0xFFFF and the failure value -1
    // cannot be mistaken for one.
    BIGNUM *bn = BN_new();
    int result = -1;
    if (bn && BN_rand(bn, 16, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) == 1)
        result = static_cast<int>(BN_get_word(bn) & 0xFFFF);
    else
        QOR_ERROR("CQorDisableUserBased::GetRequestRandom - BN_rand failed\n");
    BN_clear_free(bn);
    return result;
}

bool CQorDisableUserBased::HashPasscode(const char *passcode, char *out, size_t cap) {
    if (!passcode || !out || cap < QOR_PASSCODE_HASH_HEX_SIZE)
        return false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLen = 0;
    bool ok = EVP_Digest(passcode, strlen(passcode), digest, &digestLen, EVP_sha256(), nullptr) == 1 &&
              digestLen == 32;
    if (ok) {
        // Each snprintf writes two digits and a terminator that the next one overwrites; the last
        // terminator falls on out[64], hence the 65 bytes required above.
        for (unsigned int i = 0; i < digestLen; ++i)
            snprintf(out + 2 * i, 3, "%02x", digest[i]);
    } else {
        QOR_ERROR("CQorDisableUserBased::HashPasscode - SHA-256 failed\n");
        out[0] = '\0';
    }
    OPENSSL_cleanse(digest, sizeof(digest));
    return ok;
}

bool CQorDisableUserBased::MatchesPasscodeHash(const char *passcode, const char *hexHash) {
    if (!hexHash || strlen(hexHash) != QOR_PASSCODE_HASH_HEX_SIZE - 1)
        return false;
    char computed[QOR_PASSCODE_HASH_HEX_SIZE];
    char expected[QOR_PASSCODE_HASH_HEX_SIZE];
    bool ok = HashPasscode(passcode, computed, sizeof(computed));
    for (size_t i = 0; i < sizeof(expected); ++i)
        expected[i] = static_cast<char>(tolower(static_cast<unsigned char>(hexHash[i])));
    // The comparison takes the same time wherever the texts differ. It is skipped when
    // HashPasscode failed, because a null passcode leaves computed unfilled.
    ok = ok && CRYPTO_memcmp(computed, expected, sizeof(computed) - 1) == 0;
    OPENSSL_cleanse(computed, sizeof(computed));
    OPENSSL_cleanse(expected, sizeof(expected));
    return ok;
}
