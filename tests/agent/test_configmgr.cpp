// Configuration manager: the current portal from per-user and machine-wide
// values, pre-deployed settings, the page and report files, the saved-credential
// request elements and the wipe.
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "linux/QorConfigMgrLinux.h"
#include "QorUserInformation.h"
#include "test_configuration_sandbox.h"

namespace {

// Runs the configuration manager against real settings files in the sandbox. Most tests first
// write per-user or machine-wide values, then call Start(), which builds a new manager and lets
// init() read them; values written after that call are not what init() saw. Results are checked in
// m_pConfig, in the files written, and in globals such as g_csCurrentPortal and the page paths,
// which outlive a single manager. The wipe and portal list tests use a manager without init().
class ConfigMgrTest : public ConfigSandbox {
protected:
    CQorConfigMgrLinux *Start() {
        mgr_.reset(new CQorConfigMgrLinux());
        EXPECT_TRUE(mgr_->init());
        return mgr_.get();
    }
    std::unique_ptr<CQorConfigMgrLinux> mgr_;
};

TEST_F(ConfigMgrTest, CurrentPortalFromPerUserAndMachineWideValues) {
    struct Case {
        const char *lastUrl;  // null: no per-user value
        const char *setup;    // null: no machine-wide value
        const char *expected;
    } cases[] = {
        {nullptr, "  vpn.corp.example \t\n", "vpn.corp.example"},
        {"https://vpn.a.example", "vpn.b.example", "vpn.a.example"},
        {"https://vpn.a.example/x/", "vpn.b.example", "vpn.b.example"},  // ends in '/'
        {"https://vpn.a.example/x", nullptr, "vpn.a.example/x"},
        {" http://vpn.c.example:4443 ", nullptr, "vpn.c.example:4443"},
        {"bad portal", "vpn.b.example", "vpn.b.example"},
        {nullptr, "has space inside", ""},
        {nullptr, nullptr, ""},
    };
    for (const Case &k : cases) {
        // Running the fixture steps by hand gives each row empty folders and an empty current
        // portal, so no value leaks in from the row before.
        TearDown();
        SetUp();
        if (k.lastUrl)
            WriteUser("Settings", "LastUrl", k.lastUrl);
        if (k.setup)
            SeedSystem("QorSetup", {{"Portal", k.setup}});
        Start();
        EXPECT_EQ(std::string(g_csCurrentPortal.IsEmpty() ? "" : g_csCurrentPortal.GetString()), k.expected)
            << (k.lastUrl ? k.lastUrl : "-") << " / " << (k.setup ? k.setup : "-");
        // The portal is held twice, in the global and in the configuration, and both have to
        // agree.
        EXPECT_EQ(mgr_->m_pConfig->m_csPortal, g_csCurrentPortal);
    }
}

TEST_F(ConfigMgrTest, PredeployedSettingsAndHeadlessMode) {
    // Nothing is seeded yet, so these are the values that hold without any settings.
    Start();
    CQorBaseConfiguration *c = mgr_->m_pConfig;
    EXPECT_EQ(c->m_nAuthTypes, 0x80u);
    EXPECT_FALSE(c->m_bHeadless);
    EXPECT_TRUE(c->m_bShowAgentIcon);

    struct Case {
        const char *headless;
        bool expected;
    } cases[] = {{"yes", true}, {"Yes", false}, {"yes ", false}};
    // Only the exact text "yes" turns headless mode on; a capital letter or a trailing blank does
    // not. SeedSystem keeps the existing file and overwrites the values, so the rows can follow
    // each other without a reset.
    for (const Case &k : cases) {
        SeedSystem("Settings", {{"head-less", k.headless},
                                {"connect-method", "on-demand"},
                                {"enable-fips-cc-mode", "YES"},
                                {"client-upgrade", "disabled"},
                                {"save-user-credentials", "1"},
                                {"portal-2fa", "yes"}});
        Start();
        // Start() has replaced the manager, so the pointer taken from the earlier one must be
        // fetched again.
        c = mgr_->m_pConfig;
        EXPECT_EQ(c->m_bHeadless, k.expected) << "[" << k.headless << "]";
        // connect-method is "on-demand" in every row, so headless mode overrides it, and it hides
        // the icon as well.
        EXPECT_EQ(c->m_bOnDemand, !k.expected);
        EXPECT_EQ(c->m_bShowAgentIcon, !k.expected);
        EXPECT_TRUE(c->m_bFipsCcMode);
        EXPECT_TRUE(c->m_bCanContinueIfPortalCertInvalid);
        EXPECT_EQ(c->m_nClientUpgrade, 0);
        // 0x21 is 0x20 and 0x1 together; the 0x80 seen without settings is gone.
        EXPECT_EQ(c->m_nAuthTypes, 0x21u);
    }
}

TEST_F(ConfigMgrTest, DisabledStateKeepsTheOtherBits) {
    WriteUser("Settings", "Configurations", "31");  // 0x1F
    Start();
    EXPECT_TRUE(mgr_->m_pConfig->m_bDisabled);
    mgr_->m_pConfig->m_bDisabledState = false;
    mgr_->SaveDisabledState();
    // 27 is 0x1B, which is 0x1F with only bit 0x4 cleared. The other bits must survive because
    // they share this one stored number.
    EXPECT_EQ(ReadUser("Settings", "Configurations"), "27");
}

TEST_F(ConfigMgrTest, WelcomeHelpAndHipReportFiles) {
    Start();
    // Page texts from: printf '<html>Welcome</html>' | openssl base64 -A (and Help).
    mgr_->m_pConfig->m_csHelpPage = "<html>Help</html>";
    // The line break inside the base64 text must not stop the decoder. The same call also writes
    // the help page, which is why m_csHelpPage is set first.
    EXPECT_GT(mgr_->DecodeResponse("PGh0bWw+V2VsY29tZTwv\naHRtbD4="), 0);
    std::string welcome = user_ + "/VqWelcome.html";
    std::string help = user_ + "/VqHelp.html";
    EXPECT_EQ(g_csWelcomePagePath, welcome.c_str());
    EXPECT_EQ(g_csHelpPagePath, help.c_str());
    EXPECT_EQ(ReadFile(welcome), "<html>Welcome</html>");
    EXPECT_EQ(ReadFile(help), "<html>Help</html>");
    EXPECT_EQ(FileMode(welcome), 0600u);

    CString out;
    // Text that cannot be decoded gives a negative result, yet out still receives a small page in
    // place of the content.
    EXPECT_LT(mgr_->DecodeBase64String("!!!!", out), 0);
    EXPECT_EQ(out, "<html>Error decode string!</html>");
    mgr_->m_pConfig->m_csHelpPage.Empty();
    mgr_->DecodeResponse("");
    // With nothing to show, the paths are reset to "NA" instead of still naming the pages written
    // above.
    EXPECT_EQ(g_csWelcomePagePath, "NA");
    EXPECT_EQ(g_csHelpPagePath, "NA");

    std::string hip = user_ + "/QorHipReport.xml";
    mgr_->SetHipReport("<hip-report>long report text</hip-report>");
    mgr_->WriteHipReport();
    // The second report is shorter than the first, so the exact comparison below fails if the file
    // is not cut to the new length.
    mgr_->SetHipReport("<hip-report/>");
    mgr_->WriteHipReport();
    EXPECT_EQ(g_csHipReportPath, hip.c_str());
    EXPECT_EQ(ReadFile(hip), "<hip-report/>");
    EXPECT_EQ(FileMode(hip), 0600u);

    // Another user's file in its place (mode 0666) is neither written nor emptied.
    if (geteuid() == 0) {
        // Giving a file to another user takes root, hence the condition. Root could write the file
        // whatever its mode, so unchanged content means that something beyond the permission bits
        // stopped the write.
        ASSERT_EQ(unlink(hip.c_str()), 0);
        ASSERT_TRUE(qortest::WriteFile(hip, "theirs\n"));
        ASSERT_EQ(chown(hip.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(hip.c_str(), 0666), 0);
        mgr_->WriteHipReport();
        EXPECT_EQ(ReadFile(hip), "theirs\n");
    }
}

TEST_F(ConfigMgrTest, SavedPasswordElementsFollowThePolicy) {
    SeedSystem("QorSetup", {{"Portal", "vpn.example.com"}});
    Start();
    // The name and password contain all five characters that XML needs escaped, so the expected
    // texts check the escaping as well.
    mgr_->m_pUserInfo->SetUserName("u&<1>");
    mgr_->m_pUserInfo->SavePassword("p'\"w");
    struct Case {
        uint32_t types;
        bool canSave;
        const char *expected;
    } cases[] = {
        {0x80, true,
         "<saved-user>u&amp;&lt;1&gt;</saved-user><saved-passwd>p&apos;&quot;w</saved-passwd>"
         "<portal-2fa>no</portal-2fa>"},
        {0x80, false, "<saved-user></saved-user><saved-passwd></saved-passwd><portal-2fa>no</portal-2fa>"},
        {0x40, true,
         "<saved-user>u&amp;&lt;1&gt;</saved-user><saved-passwd></saved-passwd>"
         "<portal-2fa>no</portal-2fa>"},
        {0x100, true, "<portal-2fa>no</portal-2fa>"},
        {0x20 | 0xF, true,
         "<saved-user>u&amp;&lt;1&gt;</saved-user><saved-passwd></saved-passwd>"
         "<portal-2fa>yes</portal-2fa>"},
    };
    // Only the types and the flag change between rows. The name is back in the third row after
    // being left out in the second, so building the elements does not erase the stored
    // credentials. For 0x100 the two saved elements are missing altogether, not just empty.
    for (const Case &k : cases) {
        mgr_->m_pConfig->m_nAuthTypes = k.types;
        mgr_->m_pConfig->m_bCanSavePassword = k.canSave;
        CString out;
        mgr_->GetSavedPasswdAttributes(out);
        EXPECT_EQ(out, k.expected) << std::hex << k.types;
    }
}

TEST_F(ConfigMgrTest, WipeOverwritesInPlace) {
    CQorConfigMgrLinux mgr;
    CString secret("hunter2-secret");
    // The count of 32 exceeds the 14 characters held; the wipe stays within the string and keeps
    // its length.
    mgr.WipeString(secret, 32);
    EXPECT_EQ(secret.GetLength(), 14);
    // This cannot fail by chance: the replacement letters are all a to z, while the secret
    // contains '2' and '-'.
    EXPECT_NE(secret, "hunter2-secret");
    for (int i = 0; i < secret.GetLength(); i++)
        EXPECT_TRUE(secret[i] >= 'a' && secret[i] <= 'z');
    CString empty;
    mgr.WipeString(empty, 32);
    EXPECT_TRUE(empty.IsEmpty());
}

TEST_F(ConfigMgrTest, PortalList) {
    CQorConfigMgrLinux mgr;
    EXPECT_TRUE(mgr.AddPortal("A", "a.example", "u"));
    // Addresses are compared without regard to case, so this is a duplicate even though its name
    // is new.
    EXPECT_FALSE(mgr.AddPortal("A2", "A.EXAMPLE", "u"));
    // A name of 256 characters is refused, not cut.
    EXPECT_FALSE(mgr.AddPortal(std::string(256, 'n').c_str(), "b", "u"));
    EXPECT_TRUE(mgr.SetPortalInfo("a.example", std::string(100, 'i').c_str(), "x"));
    QorPortalEntry *list = nullptr;
    mgr.GetPortalList(&list);
    ASSERT_NE(list, nullptr);
    // Unlike the name, an info text is cut: 100 characters went in, the call succeeded and 79
    // remain.
    EXPECT_EQ(strlen(list->info1), 79u);
    // Removal goes by the entry's name and ignores case: "a" removes the entry added as "A".
    mgr.RemovePortal("a");
    EXPECT_FALSE(mgr.HasPortal("a.example"));
}

}  // namespace
