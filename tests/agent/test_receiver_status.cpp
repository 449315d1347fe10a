// Status messages and gateway lists with their HIP check responses.
#include <cstring>

#include "test_receiver_fixture.h"

namespace {

// Several values here are odd on purpose: the version ends in spaces, the product code is escaped
// twice, one entry has no gateway element, gw2 has a negative priority and a negative expiry, and
// "YES" is in capitals. The checks below depend on each of them, so changing the text means
// changing the expected values too.
const char kConnected[] =
    "<type>status</type><state>Connected</state><portal-status>Connected</portal-status>"
    "<status>Connected</status><local-ip>10.0.0.2</local-ip><uptime>42</uptime>"
    "<version>6.1.0  </version><product-code>&amp;quot;x&amp;quot;</product-code>"
    "<error-must-show>Must</error-must-show><on-demand>YES</on-demand><connect-mode>3</connect-mode>"
    "<username-type>cc</username-type><user-name>alice</user-name><wkr-log>yes</wkr-log>"
    "<passwd-expire-days>12</passwd-expire-days>"
    "<gateway-list type=\"external\" user=\"alice\">"
    "<entry><gateway>gw1</gateway><tunnel>yes</tunnel><passwd-expire-days>5</passwd-expire-days></entry>"
    "<entry><description>no gateway element</description></entry>"
    "<entry><gateway>gw2</gateway><manual>yes</manual><priority>-4</priority>"
    "<passwd-expire-days>-2</passwd-expire-days><authenticated>ok</authenticated></entry>"
    "<entry><gateway>gw3</gateway><internal>yes</internal><passwd-expire-days>3</passwd-expire-days></entry>"
    "</gateway-list><portal>portal.example</portal>";

// Leaves out the gateway list, the local address and error-must-show, so the second half of the
// test shows what a status message does to values it doesn't mention.
const char kDisconnected[] =
    "<type>status</type><state>Disconnected</state><portal-status>Disconnected</portal-status>"
    "<uptime>0</uptime><on-demand>no</on-demand>";

}  // namespace

