/*
 * Compares qor_translate_buffer with the same cipher text worked out through OpenSSL, then covers
 * its failures and the capacity and cleanup rules of the qor_evp object. The fixture gives each
 * test an allocator of its own and compares its counters on teardown, so a test has to return its
 * buffers through qor_free with their sizes. Encryption yields base64 text and decryption takes
 * that text back, so the round trip feeds one call's output to the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "CTranslate.h"
#include "QorBufferCipher.h"
#include "qor_base64.h"
#include "qor_cipher_keys.h"

namespace {

// Reference with OpenSSL only: key = D || D, D = MD5(buffer passphrase || MD5(constant)),
// AES-256-CBC, zero IV, PKCS#7, then base64.
std::string reference_text(const std::string &plain) {
    unsigned char k[EVP_MAX_MD_SIZE], d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(QOR_CIPHER_CONSTANT, strlen(QOR_CIPHER_CONSTANT), k, &n, EVP_md5(), nullptr);
    // The digest is joined by explicit length because it may contain zero bytes, which would end a
    // C string early. 16 is the size of an MD5 digest; the rest of k is unused.
    const std::string joined =
        std::string(QOR_BUFFER_CIPHER_PASSPHRASE) + std::string(reinterpret_cast<char *>(k), 16);
    EVP_Digest(joined.data(), joined.size(), d, &n, EVP_md5(), nullptr);
    unsigned char key[32];
    memcpy(key, d, 16);
    memcpy(key + 16, d, 16);
    const unsigned char iv[16] = {};
    // PKCS#7 adds 1 to 16 bytes, so 16 spare bytes are enough: 15 bytes become 16, and 16 become
    // 32.
    std::vector<unsigned char> out(plain.size() + 16);
    int a = 0, b = 0;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv);
    EVP_EncryptUpdate(ctx, out.data(), &a, reinterpret_cast<const unsigned char *>(plain.data()),
                      int(plain.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + a, &b);
    EVP_CIPHER_CTX_free(ctx);
    // The extra character takes the encoder's NUL; the resize to the returned count then drops it
    // from the string.
    std::string text(size_t(qor_base64_encoded_length(a + b)) + 1, '\0');
    text.resize(size_t(qor_base64_encode(&text[0], out.data(), a + b)));
    return text;
}

class BufferCipher : public testing::Test {
protected:
    void SetUp() override { alloc = qor_alloc_construct(); }
    void TearDown() override {
        // The counters have to be compared before the destruct, since the allocator is gone
        // afterwards.
        EXPECT_EQ(alloc->allocated, alloc->released);  // every block went back
        qor_alloc_destruct(alloc);
    }
    qor_allocator *alloc = nullptr;
};

}  // namespace

TEST_F(BufferCipher, RoundTripsAndMatchesReference) {
    // The lengths sit around the 16-byte block: 0 and 15 encipher to one block, 16 and 17 to two.
    // The long ones also contain zero bytes (i = 219 gives 1536, which is 0 as a char), so the
    // length must rule, not a NUL.
    for (int n : {0, 1, 15, 16, 17, 1000, 4096}) {
        SCOPED_TRACE(n);
        std::string plain(size_t(n), '\0');
        for (int i = 0; i < n; ++i)
            plain[size_t(i)] = char(i * 7 + 3);

        void *text = nullptr;
        int textLen = 0;
        ASSERT_EQ(qor_translate_buffer(alloc, plain.data(), n, &text, &textLen, QOR_EVP_ENCRYPT), 0);
        ASSERT_NE(text, nullptr);
        const std::string got(static_cast<char *>(text), size_t(textLen));
        EXPECT_EQ(got, reference_text(plain));

        void *back = nullptr;
        // Starts at -1 so that the n = 0 round shows the call really stored a length of 0.
        int backLen = -1;
        ASSERT_EQ(qor_translate_buffer(alloc, text, textLen, &back, &backLen, QOR_EVP_DECRYPT), 0);
        EXPECT_EQ(backLen, n);
        EXPECT_EQ(std::string(static_cast<char *>(back), size_t(backLen)), plain);
        qor_free(alloc, text, size_t(textLen));
        qor_free(alloc, back, size_t(backLen));
    }
}

TEST_F(BufferCipher, OneByteGivesTwentyFourCharactersUnlikeThePayloadCipher) {
    void *text = nullptr;
    int textLen = 0;
    ASSERT_EQ(qor_translate_buffer(alloc, "A", 1, &text, &textLen, QOR_EVP_ENCRYPT), 0);
    // One byte is padded to a 16-byte block, and 16 bytes make 6 groups of four characters.
    ASSERT_EQ(textLen, 24);
    CTranslate t;
    char payload[32];
    int payloadLen = 0;
    ASSERT_NE(t.enc_to_b64("A", 1, payload, sizeof(payload), &payloadLen), nullptr);
    EXPECT_EQ(payloadLen, 24);
    // Both ciphers give 24 characters, so only the content can tell them apart.
    EXPECT_NE(std::string(static_cast<char *>(text), 24), std::string(payload));
    qor_free(alloc, text, size_t(textLen));
}

TEST_F(BufferCipher, BadInputGivesMinusOneAndNull) {
    const struct {
        const char *text;
        int mode;
    } cases[] = {
        {"not base64!", QOR_EVP_DECRYPT},
        {"Zm9", QOR_EVP_DECRYPT},
        {"AAAAAAAAAAAAAAAAAAAAAA==", QOR_EVP_DECRYPT},  // base64, but no valid padding after deciphering
        {"abc", 7},                                     // no such mode
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // A non-null start value makes the check below prove that a failing call resets the
        // pointer. It is never dereferenced.
        void *out = reinterpret_cast<void *>(1);
        int outLen = -7;
        EXPECT_EQ(qor_translate_buffer(alloc, c.text, int(strlen(c.text)), &out, &outLen, c.mode), -1);
        EXPECT_EQ(out, nullptr);
    }
}

TEST_F(BufferCipher, EvpObjectChecksCapacitiesAndClearsFailedOutput) {
    qor_evp *evp = qor_evp_construct(alloc);
    ASSERT_NE(evp, nullptr);
    ASSERT_EQ(qor_evp_init(evp, "pass", 4, nullptr, QOR_EVP_ENCRYPT), 0);
    unsigned char cipher[33];
    // The fill shows whether the refused call touched the buffer. A full 16-byte block gains a
    // whole block of padding, hence 32 bytes and then the NUL.
    memset(cipher, 0xAA, sizeof(cipher));
    int len = 0;
    EXPECT_EQ(qor_evp_enc(evp, "0123456789abcdef", 16, cipher, 32, &len), -1);  // 32 + NUL needed
    EXPECT_EQ(cipher[0], 0xAA);
    ASSERT_EQ(qor_evp_enc(evp, "0123456789abcdef", 16, cipher, 33, &len), 0);
    EXPECT_EQ(len, 32);

    // The same object is set up again with another passphrase and direction, with no destruct in
    // between.
    ASSERT_EQ(qor_evp_init(evp, "wrong", 5, nullptr, QOR_EVP_DECRYPT), 0);
    char out[32];
    memset(out, 'x', sizeof(out));
    int outLen = -7;
    EXPECT_EQ(qor_evp_dec(evp, cipher, len, out, sizeof(out), &outLen), -1);
    // A failed decryption leaves the length at its preset value, so callers must go by the return
    // code.
    EXPECT_EQ(outLen, -7);
    EXPECT_EQ(std::string(out, 32).find("0123"), std::string::npos);

    ASSERT_EQ(qor_evp_init(evp, "pass", 4, nullptr, QOR_EVP_DECRYPT), 0);
    ASSERT_EQ(qor_evp_dec(evp, cipher, len, out, sizeof(out), &outLen), 0);
    EXPECT_EQ(std::string(out, size_t(outLen)), "0123456789abcdef");
    qor_evp_destruct(evp);
}
