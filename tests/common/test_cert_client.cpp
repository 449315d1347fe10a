/*
 * Follows a client certificate from PEM text through a private file to a PKCS#12 container, with
 * keys and certificates made on the spot. The fixture registers setting readers and a key
 * directory provider that answer from the g_ globals, so a test changes the configuration by
 * changing those globals. Load prepares a record in a fixed order (PEM text, enciphered
 * passphrase, file), and Parse opens an exported container to check its key and chain. Two tests
 * without the fixture cover the root CA record and a separate base64 decoder.
 */
#include "qor_cert.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>

#include "QorStringUtils.h"
#include "qor_debug.h"
#include "qor_fips.h"
#include "test_cert_maker.h"

using certtest::CertSpec;

namespace {

// Made with: openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes
//   -subj "/CN=Known Answer" -days 36500; thumbprint from
//   openssl x509 -noout -fingerprint -sha1.
const char kKnownPem[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBhjCCASugAwIBAgIUOIKj3A+MYTAkCTKcnpZ+plh9tNkwCgYIKoZIzj0EAwIw\n"
    "FzEVMBMGA1UEAwwMS25vd24gQW5zd2VyMCAXDTI2MTIxNTE5NTcyMFoYDzIxMjYx\n"
    "MTIxMTk1NzIwWjAXMRUwEwYDVQQDDAxLbm93biBBbnN3ZXIwWTATBgcqhkjOPQIB\n"
    "BggqhkjOPQMBBwNCAATNik7G7DKthiknZIT006InAKx05HyibxfOoTVbWsCRg8S7\n"
    "udBKvZGKdSV6/NLvnlpZmpL5nNMkLmujdG/kJ8DVo1MwUTAdBgNVHQ4EFgQUC1Yn\n"
    "lUI1EETnDZYPeaV/aXH/4sowHwYDVR0jBBgwFoAUC1YnlUI1EETnDZYPeaV/aXH/\n"
    "4sowDwYDVR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAgNJADBGAiEA4ecTo3SBHjhF\n"
    "VmGLu3pZyixykjlT1ByPvtzUv/gwAXUCIQC/V9cOXsS2Vw1rDkmBbcJkqauKjx3A\n"
    "MWnjjCozAR0Guw==\n"
    "-----END CERTIFICATE-----\n";
const char kKnownFingerprint[] = "e7:fc:f1:a2:dd:f8:92:8a:fa:c4:f7:60:84:e5:d6:b5:16:53:07:91";

const char kPassphrase[] = "s3cret-pass";
const char kPassValue[] = "client-cert-pass";

// Settings are keyed "section/name". The reader callbacks take no context argument, so their data
// has to live at file scope.
std::map<std::string, std::string> g_text;
std::string g_cipher;
std::string g_keyDir;

bool TextReader(const char *section, const char *name, char *out, size_t size) {
    auto it = g_text.find(std::string(section) + "/" + name);
    // A setting that is absent returns false, while one that is present but empty returns true
    // with "". The export password test depends on both cases.
    if (it == g_text.end())
        return false;
    snprintf(out, size, "%s", it->second.c_str());
    return true;
}

bool BinaryReader(const char *section, const char *name, unsigned char *out, int *inOutLength) {
    // The length goes in as the capacity and comes out as the byte count. A cipher text larger
    // than the capacity is refused whole instead of being cut.
    if (std::string(section) != "QorVqS" || name != std::string(kPassValue) || g_cipher.empty() ||
        static_cast<int>(g_cipher.size()) > *inOutLength)
        return false;
    memcpy(out, g_cipher.data(), g_cipher.size());
    *inOutLength = static_cast<int>(g_cipher.size());
    return true;
}

int KeyDir(char *out, size_t size) {
    // An empty g_keyDir plays the case of no key directory.
    if (g_keyDir.empty())
        return -1;
    snprintf(out, size, "%s", g_keyDir.c_str());
    return 0;
}

using qortest::ReadFile;
using qortest::WriteFile;

mode_t ModeOf(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return 0;
    // The mask drops the file type bits so that the result compares directly with 0600. A path
    // that cannot be examined gives 0.
    return st.st_mode & 07777;
}

bool FileExists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Sets up a CA, a client certificate signed by it, an enciphered passphrase and an empty key
// directory for each test. The fixture owns the two keys and two certificates; the CertSpec
// objects only hold the same pointers, so the single free in TearDown must stay the only one.
class ClientCert : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        // The globals outlive a test, so a setting such as the FIPS one would otherwise carry over
        // into the next test.
        g_text.clear();
        unsigned char cipher[QOR_CERT_PASSPHRASE_SIZE];
        // In: the size of the buffer. Out: the length of the cipher text, which is binary and
        // therefore copied with its length.
        int length = sizeof(cipher);
        ASSERT_EQ(qor_set_password(kPassphrase, cipher, &length), 1);
        g_cipher.assign(reinterpret_cast<char *>(cipher), static_cast<size_t>(length));
        g_keyDir = dir_.file("keys");
        mkdir(g_keyDir.c_str(), 0700);
        qor_cert_set_setting_readers(TextReader, BinaryReader);
        qor_cert_set_key_dir_provider(KeyDir);

        CertSpec root;
        root.key = certtest::MakeEcKey("P-256");
        root.cn = "Test Root";
        root.basicConstraints = "critical,CA:TRUE";
        caKey_ = root.key;
        ca_ = certtest::MakeCert(root);
        clientKey_ = certtest::MakeEcKey("P-256");
        CertSpec leaf;
        leaf.key = clientKey_;
        leaf.cn = "user1";
        // The link to the root is made by two separate fields, this name and the signing key, so
        // the name must match root.cn exactly.
        leaf.issuerCn = "Test Root";
        leaf.signer = caKey_;
        leaf.extKeyUsage = "clientAuth";
        client_ = certtest::MakeCert(leaf);
    }
    void TearDown() override {
        // Unregisters the functions so that tests outside this fixture do not run against its
        // globals.
        qor_cert_set_setting_readers(nullptr, nullptr);
        qor_cert_set_key_dir_provider(nullptr);
        X509_free(ca_);
        X509_free(client_);
        EVP_PKEY_free(caKey_);
        EVP_PKEY_free(clientKey_);
    }
    // A PEM of the CA, the client certificate and (optionally) its enciphered key.
    std::string Bundle(bool withKey) const {
        // The CA comes first on purpose: an export that simply took the first certificate would
        // pair the key with the wrong one.
        std::string pem = certtest::CertPem(ca_) + certtest::CertPem(client_);
        if (withKey)
            pem += certtest::KeyPem(clientKey_, kPassphrase);
        return pem;
    }
    // Loads the record from a bundle written to "client.pem".
    void Load(CQorClientCert &cert, const std::string &pem) {
        // SetPem must come first, since SerializePem fails on a record without text. The
        // passphrase is needed for the enciphered key; a record that skips that step cannot load
        // it.
        ASSERT_EQ(cert.SetPem(pem.c_str()), 0);
        ASSERT_EQ(cert.GetEncryptedPassphraseFromRegistry(kPassValue), 0);
        ASSERT_EQ(cert.SerializePem(dir_.file("client.pem").c_str()), 0);
    }
    // Parses a PKCS#12 container with the password: the number of chain
    // certificates, or -1 when it does not open.
    int Parse(const std::string &der, const char *password, std::string *cn) {
        // d2i_PKCS12 advances the pointer it is given, so it gets a variable of its own.
        const unsigned char *p = reinterpret_cast<const unsigned char *>(der.data());
        PKCS12 *container = d2i_PKCS12(nullptr, &p, static_cast<long>(der.size()));
        if (container == nullptr)
            return -1;
        EVP_PKEY *key = nullptr;
        X509 *cert = nullptr;
        STACK_OF(X509) *chain = nullptr;
        int result = -1;
        // Opening with the password is not enough: the key must fit the certificate and be the
        // fixture's client key. Otherwise the result stays -1, just as for a wrong password.
        if (PKCS12_parse(container, password, &key, &cert, &chain) == 1 && key != nullptr &&
            cert != nullptr && X509_check_private_key(cert, key) == 1 && EVP_PKEY_eq(key, clientKey_) == 1) {
            // The chain may be null when the container holds no further certificates, which counts
            // as 0.
            result = chain != nullptr ? sk_X509_num(chain) : 0;
            char name[256] = "";
            X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, name, sizeof(name));
            if (cn != nullptr)
                *cn = name;
        }
        // Wrong passwords are tried on purpose, and their errors would otherwise remain in
        // OpenSSL's queue for later calls.
        ERR_clear_error();
        // These free functions accept null, so one cleanup serves both success and failure.
        EVP_PKEY_free(key);
        X509_free(cert);
        sk_X509_pop_free(chain, X509_free);
        PKCS12_free(container);
        return result;
    }

    certtest::TempDir dir_;
    EVP_PKEY *caKey_ = nullptr;
    EVP_PKEY *clientKey_ = nullptr;
    X509 *ca_ = nullptr;
    X509 *client_ = nullptr;
};

