// Disable (each override method), the override counter, clear and disconnect
// handlers, driven in process; queued requests and replies are checked as texts.
#include <string>
#include <vector>

#include "test_handlers_fixture.h"

namespace {

// The expected refusal as a whole text. The error goes in as given, so a caller passes it already
// escaped, as with &quot; in the on-demand row.
std::string Fail(const char *error) {
    return std::string("<response><type>disable</type><disable-type>disable-fail</disable-type><error>") +
           error + "</error></response>";
}
const char *kSuccess =
    "<response><type>disable</type><disable-type>disable-success</disable-type></response>";
// This reply and the passcode one below are prompts, not refusals: the GUI is asked for the
// missing value, and nothing is queued or counted.
const char *kReason =
    "<response><type>disable</type><disable-type>provide-reason</disable-type><prompt>Please "
    "enter reason for disconnecting</prompt></response>";
const char *kPasscode =
    "<response><type>disable</type><disable-type>provide-passcode</disable-type><prompt>Please "
    "enter correct passcode for disconnecting</prompt></response>";
// printf %s 's3cret' | sha256sum
const char *kHash = "1ec1c26b50d5d3c58d9583181af8076655fe00756bf7285940ba3670f99fcba0";

class DisableTest : public HandlerTest {
protected:
    // Runs the handler on a disable message with the given body and returns the replies it
    // relayed. Requests queued for the service stay in place until the test takes them with
    // Queued.
    std::vector<Reply> Disable(const std::string &body) {
        ObjDB doc;
        Parse(doc, "<type>disable</type>" + body);
        parser_->handleVqiDisable(&doc);
        return Relayed();
    }
};

// A row sets up the configuration, sends one disable and checks the reply, the queued request and
// the counter. Configuration fields are set directly, so a row does not depend on what the row
// before left in them.
TEST_F(DisableTest, PolicyTable) {
    const struct {
        const char *method;
        bool disabled, onDemand;
        int max, used;
        const char *body;
        const char *passcode, *hash;
        // An empty text means that no reply at all is expected, which differs from a refusal.
        std::string reply;
        const char *reason;           // the escaped reason queued, null when nothing is queued
        // The last two members have defaults, so a row names them only to test a missing status or
        // the pre-deployed permission. In the last row that permission lets "with-ticket" succeed
        // without a ticket.
        bool statusSeen = true;       // a status message came since the last override
        bool disableAllowed = false;  // the pre-deployed disable-allowed
    } rows[] = {
        {"allowed", true, false, 0, 0, "", "", "", Fail("Already disconnected."), nullptr},
        {"disabled", false, false, 0, 0, "", "", "",
         Fail("This command has been disallowed by the administrator. Please contact your IT administrator."),
         nullptr},
        {"DISABLED", false, false, 0, 0, "", "", "",
         Fail("This command has been disallowed by the administrator. Please contact your IT administrator."),
         nullptr},
        {"", false, false, 0, 0, "", "", "",
         Fail("Configuration was not downloaded, cannot be disconnected."), nullptr},
        {"allowed", false, true, 0, 0, "", "", "",
         Fail("On-demand mode, cannot be disabled. please use &quot;disconnect&quot; instead."), nullptr},
        {"allowed", false, false, 4, 4, "", "", "",
         Fail("Maximum disconnecting count reached. Cannot disconnect it anymore."), nullptr},
        {"Allowed", false, false, 0, 7, "", "", "", kSuccess, "disconnect allowed."},
        {"comment", false, false, 0, 0, "", "", "", kReason, nullptr},
        {"comment passcode", false, false, 0, 0, "<passcode>s3cret</passcode>", "s3cret", "", kReason,
         nullptr},
        {"comment", false, false, 0, 0, "<reason>a &lt;b&gt; &amp; c</reason>", "", "", kSuccess,
         "a &lt;b&gt; &amp; c"},
        {"passcode", false, false, 0, 0, "<passcode>s3cret</passcode>", "s3cret", "", kSuccess,
         "disconnect with passcode."},
        {"passcode", false, false, 0, 0, "<passcode>S3cret</passcode>", "s3cret", "", kPasscode, nullptr},
        {"passcode", false, false, 0, 0, "", "s3cret", "", kPasscode, nullptr},
        {"passcode", false, false, 0, 0, "<passcode>s3cret</passcode>", "", "", kPasscode, nullptr},
        {"passcode", false, false, 0, 0, "<passcode>s3cret</passcode>", "", kHash, kSuccess,
         "disconnect with passcode."},
        {"passcode", false, false, 0, 0, "<passcode>s3cret</passcode>", "",
         "1EC1C26B50D5D3C58D9583181AF8076655FE00756BF7285940BA3670F99FCBA0", kSuccess,
         "disconnect with passcode."},
        {"passcode", false, false, 0, 0, "<passcode>other</passcode>", "", kHash, kPasscode, nullptr},
        {"passcode", false, false, 0, 0, "<passcode>s3cret</passcode>", "s3cret", "", kPasscode, nullptr,
         false},
        {"passcode", false, false, 0, 0, "<passcode>s3cret</passcode>", "", kHash, kPasscode, nullptr, false},
        {"allowed", false, false, 0, 0, "", "", "", kSuccess, "disconnect allowed.", false},
        {"with-ticket", false, false, 0, 0,
         "<disable-type>ticket-validate</disable-type><ticket-num>1</ticket-num>", "", "", "", nullptr},
        // Words match case-sensitively: these get no reply (and disable-allowed "no").
        {"Comment", false, false, 0, 0, "<reason>r</reason>", "", "", "", nullptr},
        {"PASSCODE", false, false, 0, 0, "<passcode>s3cret</passcode>", "s3cret", "", "", nullptr},
        {"Comment Disabled", false, false, 0, 0, "<reason>r</reason>", "", "", "", nullptr},
        {"unknown", false, false, 0, 0, "<reason>r</reason>", "", "", "", nullptr},
        {"with-ticket", false, false, 0, 0, "", "", "", kSuccess, "disconnect allowed.", true, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.method) + " " + row.body + (row.statusSeen ? "" : " (no status)"));
        Config()->m_csAgentUserOverride = row.method;
        Config()->m_bDisabled = row.disabled;
        Config()->m_bOnDemand = row.onDemand;
        // A maximum of 0 sets no limit: the "Allowed" row succeeds with 7 already used, while 4
        // used of 4 is refused.
        Config()->m_nMaxAgentUserOverrides = row.max;
        Config()->m_nUserOverrides = row.used;
        // The typed passcode is compared with the plain one in exact letter case, or its SHA-256
        // with the hash in either case. With neither configured, a typed passcode leads to the
        // prompt again.
        Config()->m_csPasscode = row.passcode;
        Config()->m_csPasscodeHash = row.hash;
        // Without a status since the last override, even the right passcode gets the prompt,
        // against the plain text and the hash alike. The "allowed" method does not depend on this
        // flag.
        Config()->m_bStatusReceived = row.statusSeen;
        Config()->m_bDisableAllowed = row.disableAllowed;
        auto replies = Disable(row.body);
        if (row.reply.empty()) {
            EXPECT_TRUE(replies.empty());
        } else {
            ASSERT_EQ(replies.size(), 1u);
            EXPECT_EQ(replies[0].first, "disable");
            EXPECT_EQ(replies[0].second, row.reply);
        }
        auto queued = Queued();
        // A disable that queues nothing must not use up an override, whether it was refused,
        // prompted or left without a reply.
        if (!row.reason) {
            EXPECT_TRUE(queued.empty());
            EXPECT_EQ(Config()->m_nUserOverrides, row.used);
            continue;
        }
        ASSERT_EQ(queued.size(), 1u);
        // The pid differs from run to run, so the start of the request and its reason are checked
        // instead of the whole text.
        EXPECT_EQ(queued[0].rfind("<request><type>disable</type><pid>", 0), 0u) << queued[0];
        EXPECT_NE(queued[0].find(std::string("<reason>") + row.reason + "</reason>"), std::string::npos)
            << queued[0];
        // A granted override leaves its marks in the configuration at once, without waiting for
        // the service. The counter goes up by two, so the row with 7 used ends at 9.
        EXPECT_TRUE(Config()->m_bDisabled);
        EXPECT_TRUE(Config()->m_bDisabledState);
        EXPECT_NE(Config()->m_nOtherDisableStarted, 0);
        EXPECT_EQ(Config()->m_nUserOverrides, row.used + 2);
    }
}

