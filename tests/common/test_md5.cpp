/*
 * Checks the qor_md5 functions against published digests and against OpenSSL, comparing lowercase
 * hex text so that a mismatch can be read in the test output. The one-shot calls qor_md5_buffer
 * and qor_md5_string take the whole input at once. The streaming calls run in the order init,
 * updates, final on one qor_md5_ctx, and must give the same digest however the input is cut.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "qor_md5.h"

namespace {

std::string hex(const unsigned char *d, size_t n) {
    std::string s;
    // Two hex digits and the NUL that snprintf writes; %02x keeps the leading zero, so byte 10
    // gives "0a".
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        snprintf(b, sizeof(b), "%02x", d[i]);
        s += b;
    }
    return s;
}

std::string md5_of(const std::string &text) {
    unsigned char d[QOR_MD5_DIGEST_LENGTH];
    qor_md5_buffer(text.data(), int32_t(text.size()), d);
    return hex(d, sizeof(d));
}

}  // namespace

// The test suite of RFC 1321, appendix A.5.
TEST(Md5, Rfc1321Suite) {
    const struct {
        const char *text;
        const char *digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(md5_of(c.text), c.digest);
        unsigned char d[QOR_MD5_DIGEST_LENGTH];
        // The same text again through the call that finds the length itself from the terminating
        // NUL.
        qor_md5_string(c.text, d);
        EXPECT_EQ(hex(d, sizeof(d)), c.digest);
    }
}

TEST(Md5, NonPositiveUpdateChangesNothing) {
    qor_md5_ctx ctx;
    qor_md5_init(&ctx);
    qor_md5_update(&ctx, "abc", 0);
    qor_md5_update(&ctx, "abc", -5);
    unsigned char d[QOR_MD5_DIGEST_LENGTH];
    qor_md5_final(&ctx, d);
    // The digest of empty input: neither the zero nor the negative length let "abc" in.
    EXPECT_EQ(hex(d, sizeof(d)), "d41d8cd98f00b204e9800998ecf8427e");
}

// Pieces that cross block boundaries, unaligned input, and every length around the
// padding edges (55, 56, 63, 64 ...) agree with OpenSSL's MD5.
TEST(Md5, PiecesAndLengthsMatchOpenSsl) {
    // One byte more than the longest input, because hashing starts at offset 1.
    std::vector<unsigned char> data(1 + 300);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 131 + 7);
    const unsigned char *unaligned = data.data() + 1;

    for (int len = 0; len <= 300; ++len) {
        SCOPED_TRACE(len);
        unsigned char want[EVP_MAX_MD_SIZE];
        unsigned int wantLen = 0;
        ASSERT_EQ(EVP_Digest(unaligned, size_t(len), want, &wantLen, EVP_md5(), nullptr), 1);
        unsigned char got[QOR_MD5_DIGEST_LENGTH];
        qor_md5_buffer(unaligned, len, got);
        ASSERT_EQ(hex(got, 16), hex(want, wantLen));
    }

    // 63 + 1 fills a block exactly, 70 leaves 6 bytes over, 0 adds nothing, 64 crosses a boundary
    // with those 6 pending, and 2 ends at 200 bytes, 8 past the third block.
    const int pieces[] = {63, 1, 70, 0, 64, 2};
    qor_md5_ctx ctx;
    qor_md5_init(&ctx);
    int done = 0;
    for (int p : pieces) {
        qor_md5_update(&ctx, unaligned + done, p);
        done += p;
    }
    unsigned char got[QOR_MD5_DIGEST_LENGTH], whole[QOR_MD5_DIGEST_LENGTH];
    qor_md5_final(&ctx, got);
    qor_md5_buffer(unaligned, done, whole);
    EXPECT_EQ(hex(got, 16), hex(whole, 16));
}
