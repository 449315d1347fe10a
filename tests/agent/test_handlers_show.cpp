// Show, retrieve-last-state, set_config and set-preferred-gateway handlers,
// driven in process; queued requests and replies are checked as texts.
#include <functional>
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
// still waiting for its answer (not the notice sent after it), and once,
// after the answer, the notices sent while no GUI was linked.
class LastStateTest : public ShowTest {
protected:
    // One event before the GUI asks: a reply the agent sends, or a request.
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
        } else if (event == "connected" || event == "connecting" || event == "disconnected") {
            Stats()->Set(QOR_STATS_STATE, event == "connected"    ? "Connected"
                                          : event == "connecting" ? "Connecting..."
                                                                  : "Disconnected");
            parser_->responseToUI("status");
        } else if (event == "gui") {
            client_->SetGuiConnected(true);
        } else if (event == "gui gone") {
            client_->SetGuiConnected(false);
        } else {
            // A request of the agent's own user, or of another user's process.
            const bool other = event.rfind("other ", 0) == 0;
            const std::string type = other ? event.substr(6) : event.substr(8);
            const std::string text = "<request><type>" + type + "</type><uid>" + std::to_string(getuid()) +
                                     "</uid><passcode>1</passcode></request>";
            other ? parser_->handleUIDataOfOtherUser(text.c_str()) : parser_->handleUIData(text.c_str());
        }
    }
    // The types of what the GUI is sent for one retrieve-last-state.
    std::vector<std::string> Ask() {
        client_->gui->sent.clear();
        (void)Relayed();
        const std::vector<Reply> relay =
            Run(&CQorVqIParser::handleVqiRetrieveLastState, "<type>retrieve-last-state</type>");
        // A fresh status answers through the relay; the rest goes to the GUI.
        std::vector<std::string> types;
        for (const Reply &relayed : relay)
            types.push_back(CQorVqIReplay::TypeOf(relayed.second.c_str()).GetString());
        for (const std::string &text : client_->gui->sent)
            types.push_back(CQorVqIReplay::TypeOf(text.c_str()).GetString());
        return types;
    }
};

TEST_F(LastStateTest, WaitingStepAndKeptNotices) {
    using Types = std::vector<std::string>;
    const struct {
        std::vector<std::string> events;
        Types first;   // the first ask
        Types second;  // a second ask on the same link
    } rows[] = {
        // The step, then the notice that followed it (sent to no GUI).
        {{"challenge", "mfa", "gui"}, {"challenge", "mfa-notification"}, {"challenge"}},
        // A notice a GUI was sent is not given again.
        {{"gui", "challenge", "mfa", "gui gone", "gui"}, {"challenge"}, {"challenge"}},
        // Kept: the newest of each kind, in the order they came.
        {{"mfa", "gateway failed", "mfa 2", "gui"},
         {"status", "gateway-failed", "mfa-notification"},
         {"status"}},
        // A newer notice sent to a GUI takes the kept one's place.
        {{"mfa", "gui", "mfa 2"}, {"status"}, {"status"}},
        // A step no longer waits once answered, superseded or its sign-in ended.
        {{"challenge", "request challenge", "gui"}, {"status"}, {"status"}},
        {{"challenge", "request cancel", "gui"}, {"status"}, {"status"}},
        {{"challenge", "prompt", "gui"}, {"user_credential"}, {"user_credential"}},
        {{"challenge", "connected", "gui"}, {"status"}, {"status"}},
        {{"connecting", "challenge", "disconnected", "gui"}, {"status"}, {"status"}},
        // It still waits through a status of the sign-in and another user's request,
        {{"challenge", "connecting", "other challenge", "gui"}, {"challenge"}, {"challenge"}},
        // and, asked while connected or disconnected, through the statuses
        // of that state after it.
        {{"connected", "challenge", "connected", "gui"}, {"challenge"}, {"challenge"}},
        {{"disconnected", "challenge", "disconnected", "gui"}, {"challenge"}, {"challenge"}},
    };
    for (const auto &row : rows) {
        std::string shown;
        for (const std::string &e : row.events)
            shown += e + "; ";
        SCOPED_TRACE(shown);
        client_->SetGuiConnected(false);
        for (const std::string &e : row.events)
            Event(e);
        EXPECT_EQ(Ask(), row.first);
        EXPECT_EQ(Ask(), row.second);
        // The next row starts with nothing waiting or kept.
        client_->SetGuiConnected(false);
        Event("request cancel");
        Event("gui");
        (void)Ask();
    }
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
