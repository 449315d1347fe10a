// FIPS-CC rules for one certificate or a chain: signature digest, key type and
// strength, and key usage for the certificate's role.
#include "QorCertCheck.h"

#include <cstring>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include "qor_debug.h"
#include "qor_util.h"

namespace {

// One digest the table knows. The name is looked for inside the signature algorithm's name, so
// "sha256" is found in "sha256WithRSAEncryption".
struct DigestRule {
    const char *name;
    bool allowed;
};
// A digest listed as not allowed can still be named in the log, while an unlisted one gives a null
// name. CheckCertFipsCompliant reports QOR_FIPS_CC_BAD_DIGEST for both.
const DigestRule kDigestRules[] = {
    {"sha1", true}, {"sha256", true}, {"sha384", true}, {"sha512", true}, {"md5", false},
};

// What one purpose demands: the extension that must be present, the text its printed value must
// contain, and a code and log message for each of the two ways to fail.
struct UsageRule {
    const char *extension;
    const char *usage;
    uint32_t missingUsage;
    uint32_t missingExtension;
    const char *usageText;
    const char *extensionText;
};

const UsageRule *UsageRuleFor(int purpose) {
    // The rows stand in the order of the QOR_CERT_PURPOSE_ constants 1, 2 and 3, since the purpose
    // minus one is the index. Change the constants and the row order together.
    static const UsageRule rules[] = {
        {"X509v3 Extended Key Usage", "TLS Web Server Authentication", QOR_FIPS_CC_NO_SERVER_AUTH,
         QOR_FIPS_CC_NO_EKU,
         "Failed validation of the X.509v3 certificate. Missing Server Authentication purpose in the "
         "ExtendedKeyUsage field.\n",
         "Failed validation of the X.509v3 certificate. Missing Extended Key Usage field.\n"},
        {"X509v3 Key Usage", "Certificate Sign", QOR_FIPS_CC_NO_CERT_SIGN, QOR_FIPS_CC_NO_KEY_USAGE,
         "Failed validation of the X.509v3 certificate. Missing CA Signing purpose in the KeyUsage field.\n",
         "Failed validation of the X.509v3 certificate. Missing Key Usage field.\n"},
        {"X509v3 Extended Key Usage", "TLS Web Client Authentication", QOR_FIPS_CC_NO_CLIENT_AUTH,
         QOR_FIPS_CC_NO_EKU,
         "Failed validation of the X.509v3 certificate. Missing Client Authentication purpose in the "
         "ExtendedKeyUsage field.\n",
         "Failed validation of the X.509v3 certificate. Missing Extended Key Usage field.\n"},
    };
    // Keeps the index within the table. CheckCertExtensions turns the null into
    // QOR_FIPS_CC_NO_EXTENSIONS.
    if (purpose < QOR_CERT_PURPOSE_SERVER || purpose > QOR_CERT_PURPOSE_CLIENT)
        return nullptr;
    return &rules[purpose - 1];
}

// Printed value of an extension, at most size - 1 characters.
bool ExtensionText(X509_EXTENSION *ext, char *out, int size) {
    // Set first, so that out is a valid empty string even when no BIO can be made.
    out[0] = '\0';
    BIO *bio = BIO_new(BIO_s_mem());
    if (bio == nullptr)
        return false;
    bool ok = X509V3_EXT_print(bio, ext, 0, 0) == 1;
    // BIO_read adds no NUL and returns zero or less when there is nothing to read. One byte is
    // therefore held back, and the terminator goes at the length read or at 0.
    int length = ok ? BIO_read(bio, out, size - 1) : 0;
    out[length > 0 ? length : 0] = '\0';
    BIO_free(bio);
    return ok;
}

uint32_t CheckRsaKey(X509 *cert) {
    int modulusBits = 0;
    int exponentBits = 0;
    // The modulus must have exactly one of these sizes; the exponent is judged inside the helper,
    // whose failure leads to the same error code. Both counts start at 0, which is what the log
    // shows if the key could not be read.
    if (qor_x509_rsa_get_modulus_and_exp_sb_bits(cert, &modulusBits, &exponentBits) == 0 &&
        (modulusBits == 2048 || modulusBits == 3072 || modulusBits == 4096)) {
        QOR_DUMP("FIPS-CC cert check: bit strengths and exponents checked okay..\n");
        return 0;
    }
    QOR_ERROR("FIPS-CC error: Non compliant FIPS-CC mode certificate. Found %d bit(%d:exp-sb) for RSA key.\n",
              modulusBits, exponentBits);
    return QOR_FIPS_CC_BAD_RSA_KEY;
}

// Checks the curve first and then the key itself. Both failures give the same code, so only the
// log tells them apart.
uint32_t CheckEcKey(X509 *cert) {
    int nid = 0;
    if (!qor_x509_fips_validated_ecdsa_nid_type(cert, &nid)) {
        QOR_ERROR("FIPS-CC error: Non compliant FIPS/CC mode certificate. Found %d ECDSA type.\n", nid);
        return QOR_FIPS_CC_BAD_EC_KEY;
    }
    QOR_DUMP("FIPS-CC cert check: EC curve type checked okay..\n");
    if (!qor_x509_fips_validated_ecdsa_public_key(cert)) {
        QOR_ERROR(
            "FIPS-CC error: Non compliant FIPS-CC mode certificate. ECDSA cert with Explicit EC "
            "parameters.\n");
        return QOR_FIPS_CC_BAD_EC_KEY;
    }
    return 0;
}

uint32_t CheckCa(X509 *cert) {
    QOR_INFO("FIPS-CC cert check: CA cert..\n");
    int rc = X509_check_ca(cert);
    // X509_check_ca returns other nonzero values for weaker evidence, such as 4 for a certificate
    // that has the signing key usage but no basicConstraints. Only 1, a CA by its
    // basicConstraints, passes, so the result must not be tested as a plain true or false.
    if (rc == 1)
        return 0;
    if (rc == 4)
        QOR_ERROR(
            "Failed validation of the X.509v3 certificate. CA certificate basicConstraints flag not "
            "found or invalid. ret = %d\n",
            rc);
    else if (rc == 0)
        QOR_ERROR(
            "Failed validation of the X.509v3 certificate. CA certificate 'CA Signing' is absent but "
            "basicConstraints may or may not be valid. ret = %d\n",
            rc);
    else
        QOR_ERROR("Failed validation of the X.509v3 certificate. Invalid CA Certificate. ret = %d\n", rc);
    return QOR_FIPS_CC_BAD_CA;
}

}  // namespace

