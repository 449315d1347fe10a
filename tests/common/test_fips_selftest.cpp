/*
 * Tests the FIPS self-test matrix, the post callback that logs each event and can make a chosen
 * test fail, and the bridge that turns OpenSSL self-test events into calls of that kind. A fake
 * settings reader stands in for the real one: a test fills g_settings, refreshes the matrix so
 * that the induce flags are read again, then sends events and checks the result and the captured
 * stderr. The matrix, the reader, the log level and the OpenSSL callback are process-wide, so
 * whatever a test changes must be put back before the next one runs.
 */
#include "qor_fips.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/objects.h>
#include <openssl/params.h>
#include <openssl/self_test.h>

#include "qor_debug.h"

namespace {

// Keyed by the full setting name, including the _vqa or _vqs ending. A name that is absent counts
// as not set.
std::map<std::string, std::string> g_settings;
// Names in the order they were asked for, including those that had no value.
std::vector<std::string> g_asked;

// Records the name before the lookup, so misses are counted too. A false return means "not set"
// and leaves out untouched; a longer value is cut to size and stays terminated.
bool FakeReader(const char *name, char *out, size_t size) {
    g_asked.push_back(name);
    auto it = g_settings.find(name);
    if (it == g_settings.end())
        return false;
    snprintf(out, size, "%s", it->second.c_str());
    return true;
}

class FipsSelfTest : public ::testing::Test {
protected:
    // The log level is raised so that the messages reach stderr, where the tests capture them. The
    // matrix is not refreshed here: a test that depends on the flags calls the refresh itself
    // after filling g_settings.
    void SetUp() override {
        g_settings.clear();
        g_asked.clear();
        savedLevel_ = g_qor_log_level;
        g_qor_log_level = QOR_LOG_DUMP;
        qor_fips_set_setting_reader(FakeReader);
    }
    // The order matters: the refresh runs on empty settings while the fake reader is still
    // installed, which sets the induce flags back to 0. Only then is the reader taken out.
    void TearDown() override {
        g_settings.clear();
        qor_fips_refresh_test_matrix(true);
        qor_fips_set_setting_reader(nullptr);
        g_qor_log_level = savedLevel_;
    }
    // Runs the callback and returns {result, log text}.
    static std::pair<int, std::string> Run(int op, int id, int subId = 0) {
        testing::internal::CaptureStderr();
        // The call has to finish before the capture is read, so the result is kept in a variable
        // first.
        int rc = qor_fips_test_post_cb(op, id, subId, nullptr);
        return {rc, testing::internal::GetCapturedStderr()};
    }
    static bool Has(const std::string &log, const std::string &text) {
        return log.find(text) != std::string::npos;
    }

private:
    int savedLevel_ = 4;
};

TEST_F(FipsSelfTest, MatrixRowsInStoredOrder) {
    // Positions 16..19 are out of id order: DSA is 19, the SHA tests 16..18.
    const int ids[QOR_FIPS_TEST_COUNT] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                          14, 15, 19, 16, 17, 18, 20, 21, 22, 23, 24, 25, 26, 27};
    // A test id is not an index into the matrix: position 16 holds id 19, and position 17 holds id
    // 16. Code that has an id must search for its row.
    for (int i = 0; i < QOR_FIPS_TEST_COUNT; ++i) {
        EXPECT_EQ(g_qor_fips_test_matrix[i].id, ids[i]) << i;
        EXPECT_EQ(g_qor_fips_test_matrix[i].enabled, i == 0 ? 0 : 1) << i;
    }
    EXPECT_STREQ(g_qor_fips_test_matrix[16].name, "fips_test_dsa");
    EXPECT_STREQ(g_qor_fips_test_matrix[17].name, "fips_test_sha1");
    EXPECT_STREQ(g_qor_fips_test_matrix[27].name, "fips_test_kdf_sskdf");
}