TEST_F(ReceiverTest, StatusToConnectedAndBack) {
    EXPECT_EQ(Send(kConnected), Replies{"status"});
    EXPECT_EQ(Stat(QOR_STATS_STATE), "Connected");
    EXPECT_EQ(Stat(QOR_STATS_LOCAL_IP), "10.0.0.2");
    EXPECT_EQ(Stat(QOR_STATS_UPTIME), "42");
    EXPECT_EQ(Stat(QOR_STATS_VERSION), "6.1.0");
    // The text is decoded twice: reading the XML turns &amp;quot; into &quot;, and a second step
    // turns that into a plain quote.
    EXPECT_EQ(Stat(QOR_STATS_PRODUCT_CODE), "\"x\"");
    EXPECT_EQ(Stats()->GetPortalPasswdExpireDays(), 12);
    // The negative -2 doesn't count as a minimum, and the portal's own 12, which stands outside
    // the list, is kept apart from it.
    EXPECT_EQ(Stats()->GetGatewayPasswdExpireDays(), 3);  // 5, -2, 3
    // Sent as "YES", so the match ignores case.
    EXPECT_TRUE(Config()->m_bOnDemand);
    EXPECT_TRUE(Config()->m_bStatusReceived);
    EXPECT_TRUE(Config()->m_bWkrLog);
    EXPECT_EQ(Config()->m_nConnectMode, 3);
    // With username type "cc" the name reaches both the configuration and the user information.
    // StatusUserAndUpgradeRules shows types where only the first is filled.
    EXPECT_EQ(Str(Config()->m_csCcUserName), "alice");
    EXPECT_EQ(Str(User()->GetUserName()), "alice");
    EXPECT_EQ(Str(Receiver()->GetNetworkType()), "external");
    EXPECT_EQ(client_->GetStatusCounter(), 0);

    CQorManualGateways *list = CQorManualGateways::GetInstance();
    // The lock covers the whole walk because it follows the records of the shared list itself, not
    // copies of them.
    list->Lock();
    // Reverse document order; the entry without "gateway" made no record.
    const char *expected[] = {"gw3", "gw2", "gw1"};
    QorGatewayRecord *r = list->m_pGateways;
    for (const char *name : expected) {
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(r->gateway, name);
        r = r->next;
    }
    // The loop checked three names; a null link after them proves that no fourth record exists.
    EXPECT_EQ(r, nullptr);
    // The loop has already asserted three records, so following next twice can't meet a null
    // pointer here.
    QorGatewayRecord *gw3 = list->m_pGateways, *gw2 = gw3->next, *gw1 = gw2->next;
    // gw3 carries internal "yes" and gets 1, while gw1 has no such element and gets 0.
    EXPECT_EQ(gw3->networkType, 1);
    EXPECT_EQ(gw1->networkType, 0);
    EXPECT_TRUE(gw1->tunnel);
    // A missing priority becomes -1. That differs from gw2 below, whose priority was given as -4
    // and ends up as 1.
    EXPECT_EQ(gw1->priority, -1);
    EXPECT_TRUE(gw2->manual);
    EXPECT_EQ(gw2->priority, 1);
    // The element said "ok", not "yes", and still counts as authenticated.
    EXPECT_TRUE(gw2->authenticated);
    // The portal element stands after the closing tag of the list, yet it is stored with the list.
    EXPECT_EQ(Str(list->m_csPortal), "portal.example");
    EXPECT_EQ(Str(list->m_csUser), "alice");
    list->Unlock();

    // Goes to the same receiver without a reset, so the checks below compare against what the
    // connected message left behind.
    EXPECT_EQ(Send(kDisconnected), Replies{"status"});
    EXPECT_EQ(Stat(QOR_STATS_STATE), "Disconnected");
    // An uptime of 0 is stored as empty text, not as "0".
    EXPECT_EQ(Stat(QOR_STATS_UPTIME), "");
    // Kept by the receiver without the element, then emptied by the status reply that carried it.
    EXPECT_EQ(Stat(QOR_STATS_ERROR_MUST_SHOW), "");
    EXPECT_FALSE(Config()->m_bOnDemand);
    // A message without a gateway list clears the network type, although the records themselves
    // stay.
    EXPECT_EQ(Str(Receiver()->GetNetworkType()), "");
    EXPECT_EQ(CQorManualGateways::GetInstance()->GetCount(), 3);  // list untouched
    // The minimum falls back to -1, meaning none, even though the three kept records include
    // expiry days of 5 and 3. It follows the latest message, not the stored list.
    EXPECT_EQ(Stats()->GetGatewayPasswdExpireDays(), -1);
}

TEST_F(ReceiverTest, GatewayListTypeAndExpiryMinimum) {
    struct Case {
        const char *list;
        const char *networkType;
        int count;    // records after the message (-1: list left from before)
        int minimum;  // gateway password-expiry days
    } cases[] = {
        {"<gateway-list "
         "type=\"internal\"><entry><gateway>a</gateway><passwd-expire-days>-2</passwd-expire-days>"
         "</entry><entry><gateway>b</gateway><passwd-expire-days>5</passwd-expire-days></entry></"
         "gateway-list>",
         "internal", 2, 5},
        {"<gateway-list type=\"Internal\"><entry><gateway>c</gateway></entry></gateway-list>", "Internal", 2,
         -1},
        {"<gateway-list><entry><gateway>c</gateway></entry></gateway-list>", "", 2, -1},
        {"<gateway-list type=\"external\"></gateway-list>", "external", 0, -1},
    };
    // The order of the rows matters, since each starts from the list the one before it left. Row
    // one stores a and b. "Internal" with a capital and a missing type each leave those two in
    // place, though the network type still changes. The empty external list then brings the count
    // to 0.
    for (const Case &c : cases) {
        Send(Str("<type>status</type>") + c.list);
        EXPECT_EQ(Str(Receiver()->GetNetworkType()), c.networkType) << c.list;
        EXPECT_EQ(CQorManualGateways::GetInstance()->GetCount(), c.count) << c.list;
        EXPECT_EQ(Stats()->GetGatewayPasswdExpireDays(), c.minimum) << c.list;
    }
    // While disconnecting the stored minimum stays.
    Send("<type>status</type><state>Disconnecting...</state>");
    // This message carries no state, so the disconnecting state of the previous one still applies.
    // Otherwise the 9 days would have replaced the -1 left by the last row.
    Send(
        "<type>status</type><gateway-list type=\"external\"><entry><gateway>a</gateway>"
        "<passwd-expire-days>9</passwd-expire-days></entry></gateway-list>");
    EXPECT_EQ(Stats()->GetGatewayPasswdExpireDays(), -1);
}