int qor_cert_get_pub_key_type(X509 *cert) {
    // The get0 call lends the key, which stays owned by the certificate, so no path here frees it.
    EVP_PKEY *key = cert != nullptr ? X509_get0_pubkey(cert) : nullptr;
    if (key == nullptr) {
        QOR_ERROR("Error getting public key from certificate\n.");
        return -1;
    }
    int id = EVP_PKEY_get_base_id(key);
    if (id == EVP_PKEY_RSA || id == EVP_PKEY_EC)
        return id;
    const char *name = OBJ_nid2sn(id);
    QOR_INFO("unsupported public key type:%s in FIPS-CC mode.\n", name != nullptr ? name : "");
    return -1;
}

// Returns 0 when the extension needed for the purpose exists and its printed value names the
// usage. The first extension of that kind decides, and the two failures have separate codes.
uint32_t CheckCertExtensions(X509 *cert, int purpose) {
    const UsageRule *rule = UsageRuleFor(purpose);
    if (cert == nullptr || rule == nullptr) {
        QOR_ERROR("Invalid parameter for CheckCertExtensions\n");
        return QOR_FIPS_CC_NO_EXTENSIONS;
    }
    int count = X509_get_ext_count(cert);
    if (count <= 0) {
        QOR_ERROR("Failed validation of the X.509v3 certificate. Missing Extended Key Usage field.\n");
        return QOR_FIPS_CC_NO_EXTENSIONS;
    }
    for (int i = 0; i < count; ++i) {
        X509_EXTENSION *ext = X509_get_ext(cert, i);
        // Compares OpenSSL's long name for the extension with the one in the rule. An extension
        // unknown to OpenSSL has no such name and is passed over.
        const char *longName = OBJ_nid2ln(OBJ_obj2nid(X509_EXTENSION_get_object(ext)));
        if (longName == nullptr || strcmp(longName, rule->extension) != 0)
            continue;
        char value[256];
        // The result can be ignored: a failed print leaves value empty, the search below finds
        // nothing, and the usage is reported as missing.
        ExtensionText(ext, value, sizeof(value));
        if (strstr(value, rule->usage) == nullptr) {
            QOR_ERROR("%s", rule->usageText);
            return rule->missingUsage;
        }
        QOR_DUMP("FIPS-CC cert check: Extensions checked okay..\n");
        return 0;
    }
    QOR_ERROR("%s", rule->extensionText);
    return rule->missingExtension;
}

