// Without OpenSSL's legacy provider the ticket cipher must fail (with a log
// line) rather than produce a wrong code. Its own program, because RC4 is set
// up once per process.
#include <cstdlib>

#include <unistd.h>

#include <gtest/gtest.h>

#include "QorDisableUserBased.h"
#include "qor_test_sandbox.h"

namespace {

TEST(OverrideNoProvider, CipherFailsCleanly) {
    // Points the module search at a folder without legacy.so before the first use.
    qortest::Sandbox dir("qor_nomodules");
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(setenv("OPENSSL_MODULES", dir.dir().c_str(), 1), 0);
    uint16_t a = 0x1111, b = 0x2222;
    EXPECT_EQ(qor_vq_do_crypt("QKEY", "1234-5678", &a, &b, 0, 0), -1);
    EXPECT_EQ(a, 0x1111);
    EXPECT_EQ(b, 0x2222);
    // The passcode hash needs no legacy algorithm.
    char out[QOR_PASSCODE_HASH_HEX_SIZE];
    EXPECT_TRUE(CQorDisableUserBased::HashPasscode("x", out, sizeof(out)));
}

}  // namespace
