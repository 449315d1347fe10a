// The user-override ticket: cipher known answers, the saved "Token" and its
// expiry, ticket checking and the passcode hash. Each test works in its own
// mkdtemp installation and per-user folders.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "QorDisableUserBased.h"
#include "QorRegKey.h"
#include "QorStringUtils.h"
#include "qor_linux.h"
#include "qor_test_sandbox.h"

namespace {

// RC4 keystream known answers. openssl enc cannot take a 4-byte RC4 key, but a
// key repeated to 16 bytes runs the same key schedule (256 is a multiple of
// both lengths), so with "QKEY" = 514b4559:
//   printf '\x12\x34\x56\x78' | openssl enc -rc4 -provider legacy -provider default
//       -K 514b4559514b4559514b4559514b4559 -nosalt | xxd -p      -> 8d9e37a5
//   printf '\x12\x34\x00\x00' | ... same ...                     -> 8d9e61dd
// (also checked with a plain Python RC4 using the 4-byte key).
constexpr const char *kKey = "QKEY";

// A ticket for request number 0x1234 and 30 minutes, made as an administrator
// would: keystream 9faa61dd (RC4 of four zero bytes, as above) XOR the
// big-endian word 0x1234001E rotated right by 0x1234 % 32 = 20 -> "DFAB-80FE".
constexpr const char *kTicket = "DFAB-80FE";

class OverrideTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox_.ok());
        root_ = sandbox_.dir();
        ASSERT_FALSE(sandbox_.mkdir("user").empty());
        ASSERT_FALSE(sandbox_.mkdir("sys").empty());
        qortest::SetLogDir(sandbox_.path("user"));
        qortest::SetModulePath(sandbox_.path("sys"));
    }
    void DeployKey(const char *key) {
        std::ofstream out(root_ + "/sys/qorvqs.xml");
        out << "<?xml version=\"1.0\" "
               "encoding=\"UTF-8\"?>\n<Corvane>\n\t<Settings>\n\t\t<" QOR_OVERRIDE_KEY_SETTING
            << ">" << key << "</" QOR_OVERRIDE_KEY_SETTING ">\n\t</Settings>\n</Corvane>\n";
    }
    // Writes a plain token text the way the registry stores binary values.
    static void WriteToken(const std::string &plain) {
        CQorRegKey reg("Tamsk", "Corvane", "Settings", false);
        ASSERT_EQ(reg.SetValueBinary("Token", reinterpret_cast<const unsigned char *>(plain.data()),
                                     static_cast<int>(plain.size())),
                  0);
    }
    static std::string ReadToken() {
        unsigned char out[2048];
        uint32_t size = sizeof(out);
        CQorRegKey reg("Tamsk", "Corvane", "Settings", false);
        if (!reg.GetValueBinary("Token", out, &size))
            return "";
        return std::string(reinterpret_cast<char *>(out), size);
    }
    static std::string Token(int64_t request, int64_t applied, int64_t validity, const char *uses) {
        char text[128];
        snprintf(text, sizeof(text), "%" PRId64 ",%" PRId64 ",%" PRId64 "%s", request, applied, validity,
                 uses);
        return text;
    }
    qortest::Sandbox sandbox_{"qor_override"};
    std::string root_;
};