// The certificate must not be null, which CheckCertFipsCompliant has tested before it calls. The
// returned name points into the static table and must not be freed.
const char *GetCertSignatureDigestName(X509 *cert, bool *allowed) {
    // Cleared before any early return, so a digest that is not found also reads as not allowed.
    if (allowed != nullptr)
        *allowed = false;
    const X509_ALGOR *algorithm = nullptr;
    X509_get0_signature(nullptr, &algorithm, cert);
    const ASN1_OBJECT *object = nullptr;
    if (algorithm != nullptr)
        X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    char name[128] = "";
    // With 0 as the last argument OpenSSL writes the algorithm's name if it knows one, else the
    // dotted number. "rsassaPss" names no digest, so such a signature ends in the null return
    // below.
    if (object == nullptr || OBJ_obj2txt(name, sizeof(name), object, 0) <= 0)
        return nullptr;
    for (const DigestRule &rule : kDigestRules) {
        if (qor_util_stristr(name, rule.name) != nullptr) {
            if (allowed != nullptr)
                *allowed = rule.allowed;
            return rule.name;
        }
    }
    return nullptr;
}

int qor_x509_rsa_get_modulus_and_exp_sb_bits(X509 *cert, int *modulusBits, int *exponentBits) {
    EVP_PKEY *key = cert != nullptr ? X509_get0_pubkey(cert) : nullptr;
    if (key == nullptr) {
        QOR_ERROR("Unable to load Public Key\n");
        return -1;
    }
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        QOR_ERROR("Unsupported key type\n");
        return -1;
    }
    // Must start as null: EVP_PKEY_get_bn_param then allocates the number, and this function has
    // to free it.
    BIGNUM *exponent = nullptr;
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &exponent) != 1) {
        QOR_ERROR("Unable to load Public Key\n");
        return -1;
    }
    // Both sizes are stored before the exponent is judged, so CheckRsaKey can log the real values
    // of a refused key.
    if (modulusBits != nullptr)
        *modulusBits = EVP_PKEY_get_bits(key);
    int bits = BN_num_bits(exponent);
    if (exponentBits != nullptr)
        *exponentBits = bits;
    // More than 16 bits means 65537, which takes 17 bits, is the smallest odd exponent to pass; 3
    // takes 2 bits and fails. This has to be worked out before the number is freed.
    bool ok = BN_is_odd(exponent) && bits > 16;
    BN_free(exponent);
    if (!ok) {
        QOR_ERROR("RSA exponent must be odd or greater than ((2^16)+1)\n");
        return -1;
    }
    return 0;
}

bool qor_x509_fips_validated_ecdsa_nid_type(X509 *cert, int *nid) {
    if (nid != nullptr)
        *nid = 0;
    EVP_PKEY *key = cert != nullptr ? X509_get0_pubkey(cert) : nullptr;
    if (key == nullptr) {
        QOR_ERROR("Unable to load Public Key\n");
        return false;
    }
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) {
        QOR_ERROR("Unsupported key type\n");
        return false;
    }
    char group[80] = "";
    size_t length = 0;
    // A key whose group name can't be read returns here with *nid still 0, and CheckEcKey logs
    // that value.
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof(group), &length) != 1)
        return false;
    // The group may be given by its short name, such as "prime256v1", or by its NIST name, such as
    // "P-256", so the second lookup runs when the first finds nothing.
    int curve = OBJ_sn2nid(group);
    if (curve == NID_undef)
        curve = EC_curve_nist2nid(group);
    if (nid != nullptr)
        *nid = curve;
    return curve == NID_X9_62_prime256v1 || curve == NID_secp384r1 || curve == NID_secp521r1;
}

