// Fixture for the request-handler tests: a real client, configuration manager,
// statistics manager and parser in a mkdtemp HOME, whose command object records
// what the sender would send, whose RelayToUI records each reply with its type,
// and whose GUI link is a recording socket (SendToGUI reaches it).
#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ObjDB.h"
#include "QorBaseConfiguration.h"
#include "QorBaseStats.h"
#include "QorBaseStatsMgr.h"
#include "QorClientLinux.h"
#include "QorCommandLinux.h"
#include "QorConfigMgrLinux.h"
#include "QorManualGateways.h"
#include "QorUserInformation.h"
#include "QorVqIParser.h"
#include "QorVqISocket.h"
#include "test_request_fixture.h"

using Reply = std::pair<std::string, std::string>;  // relay type, text

// GUI link that keeps what would go out instead of enciphering it.
class RecordingGui : public CQorVqISocket {
public:
    RecordingGui() : CQorVqISocket(nullptr, 0) {}
    int Send(const void *text, int count) override {
        sent.emplace_back(static_cast<const char *>(text), static_cast<size_t>(count));
        return count;
    }
    std::vector<std::string> sent;
};

// Parser whose cached replies the test sets.
class HandlerParser : public CQorVqIParser {
public:
    explicit HandlerParser(CQorClient *client) : CQorVqIParser(client) {}
    void Cache(const char *last, const char *hipReport, const char *hipNotes, const char *hip) {
        m_strLastReply = last;
        m_strLastHipReport = hipReport;
        m_strLastHipNotifications = hipNotes;
        m_strLastHip = hip;
    }
    void Hold(bool on) { m_bHoldReplies.store(on); }
    void WatchLinks(CQorVqIReplay::Links links) { m_replay.Watch(std::move(links)); }
    std::string EnvDisplay() const { return m_strEnvDisplay.GetString() ? m_strEnvDisplay.GetString() : ""; }
};

class HandlerClient : public CQorClientLinux {
public:
    void Wire(HandlerParser *parser) {
        m_pConfigMgr = new CQorConfigMgrLinux();
        ASSERT_TRUE(m_pConfigMgr->init());
        m_pStatsMgr = new CQorBaseStatsMgr();
        ASSERT_TRUE(m_pStatsMgr->init());
        command = new Recording<CQorCommandLinux>();
        command->SetClient(this);
        command->SetConfigMgr(m_pConfigMgr);
        m_pCommand = command;
        m_pParser = parser;
        gui = new RecordingGui();
        m_pVqiSocket.store(gui);
    }
    void ReleaseParser() { m_pParser = nullptr; }
    void RelayToUI(const CString &type, const CString &text) override {
        relayed.emplace_back(type.GetString() ? type.GetString() : "",
                             text.GetString() ? text.GetString() : "");
    }
    Recording<CQorCommandLinux> *command = nullptr;
    RecordingGui *gui = nullptr;
    std::vector<Reply> relayed;
};

class HandlerTest : public ConfigSandbox {
protected:
    void SetUp() override {
        ConfigSandbox::SetUp();
        oldHome_ = getenv("HOME") ? getenv("HOME") : "";
        setenv("HOME", user_.c_str(), 1);
        client_ = new HandlerClient();
        parser_ = new HandlerParser(client_);
        client_->Wire(parser_);
        parser_->initInstance();
        CQorManualGateways::GetInstance()->SetGatewayList(nullptr);
        client_->command->clearCommandQueue();
    }
    void TearDown() override {
        client_->command->clearCommandQueue();
        client_->ReleaseParser();
        parser_->SetClient(nullptr);
        delete client_;
        delete parser_;
        CQorManualGateways::GetInstance()->SetGatewayList(nullptr);
        setenv("HOME", oldHome_.c_str(), 1);
        ConfigSandbox::TearDown();
    }

    // Parses "<request>body</request>" into doc (the test owns it).
    static void Parse(ObjDB &doc, const std::string &body) {
        std::string text = "<request>" + body + "</request>";
        ASSERT_TRUE(doc.SetDoc(text.c_str())) << text;
    }
    // Every request queued since the last call, in sending order.
    std::vector<std::string> Queued() {
        client_->command->sent.clear();
        client_->command->Drain();
        return client_->command->sent;
    }
    // Replies relayed since the last call.
    std::vector<Reply> Relayed() {
        std::vector<Reply> out;
        out.swap(client_->relayed);
        return out;
    }
    // Puts a chain of gateways (address, name, manual) into the list.
    static void Gateways(const std::vector<std::tuple<const char *, const char *, bool>> &rows) {
        QorGatewayRecord *head = nullptr, **tail = &head;
        for (const auto &row : rows) {
            QorGatewayRecord *r = qor_gateway_record_new();
            strlcpy(r->gateway, std::get<0>(row), sizeof(r->gateway));
            strlcpy(r->description, std::get<1>(row), sizeof(r->description));
            r->manual = std::get<2>(row);
            *tail = r;
            tail = &r->next;
        }
        CQorManualGateways::GetInstance()->SetGatewayList(head);
    }

    CQorBaseConfiguration *Config() { return client_->GetConfigMgr()->m_pConfig; }
    CQorUserInformation *User() { return client_->GetConfigMgr()->m_pUserInfo; }
    CQorBaseStats *Stats() { return client_->GetStatsMgr()->GetStats(); }
    std::string SettingsFile() const { return ReadFile(user_ + "/qorvqa.xml"); }

    HandlerClient *client_ = nullptr;
    HandlerParser *parser_ = nullptr;
    std::string oldHome_;
};
