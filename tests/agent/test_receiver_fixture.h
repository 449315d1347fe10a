// Fixture for the receiver tests: a real client with a real configuration
// manager (configuration record, user information), statistics manager and
// command object in a mkdtemp HOME, and a parser that records the replies it
// is asked for. Messages go in through handleServiceData as the reader sends them.
#pragma once

#include <cstdlib>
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

class RecordingParser : public CQorVqIParser {
public:
    explicit RecordingParser(CQorClient *client) : CQorVqIParser(client) {}
    void responseToUI(const CString &type) override {
        replies.push_back(type.GetString());
        CQorVqIParser::responseToUI(type);
    }
    std::vector<std::string> replies;
};

class TestClient : public CQorClientLinux {
public:
    void Wire(CQorVqIParser *parser) {
        m_pConfigMgr = new CQorConfigMgrLinux();
        ASSERT_TRUE(m_pConfigMgr->init());
        m_pStatsMgr = new CQorBaseStatsMgr();
        ASSERT_TRUE(m_pStatsMgr->init());
        m_pCommand = new CQorCommandLinux();
        m_pParser = parser;
    }
    // The test keeps the parser: it outlives the client and is deleted last.
    void ReleaseParser() { m_pParser = nullptr; }
};

class ReceiverTest : public ConfigSandbox {
protected:
    void SetUp() override {
        ConfigSandbox::SetUp();
        SeedSystem("Settings", {{"receiver-test", "1"}});
        oldHome_ = getenv("HOME") ? getenv("HOME") : "";
        setenv("HOME", user_.c_str(), 1);
        client_ = new TestClient();
        parser_ = new RecordingParser(client_);
        client_->Wire(parser_);
        parser_->initInstance();
        ASSERT_NE(parser_->GetLinuxReceiver(), nullptr);
        CQorManualGateways::GetInstance()->SetGatewayList(nullptr);
    }
    void TearDown() override {
        client_->ReleaseParser();
        parser_->SetClient(nullptr);
        delete client_;
        delete parser_;
        CQorManualGateways::GetInstance()->SetGatewayList(nullptr);
        setenv("HOME", oldHome_.c_str(), 1);
        ConfigSandbox::TearDown();
    }

    // Sends one message as the service reader does; returns the replies asked for.
    std::vector<std::string> Send(const std::string &body) {
        parser_->replies.clear();
        std::string text = "<response>" + body + "</response>";
        parser_->handleServiceData(text.data());
        return parser_->replies;
    }

    CQorBaseConfiguration *Config() { return client_->GetConfigMgr()->m_pConfig; }
    CQorUserInformation *User() { return client_->GetConfigMgr()->m_pUserInfo; }
    CQorBaseStats *Stats() { return client_->GetStatsMgr()->GetStats(); }
    std::string Stat(QorStatsText which) {
        CString t = Stats()->Get(which);
        return t.GetString() ? t.GetString() : "";
    }
    CQorReceiverLinux *Receiver() { return parser_->GetLinuxReceiver(); }

    TestClient *client_ = nullptr;
    RecordingParser *parser_ = nullptr;
    std::string oldHome_;
};

using Replies = std::vector<std::string>;

// A text as std::string; an empty CString has no buffer.
inline std::string Str(const char *text) {
    return text ? text : "";
}
