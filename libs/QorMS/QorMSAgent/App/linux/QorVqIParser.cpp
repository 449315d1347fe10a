#include "QorVqIParser.h"

#include <new>

#include "ObjDB.h"
#include "QorBaseConfigMgr.h"
#include "QorClientLinux.h"
#include "QorReceiverLinux.h"
#include "qor_debug.h"
#include "qor_mask.h"

CQorVqIParser::CQorVqIParser(CQorClient *client)
    : CQorParser(client), m_bHoldReplies(false), m_bClientCertOrCredentials(false), m_nReplies(0) {}

// The texts may hold secrets (cached replies, SAML fragment): wiped first.
CQorVqIParser::~CQorVqIParser() {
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
    return new (std::nothrow) CQorReceiverLinux();
}

CQorReceiverLinux *CQorVqIParser::GetLinuxReceiver() const {
    return dynamic_cast<CQorReceiverLinux *>(m_pReceiver);
}

CQorClientLinux *CQorVqIParser::GetLinuxClient() const {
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
