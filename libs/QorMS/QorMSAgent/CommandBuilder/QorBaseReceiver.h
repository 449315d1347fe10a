// CQorBaseReceiver: applies each message of the system service to the agent's
// data. The parser parses a message into a document and calls the operation
// its type names; the receiver writes the configuration record, the user
// information, the statistics record, the gateway list and a few client flags,
// and asks the parser's responseToUI for replies. It never sends to the
// service. The links are not owned and start null; an operation whose link is
// missing skips the writes that need it.
//
// Threads: every operation runs on the service reader thread, one message at a
// time, inside the parser lock. Writes that other threads read are made under
// the client mutex (configuration record, client flags) or under the record's
// own lock (statistics record, gateway list, user information). Lock order:
// parser lock, then client mutex, then leaf locks.
#pragma once

#include <atomic>
#include <cstdint>

#include "CString.h"

class CQorClient;
class CQorBaseConfigMgr;
class CQorBaseStatsMgr;
class CQorBaseStats;
class CQorBaseConfiguration;
class CQorUserInformation;
class ObjDB;
struct qor_obj;
struct QorHipResponse;
struct QorGatewayRecord;

class CQorBaseReceiver {
public:
    CQorBaseReceiver();
    virtual ~CQorBaseReceiver();
    CQorBaseReceiver(const CQorBaseReceiver &) = delete;
    CQorBaseReceiver &operator=(const CQorBaseReceiver &) = delete;

    virtual void HandleStart(ObjDB *doc);
    virtual void HandleStop(ObjDB *doc);
    virtual void HandleStatus(ObjDB *doc);
    virtual void HandlePortalMessage(ObjDB *doc);
    virtual void HandleUserCredential(ObjDB *doc);
    virtual bool HandleChangePasswordFailure(ObjDB *doc, const char *user, const char *server);
    virtual bool HandleChangePasswordResult(ObjDB *doc);
    virtual void HandleHip(ObjDB *doc);
    virtual void HandleChallenge(ObjDB *doc);
    virtual void HandleManualGatewayUserCredential(ObjDB *doc);
    virtual void HandleGatewayAuthentication(ObjDB *doc);
    virtual bool ReservedTrue() { return true; }
    virtual void HandleDisconnect(ObjDB *doc);
    virtual void HandleImportCert(ObjDB *doc);
    virtual void HandleHello(ObjDB *doc);
    virtual void HandleCheckUpdate(ObjDB *doc);
    virtual void HandleFipsInformation(ObjDB *doc);
    virtual void HandleGatewayConnectionFail(ObjDB *doc);
    virtual void HandleReportResult(ObjDB *doc);
    virtual void HandleDiagnosticResult(ObjDB *doc);
    virtual void HandleResponse(ObjDB *doc, const char *type);
    virtual void ProcessStatus(ObjDB *doc);
    virtual void ProcessConfiguration(ObjDB *doc);
    virtual void ProcessGateways(ObjDB *doc);
    virtual void ProcessHipReport(const char *raw);
    virtual void ReservedHook1(ObjDB *) {}
    virtual void ReservedHook2(ObjDB *) {}
    virtual void HandlePortalCertError(ObjDB *doc);
    virtual void HandleLockDownNotification(ObjDB *doc);
    virtual void SetSelectedGateway(ObjDB *doc);
    virtual void ReservedHook3(ObjDB *) {}
    virtual void ReservedHook4(ObjDB *) {}
    virtual void HandleMFANotification(ObjDB *doc);
    virtual void NotifyHipNotifications();
    virtual void HandleUserSwitchGracePeriod(ObjDB *doc);
    virtual void HandleDemMessage(ObjDB *doc, const char *type);
    virtual void HandleForcePortal(ObjDB *doc);
    virtual void HandleLifetimeExtension(ObjDB *doc);
    virtual void HandleImpersonateFailoverAct(ObjDB *doc);
    virtual void SetConfigMgr(CQorBaseConfigMgr *mgr);
    virtual void SetClient(CQorClient *client);
    virtual void SetStatsMgr(CQorBaseStatsMgr *mgr);
    virtual CQorClient *GetClient();
    // Builds a HIP check response record into *out; true when it is to be kept.
    // A record put into *out with a false result is the caller's to release.
    virtual bool ParsingHipResponse(qor_obj *node, QorHipResponse **out, int scriptErrors,
                                    const char *preConnect, const char *postConnect,
                                    const char *preDisconnect);
    virtual CString GetNetworkType();
    virtual CString MakeMessageText(const char *text);
    virtual CString MakeAuthMessageText(const char *text);

protected:
    CQorBaseConfiguration *Config() const;
    CQorUserInformation *UserInfo() const;
    CQorBaseStats *Stats() const;
    // Asks the parser for a reply of the type when the client has a parser.
    void AskReply(const char *type);
    // Client mutex around writes that other threads read (no-op without client).
    void LockClient();
    void UnlockClient();
    class ClientGuard {
    public:
        explicit ClientGuard(CQorBaseReceiver *receiver) : m_receiver(receiver) { m_receiver->LockClient(); }
        ~ClientGuard() { m_receiver->UnlockClient(); }
        ClientGuard(const ClientGuard &) = delete;
        ClientGuard &operator=(const ClientGuard &) = delete;

    private:
        CQorBaseReceiver *m_receiver;
    };

    // Pieces of ProcessConfiguration.
    void ReadAgentConfig(qor_obj *agent);
    void ReadAgentConfigLate(qor_obj *agent);
    void ReadAgentUi(qor_obj *ui);
    void ReadAgentUiPages(qor_obj *ui);
    void ReadAgentUiDisplay(qor_obj *ui);
    // Pieces of ProcessStatus / HandleStatus.
    void ApplyStatusTexts(ObjDB *doc, CQorBaseStats *stats);
    void ApplyTunnelStatus(ObjDB *doc, CQorBaseStats *stats);
    void ApplyStatusUser(ObjDB *doc, CQorBaseConfiguration *config);
    void SetHandlerUser(const char *user, const char *type, bool gateway);
    // One gateway-list entry as a new record, or null.
    QorGatewayRecord *MakeGatewayRecord(qor_obj *entry, int32_t networkFlag, int32_t *minDays,
                                        bool *haveDays);

    CQorBaseConfigMgr *m_pConfigMgr;
    CQorClient *m_pClient;
    CQorBaseStatsMgr *m_pStatsMgr;
    CString m_csNetworkType;
};

// The process-wide challenge context (kept by HandleChallenge, read by the
// challenge request and the challenge reply).
struct QorChallengeContext {
    CString gateway;
    CString manual;
    CString message;
    std::atomic<bool> busy{false};
};
QorChallengeContext &qor_challenge_context();

// True when the last gateway credential request named an external network.
bool qor_last_gateway_external();
void qor_set_last_gateway_external(bool external);

// Most notification entries kept for one gateway's HIP check response.
constexpr int32_t QOR_RX_MAX_HIP_ENTRIES = 256;