TEST_F(ReceiverTest, HipCheckResponses) {
    Send(
        "<type>status</type><gateway-list type=\"external\">"
        "<entry><gateway>none</gateway></entry>"
        "<entry><gateway>underscore</gateway><pre-vpn-connect-error>_</pre-vpn-connect-error></entry>"
        "<entry><gateway>success</gateway><gateway-hip-response><response status=\"SUCCESS\"/>"
        "</gateway-hip-response></entry>"
        "<entry><gateway>four</gateway><post-vpn-connect-error>script failed</post-vpn-connect-error>"
        "<gateway-hip-response><response status=\"fail\"><notification><hip-notification>"
        "<entry name=\"av\"><value>2</value><message>update AV</message>"
        "<show-notification-as>system-tray-balloon</show-notification-as></entry>"
        "<entry><message>no name</message></entry>"
        "<entry name=\"fw\"><value>x</value><show-notification-as>popup</show-notification-as></entry>"
        "</hip-notification></notification></response></gateway-hip-response></entry>"
        "</gateway-list>");
    // The notifications go out before the status reply, and only once for the whole list.
    EXPECT_EQ(parser_->replies, (Replies{"hip-notifications", "status"}));
    CQorManualGateways *list = CQorManualGateways::GetInstance();
    list->Lock();
    // Records stand in reverse document order, so the last entry sent, "four", is the head.
    QorGatewayRecord *four = list->m_pGateways, *success = four->next, *underscore = success->next,
                     *none = underscore->next;
    EXPECT_EQ(none->hipResponse, nullptr);
    ASSERT_NE(underscore->hipResponse, nullptr);
    // An error text of just "_" creates a response block but adds no entry to it.
    EXPECT_EQ(underscore->hipResponse->count, 0);
    ASSERT_NE(success->hipResponse, nullptr);
    // "SUCCESS" in capitals is accepted as success.
    EXPECT_EQ(success->hipResponse->success, 1);
    EXPECT_EQ(success->hipResponse->count, 0);
    QorHipResponse *r = four->hipResponse;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->success, 0);
    // One entry comes from the post-connect script error and three from the notification list,
    // including the one without a name.
    ASSERT_EQ(r->count, 4);
    // The script error takes the first place, which moves each notification entry up by one index.
    EXPECT_STREQ(r->entries[0].name, "VPN Script Post Connect Error");
    EXPECT_STREQ(r->entries[0].message, "script failed");
    EXPECT_STREQ(r->entries[1].name, "av");
    EXPECT_EQ(r->entries[1].value, 2);
    EXPECT_EQ(r->entries[1].showAsBalloon, 1);
    // An entry without a name is kept under the name "NA" instead of being dropped.
    EXPECT_STREQ(r->entries[2].name, "NA");
    EXPECT_STREQ(r->entries[3].name, "fw");
    // The value "x" is not a number and reads as 0.
    EXPECT_EQ(r->entries[3].value, 0);
    EXPECT_EQ(r->entries[3].showAsBalloon, 0);
    EXPECT_EQ(strlen(r->entries[3].time), 19u);
    list->Unlock();
}

