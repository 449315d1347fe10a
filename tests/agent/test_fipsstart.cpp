// FIPS start-up: the FIPS-CC switch, an earlier failure, the kernel flag and
// the provider switch (which fails here: no FIPS provider is installed), each
// ending in the recorded state, and a failed state never turning into success.
#include <fstream>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "QorBaseConfiguration.h"
#include "QorClientLinux.h"
#include "qor_fips.h"
#include "qor_sys.h"
#include "test_configuration_sandbox.h"

namespace {

class FipsClient : public CQorClientLinux {
public:
    FipsClient() {
        m_pConfigMgr = new CQorConfigMgrLinux();
        m_pConfigMgr->m_pConfig = new CQorBaseConfiguration();
    }
    int32_t State() { return m_pConfigMgr->m_pConfig->m_nFipsInitStatus; }
    void SetState(int32_t s) { m_pConfigMgr->m_pConfig->m_nFipsInitStatus = s; }
};

class FipsStart : public ConfigSandbox {
protected:
    void SetUp() override {
        ConfigSandbox::SetUp();
        flag_ = root_ + "/fips_enabled";
        Kernel("1");
        qor_sys_set_fips_enabled_path(flag_.c_str());
    }
    void TearDown() override {
        qor_sys_set_fips_enabled_path(nullptr);
        ConfigSandbox::TearDown();
    }
    void Kernel(const char *v) { std::ofstream(flag_) << v << "\n"; }
    void PlaceCert() {
        cert_ = user_ + "/cc.pfx";
        std::ofstream(cert_) << "secret key material";
    }
    bool CertExists() { return access(cert_.c_str(), F_OK) == 0; }
    std::string flag_, cert_;
};

TEST_F(FipsStart, SwitchValues) {
    const struct {
        const char *value;
        bool on;
    } cases[] = {{"YES", true}, {"yes", true}, {"true", false}, {"", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        SeedSystem("Settings", {{"enable-fips-cc-mode", c.value}, {"fips-cc-mode-failed", "yes"}});
        FipsClient client;
        CheckFipsMode(&client);
        EXPECT_EQ(client.IsFipsCcMode(), c.on);
        EXPECT_EQ(client.State(), c.on ? 2 : 0);
    }
}

TEST_F(FipsStart, EarlierFailureByFirstThreeCharacters) {
    const struct {
        const char *value;
        bool failed;
    } cases[] = {{"yes-reinstall", true}, {"Yes", false}, {"no", false}};
    Kernel("0");  // a value that is not an earlier failure then fails on the kernel flag
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        SeedSystem("Settings", {{"enable-fips-cc-mode", "yes"}, {"fips-cc-mode-failed", c.value}});
        PlaceCert();
        FipsClient client;
        CheckFipsMode(&client);
        EXPECT_EQ(client.State(), 2);
        EXPECT_FALSE(CertExists());
    }
}

TEST_F(FipsStart, ProviderSwitchFailureDisablesAndStateStaysFailed) {
    SeedSystem("Settings", {{"enable-fips-cc-mode", "yes"}});
    PlaceCert();
    FipsClient client;
    client.SetState(0);
    CheckFipsMode(&client);
    // Without a FIPS provider the switch fails: FIPS-disabled mode.
    EXPECT_FALSE(client.IsFipsEnabled());
    EXPECT_EQ(client.State(), 2);
    EXPECT_FALSE(CertExists());
    EXPECT_EQ(qor_fips_mode(), 0);

    CheckFipsMode(&client);  // a second run never reports success
    EXPECT_EQ(client.State(), 2);
}

}  // namespace
