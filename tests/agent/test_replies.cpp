// Golden texts of the reply builders: each case sets up the agent's data,
// asks for one reply type and compares the exact text handed to the relay
// (captured by a parser that records DeliverReply), XML-special characters
// included, which must be escaped exactly once.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QorBaseConfiguration.h"
#include "QorBaseStats.h"
#include "QorBaseStatsMgr.h"
#include "QorClientLinux.h"
#include "QorCommandLinux.h"
#include "QorConfigMgrLinux.h"
#include "QorManualGateways.h"
#include "QorReceiverLinux.h"
#include "QorUserInformation.h"
#include "QorVqIParser.h"
#include "test_configuration_sandbox.h"

namespace {

struct Sent {
    int route;
    std::string type;
    std::string text;
};

// Overriding DeliverReply stops each reply at the last step before the relay, so the tests see the
// finished text together with its route. The setters put the base parser's own members into the
// states the tests need.
class CapturingParser : public CQorVqIParser {
public:
    explicit CapturingParser(CQorClient *client) : CQorVqIParser(client) {}
    void DeliverReply(ReplyRoute route, const CString &type, const CString &text) override {
        // GetString() is checked for null first, because building a std::string from a null
        // pointer is undefined behaviour. A null text is therefore recorded as empty.
        sent.push_back(
            {route, type.GetString() ? type.GetString() : "", text.GetString() ? text.GetString() : ""});
    }
    void SetShowMode(int mode) { m_nShowMode.store(mode); }
    void SetHold(bool hold) { m_bHoldReplies.store(hold); }
    void SetCerts(bool orCredentials, std::vector<CString> certs) {
        m_bClientCertOrCredentials = orCredentials;
        m_vecClientCerts = std::move(certs);
    }
    std::string LastHip() { return m_strLastHip.GetString() ? m_strLastHip.GetString() : ""; }
    std::vector<Sent> sent;
};

class ReplyClient : public CQorClientLinux {
public:
    // Returns void because the ASSERT macros of GoogleTest can only be used in functions that
    // return nothing. The managers are created and initialised before the parser is attached.
    void Wire(CQorVqIParser *parser) {
        m_pConfigMgr = new CQorConfigMgrLinux();
        ASSERT_TRUE(m_pConfigMgr->init());
        m_pStatsMgr = new CQorBaseStatsMgr();
        ASSERT_TRUE(m_pStatsMgr->init());
        m_pCommand = new CQorCommandLinux();
        m_pParser = parser;
    }
    // Makes the client forget the parser without deleting it; Unwire() deletes it separately.
    void ReleaseParser() { m_pParser = nullptr; }
};

// The tail with the fresh configuration: last URL empty, not disabled.
const std::string kTail =
    "<last-url></last-url><disable>no</disable><on-demand>no</on-demand>"
    "<qor-fips-initialization-status>0</qor-fips-initialization-status></response>";

QorGatewayRecord *Gateway(const char *address, const char *name, bool tunnel, const char *location = "") {
    QorGatewayRecord *r = qor_gateway_record_new();
    // strlcpy cuts the text to the size of the field and always ends it with a zero byte, so a
    // long test value is shortened instead of overrunning the record.
    strlcpy(r->gateway, address, sizeof(r->gateway));
    strlcpy(r->description, name, sizeof(r->description));
    strlcpy(r->location, location, sizeof(r->location));
    r->tunnel = tunnel;
    r->priority = 1;
    return r;
}

class ReplyTest : public ConfigSandbox {
protected:
    void SetUp() override {
        // The base class goes first, since the steps below use the sandbox it prepares.
        ConfigSandbox::SetUp();
        SeedSystem("Settings", {{"replies-test", "1"}});
        // Copied into a string, because the pointer from getenv may become invalid once setenv
        // changes the variable.
        oldHome_ = getenv("HOME") ? getenv("HOME") : "";
        // HOME is redirected before the client is built, so everything Wire() creates sees the
        // sandbox directory.
        setenv("HOME", user_.c_str(), 1);
        Wire();
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the client and parser go while HOME and the sandbox are still
        // in place.
        Unwire();
        setenv("HOME", oldHome_.c_str(), 1);
        ConfigSandbox::TearDown();
    }

public:
    // Fresh client, parser and data for each case of a table.
    void Wire() {
        // The client and the parser need each other: the parser takes the client in its
        // constructor, and the client gets the parser afterwards through its own Wire(). Only when
        // both links stand is initInstance() called.
        client_ = new ReplyClient();
        parser_ = new CapturingParser(client_);
        client_->Wire(parser_);
        parser_->initInstance();
        // The gateway list is a singleton that outlives the client, so records from an earlier
        // case would otherwise show up in the next reply.
        CQorManualGateways::GetInstance()->SetGatewayList(nullptr);
        Config()->m_nAuthTypes = QOR_AUTH_SAVE_NEVER;
    }
    void Unwire() {
        // Both links are cut before either object is deleted, so that neither destructor can reach
        // the other object through an old pointer.
        client_->ReleaseParser();
        parser_->SetClient(nullptr);
        delete client_;
        delete parser_;
        CQorManualGateways::GetInstance()->SetGatewayList(nullptr);
    }
    // Returns the text of the last reply captured for this request, or "<nothing>" if none was
    // sent, which no real reply text equals. Earlier replies are cleared first, so a size check on
    // sent afterwards counts only this request.
    std::string Reply(const char *type) {
        parser_->sent.clear();
        parser_->responseToUI(CString(type));
        return parser_->sent.empty() ? std::string("<nothing>") : parser_->sent.back().text;
    }
    // Looked up through client_ on every call, because Wire() replaces the client. A pointer kept
    // across Unwire() would dangle.
    CQorBaseConfiguration *Config() { return client_->GetConfigMgr()->m_pConfig; }
    CQorBaseStats *Stats() { return client_->GetStatsMgr()->GetStats(); }

