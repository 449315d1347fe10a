// FIPS self-test matrix and callback, with a small layer over OpenSSL 3.0's
// FIPS provider. The matrix names every self-test and records whether a
// failure is to be induced (machine-wide "induce_error_<name>_vqa"/"_vqs"
// settings); qor_fips_test_post_cb answers each self-test event and makes a
// flagged test fail. OpenSSL 3.0 reports events as OSSL_PARAM sets (phase,
// type, description); qor_fips_selftest_bridge turns them into the
// operation/test-id/sub-id form of the callback. The matrix is filled once on
// the start-up thread before the callback is registered and is then only read.
#pragma once

#include <cstddef>
#include <cstdint>

#include <openssl/core.h>

constexpr int QOR_FIPS_TEST_COUNT = 28;
constexpr size_t QOR_FIPS_TEST_NAME_SIZE = 64;

struct qor_fips_test_entry {
    int32_t id;
    char name[QOR_FIPS_TEST_NAME_SIZE];
    int32_t enabled;  // 1 in every row but the first; nothing reads it
    int32_t induce;   // 1 makes the test fail
};
extern qor_fips_test_entry g_qor_fips_test_matrix[QOR_FIPS_TEST_COUNT];

// Operation codes of the self-test callback.
enum qor_fips_post_op {
    QOR_FIPS_POST_BEGIN = 1,
    QOR_FIPS_POST_END = 2,
    QOR_FIPS_POST_STARTED = 3,
    QOR_FIPS_POST_SUCCESS = 4,
    QOR_FIPS_POST_FAIL = 5,
    QOR_FIPS_POST_CORRUPT = 6,
};

// Reads the machine-wide "Settings" value name into out (size bytes, always
// terminated); false when it is not set. Until the settings files are wired
// in, the reader reports every value as not set.
typedef bool (*qor_fips_setting_reader_t)(const char *name, char *out, size_t size);
void qor_fips_set_setting_reader(qor_fips_setting_reader_t reader);

void qor_fips_refresh_test_matrix(bool isAgent);
// Returns 1 to let the test go on normally, 0 to make it fail.
int qor_fips_test_post_cb(int operation, int id, int subId, void *extra);

// OpenSSL 3.0 self-test callback (OSSL_CALLBACK) over qor_fips_test_post_cb.
int qor_fips_selftest_bridge(const OSSL_PARAM params[], void *arg);
// Registers the bridge on the default library context.
void qor_fips_register_post_callback();

// FIPS mode of the default library context: on loads the "fips" and "base"
// providers and makes "fips=yes" the default property; the begin and end
// events of the self-tests go to the callback around the load. 1 on success,
// 0 on failure (logged); a failed switch leaves the previous mode.
[[nodiscard]] int qor_fips_mode_set(int on);
// 1 while FIPS mode is on.
int qor_fips_mode();
