// The Linux client's one-time set-up.
#include "QorClientLinux.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "QorBaseConfiguration.h"
#include "QorBaseStatsMgr.h"
#include "QorCommandLinux.h"
#include "QorDisableUserBased.h"
#include "QorMSAgent.h"
#include "QorMsgQueue.h"
#include "QorNotifications.h"
#include "QorRegKey.h"
#include "QorUserName.h"
#include "QorVqIParser.h"
#include "QorVqISocket.h"
#include "qor_debug.h"
#include "qor_socket.h"

void CQorClientLinux::CreateDataObjects() {
    if (!m_pConfigMgr) {
        m_pConfigMgr = new CQorConfigMgrLinux();
        m_pConfigMgr->init();
        QOR_DEBUG("CQorConfigMgrLinux initialized.\n");
    }
    if (!m_pCommand) {
        m_pCommand = new CQorCommandLinux();
        m_pCommand->SetClient(this);
        m_pCommand->SetConfigMgr(m_pConfigMgr);
        m_pCommand->startCommandQueue();
        QOR_DEBUG("CQorCommandLinux initialized.\n");
    }
    if (!m_pStatsMgr) {
        m_pStatsMgr = new CQorBaseStatsMgr();
        m_pStatsMgr->init();
        QOR_DEBUG("stats and stats manager initialized.\n");
    }
    if (!m_pOverrideTicket) {
        m_pOverrideTicket = new CQorDisableUserBased();
        QOR_DEBUG("CQorDisableUserBased initialized.\n");
    }
    if (!m_pNotifications) {
        m_pNotifications = new CQorNotifications();
        QOR_DEBUG("CQorNotification initialized.\n");
    }
    if (!m_pParser) {
        m_pParser = new CQorVqIParser(this);
        m_pParser->initInstance();
        QOR_DEBUG("CQorVqIParser initialized.\n");
    }
}

void CQorClientLinux::EnsureMsgQueue(const char *logLine) {
    qor_mutex_lock(&m_connectMutex);
    if (!m_pMsgQueue.load()) {
        CQorMsgQueue *queue = new CQorMsgQueue();
        queue->SetTranslate(&m_translate);
        // A failed creation is retried by the queue at its next send or receive.
        (void)queue->createQueue();
        m_pMsgQueue.store(queue);
        QOR_DEBUG("%s", logLine);
    }
    qor_mutex_unlock(&m_connectMutex);
}

void CQorClientLinux::StoreFipsInitStatus() {
    if (!m_pConfigMgr || !m_pConfigMgr->m_pConfig)
        return;
    int32_t state = m_pConfigMgr->m_pConfig->m_nFipsInitStatus;
    if (state != 1 && state != 2)
        return;
    CQorRegKey key(kQorRegCompany, kQorRegProduct, "Settings", false);
    key.SetValue("fips-init-status", state == 1 ? "successful" : "failed");
}

namespace {

// A stop taken during the set-up ends it at the next step: no sign-in and no
// GUI listener come after it.
bool StopEndsSetUp(const char *step) {
    if (!qor_agent_stop_taken())
        return false;
    QOR_INFO("CQorClientLinux::initInstance - stopped while %s.\n", step);
    return true;
}

}  // namespace

bool CQorClientLinux::InitClientLinuxInstance() {
    CString login;
    if (qor_agent_user_name(login)) {
        m_csLoginUser = login;
        QOR_DEBUG("Current login user is %s.\n", (const char *)m_csLoginUser);
    } else {
        QOR_ERROR("Cannot get current login user.\n");
    }

    CreateDataObjects();
    (void)initDefaultBrowser();

    if (!m_pSocket) {
        QOR_INFO("Socket is NULL while user is not switched out! recreate socket.\n");
        CreateServiceSocket();
        QOR_DEBUG("New socket created.\n");
    }
    if (!IsConnected()) {
        QOR_INFO("InitConnection ...\n");
        // Connect runs with the client mutex released: the start-up portal
        // request it queues reads the parser (see the lock order).
        int err = ConnectService();
        if (StopEndsSetUp("connecting to the service"))
            return false;
        if (err == 0) {
            SetConnected(true);
            // The command sender looks at the stop again before the request
            // goes out, as its settings reads take a while.
            SendConnectPortalRequest();
            QOR_INFO("Connecting to Qor MS Service end. connected = %d\n", 1);
        } else if (err == EAGAIN || err == EBUSY) {
            QOR_DEBUG("Connect to service return EWOULDBLOCK\n");
            sleep(1);
            return false;
        } else {
            QOR_ERROR("Cannot connect to service, error: %u\n", (unsigned)err);
            return false;
        }
    }

    if (StopEndsSetUp("signing in"))
        return false;
    const bool listening = CreateVqiSocket();
    // A stop taken while the listener opened: it is closed again at once.
    if (StopEndsSetUp("opening the GUI listener")) {
        if (CQorVqISocket *listener = m_pVqiSocket.load()) {
            listener->Stop();
            listener->CloseAll();
        }
        return false;
    }
    if (!listening) {
        QOR_ERROR("Create VqUI socket failed\n");
        return false;
    }
    EnsureMsgQueue("CQorMsgQueue initialized.\n");
    ReadProxyEnvironment();
    SetupEnv();
    CheckFipsMode(this);
    StoreFipsInitStatus();
    QOR_DEBUG("CQorClientLinux::initInstance - ##### client initialization completed.\n");
    return true;
}