    // Created by Wire() and deleted by Unwire(), which must therefore be called in pairs.
    ReplyClient *client_ = nullptr;
    CapturingParser *parser_ = nullptr;
    std::string oldHome_;
};

}  // namespace

TEST_F(ReplyTest, GoldenTextsOfTheTailedReplies) {
    struct Case {
        const char *type;
        // A plain function pointer, so the setup lambdas can't capture anything. They receive the
        // fixture as an argument, and the members they use have to be public.
        void (*setup)(ReplyTest *);
        std::string expected;
    };
    // The requested type and the type inside the reply need not agree: force-portal and
    // checkupdate carry no type element at all, the FIPS request answers as status, and
    // user_credential answers as change-password.
    const Case cases[] = {
        {"status",
         [](ReplyTest *t) {
             t->Stats()->Set(QOR_STATS_STATE, "Connecting...");
             t->Stats()->Set(QOR_STATS_ERROR, "a<b & \"c\"");
         },
         "<response><type>status</type><state>Connecting...</state>"
         "<error>a&lt;b &amp; &quot;c&quot;</error>" +
             kTail},
        {"status",
         [](ReplyTest *t) {
             // The stored state is "Connected", but the disabled flag set next wins, and the reply
             // says "disabled".
             t->Stats()->Set(QOR_STATS_STATE, "Connected");
             // The flag also changes the disable element of the tail to "yes", which is why this
             // row writes out its ending instead of using kTail.
             t->Config()->m_bDisabled = true;
             // The location element is filled from this record. No GUI is connected, so the
             // gateway appears in the short form of name, ip and tunnel.
             CQorManualGateways::GetInstance()->SetGatewayList(Gateway("1.2.3.4", "gw<1>", true, "R&D"));
         },
         "<response><type>status</type><state>disabled</state><error></error><location>R&amp;D</location>"
         "<gateway-list><gateway><name>gw&lt;1&gt;</name><ip>1.2.3.4</ip><tunnel>yes</tunnel></gateway>"
         "</gateway-list><last-url></last-url><disable>yes</disable><on-demand>no</on-demand>"
         "<qor-fips-initialization-status>0</qor-fips-initialization-status></response>"},
        {"force-portal", [](ReplyTest *) {}, "<response>" + kTail},
        {"restored-from-disabled", [](ReplyTest *) {},
         "<response><type>restored-from-disabled</type>" + kTail},
        {"qor-fips-initialization-status", [](ReplyTest *) {}, "<response><type>status</type>" + kTail},
        {"checkupdate", [](ReplyTest *) {}, "<response>" + kTail},
        {"gateway-failed",
         [](ReplyTest *t) {
             // The apostrophe is escaped too, as &apos;, along with the more usual characters.
             t->Config()->m_csFailedGatewayName = "g'1";
             t->Config()->m_csFailedGatewayError = "x>y";
         },
         "<response><type>gateway-failed</type><GatewayName>g&apos;1</GatewayName><GatewayType></GatewayType>"
         "<GatewayError>x&gt;y</GatewayError>" +
             kTail},
        {"report-issue",
         [](ReplyTest *t) {
             // A negative status is written as it stands, with its sign.
             t->Config()->m_nReportStatus = -1;
             t->Config()->m_csReportError = "disk & full";
             t->Config()->m_nReportProgress = 50;
         },
         "<response><type>report-issue</type><report-status>-1</report-status>"
         "<error-message>disk &amp; full</error-message><report-progress>50</report-progress>"
         "<wkr-log>no</wkr-log>" +
             kTail},
        {"user_credential",
         [](ReplyTest *t) {
             t->Config()->m_bChangePasswordFailed = true;
             t->Config()->m_csChangePasswordUser = "al&ice";
             // The server text becomes the change-password-type element, while the gateway element
             // stays empty.
             t->Config()->m_csChangePasswordServer = "portal";
         },
         "<response><type>change-password</type><user-name>al&amp;ice</user-name>"
         "<change-password-err-msg></change-password-err-msg><change-password-err-code></"
         "change-password-err-code>"
         "<change-password-type>portal</change-password-type><gateway></gateway>" +
             kTail},
        {"mfa-notification",
         [](ReplyTest *t) {
             t->client_->GetConfigMgr()->m_csMfaMessage = "Tap <here>";
             // The ampersand between the URL parameters must be escaped as well, or the reply
             // would not be well-formed XML.
             t->client_->GetConfigMgr()->m_csMfaAuthUrl = "https://m/?a=1&b=2";
         },
         "<response><type>mfa-notification</type><mfa-notification-msg>Tap "
         "&lt;here&gt;</mfa-notification-msg>"
         "<mfa-auth-url>https://m/?a=1&amp;b=2</mfa-auth-url>" +
             kTail},
        {"client-cert-select",
         [](ReplyTest *t) {
             // Gives one element for each certificate, in the order of the vector, and true is
             // written as "yes".
             t->parser_->SetCerts(true, {CString("CN=a&b"), CString("c")});
         },
         "<response><type>client-cert-select</type><client-cert-or-credentials>yes</"
         "client-cert-or-credentials>"
         "<client-cert-list><available-client-cert>CN=a&amp;b</available-client-cert>"
         "<available-client-cert>c</available-client-cert></client-cert-list>" +
             kTail},
    };
    for (const Case &c : cases) {
        // SetUp has already wired a first set. Replacing it before every row keeps flags,
        // statistics and messages of one case out of the next.
        Unwire();
        Wire();
        c.setup(this);
        EXPECT_EQ(Reply(c.type), c.expected) << c.type;
        // Has to be an ASSERT, since the next line reads sent[0]. It also catches a request that
        // sends a second reply.
        ASSERT_EQ(parser_->sent.size(), 1u) << c.type;
        // The replies with the common tail go to the relay; those without it, tested further down,
        // take the GUI route.
        EXPECT_EQ(parser_->sent[0].route, CQorVqIParser::REPLY_RELAY) << c.type;
    }
}

