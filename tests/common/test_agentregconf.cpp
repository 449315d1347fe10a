// The agent settings table: every row against its default, deployed values,
// the per-user rule, install-property text and the event records it fills.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "AgentRegConf.h"
#include "QorRegKey.h"
#include "QorStringUtils.h"
#include "qor_linux.h"
#include "qor_test_sandbox.h"

namespace {

struct ExpectedRow {
    const char *name;
    int type;
    const char *installKey;
    const char *defaultValue;
};

// The 105 rows in table order: name, type (1 yes/no, 2 integer, 3 text),
// install-property key and default.
const ExpectedRow kRows[] = {
    {"connect-method", 3, "CONNECTMETHOD", "user-logon"},
    {"refresh-config", 1, "REFRESHCONFIG", "yes"},
    {"refresh-config-interval", 2, "REFRESHCONFIGINTERVAL", "0"},
    {"use-sso", 1, "USESSO", "yes"},
    {"use-sso-macos", 1, "USESSOMAC", "no"},
    {"use-sso-pin", 1, "USESSOPIN", "no"},
    {"client-upgrade", 3, "CLIENTUPGRADE", ""},
    {"rediscover-network", 1, "REDISCOVERNETWORK", "yes"},
    {"resubmit-host-info", 1, "RESUBMITHOSTINFO", "yes"},
    {"agent-user-override", 3, "AGENTUSEROVERRIDE", ""},
    {"agent-user-override-timeout", 2, "AGENTUSEROVERRIDETIMEOUT", "0"},
    {"can-save-password", 1, "CANSAVEPASSWORD", "yes"},
    {"enable-advanced-view", 1, "ENABLEADVANCEDVIEW", "yes"},
    {"max-agent-user-overrides", 2, "MAXAGENTUSEROVERRIDES", "0"},
    {"show-agent-icon", 1, "DISPLAYAGENTICON", "yes"},
    {"can-change-portal", 1, "CANCHANGEPORTAL", "yes"},
    {"can-prompt-user-credential", 1, "CANPROMPTUSERCREDENTIAL", "yes"},
    {"can-continue-if-portal-cert-invalid", 1, "CANCONTINUEIFPORTALCERTINVALID", "yes"},
    {"authentication-message", 3, "AUTHENTICATIONMESSAGE", ""},
    {"enable-hide-welcome-page", 1, "ENABLEHIDEWELCOMEPAGE", "yes"},
    {"collect-hip-data", 1, "COLLECTHIPDATA", "yes"},
    {"certificate-store-lookup", 3, "CERTIFICATESTORELOOKUP", "user and machine"},
    {"retain-connection-smartcard-removal", 3, "RETAINCONNECTSMARTCARDREMOVAL", "yes"},
    {"full-chain-cert-verify", 3, "FULLCHAINCERTVERIFY", "no"},
    {"cert-location", 3, "CERTLOCATION", ""},
    {"cert-store", 3, "CERTSTORE", ""},
    {"disable-allowed", 1, "DISABLEALLOWED", "no"},
    {"pre-vpn-connect\\command", 3, "PREVPNCONNECTCOMMAND", ""},
    {"pre-vpn-connect\\context", 3, "PREVPNCONNECTCONTEXT", ""},
    {"pre-vpn-connect\\timeout", 2, "PREVPNCONNECTTIMEOUT", ""},
    {"pre-vpn-connect\\file", 3, "PREVPNCONNECTFILE", ""},
    {"pre-vpn-connect\\checksum", 3, "PREVPNCONNECTCHECKSUM", ""},
    {"pre-vpn-connect\\error-msg", 3, "PREVPNCONNECTERRORMSG", ""},
    {"post-vpn-connect\\command", 3, "POSTVPNCONNECTCOMMAND", ""},
    {"post-vpn-connect\\context", 3, "POSTVPNCONNECTCONTEXT", ""},
    {"post-vpn-connect\\file", 3, "POSTVPNCONNECTFILE", ""},
    {"post-vpn-connect\\checksum", 3, "POSTVPNCONNECTCHECKSUM", ""},
    {"post-vpn-connect\\error-msg", 3, "POSTVPNCONNECTERRORMSG", ""},
    {"pre-vpn-disconnect\\command", 3, "PREVPNDISCONNECTCOMMAND", ""},
    {"pre-vpn-disconnect\\context", 3, "PREVPNDISCONNECTCONTEXT", ""},
    {"pre-vpn-disconnect\\timeout", 2, "PREVPNDISCONNECTTIMEOUT", ""},
    {"pre-vpn-disconnect\\file", 3, "PREVPNDISCONNECTFILE", ""},
    {"pre-vpn-disconnect\\checksum", 3, "PREVPNDISCONNECTCHECKSUM", ""},
    {"pre-vpn-disconnect\\error-msg", 3, "PREVPNDISCONNECTERRORMSG", ""},
    {"hip-remediation-script\\checksum", 3, "REMEDIATIONSCRIPTCHECKSUM", ""},
    {"hip-remediation-script\\error-msg", 3, "HIPREMEDIATIONSCRIPTERRORMSG", ""},
    {"hip-remediation-script\\success-msg", 3, "HIPREMEDIATIONSCRIPTSUCCESSMSG", ""},
    {"hip-remediation-script\\context", 3, "HIPREMEDIATIONSCRIPTCONTEXT", ""},
    {"save-gateway-password", 1, "SAVEGATEWAYPASSWORD", "no"},
    {"logout-remove-sso", 1, "", "yes"},
    {"restart-vqa", 1, "", "no"},
    {"fallback-ip-static-settings", 1, "", "no"},
    {"enforce-dns", 1, "", "yes"},
    {"wsc-autodetect", 1, "", "no"},
    {"portal-timeout", 2, "", "30"},
    {"ext-key-usage-oid-for-client-cert", 3, "", ""},
    {"krb-auth-fail-fallback", 3, "", ""},
    {"connect-timeout", 2, "", "60"},
    {"enable-hip-remediation", 2, "", "0"},
    {"hip-send-retry", 2, "", "0"},
    {"receive-timeout", 2, "", "30"},
    {"retry-timeout", 2, "", "5"},
    {"proxy-multiple-autodetect", 1, "", "no"},
    {"save-user-credentials", 2, "", "-1"},
    {"portal-2fa", 1, "", "no"},
    {"internal-gateway-2fa", 1, "", "no"},
    {"auto-discovery-external-gateway-2fa", 1, "", "no"},
    {"manual-only-gateway-2fa", 1, "", "no"},
    {"max-internal-gateway-connection-attempts", 2, "MIGCA", ""},
    {"Prelogon", 2, "PRELOGON", ""},
    {"enforce-corvane", 1, "", "no"},
    {"enforcer-exception-list", 3, "", ""},
    {"enforcer-exception-list-domain", 3, "", ""},
    {"enforcer-exception-application", 3, "", ""},
    {"traffic-blocking-notification-delay", 2, "", "15"},
    {"captive-portal-exception-timeout", 2, "", "0"},
    {"captive-portal-notification-delay", 2, "", "0"},
    {"traffic-blocking-notification-msg", 3, "", ""},
    {"captive-portal-detection-msg", 3, "", ""},
    {"allow-traffic-blocking-notification-dismissal", 1, "", "yes"},
    {"display-traffic-blocking-notification-msg", 3, "", "yes"},
    {"display-captive-portal-detection-msg", 3, "", "no"},
    {"mfa-enabled", 1, "MFAENABLED", "no"},
    {"mfa-trusted-host-list", 3, "MFATHL", ""},
    {"mfa-listening-port", 2, "MFALP", "4501"},
    {"mfa-notification-msg", 3, "MFAMSG", ""},
    {"ipv6-preferred", 1, "", "yes"},
    {"show-system-tray-notifications", 1, "SHOWSYSTEMTRAYNOTIFICATIONS", "yes"},
    {"change-password-message", 3, "", ""},
    {"reserved-ipv4", 3, "RESERVEDIPV4", ""},
    {"reserved-ipv6", 3, "RESERVEDIPV6", ""},
    {"fips-cc-mode-enabled", 3, "FIPSCCMODEENABLED", "no"},
    {"enable-fips-cc-mode", 3, "ENABLEFIPSCCMODE", "no"},
    {"init-panel", 3, "INITPANEL", "yes"},
    {"use-proxy", 3, "USEPROXY", "yes"},
    {"override-cc-username", 3, "", "no"},
    {"default-browser", 3, "DEFAULTBROWSER", "no"},
    {"split-tunnel-option", 3, "SPLITTUNNEL", "network-traffic"},
    {"translate-enter-key", 3, "TRANSLATEENTERKEY", "yes"},
    {"allow-extend-session", 3, "USERSESSIONEXTENSION", "no"},
    {"conditional-connect", 3, "CONDITIONALCONNECT", "no"},
    {"zoom-exclude-route-allow", 3, "EXCLUDEROUTE", "false"},
    {"vqa-background", 3, "VqAMESSAGE", "no"},
    {"delayed-message-to-vqa", 3, "DELAYEDMESSAGETOVqA", "unknown"},
    {"saml-browser-order", 3, "SAMLBROWSERORDER", "yes"},
};

std::string xml_escape(const std::string &s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

class AgentRegConfTest : public ::testing::Test {
protected:
    qortest::Sandbox box_{"qor_regconf"};
    void SetUp() override {
        ASSERT_TRUE(box_.ok());
        root_ = box_.dir();
        ASSERT_FALSE(box_.mkdir("user").empty());
        ASSERT_FALSE(box_.mkdir("sys").empty());
        qortest::SetLogDir(root_ + "/user");
        qortest::SetModulePath(root_ + "/sys");
        // The table is process-wide: start each test from its fixed columns only.
        for (AgentRegConfItem &row : g_agent_reg_conf_table) {
            row.userValue[0] = row.systemValue[0] = row.pendingValue[0] = '\0';
        }
    }
    // Deploys machine-wide values in section "Settings".
    void Deploy(const std::vector<std::pair<std::string, std::string>> &values) {
        std::ofstream out(root_ + "/sys/qorvqs.xml", std::ios::trunc);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Corvane>\n\t<Settings>\n";
        for (const auto &v : values) {
            if (v.second.empty())
                out << "\t\t<" << v.first << "/>\n";
            else
                out << "\t\t<" << v.first << ">" << xml_escape(v.second) << "</" << v.first << ">\n";
        }
        out << "\t</Settings>\n</Corvane>\n";
    }
    std::string Value(CAgentRegConf &conf, const char *name) {
        char out[AGENT_REG_VALUE_SIZE];
        const char *res = conf.GetValue(name, out);
        return res ? std::string(out) : std::string("<null>");
    }

    std::string root_;
};

TEST_F(AgentRegConfTest, RowsMatchTheirFixedColumns) {
    ASSERT_EQ(g_agent_reg_conf_table_count, 105);
    ASSERT_EQ(sizeof(kRows) / sizeof(kRows[0]), 105u);
    CAgentRegConf conf(nullptr, false);
    EXPECT_EQ(conf.GetCount(), 105);
    EXPECT_EQ(conf.LoadAll(), 0) << "no machine-wide file";
    for (int i = 0; i < 105; i++) {
        const ExpectedRow &e = kRows[i];
        const AgentRegConfItem &row = g_agent_reg_conf_table[i];
        EXPECT_STREQ(row.name, e.name) << i;
        EXPECT_EQ(row.type, e.type) << e.name;
        EXPECT_STREQ(row.installKey, e.installKey) << e.name;
        EXPECT_EQ(conf.GetIndex(e.name), i) << e.name;
        EXPECT_EQ(Value(conf, e.name), e.defaultValue) << e.name;
        EXPECT_STREQ(conf.GetDefault(e.name), e.defaultValue) << e.name;
    }
    EXPECT_EQ(Value(conf, "portal-timeout"), "30");
    EXPECT_EQ(Value(conf, "save-user-credentials"), "-1");
    EXPECT_EQ(conf.GetIndex("Prelogon"), 69);
    EXPECT_EQ(Value(conf, "prelogon"), "<null>") << "names are compared exactly";
    EXPECT_EQ(conf.GetIndex(nullptr), -1);
    EXPECT_EQ(conf.GetDefault("no-such-setting"), nullptr);
    // Loading created the per-user file with an empty "Settings" section.
    std::ifstream in(root_ + "/user/qorvqa.xml");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Corvane>\n\t<Settings/>\n"
              "</Corvane>\n");
}

TEST_F(AgentRegConfTest, DeployedValuesWinOverDefaults) {
    std::vector<std::pair<std::string, std::string>> values;
    for (int i = 0; i < 105; i++)
        values.emplace_back(kRows[i].name, "v" + std::to_string(i));
    Deploy(values);
    CAgentRegConf conf(nullptr, false);
    EXPECT_EQ(conf.LoadAll(), 105);
    for (int i = 0; i < 105; i++)
        EXPECT_EQ(Value(conf, kRows[i].name), "v" + std::to_string(i)) << kRows[i].name;

    // A later load replaces them; an empty deployed value counts as not deployed.
    Deploy({{"connect-method", ""}, {"use-sso", "no"}});
    EXPECT_EQ(conf.LoadAll(), 1);
    EXPECT_EQ(Value(conf, "use-sso"), "no");
    EXPECT_EQ(Value(conf, "connect-method"), "user-logon");
    EXPECT_EQ(Value(conf, "portal-timeout"), "30");

    // Output is cut to the capacity given.
    char small[3];
    ASSERT_NE(conf.GetValue("connect-method", small, sizeof(small)), nullptr);
    EXPECT_STREQ(small, "us");
}

TEST_F(AgentRegConfTest, UserValuesOnlyWhenAllowed) {
    {
        CQorRegKey usr("Tamsk", "Corvane", "Settings", false);
        ASSERT_EQ(usr.SetValue("connect-method", "on-demand"), 0);
        ASSERT_EQ(usr.SetValue("use-sso", "no"), 0);
    }
    Deploy({{"use-sso", "yes"}});
    {
        CAgentRegConf conf(nullptr, false);
        EXPECT_EQ(conf.LoadAll(), 1);
        EXPECT_EQ(Value(conf, "connect-method"), "user-logon");
    }
    CAgentRegConf conf(nullptr, true);
    EXPECT_EQ(conf.LoadAll(), 2);
    EXPECT_EQ(Value(conf, "connect-method"), "on-demand");
    EXPECT_EQ(Value(conf, "use-sso"), "yes") << "the deployed value comes first";
}

TEST_F(AgentRegConfTest, InstallPropertyText) {
    Deploy({{"connect-method", "on-demand"}, {"use-sso", "a\"b"}, {"logout-remove-sso", "no"}});
    CAgentRegConf conf(nullptr, false);
    conf.LoadAll();
    char out[256];
    EXPECT_STREQ(conf.GetInstallPropertyText(out, sizeof(out)),
                 " CONNECTMETHOD=\"on-demand\" USESSO=\"a\"\"b\"");
    // Room for the first part only (26 characters and the NUL).
    char cut[27];
    EXPECT_STREQ(conf.GetInstallPropertyText(cut, sizeof(cut)), " CONNECTMETHOD=\"on-demand\"");
    char none[26];
    EXPECT_STREQ(conf.GetInstallPropertyText(none, sizeof(none)), "");
}

TEST_F(AgentRegConfTest, ExtraRowsAreCountedButNotLookedUp) {
    AgentRegConfItemList extra = {};
    strlcpy(extra.item.name, "extra-setting", sizeof(extra.item.name));
    strlcpy(extra.item.defaultValue, "x", sizeof(extra.item.defaultValue));
    CAgentRegConf conf(&extra, false);
    EXPECT_EQ(conf.GetCount(), 106);
    EXPECT_EQ(conf.FindIndex("extra-setting"), -1);
    EXPECT_EQ(conf.LoadAll(), 0);
    EXPECT_EQ(conf.Reload(), 0);
    EXPECT_EQ(conf.GetCount(), 105);
}

TEST_F(AgentRegConfTest, EventRecordsFromTheTable) {
    Deploy({{"pre-vpn-connect\\command", "/opt/run.sh"},
            {"pre-vpn-connect\\context", "admin"},
            {"pre-vpn-connect\\timeout", "15"},
            {"pre-vpn-connect\\file", "/opt/run.sh"},
            {"pre-vpn-connect\\checksum", "abc"},
            {"pre-vpn-connect\\error-msg", "failed"},
            {"post-vpn-connect\\command", "post"},
            {"post-vpn-connect\\context", "Admin"},
            {"hip-remediation-script\\success-msg", "ok"}});
    CAgentRegConf conf(nullptr, false);
    conf.LoadAll();
    EXPECT_EQ(conf.m_preVpnConnect.m_csName, "pre-vpn-connect");
    EXPECT_EQ(conf.m_hipRemediationScript.m_csName, "hip-remediation-script");

    CQorPortalCfgVpnEvent pre = getVpnEventParamFromList(&conf, "pre-vpn-connect");
    EXPECT_EQ(pre.m_csName, "pre-vpn-connect");
    EXPECT_EQ(pre.m_csCommand, "/opt/run.sh");
    EXPECT_EQ(pre.m_nContext, 1);
    EXPECT_EQ(pre.m_nTimeout, 15);
    EXPECT_EQ(pre.m_csFile, "/opt/run.sh");
    EXPECT_EQ(pre.m_csChecksum, "abc");
    EXPECT_EQ(pre.m_csErrorMsg, "failed");
    EXPECT_TRUE(pre.m_bDefined);

    CQorPortalCfgVpnEvent post = getVpnEventParamFromList(&conf, "post-vpn-connect");
    EXPECT_EQ(post.m_nContext, 0);
    EXPECT_EQ(post.m_nTimeout, 0) << "post-vpn-connect has no timeout setting";
    EXPECT_TRUE(post.m_bDefined);

    CQorPortalCfgVpnEvent hip = getVpnEventParamFromList(&conf, "hip-remediation-script");
    EXPECT_EQ(hip.m_csSuccessMsg, "ok");
    EXPECT_FALSE(hip.m_bDefined);

    EXPECT_EQ(getVpnEventParamFromList(&conf, nullptr).m_csName, "invalid-vpn-event-name");
    EXPECT_FALSE(getVpnEventParamFromList(&conf, "other").m_bDefined);
}

}  // namespace
