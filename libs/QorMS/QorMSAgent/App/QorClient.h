// CQorClient: the agent's hub. It holds the agent's side of the connection
// state and owns every long-lived part: configuration manager, command object
// (with the command sender), statistics, notifications, parser, the one payload
// cipher and the service socket. CQorClientLinux (the only client made) adds the
// interface link, the command-line queue, the override ticket and the browser
// relay. Set-up steps create only what is missing, so set-up and reconnection
// share them. Many operations are virtual with do-nothing bodies here.
//
// Lock order (every lock of the agent is recursive; take them only in this
// order, never the other way round):
//   0. connect lock           (m_connectMutex: only InitConnection takes it, and
//                              only with try-lock, so the monitor and the sender
//                              never connect at once; call InitConnection
//                              without holding the client mutex)
//   1. parser lock            (CQorParser)
//   2. client mutex           (CQorClient::Lock/Unlock: service socket use,
//                              connect, status computation)
//   3. leaf locks             (command queue mutex, gateway-list lock,
//                              registry lock, cipher lock, log lock, and the
//                              client's own proxy lock m_proxyMutex)
// Holding a leaf lock, call nothing that takes a lock of rank 0 to 2. The
// start-up portal request that CQorSocket::Connect queues reads the parser's
// SAML fragment, so Connect is called with the client mutex released (only the
// connect lock held).
//
// Flags read and written by several threads are atomic; texts shared between
// the interface thread and the command sender (the proxy fields) are copied
// under m_proxyMutex.
#pragma once

#include <atomic>
#include <cstdint>

#include "CString.h"
#include "CTranslate.h"
#include "QorClientServices.h"
#include "QorConfigMgrLinux.h"
#include "qor_thread.h"

class ObjDB;
class CQorClientAuth;
class CQorCommandLinux;
class CQorNotifications;
class CQorBaseStatsMgr;
class CQorVqIParser;
class CQorSocket;
class CQorBaseConfiguration;
class CQorUserInformation;

// The client status number computed from the service's status texts.
typedef int32_t QorClientStatus;

// The service's status and state text of a connection being restored. The
// agent puts it in the status record itself, with the error text below, when
// the service link goes while connected; the service's next status replaces both.
constexpr char kQorRestoringState[] = "Restoring VPN Connection";
constexpr char kQorServiceLostText[] = "The connection to the Corvane service was lost. Reconnecting...";

// Port of the system service on 127.0.0.1.
constexpr int QOR_SERVICE_PORT = 4767;
// Seconds between two socket-monitor cycles.
constexpr unsigned QOR_MONITOR_PERIOD_S = 3;

// Override expiry arithmetic (also used by tests). Timeout in minutes (0: no
// limit) computed in 64 bits; with a ticket that records a duration (seconds,
// > 0) the timeout is capped by it and the elapsed time counts from the ticket
// start when one is recorded. A ticket with no duration falls back to the plain
// rule. started and ticketStart are wall-clock seconds, 0 for none.
struct QorOverrideExpiry {
    int64_t timeoutSeconds;
    int64_t elapsedSeconds;
    bool expired;
};
QorOverrideExpiry qor_override_expiry(int64_t now, int32_t timeoutMinutes, int64_t started, bool withTicket,
                                      int64_t ticketDurationSeconds, int64_t ticketStart);

class CQorClient : public CQorClientServices {
public:
    CQorClient();
    ~CQorClient() override;
    CQorClient(const CQorClient &) = delete;
    CQorClient &operator=(const CQorClient &) = delete;

