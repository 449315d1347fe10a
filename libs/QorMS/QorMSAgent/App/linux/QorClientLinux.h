// CQorClientLinux: the client object the agent makes. Besides the base client it
// owns the command-line queue, the GUI listener, the override ticket and the
// default-browser relay, and runs the one-time set-up InitClientLinuxInstance.
// Its threads: the command-line queue reader (VqiCommandProc), the
// default-browser watcher (defaultBrowserCallBack) and the log collection
// (CollectDebugProc). Lock order as in QorClient.h; m_guiMutex is held by the
// interface thread while it reads one GUI request and ranks with the leaf locks
// (only the GUI link's reply sender lock is taken under it).
#pragma once

#include <atomic>
#include <cstdint>

#include <sys/types.h>

#include "CString.h"
#include "QorClient.h"
#include "QorDefaultBrowserLinux.h"
#include "qor_thread.h"

class CQorMsgQueue;
class CQorVqISocket;
class CQorDisableUserBased;
class CQorDefaultBrowserLinux;
class CQorMSAgent;

// Key of the command-line System V queue.
constexpr int QOR_MSG_QUEUE_KEY = 1001;
// Size of the buffer the HTTPS proxy value is copied into.
constexpr size_t QOR_PROXY_BUFFER_SIZE = 128;

class CQorClientLinux : public CQorClient {
public:
    CQorClientLinux();
    ~CQorClientLinux() override;

    // ---- replaced virtual operations ----
    void EscapeProxySettings(CString &configUrl, CString &server, CString &bypass) override;
    void SetProxyServer(const char *server) override;
    bool InitConnection() override;
    bool CreateServiceSocket() override;
    void RelayToUI(const CString &type, const CString &text) override;
    void GetPreferredGateway(CString &address, CString &name) override;
    CQorVqIParser *GetParser() override;
    CString GetSamlAttributes() override;
    void CheckUBExpired() override;
    void HandleProxyUpdate(ObjDB *message) override;
    void DisplayPortalPasswordExpireDay(int32_t days, const CString &message) override;
    void DisplayGatewayPasswordExpireDay(int32_t days, const CString &message) override;
    void RepairLinks() override;
    // Added at the end: the one-time set-up; false means the agent cannot run.
    [[nodiscard]] virtual bool InitClientLinuxInstance();

    // ---- set-up members ----
    [[nodiscard]] bool CreateVqiSocket();
    void SetProxyBypass(const char *bypass);
    // Service reader's close: restores the pre-tunnel proxy when connected.
    void CloseSocket();
    // Takes the proxy settings from HTTPS_PROXY/https_proxy and NO_PROXY/no_proxy.
    void ReadProxyEnvironment();
    // Makes the command-line queue when missing; logs the given Debug line.
    void EnsureMsgQueue(const char *logLine);

    // ---- interface link (minimal for now, see QorClientLinuxRelay.cpp) ----
    void StartVqiCommandProc(CQorMSAgent *agent);
    // Command-line queue reader thread: blocks on messages of type 1; holds no
    // lock while it waits.
    static void *VqiCommandProc(void *client);
    // Tells the queue reader to end (before the queue is removed at stop).
    void StopVqiCommandProc();
    void deleteMsgQueue();
    // Hands one reply to the GUI link's reply sender; never waits.
    void SendToGUI(const CString &type, const CString &text);
    void SendToCLI(const CString &type, const CString &text);
    // Hands a request to the parser; out receives a copy of it. otherUser: it
    // came from a process of another user, and is refused as a wrong uid is.
    void ProcessCommand(const CString &request, CString &out, bool otherUser = false);
    // Closes the GUI connection and clears the GUI-connected flag.
    void dropVqiClient();
    // Log-collection thread for the service's "collect-debug-log" message.
    bool StartCollectDebugProc();
    static void *CollectDebugProc(void *client);
    // Stores the archive path and starts the log collection: false when the
    // thread could not be started (QorClientLinuxLogs.cpp).
    bool collectDebugLog(const char *archivePath);
    // Whether the login user has signed out: not in the login records and not
    // active for loginctl. Nothing calls it yet.
    bool IsMyUserSignout();

    // ---- default-browser relay (minimal for now, QorClientLinuxBrowser.cpp) ----
    int initDefaultBrowser();
    int initDefaultBrowserFile();
    int initDefaultBrowserFileNotify();
    int initDefaultBrowserThread();
    // Default-browser response watcher thread; holds no lock while it waits.
    static void *defaultBrowserCallBack(void *client);
    int handleDefaultBrowserResp();
    int decodeHtmlresp(const char *resp);
    CString buildCasAttributes(const char *query);
    static CString extractBetween(const char *key, const char *end, const char *text);
    // New text (free with free) or null.
    static char *url_decode(const char *text, bool plusAsBlank);
    static int hexDigitValue(char c);
    // SAML/CAS sign-in state; guarded by the parser lock.
    QorSamlState &GetSamlState() { return m_samlState; }