TEST_F(ClientCert, ThumbprintKnownAnswerAndBadPem) {
    CQorClientCert cert;
    // The log level is a global, so it is raised for this one call and then put back for the other
    // tests.
    int saved = g_qor_log_level;
    g_qor_log_level = QOR_LOG_DUMP;
    testing::internal::CaptureStderr();
    EXPECT_EQ(cert.SetPem(kKnownPem), 0);
    std::string log = testing::internal::GetCapturedStderr();
    g_qor_log_level = saved;
    EXPECT_NE(log.find(std::string("Fingerprint: ") + kKnownFingerprint + "\n"), std::string::npos) << log;
    // A SHA-1 thumbprint has 20 bytes; the first and last are compared with the two ends of the
    // known fingerprint, e7 and 91.
    ASSERT_EQ(cert.GetThumbprintLength(), 20);
    EXPECT_EQ(cert.GetThumbprint()[0], 0xe7);
    EXPECT_EQ(cert.GetThumbprint()[19], 0x91);

    testing::internal::CaptureStderr();
    EXPECT_EQ(cert.SetPem("no certificate here"), -1);
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("peminfo: "), std::string::npos);
    // A failed SetPem still replaces the text but keeps the thumbprint of the last good
    // certificate, so after -1 the two belong to different inputs.
    EXPECT_STREQ(cert.GetPem(), "no certificate here");
    EXPECT_EQ(cert.GetThumbprintLength(), 20);
    EXPECT_EQ(cert.GetThumbprint()[0], 0xe7);
    EXPECT_EQ(cert.SetPem(nullptr), -1);
}