TEST_F(OverrideTest, CipherKnownAnswers) {
    struct Case {
        const char *code;
        int mode;
        int rotation;
        int rc;
        uint16_t first, second;
    } cases[] = {
        {"1234-5678", 0, 0, 0, 0x8d9e, 0x37a5},
        {"1234,5678", 0, 0, 0, 0x8d9e, 0x37a5},
        {"1234 5678", 0, 0, 0, 0x8d9e, 0x37a5},
        {"1234-0000", 0, 0, 0, 0x8d9e, 0x61dd},
        // Mode 0 never rotates; mode 2 rotates 8d9e37a5 left by 8 -> 9e37a58d.
        {"1234-5678", 0, 8, 0, 0x8d9e, 0x37a5},
        {"1234-5678", 2, 8, 0, 0x9e37, 0xa58d},
        {"12345678", 0, 0, -1, 0, 0},    // no separator
        {"1234-56789", 0, 0, -1, 0, 0},  // longer than 9
        {"12G4-5678", 0, 0, -1, 0, 0},   // not hexadecimal
        {"1234-56-7", 0, 0, -1, 0, 0},   // second separator
        {"-", 0, 0, -1, 0, 0},           // no digits
    };
    for (const Case &c : cases) {
        uint16_t a = 0, b = 0;
        ASSERT_EQ(qor_vq_do_crypt(kKey, c.code, &a, &b, c.mode, c.rotation), c.rc) << c.code;
        if (c.rc == 0) {
            EXPECT_EQ(a, c.first) << c.code;
            EXPECT_EQ(b, c.second) << c.code;
        }
    }
    uint16_t a = 0, b = 0;
    // Only the first four key bytes count; fewer is refused.
    ASSERT_EQ(qor_vq_do_crypt("QKEYxyz", "1234-5678", &a, &b, 0, 0), 0);
    EXPECT_EQ(a, 0x8d9e);
    EXPECT_EQ(qor_vq_do_crypt("QKE", "1234-5678", &a, &b, 0, 0), -1);
}

TEST_F(OverrideTest, SavedTokenInForceGivesRequestCode) {
    DeployKey(kKey);
    WriteToken(Token(0x1234, time(nullptr), 10, ",1"));
    CQorDisableUserBased ticket;
    EXPECT_TRUE(ticket.IsTicketInForce());
    // RC4 of 12 34 00 00 (the second number is 0 after a reload).
    EXPECT_STREQ(ticket.GetRequestCode(), "8D9E-61DD");
    EXPECT_EQ(ticket.GetUses(), 1);
    EXPECT_EQ(ticket.GetValidity(), 10);
}

TEST_F(OverrideTest, TokenEdgeCases) {
    DeployKey(kKey);
    const int64_t now = time(nullptr);
    struct Case {
        const char *what;
        std::string token;
        bool inForce;
    } cases[] = {
        // A couple of seconds inside the limit, so a slow run does not cross it.
        {"just inside", Token(0x1234, now - 598, 10, ",1"), true},
        {"one second past", Token(0x1234, now - 601, 10, ",1"), false},
        {"request above 0xFFFF", Token(0x10000, now, 10, ",1"), false},
        {"negative request", Token(-1, now, 10, ",1"), false},
        {"no fourth field", Token(0x1234, now, 10, ""), false},
        {"malformed field", Token(0x1234, now, 10, ",x"), false},
        {"two fields", "4660,5", false},
        {"empty", "", false},
        // Needs 64-bit arithmetic: elapsed above 2^31 s, validity*60 above 2^31.
        {"large values", Token(0x1234, now - 3000000000LL, INT32_MAX, ",1"), true},
        {"applied overflows", Token(0x1234, INT64_MIN, INT32_MAX, ",1"), false},
    };
    for (const Case &c : cases) {
        if (c.token.empty()) {
            CQorRegKey reg("Tamsk", "Corvane", "Settings", false);
            ASSERT_EQ(reg.SetValue("Token", ""), 0);
        } else {
            WriteToken(c.token);
        }
        CQorDisableUserBased ticket;
        EXPECT_EQ(ticket.IsTicketInForce(), c.inForce) << c.what;
        if (!c.inForce) {
            EXPECT_TRUE(ticket.GetRequestCode().IsEmpty()) << c.what;
        }
    }
}

