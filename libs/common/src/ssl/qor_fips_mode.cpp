// FIPS mode over OpenSSL 3.0: the "fips" provider, the "fips=yes" default
// property, and the bridge from OpenSSL's self-test events to the callback.
#include "qor_fips.h"

#include <cstring>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/params.h>
#include <openssl/provider.h>
#include <openssl/self_test.h>

#include "qor_debug.h"
#include "qor_thread.h"

namespace {

struct PhaseOp {
    const char *phase;
    int operation;
};
// Phases without a row here are ignored by the bridge.
const PhaseOp kPhases[] = {
    {OSSL_SELF_TEST_PHASE_START, QOR_FIPS_POST_STARTED},
    {OSSL_SELF_TEST_PHASE_PASS, QOR_FIPS_POST_SUCCESS},
    {OSSL_SELF_TEST_PHASE_FAIL, QOR_FIPS_POST_FAIL},
    {OSSL_SELF_TEST_PHASE_CORRUPT, QOR_FIPS_POST_CORRUPT},
};

// Test id and object id of one OpenSSL 3.0 self-test; a null desc matches any.
struct TestMap {
    const char *type;
    const char *desc;
    // Matches the id column of the self-test matrix, which supplies the test's name and induce
    // flag.
    int id;
    int nid;
};
// Order matters because FindTest takes the first match: within a type, the row with a null desc
// must come last. A SHA-1 digest test gives 16, while a digest test with an unlisted description
// falls through to 2. The KDF type has no such catch-all row, so an unlisted KDF finds nothing.
const TestMap kTests[] = {
    {OSSL_SELF_TEST_TYPE_MODULE_INTEGRITY, nullptr, 1, 0},
    {OSSL_SELF_TEST_TYPE_INSTALL_INTEGRITY, nullptr, 1, 0},
    {"KAT_Integrity", nullptr, 1, 0},
    {OSSL_SELF_TEST_TYPE_KAT_DIGEST, OSSL_SELF_TEST_DESC_MD_SHA1, 16, NID_sha1},
    {OSSL_SELF_TEST_TYPE_KAT_DIGEST, OSSL_SELF_TEST_DESC_MD_SHA2, 17, NID_sha256},
    {OSSL_SELF_TEST_TYPE_KAT_DIGEST, OSSL_SELF_TEST_DESC_MD_SHA3, 18, NID_sha3_256},
    {OSSL_SELF_TEST_TYPE_KAT_DIGEST, nullptr, 2, 0},
    {OSSL_SELF_TEST_TYPE_KAT_CIPHER, OSSL_SELF_TEST_DESC_CIPHER_AES_GCM, 7, NID_aes_256_gcm},
    {OSSL_SELF_TEST_TYPE_KAT_CIPHER, OSSL_SELF_TEST_DESC_CIPHER_AES_ECB, 3, NID_aes_128_ecb},
    {OSSL_SELF_TEST_TYPE_KAT_CIPHER, OSSL_SELF_TEST_DESC_CIPHER_TDES, 3, NID_des_ede3_ecb},
    {OSSL_SELF_TEST_TYPE_KAT_CIPHER, nullptr, 3, 0},
    {OSSL_SELF_TEST_TYPE_KAT_ASYM_CIPHER, nullptr, 4, NID_rsaEncryption},
    {OSSL_SELF_TEST_TYPE_KAT_SIGNATURE, OSSL_SELF_TEST_DESC_SIGN_ECDSA, 15, NID_ecdsa_with_SHA256},
    {OSSL_SELF_TEST_TYPE_KAT_SIGNATURE, OSSL_SELF_TEST_DESC_SIGN_DSA, 19, NID_dsa},
    {OSSL_SELF_TEST_TYPE_KAT_SIGNATURE, OSSL_SELF_TEST_DESC_SIGN_RSA, 4, NID_sha256WithRSAEncryption},
    {OSSL_SELF_TEST_TYPE_KAT_SIGNATURE, nullptr, 4, 0},
    {OSSL_SELF_TEST_TYPE_PCT_SIGNATURE, nullptr, 12, 0},
    {OSSL_SELF_TEST_TYPE_PCT, nullptr, 12, 0},
    {OSSL_SELF_TEST_TYPE_CRNG, nullptr, 13, 0},
    {OSSL_SELF_TEST_TYPE_DRBG, nullptr, 11, 0},
    {OSSL_SELF_TEST_TYPE_KAT_KA, OSSL_SELF_TEST_DESC_KA_ECDH, 14, NID_X9_62_id_ecPublicKey},
    {OSSL_SELF_TEST_TYPE_KAT_KA, OSSL_SELF_TEST_DESC_KA_DH, 20, NID_dhKeyAgreement},
    {OSSL_SELF_TEST_TYPE_KAT_KDF, OSSL_SELF_TEST_DESC_KDF_TLS12_PRF, 21, NID_tls1_prf},
    {OSSL_SELF_TEST_TYPE_KAT_KDF, OSSL_SELF_TEST_DESC_KDF_TLS13_EXTRACT, 21, 0},
    {OSSL_SELF_TEST_TYPE_KAT_KDF, OSSL_SELF_TEST_DESC_KDF_TLS13_EXPAND, 21, 0},
    {OSSL_SELF_TEST_TYPE_KAT_KDF, OSSL_SELF_TEST_DESC_KDF_HKDF, 22, NID_hkdf},
    {OSSL_SELF_TEST_TYPE_KAT_KDF, OSSL_SELF_TEST_DESC_KDF_SSHKDF, 23, NID_sshkdf},
    {OSSL_SELF_TEST_TYPE_KAT_KDF, OSSL_SELF_TEST_DESC_KDF_PBKDF2, 24, NID_id_pbkdf2},
    {OSSL_SELF_TEST_TYPE_KAT_KDF, OSSL_SELF_TEST_DESC_KDF_KBKDF, 25, 0},
    {OSSL_SELF_TEST_TYPE_KAT_KDF, "KRB5KDF", 26, 0},
    {OSSL_SELF_TEST_TYPE_KAT_KDF, OSSL_SELF_TEST_DESC_KDF_SSKDF, 27, NID_sskdf},
    {OSSL_SELF_TEST_TYPE_KAT_KDF, OSSL_SELF_TEST_DESC_KDF_X963KDF, 27, NID_x963kdf},
    {OSSL_SELF_TEST_TYPE_KAT_KDF, OSSL_SELF_TEST_DESC_KDF_X942KDF, 27, NID_x942kdf},
};

// Returns a pointer into the parameter array, not a copy, so it is valid only as long as the
// params are. A missing or non-string entry gives null.
const char *ParamText(const OSSL_PARAM params[], const char *key) {
    const OSSL_PARAM *p = params != nullptr ? OSSL_PARAM_locate_const(params, key) : nullptr;
    const char *text = nullptr;
    if (p == nullptr || OSSL_PARAM_get_utf8_string_ptr(p, &text) != 1)
        return nullptr;
    return text;
}

// A null desc can match only a catch-all row, and a null type matches nothing.
const TestMap *FindTest(const char *type, const char *desc) {
    if (type == nullptr)
        return nullptr;
    for (const TestMap &test : kTests) {
        if (strcmp(test.type, type) != 0)
            continue;
        if (test.desc == nullptr || (desc != nullptr && strcmp(test.desc, desc) == 0))
            return &test;
    }
    return nullptr;
}

// C++ makes the initialisation of a local static thread-safe, so the first callers cannot create
// two mutexes. It is never deleted, so it remains usable while the process shuts down.
qor_mutex_t *ModeMutex() {
    static qor_mutex_t *mutex = [] {
        qor_mutex_t *m = new qor_mutex_t;
        qor_mutex_init(m);
        return m;
    }();
    return mutex;
}

// Providers loaded by qor_fips_mode_set(1); guarded by ModeMutex().
OSSL_PROVIDER *g_fipsProvider = nullptr;
OSSL_PROVIDER *g_baseProvider = nullptr;

// The pointers are nulled because SwitchOn takes a non-null one as already loaded. Call with
// ModeMutex held.
void UnloadProviders() {
    if (g_baseProvider != nullptr)
        OSSL_PROVIDER_unload(g_baseProvider);
    if (g_fipsProvider != nullptr)
        OSSL_PROVIDER_unload(g_fipsProvider);
    g_baseProvider = nullptr;
    g_fipsProvider = nullptr;
}

// Returns 1 on success and 0 on failure, as qor_fips_mode_set does, and expects its caller to hold
// ModeMutex.
int SwitchOn() {
    // The provider runs its self-tests while it loads, so their events arrive between BEGIN and
    // END. If it is already loaded, the two events come with nothing in between.
    qor_fips_test_post_cb(QOR_FIPS_POST_BEGIN, 0, 0, nullptr);
    if (g_fipsProvider == nullptr)
        g_fipsProvider = OSSL_PROVIDER_load(nullptr, "fips");
    qor_fips_test_post_cb(QOR_FIPS_POST_END, 0, 0, nullptr);
    if (g_fipsProvider == nullptr) {
        // Takes the oldest queued error; the rest are discarded below.
        unsigned long error = ERR_get_error();
        char text[256];
        ERR_error_string_n(error, text, sizeof(text));
        QOR_ERROR("FIPS provider could not be loaded: %s\n", text);
        ERR_clear_error();
        return 0;
    }
    // The FIPS provider has no encoders or decoders, so reading and writing keys needs the base
    // provider beside it.
    if (g_baseProvider == nullptr)
        g_baseProvider = OSSL_PROVIDER_load(nullptr, "base");
    // Only now do default fetches start to require "fips=yes". If either step fails both providers
    // are unloaded, so the mode is not left half on.
    if (g_baseProvider == nullptr || EVP_default_properties_enable_fips(nullptr, 1) != 1) {
        QOR_ERROR("FIPS mode could not be switched on\n");
        UnloadProviders();
        ERR_clear_error();
        return 0;
    }
    return 1;
}

}  // namespace

