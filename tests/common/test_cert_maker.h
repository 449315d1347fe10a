// Certificates and keys made in the tests with OpenSSL, so no test depends on
// files of the machine.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "qor_test_sandbox.h"

namespace certtest {

// A keygen context is used because EVP_PKEY_Q_keygen takes only a bit count for RSA and has no way
// to pass the public exponent. The result stays null when the context or a setup step fails;
// otherwise the caller owns it.
inline EVP_PKEY *MakeRsaKey(int bits, unsigned long exponent = 65537) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY *key = nullptr;
    BIGNUM *e = BN_new();
    BN_set_word(e, exponent);
    if (ctx != nullptr && EVP_PKEY_keygen_init(ctx) == 1 &&
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits) == 1 && EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, e) == 1)
        EVP_PKEY_keygen(ctx, &key);
    // The set1 call gave the context its own copy of the exponent, so e is freed here on success
    // and failure alike.
    BN_free(e);
    EVP_PKEY_CTX_free(ctx);
    return key;
}

inline EVP_PKEY *MakeEcKey(const char *curve) {
    return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve);
}

// Cached keys: key generation is the slow part of these tests.
inline EVP_PKEY *Rsa2048() {
    // The static is set once, at the first call, and later calls get the same pointer. Callers
    // must not free it, since other certificates are still made with it.
    static EVP_PKEY *key = MakeRsaKey(2048);
    return key;
}

// The defaults describe a self-signed certificate that became valid an hour ago and ends in 30
// days. Both key pointers are borrowed: MakeCert does not free them.
struct CertSpec {
    EVP_PKEY *key = nullptr;  // subject key (required)
    std::string cn = "server.example.com";
    // The text "-" is special in MakeCert: the issuer name then has no CN at all.
    std::string issuerCn;               // empty: self-issued
    std::vector<std::string> altNames;  // "DNS:x" or "IP:1.2.3.4"
    std::string extKeyUsage;            // e.g. "serverAuth"
    std::string keyUsage;               // e.g. "critical,keyCertSign"
    std::string basicConstraints;       // e.g. "critical,CA:TRUE"
    // Null is for key types that hash by themselves, such as Ed25519; X509_sign then gets no
    // digest.
    const char *digest = "SHA256";
    long notBefore = -3600;  // seconds from now
    long notAfter = 86400 * 30;
    // Changes the signature only. A certificate issued by another one needs issuerCn set as well.
    EVP_PKEY *signer = nullptr;  // null: the subject key
    bool noExtensions = false;
};

// An empty value adds nothing, which is how a spec leaves an extension out.
inline void AddExt(X509 *cert, X509V3_CTX *ctx, int nid, const std::string &value) {
    if (value.empty())
        return;
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value.c_str());
    if (ext != nullptr) {
        // X509_add_ext stores a copy, at the end of the list for -1, so the local extension is
        // still ours to free.
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

// The signature covers the fields, so they are all set before X509_sign runs last. The caller
// frees the result with X509_free.
inline X509 *MakeCert(const CertSpec &spec) {
    X509 *cert = X509_new();
    // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), spec.notBefore);
    X509_gmtime_adj(X509_getm_notAfter(cert), spec.notAfter);
    X509_set_pubkey(cert, spec.key);
    X509_NAME *subject = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Test"),
                               -1, -1, 0);
    if (!spec.cn.empty())
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char *>(spec.cn.c_str()), -1, -1, 0);
    // The subject name above is edited in place inside the certificate. The issuer is built apart
    // and copied in by X509_set_issuer_name, so it is freed afterwards.
    X509_NAME *issuer = X509_NAME_new();
    X509_NAME_add_entry_by_txt(issuer, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Test"), -1,
                               -1, 0);
    const std::string &issuerCn = spec.issuerCn.empty() ? spec.cn : spec.issuerCn;
    if (!issuerCn.empty() && issuerCn != "-")
        X509_NAME_add_entry_by_txt(issuer, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char *>(issuerCn.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert, issuer);
    X509_NAME_free(issuer);
    if (!spec.noExtensions) {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        std::string sans;
        for (const std::string &name : spec.altNames)
            sans += (sans.empty() ? "" : ",") + name;
        AddExt(cert, &ctx, NID_subject_alt_name, sans);
        AddExt(cert, &ctx, NID_ext_key_usage, spec.extKeyUsage);
        AddExt(cert, &ctx, NID_key_usage, spec.keyUsage);
        AddExt(cert, &ctx, NID_basic_constraints, spec.basicConstraints);
    }
    const EVP_MD *md = spec.digest != nullptr ? EVP_get_digestbyname(spec.digest) : nullptr;
    X509_sign(cert, spec.signer != nullptr ? spec.signer : spec.key, md);
    return cert;
}

inline std::string CertPem(X509 *cert) {
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char *data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    // The text is copied before BIO_free, because data points into the BIO's own memory.
    std::string text(data, static_cast<size_t>(length));
    BIO_free(bio);
    return text;
}

// PKCS#8 PEM of the key, AES-256-CBC under the passphrase (or in clear when null).
inline std::string KeyPem(EVP_PKEY *key, const char *passphrase) {
    BIO *bio = BIO_new(BIO_s_mem());
    if (passphrase != nullptr)
        PEM_write_bio_PKCS8PrivateKey(bio, key, EVP_aes_256_cbc(), passphrase,
                                      static_cast<int>(strlen(passphrase)), nullptr, nullptr);
    else
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(length));
    BIO_free(bio);
    return text;
}

// A folder made with mkdtemp under TMPDIR (or /tmp), removed with its files.
class TempDir : public qortest::Sandbox {
public:
    TempDir() : Sandbox("qorcert") {}
    // This path() hides the base's path(name), so file() has to name Sandbox to reach it.
    const std::string &path() const { return dir(); }
    std::string file(const std::string &name) const { return Sandbox::path(name); }
};

}  // namespace certtest
