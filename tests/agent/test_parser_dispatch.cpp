// Service-message dispatch: every message type reaches its operation exactly
// once and is announced as the table says ("hip" and "mfa-notification" only by
// their receiver), and the log copy hides the secrets of the message.
#include "test_parser_trace.h"

// Feeds service messages to the parser and compares the recorded calls with a table, then checks
// the log output and the text maskers. Message() clears the trace, wraps the body in a response
// element and returns the list that parser and receiver both append to, so the order across the
// two objects is compared as well. A missing, extra or swapped entry therefore fails a row. The
// masker test is a plain TEST because it calls static functions on strings and needs no client or
// HOME.
TEST_F(ParserTraceTest, EveryServiceMessageTypeIsDispatchedOnce) {
    const struct {
        std::string body;
        // Calls in the order they must happen: for "status", ProcessGateways comes before
        // HandleStatus and the announcement last. An empty list means that nothing was recorded,
        // which is also the case for operations that are counted elsewhere, such as
        // "proxy-update".
        Trace expected;
    } cases[] = {
        {"<type>start</type>", {"HandleStart", "announce:start"}},
        {"<type>stop</type>", {"HandleStop", "announce:stop"}},
        {"<type>status</type>", {"ProcessGateways", "HandleStatus", "announce:status"}},
        {"<type>status</type><hip-report>r</hip-report>",
         {"ProcessGateways", "HandleStatus", "ProcessHipReport", "announce:status"}},
        {"<type>allow-extend-session</type>",
         {"ProcessGateways", "HandleStatus", "announce:allow-extend-session"}},
        {"<type>manual-gateway</type>", {"announce:manual-gateway"}},
        {"<type>manual-gateway</type><hip-report/>", {"ProcessHipReport", "announce:manual-gateway"}},
        {"<type>portal</type>", {"HandlePortalMessage", "announce:portal"}},
        {"<type>user_credential</type>", {"HandleUserCredential", "announce:user_credential"}},
        {"<type>hip</type>", {"HandleHip"}},
        {"<type>hip-ack</type>", {"announce:hip-ack"}},
        {"<type>challenge</type>", {"HandleChallenge"}},
        {"<type>invalid-gateway-credential</type>",
         {"HandleGatewayAuthentication", "announce:invalid-gateway-credential"}},
        {"<type>manual-gateway-user-credential</type>",
         {"HandleManualGatewayUserCredential", "announce:manual-gateway-user-credential"}},
        {"<type>disk_encryption</type>", {}},
        {"<type>disk_encryption_fail</type>", {}},
        {"<type>checkcert</type>", {"announce:checkcert"}},
        {"<type>portal-certificate-verification</type>", {"HandlePortalCertError"}},
        {"<type>lock-down-notification</type>", {"HandleLockDownNotification"}},
        {"<type>mfa-notification</type>", {"HandleMFANotification"}},
        {"<type>disconnect</type>", {"HandleDisconnect", "announce:disconnect"}},
        {"<type>import-certificate</type>", {"HandleImportCert"}},
        {"<type>hello</type>", {"HandleHello"}},
        {"<type>change-password-result</type>",
         {"HandleChangePasswordResult", "announce:change-password-result"}},
        {"<type>checkupdate</type>", {"HandleCheckUpdate", "announce:checkupdate"}},
        {"<type>switch-on-rename-grace-period</type>",
         {"HandleUserSwitchGracePeriod", "announce:switch-on-rename-grace-period"}},
        {"<type>qor-fips-initialization-status</type>",
         {"HandleFipsInformation", "announce:qor-fips-initialization-status"}},
        {"<type>gateway-failed</type>", {"HandleGatewayConnectionFail", "announce:gateway-failed"}},
        {"<type>https_request</type>", {"HandleHttpsRequest", "announce:https_request"}},
        {"<type>saml-pre-login</type>", {"HandleSamlModel"}},
        {"<type>saml-logout</type>", {"HandleSamlLogout"}},
        {"<type>webview-enforcer-exception-set</type>",
         {"HandleWebviewEnforcerException", "announce:webview-enforcer-exception-set"}},
        {"<type>flt-extension</type>", {"HandleExtension", "announce:flt-extension"}},
        {"<type>sp-extension</type>", {"HandleExtension", "announce:sp-extension"}},
        {"<type>report-issue</type>", {"HandleReportResult", "announce:report-issue"}},
        {"<type>diagnostic-result</type>", {"HandleDiagnosticResult", "announce:diagnostic-result"}},
        {"<type>force-portal</type>", {"HandleForcePortal", "announce:force-portal"}},
        {"<type>impersonate-fail-over-act</type>",
         {"HandleImpersonateFailoverAct", "announce:impersonate-fail-over-act"}},
        {"<type>proxy-update</type>", {}},
        {"<type>client-cert-select</type>", {"HandleClientCertSelect", "announce:client-cert-select"}},
        {"<type>no-such-type</type>", {"announce:no-such-type"}},
        {"<type>Status</type>", {"announce:Status"}},
        {"<state>x</state>", {}},
    };
    // The rows share one client and parser, so a row also runs after whatever the earlier ones
    // left behind. "Status" against "status" shows that case matters: the capitalised type is
    // announced but reaches no operation.
    for (const auto &c : cases)
        EXPECT_EQ(Message(c.body), c.expected) << c.body;
    // The proxy update goes to the client, which counts it instead of writing to the trace. Its
    // row expects an empty list, so this count of 1 is the proof that the message was dispatched,
    // and just once.
    EXPECT_EQ(client_->proxyUpdates, 1);
    for (const char *dem : {"dem-install-completed", "dem-upgrade", "dem-uninstall", "dem-enable",
                            "dem-disable", "dem-admin-disable"}) {
        // The receiver adds the type it was given to the entry, so "dem-enable" must give
        // "HandleDemMessage:dem-enable" and then "announce:dem-enable". A handler called with the
        // wrong type would fail here.
        const std::string type(dem);
        EXPECT_EQ(Message("<type>" + type + "</type>"),
                  (Trace{"HandleDemMessage:" + type, "announce:" + type}));
    }
}

