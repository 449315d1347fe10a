// Show, retrieve-last-state, set_config and set-preferred-gateway handlers,
// driven in process; queued requests and replies are checked as texts.
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "test_handlers_fixture.h"

namespace {

class ShowTest : public HandlerTest {
protected:
    std::vector<Reply> Run(const std::function<void(CQorVqIParser *, ObjDB *)> &handler,
                           const std::string &body) {
        ObjDB doc;
        Parse(doc, body);
        handler(parser_, &doc);
        return Relayed();
    }
};

TEST_F(ShowTest, ShowContents) {
    Config()->m_nSslOnlySelection = 1;
    Config()->m_bLocalSslEnabled = true;
    const struct {
        const char *content;
        const char *reply;
    } rows[] = {
        {"VERSION", "<response><type>version</type><version>1.2.0.5917</version></response>"},
        {"ssl-only", "<response><type>ssl-only</type><result>yes(Not allowed to change)</result></response>"},
        {"launch-ui", "<response><type>start-gui</type></response>"},
        {"unknown", "<response></response>"},
        {"", "<response></response>"},
    };
    for (const auto &row : rows) {
        auto replies = Run(&CQorVqIParser::handleVqiShow,
                           std::string("<type>show</type><content>") + row.content + "</content>");
        ASSERT_EQ(replies.size(), 1u) << row.content;
        EXPECT_EQ(replies[0].first, "show");
        EXPECT_EQ(replies[0].second, row.reply);
        EXPECT_TRUE(Queued().empty());
    }
}

// Deferred contents ask the service, or answer "disabled" at once.
TEST_F(ShowTest, DeferredContents) {
    const char *contents[] = {"status", "details", "statistics", "manual-gateway"};
    client_->SetConnected(true);
    for (int i = 0; i < 4; i++) {
        Config()->m_bDisabled = false;
        auto replies =
            Run(&CQorVqIParser::handleVqiShow, std::string("<content>") + contents[i] + "</content>");
        EXPECT_TRUE(replies.empty()) << contents[i];
        auto queued = Queued();
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_NE(queued[0].find("<type>status</type>"), std::string::npos) << queued[0];
        EXPECT_EQ(parser_->GetShowMode(), i + 1);
        Config()->m_bDisabled = true;
        replies = Run(&CQorVqIParser::handleVqiShow, std::string("<content>") + contents[i] + "</content>");
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].second, "<response><type>status</type><state>disabled</state></response>");
        EXPECT_TRUE(Queued().empty());
    }
}

// With no service link the deferred contents are answered at once from the
// agent's own record: a status request would wait for the service's return.
TEST_F(ShowTest, DeferredContentsWithoutServiceLinkAnswerAtOnce) {
    const char *contents[][2] = {{"status", "status"},
                                 {"details", "details"},
                                 {"statistics", "statistics"},
                                 {"manual-gateway", "gateways"}};
    client_->SetConnected(false);
    Stats()->Set(QOR_STATS_STATE, "Restoring VPN Connection");
    for (const auto &content : contents) {
        auto replies =
            Run(&CQorVqIParser::handleVqiShow, std::string("<content>") + content[0] + "</content>");
        ASSERT_EQ(replies.size(), 1u) << content[0];
        EXPECT_EQ(replies[0].first, content[1]);
        EXPECT_NE(replies[0].second.find(std::string("<type>") + content[1] + "</type>"), std::string::npos)
            << replies[0].second;
        EXPECT_TRUE(Queued().empty()) << content[0];
        EXPECT_EQ(parser_->GetShowMode(), 0);
    }
}

// A link that went while a tunnel stood answers with the restoring state at
// once, before the monitor's next round has told it; once, then as usual.
TEST_F(ShowTest, StatusRightAfterTheServiceLinkWentIsRestoring) {
    client_->SetConnected(true);
    Stats()->Set(QOR_STATS_STATUS, "Connected");
    Stats()->Set(QOR_STATS_STATE, "Connected");
    Stats()->SetTunnelStands(true);
    client_->SetConnected(false);
    for (int ask = 0; ask < 2; ++ask) {
        auto replies = Run(&CQorVqIParser::handleVqiShow, "<content>status</content>");
        ASSERT_EQ(replies.size(), 1u) << ask;
        EXPECT_NE(replies[0].second.find(kQorRestoringState), std::string::npos) << replies[0].second;
        EXPECT_TRUE(Queued().empty());
    }
}

