/*
 * Encrypts and decrypts through CTranslate and compares the bytes with a second implementation
 * built directly on OpenSSL, so an error shared by both directions cannot hide behind a successful
 * round trip. Further tests cover failed deciphering, short buffers, passphrase length, base64
 * text, MD5 and use from several threads. Output lengths start at -7, a value no call can produce,
 * to show whether a failed call wrote them. Log checks change the global log level and capture
 * standard error, so each capture must be taken before the next begins.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <openssl/evp.h>

#include "CTranslate.h"
#include "qor_base64.h"
#include "qor_cipher_keys.h"
#include "qor_debug.h"

namespace {

// Reference derivation with OpenSSL only: K = MD5(constant), D = MD5(passphrase || K),
// key = D || D; AES-256-CBC, zero IV, PKCS#7.
std::vector<unsigned char> reference_key(const std::string &passphrase) {
    unsigned char k[EVP_MAX_MD_SIZE], d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(QOR_CIPHER_CONSTANT, strlen(QOR_CIPHER_CONSTANT), k, &n, EVP_md5(), nullptr);
    // The digest is appended with an explicit length of 16, as it may contain zero bytes that
    // would end a C string early.
    std::string joined = passphrase + std::string(reinterpret_cast<char *>(k), 16);
    EVP_Digest(joined.data(), joined.size(), d, &n, EVP_md5(), nullptr);
    std::vector<unsigned char> key(d, d + 16);
    key.insert(key.end(), d, d + 16);
    return key;
}

// PKCS#7 adds 1 to 16 bytes, so one spare block is enough. With 17 bytes in, the update writes 16
// and the final step another 16 behind them, giving a + b = 32.
std::vector<unsigned char> reference_encrypt(const std::string &passphrase, const std::string &plain) {
    const std::vector<unsigned char> key = reference_key(passphrase);
    const unsigned char iv[16] = {};
    std::vector<unsigned char> out(plain.size() + 16);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int a = 0, b = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv);
    EVP_EncryptUpdate(ctx, out.data(), &a, reinterpret_cast<const unsigned char *>(plain.data()),
                      int(plain.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + a, &b);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(size_t(a + b));
    return out;
}

// Byte i is (i * 37 + 11) mod 256, so the text starts 11, 48, 85 and repeats only after 256 bytes.
// Byte 145 is zero, so longer patterns also show that lengths are used and not terminators.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char(i * 37 + 11);
    return s;
}

// Captures what the library logs to standard error at a given level.
struct LogCapture {
    explicit LogCapture(int level) : saved(g_qor_log_level.load()) {
        g_qor_log_level = level;
        testing::internal::CaptureStderr();
    }
    // Ends the capture and puts the old level back. No destructor does this, so every LogCapture
    // needs exactly one call.
    std::string Take() {
        std::string s = testing::internal::GetCapturedStderr();
        g_qor_log_level = saved;
        return s;
    }
    int saved;
};

}  // namespace

// Sizes 16 * (floor(n / 16) + 1), bytes equal to the reference cipher, and the round trip.
TEST(Translate, MatchesReferenceCipherAndRoundTrips) {
    const struct {
        int in;
        int out;
    } cases[] = {{0, 16}, {1, 16}, {15, 16}, {16, 32}, {17, 32}, {991, 992}, {4096, 4112}};
    CTranslate t;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        const std::string plain = pattern(size_t(c.in));
        // One byte more than the ciphertext, for the NUL that enc adds. The 0xAA filling proves
        // that the NUL was written and not just found there.
        std::vector<unsigned char> cipher(size_t(c.out) + 1, 0xAA);
        int len = -7;
        ASSERT_EQ(t.enc(plain.data(), c.in, cipher.data(), int(cipher.size()), &len), 0);
        ASSERT_EQ(len, c.out);
        EXPECT_EQ(CTranslate::CipherLength(c.in), c.out);
        EXPECT_EQ(cipher[size_t(len)], 0);
        EXPECT_EQ(std::vector<unsigned char>(cipher.begin(), cipher.begin() + len),
                  reference_encrypt(QOR_CIPHER_PASSPHRASE, plain));

        // The ciphertext length is room enough: padding takes at least one byte, so the text and
        // its NUL fit. For 16 bytes in, the buffer has 32 and the NUL sits at index 16.
        std::vector<char> back(size_t(len), 'x');
        int backLen = -7;
        ASSERT_EQ(t.dec(cipher.data(), len, back.data(), len, &backLen), 0);
        ASSERT_EQ(backLen, c.in);
        EXPECT_EQ(std::string(back.data(), size_t(backLen)), plain);
        EXPECT_EQ(back[size_t(backLen)], '\0');
    }
}

TEST(Translate, BadCiphertextFailsAtLevelFourAndClearsOutput) {
    CTranslate t;
    const std::string secret = "my secret text";
    unsigned char cipher[64];
    int len = 0;
    ASSERT_EQ(t.enc(secret.data(), int(secret.size()), cipher, sizeof(cipher), &len), 0);

    CTranslate other;
    other.SetPassphrase("another passphrase", 18);
    // A wrong key, a length of 15 that is no whole block, and empty input must all fail in the
    // final step. A wrong key yields valid padding by chance about once in 256 times, so new texts
    // or passphrases here could make the first case succeed.
    const struct {
        CTranslate *who;
        int length;
    } cases[] = {{&other, len}, {&t, len - 1}, {&t, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        char out[64];
        memset(out, 'x', sizeof(out));
        int outLen = -7;
        LogCapture log(QOR_LOG_INFO);
        EXPECT_EQ(c.who->dec(cipher, c.length, out, sizeof(out), &outLen), -1);
        const std::string text = log.Take();
        EXPECT_EQ(outLen, -7);
        EXPECT_EQ(out[0], '\0');
        // Built with a length, so the search goes past the NUL at the front and would find
        // plaintext left behind it.
        EXPECT_EQ(std::string(out, size_t(c.length)).find("secret"), std::string::npos);
        EXPECT_NE(text.find("EVP_DecryptFinal_ex failed"), std::string::npos) << text;
    }
    // The final-step failure is an Info line: silent at Warn.
    char out[64];
    int outLen = 0;
    LogCapture quiet(QOR_LOG_WARN);
    EXPECT_EQ(other.dec(cipher, len, out, sizeof(out), &outLen), -1);
    EXPECT_EQ(quiet.Take().find("EVP_DecryptFinal_ex"), std::string::npos);
}

TEST(Translate, ShortCapacityFailsBeforeWriting) {
    CTranslate t;
    unsigned char buf[40];
    memset(buf, 0xAA, sizeof(buf));
    int len = -7;
    EXPECT_EQ(t.enc("0123456789abcdef", 16, buf, 32, &len), -1);  // needs 33: ciphertext and NUL
    EXPECT_EQ(len, -7);
    EXPECT_EQ(buf[0], 0xAA);
    ASSERT_EQ(t.enc("0123456789abcdef", 16, buf, 33, &len), 0);

    char out[40];
    int outLen = -7;
    // The ciphertext is 32 bytes long, so 31 is refused although the 16 bytes of text would fit:
    // dec asks for room by ciphertext length.
    EXPECT_EQ(t.dec(buf, len, out, len - 1, &outLen), -1);
    EXPECT_EQ(outLen, -7);
    EXPECT_EQ(t.enc(nullptr, 4, buf, sizeof(buf), &len), -1);
    EXPECT_EQ(t.enc("x", -1, buf, sizeof(buf), &len), -1);
    EXPECT_EQ(t.dec(buf, 16, nullptr, 16, &outLen), -1);
}

// The bytes past the 64th must not matter: 80 and 64 bytes of the same pattern give equal
// ciphertexts, both equal to the reference for the first 64.
TEST(Translate, PassphraseIsCutAtSixtyFourBytes) {
    const std::string longer = pattern(80);
    CTranslate a, b;
    a.SetPassphrase(longer.data(), 80);
    b.SetPassphrase(longer.data(), 64);
    unsigned char ca[32], cb[32];
    int la = 0, lb = 0;
    ASSERT_EQ(a.enc("text", 4, ca, sizeof(ca), &la), 0);
    ASSERT_EQ(b.enc("text", 4, cb, sizeof(cb), &lb), 0);
    ASSERT_EQ(la, lb);
    EXPECT_EQ(memcmp(ca, cb, size_t(la)), 0);
    const std::vector<unsigned char> ref = reference_encrypt(longer.substr(0, 64), "text");
    EXPECT_EQ(std::vector<unsigned char>(ca, ca + la), ref);

    a.Init();  // back to the built-in passphrase
    ASSERT_EQ(a.enc("text", 4, ca, sizeof(ca), &la), 0);
    EXPECT_EQ(std::vector<unsigned char>(ca, ca + la), reference_encrypt(QOR_CIPHER_PASSPHRASE, "text"));
}

TEST(Translate, Base64Forms) {
    CTranslate t;
    char text[64];
    int textLen = 0;
    // Success returns the caller's own buffer, failure a null pointer. One byte becomes a 16-byte
    // block, and base64 turns that into 24 characters, so 25 bytes are needed with the NUL.
    ASSERT_EQ(t.enc_to_b64("A", 1, text, sizeof(text), &textLen), text);
    ASSERT_EQ(textLen, 24);
    EXPECT_EQ(CTranslate::Base64Length(1), 24);
    const std::vector<unsigned char> ref = reference_encrypt(QOR_CIPHER_PASSPHRASE, "A");
    char refText[64];
    qor_base64_encode(refText, ref.data(), int(ref.size()));
    EXPECT_STREQ(text, refText);

    char out[32];
    int outLen = 0;
    ASSERT_EQ(t.dec_from_b64(text, textLen, out, sizeof(out), &outLen), out);
    EXPECT_EQ(outLen, 1);
    EXPECT_STREQ(out, "A");

    EXPECT_EQ(t.enc_to_b64("A", 1, text, 24, &textLen), nullptr);  // no room for the NUL

    // Lengths 3, 5 and 9 are not multiples of four, and the empty text is refused as well.
    for (const char *bad : {"Zm9", "Zm9vY", "", "Zm9v Zm9v"}) {
        SCOPED_TRACE(bad);
        LogCapture log(QOR_LOG_ERROR);
        EXPECT_EQ(t.dec_from_b64(bad, int(strlen(bad)), out, sizeof(out), &outLen), nullptr);
        EXPECT_NE(log.Take().find("Invalid base64 data"), std::string::npos);
    }
    // Valid base64 of a ciphertext that does not decipher.
    LogCapture log(QOR_LOG_ERROR);
    EXPECT_EQ(t.dec_from_b64("AAAAAAAAAAAAAAAAAAAAAA==", 24, out, sizeof(out), &outLen), nullptr);
    EXPECT_NE(log.Take().find("CTranslate::de667b3948 failed"), std::string::npos);
}

TEST(Translate, GetMd5ChecksItsParameters) {
    CTranslate t;
    unsigned char d[16];
    t.GetMd5(d, 16, "abc", 3);
    const unsigned char abc[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                   0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};  // RFC 1321
    EXPECT_EQ(memcmp(d, abc, 16), 0);
    memset(d, 0xAA, sizeof(d));
    LogCapture log(QOR_LOG_ERROR);
    // A digest size other than 16 is logged and leaves the buffer as it was.
    t.GetMd5(d, 15, "abc", 3);
    EXPECT_NE(log.Take().find("Incorrect parameter for CTranslate::GetMd5()"), std::string::npos);
    EXPECT_EQ(d[0], 0xAA);
}

// One object shared by several threads: every call sees its own correct result.
TEST(Translate, SharedObjectIsSerialised) {
    CTranslate t;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int id = 0; id < 4; ++id) {
        threads.emplace_back([&t, &failures, id] {
            for (int i = 0; i < 300; ++i) {
                // The threads use lengths 0-39, 50-89, 100-139 and 150-189, which do not overlap,
                // so a result from another thread would show. The longest text pads to 192 bytes
                // and fits the buffers with its NUL.
                const std::string plain = pattern(size_t(id * 50 + i % 40));
                unsigned char cipher[256];
                char back[256];
                int c = 0, p = 0;
                if (t.enc(plain.data(), int(plain.size()), cipher, sizeof(cipher), &c) != 0 ||
                    t.dec(cipher, c, back, sizeof(back), &p) != 0 || std::string(back, size_t(p)) != plain)
                    ++failures;
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}
