// Dispatch of service messages by type, the replies asked for, the wipe of the
// message text and the refusal of malformed messages.
#include <cstring>

#include "test_receiver_fixture.h"

namespace {

struct DispatchCase {
    const char *body;
    Replies replies;
};

}  // namespace

TEST_F(ReceiverTest, RepliesFollowTheMessageTypeTable) {
    const DispatchCase cases[] = {
        {"<type>hello</type>", {}},
        {"<type>no-such-type</type>", {"no-such-type"}},
        {"<type>Status</type>", {"Status"}},  // types compare exactly: no status row
        {"<type>challenge</type><gateway>gw</gateway><respmsg>code?</respmsg>", {"challenge"}},
        {"<type>mfa-notification</type><mfa-notification-msg>m</mfa-notification-msg>", {"mfa-notification"}},
        {"<type>portal-certificate-verification</type><error-code>7</error-code>",
         {"portal-certificate-verification"}},
        {"<type>lock-down-notification</type>", {"lock-down-notification"}},
        {"<type>import-certificate</type><status>ok</status>", {"import-certificate"}},
        {"<type>disk_encryption</type>", {}},
        {"<type>saml-pre-login</type>", {}},
        {"<type>hip-ack</type>", {"hip-ack"}},
        {"<type>dem-upgrade</type><dem-agent-version>2</dem-agent-version>", {"dem-upgrade"}},
    };
    for (const DispatchCase &c : cases)
        EXPECT_EQ(Send(c.body), c.replies) << c.body;
    EXPECT_EQ(Str(Config()->m_csDemAgentVersion), "2");
    EXPECT_EQ(Stat(QOR_STATS_PORTAL_CERT_ERROR_CODE), "7");
    EXPECT_EQ(Str(qor_challenge_context().message), "code?");
    EXPECT_FALSE(qor_challenge_context().busy.load());
}

TEST_F(ReceiverTest, MessageTextIsZeroedAndServiceDataFlagSet) {
    std::string text =
        "<response><type>user_credential</type><user-name>u</user-name>"
        "<password>s3cret</password></response>";
    parser_->handleServiceData(text.data());
    EXPECT_TRUE(parser_->IsServiceDataReceived());
    for (char c : text)
        ASSERT_EQ(c, '\0');
}

TEST_F(ReceiverTest, StoppingCommandDropsAllButStop) {
    client_->GetCommand()->stopCommandQueue();
    ASSERT_TRUE(client_->GetCommand()->IsStopping());
    EXPECT_EQ(Send("<type>disconnect</type><state>Gone</state>"), Replies{});
    EXPECT_NE(Stat(QOR_STATS_STATE), "Gone");
    EXPECT_EQ(Send("<type>stop</type>"), Replies{"stop"});
}

TEST_F(ReceiverTest, HandleResponseWithoutDocumentAsksNothing) {
    Receiver()->HandleResponse(nullptr, "status");
    EXPECT_TRUE(parser_->replies.empty());
    EXPECT_EQ(Str(Receiver()->MakeMessageText("x < y")), "x < y");
    EXPECT_EQ(Str(Receiver()->MakeAuthMessageText("")), "");
}

// Bad input from the service: no crash, a refusal, and the data left sound.
TEST_F(ReceiverTest, MalformedMessagesAreRefused) {
    Stats()->Set(QOR_STATS_STATE, "Connected");
    const char *texts[] = {
        "",
        "not xml at all",
        "<response><type>status</type>",                     // unterminated
        "<response><state>Disconnected</state></response>",  // no type
        "<response><type><x>status</x></type></response>",   // type with children
        "<response><type>status</type><gateway-list type=\"external\">"
        "<entry><gateway><deep>x</deep></gateway></entry></gateway-list></response>",
        "<response><type>report-issue</type><report-progress>99999999999999</report-progress></response>",
        "<response><type>status</type><connect-mode>-99999999999999</connect-mode>"
        "<passwd-expire-days>4294967296</passwd-expire-days></response>",
    };
    for (const char *t : texts) {
        std::string text = t;
        parser_->handleServiceData(text.data());
        for (char c : text)
            ASSERT_EQ(c, '\0') << t;
    }
    EXPECT_EQ(Config()->m_nReportProgress, 0);
    EXPECT_EQ(Config()->m_nConnectMode, 0);
    EXPECT_EQ(Stats()->GetPortalPasswdExpireDays(), -1);
    parser_->handleServiceData(nullptr);

    // A parser without its client's objects refuses every message.
    CQorVqIParser lonely(nullptr);
    lonely.initInstance();
    std::string text = "<response><type>status</type></response>";
    lonely.handleServiceData(text.data());
    EXPECT_EQ(text[0], '\0');
}

TEST_F(ReceiverTest, OverLongValuesAreCutToTheirFields) {
    std::string longName(5000, 'g');
    std::string longMsg(20000, 'm');
    Send("<type>status</type><gateway-list type=\"internal\"><entry><gateway>" + longName +
         "</gateway><location>" + std::string(300, 'l') +
         "</location>"
         "<post-vpn-connect-error>" +
         longMsg + "</post-vpn-connect-error></entry></gateway-list>");
    CQorManualGateways *list = CQorManualGateways::GetInstance();
    list->Lock();
    ASSERT_NE(list->m_pGateways, nullptr);
    EXPECT_EQ(strlen(list->m_pGateways->gateway), 254u);
    EXPECT_EQ(strlen(list->m_pGateways->location), 100u);
    ASSERT_NE(list->m_pGateways->hipResponse, nullptr);
    EXPECT_EQ(strlen(list->m_pGateways->hipResponse->entries[0].message), QOR_HIP_MESSAGE_SIZE - 1);
    list->Unlock();
}