TEST_F(ShowTest, RetrieveLastStateReplaysToGuiOnly) {
    client_->SetGuiConnected(true);
    parser_->Hold(true);
    Run(&CQorVqIParser::handleVqiRetrieveLastState, "<type>retrieve-last-state</type>");
    ASSERT_EQ(client_->gui->sent.size(), 1u);
    EXPECT_EQ(client_->gui->sent[0], "<response><type>status</type><state>unknown</state></response>");
    EXPECT_FALSE(parser_->IsHoldingReplies());

    client_->gui->sent.clear();
    parser_->Cache("<response><type>status</type><state>connected</state></response>",
                   "<response>hr</response>", "", "<response>hip</response>");
    parser_->Hold(true);
    auto relayed = Run(&CQorVqIParser::handleVqiRetrieveLastState, "<type>retrieve-last-state</type>");
    EXPECT_TRUE(relayed.empty());
    const std::vector<std::string> expected = {
        "<response><type>status</type><state>connected</state></response>", "<response>hr</response>",
        "<response>hip</response>"};
    EXPECT_EQ(client_->gui->sent, expected);
    EXPECT_FALSE(parser_->IsHoldingReplies());
    EXPECT_TRUE(Queued().empty());
}

// A one-time notice cached as the last reply is not replayed as the GUI's
// start-up answer: a fresh status answers instead, then the hip caches.
TEST_F(ShowTest, RetrieveLastStateAnswersNoticeWithStatus) {
    client_->SetGuiConnected(true);
    parser_->Cache(
        "<response><type>mfa-notification</type><mfa-notification-msg>Approve</mfa-notification-msg>"
        "</response>",
        "", "", "<response>hip</response>");
    parser_->Hold(true);
    auto relayed = Run(&CQorVqIParser::handleVqiRetrieveLastState, "<type>retrieve-last-state</type>");
    ASSERT_EQ(relayed.size(), 1u);
    EXPECT_NE(relayed[0].second.find("<type>status</type>"), std::string::npos) << relayed[0].second;
    EXPECT_EQ(relayed[0].second.find("mfa"), std::string::npos) << relayed[0].second;
    EXPECT_EQ(client_->gui->sent, std::vector<std::string>{"<response>hip</response>"});
    EXPECT_FALSE(parser_->IsHoldingReplies());
}

// What a GUI that links is given beside the last state: the sign-in step
// still waiting for its answer (not the notice sent after it), and after the
// answer the notices sent while no GUI was linked, once to each GUI link. The
// GUI links and the clock are the test's own.
class LastStateTest : public ShowTest {
protected:
    void SetUp() override {
        ShowTest::SetUp();
        CQorVqIReplay::Links links;
        links.serviceLinkEnds = [this] { return client_->ServiceLinkEnds(); };
        links.guiConnection = [this] { return client_->IsGuiConnected() ? conn_ : 0; };
        links.guiClosedAtMs = [this](uint64_t conn) { return closedAt_.count(conn) ? closedAt_[conn] : 0; };
        links.nowMs = [this] { return nowMs_; };
        parser_->WatchLinks(std::move(links));
    }
    // One event before the GUI asks: a reply the agent sends, a status of the
    // service ("service STATE|ERROR") or its answer to a show request
    // ("answer STATE"), the service link's or a GUI link's end, the clock, or
    // a request.
    void Event(const std::string &event) {
        if (event == "challenge") {
            parser_->responseToUI("challenge");
        } else if (event == "prompt") {
            parser_->responseToUI("user_credential");
        } else if (event == "mfa" || event == "mfa 2") {
            client_->GetConfigMgr()->m_csMfaMessage = event == "mfa" ? "Approve 1" : "Approve 2";
            parser_->responseToUI("mfa-notification");
        } else if (event == "gateway failed") {
            parser_->responseToUI("gateway-failed");
        } else if (event == "connected" || event == "disconnected") {
            // The agent's own status, from what the service last said.
            Stats()->Set(QOR_STATS_STATE, event == "connected" ? "Connected" : "Disconnected");
            parser_->responseToUI("status");
        } else if (event == "service link ends") {
            client_->SetConnected(true);
            client_->SetConnected(false);
        } else if (event.rfind("service ", 0) == 0 || event.rfind("answer ", 0) == 0) {
            const bool answer = event[0] == 'a';
            const std::string what = event.substr(answer ? 7 : 8);
            const size_t bar = what.find('|');
            const std::string state = what.substr(0, bar);
            const std::string error = bar == std::string::npos ? "" : what.substr(bar + 1);
            // A show request goes to the service only while its link is up.
            if (answer) {
                client_->SetConnected(true);
                Event("request show");
            }
            std::string text = "<response><type>status</type><status>" + state + "</status><state>" + state +
                               "</state><error>" + error + "</error></response>";
            parser_->handleServiceData(&text[0]);
        } else if (event == "gui") {
            ++conn_;
            client_->SetGuiConnected(true);
        } else if (event == "gui gone") {
            closedAt_[conn_] = nowMs_;
            client_->SetGuiConnected(false);
        } else if (event.rfind("wait ", 0) == 0) {
            nowMs_ += std::stoull(event.substr(5));
        } else {
            // A request of the agent's own user, or of another user's process.
            const bool other = event.rfind("other ", 0) == 0;
            const std::string type = other ? event.substr(6) : event.substr(8);
            const std::string text = "<request><type>" + type + "</type><uid>" + std::to_string(getuid()) +
                                     "</uid><passcode>1</passcode><content>status</content></request>";
            other ? parser_->handleUIDataOfOtherUser(text.c_str()) : parser_->handleUIData(text.c_str());
        }
        (void)Queued();
    }
    // What the GUI is sent for one retrieve-last-state, in order.
    std::vector<std::string> Ask() {
        client_->gui->sent.clear();
        (void)Relayed();
        const std::vector<Reply> relay =
            Run(&CQorVqIParser::handleVqiRetrieveLastState, "<type>retrieve-last-state</type>");
        // A fresh status answers through the relay; the rest goes to the GUI.
        std::vector<std::string> texts;
        for (const Reply &relayed : relay)
            texts.push_back(relayed.second);
        for (const std::string &text : client_->gui->sent)
            texts.push_back(text);
        return texts;
    }
    static std::vector<std::string> TypesOf(const std::vector<std::string> &texts) {
        std::vector<std::string> types;
        for (const std::string &text : texts)
            types.push_back(CQorVqIReplay::TypeOf(text.c_str()).GetString());
        return types;
    }