TEST_F(ReplyTest, ShowModeSelectsDetailsOnceAndErrorMustShowGoesOnce) {
    Stats()->Set(QOR_STATS_LOCAL_IP, "10.0.0.2");
    Stats()->Set(QOR_STATS_SERVER_IP, "192.0.2.1");
    Stats()->Set(QOR_STATS_ERROR_MUST_SHOW, "read <me>");
    // With mode 2 a request for "status" is answered with the details reply. Values that aren't
    // set still appear there as empty elements.
    parser_->SetShowMode(2);
    EXPECT_EQ(Reply("status"),
              "<response><type>details</type><ipv4>10.0.0.2</ipv4><ipv6></ipv6><gwip>192.0.2.1</gwip>"
              "<protocol></protocol><uptime></uptime><location></location>"
              "<error-must-show>read &lt;me&gt;</error-must-show>" +
                  kTail);
    // The type handed over beside the text changes as well, not only the one inside the XML.
    EXPECT_EQ(parser_->sent.back().type, "details");
    // The tail reset the show mode and emptied the once-only error.
    EXPECT_EQ(Reply("status"), "<response><type>status</type><state></state><error></error>" + kTail);
}

TEST_F(ReplyTest, DetailedListOnlyToGuiWithExpiryOnFirstEntry) {
    // With a GUI connected each gateway also carries priority, auth and internal, and the network
    // type comes before the list.
    client_->SetGuiConnected(true);
    Stats()->Set(QOR_STATS_STATE, "Disconnected");
    QorGatewayRecord *a = Gateway("a.example", "A", false);
    // The reply follows the next links, so A is written first and is the one entry that gets the
    // expiry message.
    a->next = Gateway("b.example", "B", false);
    CQorManualGateways::GetInstance()->SetGatewayList(a);
    parser_->setGatewayPasswordExpiryMessage("3 days & counting");
    EXPECT_EQ(
        Reply("status"),
        "<response><type>status</type><state>Disconnected</state><error></error>"
        "<network-type></network-type><gateway-list>"
        "<gateway><name>A</name><ip>a.example</ip><tunnel>no</tunnel><priority>1</priority><auth>no</auth>"
        "<internal>no</internal><passwd-expire-days>3 days &amp; counting</passwd-expire-days></gateway>"
        "<gateway><name>B</name><ip>b.example</ip><tunnel>no</tunnel><priority>1</priority><auth>no</auth>"
        "<internal>no</internal></gateway></gateway-list>" +
            kTail);
    client_->SetGuiConnected(false);
}

