// Sign-in URLs in the agent's log lines: the approval URL of an MFA notice and
// the browser launcher's URL keep scheme, host and path only.
#include <cstdlib>
#include <string>

#include <sys/stat.h>

#include "QorDefaultBrowserLinux.h"
#include "qor_debug.h"
#include "test_receiver_fixture.h"

namespace {

const char kUrl[] = "https://approver:pw123@idp.example:8443/approve/req?token=ONE-TIME-77#frag-secret";
const char kScrubbed[] = "https://idp.example:8443/approve/req";

// Runs f with the debug level on and returns what it logged.
template <typename F>
std::string Logged(F f) {
    const int32_t level = g_qor_log_level;
    g_qor_log_level = QOR_LOG_DEBUG;
    ::testing::internal::CaptureStderr();
    f();
    std::string text = ::testing::internal::GetCapturedStderr();
    g_qor_log_level = level;
    return text;
}

// The log records that hold marker, each from its start to the next record.
std::string Records(const std::string &logged, const char *marker) {
    std::string out;
    for (size_t at = logged.find(marker); at != std::string::npos; at = logged.find(marker, at + 1)) {
        size_t start = logged.rfind("\nP", at);
        start = start == std::string::npos ? 0 : start + 1;
        size_t end = logged.find("\nP", at);
        out += logged.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
    }
    return out;
}

void ExpectScrubbed(const std::string &logged) {
    EXPECT_NE(logged.find(kScrubbed), std::string::npos) << logged;
    for (const char *part : {"ONE-TIME-77", "frag-secret", "pw123", "approver"})
        EXPECT_EQ(logged.find(part), std::string::npos) << part << " in\n" << logged;
}

using UrlLogs = ReceiverTest;

TEST_F(UrlLogs, MfaApprovalUrl) {
    std::string logged = Logged([&] {
        EXPECT_EQ(
            Send(std::string(
                     "<type>mfa-notification</type><mfa-notification-msg>Approve</mfa-notification-msg>"
                     "<mfa-auth-url>") +
                 "https://approver:pw123@idp.example:8443/approve/req?token=ONE-TIME-77&amp;x=1#frag-secret" +
                 "</mfa-auth-url>"),
            Replies{"mfa-notification"});
    });
    // The whole-message copies of the parser are masked elsewhere; here the
    // receiver's own lines.
    ExpectScrubbed(Records(logged, "HandleMFANotification"));
    // Only the log copy is shortened.
    EXPECT_EQ(Str(client_->GetConfigMgr()->m_csMfaAuthUrl),
              "https://approver:pw123@idp.example:8443/approve/req?token=ONE-TIME-77&x=1#frag-secret");
}

TEST_F(UrlLogs, BrowserLaunchUrl) {
    // No xdg-open on PATH: the launch fails and logs its target.
    const std::string empty = root_ + "/no-bin";
    ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
    const char *path = getenv("PATH");
    const std::string oldPath = path ? path : "";
    setenv("PATH", empty.c_str(), 1);
    std::string logged = Logged([] {
        CQorDefaultBrowserLinux launcher;
        launcher.start("REDIRECT", kUrl);
    });
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_NE(logged.find("cmd = xdg-open https://idp.example:8443/approve/req\n"), std::string::npos)
        << logged;
    ExpectScrubbed(Records(logged, "CQorDefaultBrowserLinux::start"));
}

}  // namespace
