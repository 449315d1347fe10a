/*
 * Creates, hands out and tears down the Linux client's long-lived parts, and keeps its proxy
 * settings. ReadProxyEnvironment stores the server first and the bypass list second, because a
 * list that covers the portal clears the server again; EscapeProxySettings then gives out copies
 * ready for XML. The proxy texts and the log archive path are guarded by m_proxyMutex, the
 * creation of the listener by m_connectMutex. SetupEnv is separate and prepares the per-user
 * session variables of the process.
 */
#include "QorClientLinux.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "QorBaseConfiguration.h"
#include "QorBaseStatsMgr.h"
#include "QorCommandLinux.h"
#include "QorDefaultBrowserLinux.h"
#include "QorDisableUserBased.h"
#include "QorMsgQueue.h"
#include "QorNotifications.h"
#include "QorRegKey.h"
#include "QorSocket.h"
#include "QorStringUtils.h"
#include "QorVqIParser.h"
#include "QorVqISocket.h"
#include "qor_debug.h"
#include "qor_mask.h"
#include "qor_util.h"

// The inotify descriptors start at -1 because 0 is a valid descriptor; the destructor relies on
// this to tell whether a watch exists.
CQorClientLinux::CQorClientLinux()
    : m_pMsgQueue(nullptr),
      m_pVqiSocket(nullptr),
      m_bGuiConnected(false),
      m_vqiCommandThread(0),
      m_bVqiCommandStarted(false),
      m_bVqiCommandStop(false),
      m_pAgent(nullptr),
      m_collectDebugThread(0),
      m_pOverrideTicket(nullptr),
      m_pBrowser(nullptr),
      m_nInotifyFd(-1),
      m_nInotifyWatch(-1),
      m_browserWatchThread(0),
      m_bBrowserWatchStop(false),
      m_bFipsCcMode(false),
      m_bFipsEnabled(false) {
    qor_mutex_init(&m_guiMutex);
}

CQorClientLinux::~CQorClientLinux() {
    // The browser watcher reads this object: it ends within its one-second poll
    // and is waited for before anything here goes away.
    m_bBrowserWatchStop.store(true);
    const qor_thread_t watcher = qor_thread_load_slot(&m_browserWatchThread);
    if (qor_thread_is_valid(watcher))
        qor_thread_join(watcher, nullptr, nullptr);
    // Is given this object, so it has to run while the managers and the socket deleted below are
    // still there.
    RestoreProxy(this, 1);
    delete m_pConfigMgr;
    m_pConfigMgr = nullptr;
    delete m_pCommand;
    m_pCommand = nullptr;
    delete m_pNotifications;
    m_pNotifications = nullptr;
    delete m_pStatsMgr;
    m_pStatsMgr = nullptr;
    delete m_pOverrideTicket;
    m_pOverrideTicket = nullptr;
    delete m_pBrowser;
    m_pBrowser = nullptr;
    if (m_pSocket) {
        m_pSocket->Close();
        delete m_pSocket;
        m_pSocket = nullptr;
        m_bConnected.store(false);
    }
    // The exchange takes the pointer out before the listener is closed, so a later load finds null
    // and not an object that is being deleted.
    CQorVqISocket *listener = m_pVqiSocket.exchange(nullptr);
    if (listener) {
        listener->CloseAll();
        delete listener;
        m_bGuiConnected.store(false);
    }
    delete m_pMsgQueue.exchange(nullptr);
    // The parser outlives nothing that could still call it here: the service
    // reader went with the service socket above.
    if (m_pParser) {
        // Detached first, so that GetClient gives null from here on instead of a client that is
        // half torn down.
        m_pParser->SetClient(nullptr);
        delete m_pParser;
        m_pParser = nullptr;
    }
    if (m_nInotifyFd >= 0 && m_nInotifyWatch >= 0) {
        inotify_rm_watch(m_nInotifyFd, m_nInotifyWatch);
        close(m_nInotifyFd);
        m_nInotifyFd = -1;
        m_nInotifyWatch = -1;
    }
    qor_mutex_destroy(&m_guiMutex);
}

CQorVqIParser *CQorClientLinux::GetParser() {
    return m_pParser;
}

bool CQorClientLinux::CreateServiceSocket() {
    return CQorClient::CreateServiceSocket();
}

