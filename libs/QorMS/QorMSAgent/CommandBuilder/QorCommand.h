// CQorCommand: every request from the agent to the system service. The request
// builders (QorCommandPortal.cpp, QorCommandOther.cpp) put finished texts into
// one process-wide queue with addCommand; the command sender thread
// (CommandProc) takes one request at a time from the back and sends it with
// Send, which frames it, enciphers it with the client's CTranslate and writes it
// to the service socket, reconnecting first when the link is down. Priority
// requests are appended at the back and go out next; the others are inserted
// at the front and go out in the order queued. A failed send goes back to the
// back and is retried first; a request that can never be framed or enciphered
// is dropped with an error line so it cannot block the queue.
//
// Locks: the queue mutex m_mutex (a leaf lock) guards the queue and the
// stopping and stop-sent flags. The sender never holds it while sending, and
// Send takes the client mutex only with the queue mutex released.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "CString.h"
#include "QorARString.h"
#include "qor_event.h"
#include "qor_thread.h"

class CQorBaseConfigMgr;
class CQorBaseConfiguration;
class CQorClient;
class CQorFunctionString;
class CTranslate;

// Outcome of one send: gone, worth retrying, or never sendable.
enum class QorSendResult { Sent, Retry, Drop };

// What a queued request is, as its builder knows it: a sign-in to the portal
// (dropped when the agent is stopping), a password change (its ticket names
// the change the user information holds), or anything else. Password changes
// queued with priority still go out in the order they were given.
enum class QorRequestKind { Other, Portal, PasswordChange };

// Initial size of the frame buffer.
constexpr int QOR_SEND_BUFFER_SIZE = 102400;

class CQorCommand {
public:
    CQorCommand();
    virtual ~CQorCommand();
    CQorCommand(const CQorCommand &) = delete;
    CQorCommand &operator=(const CQorCommand &) = delete;

    // ---- virtual operations, in slot order ----
    // Queues a copy of a non-empty text; priority puts it at the back (next out).
    virtual void addCommand(const char *text, bool priority);
    virtual bool AnswerTrue() { return true; }
    virtual int sendPortalInfoEx(const char *user, const char *password, bool withPreferredGateway);
    // A new password makes the request a password change with that ticket.
    virtual bool sendCredential(const char *user, const char *password, const char *newPassword,
                                bool allowEmpty, uint32_t changeTicket = 0);
    virtual bool SendStatusMessage();
    virtual bool SendConnectMessage();
    virtual bool SendDisconnectMessage(bool signOut = false);
    virtual void AddUserIdentity(CQorFunctionString &request) { (void)request; }
    virtual void insertBrowserType(CQorFunctionString &request);
    virtual bool SendDebugLevelMessage(int level);
    virtual bool SendChallengeMessage(const char *answer, const char *gateway);
    virtual bool SendInvalidGatewayMessage(const char *user, const char *password, const char *gateway,
                                           bool manual);
    virtual bool SendSwitchOffMessage(const char *user, const char *pid);
    virtual bool SendDisableMessage(const char *reason);
    virtual void EmptyHook() {}
    virtual bool SendGatewayCredentialCancelMessage();
    virtual void clearCommandQueue();
    virtual bool SendHipRequest() { return false; }
    virtual bool sayHello();
    virtual CString EmptyText() { return CString(); }
    // Frames, enciphers and sends one request; called only by the sender.
    virtual bool Send(const char *text, bool expectsReply);
    virtual bool SendSetConfigMessage(const char *fields);
    virtual bool SendPortalMessage(const char *portal, bool withCredentials, const char *user,
                                   const char *password, bool withPreferredGateway);
    virtual bool SendUserCredentialMessage(const char *user, const char *password, const char *newPassword);
    virtual bool SendGatewayCredentialMessage(const char *user, const char *password, const char *newPassword,
                                              const char *gateway, bool manual, uint32_t changeTicket = 0);
    virtual bool SendManualGatewayMessage(const char *gateway, const char *address);
    virtual bool SendPortalGatewayWithCertMessage(const char *certName);
    virtual bool SendReportIssueMessage(bool diagnostic, bool withDebugLog, const char *comment);
    virtual bool SendCancelDiagnosticMessage();
    virtual bool SendCollectDebugLogMessage(const char *path);
    virtual bool SendCollectDataStatisticsMessage();
    virtual bool SendTroubleshootingLogMessage(const char *error, const char *details);
    virtual bool SendDisable(int disableType, const char *comment);
    virtual bool SendHipMessage();
    virtual bool SendDemMessage(bool enable);
    virtual bool SendRemoveSsoCacheMessage();
    virtual bool SendAllowExtendSessionMessage();
    virtual bool SendWebview2PidMessage(bool flag);
    virtual CString GetLogPath(const char *text);

    // Queues a copy of a non-empty text of that kind; priority as addCommand.
    void QueueText(const char *text, bool priority, QorRequestKind kind, uint32_t ticket = 0);

