/*
 * Checks host name matching, FIPS rules, validity periods and identity text against certificates
 * made on the spot. The table tests that need a certificate fill a CertSpec from each row, let
 * MakeCert build and sign it, compare the checker's answer with the row and free the certificate.
 * Keys come from function-level caches shared between tests, so a test frees its certificates but
 * not its keys. The FIPS checks on a single certificate return a bit mask where zero means no
 * finding, while the chain check returns QOR_FIPS_CC_CHAIN_OK on success.
 */
#include "QorCertCheck.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "qor_debug.h"
#include "test_cert_maker.h"

using certtest::CertSpec;
using certtest::MakeCert;

namespace {

struct MatchCase {
    const char *name;
    const char *pattern;
    bool match;
};

TEST(CertCheckName, DomainNameMatchTable) {
    const MatchCase cases[] = {
        {"a.example.com", "*.example.com", true},
        {"example.com", "*.example.com", false},
        {"ab.example.com", "a*.example.com", true},
        {"a.example.com", "a*.example.com", false},
        {"abc.example.com", "a*c.example.com", true},
        {"ac.example.com", "a*c.example.com", false},
        {"a.b.example.com", "*.example.com", false},
        {"a.com", "*.com", false},
        {"a.b.com", "a.*.com", false},
        {"Host.Example.COM.", "host.example.com", true},
        {"host.example.com", "HOST.EXAMPLE.COM.", true},
        {"A.EXAMPLE.com", "*.example.COM", true},
        {"other.example.com", "host.example.com", false},
        {"10.0.0.1", "*.0.0.1", false},
        {"FE80:0:0:0:0:0:0:1", "*.example.com", false},
    };
    for (const MatchCase &c : cases)
        EXPECT_EQ(CheckDomainNameMatch(c.name, c.pattern), c.match) << c.name << " vs " << c.pattern;
}

TEST(CertCheckName, StandardizeHostTable) {
    struct Case {
        const char *host;
        const char *out;
        bool ipv6;
    } cases[] = {
        {"[fe80::1]", "FE80:0:0:0:0:0:0:1", true},
        {"2001:db8::ab:c", "2001:DB8:0:0:0:0:AB:C", true},
        {"[::ffff:10.0.0.1]", "0:0:0:0:0:FFFF:A00:1", true},
        {"gw.example.com:443", "gw.example.com", false},
        {"10.1.2.3", "10.1.2.3", false},
        {"[not-an-address]", "not-an-address", false},
    };
    for (const Case &c : cases) {
        char out[256];
        EXPECT_EQ(StandardizeIpv6Format(c.host, out, sizeof(out)), c.ipv6) << c.host;
        EXPECT_STREQ(out, c.out) << c.host;
    }
    // A small output is cut, never overrun.
    char small[5];
    // Five bytes leave room for four characters and the terminating NUL, hence "gw.e".
    StandardizeIpv6Format("gw.example.com", small, sizeof(small));
    EXPECT_STREQ(small, "gw.e");
}

TEST(CertCheckName, AddressKinds) {
    EXPECT_TRUE(qor_is_ipv4("192.168.1.1"));
    EXPECT_FALSE(qor_is_ipv4("192.168.1"));
    EXPECT_TRUE(qor_is_ipv6_address("fe80::1"));
    // The content of these brackets is no address, yet the answer is true: the check goes by form,
    // and a true result does not say that the text parses.
    EXPECT_TRUE(qor_is_ipv6_address("[x]"));
    EXPECT_FALSE(qor_is_ipv6_address("host:443"));
    // Brackets and colons together are not enough; an error text in that form has to be refused.
    EXPECT_FALSE(qor_is_ipv6_address("[inet_ntoa error]::"));
    EXPECT_FALSE(qor_is_ipv6_address(nullptr));
    EXPECT_TRUE(qor_is_fqdn("gw.example.com"));
    EXPECT_FALSE(qor_is_fqdn("10.0.0.1"));
    EXPECT_FALSE(qor_is_fqdn(nullptr));
    EXPECT_FALSE(qor_is_ipv6_fqdn(nullptr));
    // The .invalid domain is reserved, so no real host has this name and the expected result does
    // not hang on the network.
    EXPECT_FALSE(qor_is_ipv6_fqdn("no-such-host.invalid"));
}

// The fips flag decides whether the CN may still be tried after DNS names were present but did not
// match: the two vpn.example.com rows differ only in that flag and give opposite results. An email
// entry is not a DNS name, so the CN counts there even with fips set. The host may come with a
// port, brackets or other letter case.
TEST(CertCheckName, ServerCertNameTable) {
    struct Case {
        std::vector<std::string> sans;
        const char *cn;
        const char *host;
        bool fips;
        bool match;
    } cases[] = {
        {{"DNS:gw.example.com"}, "other", "gw.example.com", true, true},
        {{"DNS:*.example.com"}, "other", "GW.example.com:443", true, true},
        {{"DNS:vpn.example.com"}, "gw.example.com", "gw.example.com", true, false},  // no CN fallback
        {{"DNS:vpn.example.com"}, "gw.example.com", "gw.example.com", false, true},  // CN fallback
        {{}, "gw.example.com", "gw.example.com", true, true},                        // no SAN: CN
        {{}, "*.example.com", "gw.example.com", false, true},
        {{}, "gw.example.com", "vpn.example.com", false, false},
        {{"IP:10.1.2.3"}, "x", "10.1.2.3", true, true},
        {{"IP:fe80::1"}, "x", "[FE80::1]", true, true},
        {{"IP:10.1.2.3"}, "x", "10.1.2.4", true, false},
        {{"email:a@b.c"}, "gw.example.com", "gw.example.com", true, true},  // non-DNS entries skipped
    };
    for (const Case &c : cases) {
        // A new spec for each row keeps settings of one row out of the next.
        CertSpec spec;
        spec.key = certtest::Rsa2048();
        spec.cn = c.cn;
        spec.altNames = c.sans;
        X509 *cert = MakeCert(spec);
        ASSERT_NE(cert, nullptr);
        EXPECT_EQ(CheckServerCertName(cert, c.host, c.fips), c.match) << c.host << " cn " << c.cn;
        X509_free(cert);
    }
    EXPECT_FALSE(CheckServerCertName(nullptr, "x", false));
}

// With an empty CN the subject holds only O=Test, so the alternative name alone decides. The
// extension is built by hand because AddExt passes its value as a C string, which would end at the
// NUL.
TEST(CertCheckName, NulInAltNameStopsAndCommonNameWithoutCn) {
    CertSpec spec;
    spec.key = certtest::Rsa2048();
    spec.cn = "";
    X509 *cert = MakeCert(spec);
    // A DNS name with an embedded NUL: "gw.example.com\0.evil".
    GENERAL_NAMES *names = sk_GENERAL_NAME_new_null();
    GENERAL_NAME *name = GENERAL_NAME_new();
    ASN1_IA5STRING *dns = ASN1_IA5STRING_new();
    const char raw[] = "gw.example.com\0.evil";
    // The explicit length keeps the inner NUL and drops only the final terminator: 14 + 1 + 5 = 20
    // bytes. A strlen here would give 14 and store an ordinary matching name.
    ASN1_STRING_set(dns, raw, sizeof(raw) - 1);
    // The set0 call and the push hand ownership on, so GENERAL_NAMES_free below releases name and
    // dns too; freeing them separately would be a double free.
    GENERAL_NAME_set0_value(name, GEN_DNS, dns);
    sk_GENERAL_NAME_push(names, name);
    // This changes the certificate after signing, so its signature no longer fits the contents.
    // That is enough here, where only the names are looked at.
    X509_add1_ext_i2d(cert, NID_subject_alt_name, names, 0, X509V3_ADD_REPLACE);
    GENERAL_NAMES_free(names);
    // The NUL entry is not compared, and there is no CN to fall back to.
    EXPECT_FALSE(CheckServerCertName(cert, "gw.example.com", true));
    X509_free(cert);
}

// The value in expected is the exact mask, not a minimum: a row that breaks two rules must list
// both bits.
struct FipsCase {
    const char *label;
    int keyKind;  // 0 RSA 2048, 1 RSA 1024, 2 RSA 2560, 3 RSA exp 3, 4 P-256, 5 P-384, 6 secp256k1, 7 Ed25519
    const char *digest;
    const char *eku;
    uint32_t expected;
};

// Makes each kind at its first use and keeps it for the whole run, so callers must not free the
// result. The kind indexes the array before the switch is reached and must be 0 to 7. A failed
// generation leaves the slot null, and the next call tries again.
EVP_PKEY *KeyFor(int kind) {
    static EVP_PKEY *keys[8] = {};
    if (keys[kind] != nullptr)
        return keys[kind];
    switch (kind) {
        case 0:
            keys[kind] = certtest::Rsa2048();
            break;
        case 1:
            keys[kind] = certtest::MakeRsaKey(1024);
            break;
        case 2:
            keys[kind] = certtest::MakeRsaKey(2560);
            break;
        case 3:
            keys[kind] = certtest::MakeRsaKey(2048, 3);
            break;
        case 4:
            keys[kind] = certtest::MakeEcKey("P-256");
            break;
        case 5:
            keys[kind] = certtest::MakeEcKey("P-384");
            break;
        case 6:
            keys[kind] = certtest::MakeEcKey("secp256k1");
            break;
        // Takes kind 7, the last valid index.
        default:
            keys[kind] = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
            break;
    }
    return keys[kind];
}

// RSA size is no simple minimum: 2560 bits is refused although 2048 passes, and 2048 bits with
// exponent 3 is refused too. The curve itself counts, not its size, as P-256 passes and secp256k1
// does not. SHA1 is accepted here while SHA224 and MD5 are not. Key and extension findings add up,
// as the last row shows.
TEST(CertCheckFips, ServerCertificateTable) {
    const FipsCase cases[] = {
        {"rsa2048 sha256", 0, "SHA256", "serverAuth", 0},
        {"rsa2048 sha384", 0, "SHA384", "serverAuth", 0},
        {"rsa2048 sha1", 0, "SHA1", "serverAuth", 0},
        {"sha224 unknown", 0, "SHA224", "serverAuth", QOR_FIPS_CC_BAD_DIGEST},
        {"md5 refused", 0, "MD5", "serverAuth", QOR_FIPS_CC_BAD_DIGEST},
        {"rsa1024", 1, "SHA256", "serverAuth", QOR_FIPS_CC_BAD_RSA_KEY},
        {"rsa2560", 2, "SHA256", "serverAuth", QOR_FIPS_CC_BAD_RSA_KEY},
        {"rsa exp 3", 3, "SHA256", "serverAuth", QOR_FIPS_CC_BAD_RSA_KEY},
        {"p256", 4, "SHA256", "serverAuth", 0},
        {"p384", 5, "SHA384", "serverAuth", 0},
        {"secp256k1", 6, "SHA256", "serverAuth", QOR_FIPS_CC_BAD_EC_KEY},
        {"client eku", 0, "SHA256", "clientAuth", QOR_FIPS_CC_NO_SERVER_AUTH},
        {"no eku", 0, "SHA256", "", QOR_FIPS_CC_NO_EKU},
        {"rsa1024 and no eku", 1, "SHA256", "", QOR_FIPS_CC_BAD_RSA_KEY | QOR_FIPS_CC_NO_EKU},
    };
    for (const FipsCase &c : cases) {
        CertSpec spec;
        spec.key = KeyFor(c.keyKind);
        // An OpenSSL build or policy may refuse to make a small key or an unusual curve. The test
        // then stops here with the row's label instead of handing a null key to MakeCert.
        ASSERT_NE(spec.key, nullptr) << c.label;
        spec.digest = c.digest;
        spec.extKeyUsage = c.eku;
        spec.altNames = {"DNS:server.example.com"};
        X509 *cert = MakeCert(spec);
        ASSERT_NE(cert, nullptr) << c.label;
        EXPECT_EQ(CheckCertFipsCompliant(cert, QOR_CERT_ROLE_SERVER), c.expected) << c.label;
        X509_free(cert);
    }
    // Null gives 0, the same value as a certificate without findings, so the result alone does not
    // tell the two apart.
    EXPECT_EQ(CheckCertFipsCompliant(nullptr, QOR_CERT_ROLE_SERVER), 0u);
}

// This certificate has no extensions at all, yet only the digest bit is expected: an unknown
// digest ends the check before the extensions are looked at.
TEST(CertCheckFips, Sha224LogsUnknownAlgorithm) {
    CertSpec spec;
    spec.key = certtest::Rsa2048();
    spec.digest = "SHA224";
    X509 *cert = MakeCert(spec);
    // The log level is global, so it is put back for the tests that follow. Up to that point only
    // EXPECT is used, because a failing ASSERT would return before the restore.
    int saved = g_qor_log_level;
    g_qor_log_level = QOR_LOG_ERROR;
    testing::internal::CaptureStderr();
    EXPECT_EQ(CheckCertFipsCompliant(cert, QOR_CERT_ROLE_SERVER), QOR_FIPS_CC_BAD_DIGEST);
    std::string log = testing::internal::GetCapturedStderr();
    g_qor_log_level = saved;
    EXPECT_NE(log.find("FIPS-CC error: Unable to find the certificate signature algorithm"),
              std::string::npos);
    X509_free(cert);
}

TEST(CertCheckFips, OtherKeyTypeAndPubKeyType) {
    CertSpec spec;
    spec.key = KeyFor(7);
    spec.digest = nullptr;  // Ed25519 signs without a separate digest
    spec.extKeyUsage = "serverAuth";
    X509 *cert = MakeCert(spec);
    ASSERT_NE(cert, nullptr);
    // "ED25519" names no digest of the table.
    EXPECT_EQ(CheckCertFipsCompliant(cert, QOR_CERT_ROLE_SERVER), QOR_FIPS_CC_BAD_DIGEST);
    // The same -1 stands for a key type without an answer here and, at the end of this test, for a
    // null certificate.
    EXPECT_EQ(qor_cert_get_pub_key_type(cert), -1);
    X509_free(cert);

    // An Ed25519 subject key under an RSA signature reaches the key-type rule.
    spec.signer = certtest::Rsa2048();
    spec.digest = "SHA256";
    cert = MakeCert(spec);
    EXPECT_EQ(CheckCertFipsCompliant(cert, QOR_CERT_ROLE_SERVER), QOR_FIPS_CC_BAD_KEY_TYPE);
    X509_free(cert);

    // Starting from a fresh spec drops the RSA signer, so the next certificate is signed by its
    // own EC key.
    spec = CertSpec();
    spec.key = KeyFor(4);
    cert = MakeCert(spec);
    EXPECT_EQ(qor_cert_get_pub_key_type(cert), EVP_PKEY_EC);
    X509_free(cert);
    EXPECT_EQ(qor_cert_get_pub_key_type(nullptr), -1);
}

// The purpose selects the extension: server and client look at the extended key usage, CA at the
// key usage, so "ca ok" passes without the former. The row "ca without ku" keeps serverAuth so
// that the certificate has at least one extension and is not a case of none at all.
TEST(CertCheckFips, ExtensionsTable) {
    struct Case {
        const char *label;
        const char *eku;
        const char *ku;
        bool noExtensions;
        int purpose;
        uint32_t expected;
    } cases[] = {
        {"server ok", "serverAuth", "", false, QOR_CERT_PURPOSE_SERVER, 0},
        {"client ok", "clientAuth,serverAuth", "", false, QOR_CERT_PURPOSE_CLIENT, 0},
        {"client missing", "serverAuth", "", false, QOR_CERT_PURPOSE_CLIENT, QOR_FIPS_CC_NO_CLIENT_AUTH},
        {"ca ok", "", "critical,keyCertSign,cRLSign", false, QOR_CERT_PURPOSE_CA, 0},
        {"ca without sign", "", "digitalSignature", false, QOR_CERT_PURPOSE_CA, QOR_FIPS_CC_NO_CERT_SIGN},
        {"ca without ku", "serverAuth", "", false, QOR_CERT_PURPOSE_CA, QOR_FIPS_CC_NO_KEY_USAGE},
        {"no extensions", "", "", true, QOR_CERT_PURPOSE_SERVER, QOR_FIPS_CC_NO_EXTENSIONS},
    };
    for (const Case &c : cases) {
        CertSpec spec;
        spec.key = certtest::Rsa2048();
        spec.extKeyUsage = c.eku;
        spec.keyUsage = c.ku;
        spec.noExtensions = c.noExtensions;
        X509 *cert = MakeCert(spec);
        EXPECT_EQ(CheckCertExtensions(cert, c.purpose), c.expected) << c.label;
        X509_free(cert);
    }
}

TEST(CertCheckFips, CaRoleAndChain) {
    CertSpec ca;
    ca.key = certtest::Rsa2048();
    ca.cn = "Test Root";
    ca.basicConstraints = "critical,CA:TRUE";
    ca.keyUsage = "critical,keyCertSign";
    X509 *root = MakeCert(ca);
    EXPECT_EQ(CheckCertFipsCompliant(root, QOR_CERT_ROLE_CA), 0u);

    // MakeCert does not derive the issuer name from the signer, so the leaf must repeat the root's
    // CN and also be signed with the root's key to be linked to it.
    CertSpec leaf;
    leaf.key = KeyFor(4);
    leaf.issuerCn = "Test Root";
    leaf.signer = ca.key;
    leaf.extKeyUsage = "serverAuth";
    X509 *server = MakeCert(leaf);
    // A server certificate is no CA.
    EXPECT_EQ(CheckCertFipsCompliant(server, QOR_CERT_ROLE_CA), QOR_FIPS_CC_BAD_CA);

    STACK_OF(X509) *chain = sk_X509_new_null();
    // An empty chain and a null one both pass, so this result does not show that a certificate was
    // present.
    EXPECT_EQ(CheckCertChainFipsCompliant(chain), QOR_FIPS_CC_CHAIN_OK);
    EXPECT_EQ(CheckCertChainFipsCompliant(nullptr), QOR_FIPS_CC_CHAIN_OK);
    // The server certificate goes first and its issuer after it. From here on the stack is what
    // frees both certificates.
    sk_X509_push(chain, server);
    sk_X509_push(chain, root);
    EXPECT_EQ(CheckCertChainFipsCompliant(chain), QOR_FIPS_CC_CHAIN_OK);
    // The same chain in the wrong order fails: the root is no server certificate.
    STACK_OF(X509) *reversed = sk_X509_new_null();
    sk_X509_push(reversed, root);
    sk_X509_push(reversed, server);
    EXPECT_EQ(CheckCertChainFipsCompliant(reversed), 0);
    // Both stacks hold the same two pointers. sk_X509_free releases only the stack itself, and
    // sk_X509_pop_free then frees each certificate once; using it on both stacks would free them
    // twice.
    sk_X509_free(reversed);
    sk_X509_pop_free(chain, X509_free);
}

// Each row is checked twice: in memory by qor_is_cert_time_valid, and through a PEM file by
// qor_verify_cert_expiration, which returns the seconds left.
TEST(CertCheckTime, ValidityPeriod) {
    certtest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    struct Case {
        const char *label;
        long notBefore;
        long notAfter;
        bool valid;
        bool positive;
    } cases[] = {
        {"within", -3600, 30 * 86400, true, true},
        {"expired", -7200, -3600, false, false},
        {"not yet", 3600, 7200, false, false},
    };
    for (const Case &c : cases) {
        CertSpec spec;
        spec.key = certtest::Rsa2048();
        spec.notBefore = c.notBefore;
        spec.notAfter = c.notAfter;
        X509 *cert = MakeCert(spec);
        EXPECT_EQ(qor_is_cert_time_valid(cert), c.valid) << c.label;
        std::string path = dir.file(std::string(c.label) + ".pem");
        FILE *f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(certtest::CertPem(cert).c_str(), f);
        fclose(f);
        long left = qor_verify_cert_expiration(path.c_str(), 7 * 86400);
        if (c.positive) {
            // Time passes between making the certificate and reading it, so up to 120 seconds may
            // be missing: with 30 * 86400 = 2592000, the result must be above 2591880 and at most
            // 2592000.
            EXPECT_GT(left, 30 * 86400 - 120) << c.label;
            EXPECT_LE(left, 30 * 86400) << c.label;
        } else {
            // Zero also covers "not yet", although that certificate ends two hours from now.
            EXPECT_EQ(left, 0) << c.label;
        }
        X509_free(cert);
    }
    EXPECT_FALSE(qor_is_cert_time_valid(nullptr));
    // A missing file, and below one without a certificate in it, give the same 0 as an expired
    // certificate.
    EXPECT_EQ(qor_verify_cert_expiration(dir.file("missing.pem").c_str(), 1), 0);
    std::string junk = dir.file("junk.pem");
    FILE *f = fopen(junk.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("not a certificate\n", f);
    fclose(f);
    EXPECT_EQ(qor_verify_cert_expiration(junk.c_str(), 1), 0);
}

TEST(CertCheckText, IdentityText) {
    CertSpec spec;
    spec.key = certtest::Rsa2048();
    // The CN holds all five characters that XML escapes: ampersand, both angle brackets,
    // apostrophe and quote.
    spec.cn = "A&B <gw> 'q' \"x\"";
    spec.issuerCn = "Root CA";
    X509 *cert = MakeCert(spec);
    // The order of the two steps shows in the result: OpenSSL first puts a backslash before each
    // inner quote, then the XML step replaces the quote but leaves the backslash, so both stand
    // side by side around the x.
    CString id = qor_get_id_from_cert(cert);
    // OpenSSL's one-line form quotes the value and escapes its quotes; then
    // every XML special character is escaped.
    EXPECT_STREQ(id.GetString(),
                 "O = Test, CN = &quot;A&amp;B &lt;gw&gt; &apos;q&apos; \\&quot;x\\&quot;&quot; "
                 "issued by O = Test, CN = Root CA");
    EXPECT_TRUE(qor_get_id_from_cert(nullptr).IsEmpty());
    // Neither output is compared; these two calls only have to get through a real certificate.
    printCertInfo(cert, 0);
    print_certificate(cert);
    X509_free(cert);
}

}  // namespace