bool CQorClientLinux::CreateVqiSocket() {
    // A listener whose start failed earlier is started again (its Start
    // returns true at once when its thread already runs). The connect lock
    // keeps the set-up, reconnection and the monitor's repair apart.
    qor_mutex_lock(&m_connectMutex);
    CQorVqISocket *listener = m_pVqiSocket.load();
    if (!listener) {
        listener = new CQorVqISocket(&m_translate);
        listener->SetClient(this);
        // Published only after its client is set, so a thread that loads the pointer without the
        // connect lock does not meet an unwired listener.
        m_pVqiSocket.store(listener);
    }
    bool ok = listener->Start();
    qor_mutex_unlock(&m_connectMutex);
    return ok;
}

// The text and the flag change together under the lock. A null or empty server is the way to clear
// the proxy.
void CQorClientLinux::SetProxyServer(const char *server) {
    qor_mutex_lock(&m_proxyMutex);
    if (server && *server) {
        m_csProxyServer = server;
        m_bHasProxy.store(true);
    } else {
        m_csProxyServer.Empty();
        m_bHasProxy.store(false);
    }
    qor_mutex_unlock(&m_proxyMutex);
}

// Says whether one entry of a comma-separated list covers the portal. Leading and trailing stars
// and dots are cut off and the rest may stand anywhere in the portal text: "*.corp.test" becomes
// "corp.test" and is found in "vpn.corp.test". An empty list matches nothing.
bool qor_proxy_bypass_matches(const char *bypass, const char *portal) {
    if (!bypass || !*bypass)
        return false;
    const std::string list(bypass);
    size_t start = 0;
    // The start may equal the size once, after a closing comma: "a," has size 2, so the last round
    // sees an empty piece at 2 and moves the start to 3, which ends the loop.
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        std::string piece = list.substr(start, end - start);
        start = end + 1;
        // Empty pieces have to be skipped before the trimming. They too contain nothing but stars
        // and dots, so "a,,b" would otherwise match every portal.
        if (piece.empty())
            continue;
        size_t first = piece.find_first_not_of("*.");
        // An entry made only of stars and dots, such as "*", covers every portal.
        if (first == std::string::npos)
            return true;
        size_t last = piece.find_last_not_of("*.");
        piece = piece.substr(first, last - first + 1);
        if (qor_util_stristr(portal ? portal : "", piece.c_str()))
            return true;
    }
    return false;
}

// Has to be called after SetProxyServer and with the portal already configured, because the list
// is compared with the portal only here. An empty list clears the stored one and leaves the server
// alone.
void CQorClientLinux::SetProxyBypass(const char *bypass) {
    qor_mutex_lock(&m_proxyMutex);
    if (!bypass || !*bypass) {
        m_csProxyBypass.Empty();
        qor_mutex_unlock(&m_proxyMutex);
        return;
    }
    m_csProxyBypass = bypass;
    CString portal;
    if (m_pConfigMgr && m_pConfigMgr->m_pConfig)
        portal = m_pConfigMgr->m_pConfig->m_csPortal;
    // Only the server is dropped; the list itself stays stored.
    if (qor_proxy_bypass_matches(bypass, portal)) {
        m_csProxyServer.Empty();
        m_bHasProxy.store(false);
    }
    qor_mutex_unlock(&m_proxyMutex);
}

// All three are read under one lock, so they belong to the same moment and no half-made change is
// seen.
void CQorClientLinux::EscapeProxySettings(CString &configUrl, CString &server, CString &bypass) {
    qor_mutex_lock(&m_proxyMutex);
    configUrl = qor_xml_escape_all(m_csProxyConfigUrl);
    server = qor_xml_escape_all(m_csProxyServer);
    bypass = qor_xml_escape_all(m_csProxyBypass);
    qor_mutex_unlock(&m_proxyMutex);
}

void CQorClientLinux::GetPreferredGateway(CString &address, CString &name) {
    char value[256];
    CQorRegKey key(kQorRegCompany, kQorRegProduct, "QorMSAgent", false);
    // The two reads share one buffer, so the name is copied out before the address overwrites it.
    // A value that cannot be read gives an empty text.
    name = key.GetValue("PreferredGateway", value, sizeof(value)) == 0 ? value : "";
    address = key.GetValue("PreferredGatewayAddress", value, sizeof(value)) == 0 ? value : "";
}

CString CQorClientLinux::GetSamlAttributes() {
    CString fragment;
    if (m_pParser)
        m_pParser->GetSamlAttribute(fragment);
    return fragment;
}

void CQorClientLinux::CloseSocket() {
    // The proxy is restored before the client mutex is taken, and only for a link that was up.
    if (IsConnected())
        RestoreProxy(this, 1);
    Lock();
    if (m_pSocket) {
        // The socket is closed but not deleted, so the object remains for a later connection; the
        // destructor frees it.
        m_pSocket->Close();
        QOR_INFO("VqS socket closed!\n");
        m_csServiceState = "Disconnected";
        SetConnected(false);
    }
    Unlock();
}

