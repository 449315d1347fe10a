// Fixture for the request tests: a sandboxed HOME and installation folder, a
// client whose proxy state, preferred gateway and SAML fragment the test sets,
// a configuration manager with a record and a fixed saved-password fragment,
// and a command object whose send is replaced by a recorder (so the real queue
// and sender pass run, but nothing touches a socket).
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QorBaseConfiguration.h"
#include "QorBaseStatsMgr.h"
#include "QorClient.h"
#include "QorCommand.h"
#include "QorCommandLinux.h"
#include "QorConfigMgrLinux.h"
#include "QorUserInformation.h"
#include "test_configuration_sandbox.h"

class FakeConfigMgr : public CQorConfigMgrLinux {
public:
    void GetSavedPasswdAttributes(CString &out) override { out = savedFragment.c_str(); }
    std::string savedFragment;
};

class FakeClient : public CQorClient {
public:
    FakeClient(CQorConfigMgrLinux *mgr, CQorBaseStatsMgr *stats) {
        m_pConfigMgr = mgr;
        m_pStatsMgr = stats;
    }
    ~FakeClient() override {
        m_pConfigMgr = nullptr;
        m_pStatsMgr = nullptr;
        m_pSocket = nullptr;
    }
    bool HasProxyServer() override { return hasProxy; }
    bool IsProxyAutoDetect() override { return autoDetect; }
    CString GetProxyConfigUrl() override { return proxyUrl.c_str(); }
    CString GetProxyBypass() override { return proxyBypass.c_str(); }
    CString GetProxyServer() override { return proxyServer.c_str(); }
    const CString &GetProxyUser() override { return proxyUser; }
    const CString &GetProxyPassword() override { return proxyPassword; }
    void GetPreferredGateway(CString &address, CString &name) override {
        address = gatewayAddress.c_str();
        name = gatewayName.c_str();
    }
    CString GetSamlAttributes() override { return samlFragment.c_str(); }
    bool InitConnection() override {
        initCalls++;
        return false;
    }

    bool hasProxy = false;
    bool autoDetect = false;
    std::string proxyUrl, proxyBypass, proxyServer;
    CString proxyUser, proxyPassword;
    std::string gatewayAddress, gatewayName, samlFragment;
    int initCalls = 0;
};

// Records what the sender would send; answers from a script (Sent when empty).
template <class Base>
class Recording : public Base {
public:
    QorSendResult SendRequest(const char *text, bool expectsReply) override {
        std::lock_guard<std::mutex> hold(lock);
        sent.emplace_back(text);
        sentAt.push_back(std::chrono::steady_clock::now());
        replyExpected.push_back(expectsReply);
        if (script.empty())
            return QorSendResult::Sent;
        QorSendResult r = script.front();
        script.pop_front();
        return r;
    }
    // Runs sender passes until the queue is empty (bounded).
    void Drain() {
        for (int i = 0; i < 100 && this->GetQueueSize() > 0; i++)
            if (!this->SendNextCommand())
                break;
    }
    // The one request queued since the last call.
    std::string Only() {
        sent.clear();
        Drain();
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? std::string() : sent.back();
    }
    const unsigned char *Buffer() const { return this->m_pSendBuffer; }
    using Base::BuildFrame;
    using Base::EnsureSendBuffer;

    size_t SentCount() {
        std::lock_guard<std::mutex> hold(lock);
        return sent.size();
    }
    // When the i-th request was sent, on the sender's side (for tests that
    // never clear sent).
    std::chrono::steady_clock::time_point SentAt(size_t i) {
        std::lock_guard<std::mutex> hold(lock);
        return sentAt.at(i);
    }

    std::mutex lock;  // the sender thread records while the test reads
    std::vector<std::string> sent;
    std::vector<std::chrono::steady_clock::time_point> sentAt;
    std::vector<bool> replyExpected;
    std::deque<QorSendResult> script;
};

class RequestFixture : public ConfigSandbox {
protected:
    void SetUp() override {
        ConfigSandbox::SetUp();
        mgr.m_pConfig = new CQorBaseConfiguration();
        mgr.m_pUserInfo = new CQorUserInformation();
        ASSERT_TRUE(stats.init());
        command.SetClient(&client);
        command.SetConfigMgr(&mgr);
        command.clearCommandQueue();
    }
    void TearDown() override {
        command.clearCommandQueue();
        ConfigSandbox::TearDown();
    }
    CQorBaseConfiguration &config() { return *mgr.m_pConfig; }

    FakeConfigMgr mgr;
    CQorBaseStatsMgr stats;
    FakeClient client{&mgr, &stats};
    Recording<CQorCommand> command;
};