// get_config's disable-allowed and the disable handler side by side: the
// GUI is offered a disable exactly for the methods the handler judges (a
// success or a prompt); any other method is refused by the handler or left
// without a reply, and is not offered.
TEST_F(DisableTest, DisableIsOfferedExactlyWhereTheHandlerJudgesIt) {
    for (const char *method : {"", "disabled", "Comment Disabled", "Comment", "PASSCODE", "unknown",
                               "allowed", "ALLOWED", "with-comment", "passcode"}) {
        SCOPED_TRACE(method);
        Config()->m_csAgentUserOverride = method;
        // A granted method sets this flag, and the next method would then be refused as already
        // disconnected, so it is reset on each turn.
        Config()->m_bDisabled = false;
        Config()->m_bStatusReceived = true;
        ObjDB request;
        Parse(request, "<type>get_config</type>");
        // This handler answers the get_config request; its reply carries the disable-allowed value
        // that is compared below.
        parser_->handleGetSslOnlySelection(&request);
        const std::vector<Reply> config = Relayed();
        ASSERT_EQ(config.size(), 1u);
        const bool offered =
            config[0].second.find("<disable-allowed>yes</disable-allowed>") != std::string::npos;
        // The empty body lets "allowed" succeed while the comment and passcode methods answer with
        // their prompts. Both outcomes count as judged.
        const std::vector<Reply> replies = Disable("");
        // No reply gives false here as well as a disable-fail reply, so "unknown" and "disabled"
        // both have to be missing from the offer.
        const bool judged =
            replies.size() == 1 && replies[0].second.find("<disable-type>disable-fail<") == std::string::npos;
        EXPECT_EQ(offered, judged) << (replies.empty() ? std::string("no reply") : replies[0].second);
        // Takes away the request that a granted method has queued, so that it does not pile up
        // over the turns.
        Queued();
    }
}