    // ---- sender ----
    void startCommandQueue();
    void stopCommandQueue();
    // Sender thread body: 0 when it ends normally, -1 when it cannot run.
    static long CommandProc(CQorCommand *command);
    // One pass of the sender after its wait: takes the request at the back,
    // sends it and acts on the result. False when the sender must end.
    bool SendNextCommand();
    // Send with its three outcomes (Send answers true only for Sent).
    virtual QorSendResult SendRequest(const char *text, bool expectsReply);

    // Wakes the sender (the client calls it for every handled service message).
    void SignalCommandEvent();
    qor_event *GetCommandEvent() const { return m_pCommandEvent; }

    // ---- links and flags ----
    void SetClient(CQorClient *client) { m_pClient.store(client); }
    CQorClient *GetClient() const { return m_pClient.load(); }
    void SetConfigMgr(CQorBaseConfigMgr *mgr) { m_pConfigMgr.store(mgr); }
    CQorBaseConfigMgr *GetConfigMgr() const { return m_pConfigMgr.load(); }
    CQorBaseConfiguration *GetConfig() const;
    bool IsStarted() const { return m_bStarted.load(); }
    bool IsStopping() const { return m_bStopping.load(); }
    bool IsStopSent() const { return m_bStopSent.load(); }
    int GetSendBufferSize() const { return m_nSendBufferSize; }
    size_t GetQueueSize();

    // Request state that the portal and disable requests read and change.
    // retrieve-cache-only: set after a connect in on-demand mode (the socket's
    // start-up step), cleared by the portal and credential requests.
    void SetRetrieveCacheOnly(bool on) { m_bRetrieveCacheOnly.store(on); }
    bool IsRetrieveCacheOnly() const { return m_bRetrieveCacheOnly.load(); }
    // switched-off: the switch-off request empties the queue once sent.
    void SetSwitchedOff(bool on) { m_bSwitchedOff.store(on); }
    bool IsSwitchedOff() const { return m_bSwitchedOff.load(); }
    bool IsSwitchOffSent() const { return m_bSwitchOffSent.load(); }
    // The manually selected gateway and the win-user text of portal requests;
    // nothing sets the win-user text on this platform.
    void SetManualSelectGateway(const char *gateway);
    CString GetManualSelectGateway();
    CString GetWinUser();

protected:
    // The frame of one request in m_pSendBuffer (length field included):
    // its size, or -1 (with the log line) when it cannot be built.
    int BuildFrame(const char *text, int textLen, CTranslate *cipher);
    [[nodiscard]] bool EnsureSendBuffer(int textLen);
    // The request elements shared by the portal and credential requests.
    void AddProxyElements(CQorFunctionString &request, bool withCredentials);
    void AddPreferredGateway(CQorFunctionString &request);
    bool AddRefreshToken(CQorFunctionString &request);
    void AddUseSslTunnel(CQorFunctionString &request);
    // The client's proxy form: 0 no proxy, 1 without credentials, 2 with them.
    int GetProxyForm();
    // The credential holder's saved-password elements, or nothing.
    CQorARString GetHolderFragment();
    static const char *YesNo(bool flag) { return flag ? "yes" : "no"; }
    // Queues the document and wipes what was built.
    void QueueRequest(CQorFunctionString &request, bool priority, QorRequestKind kind = QorRequestKind::Other,
                      uint32_t ticket = 0);

    qor_mutex_t m_mutex;
    qor_event *m_pCommandEvent = nullptr;
    qor_thread_t m_hThread = 0;
    std::atomic<bool> m_bStarted{false};
    std::atomic<bool> m_bStop{false};
    std::atomic<CQorClient *> m_pClient{nullptr};
    std::atomic<CQorBaseConfigMgr *> m_pConfigMgr{nullptr};
    std::atomic<bool> m_bStopping{false};
    std::atomic<bool> m_bStopSent{false};
    unsigned char *m_pSendBuffer = nullptr;
    int m_nSendBufferSize = 0;

    std::atomic<bool> m_bRetrieveCacheOnly{false};
    std::atomic<bool> m_bSwitchedOff{false};
    std::atomic<bool> m_bSwitchOffSent{false};
    CString m_csManualSelectGateway;  // under m_mutex
};

// The far end of a connected stream socket as the sender sees it before a
// write: open (or broken, which the write reports), or closed for sending with
// or without bytes still waiting to be read.
enum class QorPeerState { Open, ClosedWithData, ClosedDrained };
QorPeerState qor_peer_state(int fd);

// Logs a request as the sender does: "Command = " with every secret element
// masked; nothing for texts holding "https_request" or "authcookie=".
void qor_command_log_request(const char *text);
// Thread entry of the sender: runs CommandProc on the command sender thread.
void *qor_command_thread(void *command);
// The process-wide path of the notifications page the interface link writes.
void qor_set_notifications_page_path(const char *path);
CString qor_get_notifications_page_path();
// The part of an official host name from its first '.' on ("" without a dot).
CString qor_domain_of_host_name(const char *officialName);
