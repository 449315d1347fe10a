// Cached portal configuration: save and reload against real files, the cached
// words, and portal texts refused before they name a section.
#include <string>

#include "test_configuration_sandbox.h"

namespace {

// Saves configuration records to the per-user settings file and reads them back through Reset().
// The current portal is the shared state that matters: it names the section "Settings\<portal>"
// that holds the cached values, so it has to be set before Reset() can find them.
// SaveCacheSettings() sets it from m_csPortal itself, and a portal text that cannot name a section
// is refused there, leaving the previous portal in place. The remaining tests cover the save
// policy, the two-factor bits and the XML helpers.
class ConfigurationTest : public ConfigSandbox {};

// Gives the record a wide spread of values, so that a setting lost on the way shows up after the
// reload.
void FillRecord(CQorBaseConfiguration &c, const char *portal) {
    c.m_csPortal = portal;
    // The bits add up to 0x9C28, and the reloaded word must match it exactly.
    c.m_nConfFromPortal = 0x400 | 0x800 | 0x20 | 0x8 | 0x1000 | 0x8000;
    c.m_nConfFromPortal3 = 1;
    c.m_bDefaultBrowser = true;
    // After a reload this comes back as m_bDisabled; Reset() does not set m_bDisabledState itself.
    c.m_bDisabledState = true;
    c.m_bCanSavePassword = true;
    c.m_bAllowCachedPortal = false;
    c.m_bCanContinueIfPortalCertInvalid = true;
    c.m_bPreLogonThenOnDemand = true;
    c.m_csAgentUserOverride = "with-passcode";
    c.m_nHipCheckInterval = 42;
    c.m_nUserOverrides = 3;
    c.m_bDisallowLocalAccess = true;
    c.m_bDisplayWelcome = false;
    c.m_bLocalBioEnabled = true;
    c.m_bIncludeDebugLog = true;
    c.m_bDisplayTrafficBlockingMsg = false;
    c.m_nOtherDisableStarted = 1700000000;
    c.m_nAgentUserOverrideTimeout = 15;
    c.m_nSslOnlySelection = 2;
    c.m_nMfaPromptSuppressTime = 30;
    c.m_bCanChangePortal = false;
    c.m_bShowAgentIcon = true;
    c.m_bUserInputOnTop = true;
    c.m_nAuthTypes = 0x20 | 0x1;
    c.m_nClientDebugLevel = 4;
    c.m_nServiceDebugLevel = 6;
    c.m_bInitRun = true;
}

TEST_F(ConfigurationTest, SavedSettingsReloadByteForByte) {
    const char *portal = "vpn.example.com:8443";
    ASSERT_TRUE(qor_set_current_portal(portal));
    CQorBaseConfiguration first;
    FillRecord(first, portal);
    first.SaveCacheSettings();
    // The first file image is kept as the reference for the comparison at the end of the test.
    std::string saved = ReadFile(UserFile());
    ASSERT_FALSE(saved.empty());

    CQorBaseConfiguration second;
    second.m_nConfFromPortal3 = 1;  // not reloaded by Reset
    second.m_bDefaultBrowser = true;
    // The new object has no portal of its own; it takes the current one and reads that portal's
    // section.
    second.Reset();
    EXPECT_EQ(second.m_csPortal, portal);
    EXPECT_EQ(second.m_nConfFromPortal, first.m_nConfFromPortal);
    EXPECT_EQ(second.m_nAuthTypes, 0x21u);
    EXPECT_TRUE(second.m_bDisabled);
    EXPECT_FALSE(second.m_bAllowCachedPortal);
    EXPECT_TRUE(second.m_bPreLogonThenOnDemand);
    EXPECT_EQ(second.m_csAgentUserOverride, "with-passcode");
    EXPECT_EQ(second.m_nHipCheckInterval, 42);
    EXPECT_EQ(second.m_nOtherDisableStarted, 1700000000);
    EXPECT_EQ(second.m_nSslOnlySelection, 2);
    EXPECT_FALSE(second.m_bDisplayWelcome);
    EXPECT_TRUE(second.m_bLocalBioEnabled);
    // "DisallowLocalAccess" is kept in "Settings" only and read from the portal
    // section, so it does not come back.
    EXPECT_FALSE(second.m_bDisallowLocalAccess);
    EXPECT_EQ(second.m_nServiceDebugLevel, 6);

    // The members Reset leaves alone carry over from the first record.
    second.m_bDisabledState = first.m_bDisabledState;
    second.m_bCanChangePortal = first.m_bCanChangePortal;
    second.m_bUserInputOnTop = first.m_bUserInputOnTop;
    second.m_bInitRun = first.m_bInitRun;
    second.m_bDisallowLocalAccess = first.m_bDisallowLocalAccess;
    second.m_nSearchOrder = first.m_nSearchOrder;
    second.SaveCacheSettings();
    // Comparing whole files also covers the settings that have no check of their own above.
    EXPECT_EQ(ReadFile(UserFile()), saved);
    EXPECT_EQ(FileMode(UserFile()), 0600u);
}

TEST_F(ConfigurationTest, WordsAndSectionsFollowTheCurrentPortal) {
    CQorBaseConfiguration c;
    // Both flags are turned off so that the stored word is a plain "0" further down.
    c.m_bRediscoverNetwork = false;
    c.m_bResubmitHostInfo = false;
    c.SaveCacheSettings();
    // Without a portal there is no section for this word, and it must not end up in "Settings"
    // instead.
    EXPECT_EQ(ReadUser("Settings", "Configurations2"), "<missing>");

    c.m_csPortal = "gw.example.org";
    c.SaveCacheSettings();
    EXPECT_EQ(g_csCurrentPortal, "gw.example.org");
    EXPECT_EQ(ReadUser("Settings", "LastUrl"), "gw.example.org");
    EXPECT_EQ(ReadUser("Settings\\gw.example.org", "Configurations2"), "0");
    // LastUrl belongs to "Settings" alone: it is what names the portal, so it is not repeated in
    // the portal's section.
    EXPECT_EQ(ReadUser("Settings\\gw.example.org", "LastUrl"), "<missing>");
}

TEST_F(ConfigurationTest, ResetReadsCachedEdgeValues) {
    ASSERT_TRUE(qor_set_current_portal("p.example"));
    // A cached interval of -1 is not taken over; 3600000 is used in its place.
    WriteUser("Settings\\p.example", "HipCheckInterval", "-1");
    WriteUser("Settings\\p.example", "Configurations", "0");
    WriteUser("Settings\\p.example", "LatestCP", "c2VjcmV0");
    // 3 differs from the 4 set after Reset(), so the recorded level shows which one was current
    // during the call.
    g_qor_log_level = 3;
    CQorBaseConfiguration c;
    // Set beforehand so that the cached word "0" has something to clear.
    c.m_bCanSavePassword = true;
    c.Reset();
    g_qor_log_level = 4;
    EXPECT_EQ(c.m_nHipCheckInterval, 3600000);
    EXPECT_FALSE(c.m_bCanSavePassword);
    // The entry is blanked, not removed; a removed one would read as "<missing>".
    EXPECT_EQ(ReadUser("Settings\\p.example", "LatestCP"), "");
    // No "Client.DebugLevel": the level current at that moment is recorded.
    EXPECT_EQ(ReadUser("QorMSAgent", "Service.DebugLevel"), "3");
    EXPECT_EQ(c.m_nClientDebugLevel, 3);
}

TEST_F(ConfigurationTest, SavePolicyFollowsAuthTypes) {
    // The flag decides only for 0x80, giving 1 or 0. The other types fix the policy themselves:
    // 0x10 gives 0 although saving is allowed, and 0x20 gives 1 although it is not.
    struct Case {
        uint32_t types;
        bool canSave;
        int policy;
    } cases[] = {
        {0x80, true, 1}, {0x80, false, 0}, {0x10, true, 0}, {0x20, false, 1},
        {0x40, true, 2}, {0x100, true, 3}, {0x0, false, 1},
    };
    CQorBaseConfiguration c;
    for (const Case &k : cases) {
        c.m_nAuthTypes = k.types;
        c.m_bCanSavePassword = k.canSave;
        EXPECT_EQ(c.GetSaveCredentialPolicy(), k.policy) << std::hex << k.types;
    }
    // Each of the low four bits marks one method as two-factor. With 0xF none is left without it;
    // 0x7 leaves one.
    c.m_nAuthTypes = 0xF;
    EXPECT_FALSE(c.HasNonTwoFactorAuth());
    c.m_nAuthTypes = 0x7;
    EXPECT_TRUE(c.HasNonTwoFactorAuth());
}

TEST_F(ConfigurationTest, PortalTextsThatCannotNameASectionAreRefused) {
    const char *good[] = {"vpn.example.com", "vpn.example.com:8443", "https://vpn.example.com/x", "10.1.2.3"};
    for (const char *p : good) {
        EXPECT_TRUE(qor_set_current_portal(p)) << p;
        // The text is kept as given, scheme and path included.
        EXPECT_EQ(g_csCurrentPortal, p);
    }
    // A known portal is set first, so the loop can show that a refused text leaves it untouched.
    ASSERT_TRUE(qor_set_current_portal("kept.example"));
    std::string longText(130, 'a');
    const char *bad[] = {"a b", "tab\there", "line\nfeed", "<p>",
                         "x>y", "host/",     "ctl\x01",    longText.c_str()};
    for (const char *p : bad) {
        EXPECT_FALSE(qor_set_current_portal(p)) << p;
        EXPECT_EQ(g_csCurrentPortal, "kept.example");
    }

    CQorBaseConfiguration c;
    // The member is assigned directly, past qor_set_current_portal, so the save has to do the
    // refusing. No part of the text may reach the file, neither as LastUrl nor in a section name.
    c.m_csPortal = "evil portal/";
    c.SaveCacheSettings();
    EXPECT_EQ(g_csCurrentPortal, "kept.example");
    EXPECT_EQ(ReadUser("Settings", "LastUrl"), "<missing>");
    EXPECT_EQ(ReadFile(UserFile()).find("evil"), std::string::npos);
}

TEST_F(ConfigurationTest, LoginNameAndXmlHelpers) {
    CQorBaseConfiguration c;
    // The login name is stored already escaped, so escaping it again would spoil it.
    EXPECT_EQ(c.m_csLoginUser, qor_xml_escape_all(c.GetCurrentUserName().GetString()));
    EXPECT_EQ(qor_xml_escape_all("a&b<c>'d\""), "a&amp;b&lt;c&gt;&apos;d&quot;");
    EXPECT_EQ(qor_xml_unescape("a&amp;lt;&quot;&apos;&lt;&gt;"), "a<\"'<>");
}

}  // namespace
