/*
 * Keeps the agent's side of the link to the local system service: it makes the socket, connects
 * it, tracks whether the link is up and sends the first portal request. InitConnection drives the
 * connect path: PrepareConnection checks the preconditions, ConnectService does the blocking part
 * under the connect lock, then SetConnected records the change before the request goes out.
 * CloseSocket is the way back, and it leaves the socket object in place for the next connect. The
 * connected flag is atomic, while socket creation and closing go through the client mutex.
 */
#include "QorClient.h"

#include <cerrno>
#include <cstring>

#include <pthread.h>

#include "QorBaseConfiguration.h"
#include "QorBaseStatsMgr.h"
#include "QorUserInformation.h"
#include "QorCommand.h"
#include "QorCommandLinux.h"
#include "QorNotifications.h"
#include "QorSocket.h"
#include "QorStringUtils.h"
#include "qor_debug.h"

CQorClient::CQorClient()
    : m_pClientAuth(nullptr),
      m_pConfigMgr(nullptr),
      m_pCommand(nullptr),
      m_pNotifications(nullptr),
      m_pStatsMgr(nullptr),
      m_pParser(nullptr),
      m_bHasProxy(false),
      m_bProxyAutoDetect(false),
      m_bConnected(false),
      m_bResponseReceived(true),
      m_pSocket(nullptr),
      m_nPendingValue(0),
      m_bHasConnectedOnce(false),
      m_nRequestCounter(0),
      m_nStatusCounter(0),
      m_bAuthFailed(false),
      m_nClientStatus(0),
      m_nSmallFlag(0),
      m_bUpgrade(false),
      m_socketMonitorThread(0),
      m_nUserProfileType(0),
      m_bConfigReceived(false),
      m_nLastPortalNotice(0),
      m_nLastGatewayNotice(0),
      m_nGatewayChoice(0) {
    qor_mutex_init(&m_connectMutex);
    qor_mutex_init(&m_mutex);
    qor_mutex_init(&m_proxyMutex);
}

CQorClient::~CQorClient() {
    // The password is overwritten here because the member's own destructor runs only after this
    // body.
    qor_wipe_cstring(m_csProxyPassword);
    qor_mutex_destroy(&m_proxyMutex);
    qor_mutex_destroy(&m_mutex);
    qor_mutex_destroy(&m_connectMutex);
}

void CQorClient::Lock() {
    qor_mutex_lock(&m_mutex);
}

void CQorClient::Unlock() {
    qor_mutex_unlock(&m_mutex);
}

bool CQorClient::IsConnected() {
    return m_bConnected.load();
}

void CQorClient::SetConnected(bool connected) {
    // The exchange lets only the call that really flips the flag go on. If two threads report a
    // loss at once, the first gets back true and continues; the second gets back false, equal to
    // its argument, and returns, so one loss counts once.
    if (m_bConnected.exchange(connected) == connected)
        return;
    if (connected)
        m_bHasConnectedOnce.store(true);
    else {
        m_nServiceLinkEnds.fetch_add(1);
        // CloseSocket gets here with the client mutex held, so by the lock order ServiceLinkLost
        // must not take the parser lock.
        if (CQorUserInformation *info = m_pConfigMgr ? m_pConfigMgr->m_pUserInfo : nullptr)
            info->ServiceLinkLost();
    }
    QOR_DEBUG("The connection between VqA and VqS is changed to %s.\n",
              connected ? "connected" : "disconnected");
}

bool CQorClient::CreateServiceSocket() {
    Lock();
    // Tested under the mutex so that two callers cannot each make a socket. The socket is given
    // pointers to this client and its cipher, so it must not use them after the client is gone.
    if (!m_pSocket) {
        m_pSocket = new CQorSocket(&m_translate);
        m_pSocket->SetClient(this);
    }
    Unlock();
    return true;
}

void CQorClient::SignalCommandEvent() {
    CQorCommandLinux *command = m_pCommand;
    if (!command || !command->GetCommandEvent())
        return;
    command->SignalCommandEvent();
}

void CQorClient::CloseSocket() {
    Lock();
    // Without a socket nothing changes, not even the connected flag.
    if (m_pSocket) {
        m_pSocket->Close();
        QOR_INFO("CQorClient::CloseSocket - agent ui socket closed!\n");
        m_csServiceState = "Disconnected";
        SetConnected(false);
    }
    Unlock();
}

