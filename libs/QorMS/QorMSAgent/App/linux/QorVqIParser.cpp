#include "QorVqIParser.h"

#include <cstring>
#include <new>

#include "ObjDB.h"
#include "QorReceiverLinux.h"
#include "qor_debug.h"

CQorVqIParser::CQorVqIParser(CQorClient *client) : CQorParser(client), m_bHoldReplies(false), m_nReplies(0)
{
}

CQorVqIParser::~CQorVqIParser() = default;

CQorBaseReceiver *CQorVqIParser::createReceiver()
{
    return new (std::nothrow) CQorReceiverLinux();
}

CQorReceiverLinux *CQorVqIParser::GetLinuxReceiver() const
{
    return dynamic_cast<CQorReceiverLinux *>(m_pReceiver);
}

// Minimal body: the reply is recorded and logged, not built or sent yet.
void CQorVqIParser::responseToUI(const CString &type)
{
    Lock();
    m_strLastReply = type;
    m_nReplies.fetch_add(1);
    QOR_DEBUG("CQorVqIParser::responseToUI - reply \"%s\" not built in this version.\n", type.GetString());
    Unlock();
}

void CQorVqIParser::HandleSamlModel(ObjDB *, const char *raw)
{
    QOR_DEBUG("CQorVqIParser::HandleSamlModel - SAML message (%d bytes) not handled in this version.\n",
              raw ? static_cast<int>(strlen(raw)) : 0);
}

void CQorVqIParser::HandleSamlLogout(ObjDB *, const char *)
{
    QOR_DEBUG("CQorVqIParser::HandleSamlLogout - not handled in this version.\n");
}

void CQorVqIParser::HandleClientCertSelect(ObjDB *)
{
    QOR_DEBUG("CQorVqIParser::HandleClientCertSelect - not handled in this version.\n");
}

void CQorVqIParser::GetSamlAttribute(CString &out)
{
    Lock();
    out = m_strSamlAttribute;
    Unlock();
}

void CQorVqIParser::setPortalPasswordExpiryMessage(const char *text)
{
    Lock();
    m_strPortalPwdExpiryMsg = text ? text : "";
    Unlock();
}

void CQorVqIParser::setGatewayPasswordExpiryMessage(const char *text)
{
    Lock();
    m_strGatewayPwdExpiryMsg = text ? text : "";
    Unlock();
}

CString CQorVqIParser::GetLastReply()
{
    Lock();
    CString copy = m_strLastReply;
    Unlock();
    return copy;
}

CString CQorVqIParser::GetPortalPasswordExpiryMessage()
{
    Lock();
    CString copy = m_strPortalPwdExpiryMsg;
    Unlock();
    return copy;
}

CString CQorVqIParser::GetGatewayPasswordExpiryMessage()
{
    Lock();
    CString copy = m_strGatewayPwdExpiryMsg;
    Unlock();
    return copy;
}

void CQorVqIParser::handleVqiConnect(ObjDB *)
{
    QOR_DEBUG("CQorVqIParser::handleVqiConnect - not available in this version.\n");
}

void CQorVqIParser::handleVqiClear(ObjDB *)
{
    QOR_DEBUG("CQorVqIParser::handleVqiClear - not available in this version.\n");
}

void CQorVqIParser::respondDisableToUI(const CString &type)
{
    QOR_DEBUG("CQorVqIParser::respondDisableToUI - %s not built in this version.\n", type.GetString());
}

void CQorVqIParser::handleSetSslOnlySelection(ObjDB *)
{
    QOR_DEBUG("CQorVqIParser::handleSetSslOnlySelection - not available in this version.\n");
}

void CQorVqIParser::handleVqiSetPreferredGateway(ObjDB *)
{
    QOR_DEBUG("CQorVqIParser::handleVqiSetPreferredGateway - not available in this version.\n");
}

void CQorVqIParser::handleVqiSamlPrelogin(ObjDB *)
{
    QOR_DEBUG("CQorVqIParser::handleVqiSamlPrelogin - not available in this version.\n");
}