// The GUI offers Disconnect by disable-allowed: "yes" exactly where the
// disable handler judges the request by the method (tests/agent/
// test_handlers_disable.cpp has the same methods); "no" where it refuses by the
// method alone (forbidden, or no configuration yet) and where it sends no reply.
TEST_F(ReplyTest, DisableAllowedFollowsTheHandlersRefusal) {
    // The rows pin down how letter case counts: "ALLOWED" works like "allowed", but "Comment" and
    // "PASSCODE" are refused where their lower-case forms are accepted. The flag turns
    // "with-ticket" from no to yes, yet it doesn't help "disabled".
    const struct {
        const char *method;
        const char *allowed;
        bool disableAllowed;  // the pre-deployed disable-allowed
    } rows[] = {
        {"", "no", false},
        {"disabled", "no", false},
        {"DISABLED", "no", false},
        {"comment disabled", "no", false},
        {"Comment Disabled", "no", false},
        {"Comment", "no", false},
        {"PASSCODE", "no", false},
        {"with-ticket", "no", false},
        {"unknown", "no", false},
        {"allowed", "yes", false},
        {"ALLOWED", "yes", false},
        {"comment", "yes", false},
        {"with-comment", "yes", false},
        {"passcode", "yes", false},
        {"with-ticket", "yes", true},
        {"disabled", "no", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.method) + (row.disableAllowed ? " (disable-allowed set)" : ""));
        // All rows share one client, so both fields are set each time and nothing carries over
        // from the row before.
        Config()->m_csAgentUserOverride = row.method;
        Config()->m_bDisableAllowed = row.disableAllowed;
        const std::string element = std::string("<disable-allowed>") + row.allowed + "</disable-allowed>";
        // Looks for this one element only, since the rest of the hip reply doesn't matter here.
        EXPECT_NE(Reply("hip").find(element), std::string::npos);
    }
    Config()->m_bDisableAllowed = false;
}