// Each granted override counts twice, so a maximum of 4 allows two.
TEST_F(DisableTest, CounterRisesByTwo) {
    Config()->m_csAgentUserOverride = "allowed";
    Config()->m_nMaxAgentUserOverrides = 4;
    for (int i = 1; i <= 2; i++) {
        // The grant before has set this flag; clearing it leaves the counter as it is, so the
        // overrides add up to 2 and then 4.
        Config()->m_bDisabled = false;
        EXPECT_EQ(Disable("")[0].second, kSuccess);
        EXPECT_EQ(Config()->m_nUserOverrides, 2 * i);
        EXPECT_EQ(Queued().size(), 1u);
    }
    // The counter now stands at 4 of 4. With the flag cleared, the refusal can come from the count
    // and not from an override still in force.
    Config()->m_bDisabled = false;
    EXPECT_EQ(Disable("")[0].second,
              Fail("Maximum disconnecting count reached. Cannot disconnect it anymore."));
    EXPECT_TRUE(Queued().empty());
}

// A granted passcode override closes the gate; ending the override (as a
// connect does) leaves it closed until the service's status reopens it.
TEST_F(DisableTest, PasscodeTriesWaitForStatus) {
    Config()->m_csAgentUserOverride = "passcode";
    Config()->m_csPasscode = "s3cret";
    const char *status =
        "<response><type>status</type><state>Connected</state><on-demand>no</on-demand></response>";
    // handleServiceData takes a writable buffer, so it gets a copy of the text and the constant
    // stays whole for the second status.
    std::string first = status;
    parser_->handleServiceData(&first[0]);
    // Replies caused by the status itself are dropped, so that the first reply read next is the
    // one to the disable.
    Relayed();
    EXPECT_EQ(Disable("<passcode>s3cret</passcode>")[0].second, kSuccess);
    EXPECT_EQ(Queued().size(), 1u);
    for (int i = 0; i < 3; i++) {
        // Ends the override by hand. The right passcode is still answered with the prompt on all
        // three tries, since no status has come in between.
        Config()->m_bDisabled = false;
        EXPECT_EQ(Disable("<passcode>s3cret</passcode>")[0].second, kPasscode) << i;
        EXPECT_TRUE(Queued().empty());
    }
    std::string again = status;
    // The same status text again is enough to reopen the gate; its state need not have changed.
    parser_->handleServiceData(&again[0]);
    Relayed();
    EXPECT_EQ(Disable("<passcode>s3cret</passcode>")[0].second, kSuccess);
    EXPECT_EQ(Queued().size(), 1u);
}

