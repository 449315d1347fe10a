// Request intake: each request type reaches its handler, the source check by
// `uid` with its reject reply, unparsable texts refused without their content
// in the log, and the parser lock serialising the entry threads.
#include <atomic>
#include <chrono>
#include <thread>

#include "qor_test_wait.h"
#include "test_parser_trace.h"

// Sends request texts to the parser and reads two records: the parser's trace for handlers that
// ran, and the client's relayed list for replies. An accepted request shows up as a handler entry,
// while one refused for its source leaves the trace empty and, with no GUI connected, one reject
// in the relayed list. Request() clears the trace but not the relayed list, so a test that counts
// replies over several requests has to clear that itself. The last test replaces the parser with a
// slow one and enters it from two threads at once.
TEST_F(ParserTraceTest, EachRequestTypeReachesItsHandler) {
    const struct {
        const char *type;
        // The ":held" suffix demands that the hold flag was already set when the handler started.
        // The three report and diagnostic types share one handler, so the trace cannot tell them
        // apart.
        Trace expected;
    } cases[] = {
        {"connect", {"handleVqiConnect"}},
        {"disconnect", {"handleVqiDisconnect"}},
        {"disable", {"handleVqiDisable"}},
        {"rediscovery", {"handleVqiRediscovery"}},
        {"resubmit", {"handleVqiResubmit"}},
        {"set", {"handleVqiSet"}},
        {"show", {"handleVqiShow"}},
        {"clear", {"handleVqiClear"}},
        {"challenge", {"handleVqiChallenge"}},
        {"import-certificate", {"handleVqiImportCert"}},
        {"collect-log", {}},
        {"saml-pre-login", {"handleVqiSamlPrelogin"}},
        {"change-password", {"handleVqiChangePassword"}},
        {"cancel", {"handleVqiCancel"}},
        {"retrieve-last", {"handleVqiRetrieveLast"}},
        {"retrieve-last-state", {"handleVqiRetrieveLastState"}},
        {"set-preferred-gateway", {"handleVqiSetPreferredGateway"}},
        {"cli-disconnect", {"handleVqiCliDisconnect"}},
        {"refresh-configuration", {"handleRefreshConfiguration"}},
        {"set_config", {"handleSetSslOnlySelection"}},
        {"get_config", {"handleGetSslOnlySelection:held"}},
        {"launch-ui", {"handleLaunchUI"}},
        {"fed-mandate-accept", {"handleFedMandateAccept"}},
        {"report-issue", {"handleVqiReportDiag"}},
        {"start-diagnostic", {"handleVqiReportDiag"}},
        {"cancel-diagnostic", {"handleVqiReportDiag"}},
        {"allow-extend-session", {"handleVqiUserExtension"}},
        {"saml-logout", {}},  // sent by the GUI, answered with nothing
        {"Connect", {}},      // types compare case-sensitively
        {"", {}},
    };
    // Each row carries the right uid, so an empty trace is due to the type and not to the source
    // check.
    for (const auto &c : cases)
        EXPECT_EQ(Request(std::string("<type>") + c.type + "</type>" + OwnUid()), c.expected) << c.type;
    // One check after the loop is enough because the list is not cleared between rows: a reject
    // sent for an earlier row would still be in it.
    EXPECT_TRUE(client_->relayed.empty());
}

TEST_F(ParserTraceTest, MissingTypeOrEmptyTextIsDropped) {
    // The uid is correct here, so the missing type alone is the reason to drop the request.
    EXPECT_TRUE(Request(OwnUid()).empty());
    // Called directly because Request() wraps its argument in a request element and so can pass
    // neither a null pointer nor an empty text.
    parser_->handleUIData(nullptr);
    parser_->handleUIData("");
    EXPECT_TRUE(parser_->trace.empty());
    EXPECT_TRUE(client_->relayed.empty());
}

TEST_F(ParserTraceTest, ForgedOrMissingUidIsRefusedWithRejectWhenNoGui) {
    const std::string other = std::to_string(getuid() + 1);
    const std::string own = std::to_string(getuid());
    // Near misses of the right uid. If it is 1000, these are a missing element, 1001, an empty
    // value, 1000x, 10000 and -1000. A comparison of the prefix alone, or a number parser that
    // stops at the first non-digit, would let 1000x through.
    const std::string uids[] = {"",
                                "<uid>" + other + "</uid>",
                                "<uid></uid>",
                                "<uid>" + own + "x</uid>",
                                "<uid>" + own + "0</uid>",
                                "<uid>-" + own + "</uid>"};
    for (const std::string &uid : uids) {
        // Without this the size check below would count the replies of the earlier rows too.
        client_->relayed.clear();
        EXPECT_TRUE(Request("<type>connect</type>" + uid).empty()) << uid;
        // An assertion that ends the test, because the next lines read element 0.
        ASSERT_EQ(client_->relayed.size(), 1u) << uid;
        EXPECT_EQ(client_->relayed[0].first, "connect");
        const std::string &text = client_->relayed[0].second;
        // rfind with position 0 can match only at the start, so this tests a prefix. The user name
        // that follows is left out because it depends on the account running the test.
        EXPECT_EQ(text.rfind("<response><type>connect</type><reject>Corvane is running for user ", 0), 0u)
            << text;
        EXPECT_NE(text.find(".\nPlease logout and and login back as the intended user to use the agent."
                            "</reject></response>"),
                  std::string::npos)
            << text;
    }
}