bool qor_x509_fips_validated_ecdsa_public_key(X509 *cert) {
    EVP_PKEY *key = cert != nullptr ? X509_get0_pubkey(cert) : nullptr;
    if (key == nullptr) {
        QOR_ERROR("validate ECC public key: Unable to load Public Key\n");
        return false;
    }
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) {
        QOR_ERROR("validate ECC public key: Unsupported key type\n");
        return false;
    }
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    // Has OpenSSL check the public point against its curve. A context that could not be made
    // counts as invalid, and freeing null is allowed.
    bool valid = ctx != nullptr && EVP_PKEY_public_check(ctx) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!valid) {
        QOR_ERROR("FIPS-CC: ECC public key get group error\n");
        return false;
    }
    QOR_DEBUG("FIPS-CC: ECC public key validation is ok\n");
    int explicitParams = 0;
    char encoding[32] = "";
    size_t length = 0;
    // Explicit curve parameters are looked for in two ways, and either one is enough to refuse the
    // key. A value that can't be read counts as not explicit, which leaves the decision to the
    // encoding text below.
    if (EVP_PKEY_get_int_param(key, OSSL_PKEY_PARAM_EC_DECODED_FROM_EXPLICIT_PARAMS, &explicitParams) != 1)
        explicitParams = 0;
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_EC_ENCODING, encoding, sizeof(encoding),
                                       &length) == 1 &&
        strcmp(encoding, OSSL_PKEY_EC_ENCODING_EXPLICIT) == 0)
        explicitParams = 1;
    if (explicitParams != 0) {
        QOR_ERROR("FIPS-CC: explicit parameters\n");
        return false;
    }
    QOR_DEBUG("FIPS-CC: no explicit parameters\n");
    return true;
}

// Returns 0 for a compliant certificate, else the codes of the failed checks combined. Except for
// an unknown digest, a failure does not stop the later checks, so one call logs several problems.
uint32_t CheckCertFipsCompliant(X509 *cert, int role) {
    QOR_DEBUG("CheckCertFipsCompliant cert.. cert 0x%x type %d\n",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(cert)), role);
    if (cert == nullptr)
        return 0;
    bool allowed = false;
    const char *digest = GetCertSignatureDigestName(cert, &allowed);
    if (digest == nullptr) {
        QOR_ERROR("FIPS-CC error: Unable to find the certificate signature algorithm\n");
        return QOR_FIPS_CC_BAD_DIGEST;
    }
    uint32_t result = 0;
    // A digest that is known but barred, such as md5, is recorded and the checks go on, unlike the
    // unknown one above.
    if (!allowed) {
        QOR_ERROR("FIPS-CC error: Non compliant FIPS-CC digest algorithm %s.\n", digest);
        result = QOR_FIPS_CC_BAD_DIGEST;
    } else {
        QOR_DUMP("FIPS-CC cert check: digest algo verified okay..\n");
    }

    EVP_PKEY *key = X509_get0_pubkey(cert);
    int keyType = key != nullptr ? EVP_PKEY_get_base_id(key) : -1;
    if (keyType == EVP_PKEY_RSA) {
        // Codes share their high half, so combining them keeps the prefix: 0xEFEF0001 with
        // 0xEFEF0002 gives 0xEFEF0003.
        result |= CheckRsaKey(cert);
    } else if (keyType == EVP_PKEY_EC) {
        result |= CheckEcKey(cert);
    } else {
        QOR_ERROR("FIPS-CC error: Non compliant FIPS-CC mode certificate. Invalid public key type.\n");
        result |= QOR_FIPS_CC_BAD_KEY_TYPE;
    }

    // Roles and purposes are numbered separately: CA is role 3 but purpose 2, so the role can't be
    // passed on as a purpose. Any other role gets just the digest and key checks.
    if (role == QOR_CERT_ROLE_SERVER) {
        QOR_INFO("FIPS-CC cert check: server cert..\n");
        uint32_t rc = CheckCertExtensions(cert, QOR_CERT_PURPOSE_SERVER);
        if (rc != 0) {
            QOR_ERROR(
                "Failed validation of the X.509v3 certificate. Server certificate CheckCertExtensions "
                "error. ret = %d\n",
                static_cast<int>(rc));
            result |= rc;
        }
    } else if (role == QOR_CERT_ROLE_CA) {
        result |= CheckCa(cert);
    }
    QOR_INFO("FIPS-CC cert check: CheckCertFipsCompliant returning with result = %d\n",
             static_cast<int>(result));
    return result;
}

int CheckCertChainFipsCompliant(STACK_OF(X509) * certs) {
    int count = certs != nullptr ? sk_X509_num(certs) : 0;
    for (int i = 0; i < count; ++i) {
        // Position sets the role, so the server certificate must come first in the stack and its
        // issuers after it.
        int role = i == 0 ? QOR_CERT_ROLE_SERVER : QOR_CERT_ROLE_CA;
        // The meaning of 0 turns round here: it is success for one certificate but failure for the
        // chain, whose success value is QOR_FIPS_CC_CHAIN_OK. The first failing certificate ends
        // the loop.
        if (CheckCertFipsCompliant(sk_X509_value(certs, i), role) != 0)
            return 0;
    }
    return QOR_FIPS_CC_CHAIN_OK;
}