TEST_F(ClientCert, SerializePemTrimsAndIsPrivate) {
    CQorClientCert cert;
    // With no PEM set the call must fail before it creates the file.
    EXPECT_EQ(cert.SerializePem(dir_.file("none.pem").c_str()), -1);
    EXPECT_FALSE(FileExists(dir_.file("none.pem")));

    std::string path = dir_.file("client.pem");
    // The file exists beforehand with wider permissions, so the mode check below covers tightening
    // an old file and not just creating a new one. The chmod makes the start mode independent of
    // the umask.
    WriteFile(path, "old");
    chmod(path.c_str(), 0644);
    ASSERT_EQ(cert.SetPem((std::string("\n\n \t\n") + kKnownPem + " \t").c_str()), 0);
    ASSERT_EQ(cert.SerializePem(path.c_str()), 0);
    EXPECT_EQ(ReadFile(path), kKnownPem);  // trailing newline kept
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_STREQ(cert.GetPemPath(), path.c_str());
}

TEST_F(ClientCert, LoadCertificatesAndKey) {
    CQorClientCert cert;
    Load(cert, Bundle(true));
    STACK_OF(X509) *certs = cert.LoadCertFile();
    ASSERT_NE(certs, nullptr);
    // The bundle also contains a key, which must not be counted among the certificates.
    EXPECT_EQ(sk_X509_num(certs), 2);
    // The caller owns both the stack and the certificates in it, hence pop_free.
    sk_X509_pop_free(certs, X509_free);
    EVP_PKEY *key = cert.LoadKeyFile();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(EVP_PKEY_eq(key, clientKey_), 1);
    EVP_PKEY_free(key);
    EXPECT_EQ(cert.LoadKeyFile(dir_.file("missing.pem").c_str()), nullptr);

    // Without the enciphered passphrase the key is not read.
    CQorClientCert noPass;
    // GetEncryptedPassphraseFromRegistry is left out here, so the file does hold the key but the
    // record has nothing to open it with.
    ASSERT_EQ(noPass.SetPem(Bundle(true).c_str()), 0);
    ASSERT_EQ(noPass.SerializePem(dir_.file("nopass.pem").c_str()), 0);
    EXPECT_EQ(noPass.LoadKeyFile(), nullptr);
    EXPECT_EQ(noPass.GetEncryptedPassphraseFromRegistry(nullptr), -1);
}

