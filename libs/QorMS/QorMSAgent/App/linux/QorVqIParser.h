// CQorVqIParser: the parser the client makes. It creates the Linux receiver,
// checks and dispatches the requests of the GUI and the command line, builds
// the replies and relays the SAML and CAS sign-in. Its members are grouped by
// the file that defines them: intake and dispatch (QorVqIParser*.cpp of the
// parser), replies (QorVqIParserReplies*.cpp), request handlers
// (QorVqIParserConnect/Disable/Show/Settings.cpp) and the browser relay
// (QorVqIParserSaml.cpp). Locks as in QorParser.h.
#pragma once

#include <atomic>
#include <vector>

#include "QorParser.h"
#include "QorVqIReplay.h"

class CQorClientLinux;
class CQorReceiverLinux;

class CQorVqIParser : public CQorParser {
public:
    explicit CQorVqIParser(CQorClient *client);
    ~CQorVqIParser() override;

    CQorBaseReceiver *createReceiver() override;
    CString getRequestField(ObjDB *request, const char *name) override;
    [[nodiscard]] bool CheckUIDataSource(ObjDB *request) override;
    void handleUIDataEx(ObjDB *request, const CString &type) override;

    // --- replies ---
    void responseToUI(const CString &type) override;
    void appendGatewayList(CQorFunctionString &reply) override;
    virtual void respondConnect(const CString &state, const CString &error);
    virtual void appendGatewayListDetailed(CQorFunctionString &reply);
    virtual void appendHipNotifications(CQorFunctionString &reply);
    void getConnectedGatewayName(CString &address, CString &name);
    void getConnectedGatewayLocation(CString &location);
    // Where a built reply leaves: the relay's choice, the GUI only, the queue only.
    enum ReplyRoute { REPLY_RELAY, REPLY_GUI, REPLY_CLI };
    // Hands one finished reply to the client; the seam the reply tests replace.
    virtual void DeliverReply(ReplyRoute route, const CString &type, const CString &text);
    // Reply builders of QorVqIParserReplies*.cpp (inside the parser lock).
    void finishReply(CQorFunctionString &reply, const CString &workingType);
    void buildStatusReply(const struct QorReplyContext &ctx, CQorFunctionString &reply);
    void buildDetailsReply(const struct QorReplyContext &ctx, CQorFunctionString &reply);
    void buildStatisticsReply(const struct QorReplyContext &ctx, CQorFunctionString &reply);
    // False when the type's reply left on its own (no tail); relayType is the type the tail relays.
    bool buildOtherReply(const struct QorReplyContext &ctx, const CString &working, CQorFunctionString &reply,
                         CString &relayType);
    // --- end replies ---

    // --- handlers ---
    void HandleClientCertSelect(ObjDB *doc) override;
    void handleVqiConnect(ObjDB *request) override;
    void handleVqiDisable(ObjDB *request) override;
    void handleVqiRediscovery(ObjDB *request) override;
    void handleVqiClear(ObjDB *request) override;
    void handleVqiImportCert(ObjDB *request) override;
    bool respondConnectGtwToUI(const CString &gateway) override;
    void respondDisableToUI(int code, const CString &text) override;
    bool showDetails(CQorFunctionString &reply) override;
    bool showStatistics(CQorFunctionString &reply) override;
    bool showManualGateways(CQorFunctionString &reply) override;
    virtual void cancelGatewayCredential();
    virtual void handleVqiChangePassword(ObjDB *request);
    virtual void handleVqiCancel(ObjDB *request);
    virtual void handleVqiCliDisconnect(ObjDB *request);
    virtual void handleVqiReportDiag(ObjDB *request);
    virtual void handleVqiRetrieveLast(ObjDB *request);
    virtual void handleVqiRetrieveLastState(ObjDB *request);
    void answerLastState(CQorClientLinux *client);
    virtual void handleVqiSetPreferredGateway(ObjDB *request);
    virtual void handleRefreshConfiguration(ObjDB *request);
    virtual void handleSetSslOnlySelection(ObjDB *request);
    virtual void handleGetSslOnlySelection(ObjDB *request);
    virtual void handleLaunchUI(ObjDB *request);
    virtual void handleFedMandateAccept(ObjDB *request);
    virtual void handleVqiUserExtension(ObjDB *request);
    virtual void respondSetPreferredGatewayToUI();
    bool checkPassCode(const CString &passcode);
    bool checkHash(const CString &passcode);
    void cliStatusToGUI(bool suspended);
    void getDisplaySettingsFromRegistry();
    void clearDisplayInRegistry();
    // --- end handlers ---

    // --- browser ---
    void HandleSamlModel(ObjDB *doc, const char *raw) override;
    void HandleSamlLogout(ObjDB *doc, const char *raw) override;
    virtual void ShowSamlSuccess();
    virtual void ShowCasSuccess();
    virtual void GetSamlAttribute(CString &out);
    virtual CString appendSamlGatewayInfo();
    virtual void sendSamlRsptoVqS();
    virtual void handleVqiSamlPrelogin(ObjDB *request);
    // --- end browser ---

    // Password-expiry notices of the agent core, kept for the replies.
    virtual void setPortalPasswordExpiryMessage(const char *text);
    virtual void setGatewayPasswordExpiryMessage(const char *text);

    CQorReceiverLinux *GetLinuxReceiver() const;
    CQorClientLinux *GetLinuxClient() const;
    // Copies for the replies and for tests.
    CString GetLastReply();
    CString GetPortalPasswordExpiryMessage();
    CString GetGatewayPasswordExpiryMessage();
    bool IsHoldingReplies() const { return m_bHoldReplies.load(); }
    // Number of replies asked for so far.
    int GetReplyCount() const { return m_nReplies.load(); }
    // A request that passed the source check (inside the parser lock).
    void NoteRequest(const CString &type) { m_replay.NoteRequest(type); }

protected:
    // Reject reply of the source check, sent only when no GUI is connected.
    void RejectRequest(ObjDB *request);

    std::atomic<bool> m_bHoldReplies;
    CString m_strLastReply;
    CString m_strLastHipReport;
    CString m_strLastHipNotifications;
    CString m_strLastHip;
    CString m_strPortalPwdExpiryMsg;
    CString m_strGatewayPwdExpiryMsg;
    CString m_strEnvDisplay;
    CString m_strEnvXdgSession;
    CString m_strEnvWaylandDisplay;
    bool m_bClientCertOrCredentials;
    std::vector<CString> m_vecClientCerts;
    CString m_strSamlAttribute;
    std::atomic<int> m_nReplies;
    // The waiting step and the notices kept for the next GUI (parser lock).
    CQorVqIReplay m_replay;
};