TEST_F(DisableTest, Disconnect) {
    // The refusal of an always-on disconnect says the state the connection is still in.
    std::string status =
        "<response><type>status</type><state>Connected</state><on-demand>no</on-demand></response>";
    // The status gives the agent the state "Connected" and on-demand "no", which the refusal below
    // repeats and relies on.
    parser_->handleServiceData(&status[0]);
    Relayed();
    ObjDB doc;
    Parse(doc, "<type>disconnect</type>");
    parser_->handleVqiDisconnect(&doc);
    auto replies = Relayed();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].second,
              "<response><type>disconnect</type><state>Connected</state><error>It is "
              "always-on mode. Try disable instead.</error></response>");
    EXPECT_TRUE(Queued().empty());
    Config()->m_bDisabled = true;
    // The same request during an override reports "disabled" as the state in place of the
    // connection's last one.
    parser_->handleVqiDisconnect(&doc);
    replies = Relayed();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_NE(replies[0].second.find("<state>disabled</state>"), std::string::npos) << replies[0].second;
    Config()->m_bDisabled = false;
    Config()->m_bOnDemand = true;
    // On-demand mode lets the disconnect through. The command-line handler is used here: it queues
    // the request for the service and sends no reply of its own.
    parser_->handleVqiCliDisconnect(&doc);
    EXPECT_TRUE(Relayed().empty());
    auto queued = Queued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_NE(queued[0].find("<type>disconnect</type>"), std::string::npos) << queued[0];
}

// Covers the clear request from refusal through confirmation to success, and what the service is
// asked to do afterwards. A refusal or a prompt must leave the queue empty.
TEST_F(DisableTest, Clear) {
    // This prompt is for a standing tunnel, which the clear would also disconnect; the second one
    // is for when there is none.
    const std::string prompt1 =
        "<response><type>confirm-required</type><state></state><prompt>This action will "
        "disconnect Corvane and clear the saved credentials from Corvane. Do you want to "
        "continue?</prompt><error></error></response>";
    const std::string prompt2 =
        "<response><type>confirm-required</type><state></state><prompt>This action will "
        "clear the saved credentials from Corvane.Do you want to continue?</prompt><error>"
        "</error></response>";
    const std::string success =
        "<response><type>clear</type><state>success</state><prompt></prompt><error></error>"
        "</response>";
    const std::string cannot =
        "<response><type>clear</type><state>failed</state><prompt></prompt><error>Cannot "
        "delete</error></response>";
    // Sign-out must be enabled, the user name type must be one that can be deleted, and the user
    // must have confirmed. "YES" confirms as well as "yes", while "no" and an empty value bring
    // the prompt.
    const struct {
        bool signout;
        const char *kind;
        const char *confirmed;
        bool connected, onDemand;
        std::string reply;
        // After a success the request depends on the connection: none without a tunnel, a portal
        // request in always-on mode and a disconnect in on-demand mode.
        const char *queuedType;  // null when nothing is queued
    } rows[] = {
        {false, "", "yes", true, false,
         "<response><type>clear</type><state>signout disabled</state><prompt></prompt><error>Signout is not "
         "enabled</error></response>",
         nullptr},
        {true, "kerbose", "yes", true, false, cannot, nullptr},
        {true, "Kerborse", "yes", true, false, cannot, nullptr},
        {true, "SSO", "yes", true, false, cannot, nullptr},
        {true, "cc", "yes", true, false, cannot, nullptr},
        {true, "", "", true, false, prompt1, nullptr},
        {true, "", "no", false, false, prompt2, nullptr},
        {true, "", "YES", false, false, success, nullptr},
        {true, "", "yes", true, false, success, "<type>portal</type>"},
        {true, "", "yes", true, true, success, "<type>disconnect</type>"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.kind) + "/" + row.confirmed);
        Config()->m_bEnableSignout = row.signout;
        Config()->m_bOnDemand = row.onDemand;
        // A success empties the user name, so it is set again for each row; otherwise the check at
        // the end would pass without a clear.
        User()->SetUserName("alice");
        User()->SetUserNameType(row.kind);
        Stats()->SetTunnelStands(row.connected);
        ObjDB doc;
        Parse(doc, std::string("<type>clear</type><confirmed>") + row.confirmed + "</confirmed>");
        parser_->handleVqiClear(&doc);
        auto replies = Relayed();
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].first, "clear");
        EXPECT_EQ(replies[0].second, row.reply);
        auto queued = Queued();
        if (!row.queuedType) {
            EXPECT_TRUE(queued.empty());
        } else {
            ASSERT_EQ(queued.size(), 1u);
            EXPECT_NE(queued[0].find(row.queuedType), std::string::npos) << queued[0];
            // The user name was just cleared, so the request that follows must not carry it to the
            // service again.
            EXPECT_EQ(queued[0].find("alice"), std::string::npos) << queued[0];
        }
        if (row.reply == success) {
            EXPECT_TRUE(User()->GetUserName().IsEmpty());
        }
    }
}

}  // namespace