TEST_F(ClientCert, Pkcs12FileRoundTrip) {
    CQorClientCert cert;
    Load(cert, Bundle(true));
    std::string path = dir_.file("out.p12");
    ASSERT_EQ(cert.SerializePkcs12(path.c_str()), 0);
    EXPECT_EQ(ModeOf(path), 0600u);
    std::string cn;
    EXPECT_EQ(Parse(ReadFile(path), kPassphrase, &cn), 1);  // the CA is the chain
    EXPECT_EQ(cn, "user1");
    EXPECT_EQ(Parse(ReadFile(path), "wrong", nullptr), -1);
    ASSERT_NE(cert.GetIssuerCommonName(), nullptr);
    EXPECT_STREQ(cert.GetIssuerCommonName(), "Test Root");
}

TEST_F(ClientCert, Pkcs12MemoryUsesExportPasswordSetting) {
    // The in-memory export is protected with the export password setting, whereas the file export
    // uses the key's own passphrase. A missing and an empty setting both fall back to the default.
    struct Case {
        const char *setting;  // null: not set
        const char *password;
    } cases[] = {
        {nullptr, QOR_CERT_EXPORT_PASSWORD_DEFAULT},
        {"", QOR_CERT_EXPORT_PASSWORD_DEFAULT},
        {"other123x", "other123x"},
    };
    for (const Case &c : cases) {
        g_text.clear();
        if (c.setting != nullptr)
            g_text[std::string("Settings/") + QOR_CERT_EXPORT_PASSWORD_SETTING] = c.setting;
        CQorClientCert cert;
        Load(cert, Bundle(true));
        unsigned char *data = nullptr;
        int length = 0;
        int saved = g_qor_log_level;
        // Logging is turned up to dump level so that the search for the passwords below has output
        // to look through.
        g_qor_log_level = QOR_LOG_DUMP;
        testing::internal::CaptureStderr();
        ASSERT_EQ(cert.SerializePkcs12(&data, &length), 0);
        std::string log = testing::internal::GetCapturedStderr();
        g_qor_log_level = saved;
        ASSERT_NE(data, nullptr);
        // The bytes are copied first because the caller has to release the buffer with delete[].
        std::string der(reinterpret_cast<char *>(data), static_cast<size_t>(length));
        delete[] data;
        EXPECT_EQ(Parse(der, c.password, nullptr), 1) << c.password;
        // The key's passphrase must not open this container, which shows that the two passwords
        // are kept apart.
        EXPECT_EQ(Parse(der, kPassphrase, nullptr), -1);
        // Neither password is ever logged.
        EXPECT_EQ(log.find(c.password), std::string::npos);
        EXPECT_EQ(log.find(kPassphrase), std::string::npos);
    }
    CQorClientCert cert;
    EXPECT_EQ(cert.SerializePkcs12(nullptr, nullptr), -1);
}

