// HMAC and digest wrappers against published and independently computed vectors.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qor_digest.h"

namespace {

// Checks the digest library through its HMAC context calls, its method table and its one-shot
// functions, comparing results as lowercase hex text. A context goes through init, update, final
// and cleanup in that order, and hmac_hex bundles these steps for the table of known answers. hex
// prints two digits per byte for exactly the length it is given, so that length decides how much
// of a digest is compared. The method pointers refer into the library's shared table, so tests
// that need a broken method change a local copy.
std::string hex(const unsigned char *d, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        snprintf(b, sizeof b, "%02x", d[i]);
        s += b;
    }
    return s;
}

std::string hmac_hex(const qor_md_method *md, const std::vector<unsigned char> &key, const std::string &msg) {
    qor_hmac_ctx ctx{};
    // The checks here are EXPECT because the ASSERT macros only compile in functions that return
    // void.
    EXPECT_EQ(qor_hmac_init(&ctx, key.data(), key.size(), md), 0);
    EXPECT_EQ(qor_hmac_update(&ctx, msg.data(), msg.size()), 0);
    unsigned char out[QOR_MD_MAX_DIGEST_LENGTH];
    // Starting at 0 means that a final which fails without setting len gives an empty string,
    // which matches no expected digest.
    uint32_t len = 0;
    EXPECT_EQ(qor_hmac_final(&ctx, out, sizeof out, &len), 0);
    qor_hmac_cleanup(&ctx);
    return hex(out, len);
}

std::vector<unsigned char> bytes(unsigned char v, size_t n) {
    return std::vector<unsigned char>(n, v);
}

std::vector<unsigned char> counting(size_t n) {
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<unsigned char>(i);
    return v;
}

// The indexes are fixed positions, so reordering the table makes the vectors below fail: entry 1
// has to be MD5 and entry 2 SHA-1.
const qor_md_method *kMd5 = &g_qor_md_methods[1];
const qor_md_method *kSha1 = &g_qor_md_methods[2];

}  // namespace