TEST_F(OverrideTest, ApplyTicketSavesAndReloads) {
    DeployKey(kKey);
    WriteToken(Token(0x1234, time(nullptr) - 5, 10, ",2"));
    {
        CQorDisableUserBased ticket;
        ASSERT_TRUE(ticket.IsTicketInForce());
        EXPECT_FALSE(ticket.ApplyTicket("DFAB-80FF"));
        EXPECT_FALSE(ticket.ApplyTicket(""));
        EXPECT_FALSE(ticket.ApplyTicket("junk"));
        const int64_t before = time(nullptr);
        ASSERT_TRUE(ticket.ApplyTicket(kTicket));
        EXPECT_EQ(ticket.GetValidity(), 30);
        EXPECT_EQ(ticket.GetUses(), 3);
        EXPECT_GE(ticket.GetApplied(), before);
    }
    std::string saved = ReadToken();
    int request = 0, validity = 0, uses = 0;
    long long applied = 0;
    ASSERT_EQ(sscanf(saved.c_str(), "%d,%lld,%d,%d", &request, &applied, &validity, &uses), 4) << saved;
    EXPECT_EQ(request, 0x1234);
    EXPECT_EQ(validity, 30);
    EXPECT_EQ(uses, 3);
    CQorDisableUserBased reloaded;
    EXPECT_TRUE(reloaded.IsTicketInForce());
    EXPECT_EQ(reloaded.GetValidity(), 30);
}

TEST_F(OverrideTest, NewRequestCodeShape) {
    DeployKey(kKey);
    for (int i = 0; i < 20; ++i) {
        CQorDisableUserBased ticket;
        ASSERT_FALSE(ticket.IsTicketInForce());
        ASSERT_TRUE(ticket.NewRequest());
        const CString &code = ticket.GetRequestCode();
        ASSERT_EQ(code.GetLength(), 9) << code.GetString();
        for (int k = 0; k < 9; ++k) {
            char ch = code[k];
            if (k == 4)
                EXPECT_EQ(ch, '-');
            else
                EXPECT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F')) << code.GetString();
        }
        EXPECT_GE(ticket.GetRequestNumber(), 0);
        EXPECT_LT(ticket.GetRequestNumber(), 0xFFFF);
    }
    int r = CQorDisableUserBased::GetRequestRandom();
    EXPECT_GE(r, 0x8000);
    EXPECT_LE(r, 0xFFFF);
}

TEST_F(OverrideTest, NoKeyFailsWithoutTicket) {
    WriteToken(Token(0x1234, time(nullptr), 10, ",1"));
    CQorDisableUserBased ticket;
    EXPECT_FALSE(ticket.IsTicketInForce());
    EXPECT_FALSE(ticket.NewRequest());
    EXPECT_FALSE(ticket.ApplyTicket(kTicket));
    // A key given directly is used without any setting.
    ticket.SetOverrideKey(kKey);
    EXPECT_TRUE(ticket.GenerateRequest(0x1234));
}

TEST(PasscodeHash, MatchesOpensslDgst) {
    // printf 's3cret-passcode' | openssl dgst -sha256
    const char *expected = "e7ba6e03c726d3be85bd7e0ebf637ba372e60131e9bca3a94ecb7eef60cde9de";
    char out[QOR_PASSCODE_HASH_HEX_SIZE];
    ASSERT_TRUE(CQorDisableUserBased::HashPasscode("s3cret-passcode", out, sizeof(out)));
    EXPECT_STREQ(out, expected);
    EXPECT_FALSE(CQorDisableUserBased::HashPasscode("s3cret-passcode", out, 64));
    EXPECT_TRUE(CQorDisableUserBased::MatchesPasscodeHash(
        "s3cret-passcode", "E7BA6E03C726D3BE85BD7E0EBF637BA372E60131E9BCA3A94ECB7EEF60CDE9DE"));
    EXPECT_FALSE(CQorDisableUserBased::MatchesPasscodeHash("s3cret-passcodE", expected));
    EXPECT_FALSE(CQorDisableUserBased::MatchesPasscodeHash("s3cret-passcode", "e7ba"));
}

}  // namespace
