// General utilities: names, trimming, XML and URL escaping, numbers, address
// parsing, hex and base64, files, the printf buffer and UTF-16 conversion.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <unistd.h>

#include "qor_alloc.h"
#include "qor_util.h"

// The limit of 128 includes the NUL, so 127 characters pass and 128 fail, leaving the old value in
// the slot. Setting null releases the string, which the allocator's two equal counters confirm.
TEST(Util, SetStringLimit) {
    qor_allocator *a = qor_alloc_construct();
    char *slot = nullptr;
    std::string ok(127, 'a'), tooLong(128, 'b');
    EXPECT_EQ(qor_util_set_string(a, &slot, ok.c_str(), 128), 0);
    EXPECT_EQ(qor_util_set_string(a, &slot, tooLong.c_str(), 128), -1);
    EXPECT_STREQ(slot, ok.c_str());
    EXPECT_EQ(qor_util_set_string(a, &slot, nullptr, 128), 0);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(a->allocated, a->released);
    qor_alloc_destruct(a);
}

TEST(Util, TrimAndTextPredicates) {
    char t1[] = "  x y \t";
    EXPECT_STREQ(qor_util_trim(t1), "x y");
    // The two functions differ: trim leaves CR and LF alone, while rtrim below removes a newline.
    // A text of one single space is kept by rtrim.
    char t2[] = "x\r\n";
    EXPECT_STREQ(qor_util_trim(t2), "x\r\n");
    char t3[] = "ab \n";
    EXPECT_STREQ(qor_util_rtrim(t3), "ab");
    char t4[] = " ";
    EXPECT_STREQ(qor_util_rtrim(t4), " ");
    char t5[] = "MiXeD";
    EXPECT_STREQ(qor_str_tolower(t5), "mixed");
    EXPECT_EQ(qor_util_has_no_digit("abc"), 1);
    EXPECT_EQ(qor_util_has_no_digit("ab1"), 0);
    EXPECT_EQ(qor_util_is_all_digits("123"), 1);
    EXPECT_EQ(qor_util_is_all_digits("12a"), 0);
    // The empty text counts as all digits, so a caller that needs a number must test for emptiness
    // itself.
    EXPECT_EQ(qor_util_is_all_digits(""), 1);
    const char *hay = "Path/To/QorVq";
    EXPECT_EQ(qor_util_stristr(hay, "to/q"), hay + 5);
    EXPECT_EQ(qor_util_stristr("ab", "abc"), nullptr);

    struct Case {
        const char *url;
        int want;
    } urls[] = {{"https://a.example/x", 1}, {"HTTP://a", 1},   {"ftp://a", 0}, {"http://a..b", 0},
                {"http://a|b", 0},          {"http://a;b", 0}, {nullptr, 1}};
    // The scheme is matched without regard to case, and a null URL gives 1, not 0. Two dots in a
    // row, a bar or a semicolon make a URL unacceptable.
    for (const Case &c : urls) {
        SCOPED_TRACE(c.url != nullptr ? c.url : "(null)");
        EXPECT_EQ(qor_util_is_web_url(c.url), c.want);
    }
    EXPECT_EQ(qor_util_is_shell_safe("abc-1.2", 7), 1);
    for (const char *bad : {";", "|", "`", "&", "'", "\"", "$", "<", ">", "\\", "\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(qor_util_is_shell_safe(bad, 1), 0);
    }
    EXPECT_EQ(qor_util_is_query_safe("a=1&b=%20", 9), 1);
    EXPECT_EQ(qor_util_is_query_safe("a b", 3), 0);

    char out[16];
    // Spaces grow to three characters while CR and LF are dropped, so the output can be longer or
    // shorter than the input.
    EXPECT_EQ(qor_util_escape_spaces("a b\r\n", out, sizeof(out)), 0);
    EXPECT_STREQ(out, "a%20b");
    EXPECT_EQ(qor_util_escape_spaces("a b c", out, 6), -1);  // cut, still terminated
    EXPECT_LT(strlen(out), 6u);

    static const qor_util_code_entry table[] = {{0x141, "one"}, {2, "two"}};
    uint8_t code = 0;
    EXPECT_EQ(qor_util_lookup_code("one", table, 2, &code), 0);
    // The result is a single byte, so only the low eight bits of the table's 0x141 arrive, as
    // 0x41.
    EXPECT_EQ(code, 0x41);
    EXPECT_EQ(qor_util_lookup_code("three", table, 2, &code), -1);
    EXPECT_STREQ(qor_util_os_type_name(21), "Linux");
    EXPECT_STREQ(qor_util_os_type_name(11), "Unknown OS");
    EXPECT_STREQ(qor_util_os_type_name(99), "Unknown OS");
}

TEST(Util, XmlEscapeRoundTrip) {
    char out[64];
    EXPECT_STREQ(qor_xml_escape("<a&\"'>", out, sizeof(out)), "&lt;a&amp;&quot;'&gt;");
    EXPECT_STREQ(qor_xml_escape("", out, sizeof(out)), "");
    // Cuts only between whole entities.
    EXPECT_STREQ(qor_xml_escape("a&b", out, 5), "a");
    // The entity takes five characters, so "a&amp;" and its NUL fill the 7 bytes exactly and the b
    // no longer fits.
    EXPECT_STREQ(qor_xml_escape("a&b", out, 7), "a&amp;");

    // The text that already holds "&amp;" must come back unchanged: its ampersand is escaped
    // again, and unescaping undoes one level only.
    const char *texts[] = {"plain", "<tag attr=\"v\">x & y</tag>", "it's", "&amp; literal", ""};
    for (const char *t : texts) {
        SCOPED_TRACE(t);
        char escaped[128], back[128];
        qor_xml_escape(t, escaped, sizeof(escaped));
        ASSERT_EQ(qor_xml_unescape(escaped, back, sizeof(back)), 0);
        EXPECT_STREQ(back, t);
    }
    char back[32];
    // Covers a named, a decimal and two hexadecimal references, the last becoming three UTF-8
    // bytes. An unknown name is copied as it stands and is not an error.
    EXPECT_EQ(qor_xml_unescape("&apos;&#65;&#x42;&#x4E2D;&bogus;", back, sizeof(back)), 0);
    EXPECT_STREQ(back, "'AB\xE4\xB8\xAD&bogus;");
    EXPECT_EQ(qor_xml_unescape("&#x110000;&#0;", back, sizeof(back)), 0);  // invalid: kept literally
    EXPECT_STREQ(back, "&#x110000;&#0;");
    EXPECT_EQ(qor_xml_unescape("abcdef", back, 4), -1);
}

TEST(Util, UrlEncode) {
    char *out = nullptr;
    ASSERT_EQ(qor_util_url_encode("a b/c~", &out), 0);
    EXPECT_STREQ(out, "a+b%2fc~");
    qor_strfree(out);
    // The byte 0xff is negative where char is signed, yet it must give exactly two hex digits.
    ASSERT_EQ(qor_util_url_encode("\xff.-_", &out), 0);
    EXPECT_STREQ(out, "%ff.-_");
    qor_strfree(out);
    // On failure the output pointer is set to null, so the string released just before cannot be
    // released again through it.
    EXPECT_EQ(qor_util_url_encode(nullptr, &out), -1);
    EXPECT_EQ(out, nullptr);
}

// The expected values are the largest power of two not above n, with 0 for 0. The greatest 32-bit
// number gives 2147483648, the top bit alone.
TEST(Util, NumbersAndSearch) {
    struct Case {
        uint32_t n, want;
    } pow2[] = {{0, 0}, {1, 1}, {3, 2}, {5, 4}, {1024, 1024}, {1025, 1024}, {4294967295u, 2147483648u}};
    for (const Case &c : pow2) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(qor_util_pow2_floor(c.n), c.want);
    }
    const uint16_t three[] = {5, 2, 9};  // linear scan: order does not matter
    EXPECT_EQ(qor_util_bsearch_u16(three, 3, 9), 2);
    const uint16_t five[] = {1, 3, 5, 7, 9};
    EXPECT_EQ(qor_util_bsearch_u16(five, 5, 7), 3);
    EXPECT_EQ(qor_util_bsearch_u16(five, 5, 4), -1);
    EXPECT_EQ(qor_util_bsearch_u16(five, 0, 1), -1);
    // 4000000000 does not fit a signed 32-bit integer, so a signed comparison would sort it below
    // the others and miss it.
    const uint32_t big[] = {1, 10, 100, 1000, 10000, 4000000000u};
    EXPECT_EQ(qor_util_bsearch_u32(big, 6, 4000000000u), 5);
    EXPECT_EQ(qor_util_bsearch_u32(big, 6, 0), -1);

    struct Mask {
        const char *mask;
        int want;
    } masks[] = {{"255.255.255.255", 32}, {"255.255.255.0", 24}, {"128.0.0.0", 1}, {"0.0.0.0", 0}};
    for (const Mask &m : masks) {
        SCOPED_TRACE(m.mask);
        EXPECT_EQ(qor_util_mask_to_prefix_len(inet_addr(m.mask)), m.want);
    }
}