// RFC 2202 cases 1, 2 and 6 (keys below and above the 64-byte block), and a key
// of exactly 64 bytes (00..3f). Each digest was checked with, e.g.,
//   printf 'Hi There' | openssl dgst -md5 -mac HMAC -macopt hexkey:0b0b...
TEST(Hmac, KnownAnswers) {
    // Named so that begin() and end() in the table come from the same string; the key is the 4
    // letters without a NUL.
    const std::string jefe = "Jefe";
    const std::string big = "Test Using Larger Than Block-Size Key - Hash Key First";
    // HMAC first hashes a key longer than the block, so the 80-byte keys shrink to 16 bytes for
    // MD5 and 20 for SHA-1. The 64-byte key fills the block exactly and has to be used as it is.
    const struct {
        const qor_md_method *md;
        std::vector<unsigned char> key;
        std::string msg;
        const char *digest;
    } cases[] = {
        {kMd5, bytes(0x0b, 16), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
        {kMd5,
         {jefe.begin(), jefe.end()},
         "what do ya want for nothing?",
         "750c783e6ab0b503eaa86e310a5db738"},
        {kMd5, bytes(0xaa, 80), big, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {kMd5, counting(64), "sixty-four byte key", "73a7199d977f8ec628d639bf84a92c19"},
        {kSha1, bytes(0x0b, 20), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {kSha1,
         {jefe.begin(), jefe.end()},
         "what do ya want for nothing?",
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {kSha1, bytes(0xaa, 80), big, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {kSha1, counting(64), "sixty-four byte key", "4214fc0496c91d41dccc5cbcd383ae73557f7197"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.digest);
        EXPECT_EQ(hmac_hex(c.md, c.key, c.msg), c.digest);
    }
}

// Each update starts a new message from the keyed state; copies are independent.
TEST(Hmac, UpdateRestartsAndCopiesAreIndependent) {
    qor_hmac_ctx ctx{};
    const std::string jefe = "Jefe";
    ASSERT_EQ(qor_hmac_init(&ctx, jefe.data(), jefe.size(), kSha1), 0);
    // These 13 bytes must leave no trace: the digest expected below is that of the second message
    // alone. A message therefore has to be passed in a single update call.
    ASSERT_EQ(qor_hmac_update(&ctx, "first message", 13), 0);
    const std::string second = "what do ya want for nothing?";
    ASSERT_EQ(qor_hmac_update(&ctx, second.data(), second.size()), 0);
    unsigned char out[QOR_MD_MAX_DIGEST_LENGTH];
    uint32_t len = 0;
    ASSERT_EQ(qor_hmac_final(&ctx, out, sizeof out, &len), 0);
    EXPECT_EQ(hex(out, len), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");

    qor_hmac_ctx copy{};
    ASSERT_EQ(qor_hmac_copy(&copy, &ctx), 0);
    // The original is cleaned up before the copy is used, so key state shared between the two
    // would show up in the copy's digest.
    qor_hmac_cleanup(&ctx);
    ASSERT_EQ(qor_hmac_update(&copy, second.data(), second.size()), 0);
    ASSERT_EQ(qor_hmac_final(&copy, out, sizeof out, &len), 0);
    EXPECT_EQ(hex(out, len), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    qor_hmac_cleanup(&copy);
}

TEST(Hmac, RefusesBadArgumentsAndShortOutput) {
    qor_hmac_ctx ctx{};
    const unsigned char key[20] = {};
    EXPECT_EQ(qor_hmac_init(nullptr, key, sizeof key, kSha1), -1);
    EXPECT_EQ(qor_hmac_init(&ctx, nullptr, sizeof key, kSha1), -1);
    EXPECT_EQ(qor_hmac_init(&ctx, key, sizeof key, nullptr), -1);
    // A copy of the table entry with one member changed, so that the missing init function is the
    // only difference from the working call.
    qor_md_method no_init = *kSha1;
    no_init.init = nullptr;
    EXPECT_EQ(qor_hmac_init(&ctx, key, sizeof key, &no_init), -1);
    qor_md_method too_long = *kSha1;
    too_long.digest_len = 65;
    EXPECT_EQ(qor_hmac_init(&ctx, key, sizeof key, &too_long), -1);
    EXPECT_EQ(qor_hmac_update(nullptr, key, 1), -1);

    ASSERT_EQ(qor_hmac_init(&ctx, key, sizeof key, kSha1), 0);
    ASSERT_EQ(qor_hmac_update(&ctx, "x", 1), 0);
    // One byte less than SHA-1 needs. final refuses, yet still reports the required 20 in len.
    unsigned char out[19];
    uint32_t len = 0;
    EXPECT_EQ(qor_hmac_final(&ctx, out, sizeof out, &len), -1);
    EXPECT_EQ(len, 20u);
    qor_hmac_cleanup(&ctx);
}

// The step functions of the table digest on their own (openssl dgst -md5 / -sha1 of "abc").
TEST(Digest, MethodTableSteps) {
    const struct {
        const qor_md_method *md;
        const char *digest;
    } cases[] = {
        {kMd5, "900150983cd24fb0d6963f7d28e17f72"},
        {kSha1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.digest);
        qor_md_ctx ctx{};
        unsigned char out[QOR_MD_MAX_DIGEST_LENGTH];
        ASSERT_EQ(c.md->init(&ctx, sizeof ctx), 0);
        ASSERT_EQ(c.md->update(&ctx, "ab", 2), 0);
        // Unlike the HMAC update, the table's update adds to the message, so "ab" and "c" must
        // give the digest of "abc".
        ASSERT_EQ(c.md->update(&ctx, "c", 1), 0);
        ASSERT_EQ(c.md->final(out, &ctx), 0);
        c.md->cleanup(&ctx);
        EXPECT_EQ(hex(out, c.md->digest_len), c.digest);
    }
    // init is told the size of the context memory and answers one byte too few with a negative
    // value.
    qor_md_ctx small{};
    EXPECT_LT(kMd5->init(&small, sizeof small - 1), 0);
}

// FIPS 180-4 / RFC 1321 digests of "abc" (also: printf abc | openssl dgst -sha256 ...).
TEST(Digest, OneShotKnownAnswers) {
    unsigned char out[64];
    ASSERT_EQ(qor_sha256(out, "abc", 3), 0);
    EXPECT_EQ(hex(out, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    ASSERT_EQ(qor_md5(out, "abc", 3), 0);
    EXPECT_EQ(hex(out, 16), "900150983cd24fb0d6963f7d28e17f72");
    ASSERT_EQ(qor_sha1(out, "abc", 3), 0);
    EXPECT_EQ(hex(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // qor_md returns the digest length on success, not 0 as the fixed-digest functions above do.
    EXPECT_EQ(qor_md(out, sizeof out, "abc", 3, "sha1"), 20);
    EXPECT_EQ(hex(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(qor_md(out, sizeof out, "abc", 3, "sha512"), 64);
    // Only the first 8 of the 64 bytes are compared, which is 16 hex digits.
    EXPECT_EQ(hex(out, 8), "ddaf35a193617aba");
}

TEST(Digest, Refusals) {
    unsigned char out[64];
    testing::internal::CaptureStderr();
    EXPECT_EQ(qor_md(out, sizeof out, "abc", 3, "no-such-digest"), -1);
    // An empty message is refused with a log line, although SHA-1 itself defines a digest for it.
    EXPECT_EQ(qor_sha1(out, "abc", 0), -1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Unknown message digest method \n"), std::string::npos) << log;
    EXPECT_NE(log.find("qor_sha1: data len is 0\n"), std::string::npos) << log;
    // An output too small for the named digest is refused before anything is written.
    EXPECT_EQ(qor_md(out, 31, "abc", 3, "sha256"), -1);
}