int CQorClient::ConnectService() {
    // Try-lock: a caller that finds another connect running returns at once
    // (with EBUSY) instead of waiting, so a sender that still holds the client
    // mutex cannot deadlock with the monitor inside Connect.
    int rc = pthread_mutex_trylock(&m_connectMutex.mutex);
    if (rc != 0)
        return EBUSY;
    if (!m_pSocket)
        CreateServiceSocket();
    // Cleared first so that an old errno is not taken for the reason of this failure.
    errno = 0;
    bool ok = m_pSocket->Connect("localhost", QOR_SERVICE_PORT);
    // A failure never comes back as 0: Connect failing with errno 110 gives 110, failing with
    // errno still 0 gives ECONNREFUSED. The value is saved before the unlock can alter errno.
    int err = ok ? 0 : (errno ? errno : ECONNREFUSED);
    pthread_mutex_unlock(&m_connectMutex.mutex);
    return err;
}

bool CQorClient::PrepareConnection(bool *done) {
    *done = false;
    if (!m_pConfigMgr || !m_pConfigMgr->m_pConfig) {
        QOR_DEBUG("InitConnection - did not find configuration manager. socket not initialized.\n");
        return false;
    }
    if (m_pSocket && IsConnected()) {
        *done = true;
        return true;
    }
    if (!m_pSocket) {
        QOR_INFO("Socket is NULL while user is not switched out! recreate socket.\n");
        CreateServiceSocket();
        QOR_DEBUG("New socket created.\n");
    }
    return true;
}

bool CQorClient::InitConnection() {
    bool done = false;
    if (!PrepareConnection(&done))
        return false;
    if (done)
        return true;
    QOR_INFO("InitConnection ...\n");
    int err = ConnectService();
    if (err == 0) {
        // The connect lock is already released here, and the link is marked up before the request
        // is queued.
        SetConnected(true);
        SendConnectPortalRequest();
    } else if (err == EAGAIN || err == EBUSY) {
        // Not treated as an error: another thread may be connecting, so the result below is
        // whatever the flag says by then, false if that connect is still running.
        QOR_DEBUG("Connect to service return EWOULDBLOCK\n");
    } else {
        char text[128];
        // The GNU strerror_r returns the text, which need not lie in the buffer, so its return
        // value is printed.
        QOR_ERROR("Cannot connect to service, error: %u, str_err: %s\n", (unsigned)err,
                  strerror_r(err, text, sizeof(text)));
        return false;
    }
    QOR_INFO("Connecting to Qor MS Service end\n");
    return IsConnected();
}

void CQorClient::SendConnectPortalRequest() {
    CQorConfigMgrLinux *mgr = m_pConfigMgr;
    if (!mgr) {
        QOR_DEBUG("CQorSocket::OnConnect - configuration manager empty, exit.\n");
        return;
    }
    CQorBaseConfiguration *config = mgr->m_pConfig;
    if (!config) {
        QOR_DEBUG("CQorSocket::OnConnect - configuration empty, exit.\n");
        return;
    }
    if (config->m_bDisabled) {
        QOR_DEBUG("Vq has been disabled\n");
        return;
    }
    CQorCommandLinux *command = m_pCommand;
    if (!command) {
        QOR_DEBUG("CqorSocket::OnConenct - command empty, exit.\n");
        return;
    }
    // Set before the request is sent, so that it already applies to it.
    if (config->m_bOnDemand)
        command->SetRetrieveCacheOnly(true);
    CQorUserInformation *info = mgr->m_pUserInfo;
    if (!info) {
        QOR_DEBUG("CQorSocket::OnConenct - no user information, no portal message will be sent.\n");
        return;
    }
    // Read only after every early return, so no path leaves the password unwiped. A failed read
    // does not stop the request.
    CString password;
    (void)info->GetSavedPassword(password);
    CString user = info->GetUserName();
    command->sendPortalInfoEx(user, password, true);
    // Wiping must follow the send, which still needs the text; it clears this local copy only.
    mgr->WipeString(password, 0);
    qor_wipe_cstring(password);
    QOR_DEBUG("CQorSocket::OnConnect - portal message sent.\n");
}

CString CQorClient::GetNetworkType() {
    qor_mutex_lock(&m_proxyMutex);
    CString copy = m_csNetworkType;
    qor_mutex_unlock(&m_proxyMutex);
    return copy;
}

void CQorClient::SetNetworkType(const char *type) {
    qor_mutex_lock(&m_proxyMutex);
    // Null is stored as an empty text.
    m_csNetworkType = type ? type : "";
    qor_mutex_unlock(&m_proxyMutex);
}

QorClientStatus CQorClient::GetClientStatus() {
    // Returns the last stored status without computing it anew.
    return m_nClientStatus.load();
}