// Runs on the thread that loads the FIPS provider (or the caller of a test).
int qor_fips_selftest_bridge(const OSSL_PARAM params[], void *arg) {
    const char *phase = ParamText(params, OSSL_PROV_PARAM_SELF_TEST_PHASE);
    const char *type = ParamText(params, OSSL_PROV_PARAM_SELF_TEST_TYPE);
    const char *desc = ParamText(params, OSSL_PROV_PARAM_SELF_TEST_DESC);
    // Zero stands for a phase not in the table; returning 1 then lets the self-test go on
    // undisturbed.
    int operation = 0;
    for (const PhaseOp &entry : kPhases) {
        if (phase != nullptr && strcmp(entry.phase, phase) == 0)
            operation = entry.operation;
    }
    if (operation == 0)
        return 1;
    const TestMap *test = FindTest(type, desc);
    // An unknown test is still reported, with id and nid 0. The result goes back to OpenSSL, which
    // damages the test data when a corrupt-phase callback returns 0; that is how an induced error
    // becomes a real test failure.
    return qor_fips_test_post_cb(operation, test != nullptr ? test->id : 0, test != nullptr ? test->nid : 0,
                                 arg);
}

// Must run before qor_fips_mode_set(1), or the tests run during the load go unreported. The null
// library context is the same default one that SwitchOn loads into.
void qor_fips_register_post_callback() {
    OSSL_SELF_TEST_set_callback(nullptr, qor_fips_selftest_bridge, nullptr);
}

int qor_fips_mode_set(int on) {
    qor_mutex_lock(ModeMutex());
    int result = 1;
    if (on != 0) {
        result = SwitchOn();
    } else {
        // The property goes first and the providers only after it succeeds; otherwise fetches
        // would still demand FIPS algorithms with no provider to supply them.
        if (EVP_default_properties_enable_fips(nullptr, 0) != 1) {
            QOR_ERROR("FIPS mode could not be switched off\n");
            result = 0;
        } else {
            UnloadProviders();
        }
    }
    qor_mutex_unlock(ModeMutex());
    return result;
}

// Reads OpenSSL's default property rather than the provider pointers, so it needs no lock here and
// also reflects a change made elsewhere.
int qor_fips_mode() {
    return EVP_default_properties_is_fips_enabled(nullptr) == 1 ? 1 : 0;
}
