// Client string utilities: bounded copies, text helpers, certificate messages
// and the password helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "QorStringUtils.h"

// The return value is the full source length, so a result not below size means the copy was cut:
// "abcdef" with size 4 stores "abc" and returns 6.
TEST(StringUtils, StrlcpyTruncationTable) {
    struct Case {
        const char *src;
        size_t size;
        const char *want;
        size_t ret;
    } cases[] = {
        {"abcdef", 4, "abc", 6},
        {"abcdef", 7, "abcdef", 6},
        {"abcdef", 1, "", 6},
        {"", 4, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.src) + "/" + std::to_string(c.size));
        char buf[16];
        // The filler shows writes past the limit. With size 7 the NUL lands in buf[6] and buf[7]
        // must still be 'Z'.
        memset(buf, 'Z', sizeof(buf));
        EXPECT_EQ(strlcpy(buf, c.src, c.size), c.ret);
        EXPECT_STREQ(buf, c.want);
        EXPECT_EQ(buf[c.size], 'Z');  // nothing beyond size
    }
    char untouched[4] = {'Q', 'Q', 'Q', 'Q'};
    // Size 0 leaves no room even for a NUL, so nothing is written, yet the source length is still
    // returned.
    EXPECT_EQ(strlcpy(untouched, "abcdef", 0), 6u);
    EXPECT_EQ(untouched[0], 'Q');
    EXPECT_EQ(strlcpy(nullptr, "abc", 4), 0u);
    EXPECT_EQ(strlcpy(untouched, nullptr, 4), 0u);
    EXPECT_EQ(untouched[0], 'Q');
}

// The return value is the length the joined text would need. "abc" plus "def" with size 5 stores
// "abcd" and returns 6, and with size 4 nothing can be added.
TEST(StringUtils, StrlcatTruncationTable) {
    struct Case {
        const char *dst, *src;
        size_t size;
        const char *want;
        size_t ret;
    } cases[] = {
        {"abc", "def", 8, "abcdef", 6},
        {"abc", "def", 5, "abcd", 6},
        {"abc", "def", 4, "abc", 6},
        {"", "def", 3, "de", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.dst) + "+" + c.src + "/" + std::to_string(c.size));
        char buf[16];
        memset(buf, 'Z', sizeof(buf));
        strcpy(buf, c.dst);
        EXPECT_EQ(strlcat(buf, c.src, c.size), c.ret);
        EXPECT_STREQ(buf, c.want);
    }
    // No NUL within size: the size counts as the destination length.
    char full[4] = {'a', 'b', 'c', 'd'};
    // The result is 4 for the unterminated destination plus 2 for "xy", and the buffer stays as it
    // was.
    EXPECT_EQ(strlcat(full, "xy", 4), 6u);
    EXPECT_EQ(memcmp(full, "abcd", 4), 0);
}

TEST(StringUtils, CleanPasswordOverwritesExactly) {
    unsigned char buf[16];
    for (size_t len : {7u, 1u, 8u}) {
        SCOPED_TRACE(len);
        // The 0xA5 bytes after len act as a guard: the wipe has to change each byte inside the
        // length and none behind it.
        memset(buf, 0xA5, sizeof(buf));
        memcpy(buf, "secret!!", len);
        unsigned char before[16];
        memcpy(before, buf, sizeof(buf));
        qor_clean_password(buf, len);
        for (size_t i = 0; i < len; ++i)
            EXPECT_NE(buf[i], before[i]) << "byte " << i;
        for (size_t i = len; i < sizeof(buf); ++i)
            EXPECT_EQ(buf[i], 0xA5) << "byte " << i;
    }
    qor_clean_password(nullptr, 4);  // logged, no crash
}

