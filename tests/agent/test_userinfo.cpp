// Saved credentials against real settings files: round trips under each save
// policy, clearing, damaged or over-long stored pairs and the headless
// pre-deployed credential.
#include <memory>
#include <string>

#include "linux/QorConfigMgrLinux.h"
#include "QorUserInformation.h"
#include "test_configuration_sandbox.h"

namespace {

const char kPortal[] = "vpn.example.com";
const char kSection[] = "Settings\\vpn.example.com";

class UserInfoTest : public ConfigSandbox {
protected:
    void SetUp() override {
        ConfigSandbox::SetUp();
        SeedSystem("QorSetup", {{"Portal", kPortal}});
    }
    // A manager made the way the client makes it, with the given machine-wide settings.
    void Start(const std::map<std::string, std::string> &settings = {}) {
        if (!settings.empty())
            SeedSystem("Settings", settings);
        mgr_.reset(new CQorConfigMgrLinux());
        ASSERT_TRUE(mgr_->init());
        ASSERT_EQ(g_csCurrentPortal, kPortal);
    }
    // A fresh object reading the file back, as the next start would.
    std::unique_ptr<CQorUserInformation> Reload() {
        std::unique_ptr<CQorUserInformation> info(new CQorUserInformation());
        info->SetConfigMgr(mgr_.get());
        info->LoadCredential(kPortal);
        return info;
    }
    std::unique_ptr<CQorConfigMgrLinux> mgr_;
};

TEST_F(UserInfoTest, SavedCredentialRoundTrip) {
    Start();
    ASSERT_EQ(mgr_->m_pConfig->GetSaveCredentialPolicy(), 1);
    std::string longPassword;
    for (int i = 0; i < 1000; i++)
        longPassword += static_cast<char>('!' + i % 90);
    struct Case {
        std::string user, password;
    } cases[] = {
        {"alice", "s3cret"},
        {"a&b<c>'d\"e", "p<&>'\"w"},
        {"corp\\bob", longPassword},
        {"carol@example.com", ""},
    };
    for (const Case &k : cases) {
        mgr_->m_pUserInfo->SetUserName(k.user.c_str());
        mgr_->m_pUserInfo->SavePassword(k.password.c_str());
        EXPECT_NE(ReadUser(kSection, "LatestCP"), "");
        EXPECT_EQ(ReadUser("Settings", "username"), k.user);
        if (!k.password.empty()) {
            EXPECT_EQ(ReadFile(UserFile()).find(k.password), std::string::npos);
        }

        auto info = Reload();
        CString password;
        EXPECT_TRUE(info->GetSavedPassword(password));
        EXPECT_EQ(std::string(password.IsEmpty() ? "" : password.GetString()), k.password) << k.user;
        EXPECT_EQ(info->GetUserName(), k.user.c_str());
    }
}

TEST_F(UserInfoTest, PoliciesDecideWhatReachesTheFile) {
    Start({{"save-user-credentials", "2"}});
    mgr_->m_pUserInfo->SetUserName("dave");
    mgr_->m_pUserInfo->SavePassword("pw-2");
    CString password("x");
    Reload()->GetSavedPassword(password);
    EXPECT_TRUE(password.IsEmpty());
    EXPECT_NE(ReadUser(kSection, "LatestCP"), "");

    mgr_->m_pConfig->m_nAuthTypes = 0x10;
    mgr_->m_pUserInfo->SavePassword("pw-0");
    for (const char *section : {kSection, "Settings"}) {
        EXPECT_EQ(ReadUser(section, "LatestCP"), "") << section;
        EXPECT_EQ(ReadUser(section, "username"), "") << section;
    }
    EXPECT_TRUE(mgr_->m_pUserInfo->GetUserName().IsEmpty());
    // The backup still holds what was given, and may be saved once allowed.
    mgr_->m_pUserInfo->decryptBackup(password);
    EXPECT_EQ(password, "pw-0");
    mgr_->m_pUserInfo->SetCanSavePassword(true);
    Reload()->GetSavedPassword(password);
    EXPECT_EQ(password, "pw-0");
}

TEST_F(UserInfoTest, ClearingOperations) {
    Start();
    CQorUserInformation *info = mgr_->m_pUserInfo;
    info->SetUserName("erin");
    info->SavePassword("pw");

    info->clearPasswdOnly();
    EXPECT_EQ(ReadUser(kSection, "LatestCP"), "");
    EXPECT_EQ(ReadUser(kSection, "username"), "erin");
    EXPECT_EQ(info->GetSavedPairLength(), 0u);
    EXPECT_EQ(info->GetBackupLength(), 0u);

    info->SavePassword("pw");
    info->clearRegistry();
    EXPECT_EQ(ReadUser("Settings", "username"), "");
    EXPECT_EQ(ReadUser(kSection, "LatestCP"), "");
    info->clear();
    EXPECT_TRUE(info->GetUserName().IsEmpty());
    EXPECT_EQ(Reload()->GetSavedPairLength(), 0u);

    info->SetUserName("erin");
    info->SavePassword("pw");
    info->SetCanSavePassword(false);
    EXPECT_EQ(info->GetBackupLength(), 0u);
    EXPECT_EQ(ReadUser(kSection, "LatestCP"), "");
}

TEST_F(UserInfoTest, DamagedOrOversizedPairsGiveNoPassword) {
    Start();
    struct Case {
        const char *name;
        std::string latestCp;
    } cases[] = {
        {"not base64", "***not-base64***"},
        {"not a pair", "c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0"},
    };
    for (const Case &k : cases) {
        WriteUser(kSection, "LatestCP", k.latestCp.c_str());
        CString password("x");
        Reload()->GetSavedPassword(password);
        EXPECT_TRUE(password.IsEmpty()) << k.name;
    }

    // A pair whose text would not fit the stored capacity is not stored cut.
    CQorUserInformation *info = mgr_->m_pUserInfo;
    info->SetUserName("frank");
    info->SavePassword(std::string(1600, 'p').c_str());
    EXPECT_EQ(ReadUser(kSection, "LatestCP"), "");
    // Over 2047 plain bytes: enciphered to 2048 bytes, which is not kept.
    info->SavePassword(std::string(2100, 'q').c_str());
    EXPECT_EQ(info->GetSavedPairLength(), 0u);
}

TEST_F(UserInfoTest, HeadlessReadsThePredeployedCredential) {
    Start({{"head-less", "yes"}, {"username", "svc-user"}, {"password", "deployed-pw"}});
    ASSERT_TRUE(mgr_->m_pConfig->m_bHeadless);
    CString password;
    mgr_->m_pUserInfo->GetSavedPassword(password);
    EXPECT_EQ(password, "deployed-pw");
    EXPECT_EQ(mgr_->m_pUserInfo->GetUserName(), "svc-user");
    EXPECT_EQ(ReadFile(UserFile()).find("deployed-pw"), std::string::npos);

    SeedSystem("Settings", {{"head-less", "yes"}, {"username", "svc-user"}, {"password", ""}});
    auto info = Reload();
    EXPECT_EQ(info->GetUserName(), "svc-user");
    EXPECT_EQ(info->GetSavedPairLength(), 0u);
}

TEST_F(UserInfoTest, PairCodecRefusesBadInput) {
    unsigned char *pair = nullptr;
    uint32_t len = 0;
    EncodePair("gina", "pw", &pair, &len);
    ASSERT_NE(pair, nullptr);
    char user[QOR_PAIR_SIZE] = {};
    char password[QOR_PAIR_SIZE] = {};
    EXPECT_EQ(ResolveCacheItemEx(user, password, pair, len), 0);
    EXPECT_STREQ(user, "gina");
    EXPECT_STREQ(password, "pw");
    EXPECT_EQ(ResolveCacheItemEx(user, password, pair, 0), 1);
    EXPECT_EQ(ResolveCacheItemEx(user, password, pair, QOR_PAIR_SIZE), 1);
    EXPECT_EQ(ResolveCacheItemEx(user, password, pair, len - 1), 1);  // byte after is not 0
    delete[] pair;
}

}  // namespace