TEST_F(ClientCert, KeyFromKeyDirectory) {
    EVP_PKEY *stranger = certtest::MakeEcKey("P-256");
    // The directory holds one usable key among decoys: a loadable key of another pair, a file that
    // is no key, and the right key under an extension that is not searched. The lookup must pass
    // over failures and compare keys with the certificates.
    WriteFile(g_keyDir + "/a-other.pem", certtest::KeyPem(stranger, kPassphrase));  // matches no certificate
    EVP_PKEY_free(stranger);
    WriteFile(g_keyDir + "/b-clear.key", "garbage");  // does not load
    WriteFile(g_keyDir + "/client.key", certtest::KeyPem(clientKey_, kPassphrase));
    WriteFile(g_keyDir + "/client.txt", certtest::KeyPem(clientKey_, kPassphrase));  // wrong extension
    CQorClientCert cert;
    // The bundle has no key of its own, so an export that succeeds below must have taken it from
    // the directory.
    Load(cert, Bundle(false));
    EVP_PKEY *key = cert.LoadKeyFileFromStore();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(EVP_PKEY_eq(key, clientKey_), 1);
    EVP_PKEY_free(key);
    std::string path = dir_.file("store.p12");
    ASSERT_EQ(cert.SerializePkcs12(path.c_str()), 0);
    EXPECT_EQ(Parse(ReadFile(path), kPassphrase, nullptr), 1);

    // With only the wrong-extension file there is no key.
    unlink((g_keyDir + "/client.key").c_str());
    EXPECT_EQ(cert.LoadKeyFileFromStore(), nullptr);
    std::string failed = dir_.file("failed.p12");
    EXPECT_EQ(cert.SerializePkcs12(failed.c_str()), -1);
    EXPECT_FALSE(FileExists(failed));  // no partial output
    // Now the provider itself reports failure, which must give null like a search without a match.
    g_keyDir.clear();
    EXPECT_EQ(cert.LoadKeyFileFromStore(), nullptr);
}

TEST_F(ClientCert, FipsCcExportLeavesProcessModeAlone) {
    g_text["Settings/fips-cc-mode-enabled"] = "yes";
    // The mode is compared with its earlier value instead of a constant, since the starting mode
    // can differ between systems.
    int before = qor_fips_mode();
    CQorClientCert cert;
    Load(cert, Bundle(true));
    std::string path = dir_.file("fips.p12");
    ASSERT_EQ(cert.SerializePkcs12(path.c_str()), 0);
    EXPECT_EQ(qor_fips_mode(), before);
    EXPECT_EQ(Parse(ReadFile(path), kPassphrase, nullptr), 1);

    // A failure (no passphrase) leaves it alone too.
    CQorClientCert noPass;
    // This record fails in the middle of an export while the FIPS setting is on, so the early exit
    // is checked for the process mode as well.
    ASSERT_EQ(noPass.SetPem(Bundle(true).c_str()), 0);
    ASSERT_EQ(noPass.SerializePem(dir_.file("nopass.pem").c_str()), 0);
    EXPECT_EQ(noPass.SerializePkcs12(dir_.file("nopass.p12").c_str()), -1);
    EXPECT_EQ(qor_fips_mode(), before);
    EXPECT_FALSE(FileExists(dir_.file("nopass.p12")));
}

TEST_F(ClientCert, IssuerWithoutCnAndUnmatchedKey) {
    CertSpec leaf;
    leaf.key = clientKey_;
    leaf.cn = "user2";
    leaf.issuerCn = "-";  // issuer with an O only
    leaf.signer = caKey_;
    X509 *noCn = certtest::MakeCert(leaf);
    CQorClientCert cert;
    Load(cert, certtest::CertPem(noCn) + certtest::KeyPem(clientKey_, kPassphrase));
    unsigned char *data = nullptr;
    int length = 0;
    // A missing issuer CN does not stop the export; it only leaves GetIssuerCommonName null.
    ASSERT_EQ(cert.SerializePkcs12(&data, &length), 0);
    delete[] data;
    EXPECT_EQ(cert.GetIssuerCommonName(), nullptr);
    X509_free(noCn);

    // The key belongs to no certificate of the file.
    CQorClientCert mismatch;
    // The key can be read with the passphrase, but the only certificate is the CA's. The export
    // must therefore fail on the comparison and leave no file behind.
    Load(mismatch, certtest::CertPem(ca_) + certtest::KeyPem(clientKey_, kPassphrase));
    EXPECT_EQ(mismatch.SerializePkcs12(dir_.file("mismatch.p12").c_str()), -1);
    EXPECT_FALSE(FileExists(dir_.file("mismatch.p12")));
}