// A prefix that is absent, negative, above 32 or too large for an integer becomes 32, and the call
// still returns 0.
TEST(Util, ParsePrefixes) {
    struct Case {
        const char *text;
        const char *address;
        int prefix;
    } v4[] = {{"10.1.2.0/33", "10.1.2.0", 32},
              {"10.1.2.3", "10.1.2.3", 32},
              {"10.0.0.0/8", "10.0.0.0", 8},
              {"10.0.0.0/-1", "10.0.0.0", 32},
              {"10.0.0.0/99999999999999999999", "10.0.0.0", 32}};
    for (const Case &c : v4) {
        SCOPED_TRACE(c.text);
        uint32_t a = 0;
        int p = -1;
        EXPECT_EQ(qor_util_parse_ipv4_prefix(c.text, &a, &p), 0);
        EXPECT_EQ(a, inet_addr(c.address));
        EXPECT_EQ(p, c.prefix);
    }
    uint32_t a = 0;
    int p = 0;
    std::string longText(200, '1');
    longText += "/8";
    // An unusable IPv4 address also returns 0 and shows only as INADDR_NONE, so callers must look
    // at the address. The IPv6 parser below returns -1 instead.
    EXPECT_EQ(qor_util_parse_ipv4_prefix(longText.c_str(), &a, &p), 0);
    EXPECT_EQ(a, INADDR_NONE);

    struct in6_addr a6;
    EXPECT_EQ(qor_util_parse_ipv6_prefix("fe80::1/200", &a6, &p), 0);
    EXPECT_EQ(p, 128);
    EXPECT_EQ(a6.s6_addr[0], 0xfe);
    EXPECT_EQ(a6.s6_addr[15], 0x01);
    EXPECT_EQ(qor_util_parse_ipv6_prefix("2001:db8::", &a6, &p), 0);
    EXPECT_EQ(p, 128);
    EXPECT_EQ(qor_util_parse_ipv6_prefix("not-an-address/64", &a6, &p), -1);
}