TEST(StringUtils, TextHelpers) {
    EXPECT_STREQ(qor_text_or_na(nullptr), "n/a");
    EXPECT_STREQ(qor_yes_no_text(1), "yes");
    // Of the values tried, 1 alone gives "yes", 15 counts as "no", and 0 means that no value is
    // known.
    EXPECT_STREQ(qor_yes_no_text(15), "no");
    EXPECT_STREQ(qor_yes_no_text(0), "n/a");
    EXPECT_TRUE(qor_is_xml_text(" \n<?xml version=\"1.0\"?><a/>"));
    EXPECT_FALSE(qor_is_xml_text("<a/>"));
    EXPECT_FALSE(qor_is_xml_text(nullptr));

    // The tag is passed without its closing bracket. The value comes back as a heap copy that the
    // caller frees.
    char *v = qor_get_xml_tag_value("<r><user>bob</user></r>", "<user");
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "bob");
    free(v);
    // A missing end tag, a tag cut off before its bracket and an absent tag all give null.
    EXPECT_EQ(qor_get_xml_tag_value("<r><user>bob", "<user"), nullptr);
    EXPECT_EQ(qor_get_xml_tag_value("<r><user", "<user"), nullptr);
    EXPECT_EQ(qor_get_xml_tag_value("<r/>", "<user"), nullptr);

    char *items[4] = {};
    int count = -1;
    // At most two items are stored, with the blanks around them trimmed. The array starts zeroed,
    // so a null items[2] shows that nothing was written past the limit.
    EXPECT_EQ(qor_split_list(" a, b ,,c", 2, &count, items), 1);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(items[0], "a");
    EXPECT_STREQ(items[1], "b");
    EXPECT_EQ(items[2], nullptr);
    free(items[0]);
    free(items[1]);
    EXPECT_EQ(qor_split_list(nullptr, 2, &count, nullptr), 0);
    EXPECT_EQ(count, 0);

    char domain[8], user[8];
    // One size serves both outputs. With 8 bytes each part keeps 7 characters and a NUL, so the
    // long names further down both end as "averylo".
    qor_split_domain_user("corp\\alice", domain, user, sizeof(domain));
    EXPECT_STREQ(domain, "corp");
    EXPECT_STREQ(user, "alice");
    qor_split_domain_user("alice", domain, user, sizeof(domain));
    EXPECT_STREQ(domain, "");
    EXPECT_STREQ(user, "alice");
    qor_split_domain_user("averylongdomain\\averylonguser", domain, user, sizeof(domain));
    EXPECT_STREQ(domain, "averylo");
    EXPECT_STREQ(user, "averylo");

    struct tm t = {};
    // tm_year counts from 1900 and tm_mon from 0. Year 70 is 1970 and is shown as "n/a", while 124
    // with month 1 is February 2024.
    t.tm_year = 70;
    EXPECT_STREQ(qor_format_time(&t), "n/a");
    t = {};
    t.tm_year = 124;
    t.tm_mon = 1;
    t.tm_mday = 29;
    t.tm_hour = 3;
    t.tm_min = 4;
    t.tm_sec = 5;
    EXPECT_STREQ(qor_format_time(&t), "02/29/2024 03:04:05");
    // 19 characters fit the same layout as above: ten for the date, a blank and eight for the
    // time.
    EXPECT_EQ(qor_get_current_time_string().GetLength(), 19);
    EXPECT_STREQ(qor_GetLastErrorString(ENOENT), "No such file or directory");
    EXPECT_TRUE(qor_empty_string().IsEmpty());
}

TEST(StringUtils, ServerCertMessages) {
    const auto &rows = g_qorServerCertErrors;
    ASSERT_EQ(g_qorServerCertErrorCount, 11);
    EXPECT_STREQ(GetServerCertErrorMessage(0, false), "Unknown server certificate error. Error 0.");
    EXPECT_STREQ(GetServerCertErrorMessage(0xEFEF2000u, false), rows[9].text);
    EXPECT_STREQ(GetServerCertErrorMessage(0xEFEF0001u, false), rows[8].text);
    EXPECT_STREQ(GetServerCertErrorMessage(0x80000000u, false), rows[7].text);
    // The value is read as a bit mask here, so 17 yields the texts for 1 and 16 with an empty line
    // between them. The ByCode variant below looks for one whole code and finds none for 3.
    EXPECT_STREQ(GetServerCertErrorMessage(1 | 16, false),
                 (std::string(rows[0].text) + "\n\n" + rows[1].text).c_str());
    EXPECT_STREQ(GetServerCertErrorMessage(2, true), "Unknown server certificate error. Error 2.");
    EXPECT_STREQ(GetServerCertErrorMessageByCode(0xEFEF0200u, false), rows[9].text);
    EXPECT_STREQ(GetServerCertErrorMessageByCode(3, false), "Unknown server certificate error. Error 3.");
    EXPECT_STREQ(GetServerCertErrorMessageByCode(0x80000001u, false),
                 "Unknown server certificate error. Error 2147483649.");
    EXPECT_EQ(GetServerCertErrorId(64), 64);
    EXPECT_EQ(GetServerCertErrorId(0xEFEF0000u), 2048);
    EXPECT_EQ(GetServerCertErrorId(3), 0);

    // Static, so the lambda can reach it without a capture and still convert to a plain function
    // pointer. The mask is also written back through that pointer, turning 0xEFEF1234 into 2048.
    static uint32_t code;
    code = 0xEFEF1234u;
    EXPECT_EQ(GetServerCertErrorMask([]() { return &code; }), 2048u);
    EXPECT_EQ(code, 2048u);
    EXPECT_EQ(GetServerCertErrorMask(nullptr), 0u);
}

TEST(StringUtils, PasswordRoundTrip) {
    unsigned char cipher[64];
    // Holds the buffer capacity on the way in and the number of cipher bytes on the way out.
    int len = sizeof(cipher);
    ASSERT_EQ(qor_set_password("hunter2", cipher, &len), 1);
    EXPECT_EQ(len, 16);  // 8 bytes with the NUL pad to one block
    unsigned char plain[64];
    int plainLen = 0;
    ASSERT_TRUE(qor_get_password(cipher, len, plain, sizeof(plain), &plainLen));
    EXPECT_EQ(plainLen, 8);
    EXPECT_STREQ(reinterpret_cast<char *>(plain), "hunter2");

    // Damages two bytes of the only block. Decryption has to report failure instead of handing
    // back altered text.
    cipher[3] ^= 0x55;
    cipher[len - 1] ^= 0x55;
    EXPECT_FALSE(qor_get_password(cipher, len, plain, sizeof(plain), &plainLen));
    EXPECT_FALSE(qor_get_password(nullptr, len, plain, sizeof(plain), &plainLen));
    // The text with its NUL would fit into 8 bytes, but the padded result needs 16, so the call
    // has to refuse.
    int small = 8;  // too small for a block
    EXPECT_EQ(qor_set_password("hunter2", cipher, &small), 0);
    EXPECT_EQ(qor_set_password(nullptr, cipher, &len), 0);
}
