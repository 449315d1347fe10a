/*
 * Runs the base64 encoder and decoder over the RFC 4648 vectors, a round trip of the 256 byte
 * values and a table of malformed texts. The two vector tests walk the same table in opposite
 * directions, so a row added there reaches both. The last test covers the forms that take the
 * output capacity, which must return -1 and leave the first byte alone when the result does not
 * fit.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qor_base64.h"

namespace {

// The test vectors of RFC 4648, section 10.
const struct {
    const char *bytes;
    const char *text;
} kRfc4648[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

}  // namespace

TEST(Base64, EncodesRfc4648Vectors) {
    for (const auto &c : kRfc4648) {
        SCOPED_TRACE(c.bytes);
        char out[16];
        // Without this fill a missing terminator could go unnoticed: EXPECT_STREQ passes only if
        // the encoder writes its own NUL.
        memset(out, 'x', sizeof(out));
        const int n = int(strlen(c.bytes));
        EXPECT_EQ(qor_base64_encode(out, c.bytes, n), int(strlen(c.text)));
        EXPECT_STREQ(out, c.text);
        EXPECT_EQ(qor_base64_encoded_length(n), int(strlen(c.text)));
    }
}

TEST(Base64, DecodesRfc4648VectorsAndAllByteValues) {
    for (const auto &c : kRfc4648) {
        SCOPED_TRACE(c.text);
        unsigned char out[16] = {};
        const int len = int(strlen(c.text));
        const int n = qor_base64_decode(out, c.text, len);
        ASSERT_EQ(n, int(strlen(c.bytes)));
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), size_t(n)), c.bytes);
    }
    unsigned char all[256], back[256];
    for (int i = 0; i < 256; ++i)
        all[i] = uint8_t(i);
    // 256 bytes make 86 groups, 85 of three bytes and one of a single byte, so 4 * 86 = 344
    // characters and the NUL.
    char text[4 * 86 + 1];
    ASSERT_EQ(qor_base64_encode(text, all, 256), 344);
    ASSERT_EQ(qor_base64_decode(back, text, 344), 256);
    EXPECT_EQ(memcmp(all, back, 256), 0);
}

TEST(Base64, RejectsMalformedText) {
    const char *bad[] = {
        "Zm9vY",       // 5 characters
        "Zm",          // 2 characters
        "Zm9 ",        // a blank
        "Zm9v\nYmFy",  // a line break
        "Z=9v",        // "=" before the last two places
        "Zg==Zm9v",    // padding in the middle
        "Z===",        // three "="
        "====",        // nothing but padding
        "Zm9-",        // URL-safe alphabet
    };
    for (const char *t : bad) {
        SCOPED_TRACE(t);
        unsigned char out[16];
        EXPECT_EQ(qor_base64_decode(out, t, int(strlen(t))), -1);
    }
    unsigned char out[4];
    EXPECT_EQ(qor_base64_decode(out, "", 0), 0);
    // A null text with a length is an error, while an empty text is a valid one that decodes to 0
    // bytes.
    EXPECT_EQ(qor_base64_decode(out, nullptr, 4), -1);
}

TEST(Base64, BoundedFormsRefuseShortBuffersWithoutWriting) {
    char text[8];
    memset(text, 'x', sizeof(text));
    EXPECT_EQ(qor_base64_encode_bounded(text, 4, "foo", 3), -1);  // needs 5 with the NUL
    EXPECT_EQ(text[0], 'x');
    EXPECT_EQ(qor_base64_encode_bounded(text, 5, "foo", 3), 4);
    EXPECT_STREQ(text, "Zm9v");

    unsigned char out[8];
    memset(out, 0xAA, sizeof(out));
    EXPECT_EQ(qor_base64_decode_bounded(out, 4, "Zm9vYmE=", 8), -1);  // decodes to 5 bytes
    EXPECT_EQ(out[0], 0xAA);
    // Decoded bytes get no NUL, so a capacity of exactly 5 is enough here.
    EXPECT_EQ(qor_base64_decode_bounded(out, 5, "Zm9vYmE=", 8), 5);
    EXPECT_EQ(memcmp(out, "fooba", 5), 0);
    // A negative length still stores an empty string: text held "Zm9v" before this call.
    EXPECT_EQ(qor_base64_encode(text, "x", -1), -1);
    EXPECT_STREQ(text, "");
}