TEST_F(ParserTraceTest, LogCopyHidesSecretsOfTheMessage) {
    // The log level is global to the process, so it is saved here and put back below; otherwise
    // later tests would run at debug level.
    const int32_t level = g_qor_log_level.load();
    g_qor_log_level.store(QOR_LOG_DEBUG);
    // Both streams are captured, so the searches below do not depend on which one the log is
    // written to.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // Covers both kinds of hiding. The two password elements must vanish whole, while the
    // https-request text stays with its PINSSO value masked and its POSTDATA field cut out.
    Message(
        "<type>https_request</type><passcode>Pc0de99</passcode><uninstall-passwd>Un1nst</uninstall-passwd>"
        "<https-request>GET,PINSSO=Pin5so,POSTDATA=Body7x,PROXY_AUTO=1</https-request>");
    // Must come before the capture ends. A line written later would escape the searches, and the
    // checks for absent secrets would pass without having seen it.
    qor_debug_flush();
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    g_qor_log_level.store(level);
    // Proves that the message was really logged and captured. Without it, the absence checks below
    // would also pass on empty output.
    EXPECT_NE(out.find("message type from the service = https_request"), std::string::npos) << out;
    // The opening tags are searched for as well as the values, because the element has to be
    // removed, not just emptied.
    for (const char *secret : {"Pc0de99", "<passcode>", "Un1nst", "<uninstall-passwd>", "Pin5so", "Body7x"})
        EXPECT_EQ(out.find(secret), std::string::npos) << secret << "\n" << out;
    // The six characters of Pin5so become six asterisks, and PROXY_AUTO follows directly because
    // the POSTDATA field between them is gone.
    EXPECT_NE(out.find("PINSSO=******,PROXY_AUTO=1"), std::string::npos) << out;
}

TEST(ParserMaskers, PinSsoPostDataAndSecretElements) {
    const struct {
        const char *in;
        // Masking keeps the length, one asterisk for each character: 123 becomes ***. The value
        // ends at a comma, at the "<" of a closing tag or at the end of the text.
        const char *pin;
        // The cut runs from POSTDATA up to PROXY_AUTO, which stays: "a,POSTDATA=s3,PROXY_AUTO=1"
        // becomes "a,PROXY_AUTO=1".
        const char *post;
    } cases[] = {
        {"a,PINSSO=123,b", "a,PINSSO=***,b", "a,PINSSO=123,b"},
        {"<https-request>x,PINSSO=12</https-request>", "<https-request>x,PINSSO=**</https-request>",
         "<https-request>x,PINSSO=12</https-request>"},
        {"x,PINSSO=1234", "x,PINSSO=****", "x,PINSSO=1234"},  // no end marker: masked to the end
        {"a,POSTDATA=s3,PROXY_AUTO=1", "a,POSTDATA=s3,PROXY_AUTO=1", "a,PROXY_AUTO=1"},
        {"a,POSTDATA=s3", "a,POSTDATA=s3", "a,POSTDATA=s3"},  // nothing cut without the end
        {"plain", "plain", "plain"},
    };
    for (const auto &c : cases) {
        // Both helpers change their string in place, so each gets its own copy and is judged
        // alone.
        CString pin(c.in), post(c.in);
        CQorParser::maskPinSso(pin);
        CQorParser::cutPostData(post);
        EXPECT_STREQ(pin.GetString(), c.pin) << c.in;
        EXPECT_STREQ(post.GetString(), c.post) << c.in;
    }
    const struct {
        const char *in;
        const char *name;
        // One call removes one element, so of two passcodes the second remains. The name must
        // match in full (passcode-hash stays), attributes in the opening tag are accepted, and an
        // element that is never closed is left as it was.
        const char *out;
    } elements[] = {
        {"<a>1</a><passcode>9</passcode><b/>", "passcode", "<a>1</a><b/>"},
        {"<passcode-hash>h</passcode-hash><passcode>9</passcode>", "passcode",
         "<passcode-hash>h</passcode-hash>"},
        {"<passcode x=\"1\">9</passcode>", "passcode", ""},
        {"<passcode>9", "passcode", "<passcode>9"},
        {"<passcode>1</passcode><passcode>2</passcode>", "passcode", "<passcode>2</passcode>"},
    };
    for (const auto &e : elements) {
        CString text(e.in);
        CQorParser::removeSecretElement(text, e.name);
        // Removal can leave nothing, as in the row with the attribute. That case is compared as ""
        // so that the check does not depend on the pointer an empty CString returns; EXPECT_STREQ
        // treats a null pointer and "" as different.
        EXPECT_STREQ(text.IsEmpty() ? "" : text.GetString(), e.out) << e.in;
    }
}
