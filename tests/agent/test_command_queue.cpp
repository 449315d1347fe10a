// The command queue and the sender pass: order, retries, drops, the no-reply
// and stop handling, the FIPS gate and the sender thread's wake-ups.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "QorMSAgent.h"
#include "qor_test_sanitizer.h"
#include "qor_test_wait.h"
#include "test_request_fixture.h"

namespace {

std::string Req(const char *type) {
    return std::string("<request><type>") + type + "</type></request>";
}

using CommandQueue = RequestFixture;

TEST_F(CommandQueue, PriorityGoesNextOthersInOrder) {
    command.addCommand(Req("R1").c_str(), false);
    command.addCommand(Req("R2").c_str(), false);
    command.addCommand(Req("R3").c_str(), true);
    command.addCommand(Req("R4").c_str(), true);
    command.addCommand("", true);
    command.addCommand(nullptr, false);
    EXPECT_EQ(command.GetQueueSize(), 4u);
    command.Drain();
    EXPECT_EQ(command.sent, (std::vector<std::string>{Req("R4"), Req("R3"), Req("R1"), Req("R2")}));
}

// Password changes go out in the order given, before the others; a later
// priority request still goes out first.
TEST_F(CommandQueue, PasswordChangesKeepTheirOrder) {
    command.addCommand(Req("R1").c_str(), false);
    command.QueueText(Req("C1").c_str(), true, QorRequestKind::PasswordChange, 1);
    command.QueueText(Req("C2").c_str(), true, QorRequestKind::PasswordChange, 2);
    command.QueueText(Req("C3").c_str(), true, QorRequestKind::PasswordChange, 3);
    command.addCommand(Req("P").c_str(), true);
    command.Drain();
    EXPECT_EQ(command.sent, (std::vector<std::string>{Req("P"), Req("C1"), Req("C2"), Req("C3"), Req("R1")}));
}

TEST_F(CommandQueue, FailedSendIsRetriedFirstAndUnsendableIsDropped) {
    command.addCommand(Req("A").c_str(), false);
    command.addCommand(Req("B").c_str(), false);
    command.addCommand(Req("C").c_str(), false);
    command.script = {QorSendResult::Retry, QorSendResult::Sent, QorSendResult::Drop};
    // A fails and goes back to the back, so it is the next to go out; B can
    // never be sent and is dropped.
    command.Drain();
    EXPECT_EQ(command.sent, (std::vector<std::string>{Req("A"), Req("A"), Req("B"), Req("C")}));
    EXPECT_EQ(command.GetQueueSize(), 0u);

    // A request that cannot be sent does not block the ones behind it.
    command.sent.clear();
    command.addCommand(Req("X").c_str(), false);
    command.addCommand(Req("Y").c_str(), false);
    command.script = {QorSendResult::Drop};
    command.Drain();
    EXPECT_EQ(command.sent, (std::vector<std::string>{Req("X"), Req("Y")}));
}

TEST_F(CommandQueue, NoReplyRequests) {
    struct Case {
        const char *text;
        bool expectsReply;
    } cases[] = {
        {"<request><type>stop</type></request>", false},
        {"<request><type>disable</type><pwd>x</pwd></request>", false},
        {"<request><type>setdebug</type><debuglevel>5</debuglevel></request>", false},
        {"<request><type>status</type></request>", true},
    };
    for (const Case &c : cases) {
        command.replyExpected.clear();
        command.addCommand(c.text, true);
        command.Drain();
        ASSERT_EQ(command.replyExpected.size(), 1u);
        EXPECT_EQ(command.replyExpected[0], c.expectsReply) << c.text;
    }
}

TEST_F(CommandQueue, SwitchOffEmptiesTheQueueOnceSent) {
    command.SetSwitchedOff(true);
    command.addCommand(Req("later").c_str(), false);
    command.SendSwitchOffMessage("u", "1");
    command.addCommand(Req("first").c_str(), true);
    EXPECT_TRUE(command.SendNextCommand());  // "first"
    EXPECT_TRUE(command.SendNextCommand());  // "later"
    EXPECT_TRUE(command.SendNextCommand());  // switch-off
    EXPECT_TRUE(command.IsSwitchOffSent());
    EXPECT_EQ(command.GetQueueSize(), 0u);
}

// Once the agent has taken a stop, the sign-ins its builders queued are not
// sent, whatever other requests carry in their text. In a child process: the
// stop stays taken for the rest of the process.
TEST_F(CommandQueue, AStopDropsTheQueuedSignInsOnly) {
    const std::string carrier =
        "<request><type>invalid-gateway-credential</type><saml><type>portal</type></saml></request>";
    const std::vector<std::string> others = {carrier, Req("status")};
    config().m_csPortal = "portal.example.test";
    EXPECT_EXIT(
        {
            (void)command.SendPortalMessage("portal.example.test", true, "u", "pw", false);
            (void)command.sendPortalInfoEx("u", "pw", false);
            const bool bothQueued = command.GetQueueSize() == 2;
            command.addCommand(carrier.c_str(), false);
            command.addCommand(Req("status").c_str(), false);
            sig_handler(SIGTERM);
            command.Drain();
            const bool onlyOthers = bothQueued && command.sent == others && command.GetQueueSize() == 0;
            fprintf(stderr, "sent %zu requests\n", command.sent.size());
            _exit(onlyOthers ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(CommandQueue, DisableWhileStoppingEndsTheSender) {
    command.stopCommandQueue();
    EXPECT_TRUE(command.IsStopping());
    command.addCommand(Req("stop").c_str(), true);
    EXPECT_TRUE(command.SendNextCommand());
    EXPECT_TRUE(command.IsStopSent());
    command.addCommand(Req("status").c_str(), false);
    command.addCommand(Req("disable").c_str(), true);
    EXPECT_FALSE(command.SendNextCommand());
    EXPECT_EQ(command.GetQueueSize(), 1u);
}

TEST_F(CommandQueue, FipsGate) {
    config().m_bFipsCcMode = true;
    // The clear failure notice passes the gate even when FIPS failed.
    config().m_nFipsInitStatus = 2;
    command.addCommand("<request><type>hello</type><x>qor-fips-initialization-failed</x></request>", true);
    EXPECT_TRUE(command.SendNextCommand());
    EXPECT_EQ(command.sent.size(), 1u);
    // Any other request ends the sender and is not sent.
    command.addCommand(Req("status").c_str(), true);
    EXPECT_FALSE(command.SendNextCommand());
    EXPECT_EQ(command.sent.size(), 1u);
    EXPECT_EQ(command.GetQueueSize(), 0u);

    // The machine-wide "fips-cc-mode-failed" closes it too.
    config().m_nFipsInitStatus = 1;
    command.addCommand(Req("status").c_str(), true);
    EXPECT_TRUE(command.SendNextCommand());
    SeedSystem("Settings", {{"fips-cc-mode-failed", "yes"}});
    command.addCommand(Req("status").c_str(), true);
    EXPECT_FALSE(command.SendNextCommand());
    EXPECT_EQ(command.sent.size(), 2u);
    // Without FIPS-CC mode the gate is open.
    config().m_bFipsCcMode = false;
    command.addCommand(Req("status").c_str(), true);
    EXPECT_TRUE(command.SendNextCommand());
    EXPECT_EQ(command.sent.size(), 3u);
}

bool WaitFor(const std::function<bool()> &done, int ms) {
    return qortest::PollUntil(ms, done, 2);
}

TEST_F(CommandQueue, SenderTakesOnePerWakeUpAndWakesOnSignal) {
    using std::chrono::milliseconds;
    const int deadline = QOR_TEST_SANITIZED ? 20000 : 10000;
    command.addCommand(Req("one").c_str(), false);
    command.addCommand(Req("two").c_str(), false);
    command.startCommandQueue();
    ASSERT_TRUE(command.IsStarted());
    ASSERT_TRUE(WaitFor([&] { return command.SentCount() >= 2; }, deadline));
    EXPECT_GE(command.SentAt(1) - command.SentAt(0), milliseconds(350));

    // Unsignalled, the sender's next send comes a full 500 ms wait after its
    // last one: a send sooner than that after a signal shows the signal woke
    // it. A round whose signal came too late (a loaded machine) shows
    // nothing, so a few rounds are allowed.
    bool woken = false;
    for (size_t round = 2; round < 7 && !woken; ++round) {
        command.addCommand(Req("next").c_str(), false);
        command.SignalCommandEvent();
        ASSERT_TRUE(WaitFor([&] { return command.SentCount() > round; }, deadline));
        woken = command.SentAt(round) - command.SentAt(round - 1) < milliseconds(450);
    }
    EXPECT_TRUE(woken) << "no send came before the sender's wait ran out";
    command.stopCommandQueue();
}

TEST(CommandSender, CannotRunWithoutClient) {
    EXPECT_EQ(CQorCommand::CommandProc(nullptr), -1);
    CQorCommand command;
    EXPECT_EQ(CQorCommand::CommandProc(&command), -1);
}

}  // namespace