TEST(RootCA, TrimmedPemFile) {
    certtest::TempDir dir;
    QorRootCA ca;
    std::string path = dir.file("root.pem");
    // Without a PEM the call returns -1 and must not create the file, although mode "w" would do
    // so on opening.
    EXPECT_EQ(ca.SerializeTrimPem(path.c_str(), "w"), -1);
    EXPECT_FALSE(FileExists(path));
    EXPECT_EQ(ca.SetName("Root"), 0);
    EXPECT_STREQ(ca.GetName(), "Root");
    EXPECT_EQ(ca.SetName(nullptr), -1);
    EXPECT_EQ(ca.SetPem(" \n\tPEM TEXT\r\n \t"), 0);
    // Blanks and line breaks go at the front, but at the end only the " \t" after the last line
    // break goes; the "\r\n" stays.
    EXPECT_STREQ(ca.GetTrimmedPem(), "PEM TEXT\r\n");
    EXPECT_EQ(ca.SerializeTrimPem(path.c_str(), "w"), 0);
    EXPECT_EQ(ReadFile(path), "PEM TEXT\r\n");
    // Reset drops the PEM, so writing fails again as it did on the fresh object.
    ca.Reset();
    EXPECT_EQ(ca.GetTrimmedPem(), nullptr);
    EXPECT_EQ(ca.SerializeTrimPem(path.c_str(), "w"), -1);
}

TEST(CertBase64, DecodeTable) {
    // Vectors: printf 'hello' | openssl base64, and the alphabet twice the same
    // way (two lines). OpenSSL's filter reads newline-terminated lines.
    struct Case {
        // The long row decodes to 52 bytes: 18 groups, or 72 characters, split into lines of 64
        // and 8. It shows that a line break inside the text is accepted, which qor_base64_decode
        // refuses.
        const char *text;
        const char *decoded;  // null: failure
    } cases[] = {
        {"aGVsbG8=\n", "hello"},
        {"YWJjZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXphYmNkZWZnaGlqa2xtbm9wcXJzdHV2\nd3h5eg==\n",
         "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz"},
        {"!!!!\n", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        // A non-null start value proves that failure sets the pointer to null.
        unsigned char *out = reinterpret_cast<unsigned char *>(1);
        // Failure is 0 here, not -1, so an empty text cannot be told from a broken one.
        int n = qor_client_cert_base64_decode(c.text, static_cast<int>(strlen(c.text)), &out);
        if (c.decoded == nullptr) {
            EXPECT_EQ(n, 0) << c.text;
            EXPECT_EQ(out, nullptr) << c.text;
            // Nothing was allocated on failure, so there is nothing to delete.
            continue;
        }
        ASSERT_EQ(n, static_cast<int>(strlen(c.decoded))) << c.text;
        ASSERT_NE(out, nullptr);
        EXPECT_STREQ(reinterpret_cast<char *>(out), c.decoded);  // NUL behind the bytes
        // The decoder allocates the output with new[] and leaves it to the caller.
        delete[] out;
    }
    unsigned char *out = nullptr;
    // A null text, a negative length and a null output pointer are each refused with the same 0.
    EXPECT_EQ(qor_client_cert_base64_decode(nullptr, 4, &out), 0);
    EXPECT_EQ(qor_client_cert_base64_decode("aGVsbG8=\n", -1, &out), 0);
    EXPECT_EQ(qor_client_cert_base64_decode("aGVsbG8=\n", 9, nullptr), 0);
}

}  // namespace
