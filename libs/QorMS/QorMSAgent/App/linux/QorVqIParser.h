// CQorVqIParser: the parser the client makes. It creates the Linux receiver and
// (in this step) answers the interface link's operations with minimal bodies:
// replies are logged, not built or routed, and the GUI request handlers only
// log. The password-expiry notices and the SAML fragment are kept for the
// replies. Locks as in QorParser.h.
#pragma once

#include "QorParser.h"

class CQorClientLinux;
class CQorReceiverLinux;

class CQorVqIParser : public CQorParser {
public:
    explicit CQorVqIParser(CQorClient *client);
    ~CQorVqIParser() override;

    CQorBaseReceiver *createReceiver() override;
    void responseToUI(const CString &type) override;
    void HandleSamlModel(ObjDB *doc, const char *raw) override;
    void HandleSamlLogout(ObjDB *doc, const char *raw) override;
    void HandleClientCertSelect(ObjDB *doc) override;

    virtual void GetSamlAttribute(CString &out);
    virtual void setPortalPasswordExpiryMessage(const char *text);
    virtual void setGatewayPasswordExpiryMessage(const char *text);
    virtual void handleVqiConnect(ObjDB *request);
    virtual void handleVqiClear(ObjDB *request);
    virtual void respondDisableToUI(const CString &type);
    virtual void handleSetSslOnlySelection(ObjDB *request);
    virtual void handleVqiSetPreferredGateway(ObjDB *request);
    virtual void handleVqiSamlPrelogin(ObjDB *request);

    CQorReceiverLinux *GetLinuxReceiver() const;
    // Copies for the replies and for tests.
    CString GetLastReply();
    CString GetPortalPasswordExpiryMessage();
    CString GetGatewayPasswordExpiryMessage();
    // Number of replies asked for so far (minimal body; lets callers observe).
    int GetReplyCount() const { return m_nReplies.load(); }

private:
    bool m_bHoldReplies;
    CString m_strLastReply;
    CString m_strSamlAttribute;
    CString m_strPortalPwdExpiryMsg;
    CString m_strGatewayPwdExpiryMsg;
    std::atomic<int> m_nReplies;
};