TEST(Util, HexAndBase64) {
    const unsigned char bytes[] = {0x0a, 0x1b, 0xff};
    char *hex = qor_util_hex_encode(bytes, sizeof(bytes));
    ASSERT_NE(hex, nullptr);
    EXPECT_STREQ(hex, "0a1bff");
    qor_strfree(hex);
    char *hex2 = nullptr;
    qor_util_bin_to_hex(bytes, 0, &hex2);
    ASSERT_NE(hex2, nullptr);
    EXPECT_STREQ(hex2, "");
    // This string is released with free, whereas the one from qor_util_hex_encode goes to
    // qor_strfree. Zero bytes of input still yield an allocated empty string.
    free(hex2);

    size_t n = 0;
    // A space between pairs is skipped and capitals are accepted, giving two bytes. In the list
    // below, an odd digit count, a character that is not hex and text without digits all give
    // null.
    unsigned char *dec = qor_util_hex_decode("0a 1B", 16, &n);
    ASSERT_NE(dec, nullptr);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(dec[0], 0x0a);
    EXPECT_EQ(dec[1], 0x1b);
    qor_strfree(reinterpret_cast<char *>(dec));
    for (const char *bad : {"abc", "zz", "", "  ", "0g"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(qor_util_hex_decode(bad, 16, &n), nullptr);
    }
    EXPECT_EQ(qor_util_hex_decode("ff", 10, &n), nullptr);  // radix cannot read the pair

    // Vectors: printf 'hello world' | openssl base64
    char b64[64];
    // Eleven bytes make 16 base64 characters, and the newline is the 17th. The comparisons pass a
    // length and do not depend on a terminator.
    int len = qor_util_bio_base64_encode("hello world", 11, b64, sizeof(b64));
    ASSERT_EQ(len, 17);
    EXPECT_EQ(std::string(b64, 17), "aGVsbG8gd29ybGQ=\n");
    len = qor_util_bio_base64_encode_ex("hello world", 11, b64, 4, BIO_FLAGS_BASE64_NO_NL);
    EXPECT_EQ(len, 16);  // full length, only 4 copied
    EXPECT_EQ(std::string(b64, 4), "aGVs");
    unsigned char plain[64];
    EXPECT_EQ(qor_util_bio_base64_decode("aGVsbG8gd29ybGQ=\n", 17, plain, sizeof(plain)), 11);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(plain), 11), "hello world");
    // A short buffer makes the decoder return the 5 bytes it delivered, unlike the encoder above,
    // which reports the full length.
    EXPECT_EQ(qor_util_bio_base64_decode("aGVsbG8gd29ybGQ=\n", 17, plain, 5), 5);
    EXPECT_LE(qor_util_bio_base64_decode("!!!!\n", 5, plain, sizeof(plain)), 0);
}