// A peer-given count never sizes the block: entries grow as read, up to the cap.
TEST_F(ReceiverTest, HipEntriesAreCapped) {
    std::string entries;
    // Goes 50 entries past the limit, so that stopping at the cap can be told apart from merely
    // reaching it.
    for (int i = 0; i < QOR_RX_MAX_HIP_ENTRIES + 50; ++i)
        entries += "<entry name=\"n\"><value>1</value></entry>";
    Send(
        "<type>status</type><gateway-list type=\"external\"><entry><gateway>g</gateway>"
        "<gateway-hip-response><response status=\"success\"><notification><hip-notification>" +
        entries +
        "</hip-notification></notification></response></gateway-hip-response></entry></gateway-list>");
    CQorManualGateways *list = CQorManualGateways::GetInstance();
    list->Lock();
    ASSERT_NE(list->m_pGateways, nullptr);
    ASSERT_NE(list->m_pGateways->hipResponse, nullptr);
    // The surplus entries are dropped, while the record and its first entries are kept.
    EXPECT_EQ(list->m_pGateways->hipResponse->count, QOR_RX_MAX_HIP_ENTRIES);
    list->Unlock();
}

TEST_F(ReceiverTest, StatusUserAndUpgradeRules) {
    client_->SetUpgradeFlag(true);
    Send(
        "<type>status</type><upgrade-state>Upgrade BLOCKED</upgrade-state>"
        "<passwd-expire-days>x5</passwd-expire-days><username-type>regular</username-type>"
        "<user-name>bob</user-name>");
    EXPECT_FALSE(client_->GetUpgradeFlag());
    // "x5" is not read as 5: text that is no number gives -1, the same as no expiry.
    EXPECT_EQ(Stats()->GetPortalPasswdExpireDays(), -1);
    EXPECT_EQ(Str(User()->GetUserName()), "");  // regular type never overrides
    EXPECT_EQ(Str(Config()->m_csCcUserName), "");
    EXPECT_EQ(Str(User()->GetUserNameType()), "regular");

    Send("<type>allow-extend-session</type><username-type>sso</username-type><user-name>carol</user-name>");
    // The name is taken from this message type as well, not just from status messages.
    EXPECT_EQ(Str(Config()->m_csCcUserName), "carol");
    // The Linux manager stores a portal user name only for the exact type "cc".
    EXPECT_EQ(Str(User()->GetUserName()), "");
    Send("<type>status</type><username-type>CC</username-type><user-name>dave</user-name>");
    // "CC" in capitals still replaces carol in the configuration, while the user information stays
    // empty.
    EXPECT_EQ(Str(Config()->m_csCcUserName), "dave");
    EXPECT_EQ(Str(User()->GetUserName()), "");
}

// The service link found gone: told (the record says the connection is being
// restored, and a status reply goes out) only while the service's last word
// was a connected or restoring status, and once until the service speaks again.
TEST_F(ReceiverTest, LostServiceIsToldOnceWhileSignedIn) {
    // Rows two and four share the state "Connecting..." and differ in the status element, so it is
    // the status, not the state, that decides whether the loss is told.
    const struct {
        const char *last;  // the service's last status message
        bool told;
    } cases[] = {
        {"<type>status</type><status>Connected</status><state>Connected</state>", true},
        {"<type>status</type><status>Restoring VPN Connection</status><state>Connecting...</state>", true},
        {"<type>status</type><status>Disconnected</status><state>Disconnected</state>", false},
        {"<type>status</type><status>Connecting</status><state>Connecting...</state>", false},
    };
    for (const auto &c : cases) {
        // Each new message from the service also ends the "told once" condition, which lets every
        // row start afresh on the same client.
        Send(c.last);
        // Removes the reply caused by Send itself, so that only the one from the loss report is
        // compared.
        parser_->replies.clear();
        client_->ReportServiceLost();
        EXPECT_EQ(parser_->replies, c.told ? Replies{"status"} : Replies{}) << c.last;
        if (c.told) {
            EXPECT_EQ(Stat(QOR_STATS_STATE), "Restoring VPN Connection") << c.last;
            EXPECT_EQ(Stat(QOR_STATS_ERROR), kQorServiceLostText) << c.last;
            EXPECT_EQ(client_->GetClientStatus(), 10) << c.last;
        }
        parser_->replies.clear();
        // Must stay silent in every row: after a told loss because it was told already, and in the
        // other rows because there was no connection to lose.
        client_->ReportServiceLost();
        EXPECT_TRUE(parser_->replies.empty()) << "told twice after " << c.last;
    }
}
