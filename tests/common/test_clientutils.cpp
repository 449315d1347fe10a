// URL helpers, auth-cookie names, the user agent and enciphered files.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "QorClientUtils.h"
#include "QorStringUtils.h"
#include "qor_linux.h"
#include "qor_test_sandbox.h"

namespace {

// The size includes the terminator: "a+b%2fc" has 7 characters and fills all 8 bytes. Longer text
// is cut to 7 characters and still returns true, so true does not mean that everything fitted.
TEST(ClientUtils, UrlEncodingIsBounded) {
    char out[8];
    EXPECT_TRUE(UrlEncoding("a b/c", out, sizeof(out)));
    EXPECT_STREQ(out, "a+b%2fc");
    EXPECT_TRUE(UrlEncoding("abcdefghijk", out, sizeof(out)));
    EXPECT_STREQ(out, "abcdefg");
    EXPECT_FALSE(UrlEncoding(nullptr, out, sizeof(out)));
    EXPECT_FALSE(UrlEncoding("a", nullptr, 4));
}

TEST(ClientUtils, AuthCookieFileName) {
    // printf 'portal.example.com_a+b' | openssl md5 -> 4d3791330f012e65aa173af51280a09f,
    // each byte printed with "%x" (0f -> f, 01 -> 1).
    const CString name = GetPortalUserAuthCookieFileName2("portal.example.com", "a b", "/d/");
    // Without leading zeros the hex part has 30 digits here instead of 32, and 31 for alice below,
    // where 02 prints as 2. Padding the bytes would give the same user another file name, and a
    // cookie stored under the old one would not be found.
    EXPECT_EQ(name, "/d/QorPUAC_4d379133f12e65aa173af51280a09f.dat");
    EXPECT_EQ(GetPortalUserAuthCookieFileName2("portal.example.com", "a b", "/d/"), name);
    // printf 'portal.example.com_alice' | openssl md5 -> d759cd0220f022616e65e64ec662ef2e
    EXPECT_EQ(GetPortalUserAuthCookieFileName("portal.example.com", "alice", ""),
              "QorPUAC_d759cd220f022616e65e64ec662ef2e.dat");
    EXPECT_TRUE(GetPortalUserAuthCookieFileName(nullptr, "u", "/d/").IsEmpty());
    EXPECT_TRUE(GetPortalUserAuthCookieFileName2("p", nullptr, "/d/").IsEmpty());
}

TEST(ClientUtils, UserAgentWithEmptyVersionTexts) {
    // The slash and the space before the closing bracket are fixed parts and stay when the texts
    // beside them are empty.
    EXPECT_EQ(qor_get_vq_user_agent(), "QOR Corvane/ (Linux )");
}

// Without a port in the URL the scheme decides: 443 for https, 80 for http. With neither scheme
// nor port the result is 0.
TEST(ClientUtils, UrlParsers) {
    struct Case {
        const char *url;
        int port;
        const char *host;
    } cases[] = {
        {"https://vpn.example.com:8443/global", 8443, "vpn.example.com"},
        {"https://vpn.example.com/x", 443, "vpn.example.com"},
        {"http://vpn.example.com", 80, "vpn.example.com"},
        {"vpn.example.com", 0, "vpn.example.com"},
        {"vpn.example.com:99/x", 99, "vpn.example.com"},
        {"file:///etc/x", 0, ""},
    };
    for (const Case &c : cases) {
        // Both outputs start with values that no row expects, so a parser that leaves one of them
        // untouched fails the row.
        int port = -1;
        char host[64] = "unset";
        getPortHostFromUrl(c.url, &port, host, sizeof(host));
        EXPECT_EQ(port, c.port) << c.url;
        EXPECT_STREQ(host, c.host) << c.url;
    }
    int port = -1;
    char small[4];
    // Four bytes hold three characters and the terminator, so the host is cut to "vpn".
    getPortHostFromUrl("https://vpn.example.com", &port, small, sizeof(small));
    EXPECT_STREQ(small, "vpn");
    // An empty URL leaves the port as the caller set it, unlike a bare host name, which sets it to
    // 0.
    port = -1;
    getPortHostFromUrl("", &port, small, sizeof(small));
    EXPECT_EQ(port, -1);

    EXPECT_EQ(GetUrlAfterScheme("https://a/b"), "a/b");
    EXPECT_EQ(GetUrlAfterScheme("a/b"), "");
    // The URL in the X header must not be picked up. The value is cut at the newline only, so the
    // carriage return stays at its end.
    EXPECT_EQ(GetLocationUrl("HTTP/1.1 302\r\nX: http://no\r\nLocation: https://a/b\r\nZ: 1\r\n"),
              "https://a/b\r");
    EXPECT_EQ(GetLocationUrl("Location: /relative\n"), "");
}

// Makes a fresh folder for each test and sets it as the log folder, which is where relative names
// such as "f.dat" end up.
class CipherFileTest : public ::testing::Test {
protected:
    qortest::Sandbox box_{"qor_cfile"};
    void SetUp() override {
        ASSERT_TRUE(box_.ok());
        dir_ = box_.dir();
        qortest::SetLogDir(dir_);
        // ReaderWriterCount meets a busy file as writer and as reader, so short waits keep it
        // quick.
        g_qor_file_writer_wait_ms = 10;
        g_qor_file_reader_wait_ms = 10;
    }
    // A missing file gives -1, which no expected size equals, so it cannot pass for an empty one.
    off_t Size(const std::string &path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
    }
    std::string dir_;
};

TEST_F(CipherFileTest, RoundTripSizesAndMode) {
    const size_t lengths[] = {0, 14, 15, 16, 100};
    for (size_t n : lengths) {
        std::string content(n, 'c');
        ASSERT_TRUE(qor_write_to_file("f.dat", 0, content.c_str(), static_cast<uint32_t>(n), nullptr, nullptr,
                                      nullptr));
        const std::string path = dir_ + "/f.dat";
        // The text is stored with its NUL, and padding adds 1 to 16 bytes up to a multiple of 16.
        // For n = 14, 15 bytes fill one block of 16; for n = 15, 16 bytes need a whole block of
        // padding and give 32; for n = 100, 101 bytes give 112.
        EXPECT_EQ(Size(path), static_cast<off_t>(16 * ((n + 1) / 16 + 1))) << n;
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        char *out = nullptr;
        uint32_t len = 0;
        ASSERT_TRUE(qor_read_from_file(path.c_str(), 0, nullptr, nullptr, &out, &len));
        // The length read back counts the stored NUL, which is also what ends the std::string
        // built from out. The buffer belongs to the caller and is released with free.
        EXPECT_EQ(len, n + 1) << n;
        EXPECT_EQ(std::string(out), content);
        free(out);
    }
    // Giving a file to one's own user and group needs no special rights, so this works for an
    // ordinary account.
    ASSERT_TRUE(qor_write_text_to_file("t.dat", 0, "text", nullptr, nullptr, nullptr, getuid(), getgid()));
    char *text = nullptr;
    ASSERT_TRUE(qor_read_text_from_file("t.dat", 0, nullptr, nullptr, &text));
    EXPECT_STREQ(text, "text");
    free(text);
    // To chown, -1 means that the owner stays as it is; here it has to be refused as an owner.
    EXPECT_FALSE(qor_write_text_to_file("t.dat", 0, "text", nullptr, nullptr, nullptr, static_cast<uid_t>(-1),
                                        getgid()));
}

TEST_F(CipherFileTest, FailuresReportFalse) {
    // The pointer starts out non-null to show that a failed read sets it to null, so a caller may
    // free it either way.
    char *out = reinterpret_cast<char *>(1);
    uint32_t len = 0;
    EXPECT_FALSE(qor_read_from_file("missing.dat", 0, nullptr, nullptr, &out, &len));
    EXPECT_EQ(out, nullptr);
    FILE *fp = fopen((dir_ + "/plain.dat").c_str(), "wb");
    fputs("not ciphertext at all", fp);
    fclose(fp);
    EXPECT_FALSE(qor_read_from_file("plain.dat", 0, nullptr, nullptr, &out, &len));
    fclose(fopen((dir_ + "/empty.dat").c_str(), "wb"));
    EXPECT_FALSE(qor_read_from_file("empty.dat", 0, nullptr, nullptr, &out, &len));
    EXPECT_FALSE(qor_write_to_file(nullptr, 0, "x", 1, nullptr, nullptr, nullptr));
    EXPECT_FALSE(qor_write_to_file("x.dat", 0, nullptr, 1, nullptr, nullptr, nullptr));
    EXPECT_FALSE(qor_read_from_file("x.dat", 0, nullptr, nullptr, &out, nullptr));
    EXPECT_FALSE(
        qor_write_to_file((dir_ + "/no/such/dir.dat").c_str(), 0, "x", 1, nullptr, nullptr, nullptr));
    // One path component of 300 characters is over the 255 bytes that Linux file systems usually
    // allow.
    EXPECT_FALSE(
        qor_write_to_file(("/" + std::string(300, 'p')).c_str(), 0, "x", 1, nullptr, nullptr, nullptr));
}

// The count is positive while readers work, -1 while a writer does and 0 when the file is free. A
// writer is turned away by 2 and a reader by -1, and a refused call must leave the count as it
// found it. An admitted call brings it back to 0, or later callers would be locked out.
TEST_F(CipherFileTest, ReaderWriterCount) {
    qor_mutex_t mutex;
    qor_mutex_init(&mutex);
    int32_t count = 2;  // two readers at work
    bool pre = false;
    EXPECT_FALSE(qor_write_to_file("c.dat", 0, "x", 1, &mutex, &count, &pre));
    EXPECT_EQ(count, 2);
    count = 0;
    EXPECT_TRUE(qor_write_to_file("c.dat", 0, "x", 1, &mutex, &count, &pre));
    EXPECT_TRUE(pre);
    EXPECT_EQ(count, 0);
    // A failed write still gives the count back.
    EXPECT_FALSE(qor_write_to_file((dir_ + "/no/x.dat").c_str(), 0, "x", 1, &mutex, &count, nullptr));
    EXPECT_EQ(count, 0);

    char *out = nullptr;
    uint32_t len = 0;
    count = -1;  // a writer at work
    EXPECT_FALSE(qor_read_from_file("c.dat", 0, &mutex, &count, &out, &len));
    EXPECT_EQ(count, -1);
    count = 0;
    EXPECT_TRUE(qor_read_from_file("c.dat", 0, &mutex, &count, &out, &len));
    EXPECT_EQ(count, 0);
    free(out);
    qor_mutex_destroy(&mutex);
}

}  // namespace