TEST_F(FipsSelfTest, NoSettingsLetEveryEventPass) {
    qor_fips_refresh_test_matrix(true);
    ASSERT_EQ(g_asked.size(), 27u);  // rows 1..27, never row 0
    EXPECT_EQ(g_asked.front(), "induce_error_fips_test_integrity_vqa");
    EXPECT_EQ(g_asked.back(), "induce_error_fips_test_kdf_sskdf_vqa");
    for (const qor_fips_test_entry &row : g_qor_fips_test_matrix) {
        EXPECT_EQ(row.induce, 0) << row.name;
        // Runs past the named events on both sides: 0 and 7 match no event and must still return
        // 1, as EventLogTable also checks.
        for (int op = 0; op <= 7; ++op)
            EXPECT_EQ(qor_fips_test_post_cb(op, row.id, 0, nullptr), 1) << row.name << " op " << op;
    }
    // Cleared so that front() is the first name of the second refresh. The false argument switches
    // the ending from _vqa to _vqs.
    g_asked.clear();
    qor_fips_refresh_test_matrix(false);
    EXPECT_EQ(g_asked.front(), "induce_error_fips_test_integrity_vqs");
}

TEST_F(FipsSelfTest, InduceValuesTable) {
    struct Case {
        const char *value;
        int induce;
    } cases[] = {
        {"TRUE", 1}, {"yes", 1}, {"Yes", 1}, {"true", 1},  {"yes ", 0},
        {"no", 0},   {"1", 0},   {"", 0},    {"truex", 0},
    };
    // The whole value has to match: "yes " with a trailing space and "truex" do not count, nor
    // does "1". Each pass overwrites the same setting, so a 0 after a 1 also shows that a refresh
    // clears an old flag.
    for (const Case &c : cases) {
        g_settings["induce_error_fips_test_sha1_vqa"] = c.value;
        qor_fips_refresh_test_matrix(true);
        EXPECT_EQ(g_qor_fips_test_matrix[17].induce, c.induce) << "'" << c.value << "'";
    }
    // The service's names do not flag the agent's tests.
    g_settings.clear();
    // Same test name but the _vqs ending, while the refresh below asks for the _vqa names, so the
    // value is never looked up.
    g_settings["induce_error_fips_test_sha1_vqs"] = "yes";
    qor_fips_refresh_test_matrix(true);
    EXPECT_EQ(g_qor_fips_test_matrix[17].induce, 0);
}

TEST_F(FipsSelfTest, InducedSha1FailsOnlyItsTest) {
    g_settings["induce_error_fips_test_sha1_vqa"] = "TRUE";
    qor_fips_refresh_test_matrix(true);

    // The event carries id 16, whose row is at position 17. The flag turns the result of the
    // success and corrupt events to 0, each with its own message.
    auto passed = Run(QOR_FIPS_POST_SUCCESS, 16);
    EXPECT_EQ(passed.first, 0);
    EXPECT_TRUE(Has(passed.second, "inducing error for test case:16\n")) << passed.second;
    auto corrupt = Run(QOR_FIPS_POST_CORRUPT, 16);
    EXPECT_EQ(corrupt.first, 0);
    EXPECT_TRUE(Has(corrupt.second, "induce error for test case:16\n")) << corrupt.second;

    // DSA has id 19 but sits at position 16. Using the id as an index would confuse it with the
    // flagged SHA-1 test, so both events must still return 1 here.
    auto dsa = Run(QOR_FIPS_POST_SUCCESS, 19);
    EXPECT_EQ(dsa.first, 1);
    EXPECT_TRUE(Has(dsa.second, "test case: fips_test_dsa: PASSED\n")) << dsa.second;
    EXPECT_EQ(Run(QOR_FIPS_POST_CORRUPT, 19).first, 1);
    // Started and failed events of the flagged test still go on.
    EXPECT_EQ(Run(QOR_FIPS_POST_STARTED, 16).first, 1);
    EXPECT_EQ(Run(QOR_FIPS_POST_FAIL, 16).first, 1);
}

