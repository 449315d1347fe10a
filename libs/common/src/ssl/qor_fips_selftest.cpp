// Self-test matrix, its induce settings, and the self-test callback.
#include "qor_fips.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include <openssl/objects.h>

#include "qor_debug.h"

// Rows are not in id order: id 19 sits at index 16, and id 16 at index 17. Look rows up with
// FindRow, never by using the id as an index.
qor_fips_test_entry g_qor_fips_test_matrix[QOR_FIPS_TEST_COUNT] = {
    {0, "invalid_test", 0, 0},           {1, "fips_test_integrity", 1, 0},
    {2, "fips_test_digest", 1, 0},       {3, "fips_test_cipher", 1, 0},
    {4, "fips_test_signature", 1, 0},    {5, "fips_test_hmac", 1, 0},
    {6, "fips_test_cmac", 1, 0},         {7, "fips_test_gcm", 1, 0},
    {8, "fips_test_ccm", 1, 0},          {9, "fips_test_xts", 1, 0},
    {10, "fips_test_x931", 1, 0},        {11, "fips_test_drbg", 1, 0},
    {12, "fips_test_pairwise", 1, 0},    {13, "fips_test_continuous", 1, 0},
    {14, "fips_test_ecdh", 1, 0},        {15, "fips_test_ecdsa", 1, 0},
    {19, "fips_test_dsa", 1, 0},         {16, "fips_test_sha1", 1, 0},
    {17, "fips_test_sha2", 1, 0},        {18, "fips_test_sha3", 1, 0},
    {20, "fips_test_dh", 1, 0},          {21, "fips_test_kdf_tls1", 1, 0},
    {22, "fips_test_kdf_hkdf", 1, 0},    {23, "fips_test_kdf_sshkdf", 1, 0},
    {24, "fips_test_kdf_pbkdf2", 1, 0},  {25, "fips_test_kdf_kbkdf", 1, 0},
    {26, "fips_test_kdf_krb5kdf", 1, 0}, {27, "fips_test_kdf_sskdf", 1, 0},
};

namespace {

constexpr size_t kValueSize = 32;
constexpr size_t kSubNameSize = 128;
constexpr size_t kEventNameSize = 256;

// Stands in until a reader is set, so every induce setting reads as absent.
bool NoSetting(const char *, char *out, size_t size) {
    if (out != nullptr && size > 0)
        out[0] = '\0';
    return false;
}

qor_fips_setting_reader_t g_reader = NoSetting;

const qor_fips_test_entry *FindRow(int id) {
    for (const qor_fips_test_entry &row : g_qor_fips_test_matrix) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

// Ids 2 and 9 to 13 are left out, so their log lines carry no algorithm name even when an object
// id is passed.
bool HasSubTestName(int id) {
    return (id >= 3 && id <= 8) || (id >= 14 && id <= 27);
}

// Start and pass messages are suppressed for these ids; failures are still logged.
bool IsQuietTest(int id) {
    return id == 9 || id == 10;
}

}  // namespace

void qor_fips_set_setting_reader(qor_fips_setting_reader_t reader) {
    g_reader = reader != nullptr ? reader : NoSetting;
}

// Must run before FIPS mode is switched on for the flags to affect the self-tests. Row 0 is
// skipped, so its induce flag stays 0.
void qor_fips_refresh_test_matrix(bool isAgent) {
    for (int i = 1; i < QOR_FIPS_TEST_COUNT; ++i) {
        qor_fips_test_entry &row = g_qor_fips_test_matrix[i];
        char name[160];
        // For the gcm row this gives "induce_error_fips_test_gcm_vqa" in the agent and the same
        // name ending in "_vqs" otherwise.
        snprintf(name, sizeof(name), "%s%s%s", "induce_error_", row.name, isAgent ? "_vqa" : "_vqs");
        char value[kValueSize];
        memset(value, 0, sizeof(value));
        // A failed read counts as empty, whatever the reader left in the buffer.
        if (!g_reader(name, value, sizeof(value)))
            value[0] = '\0';
        value[sizeof(value) - 1] = '\0';
        QOR_DUMP("%s:%s\n", name, value);
        if (strcasecmp(value, "yes") == 0 || strcasecmp(value, "true") == 0) {
            row.induce = 1;
            QOR_DEBUG("set induce error flag for:%s\n", row.name);
        } else {
            // Written explicitly so that a setting since removed also clears the flag of an
            // earlier refresh.
            row.induce = 0;
        }
    }
}

// Runs on the thread that switches FIPS mode on; reads the matrix only.
int qor_fips_test_post_cb(int operation, int id, int subId, void * /*extra*/) {
    // Id 0, used for BEGIN, END and unmapped tests, finds the "invalid_test" row; an id outside
    // the table gives an empty name and no induced error.
    const qor_fips_test_entry *row = FindRow(id);
    const char *testName = row != nullptr ? row->name : "";
    bool induce = row != nullptr && row->induce == 1;

    char subName[kSubNameSize] = "";
    if (HasSubTestName(id) && subId != 0) {
        // OBJ_nid2ln returns null for an unknown nid, which must not reach %s.
        const char *longName = OBJ_nid2ln(subId);
        snprintf(subName, sizeof(subName), "%s", longName != nullptr ? longName : "");
    }
    char eventName[kEventNameSize];
    // Id 16 with NID_sha1 gives "fips_test_sha1:sha1"; without a sub-name the colon stays at the
    // end.
    snprintf(eventName, sizeof(eventName), "%s:%s", testName, subName);

    switch (operation) {
        case QOR_FIPS_POST_BEGIN:
            QOR_DEBUG("FIPS-CC selftest started..\n");
            return 1;
        case QOR_FIPS_POST_END:
            QOR_INFO("FIPS-CC selftest ended..\n");
            return 1;
        case QOR_FIPS_POST_STARTED:
            if (!IsQuietTest(id))
                QOR_DEBUG("start test case:%s\n", eventName);
            return 1;
        case QOR_FIPS_POST_SUCCESS:
            if (induce) {
                QOR_INFO("inducing error for test case:%d\n", id);
                return 0;
            }
            if (!IsQuietTest(id))
                QOR_INFO("test case: %s PASSED\n", eventName);
            return 1;
        case QOR_FIPS_POST_FAIL:
            QOR_INFO("test case:%s FAILED\n", eventName);
            return 1;
        case QOR_FIPS_POST_CORRUPT:
            // This 0 travels back through the bridge and makes OpenSSL corrupt the test's data.
            // Without the flag, 1 leaves the test alone.
            if (induce) {
                QOR_INFO("induce error for test case:%d\n", id);
                return 0;
            }
            return 1;
        default:
            return 1;
    }
}
