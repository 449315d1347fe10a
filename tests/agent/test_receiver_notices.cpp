// HIP reports, FIPS status, report progress, notices and the Linux overrides.
#include "test_receiver_fixture.h"

TEST_F(ReceiverTest, HipReportOfStatusMessage) {
    EXPECT_EQ(Send("<type>status</type><hip-report name=\"a\"><x>1</x></hip-report>"
                   "<hip-report name=\"b\"></hip-report>"),
              (Replies{"hip-report", "status"}));
    EXPECT_EQ(Str(client_->GetConfigMgr()->GetHipReport()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hip-report name=\"a\"><x>1</x></hip-report>");
    Receiver()->ProcessHipReport("<hip-report name=\"c\"><open>");
    EXPECT_EQ(Str(client_->GetConfigMgr()->GetHipReport()), "<hip-report name=\"c\"><open>");
}

TEST_F(ReceiverTest, FipsReportAndDiagnosticResults) {
    Send(
        "<type>qor-fips-initialization-status</type>"
        "<qor-fips-initialization-status>SUCCESSFUL</qor-fips-initialization-status>");
    EXPECT_EQ(Config()->m_nFipsInitStatus, 1);
    struct Case {
        const char *type;
        const char *status;
        int expected;
    } cases[] = {
        {"report-issue", "1", 1},      {"report-issue", "2", 1},  // "2" leaves it
        {"diagnostic-result", "2", 1}, {"diagnostic-result", "1", 2},
        {"report-issue", "", 255},     {"diagnostic-result", "-1", -1},
    };
    for (const Case &c : cases) {
        bool report = Str(c.type) == "report-issue";
        std::string body = Str("<type>") + c.type + "</type>";
        if (c.status[0])
            body += Str(report ? "<report-status>" : "<diag-status>") + c.status +
                    (report ? "</report-status>" : "</diag-status>");
        body += report ? "<report-progress>x5</report-progress>" : "<diag-progress>40%</diag-progress>";
        Send(body);
        EXPECT_EQ(Config()->m_nReportStatus, c.expected) << c.type << " " << c.status;
        EXPECT_EQ(Config()->m_nReportProgress, report ? 0 : 40) << c.type;
    }
}

TEST_F(ReceiverTest, NoticesAndResults) {
    Send(
        "<type>dem-install-completed</type><dem-agent-msg>installed</dem-agent-msg>"
        "<dem-agent-version>1.2</dem-agent-version><dem-portal-admin-enabled>YES</dem-portal-admin-enabled>");
    EXPECT_EQ(Str(Config()->m_csDemAgentMsg), "installed");
    EXPECT_TRUE(Config()->m_bDemPortalAdminEnabled);
    Send("<type>dem-enable</type>");
    EXPECT_EQ(Str(Config()->m_csDemAgentMsg), "installed");
    Send("<type>gateway-failed</type><GatewayName>gw</GatewayName><GatewayError>down</GatewayError>");
    EXPECT_EQ(Str(Config()->m_csFailedGatewayError), "down");
    EXPECT_EQ(client_->GetGatewayChoice(), 1);
    Send("<type>disconnect</type><state>Disconnected</state>");
    EXPECT_EQ(Stat(QOR_STATS_STATE), "Disconnected");
    Send("<type>checkupdate</type><version>7.0 \n</version>");
    EXPECT_EQ(Stat(QOR_STATS_VERSION), "7.0");
    Send("<type>impersonate-fail-over-act</type><action>logout</action>");
    EXPECT_EQ(Str(Config()->m_csFailoverAction), "logout");
    Send(
        "<type>switch-on-rename-grace-period</type>"
        "<user_switch_rename_expire_time_t>99</user_switch_rename_expire_time_t>");
    EXPECT_EQ(Str(Config()->m_csRenameExpireTime), "99");
}

TEST_F(ReceiverTest, LinuxOverrides) {
    struct Case {
        const char *source;
        bool cli;
    } cases[] = {{"store-cli", true}, {"IMPORT-CLI", true}, {"GUI", false}, {"", false}};
    Send("<type>import-certificate</type><status>imported</status><error>e1</error>");
    for (const Case &c : cases) {
        EXPECT_EQ(Send(Str("<type>import-certificate</type><client-cert-source>") + c.source +
                       "</client-cert-source>"),
                  Replies{"import-certificate"});
        EXPECT_EQ(Receiver()->IsImportFromCli(), c.cli) << c.source;
        EXPECT_EQ(Str(Receiver()->GetClientCertSource()), c.source);
    }
    EXPECT_EQ(Stat(QOR_STATS_IMPORT_CERT_STATUS), "imported");  // empty status keeps it
    EXPECT_EQ(Stat(QOR_STATS_ERROR), "");                       // the error is always replaced

    EXPECT_EQ(
        Send("<type>lock-down-notification</type><captive-portal-detection-msg>Log in"
             "</captive-portal-detection-msg><captive-portal-login-url>http://l</captive-portal-login-url>"),
        Replies{"lock-down-notification"});
    EXPECT_EQ(Str(client_->GetConfigMgr()->m_csCaptivePortalMsg), "Log in");
    EXPECT_EQ(Str(client_->GetConfigMgr()->m_csCaptivePortalLoginUrl), "http://l");
    Send("<type>lock-down-notification</type>");
    EXPECT_EQ(Str(client_->GetConfigMgr()->m_csCaptivePortalMsg), "");
}
