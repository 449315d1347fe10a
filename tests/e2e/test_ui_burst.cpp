// A burst on the GUI link, end to end: qor-guiclient writes 300 requests in one
// go and closes the link after a few replies. What waited for that GUI is
// dropped, so a new GUI and the command line (qor-cli) are each answered
// within a second while the real agent runs against the stand-in service.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "agent_sandbox.h"
#include "qor_test_sanitizer.h"

namespace {

using e2e::AgentSandbox;
using e2e::PollUntil;
using e2e::ReadFile;

constexpr int kBurst = 300;
// Answered within a second; under the sanitizers, and beside the other suites
// that ctest runs at once, within three (the wedge this guards against lasted
// a minute).
constexpr long long kAnswerMs = QOR_TEST_SANITIZED ? 3000 : 1000;

class UiBurst : public AgentSandbox {
protected:
    std::string As() const { return std::to_string(m_uid) + ":" + std::to_string(m_gid); }
    // A request the parser answers at once, without the service.
    std::string ShowVersion() const {
        return "'<request><type>show</type><uid>" + std::to_string(m_uid) +
               "</uid><content>version</content></request>'";
    }
    // Runs a stand-in as the test user: its exit code, and its run time in *ms.
    int Run(const std::string &program, const std::string &args, const std::string &name,
            long long *ms = nullptr) {
        const std::string cmd = std::string(QOR_BINARY_DIR) + "/" + program + " --as " + As() + " " + args +
                                " >'" + m_root + "/" + name + ".out' 2>'" + m_root + "/" + name + ".err'";
        const auto start = std::chrono::steady_clock::now();
        const int st = system(cmd.c_str());
        if (ms)
            *ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                        start)
                      .count();
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    std::string Out(const std::string &name) const { return ReadFile(m_root + "/" + name + ".out"); }
};

TEST_F(UiBurst, NewGuiAndCommandLineAreAnsweredAtOnceAfterABurstFromAClosedGui) {
    SeedCredential("alice", "pw");
    StartService();
    StartAgent();
    ASSERT_TRUE(WaitAgentLog("SocketMonitor started.")) << "agent did not start";
    ASSERT_TRUE(PollUntil(8000, [&] { return Run("qor-guiclient", "--wait 100", "probe") == 0; }));
    ASSERT_TRUE(WaitAgentLog("message type from the service = hip")) << "the sign-in did not finish";

    std::string burst;
    for (int i = 0; i < kBurst; ++i)
        burst += " --send " + ShowVersion();
    // The GUI takes five replies (a second of spaced replies) and closes.
    ASSERT_EQ(Run("qor-guiclient", "--count 5 --wait 5000" + burst, "burst"), 0)
        << ReadFile(m_root + "/burst.err");
    EXPECT_EQ(e2e::CountOf(Out("burst"), "\n"), 5);

    long long cliMs = 0;
    EXPECT_EQ(Run("qor-cli", "--timeout 3000 show version", "cli", &cliMs), 0)
        << "the command line got no reply";
    EXPECT_NE(Out("cli").find("<type>version</type>"), std::string::npos) << Out("cli");
    EXPECT_LT(cliMs, kAnswerMs) << "the command line waited behind the closed GUI's replies";

    long long guiMs = 0;
    EXPECT_EQ(Run("qor-guiclient", "--count 1 --wait 3000 --send " + ShowVersion(), "next", &guiMs), 0);
    EXPECT_NE(Out("next").find("<type>version</type>"), std::string::npos) << "the new GUI got no reply";
    EXPECT_LT(guiMs, kAnswerMs) << "the new GUI waited behind the closed GUI's replies";
    // The burst's connection dropped the most (the log is written behind).
    const std::string dropLine = "the GUI connection closed, ";
    int dropped = 0;
    PollUntil(5000, [&] {
        const std::string log = AgentLog();
        for (size_t at = log.find(dropLine); at != std::string::npos; at = log.find(dropLine, at + 1))
            dropped = std::max(dropped, atoi(log.c_str() + at + dropLine.size()));
        return dropped > kBurst / 2;
    });
    EXPECT_GT(dropped, kBurst / 2) << "the closed GUI's replies were not dropped";
    std::cerr << "[ burst ] " << dropped << " replies dropped with the closed GUI; command line answered in "
              << cliMs << " ms, new GUI in " << guiMs << " ms\n";

    ASSERT_EQ(kill(m_agent, SIGTERM), 0);
    int status = 0;
    EXPECT_TRUE(WaitExit(m_agent, 10000, &status)) << "the agent did not stop";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "agent status " << status;
}

}  // namespace