// Gives each test its own temporary directory. TearDown deletes only a and b, and rmdir needs an
// empty directory, so a test that creates other names must remove them or extend that list.
class UtilFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const char *base = getenv("TMPDIR");
        std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qor_util_XXXXXX";
        // mkdtemp replaces the X characters in place, so the string holds the real path only after
        // this call.
        ASSERT_NE(mkdtemp(&tmpl[0]), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        for (const char *f : {"/a", "/b"})
            unlink((dir + f).c_str());
        rmdir(dir.c_str());
    }
    std::string dir;
};

TEST_F(UtilFiles, WriteAndCopy) {
    std::string data(20000, 'x');
    std::string a = dir + "/a", b = dir + "/b";
    ASSERT_EQ(qor_util_buf_to_file(a.c_str(), data.data(), data.size(), "wb"), 0);
    ASSERT_EQ(qor_util_copy_file(a.c_str(), b.c_str()), 0);
    FILE *f = fopen(b.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Larger than the 20000 bytes written, so a copy with extra bytes at its end would also be
    // noticed.
    std::string back(30000, '\0');
    back.resize(fread(&back[0], 1, back.size(), f));
    fclose(f);
    EXPECT_EQ(back, data);
    EXPECT_EQ(qor_util_copy_file((dir + "/missing").c_str(), b.c_str()), -1);
    EXPECT_EQ(qor_util_buf_to_file((dir + "/no/such/dir").c_str(), "x", 1, "wb"), -1);
    // A directory opens for reading but fails to read: not a successful copy.
    EXPECT_EQ(qor_util_copy_file(dir.c_str(), b.c_str()), -1);
    // Writing to this device fails for lack of space. One byte can wait in a stdio buffer until
    // the file is flushed or closed, so an error at that late point must be reported too.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_EQ(qor_util_buf_to_file("/dev/full", "x", 1, "wb"), -1);
    }
}