TEST_F(ReplyTest, GuiOnlyRepliesAreHeldOrSentOnce) {
    // While replies are held, a hip request sends nothing, but its text is still built and kept as
    // the last hip reply.
    parser_->SetHold(true);
    EXPECT_EQ(Reply("hip"), "<nothing>");
    EXPECT_NE(parser_->LastHip().find("<type>hip</type>"), std::string::npos);
    parser_->SetHold(false);
    parser_->setPortalPasswordExpiryMessage("expires <soon>");
    std::string hip = Reply("hip");
    ASSERT_EQ(parser_->sent.size(), 1u);
    EXPECT_EQ(parser_->sent[0].route, CQorVqIParser::REPLY_GUI);
    EXPECT_NE(hip.find("<password-expiry-message>expires &lt;soon&gt;</password-expiry-message>"),
              std::string::npos);
    EXPECT_EQ(hip.find("<last-url>"), std::string::npos);  // no tail
    // The expiry message goes out with one reply only; the second request no longer contains it.
    EXPECT_EQ(Reply("hip").find("password-expiry-message"), std::string::npos);

    QorGatewayRecord *g = Gateway("g", "G", true);
    g->hipResponse = qor_hip_response_new(1);
    // The count is set by hand to match the single entry filled in below.
    g->hipResponse->count = 1;
    strlcpy(g->hipResponse->entries[0].name, "av<1>", sizeof(g->hipResponse->entries[0].name));
    strlcpy(g->hipResponse->entries[0].message, "Update & restart",
            sizeof(g->hipResponse->entries[0].message));
    g->hipResponse->entries[0].value = -2;
    g->hipResponse->entries[0].showAsBalloon = 1;
    CQorManualGateways::GetInstance()->SetGatewayList(g);
    // Held again on purpose: unlike hip, the hip-notifications reply is sent in spite of the hold.
    parser_->SetHold(true);
    EXPECT_EQ(Reply("hip-notifications"),
              "<response><type>hip-notifications</type><hip-notifications><entry><name>av&lt;1&gt;</name>"
              "<value>-2</value><message>Update &amp; restart</message><balloon>1</balloon></entry>"
              "</hip-notifications></response>");
    EXPECT_EQ(parser_->sent.back().route, CQorVqIParser::REPLY_GUI);
}

TEST_F(ReplyTest, ImportFromCommandLineAndLockDownRoutes) {
    Stats()->Set(QOR_STATS_IMPORT_CERT_STATUS, "ok");
    // This reply and the lock-down one below end without the common tail and go straight to the
    // GUI.
    EXPECT_EQ(Reply("import-certificate"),
              "<response><type>import-certificate</type><status>ok</status>"
              "<client-cert-source></client-cert-source></response>");
    EXPECT_EQ(parser_->sent.back().route, CQorVqIParser::REPLY_GUI);
    client_->GetConfigMgr()->m_csCaptivePortalMsg = "Sign in <now>";
    EXPECT_EQ(Reply("lock-down-notification"),
              "<response><type>lock-down-notification</type>"
              "<captive-portal-detection-msg>Sign in &lt;now&gt;</captive-portal-detection-msg>"
              "<captive-portal-login-url></captive-portal-login-url>"
              "<captive-portal-redirected-url></captive-portal-redirected-url></response>");
    EXPECT_EQ(parser_->sent.back().route, CQorVqIParser::REPLY_GUI);
}

TEST_F(ReplyTest, ShortStatusReplies) {
    // These builders are called directly, not through Reply(), so the test has to clear the
    // captured replies itself between calls.
    parser_->respondConnect(CString("Connecting"), CString("a&b"));
    ASSERT_EQ(parser_->sent.size(), 1u);
    EXPECT_EQ(parser_->sent[0].text,
              "<response><type>status</type><state>Connecting</state><error>a&amp;b</error></response>");
    parser_->sent.clear();
    // An empty error means there is nothing to report, and no reply is sent.
    parser_->respondRediscoveryToUI(CString());
    EXPECT_TRUE(parser_->sent.empty());
    parser_->respondRediscoveryToUI(CString("lost"));
    ASSERT_EQ(parser_->sent.size(), 1u);
    // The caller passes only the error; the state "disconnected" is supplied by the builder.
    EXPECT_EQ(parser_->sent[0].text,
              "<response><type>status</type><state>disconnected</state><error>lost</error></response>");
}