TEST_F(FipsSelfTest, EventLogTable) {
    // With no settings every induce flag is 0, so each row below must return 1 whatever it logs.
    qor_fips_refresh_test_matrix(true);
    struct Case {
        int op;
        int id;
        int subId;
        const char *expected;  // null: nothing logged
    } cases[] = {
        {QOR_FIPS_POST_BEGIN, 0, 0, "FIPS-CC selftest started..\n"},
        {QOR_FIPS_POST_END, 0, 0, "FIPS-CC selftest ended..\n"},
        {QOR_FIPS_POST_STARTED, 2, 0, "start test case:fips_test_digest:\n"},
        {QOR_FIPS_POST_STARTED, 3, NID_aes_128_ecb, "start test case:fips_test_cipher:aes-128-ecb\n"},
        // Sub-ids name objects only for ids 3..8 and 14..27.
        {QOR_FIPS_POST_STARTED, 2, NID_sha1, "start test case:fips_test_digest:\n"},
        {QOR_FIPS_POST_STARTED, 16, NID_sha1, "start test case:fips_test_sha1:sha1\n"},
        // An object id OpenSSL does not know gives an empty sub-test name.
        {QOR_FIPS_POST_STARTED, 3, 999999, "start test case:fips_test_cipher:\n"},
        {QOR_FIPS_POST_STARTED, 9, 0, nullptr},
        {QOR_FIPS_POST_STARTED, 10, 0, nullptr},
        {QOR_FIPS_POST_SUCCESS, 10, 0, nullptr},
        {QOR_FIPS_POST_FAIL, 9, 0, "test case:fips_test_xts: FAILED\n"},
        {QOR_FIPS_POST_FAIL, 10, 0, "test case:fips_test_x931: FAILED\n"},
        {QOR_FIPS_POST_SUCCESS, 22, NID_hkdf, "test case: fips_test_kdf_hkdf:hkdf PASSED\n"},
        // A test id without a row stays inside the matrix and passes.
        {QOR_FIPS_POST_SUCCESS, 99, 0, "test case: : PASSED\n"},
        {QOR_FIPS_POST_CORRUPT, 5, 0, nullptr},
        {0, 5, 0, nullptr},
        {7, 5, 0, nullptr},
    };
    for (const Case &c : cases) {
        auto result = Run(c.op, c.id, c.subId);
        EXPECT_EQ(result.first, 1) << c.op << "/" << c.id;
        // A null expectation demands a completely empty log, while a text only has to occur
        // somewhere in it. Ids 9 and 10 are silent when started, yet their failures are logged.
        if (c.expected == nullptr) {
            EXPECT_TRUE(result.second.empty()) << c.op << "/" << c.id << ": " << result.second;
        } else {
            EXPECT_TRUE(Has(result.second, c.expected)) << c.op << "/" << c.id << ": " << result.second;
        }
    }
}