    uint64_t conn_ = 0;
    uint64_t nowMs_ = 100000;
    std::map<uint64_t, uint64_t> closedAt_;
};

TEST_F(LastStateTest, WaitingStepAndKeptNotices) {
    using Types = std::vector<std::string>;
    const char *kFailed = "service Disconnected|Authentication failed: the passcode was not entered in time";
    const struct {
        std::vector<std::string> events;  // "ask": a retrieve-last-state
        std::vector<Types> asks;
    } rows[] = {
        // Its sign-in failed, with no status before the step.
        {{"challenge", kFailed, "gui", "ask"}, {{"status"}}},
        // The step, then the notice that followed it (sent to no GUI).
        {{"challenge", "mfa", "gui", "ask", "ask"}, {{"challenge", "mfa-notification"}, {"challenge"}}},
        // A notice a GUI was sent is not given again.
        {{"gui", "challenge", "mfa", "gui gone", "gui", "ask"}, {{"challenge"}}},
        // Kept: the newest of each kind, in the order they came.
        {{"mfa", "gateway failed", "mfa 2", "gui", "ask", "ask"},
         {{"status", "gateway-failed", "mfa-notification"}, {"status"}}},
        // A newer notice sent to a GUI takes the kept one's place.
        {{"mfa", "gui", "mfa 2", "ask"}, {{"status"}}},
        // A GUI that goes within a moment of taking a notice leaves it to
        // the next one; one that stayed does not.
        {{"mfa", "gui", "ask", "wait 2900", "gui gone", "gui", "ask", "ask", "wait 3000", "gui gone", "gui",
          "ask"},
         {{"status", "mfa-notification"}, {"status", "mfa-notification"}, {"status"}, {"status"}}},
        {{"mfa", "gui", "ask", "wait 3000", "ask", "gui gone", "gui", "ask"},
         {{"status", "mfa-notification"}, {"status"}, {"status"}}},
        // A step no longer waits once answered or superseded,
        {{"challenge", "request challenge", "gui", "ask"}, {{"status"}}},
        {{"challenge", "request cancel", "gui", "ask"}, {{"status"}}},
        {{"challenge", "prompt", "gui", "ask"}, {{"user_credential"}}},
        // or once its sign-in ended: a failure, the tunnel down (repeated
        // too), up, the service link's end, an error while connected.
        {{"service Disconnected", "challenge", kFailed, "gui", "ask"}, {{"status"}}},
        {{"service Disconnected", "challenge", "service Disconnected", "gui", "ask"}, {{"status"}}},
        {{"service Disconnected", "challenge", "service Connected", "gui", "ask"}, {{"status"}}},
        {{"service Disconnected", "challenge", "service link ends", "gui", "ask"}, {{"status"}}},
        {{"service Connected", "challenge", "service Connected|Gateway refused the passcode", "gui", "ask"},
         {{"status"}}},
        {{"service Connected", "challenge", "answer Disconnected", "gui", "ask"}, {{"status"}}},
        // It still waits through a status of the sign-in, another user's
        // request, the agent's own statuses, an answer to a show request,
        // an error the service repeats,
        {{"service Disconnected", "challenge", "service Connecting...", "other challenge", "disconnected",
          "connected", "answer Disconnected", "gui", "ask"},
         {{"challenge"}}},
        {{"service Disconnected|Gateway down", "challenge", "service Connecting...|Gateway down", "gui",
          "ask"},
         {{"challenge"}}},
        // and, asked while connected, through the connected statuses after it.
        {{"service Connected", "challenge", "service Connected", "gui", "ask"}, {{"challenge"}}},
    };
    for (const auto &row : rows) {
        std::string shown;
        for (const std::string &e : row.events)
            shown += e + "; ";
        SCOPED_TRACE(shown);
        client_->SetGuiConnected(false);
        size_t asked = 0;
        for (const std::string &e : row.events) {
            if (e != "ask") {
                Event(e);
            } else if (asked < row.asks.size()) {
                EXPECT_EQ(TypesOf(Ask()), row.asks[asked++]);
            }
        }
        EXPECT_EQ(asked, row.asks.size());
        // The next row starts with nothing waiting or kept, the tunnel down.
        Event("gui gone");
        Event("service Disconnected");
        Event("wait 10000");
        Event("gui");
        (void)Ask();
        Event("wait 10000");
        Event("gui gone");
    }
}

