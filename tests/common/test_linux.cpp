// Linux platform utilities: file placement, distribution tables (below a
// private root, never the machine's /etc/ssl), certificate names, the
// FIPS-CC zeroisation, time helpers and the small queries.
#include <filesystem>
#include <fstream>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "QorStringUtils.h"
#include "qor_fs.h"
#include "qor_linux.h"
#include "qor_osinfo.h"
#include "qor_test_sandbox.h"

namespace {

using qortest::WriteFile;

// Checks the Linux path, certificate-name, file-removal, clock and conversion functions, using
// real files in a sandbox where files are needed. SetUp builds a user, a program and an ssl tree,
// then points the log directory, the module path and the ssl root at them. Those settings are
// process-wide: a test may overwrite the log directory or the distribution text directly, and the
// next SetUp puts them back. Tests that need no folders stand outside the fixture.
class LinuxTest : public ::testing::Test {
protected:
    qortest::Sandbox box_{"qor_linux"};
    void SetUp() override {
        ASSERT_TRUE(box_.ok());
        root_ = box_.dir();
        for (const char *d : {"/user", "/prog", "/ssl/etc/ssl/certs", "/ssl/etc/ssl/private"})
            std::filesystem::create_directories(root_ + d);
        qortest::SetLogDir(root_ + "/user");
        qortest::SetModulePath(root_ + "/prog");
        qor_linux_set_ssl_root((root_ + "/ssl").c_str());
        // An empty text selects the default row of the distribution tables, whatever the machine
        // runs.
        g_qor_os_version_text[0] = '\0';
    }
    void TearDown() override {
        // Both settings outlive the fixture object; left in place they would carry this sandbox's
        // path and a distribution name into the next test.
        qor_linux_set_ssl_root(nullptr);
        g_qor_os_version_text[0] = '\0';
    }
    // Folds result and buffer into one string to compare. A refusal becomes "<false>", so it shows
    // as a mismatch without the buffer being read.
    std::string full(const char *name, int location) {
        char out[QOR_DIR_SIZE];
        return qor_get_full_path(name, location, out, sizeof(out)) ? std::string(out)
                                                                   : std::string("<false>");
    }
    std::string root_;
};

TEST_F(LinuxTest, FullPathPlacesEachKindOfFile) {
    const std::string ssl = root_ + "/ssl";
    // Location 0 puts a file in the log directory whatever its name: tca.cer lands there with 0
    // but under certs with 2. In the rows with other locations the name decides: the passcode goes
    // to private, certificates to certs, QorVqS.xml to the program folder. The "%s%n" row shows
    // that a directory is copied as text, not used as a format.
    struct Case {
        const char *name;
        int location;
        const char *logDir;
        std::string expected;
    } cases[] = {
        {"qorvqa.xml", 0, "/home/u/.Corvane", "/home/u/.Corvane/qorvqa.xml"},
        {"qorvqa.xml", 0, "/home/u/.Corvane/", "/home/u/.Corvane/qorvqa.xml"},
        {"tca.cer", 0, "/home/u", "/home/u/tca.cer"},
        {"qorvqa.xml", 0, "", "qorvqa.xml"},
        {"x.dat", 0, "/h/100%s%n", "/h/100%s%n/x.dat"},
        {"tca.cer", 2, "", ssl + "/etc/ssl/certs/tca.cer"},
        {"wkr_cc.pfx", 1, "", ssl + "/etc/ssl/certs/wkr_cc.pfx"},
        {"qor_client_cert_passcode.dat", 2, "", ssl + "/etc/ssl/private/qor_client_cert_passcode.dat"},
        {"QorVqS.xml", 1, "", root_ + "/prog/QorVqS.xml"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in " + c.logDir);
        strlcpy(g_qor_log_dir, c.logDir, sizeof(g_qor_log_dir));
        EXPECT_EQ(full(c.name, c.location), c.expected);
    }
}

TEST_F(LinuxTest, FullPathRefusesRatherThanCuts) {
    // A directory longer than 260 characters is kept whole.
    const std::string longDir = "/" + std::string(300, 'd');
    strlcpy(g_qor_log_dir, longDir.c_str(), sizeof(g_qor_log_dir));
    EXPECT_EQ(full("f.xml", 0), longDir + "/f.xml");
    // Starts with text, so that the empty string found afterwards proves the refusal cleared it.
    // The path needs 308 bytes with its terminator and 16 are offered.
    char small[16] = "untouched";
    EXPECT_FALSE(qor_get_full_path("f.xml", 0, small, sizeof(small)));
    EXPECT_STREQ(small, "");
    EXPECT_FALSE(qor_get_full_path("f.xml", 0, nullptr, 10));
    EXPECT_FALSE(qor_get_full_path("f.xml", 0, small, 0));
    // The size is signed; taken as unsigned, -1 would pass for a huge buffer.
    EXPECT_FALSE(qor_get_full_path("f.xml", 0, small, -1));
    char tiny[8];
    // "/etc/ssl/certs" alone has 14 characters, so 8 bytes cannot do. This call answers 0 or -1,
    // where qor_get_full_path answers true or false.
    EXPECT_EQ(qor_get_default_cert_path(tiny, sizeof(tiny)), -1);
}

TEST_F(LinuxTest, DistributionTablesMatchIgnoringCase) {
    const std::string ssl = root_ + "/ssl";
    // The texts hold more than the name and differ in case. The CA path is chosen apart from the
    // folders: Fedora and Red Hat share both folders yet differ in bundle, and CentOS has the
    // default folders but a bundle file.
    struct Case {
        const char *os;
        const char *certDir;
        const char *keyDir;
        const char *caPath;
    } cases[] = {
        {"Fedora release 38", "/etc/pki/tls/certs", "/etc/pki/tls/private", "/etc/ssl/certs/ca-bundle.crt"},
        {"red hat enterprise", "/etc/pki/tls/certs", "/etc/pki/tls/private",
         "/etc/pki/tls/certs/ca-bundle.crt"},
        {"Ubuntu 22.04", "/etc/ssl/certs", "/etc/ssl/private", "/etc/ssl/certs"},
        {"CentOS Stream", "/etc/ssl/certs", "/etc/ssl/private", "/etc/ssl/certs/ca-bundle.crt"},
        {"", "/etc/ssl/certs", "/etc/ssl/private", "/etc/ssl/certs"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.os);
        strlcpy(g_qor_os_version_text, c.os, QOR_OS_VERSION_TEXT_SIZE);
        char out[QOR_DIR_SIZE];
        ASSERT_EQ(qor_get_default_cert_path(out, sizeof(out)), 0);
        EXPECT_EQ(std::string(out), ssl + c.certDir);
        ASSERT_EQ(qor_get_default_private_key_path(out, sizeof(out)), 0);
        EXPECT_EQ(std::string(out), ssl + c.keyDir);
        ASSERT_EQ(qor_get_default_ca_path(out, sizeof(out)), 0);
        EXPECT_EQ(std::string(out), ssl + c.caPath);
    }
}

TEST_F(LinuxTest, DefaultCaPathPrefersExistingBundle) {
    char out[QOR_DIR_SIZE];
    ASSERT_EQ(qor_get_default_ca_path(out, sizeof(out)), 0);
    EXPECT_EQ(std::string(out), root_ + "/ssl/etc/ssl/certs");
    WriteFile(root_ + "/ssl/etc/ssl/certs/ca-bundle.crt", "pem");
    // The same call now names the file: the folder is looked at again, not remembered from the
    // first call.
    ASSERT_EQ(qor_get_default_ca_path(out, sizeof(out)), 0);
    EXPECT_EQ(std::string(out), root_ + "/ssl/etc/ssl/certs/ca-bundle.crt");
}

TEST(LinuxNames, ExtensionsAndCertificateNames) {
    struct Case {
        const char *name;
        const char *ext;
        // In these rows certExt is pem or pfx, and userCert is certExt without certName: cc.pfx
        // has the extension but is a known name, so it is not a user's. tca.cer is a known name
        // without counting as certExt, and C.PEM fails everywhere because case matters.
        bool certName, pemOrKey, pem, pfx, certExt, userCert;
    } cases[] = {
        {"a.b.pem", "pem", false, true, true, false, true, true},
        {"noext", "", false, false, false, false, false, false},
        {"k.key", "key", false, true, false, false, false, false},
        {"c.p12", "p12", false, false, false, true, true, true},
        {"C.PEM", "PEM", false, false, false, false, false, false},
        {"cc.pfx", "pfx", true, false, false, true, true, false},
        {"qor_client_cert.pfx", "pfx", true, false, false, true, true, false},
        {"tca.cer", "cer", true, false, false, false, false, false},
        {"trailing.", "", false, false, false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(qor_file_extension(c.name), c.ext);
        EXPECT_EQ(qor_is_cert_file_name(c.name), c.certName);
        EXPECT_EQ(qor_is_pem_or_key_file(c.name), c.pemOrKey);
        EXPECT_EQ(qor_is_pem_file(c.name), c.pem);
        EXPECT_EQ(qor_is_pfx_file(c.name), c.pfx);
        EXPECT_EQ(qor_is_cert_ext_file(c.name), c.certExt);
        EXPECT_EQ(qor_is_user_cert_file(c.name), c.userCert);
    }
    EXPECT_STREQ(qor_file_extension(nullptr), "");
    EXPECT_FALSE(qor_is_cert_file_name(nullptr));
}

TEST_F(LinuxTest, ClearGeneratedClientCertRemovesBothFiles) {
    const std::string cert = root_ + "/ssl/etc/ssl/certs/qor_client_cert.pfx";
    const std::string code = root_ + "/ssl/etc/ssl/private/qor_client_cert_passcode.dat";
    EXPECT_FALSE(qor_client_cert_exists());
    WriteFile(cert, "c");
    WriteFile(code, "p");
    EXPECT_TRUE(qor_client_cert_exists());
    clearGeneratedClientCert();
    EXPECT_FALSE(qor_path_exists(cert.c_str()));
    EXPECT_FALSE(qor_path_exists(code.c_str()));
    clearGeneratedClientCert();  // nothing left: no failure
}

TEST_F(LinuxTest, FipsZeroizationRemovesMatchingFilesOnly) {
    const std::string user = root_ + "/user/";
    const std::string outside = root_ + "/outside.txt";
    WriteFile(outside, "keep me");
    // The first four hold a listed name, alone or inside a longer one, and must go; keep.txt and
    // the near miss cc.ce must survive.
    for (const char *n : {"QorPUAC", "x_QorPPAC.dat", "my_tca.cer", "ClientCert.cer", "keep.txt", "cc.ce"})
        WriteFile(user + n, "secret");
    // A link under a listed name, pointing out of the folder: overwriting through it would destroy
    // outside.txt, so that file's content is compared below, not just its presence.
    ASSERT_EQ(symlink(outside.c_str(), (user + "QorPCD").c_str()), 0);
    EXPECT_EQ(FipsZeroizationLinux(false), 0);
    for (const char *n : {"QorPUAC", "x_QorPPAC.dat", "my_tca.cer", "ClientCert.cer"})
        EXPECT_FALSE(qor_path_exists((user + n).c_str())) << n;
    EXPECT_TRUE(qor_file_exists((user + "keep.txt").c_str()));
    EXPECT_TRUE(qor_file_exists((user + "cc.ce").c_str()));
    std::ifstream in(outside);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "keep me");

    // Machine-wide: the file found and the certificate directory's copy.
    const std::string prog = root_ + "/prog/";
    const std::string certCopy = root_ + "/ssl/etc/ssl/certs/tca.cer";
    WriteFile(prog + "tca.cer", "ca");
    WriteFile(certCopy, "ca");
    WriteFile(prog + "QorSCEP.cfg", "s");
    // With true the program folder is covered as well, and the copy of tca.cer in the ssl tree
    // goes too.
    EXPECT_EQ(FipsZeroizationLinux(true), 0);
    EXPECT_FALSE(qor_path_exists((prog + "tca.cer").c_str()));
    EXPECT_FALSE(qor_path_exists(certCopy.c_str()));
    EXPECT_FALSE(qor_path_exists((prog + "QorSCEP.cfg").c_str()));

    strlcpy(g_qor_log_dir, (root_ + "/missing").c_str(), sizeof(g_qor_log_dir));
    EXPECT_EQ(FipsZeroizationLinux(false), -1);
}

TEST(LinuxTime, ClocksAgreeAndNeverGoBack) {
    // Seconds are read first, so the finer readings should be equal or later. If s is read at
    // 100.99 and h at 101.00, h / 100 is 101, which the s + 1 bound allows.
    const uint64_t s = qor_get_time_unit(1);
    const uint64_t h = qor_get_time_unit(4);
    const uint64_t ms = qor_get_time_unit(2);
    const uint64_t us = qor_get_time_unit(3);
    EXPECT_GE(h / 100, s);
    EXPECT_LE(h / 100, s + 1);
    EXPECT_GE(ms / 1000, s);
    EXPECT_GE(us / 1000000, s);
    EXPECT_EQ(qor_get_time_unit(0), 0u);
    EXPECT_EQ(qor_get_time_unit(5), 0u);
    uint64_t lastH = 0, lastM = 0;
    uint32_t lastS = 0;
    for (int i = 0; i < 1000; ++i) {
        const uint64_t hh = qor_get_time_hundredths();
        const uint64_t mm = qor_get_monotonic_ms();
        const uint32_t ss = qor_get_current_time();
        EXPECT_GE(hh, lastH);
        EXPECT_GE(mm, lastM);
        EXPECT_GE(ss, lastS);
        lastH = hh;
        lastM = mm;
        lastS = ss;
    }
    // Compared with the low 32 bits of the millisecond clock, and as doubles, so that a small
    // difference either way does not wrap as an unsigned subtraction would.
    EXPECT_NEAR(static_cast<double>(qor_get_time_ms()),
                static_cast<double>(qor_get_time_unit(2) & 0xffffffffu), 1000.0);
}

TEST_F(LinuxTest, SmallQueries) {
    char buf[QOR_DIR_SIZE];
    EXPECT_EQ(qor_get_log_file_path("a.log", buf, sizeof(buf)), 0);
    EXPECT_EQ(std::string(buf), root_ + "/user/a.log");
    EXPECT_EQ(qor_get_log_file_path(nullptr, buf, sizeof(buf)), 0);
    EXPECT_EQ(std::string(buf), root_ + "/user/");
    char small[8];
    EXPECT_EQ(qor_get_log_file_path("a.log", small, sizeof(small)), -1);
    // The length is returned: "/prog" plus a closing slash adds 6 to the root.
    EXPECT_EQ(qor_get_module_path(buf, sizeof(buf)), static_cast<int>(root_.size() + 6));
    EXPECT_EQ(qor_get_module_path(small, sizeof(small)), -1);
    EXPECT_EQ(qor_get_host_name(buf, sizeof(buf)), 0);
    EXPECT_GT(strlen(buf), 0u);

    struct sockaddr_in in = {};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(0x7f000001);
    EXPECT_EQ(qor_sockaddr_to_ipv4_text(reinterpret_cast<sockaddr *>(&in), buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "127.0.0.1");
    EXPECT_NE(qor_sockaddr_to_ipv4_text(reinterpret_cast<sockaddr *>(&in), small, 4), 0);
    struct sockaddr_in6 in6 = {};
    in6.sin6_family = AF_INET6;
    EXPECT_NE(qor_sockaddr_to_ipv4_text(reinterpret_cast<sockaddr *>(&in6), buf, sizeof(buf)), 0);

    // The return value is the buffer size, 8, not the length copied: 7 characters fit before the
    // terminator. A null source gives the same value and an empty string.
    EXPECT_EQ(qor_strncpy(small, "abcdefghijk", sizeof(small)), sizeof(small));
    EXPECT_STREQ(small, "abcdefg");
    EXPECT_EQ(qor_strncpy(small, nullptr, sizeof(small)), sizeof(small));
    EXPECT_STREQ(small, "");

    // Expected text from: printf '\x00\xab\x7f\xff' | xxd -p -u
    const unsigned char bytes[] = {0x00, 0xab, 0x7f, 0xff};
    EXPECT_EQ(qor_hex_encode_upper(bytes, sizeof(bytes), buf, sizeof(buf)), 8);
    EXPECT_STREQ(buf, "00AB7FFF");
    // Four bytes give 8 digits and need 9 bytes with the terminator: 9 succeeds, 8 is refused.
    // Empty input still needs 1 byte.
    EXPECT_EQ(qor_hex_encode_upper(bytes, sizeof(bytes), buf, 9), 8);
    EXPECT_EQ(qor_hex_encode_upper(bytes, sizeof(bytes), buf, 8), -1);
    EXPECT_EQ(qor_hex_encode_upper(bytes, 0, buf, 1), 0);
    EXPECT_EQ(qor_hex_encode_upper(bytes, 1, buf, 0), -1);
}

}  // namespace