    // ---- accessors ----
    CQorMsgQueue *GetMsgQueue() { return m_pMsgQueue.load(); }
    CQorVqISocket *GetVqiSocket() { return m_pVqiSocket.load(); }
    qor_mutex_t *GetGuiMutex() { return &m_guiMutex; }
    bool IsGuiConnected() const { return m_bGuiConnected.load(); }
    void SetGuiConnected(bool connected) { m_bGuiConnected.store(connected); }
    bool IsVqiCommandProcStarted() const { return m_bVqiCommandStarted.load(); }
    const CString &GetLoginUser() const { return m_csLoginUser; }
    CQorMSAgent *GetAgent() const { return m_pAgent.load(); }
    CString GetLogArchivePath();
    void SetLogArchivePath(const char *path);
    CQorDisableUserBased *GetOverrideTicket() { return m_pOverrideTicket; }
    CQorDefaultBrowserLinux *GetBrowserLauncher() { return m_pBrowser; }
    const CString &GetBrowserResponsePath() const { return m_csBrowserRespPath; }
    bool IsFipsCcMode() const { return m_bFipsCcMode.load(); }
    void SetFipsCcMode(bool on) { m_bFipsCcMode.store(on); }
    bool IsFipsEnabled() const { return m_bFipsEnabled.load(); }
    void SetFipsEnabled(bool on) { m_bFipsEnabled.store(on); }

protected:
    // Set-up steps 2 to 7: make what is missing.
    void CreateDataObjects();
    // Writes "fips-init-status" for states 1 and 2.
    void StoreFipsInitStatus();
    // The expiry decision for the configuration's override (64-bit arithmetic).
    QorOverrideExpiry ComputeOverrideExpiry(CQorBaseConfiguration *config, int64_t now);

    // Made under the connect lock (set-up, reconnection, repairs); read by
    // other threads through the accessors.
    std::atomic<CQorMsgQueue *> m_pMsgQueue;
    std::atomic<CQorVqISocket *> m_pVqiSocket;
    qor_mutex_t m_guiMutex;
    std::atomic<bool> m_bGuiConnected;
    qor_thread_t m_vqiCommandThread;
    std::atomic<bool> m_bVqiCommandStarted;
    std::atomic<bool> m_bVqiCommandStop;
    CString m_csLoginUser;
    std::atomic<CQorMSAgent *> m_pAgent;
    // Guarded by m_proxyMutex (leaf lock).
    CString m_csLogArchivePath;
    qor_thread_t m_collectDebugThread;
    CQorDisableUserBased *m_pOverrideTicket;
    CQorDefaultBrowserLinux *m_pBrowser;
    CString m_csBrowserRespPath;
    int32_t m_nInotifyFd;
    int32_t m_nInotifyWatch;
    qor_thread_t m_browserWatchThread;
    std::atomic<bool> m_bBrowserWatchStop;
    QorSamlState m_samlState;
    std::atomic<bool> m_bFipsCcMode;
    std::atomic<bool> m_bFipsEnabled;
};

// The proxy server taken from an HTTPS_PROXY value: the text after its first
// "://" (the whole value when there is none), at most 127 characters, without
// one trailing "/".
CString qor_proxy_server_from_env(const char *value);
// A proxy text as a log line may show it: the password of any
// "user:password@host" form (with or without a scheme or an "https=" prefix)
// overwritten by the masking helper; a null text gives the empty text.
CString qor_proxy_for_log(const char *proxy);
// True when one comma-separated bypass entry, with "*" and "." removed from
// both ends, occurs in the portal address ignoring case; an entry that becomes
// empty matches every portal. Empty pieces are skipped.
bool qor_proxy_bypass_matches(const char *bypass, const char *portal);

// IsMyUserSignout's check with its sources given: the login records file
// ("/var/run/utmp") and the loginctl program ("/bin/loginctl"), run as
// "show-user USER" without a shell. False for an empty user and when the
// program cannot be run.
bool qor_user_signed_out(const char *user, const char *utmpPath, const char *loginctlPath);

// True when a queue request's sender (msg_lspid) may be served: a live
// process of real uid `uid`, or a sender that has ended since. Pid 0 (outside
// the agent's pid namespace) is refused.
bool qor_queue_sender_admitted(pid_t sender, uid_t uid);

// Sets UID, XDG_RUNTIME_DIR and DBUS_SESSION_BUS_ADDRESS for the real user.
void SetupEnv();
// FIPS start-up check, once during set-up (QorClientFips.cpp).
void CheckFipsMode(CQorClientLinux *client);
void EnterIntoFipsDisabledMode(CQorClientLinux *client, const char *reason);
// Desktop proxy restoration: mode 1 pre-tunnel, 2 deployed (QorClientProxy.cpp);
// the client may be null.
void RestoreProxy(CQorClientLinux *client, int mode);