CString CQorClientLinux::GetLogArchivePath() {
    qor_mutex_lock(&m_proxyMutex);
    CString copy = m_csLogArchivePath;
    // The path is copied under the lock and returned after it, so the caller never holds a
    // reference to a text that another thread may replace.
    qor_mutex_unlock(&m_proxyMutex);
    return copy;
}

void CQorClientLinux::SetLogArchivePath(const char *path) {
    qor_mutex_lock(&m_proxyMutex);
    m_csLogArchivePath = path ? path : "";
    qor_mutex_unlock(&m_proxyMutex);
}

CString qor_proxy_server_from_env(const char *value) {
    if (!value)
        return CString();
    const char *at = strstr(value, "://");
    const char *host = at ? at + 3 : value;
    char buffer[QOR_PROXY_BUFFER_SIZE];
    strlcpy(buffer, host, sizeof(buffer));
    size_t len = strlen(buffer);
    if (len > 0 && buffer[len - 1] == '/')
        buffer[len - 1] = '\0';
    return CString(buffer);
}

// Wraps the proxy in an element, has it masked and cuts the wrapping off again. The tags take 7
// and 8 characters, so a proxy of 20 gives 35 and Mid(7, 20) returns just the proxy. This works
// only because the masking does not change the length.
CString qor_proxy_for_log(const char *proxy) {
    static const char kOpen[] = "<proxy>";
    static const char kClose[] = "</proxy>";
    if (proxy == nullptr)
        return CString();
    // The helper knows the proxy element's forms; masking keeps the length.
    CString wrapped = CString(kOpen) + proxy + kClose;
    CString masked = qor_mask_secrets(wrapped);
    qor_wipe_cstring(wrapped);
    const int open = static_cast<int>(sizeof(kOpen) - 1);
    const int close = static_cast<int>(sizeof(kClose) - 1);
    return masked.Mid(open, masked.GetLength() - open - close);
}

// The upper-case names win, and the lower-case ones are read only when the others are unset. A
// variable that is set but empty counts as set, so it clears the stored value.
void CQorClientLinux::ReadProxyEnvironment() {
    const char *proxy = getenv("HTTPS_PROXY");
    if (!proxy)
        proxy = getenv("https_proxy");
    if (proxy) {
        CString server = qor_proxy_server_from_env(proxy);
        // A proxy URL may carry a user name and password, so only its masked form is logged.
        QOR_DEBUG("VqA set proxy server %s\n", qor_proxy_for_log(server).GetString());
        SetProxyServer(server);
    }
    const char *bypass = getenv("NO_PROXY");
    if (!bypass)
        bypass = getenv("no_proxy");
    if (bypass) {
        QOR_DEBUG("VqA set proxy bypass list: %s\n", bypass);
        SetProxyBypass(bypass);
    }
}

// Derives the session paths from the real user id: 1000 gives "/run/user/1000" and
// "unix:path=/run/user/1000/bus". Values already present are overwritten. setenv changes the whole
// process, so this belongs before other threads read the environment.
void SetupEnv() {
    char uid[32];
    snprintf(uid, sizeof(uid), "%d", (int)getuid());
    setenv("UID", uid, 1);
    char runtime[64];
    snprintf(runtime, sizeof(runtime), "/run/user/%s", uid);
    setenv("XDG_RUNTIME_DIR", runtime, 1);
    char bus[96];
    snprintf(bus, sizeof(bus), "unix:path=%s/bus", runtime);
    setenv("DBUS_SESSION_BUS_ADDRESS", bus, 1);

    // An unset variable is shown as an empty text, because getenv then returns null and that must
    // not reach a %s.
    auto show = [](const char *name) {
        const char *v = getenv(name);
        return v ? v : "";
    };
    QOR_DEBUG("SetupEnv: UID                      = %s\n", show("UID"));
    QOR_DEBUG("SetupEnv: XDG_RUNTIME_DIR          = %s\n", show("XDG_RUNTIME_DIR"));
    QOR_DEBUG("SetupEnv: DBUS_SESSION_BUS_ADDRESS = %s\n", show("DBUS_SESSION_BUS_ADDRESS"));
    QOR_DEBUG("SetupEnv: XDG_SESSION_TYPE         = %s\n", show("XDG_SESSION_TYPE"));
    QOR_DEBUG("SetupEnv: DISPLAY                  = %s\n", show("DISPLAY"));
    QOR_DEBUG("SetupEnv: WAYLAND_DISPLAY          = %s\n", show("WAYLAND_DISPLAY"));
}