    // ---- virtual operations, in vtable order ----
    virtual void InitInstance() {}
    virtual void EscapeProxySettings(CString &configUrl, CString &server, CString &bypass);
    virtual void SetProxyServer(const char *server);
    virtual bool IsReady() { return true; }
    virtual bool InitConnection();
    virtual bool CreateServiceSocket();
    virtual void SignalCommandEvent();
    virtual void RelayToUI(const CString &type, const CString &text);
    virtual bool HasProxyServer();
    virtual bool IsProxyAutoDetect();
    virtual CString GetProxyConfigUrl();
    virtual CString GetProxyBypass();
    virtual CString GetProxyServer();
    virtual void SetProxyCredentials(const char *user, const char *password);
    virtual const CString &GetProxyUser();
    virtual const CString &GetProxyPassword();
    virtual void GetPreferredGateway(CString &address, CString &name);
    virtual bool IsConnected();
    virtual void SetConnected(bool connected);
    // How often the service link has ended (a new service session follows each end).
    uint64_t ServiceLinkEnds() const { return m_nServiceLinkEnds.load(); }
    virtual void MarkResponseReceived();
    virtual void SetResponseReceived(bool received);
    CQorConfigMgrLinux *GetConfigMgr() override;
    virtual CQorNotifications *GetNotifications();
    virtual CQorBaseStatsMgr *GetStatsMgr();
    virtual CQorCommandLinux *GetCommand();
    virtual CQorVqIParser *GetParser();
    virtual CQorClientAuth *GetClientAuth();
    virtual CQorSocket *GetServiceSocket();
    virtual void SetServiceSocket(CQorSocket *socket);
    virtual CTranslate *GetTranslate();
    virtual int32_t GetPendingValue();
    virtual void SetPendingValue(int32_t value);
    virtual bool HasConnectedOnce();
    virtual void ResetRequestCounters();
    virtual void IncrementRequestCounter();
    virtual int32_t GetRequestCounter();
    virtual void ResetStatusCounter();
    virtual int32_t GetStatusCounter();
    virtual void IncrementStatusCounter();
    virtual void OnHipReportReceived() {}
    virtual void Lock();
    virtual void Unlock();
    virtual void DefaultHook1() {}
    virtual CString DefaultText1() { return CString(); }
    virtual CString DefaultText2() { return CString(); }
    virtual bool DefaultTrue1() { return true; }
    virtual bool DefaultTrue2() { return true; }
    virtual bool DefaultTrue3() { return true; }
    virtual void DefaultHook2() {}
    virtual CString GetSamlAttributes();
    virtual bool StartSocketMonitor();
    virtual void SetSmallFlag(uint8_t value);
    virtual uint8_t GetSmallFlag();
    virtual void SetUpgradeFlag(bool upgrade);
    virtual bool GetUpgradeFlag();
    virtual void CheckUBExpired();
    virtual int32_t GetUserProfileType();
    virtual void HandleProxyUpdate(ObjDB *message);
    virtual bool DefaultFalse() { return false; }
    void NotifyUserBioMetricRequired() override;
    virtual void HandleBiometricSignin();
    virtual void SetAuthFailed(bool failed);
    virtual void HandleInvalidGateway();
    virtual void HandlePasswordChange();
    virtual void HandleChallenge();
    virtual void HandleDisplayWelcomePage();
    virtual void HandleUserAcknowledge();
    virtual void HandleVqInstallFailed();
    virtual void DisplayPortalPasswordExpireDay(int32_t days, const CString &message);
    virtual void DisplayGatewayPasswordExpireDay(int32_t days, const CString &message);
    virtual CString CopyText(const CString &text);

    // ---- credential-handler services (the agent never makes the handler) ----
    int GetGatewayKind(const char *gateway) override;
    CString GetLastGatewayNetworkType() override;
    bool IsBiometricReady() override { return false; }

    // ---- closing the service link ----
    // Used by the command sender when a send fails. Not virtual: the service
    // reader calls CQorClientLinux::CloseSocket, which also restores the proxy.
    void CloseSocket();

    // ---- status and password-expiry notices (QorClientStatus.cpp) ----
    QorClientStatus GetCurrentStatus();
    void UpdateStatus();
    void CheckPasswordExpiry();
    QorClientStatus GetClientStatus();
    bool GetAuthFailed() const { return m_bAuthFailed.load(); }
    // Set by the receiver once the portal's agent configuration is processed.
    void SetConfigReceived(bool received) { m_bConfigReceived.store(received); }
    bool GetConfigReceived() const { return m_bConfigReceived.load(); }
    // Network type of the last gateway list ("internal", "external" or empty);
    // kept by the receiver, read by the status computation.
    void SetNetworkType(const char *type);
    CString GetNetworkType();

    // ---- gateway choice: 1 best available, 2 manual, 3 preferred ----
    int32_t GetGatewayChoice() const { return m_nGatewayChoice.load(); }
    void SetGatewayChoice(int32_t choice) { m_nGatewayChoice.store(choice); }

    // ---- request layer, in use (QorClientRequests.cpp) ----
    bool QorVqSSetConnectwithSSL(const char *value);
    bool QorVqSSetPreferredGateway(const char *name, const char *address);
    bool SendAllowExtendSession();
    bool SendCollectDebugLog(const char *path);
    bool SendTroubleshootingLog(const char *error, const char *details);
    bool IsLocalSslEnabled();
    void OnServiceMessage(ObjDB *message, const char *type);

