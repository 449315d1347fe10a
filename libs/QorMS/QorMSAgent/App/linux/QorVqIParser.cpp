/*
 * Ties the parser to its Linux client: the constructor gives the replay helper callbacks into the
 * client and its GUI socket, and the destructor overwrites the cached texts. The casting getters
 * let the other methods reach the Linux types behind base pointers. The password-expiry notices
 * and the last reply are written or copied under the parser lock.
 */
#include "QorVqIParser.h"

#include <new>
#include <utility>

#include "ObjDB.h"
#include "QorBaseConfigMgr.h"
#include "QorClientLinux.h"
#include "QorReceiverLinux.h"
#include "QorVqISocket.h"
#include "qor_debug.h"
#include "qor_linux.h"
#include "qor_mask.h"

CQorVqIParser::CQorVqIParser(CQorClient *client)
    : CQorParser(client), m_bHoldReplies(false), m_bClientCertOrCredentials(false), m_nReplies(0) {
    // Each callback looks the client and socket up again when it is called, because either may be
    // absent at that time, and gives 0 then. They capture this, so they must not be called once
    // the parser is gone.
    CQorVqIReplay::Links links;
    links.serviceLinkEnds = [this]() -> uint64_t {
        CQorClient *owner = GetClient();
        return owner ? owner->ServiceLinkEnds() : 0;
    };
    links.guiConnection = [this]() -> uint64_t {
        CQorVqISocket *gui = GetLinuxClient() ? GetLinuxClient()->GetVqiSocket() : nullptr;
        return gui ? gui->OpenConnection() : 0;
    };
    links.guiClosedAtMs = [this](uint64_t conn) -> uint64_t {
        CQorVqISocket *gui = GetLinuxClient() ? GetLinuxClient()->GetVqiSocket() : nullptr;
        return gui ? gui->ClosedAtMs(conn) : 0;
    };
    links.nowMs = [] { return qor_get_monotonic_ms(); };
    m_replay.Watch(std::move(links));
}

// The texts may hold secrets (cached replies, SAML fragment): wiped first.
CQorVqIParser::~CQorVqIParser() {
    // The wipe comes before clear(), which would release the texts without overwriting them.
    for (CString &cert : m_vecClientCerts)
        qor_wipe_cstring(cert);
    m_vecClientCerts.clear();
    qor_wipe_cstring(m_strLastReply);
    qor_wipe_cstring(m_strLastHipReport);
    qor_wipe_cstring(m_strLastHipNotifications);
    qor_wipe_cstring(m_strLastHip);
    qor_wipe_cstring(m_strSamlAttribute);
}

CQorBaseReceiver *CQorVqIParser::createReceiver() {
    // Gives null when memory runs out instead of throwing.
    return new (std::nothrow) CQorReceiverLinux();
}

CQorReceiverLinux *CQorVqIParser::GetLinuxReceiver() const {
    return dynamic_cast<CQorReceiverLinux *>(m_pReceiver);
}

CQorClientLinux *CQorVqIParser::GetLinuxClient() const {
    // Null when there is no client or it is of another type, so callers test the result.
    return dynamic_cast<CQorClientLinux *>(GetClient());
}

void CQorVqIParser::setPortalPasswordExpiryMessage(const char *text) {
    Lock();
    m_strPortalPwdExpiryMsg = text ? text : "";
    Unlock();
}

void CQorVqIParser::setGatewayPasswordExpiryMessage(const char *text) {
    Lock();
    m_strGatewayPwdExpiryMsg = text ? text : "";
    Unlock();
}

CString CQorVqIParser::GetLastReply() {
    Lock();
    // Copied before Unlock, so a writer cannot change the text halfway through the copy.
    CString copy = m_strLastReply;
    Unlock();
    return copy;
}

CString CQorVqIParser::GetPortalPasswordExpiryMessage() {
    Lock();
    CString copy = m_strPortalPwdExpiryMsg;
    Unlock();
    return copy;
}

CString CQorVqIParser::GetGatewayPasswordExpiryMessage() {
    Lock();
    CString copy = m_strGatewayPwdExpiryMsg;
    Unlock();
    return copy;
}
