// The command queue and the sender pass: order, retries, drops, the no-reply
// and stop handling, the FIPS gate and the sender thread's wake-ups.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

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
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

TEST_F(CommandQueue, SenderTakesOnePerWakeUpAndWakesOnSignal) {
    command.addCommand(Req("one").c_str(), false);
    command.addCommand(Req("two").c_str(), false);
    command.startCommandQueue();
    ASSERT_TRUE(command.IsStarted());
    ASSERT_TRUE(WaitFor([&] { return command.SentCount() >= 1; }, 2000));
    auto first = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([&] { return command.SentCount() >= 2; }, 2000));
    auto gap = std::chrono::steady_clock::now() - first;
    EXPECT_GE(gap, std::chrono::milliseconds(350));

    // Let the sender settle into its next wait, then a service message wakes it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    command.addCommand(Req("three").c_str(), false);
    auto queued = std::chrono::steady_clock::now();
    command.SignalCommandEvent();
    ASSERT_TRUE(WaitFor([&] { return command.SentCount() >= 3; }, 2000));
    EXPECT_LT(std::chrono::steady_clock::now() - queued, std::chrono::milliseconds(300));
    command.stopCommandQueue();
}

TEST(CommandSender, CannotRunWithoutClient) {
    EXPECT_EQ(CQorCommand::CommandProc(nullptr), -1);
    CQorCommand command;
    EXPECT_EQ(CQorCommand::CommandProc(&command), -1);
}

}  // namespace