    // ---- request layer, older flow without caller (QorClientRequests.cpp) ----
    bool QorVqSPortal(const char *portal);
    bool QorVqSNewUserCredential(const char *authType, const char *user, const char *password);
    bool QorVqSInvalidGateway(const char *authType, const char *user, const char *password);
    bool QorVqSChallenge(const char *answer, bool rsaIntegration);
    bool QorVqSBestAvailable(const char *portal);
    bool QorVqSManualGateway(const char *name);
    void UserSignout();
    bool QorVqSRefreshConfiguration();
    bool QorVqSGatewayCredentialCancel();
    bool QorVqSFedMandateAccept();
    bool QorVqSFedMandateDecline();
    bool SendGatewayCredentialCancel();
    bool SendDisconnect();
    bool SendCancelDiagnostic();
    bool SendCollectDataStatistics();
    bool SendHip();
    bool SendDem(bool enable);
    bool SendDebugLevel(int level);
    bool SendPortalGatewayWithCert();
    bool SendReportIssue(bool diagnostic, bool withDebugLog, const char *comment);
    bool IsShowSplashPage();
    void setSplashed();
    // Small helpers of the older flow.
    bool IsPortalConnected();
    bool IsManualGatewaySelectionRequired();
    static CString GetElementText(ObjDB *doc, const char *name, const char *defaultText);
    bool IsClientConnectedStatus();
    static int64_t NextAttemptTime(int64_t stored, int32_t value, int32_t &counter);

    // ---- socket monitor (QorSocketMonitor.cpp) ----
    // Thread body: runs on the socket-monitor thread, takes no lock itself
    // (InitConnection takes the client mutex).
    static void *SocketMonitor(void *client);
    // One monitor cycle; false when the monitor must end. Seam for tests.
    bool SocketMonitorCycle();
    // The start-up portal request after a connection (what follows the reader
    // start in CQorSocket::OnConnect): unless an override is in force, the
    // saved credentials go out with the preferred gateway. Called with neither
    // the connect lock nor the client mutex held.
    void SendConnectPortalRequest();
    // Called by the monitor when it finds the service link down, before it
    // connects again: a link lost while signed in leaves the tunnel's state
    // unknown, so the status record and the GUI say the connection is being
    // restored until the service reports again. Told once: only while the
    // record still holds the service's own connected or restoring status.
    // True when this call told it (its status went to the GUI).
    bool ReportServiceLost();
    // Called by the monitor while connected: restarts links that failed to
    // start (the Linux client's GUI listener). The base has none.
    virtual void RepairLinks() {}

protected:
    // Connects the service socket (made when missing) to 127.0.0.1:4767 with
    // the connect lock held and the client mutex released: 0 on success, else
    // the errno of the failure.
    int ConnectService();
    // The common start of both InitConnection forms: false without a
    // configuration, *done when the link is already up; otherwise the service
    // socket exists afterwards.
    bool PrepareConnection(bool *done);

    qor_mutex_t m_connectMutex;

    CQorClientAuth *m_pClientAuth;
    CQorConfigMgrLinux *m_pConfigMgr;
    CQorCommandLinux *m_pCommand;
    CQorNotifications *m_pNotifications;
    CQorBaseStatsMgr *m_pStatsMgr;
    CQorVqIParser *m_pParser;
    CTranslate m_translate;
    // Proxy texts: guarded by m_proxyMutex (leaf lock).
    qor_mutex_t m_proxyMutex;
    CString m_csProxyServer;
    CString m_csProxyBypass;
    CString m_csProxyConfigUrl;
    std::atomic<bool> m_bHasProxy;
    std::atomic<bool> m_bProxyAutoDetect;
    CString m_csProxyUser;
    CString m_csProxyPassword;
    std::atomic<bool> m_bConnected;
    std::atomic<uint64_t> m_nServiceLinkEnds{0};
    std::atomic<bool> m_bResponseReceived;
    CQorSocket *m_pSocket;
    // Guarded by the client mutex.
    CString m_csServiceState;
    qor_mutex_t m_mutex;
    std::atomic<int32_t> m_nPendingValue;
    std::atomic<bool> m_bHasConnectedOnce;
    std::atomic<int32_t> m_nRequestCounter;
    std::atomic<int32_t> m_nStatusCounter;
    std::atomic<bool> m_bAuthFailed;
    // Guarded by the client mutex.
    CString m_csPreviousState;
    std::atomic<int32_t> m_nClientStatus;
    std::atomic<uint8_t> m_nSmallFlag;
    std::atomic<bool> m_bUpgrade;
    qor_thread_t m_socketMonitorThread;
    int32_t m_nUserProfileType;
    std::atomic<bool> m_bConfigReceived;
    std::atomic<int64_t> m_nLastPortalNotice;
    std::atomic<int64_t> m_nLastGatewayNotice;
    std::atomic<int32_t> m_nGatewayChoice;
    // Guarded by m_proxyMutex (a leaf lock like the proxy texts).
    CString m_csNetworkType;
};

// True when "/etc/lsb-release" (or the given file) names an Ubuntu system.
bool IsRunningUbuntu(const char *path = "/etc/lsb-release");
