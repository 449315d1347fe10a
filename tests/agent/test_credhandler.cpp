// Credential handler: its save policy, gateway two-factor choice and what a
// portal configuration change keeps.
#include <string>

#include <gtest/gtest.h>

#include "QorBaseConfigMgr.h"
#include "QorBaseConfiguration.h"
#include "QorClientServices.h"
#include "QorCredentialHandler.h"

namespace {

// Tests which credentials the handler keeps under each save policy. A fake client supplies what
// the handler asks for: the configuration manager, the gateway's kind and network, and the
// biometric state. Each test builds a CQorClientAuth on that client and then changes the
// configuration or the fake's fields between calls, so the handler has to look the policy up at
// every call instead of remembering it.
class FakeClient : public CQorClientServices {
public:
    CQorBaseConfigMgr *GetConfigMgr() override { return &mgr; }
    int GetGatewayKind(const char *) override { return kind; }
    CString GetLastGatewayNetworkType() override { return network; }
    bool IsBiometricReady() override { return bioReady; }
    void NotifyUserBioMetricRequired() override { bioAsked++; }

    CQorBaseConfigMgr mgr;
    int kind = 0;
    CString network;
    bool bioReady = false;
    int bioAsked = 0;
};

class CredHandlerTest : public ::testing::Test {
protected:
    // The configuration must be in place before a test uses Config() or hands the client to a
    // handler.
    void SetUp() override { client_.mgr.m_pConfig = new CQorBaseConfiguration(); }
    CQorBaseConfiguration *Config() { return client_.mgr.m_pConfig; }
    FakeClient client_;
};

TEST_F(CredHandlerTest, SavePolicy) {
    // Two-factor login lowers 0x20 and 0x0 from 1 to 2 but leaves 0x80 at 1. Policy 3 needs 0x100
    // with on-demand and no two-factor; otherwise 0x100 gives 2.
    struct Case {
        uint32_t types;
        bool canSave, onDemand, twoFactor;
        int policy;
    } cases[] = {
        {0x80, true, false, true, 1},   {0x80, false, false, false, 0}, {0x10, true, false, false, 0},
        {0x20, true, false, false, 1},  {0x20, true, false, true, 2},   {0x100, true, true, false, 3},
        {0x100, true, false, false, 2}, {0x100, true, true, true, 2},   {0x40, true, false, false, 2},
        {0x0, true, false, false, 1},   {0x0, true, false, true, 2},
    };
    CQorClientAuth auth(&client_);
    for (const Case &k : cases) {
        Config()->m_nAuthTypes = k.types;
        Config()->m_bCanSavePassword = k.canSave;
        Config()->m_bOnDemand = k.onDemand;
        EXPECT_EQ(auth.GetPolicy(k.twoFactor), k.policy)
            << std::hex << k.types << " 2fa " << k.twoFactor << " od " << k.onDemand;
    }
}

TEST_F(CredHandlerTest, NewCredentialWithAndWithoutGateway) {
    CQorClientAuth auth(&client_);
    Config()->m_nAuthTypes = 0x20;
    // With an empty type and no gateway, the type is recorded as "regular".
    auth.HandleNewCredential("", "ann", "pw", nullptr);
    EXPECT_EQ(auth.m_csAuthType, "regular");
    EXPECT_TRUE(auth.m_bNewCredential);
    CString password;
    auth.decryptPwd(password);
    EXPECT_EQ(password, "pw");

    // Manual-only gateway with its two-factor bit: user name only.
    Config()->m_nAuthTypes = 0x20 | QOR_AUTH_MANUAL_GW_2FA;
    client_.kind = 4;
    client_.network = "external";
    // The first password is cleared here, so a pair length of 0 below means that "pw2" was not
    // stored.
    auth.clearPassword();
    auth.HandleNewCredential("saml", "ben", "pw2", "gw1");
    EXPECT_EQ(auth.m_csSavedUserName, "ben");
    EXPECT_EQ(auth.GetSavedPairLength(), 0u);

    // Never save: nothing changes.
    Config()->m_nAuthTypes = 0x10;
    // "ben" staying in place shows that the call leaves the earlier name alone and does not wipe
    // it.
    auth.HandleNewCredential("", "cat", "pw3", "gw1");
    EXPECT_EQ(auth.m_csSavedUserName, "ben");
}

TEST_F(CredHandlerTest, PortalConfigChangeAppliesThePolicy) {
    CQorClientAuth auth(&client_);
    Config()->m_nAuthTypes = 0x20;
    auth.HandleNewCredential("", "dan", "pw", nullptr);

    Config()->m_nAuthTypes = 0x100;
    // On-demand together with 0x100 selects policy 3. With local biometrics off, the user is asked
    // once and the saved pair is dropped, but the name stays.
    Config()->m_bOnDemand = true;
    Config()->m_bLocalBioEnabled = false;
    auth.OnHandlePortalConfigChanged();
    EXPECT_EQ(client_.bioAsked, 1);
    EXPECT_EQ(auth.GetSavedPairLength(), 0u);
    EXPECT_EQ(auth.m_csUserName, "dan");

    // The stricter 0x10 removes the name as well.
    Config()->m_nAuthTypes = 0x10;
    auth.OnHandlePortalConfigChanged();
    EXPECT_TRUE(auth.m_csUserName.IsEmpty());

    CString out;
    auth.GetSavedPasswdAttributes(out);
    // The elements are still written, with empty values.
    EXPECT_EQ(out, "<saved-user></saved-user><saved-passwd></saved-passwd><portal-2fa>no</portal-2fa>");
}

}  // namespace
