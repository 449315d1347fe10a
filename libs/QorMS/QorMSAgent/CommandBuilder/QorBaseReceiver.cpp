/*
 * Keeps the three links a message operation works through and turns them into the records it
 * writes. Config, UserInfo and Stats look their record up on each call and give null while the
 * manager is unset, so callers test the result before writing. A reply runs from HandleResponse
 * through AskReply to the client's parser. The challenge context and the external-network flag
 * belong to the process, not to a receiver object, and outlive any of them.
 */
#include "QorBaseReceiver.h"

#include "ObjDB.h"
#include "QorBaseConfigMgr.h"
#include "QorBaseConfiguration.h"
#include "QorBaseStatsMgr.h"
#include "QorClient.h"
#include "QorManualGateways.h"
#include "QorReceiverRead.h"
#include "QorVqIParser.h"
#include "qor_debug.h"

namespace {
std::atomic<bool> g_lastGatewayExternal{false};
}  // namespace

QorChallengeContext &qor_challenge_context() {
    // Built on first use and shared by the whole process, so the reference handed out stays valid
    // until exit.
    static QorChallengeContext context;
    return context;
}

bool qor_last_gateway_external() {
    return g_lastGatewayExternal.load();
}

void qor_set_last_gateway_external(bool external) {
    g_lastGatewayExternal.store(external);
}

CQorBaseReceiver::CQorBaseReceiver() : m_pConfigMgr(nullptr), m_pClient(nullptr), m_pStatsMgr(nullptr) {}

CQorBaseReceiver::~CQorBaseReceiver() = default;

void CQorBaseReceiver::SetConfigMgr(CQorBaseConfigMgr *mgr) {
    m_pConfigMgr = mgr;
}

void CQorBaseReceiver::SetClient(CQorClient *client) {
    m_pClient = client;
}

void CQorBaseReceiver::SetStatsMgr(CQorBaseStatsMgr *mgr) {
    m_pStatsMgr = mgr;
}

CQorClient *CQorBaseReceiver::GetClient() {
    return m_pClient;
}

CString CQorBaseReceiver::GetNetworkType() {
    return m_csNetworkType;
}

CString CQorBaseReceiver::MakeMessageText(const char *text) {
    return CString(text ? text : "");
}

CString CQorBaseReceiver::MakeAuthMessageText(const char *text) {
    return CString(text ? text : "");
}

CQorBaseConfiguration *CQorBaseReceiver::Config() const {
    return m_pConfigMgr ? m_pConfigMgr->m_pConfig : nullptr;
}

CQorUserInformation *CQorBaseReceiver::UserInfo() const {
    return m_pConfigMgr ? m_pConfigMgr->m_pUserInfo : nullptr;
}

CQorBaseStats *CQorBaseReceiver::Stats() const {
    return m_pStatsMgr ? m_pStatsMgr->GetStats() : nullptr;
}

void CQorBaseReceiver::AskReply(const char *type) {
    if (!m_pClient)
        return;
    CQorVqIParser *parser = m_pClient->GetParser();
    if (parser)
        parser->responseToUI(CString(type));
}

void CQorBaseReceiver::LockClient() {
    if (m_pClient)
        m_pClient->Lock();
}

void CQorBaseReceiver::UnlockClient() {
    if (m_pClient)
        m_pClient->Unlock();
}

void CQorBaseReceiver::HandleStart(ObjDB *) {}

void CQorBaseReceiver::HandleStop(ObjDB *) {}

void CQorBaseReceiver::HandleHello(ObjDB *) {}

void CQorBaseReceiver::SetSelectedGateway(ObjDB *doc) {
    CQorBaseConfiguration *config = Config();
    // A message without a gateway name keeps the earlier selection instead of clearing it.
    CString gateway = qor_rx_text(doc, "gateway");
    if (!config || gateway.IsEmpty())
        return;
    LockClient();
    config->m_csSelectedGateway = gateway;
    UnlockClient();
}

void CQorBaseReceiver::HandleResponse(ObjDB *doc, const char *type) {
    // The document only has to be present; the reply depends on the type alone, and a null type
    // asks for the empty one.
    if (!doc) {
        QOR_DEBUG("HandleResponse - objectdb is empty.\n");
        return;
    }
    AskReply(type ? type : "");
}