TEST(Util, StringBufferGrowth) {
    qor_allocator *a = qor_alloc_construct();
    qor_string_buffer sb = {a, static_cast<char *>(qor_alloc(a, 16)), 16, 0};
    ASSERT_NE(sb.text, nullptr);
    sb.text[0] = '\0';
    ASSERT_EQ(qor_string_buffer_appendf(&sb, "%s", "0123456789"), 0);
    EXPECT_EQ(sb.capacity, 16u);
    ASSERT_EQ(qor_string_buffer_appendf(&sb, "%s", "abcdefghijklmnopqrst"), 0);
    // The text needs 10 + 20 characters and a NUL, 31 bytes, more than 16. The capacity grows by
    // the 20 appended to 36, and the next digit fits without growth.
    EXPECT_EQ(sb.capacity, 36u);
    EXPECT_EQ(sb.length, 30u);
    EXPECT_STREQ(sb.text, "0123456789abcdefghijklmnopqrst");
    ASSERT_EQ(qor_string_buffer_appendf(&sb, "%d", 5), 0);
    EXPECT_EQ(sb.capacity, 36u);
    EXPECT_STREQ(sb.text + 30, "5");
    // The allocator is told the size of the block, which must be the present capacity and not the
    // first 16.
    qor_free(a, sb.text, sb.capacity);
    qor_alloc_destruct(a);

    qor_string_buffer none = {nullptr, nullptr, 0, 0};
    EXPECT_EQ(qor_string_buffer_appendf(&none, "x"), -1);
}

TEST(Util, Utf16ToUtf8) {
    const uint16_t units[] = {0x41, 0xE9, 0x4E2D, 0xD83D};
    char out[16];
    // The units take 1, 2, 3 and 3 bytes, 9 in all. The last is a high surrogate without its
    // partner, and it is encoded as three bytes of its own, not refused.
    EXPECT_EQ(qor_util_utf16_to_utf8(units, 4, out, sizeof(out)), 9);
    EXPECT_STREQ(out, "A\xC3\xA9\xE4\xB8\xAD\xED\xA0\xBD");
    EXPECT_EQ(qor_util_utf16_to_utf8(units, 0, out, sizeof(out)), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(qor_util_utf16_to_utf8(units, 3, out, 6), -1);  // exactly the bytes, no room for NUL
    EXPECT_EQ(qor_util_utf16_to_utf8(units, 3, out, 7), 6);
    EXPECT_EQ(qor_util_utf16_to_utf8(units, 3, out, 2), -1);

    const uint16_t cjkA[] = {0x4E2D, 0x41, 0};
    char buf[4];
    memset(buf, 'Z', sizeof(buf));
    EncodeUTF16ToUTF8(cjkA, buf, sizeof(buf));
    EXPECT_STREQ(buf, "\xE4\xB8\xAD");
    const uint16_t aCjkB[] = {0x41, 0x4E2D, 0x42, 0};
    EncodeUTF16ToUTF8(aCjkB, buf, sizeof(buf));
    // After the A, the three-byte character and a NUL would need 5 of the 4 bytes. It is skipped,
    // but the conversion goes on and the B still fits.
    EXPECT_STREQ(buf, "AB");
    char zeroed[8];
    memset(zeroed, 'Z', sizeof(zeroed));
    // Takes the destination first, unlike EncodeUTF16ToUTF8. The text ends at index 5, so the zero
    // at index 7 shows that the end of the buffer is cleared too.
    EncodeUTF16ToUTF8Zeroed(zeroed, aCjkB, sizeof(zeroed));
    EXPECT_STREQ(zeroed,
                 "A\xE4\xB8\xAD"
                 "B");
    EXPECT_EQ(zeroed[7], '\0');
}