// The next GUI is told how the sign-in ended.
TEST_F(LastStateTest, FailureReachesTheNextGui) {
    Event("service Disconnected");
    Event("challenge");
    Event("service Disconnected|Authentication failed: the passcode was not entered in time");
    Event("gui");
    const std::vector<std::string> texts = Ask();
    ASSERT_EQ(TypesOf(texts), std::vector<std::string>{"status"});
    EXPECT_NE(texts[0].find("<state>Disconnected</state><error>Authentication failed: the passcode was not "
                            "entered in time</error>"),
              std::string::npos)
        << texts[0];
}

TEST_F(ShowTest, SetConfigSslChoice) {
    Config()->m_csPortal = "vpn.example.com";
    Config()->m_nSslOnlySelection = 1;
    auto replies = Run(&CQorVqIParser::handleSetSslOnlySelection, "<use-ssl-tunnel>yes</use-ssl-tunnel>");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].second,
              "<response><type>set_config</type><state>failed</state><error>Not allowed from "
              "portal.</error></response>");
    EXPECT_TRUE(Queued().empty());

    Config()->m_nSslOnlySelection = 2;
    replies = Run(&CQorVqIParser::handleSetSslOnlySelection, "<use-ssl-tunnel>YES</use-ssl-tunnel>");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].first, "set_config");
    EXPECT_EQ(replies[0].second, "<response><type>set_config</type><state>success</state></response>");
    auto queued = Queued();
    ASSERT_EQ(queued.size(), 1u);
    // The set_config builder closes every such request with the sender's ids.
    EXPECT_EQ(queued[0].rfind("<request><type>set_config</type><use-ssl-tunnel>yes</use-ssl-tunnel><gid>", 0),
              0u)
        << queued[0];
    EXPECT_TRUE(Config()->m_bLocalSslEnabled);
    EXPECT_EQ(ReadUser("Settings\\vpn.example.com", "LocalSSLEnabled"), "1");
    EXPECT_EQ(ReadUser("Settings\\vpn.example.com", "ssl-only-selection"), "2");
}

TEST_F(ShowTest, SetPreferredGateway) {
    const std::string done = "<response><type>set-preferred-gateway</type></response>";
    Gateways({{"10.0.0.1", "Auto", false}, {"10.0.0.2", "Manual&Co", true}});
    WriteUser("QorMSAgent", "PreferredGateway", "old");

    auto replies = Run(&CQorVqIParser::handleVqiSetPreferredGateway, "<name>manual&amp;co</name>");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].second, done);
    EXPECT_EQ(ReadUser("QorMSAgent", "PreferredGateway"), "Manual&Co");
    EXPECT_EQ(ReadUser("QorMSAgent", "PreferredGatewayAddress"), "10.0.0.2");
    EXPECT_TRUE(Queued().empty());

    // A gateway that is not a manual one is not a choice.
    replies = Run(&CQorVqIParser::handleVqiSetPreferredGateway, "<name>auto</name>");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].first, "select_gateway");
    EXPECT_EQ(
        replies[0].second.rfind("<response><type>select_gateway</type><error>Gateway not found!</error>", 0),
        0u)
        << replies[0].second;
    EXPECT_EQ(ReadUser("QorMSAgent", "PreferredGateway"), "Manual&Co");
    EXPECT_TRUE(Queued().empty());

    replies = Run(&CQorVqIParser::handleVqiSetPreferredGateway, "<name></name>");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].second, done);
    EXPECT_EQ(ReadUser("QorMSAgent", "PreferredGateway"), "");
    EXPECT_EQ(ReadUser("QorMSAgent", "PreferredGatewayAddress"), "");
    auto queued = Queued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].rfind("<request><type>set_config</type><preferred-gateway></preferred-gateway>"
                              "<preferred-gateway-address></preferred-gateway-address><gid>",
                              0),
              0u)
        << queued[0];
}

}  // namespace
