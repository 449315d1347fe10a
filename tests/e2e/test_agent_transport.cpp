// Transport faults on the service link, played by the stand-in's script: frames
// that must still be dispatched, and faults that close the link, after which the
// socket monitor reconnects (3 s cycle) and the new link works.
#include <string>

#include <gtest/gtest.h>

#include "agent_sandbox.h"

namespace {

using e2e::AgentSandbox;

const std::string kConnecting =
    "<response><type>status</type><status>Connecting</status><portal-status>Connected</portal-status>"
    "<state>Connecting...</state></response>";
const std::string kConnected =
    "<response><type>status</type><status>Connected</status><portal-status>Connected</portal-status>"
    "<state>Connected</state></response>";

enum class Outcome { kDispatched, kReconnected };

struct FaultCase {
    const char *name;
    std::string script;  // played after the first portal request
    Outcome outcome;
    const char *logLine;  // what the agent logs for it ("" for nothing special)
};

std::ostream &operator<<(std::ostream &os, const FaultCase &c) {
    return os << c.name;
}

const FaultCase kCases[] = {
    {"split_in_three", "split 3\nsend " + kConnected + "\n", Outcome::kDispatched, ""},
    {"two_frames_in_one_write", "pair\nsend " + kConnecting + "\nsend " + kConnected + "\n",
     Outcome::kDispatched, "Current status is changed to 1."},
    {"fips_notice_in_clear", "fips-notice\nsend " + kConnected + "\n", Outcome::kDispatched,
     "Received: QOR_MSG_FIPS_INITIALIZATION_STATUS"},
    // The cut field is kept for the next read; the next frame's bytes cannot complete it.
    {"trailing_short_length", "short-length\nsend " + kConnecting + "\nsleep 300\nsend " + kConnecting + "\n",
     Outcome::kReconnected, "bad frame length field"},
    {"length_letters", "bad-length abc\nsend " + kConnecting + "\n", Outcome::kReconnected,
     "VqS socket closed!"},
    {"length_zero", "bad-length 0\nsend " + kConnecting + "\n", Outcome::kReconnected, "VqS socket closed!"},
    {"length_negative", "bad-length -32\nsend " + kConnecting + "\n", Outcome::kReconnected,
     "VqS socket closed!"},
    {"length_too_large", "bad-length 999999999999999\nsend " + kConnecting + "\n", Outcome::kReconnected,
     "VqS socket closed!"},
    {"garbage_payload", "garbage-payload\nsend " + kConnecting + "\n", Outcome::kReconnected,
     "decrypting data failed"},
    {"service_drops_link", "drop\n", Outcome::kReconnected, "Closing socket."},
};

class AgentTransport : public AgentSandbox, public ::testing::WithParamInterface<FaultCase> {
protected:
    // Connections the stand-in accepted so far.
    int Connections() const {
        return e2e::CountOf(e2e::ReadFile(m_root + "/service.log"), "agent connected");
    }
};

TEST_P(AgentTransport, FaultEndsAsSpecified) {
    const FaultCase &c = GetParam();
    std::string script = "wait-connect\nsleep 300\n" + c.script;
    // After a closed link: notice the close, take the new connection, show it works.
    if (c.outcome == Outcome::kReconnected)
        script += "sleep 1000\nwait-connect 8000\nsleep 300\nsend " + kConnected + "\n";
    SeedCredential("alice", "pw");
    StartService(script);
    StartAgent();
    ASSERT_TRUE(e2e::PollUntil(8000, [&] { return Connections() >= 1; })) << "agent never connected";

    if (c.outcome == Outcome::kReconnected) {
        // Monitor cycle of 3 s plus the connect: well within 6 s.
        EXPECT_TRUE(e2e::PollUntil(6000, [&] { return Connections() >= 2; })) << "no reconnection";
    }
    EXPECT_TRUE(WaitAgentLog("Current status is changed to 3.")) << "the link does not work";
    if (*c.logLine) {
        EXPECT_TRUE(WaitAgentLog(c.logLine, 3000)) << "missing log line: " << c.logLine;
    }
    if (c.outcome != Outcome::kReconnected) {
        // Longer than a monitor cycle: a closed link would have been made again.
        std::this_thread::sleep_for(std::chrono::milliseconds(4000));
        EXPECT_EQ(Connections(), 1) << "the link was closed and reconnected";
        EXPECT_EQ(AgentLog().find("VqS socket closed!"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, AgentTransport, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase> &i) {
                             return std::string(i.param.name);
                         });

}  // namespace