// The OpenSSL 3.0 event form, driven row by row through the bridge.
TEST_F(FipsSelfTest, BridgeMapsOpenSslEvents) {
    // Flags ids 16 and 24 only. In the table their corrupt events, and the pass event of id 16,
    // give 0; the start of id 16 and all the other tests give 1.
    g_settings["induce_error_fips_test_sha1_vqa"] = "yes";
    g_settings["induce_error_fips_test_kdf_pbkdf2_vqa"] = "true";
    qor_fips_refresh_test_matrix(true);
    struct Case {
        const char *phase;
        const char *type;
        const char *desc;
        int expected;
        const char *log;
    } cases[] = {
        {OSSL_SELF_TEST_PHASE_CORRUPT, OSSL_SELF_TEST_TYPE_KAT_DIGEST, OSSL_SELF_TEST_DESC_MD_SHA1, 0,
         "induce error for test case:16\n"},
        {OSSL_SELF_TEST_PHASE_PASS, OSSL_SELF_TEST_TYPE_KAT_DIGEST, OSSL_SELF_TEST_DESC_MD_SHA1, 0,
         "inducing error for test case:16\n"},
        {OSSL_SELF_TEST_PHASE_START, OSSL_SELF_TEST_TYPE_KAT_DIGEST, OSSL_SELF_TEST_DESC_MD_SHA1, 1,
         "start test case:fips_test_sha1:sha1\n"},
        {OSSL_SELF_TEST_PHASE_PASS, OSSL_SELF_TEST_TYPE_KAT_DIGEST, OSSL_SELF_TEST_DESC_MD_SHA2, 1,
         "test case: fips_test_sha2:sha256 PASSED\n"},
        {OSSL_SELF_TEST_PHASE_PASS, OSSL_SELF_TEST_TYPE_KAT_SIGNATURE, OSSL_SELF_TEST_DESC_SIGN_DSA, 1,
         "test case: fips_test_dsa:dsaEncryption PASSED\n"},
        {OSSL_SELF_TEST_PHASE_CORRUPT, OSSL_SELF_TEST_TYPE_KAT_KDF, OSSL_SELF_TEST_DESC_KDF_PBKDF2, 0,
         "induce error for test case:24\n"},
        {OSSL_SELF_TEST_PHASE_FAIL, OSSL_SELF_TEST_TYPE_KAT_CIPHER, OSSL_SELF_TEST_DESC_CIPHER_AES_GCM, 1,
         "test case:fips_test_gcm:aes-256-gcm FAILED\n"},
        {OSSL_SELF_TEST_PHASE_START, OSSL_SELF_TEST_TYPE_MODULE_INTEGRITY, OSSL_SELF_TEST_DESC_INTEGRITY_HMAC,
         1, "start test case:fips_test_integrity:\n"},
        {OSSL_SELF_TEST_PHASE_PASS, "Unknown_Type", "X", 1, "test case: invalid_test: PASSED\n"},
        {OSSL_SELF_TEST_PHASE_NONE, OSSL_SELF_TEST_TYPE_KAT_DIGEST, OSSL_SELF_TEST_DESC_MD_SHA1, 1, nullptr},
        {nullptr, OSSL_SELF_TEST_TYPE_KAT_DIGEST, OSSL_SELF_TEST_DESC_MD_SHA1, 1, nullptr},
    };
    for (const Case &c : cases) {
        // Room for phase, type, description and the end marker.
        OSSL_PARAM params[4];
        int n = 0;
        // A row without a phase leaves the parameter out altogether instead of passing an empty
        // one. The bridge must then log nothing and return 1.
        if (c.phase != nullptr)
            params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_PROV_PARAM_SELF_TEST_PHASE,
                                                           const_cast<char *>(c.phase), 0);
        // A size of 0 makes OpenSSL take the string's own length. The cast only satisfies the
        // signature; the strings are literals and must not be written to.
        params[n++] =
            OSSL_PARAM_construct_utf8_string(OSSL_PROV_PARAM_SELF_TEST_TYPE, const_cast<char *>(c.type), 0);
        params[n++] =
            OSSL_PARAM_construct_utf8_string(OSSL_PROV_PARAM_SELF_TEST_DESC, const_cast<char *>(c.desc), 0);
        params[n] = OSSL_PARAM_construct_end();
        testing::internal::CaptureStderr();
        int rc = qor_fips_selftest_bridge(params, nullptr);
        std::string log = testing::internal::GetCapturedStderr();
        const char *phase = c.phase != nullptr ? c.phase : "(none)";
        EXPECT_EQ(rc, c.expected) << phase << " " << c.type << " " << c.desc;
        if (c.log == nullptr) {
            EXPECT_TRUE(log.empty()) << phase << ": " << log;
        } else {
            EXPECT_TRUE(Has(log, c.log)) << phase << " " << c.type << " " << c.desc << ": " << log;
        }
    }
    // No parameter list at all is treated like an event to let through.
    EXPECT_EQ(qor_fips_selftest_bridge(nullptr, nullptr), 1);
}

TEST_F(FipsSelfTest, RegistrationAndHonestModeSwitch) {
    qor_fips_register_post_callback();
    OSSL_CALLBACK *cb = nullptr;
    void *arg = nullptr;
    // The null context is OpenSSL's default library context, the one the registration must have
    // used for the bridge to show up here.
    OSSL_SELF_TEST_get_callback(nullptr, &cb, &arg);
    EXPECT_EQ(cb, &qor_fips_selftest_bridge);

    // The switch below is only a real test if the mode starts out as off.
    ASSERT_EQ(qor_fips_mode(), 0);
    testing::internal::CaptureStderr();
    int rc = qor_fips_mode_set(1);
    std::string log = testing::internal::GetCapturedStderr();
    // The result tells the truth about the mode, whatever the machine has.
    EXPECT_EQ(rc, qor_fips_mode());
    EXPECT_TRUE(Has(log, "FIPS-CC selftest started..\n")) << log;
    EXPECT_TRUE(Has(log, "FIPS-CC selftest ended..\n")) << log;
    if (rc == 0) {
        EXPECT_TRUE(Has(log, "FIPS provider could not be loaded")) << log;
    }
    EXPECT_EQ(qor_fips_mode_set(0), 1);
    EXPECT_EQ(qor_fips_mode(), 0);
    // TearDown does not remove the OpenSSL callback, so it is taken out here; otherwise later
    // tests in this process would still run the bridge.
    OSSL_SELF_TEST_set_callback(nullptr, nullptr, nullptr);
}

}  // namespace
