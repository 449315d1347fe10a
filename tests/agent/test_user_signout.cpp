// The sign-out check of the login user against a fixture login-records file
// and a recording stand-in for loginctl: a live record ends the check, a
// dead or pid-less record does not, loginctl's "State=active" line (any case)
// keeps the user signed in, and a program that cannot run is no sign-out.
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include <utmp.h>

#include <gtest/gtest.h>

#include "QorClientLinux.h"
#include "qor_debug.h"
#include "qor_test_sandbox.h"

namespace {

struct Record {
    short type;
    pid_t pid;
    const char *user;
};

struct Case {
    const char *name;
    const char *user;
    std::vector<Record> records;  // empty: no records file at all
    const char *state;            // loginctl's State line; null: no program
    bool signedOut;
    bool loginctlRun;
    const char *logLine;  // expected in the log, or null
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

class UserSignoutTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { ASSERT_TRUE(sandbox_.ok()); }

    std::string WriteRecords(const std::vector<Record> &records) {
        const std::string path = sandbox_.path("utmp");
        std::string bytes;
        for (const Record &r : records) {
            struct utmp u = {};
            u.ut_type = r.type;
            u.ut_pid = r.pid;
            strncpy(u.ut_user, r.user, sizeof(u.ut_user));  // full field, no NUL
            bytes.append(reinterpret_cast<const char *>(&u), sizeof(u));
        }
        bytes.append("cut", 3);  // a short last record is ignored
        EXPECT_TRUE(qortest::WriteFile(path, bytes));
        return path;
    }
    // A loginctl stand-in that records its arguments, one per line.
    std::string WriteLoginctl(const char *state) {
        const std::string path = sandbox_.path("loginctl");
        const std::string script = "#!/bin/sh\nfor a; do printf '[%s]\\n' \"$a\"; done > '" + ArgsPath() +
                                   "'\nprintf 'UID=1000\\nName=someone\\n'\nprintf '" + state +
                                   "\\n'\nprintf 'Linger=no\\n'\n";
        EXPECT_TRUE(qortest::WriteFile(path, script));
        EXPECT_EQ(chmod(path.c_str(), 0700), 0);
        return path;
    }
    std::string ArgsPath() { return sandbox_.path("args"); }

    qortest::Sandbox sandbox_{"qor_signout"};
};

TEST_P(UserSignoutTest, Decides) {
    const Case &c = GetParam();
    const std::string records = c.records.empty() ? sandbox_.path("no-utmp") : WriteRecords(c.records);
    const std::string program = c.state ? WriteLoginctl(c.state) : sandbox_.path("no-loginctl");

    const int32_t level = g_qor_log_level;
    g_qor_log_level = QOR_LOG_DEBUG;
    ::testing::internal::CaptureStderr();
    const bool out = qor_user_signed_out(c.user, records.c_str(), program.c_str());
    const std::string logged = ::testing::internal::GetCapturedStderr();
    g_qor_log_level = level;

    EXPECT_EQ(out, c.signedOut);
    const std::string args = qortest::ReadFile(ArgsPath());
    if (c.loginctlRun)
        EXPECT_EQ(args, std::string("[show-user]\n[") + c.user + "]\n");
    else
        EXPECT_EQ(args, "");
    if (c.logLine) {
        // Level 4 for the sign-out, level 2 for a program that cannot run.
        const size_t at = logged.find(c.logLine);
        ASSERT_NE(at, std::string::npos) << logged;
        const size_t start = logged.rfind('\n', at);
        const size_t begin = start == std::string::npos ? 0 : start + 1;
        const std::string head = logged.substr(begin, at - begin);
        EXPECT_NE(head.find(c.signedOut ? "Info" : "Error"), std::string::npos) << head;
    }
    if (!c.signedOut) {
        EXPECT_EQ(logged.find("Cannot find active login user"), std::string::npos) << logged;
    }
}

// A user name as long as the whole record field (no terminating NUL there).
const char kLongUser[] = "abcdefghijklmnopqrstuvwxyz012345";
static_assert(sizeof(kLongUser) - 1 == UT_NAMESIZE, "fills ut_user");

INSTANTIATE_TEST_SUITE_P(
    Records, UserSignoutTest,
    ::testing::Values(
        Case{"logged_in_other_case",
             "alice",
             {{USER_PROCESS, 0, "bob"}, {USER_PROCESS, 4242, "ALICE"}},
             "State=closing",
             false,
             false,
             nullptr},
        Case{"logged_in_full_field",
             kLongUser,
             {{USER_PROCESS, 77, kLongUser}},
             "State=closing",
             false,
             false,
             nullptr},
        Case{"dead_and_pidless_records_then_active",
             "alice",
             {{DEAD_PROCESS, 4242, "alice"}, {USER_PROCESS, 0, "alice"}, {LOGIN_PROCESS, 9, "alicex"}},
             "State=active",
             false,
             true,
             nullptr},
        Case{"no_records_file_active_any_case", "alice", {}, "STATE=Active", false, true, nullptr},
        Case{"neither",
             "alice",
             {{USER_PROCESS, 12, "bob"}},
             "State=online",
             true,
             true,
             "Cannot find active login user alice.\n"},
        Case{"active_as_a_longer_line",
             "alice",
             {{USER_PROCESS, 12, "bob"}},
             "State=active since",
             true,
             true,
             "Cannot find active login user alice.\n"},
        Case{"shell_text_is_one_argument",
             "a b;touch x$(id)",
             {},
             "State=closing",
             true,
             true,
             "Cannot find active login user a b;touch x$(id).\n"},
        Case{"loginctl_missing",
             "alice",
             {{USER_PROCESS, 12, "bob"}},
             nullptr,
             false,
             false,
             "Cannot run user check command.\n"},
        Case{"empty_user", "", {{USER_PROCESS, 12, ""}}, "State=online", false, false, nullptr}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

TEST(UserSignout, MemberUsesTheSystemSources) {
    // A client without a login user is never signed out, whatever the system says.
    CQorClientLinux client;
    EXPECT_FALSE(client.IsMyUserSignout());
}

}  // namespace
