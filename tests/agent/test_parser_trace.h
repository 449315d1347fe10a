// Fixture for the parser dispatch tests: a real client and configuration in a
// mkdtemp HOME (as for the receiver tests), a receiver that records which of
// its operations ran instead of running them, and a parser that records every
// handler, SAML hook and reply it is asked for. The client records what it
// relays and can pretend a GUI is connected.
#pragma once

#include <string>
#include <vector>

#include "test_receiver_fixture.h"

using Trace = std::vector<std::string>;

// Writes its entries into the parser's list rather than one of its own, which is what lets a test
// compare the order of calls across both objects.
class TraceReceiver : public CQorReceiverLinux {
public:
    explicit TraceReceiver(Trace *trace) : trace_(trace) {}
// The method name itself becomes the recorded text, so renaming an operation also means changing
// the strings in the test tables.
#define QOR_TRACE_OP(name)        \
    void name(ObjDB *) override { \
        trace_->push_back(#name); \
    }
    QOR_TRACE_OP(HandleStart)
    QOR_TRACE_OP(HandleStop)
    QOR_TRACE_OP(HandleStatus)
    QOR_TRACE_OP(HandlePortalMessage)
    QOR_TRACE_OP(HandleUserCredential)
    QOR_TRACE_OP(HandleHip)
    QOR_TRACE_OP(HandleChallenge)
    QOR_TRACE_OP(HandleManualGatewayUserCredential)
    QOR_TRACE_OP(HandleGatewayAuthentication)
    QOR_TRACE_OP(HandleDisconnect)
    QOR_TRACE_OP(HandleImportCert)
    QOR_TRACE_OP(HandleHello)
    QOR_TRACE_OP(HandleCheckUpdate)
    QOR_TRACE_OP(HandleFipsInformation)
    QOR_TRACE_OP(HandleGatewayConnectionFail)
    QOR_TRACE_OP(HandleReportResult)
    QOR_TRACE_OP(HandleDiagnosticResult)
    QOR_TRACE_OP(ProcessGateways)
    QOR_TRACE_OP(HandlePortalCertError)
    QOR_TRACE_OP(HandleLockDownNotification)
    QOR_TRACE_OP(HandleMFANotification)
    QOR_TRACE_OP(HandleUserSwitchGracePeriod)
    QOR_TRACE_OP(HandleForcePortal)
    QOR_TRACE_OP(HandleLifetimeExtension)
    QOR_TRACE_OP(HandleImpersonateFailoverAct)
#undef QOR_TRACE_OP
    bool HandleChangePasswordResult(ObjDB *) override {
        // Written out by hand because this operation returns a bool, while the macro produces void
        // methods.
        trace_->push_back("HandleChangePasswordResult");
        return true;
    }
    void HandleDemMessage(ObjDB *, const char *type) override {
        trace_->push_back(std::string("HandleDemMessage:") + type);
    }
    void ProcessHipReport(const char *) override {
        trace_->push_back("ProcessHipReport");
    }
    void HandleResponse(ObjDB *, const char *type) override {
        // The prefix sets an announcement apart from an operation, and the type shows what was
        // announced.
        trace_->push_back(std::string("announce:") + type);
    }

private:
    // Not owned. It points to the trace member of the parser that created this receiver, so it is
    // valid only as long as that parser lives.
    Trace *trace_;
};

// Replaces the handlers and leaves the inherited intake and dispatch code in place, since that is
// what the tests examine.
class TraceParser : public CQorVqIParser {
public:
    explicit TraceParser(CQorClient *client) : CQorVqIParser(client) {}
    CQorBaseReceiver *createReceiver() override { return new TraceReceiver(&trace); }
    void responseToUI(const CString &type) override {
        // A reply is recorded like a handler, so an unexpected one makes a table row fail even
        // when the right handler ran.
        trace.push_back(std::string("reply:") + type.GetString());
    }
#define QOR_TRACE_HANDLER(name)   \
    void name(ObjDB *) override { \
        trace.push_back(#name);   \
    }
    QOR_TRACE_HANDLER(HandleHttpsRequest)
    QOR_TRACE_HANDLER(HandleWebviewEnforcerException)
    QOR_TRACE_HANDLER(HandleExtension)
    QOR_TRACE_HANDLER(HandleClientCertSelect)
    QOR_TRACE_HANDLER(handleVqiConnect)
    QOR_TRACE_HANDLER(handleVqiDisconnect)
    QOR_TRACE_HANDLER(handleVqiDisable)
    QOR_TRACE_HANDLER(handleVqiRediscovery)
    QOR_TRACE_HANDLER(handleVqiResubmit)
    QOR_TRACE_HANDLER(handleVqiSet)
    QOR_TRACE_HANDLER(handleVqiShow)
    QOR_TRACE_HANDLER(handleVqiClear)
    QOR_TRACE_HANDLER(handleVqiChallenge)
    QOR_TRACE_HANDLER(handleVqiImportCert)
    QOR_TRACE_HANDLER(handleVqiSamlPrelogin)
    QOR_TRACE_HANDLER(handleVqiChangePassword)
    QOR_TRACE_HANDLER(handleVqiCancel)
    QOR_TRACE_HANDLER(handleVqiCliDisconnect)
    QOR_TRACE_HANDLER(handleVqiReportDiag)
    QOR_TRACE_HANDLER(handleVqiRetrieveLast)
    QOR_TRACE_HANDLER(handleVqiRetrieveLastState)
    QOR_TRACE_HANDLER(handleVqiSetPreferredGateway)
    QOR_TRACE_HANDLER(handleRefreshConfiguration)
    QOR_TRACE_HANDLER(handleSetSslOnlySelection)
    QOR_TRACE_HANDLER(handleLaunchUI)
    QOR_TRACE_HANDLER(handleFedMandateAccept)
    QOR_TRACE_HANDLER(handleVqiUserExtension)
#undef QOR_TRACE_HANDLER
    // Records whether the hold flag was already set when the handler ran.
    void handleGetSslOnlySelection(ObjDB *) override {
        // The flag has to be read at this moment, inside the handler; a test looking at it after
        // the request has returned could not tell whether it was set in time.
        trace.push_back(IsHoldingReplies() ? "handleGetSslOnlySelection:held" : "handleGetSslOnlySelection");
    }
    void HandleSamlModel(ObjDB *, const char *) override {
        trace.push_back("HandleSamlModel");
    }
    void HandleSamlLogout(ObjDB *, const char *) override {
        trace.push_back("HandleSamlLogout");
    }
    Trace trace;
};

class TraceClient : public TestClient {
public:
    void RelayToUI(const CString &type, const CString &text) override {
        // GetString is checked for null because a std::string must not be built from a null
        // pointer; a null text is recorded as "".
        relayed.emplace_back(type.GetString() ? type.GetString() : "",
                             text.GetString() ? text.GetString() : "");
    }
    void HandleProxyUpdate(ObjDB *) override { proxyUpdates++; }
    // Changes the client's pointer and nothing else: the previous parser is neither deleted nor
    // told, so the caller must keep it and put it back.
    void SetParser(CQorVqIParser *parser) { m_pParser = parser; }
    std::vector<std::pair<std::string, std::string>> relayed;
    int proxyUpdates = 0;
};

class ParserTraceTest : public ConfigSandbox {
protected:
    void SetUp() override {
        ConfigSandbox::SetUp();
        SeedSystem("Settings", {{"parser-test", "1"}});
        // Copied into a string before setenv, which may invalidate the pointer that getenv
        // returned.
        oldHome_ = getenv("HOME") ? getenv("HOME") : "";
        setenv("HOME", user_.c_str(), 1);
        client_ = new TraceClient();
        // The parser needs the client in its constructor, so the client is made first and learns
        // of the parser afterwards through Wire. Only then is the parser initialised.
        parser_ = new TraceParser(client_);
        client_->Wire(parser_);
        parser_->initInstance();
        ASSERT_NE(parser_->GetReceiver(), nullptr);
    }
    void TearDown() override {
        // The links between the two objects are cut in both directions before either is deleted,
        // so that neither destructor works with a pointer to the other.
        client_->ReleaseParser();
        parser_->SetClient(nullptr);
        delete client_;
        delete parser_;
        setenv("HOME", oldHome_.c_str(), 1);
        ConfigSandbox::TearDown();
    }

    // One request as the GUI or the queue reader hands it over.
    Trace Request(const std::string &children) {
        // Starts each request with an empty list, and the result is returned as a copy, so a later
        // request does not change what the caller holds.
        parser_->trace.clear();
        const std::string text = "<request>" + children + "</request>";
        parser_->handleUIData(text.c_str());
        return parser_->trace;
    }
    static std::string OwnUid() { return "<uid>" + std::to_string(getuid()) + "</uid>"; }

    Trace Message(const std::string &body) {
        parser_->trace.clear();
        // Not const, unlike the text in Request(), because handleServiceData is given a writable
        // pointer to the buffer.
        std::string text = "<response>" + body + "</response>";
        parser_->handleServiceData(text.data());
        return parser_->trace;
    }

    // Owned by the fixture: both objects are created in SetUp and deleted in TearDown, so each
    // test gets a fresh pair.
    TraceClient *client_ = nullptr;
    TraceParser *parser_ = nullptr;
    std::string oldHome_;
};