TEST_F(ParserTraceTest, RejectEscapesTheRequestTypeOnce) {
    // The uid "x" forces a refusal. The type is decoded to a&b for the relay and must be escaped
    // again in the reply text: left plain it would break the XML, escaped twice it would read
    // a&amp;amp;b.
    EXPECT_TRUE(Request("<type>a&amp;b</type><uid>x</uid>").empty());
    ASSERT_EQ(client_->relayed.size(), 1u);
    EXPECT_EQ(client_->relayed[0].first, "a&b");
    EXPECT_EQ(client_->relayed[0].second.rfind("<response><type>a&amp;b</type><reject>", 0), 0u);
}

TEST_F(ParserTraceTest, RefusedRequestGetsNoReplyWhileGuiConnected) {
    client_->SetGuiConnected(true);
    // The same kind of wrong uid as in the test without a GUI, so the connected flag alone
    // accounts for the missing reject.
    EXPECT_TRUE(Request("<type>show</type><uid>" + std::to_string(getuid() + 1) + "</uid>").empty());
    EXPECT_TRUE(client_->relayed.empty());
    client_->SetGuiConnected(false);
}

// A request from another user's process is refused whatever its uid, as a
// wrong uid is: the reject reply without a GUI, nothing with one; the next
// request of the agent's user is served again.
TEST_F(ParserTraceTest, RequestOfAnotherUsersProcessIsRefusedAsAWrongUid) {
    // The uid in the text is the right one, so the refusal below can come only from the entry
    // point that is used.
    const std::string text = "<request><type>show</type>" + OwnUid() + "<content>status</content></request>";
    for (const bool gui : {false, true}) {
        SCOPED_TRACE(gui ? "GUI connected" : "no GUI");
        client_->SetGuiConnected(gui);
        client_->relayed.clear();
        parser_->trace.clear();
        parser_->handleUIDataOfOtherUser(text.c_str());
        EXPECT_TRUE(parser_->trace.empty());
        if (gui) {
            EXPECT_TRUE(client_->relayed.empty());
        } else {
            ASSERT_EQ(client_->relayed.size(), 1u);
            EXPECT_EQ(client_->relayed[0].first, "show");
            EXPECT_EQ(client_->relayed[0].second.rfind(
                          "<response><type>show</type><reject>Corvane is running for user ", 0),
                      0u)
                << client_->relayed[0].second;
        }
        // The mark must cover a single request. If it stayed set, the same text sent through the
        // ordinary entry next would be refused as well.
        EXPECT_FALSE(parser_->IsOtherUserRequest());
        parser_->handleUIData(text.c_str());
        EXPECT_EQ(parser_->trace, Trace{"handleVqiShow"});
    }
    client_->SetGuiConnected(false);
}

TEST_F(ParserTraceTest, UnparsableRequestIsRefusedAndNotLoggedInClear) {
    const int32_t level = g_qor_log_level.load();
    // Debug level, so that text logged only in detailed output is searched too.
    g_qor_log_level.store(QOR_LOG_DEBUG);
    // Three ways to fail: the request element is never closed, the password element is never
    // closed, and the text is no XML at all. The first has a valid uid, so the broken structure is
    // what stops it.
    const std::string texts[] = {
        "<request><type>connect</type>" + OwnUid() + "<password>Hunter2Secret</password>",
        "<request><type>connect</type><password>Hunter2Secret</request>",
        "Hunter2Secret",
    };
    for (const std::string &text : texts) {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        parser_->handleUIData(text.c_str());
        qor_debug_flush();
        const std::string out =
            testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_EQ(out.find("Hunter2Secret"), std::string::npos) << out;
        EXPECT_TRUE(parser_->trace.empty()) << text;
    }
    g_qor_log_level.store(level);
    // Unlike a wrong uid, a text that cannot be parsed gets no reject reply, even with no GUI
    // connected.
    EXPECT_TRUE(client_->relayed.empty());
}

// A handler running on one thread keeps a service message on another out.
class SlowParser : public TraceParser {
public:
    using TraceParser::TraceParser;
    // Stays busy a while after the service thread said it is about to come in.
    void handleVqiShow(ObjDB *) override {
        // Set before the wait, because the test thread holds back its service message until it
        // sees this flag.
        inside.store(true);
        (void)qortest::PollUntil(
            20000, [this] { return serviceComing.load(); }, 1);
        // serviceComing is raised just before the call into the parser, not inside it. The pause
        // gives that thread time to arrive while this handler is still running; without it the two
        // might never compete.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        inside.store(false);
    }
    void HandleHttpsRequest(ObjDB *) override {
        if (inside.load())
            overlapped.store(true);
    }
    // The flags are atomic because both threads use them while the handlers run.
    std::atomic<bool> inside{false};
    std::atomic<bool> serviceComing{false};
    std::atomic<bool> overlapped{false};
};

TEST_F(ParserTraceTest, ParserLockSerialisesRequestAndServiceThreads) {
    SlowParser slow(client_);
    client_->SetParser(&slow);
    slow.initInstance();
    const std::string request = "<request><type>show</type>" + OwnUid() + "</request>";
    std::thread ui([&] { slow.handleUIData(request.c_str()); });
    // A non-fatal check on purpose: returning here would destroy a thread that is still joinable,
    // which ends the whole program.
    EXPECT_TRUE(qortest::PollUntil(
        20000, [&] { return slow.inside.load(); }, 1));
    std::string message = "<response><type>https_request</type></response>";
    slow.serviceComing.store(true);
    slow.handleServiceData(message.data());
    // The thread uses slow and request by reference, so it must finish before they go out of scope
    // and before the result is read.
    ui.join();
    EXPECT_FALSE(slow.overlapped.load());
    // The fixture's parser goes back in before slow is destroyed; otherwise the client would keep
    // a pointer to a dead object into TearDown.
    client_->SetParser(parser_);
}
