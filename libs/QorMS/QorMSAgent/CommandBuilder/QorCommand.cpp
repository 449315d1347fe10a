// The command object, the process-wide request queue and the sender loop.
#include "QorCommand.h"

#include <cstring>
#include <deque>
#include <iterator>
#include <new>

#include "QorBaseConfigMgr.h"
#include "QorBaseConfiguration.h"
#include "QorClient.h"
#include "QorMSAgent.h"
#include "QorRegKey.h"
#include "QorStringUtils.h"
#include "QorUserInformation.h"
#include "qor_debug.h"
#include "qor_mask.h"

namespace {

// The kind and ticket travel with the text, so a request put back after a failed send is still
// handled as the same sign-in.
struct QueuedRequest {
    CQorARString text;
    QorRequestKind kind;
    uint32_t ticket;
};

// The queue of the whole process; the back goes out next. Guarded by the
// command object's mutex.
std::deque<QueuedRequest> &Queue() {
    // The queue outlives the command object. Each object locks its own mutex, so the guard holds
    // only while a single command object is in use.
    static std::deque<QueuedRequest> queue;
    return queue;
}

struct NotificationsPage {
    NotificationsPage() { qor_mutex_init(&mutex); }
    qor_mutex_t mutex;
    CString path;
};

NotificationsPage &Notifications() {
    static NotificationsPage page;
    return page;
}

// The three no-reply requests.
bool IsNoReplyRequest(const char *text) {
    // The patterns leave out the end of the type element, so a type that merely begins with one of
    // these words matches too.
    return strstr(text, "<type>stop") != nullptr || strstr(text, "<type>disable") != nullptr ||
           strstr(text, "<type>setdebug") != nullptr;
}

// True when the FIPS gate stops the sender before this request.
bool FipsGateCloses(CQorBaseConfiguration *config, const char *text) {
    // The gate applies only in FIPS-CC mode. The request that reports the failed initialization
    // passes it, since otherwise the failure could not be reported to the service.
    if (config == nullptr || !config->m_bFipsCcMode ||
        strstr(text, "qor-fips-initialization-failed") != nullptr)
        return false;
    char failed[16] = "";
    {
        CQorRegKey key(kQorRegCompany, kQorRegProduct, "Settings", true);
        // A value that cannot be read counts as "not failed", which leaves the decision to
        // m_nFipsInitStatus.
        if (key.GetValue("fips-cc-mode-failed", failed, sizeof(failed)) != 0)
            failed[0] = '\0';
    }
    return strncmp(failed, "yes", 3) == 0 || config->m_nFipsInitStatus == 2;
}

}  // namespace

void qor_set_notifications_page_path(const char *path) {
    NotificationsPage &page = Notifications();
    qor_mutex_lock(&page.mutex);
    page.path = path != nullptr ? path : "";
    qor_mutex_unlock(&page.mutex);
}

CString qor_get_notifications_page_path() {
    NotificationsPage &page = Notifications();
    qor_mutex_lock(&page.mutex);
    // Read under the lock and returned after its release, so callers never touch the shared path
    // themselves.
    CString path(page.path);
    qor_mutex_unlock(&page.mutex);
    return path;
}

CQorCommand::CQorCommand() {
    qor_mutex_init(&m_mutex);
    m_pCommandEvent = qor_event_create(nullptr, 0, 0, nullptr);
    if (m_pCommandEvent == nullptr)
        QOR_ERROR("CQorCommand - failed to create command event.\n");
    // A failed allocation does not throw: the object still exists, and a buffer size of 0 records
    // that there is no buffer.
    m_pSendBuffer = new (std::nothrow) unsigned char[QOR_SEND_BUFFER_SIZE]();
    m_nSendBufferSize = m_pSendBuffer != nullptr ? QOR_SEND_BUFFER_SIZE : 0;
}

CQorCommand::~CQorCommand() {
    m_bStopping.store(true);
    m_bStop.store(true);
    // Wake the sender so it sees the stop flag now, and wait for it: it uses
    // this object until it returns.
    SignalCommandEvent();
    if (qor_thread_is_valid(qor_thread_load_slot(&m_hThread))) {
        qor_thread_join_ex(&m_hThread, 0, nullptr);
        qor_thread_clear_slot(&m_hThread);
    }
    if (m_pCommandEvent != nullptr)
        qor_event_close(m_pCommandEvent);
    if (m_pSendBuffer != nullptr) {
        // Requests are framed in this buffer, so it is wiped before the memory is released. This
        // has to follow the join above, because the sender may still be building a frame until
        // then.
        qor_clean_password(m_pSendBuffer, static_cast<size_t>(m_nSendBufferSize));
        delete[] m_pSendBuffer;
    }
    qor_mutex_destroy(&m_mutex);
}

// Null until a configuration manager is set. FipsGateCloses takes a null configuration as an open
// gate.
CQorBaseConfiguration *CQorCommand::GetConfig() const {
    CQorBaseConfigMgr *mgr = GetConfigMgr();
    return mgr != nullptr ? mgr->m_pConfig : nullptr;
}

void CQorCommand::SetManualSelectGateway(const char *gateway) {
    qor_mutex_lock(&m_mutex);
    m_csManualSelectGateway = gateway != nullptr ? gateway : "";
    qor_mutex_unlock(&m_mutex);
}

CString CQorCommand::GetManualSelectGateway() {
    qor_mutex_lock(&m_mutex);
    CString gateway(m_csManualSelectGateway);
    qor_mutex_unlock(&m_mutex);
    return gateway;
}

CString CQorCommand::GetWinUser() {
    return CString();
}

// Requests queued this way have kind Other, so they skip the portal check at agent stop and are
// not reported to the user information as sign-ins.
void CQorCommand::addCommand(const char *text, bool priority) {
    QueueText(text, priority, QorRequestKind::Other);
}

// A null or empty text is ignored without notice to the caller. Queuing does not set the command
// event; the sender finds the request on its next pass, after a signal or when its wait runs out.
void CQorCommand::QueueText(const char *text, bool priority, QorRequestKind kind, uint32_t ticket) {
    if (text == nullptr || *text == '\0')
        return;
    qor_mutex_lock(&m_mutex);
    if (priority) {
        // A password change goes out after the changes given before it, which
        // the service must get first.
        auto at = Queue().end();
        // Steps back over the password changes at the back. With A, P1 queued (P1 next out), a
        // priority change P2 is inserted before P1, giving A, P2, P1: P1 goes out first, then P2,
        // then A. Other priority requests skip the loop and go to the very back.
        while (kind == QorRequestKind::PasswordChange && at != Queue().begin() &&
               std::prev(at)->kind == QorRequestKind::PasswordChange)
            --at;
        Queue().insert(at, {CQorARString(text), kind, ticket});
        QOR_DUMP("new command added to the queue at the back.\n");
    } else {
        Queue().push_front({CQorARString(text), kind, ticket});
        QOR_DUMP("new command added to the queue at the front.\n");
    }
    qor_mutex_unlock(&m_mutex);
}

// A request the sender has already taken is not affected and still goes out.
void CQorCommand::clearCommandQueue() {
    qor_mutex_lock(&m_mutex);
    Queue().clear();  // every item wipes itself
    qor_mutex_unlock(&m_mutex);
}

size_t CQorCommand::GetQueueSize() {
    qor_mutex_lock(&m_mutex);
    size_t n = Queue().size();
    qor_mutex_unlock(&m_mutex);
    return n;
}

void CQorCommand::SignalCommandEvent() {
    if (m_pCommandEvent != nullptr)
        qor_event_set(m_pCommandEvent);
}

void CQorCommand::startCommandQueue() {
    if (m_pCommandEvent == nullptr) {
        QOR_ERROR("CQorCommand::startCommandQueue - failed to find command event.\n");
        return;
    }
    if (m_bStarted.load()) {
        QOR_DEBUG("CQorCommand::startCommandQueue - command queue already started.\n");
        return;
    }
    // Cleared before the thread exists, because the new loop tests the flag first and would end at
    // once if it were still set.
    m_bStop.store(false);
    if (qor_thread_create(&m_hThread, qor_command_thread, this) != 0) {
        QOR_ERROR("CQorCommand::startCommandQueue - failed to start command thread\n");
        return;
    }
    QOR_INFO("startCommandQueue - command queue started.\n");
    // Set only after the thread was created, so a failed start can be tried again.
    m_bStarted.store(true);
}

// Does not wait for the sender; the destructor joins it. The flags and the queue change under one
// lock, so a stop or disable request in flight at this moment finds m_bStopping set when its
// result is handled and is recorded in m_bStopSent.
void CQorCommand::stopCommandQueue() {
    qor_mutex_lock(&m_mutex);
    m_bStopping.store(true);
    m_bStop.store(true);
    Queue().clear();
    qor_mutex_unlock(&m_mutex);
}

void *qor_command_thread(void *command) {
    long rc = CQorCommand::CommandProc(static_cast<CQorCommand *>(command));
    return reinterpret_cast<void *>(rc);
}

// Runs on the command sender thread; takes the queue mutex only around queue
// access and the client mutex only inside Send.
long CQorCommand::CommandProc(CQorCommand *command) {
    if (command == nullptr) {
        QOR_ERROR("CQorCommand::CommandProc - empty data passed.\n");
        return -1;
    }
    if (command->m_pCommandEvent == nullptr) {
        QOR_ERROR("CQorCommand::CommandProc - cannot find command event.\n");
        return -1;
    }
    // The client has to be linked before startCommandQueue, because a sender that finds none ends
    // here.
    if (command->GetClient() == nullptr) {
        QOR_ERROR("CQorCommand::CommandProc - cannot find qorclient.\n");
        return -1;
    }
    while (!command->m_bStop.load()) {
        // The time limit makes the loop look at the queue even when nobody signals the event. Each
        // wake sends at most one request.
        qor_wait_for_single(command->m_pCommandEvent, 500);
        // Tested again after the wait, so a wake-up meant to end the thread does not send one more
        // request.
        if (command->m_bStop.load())
            break;
        if (!command->SendNextCommand())
            break;
    }
    return 0;
}

bool CQorCommand::SendNextCommand() {
    qor_mutex_lock(&m_mutex);
    if (Queue().empty()) {
        qor_mutex_unlock(&m_mutex);
        return true;
    }
    // The kind and ticket are copied and the text is moved out before pop_back destroys the item.
    // From here on the request exists only in this function until it is sent, put back or dropped.
    const QorRequestKind kind = Queue().back().kind;
    const uint32_t ticket = Queue().back().ticket;
    CQorARString request(std::move(Queue().back().text));
    Queue().pop_back();
    qor_mutex_unlock(&m_mutex);

    // A sign-in queued before the agent was stopped does not go out after it.
    if (kind == QorRequestKind::Portal && qor_agent_stop_taken()) {
        QOR_INFO("CQorCommand::CommandProc - the agent is stopping: the portal request is not sent.\n");
        return true;
    }
    // A closed gate ends the sender for good, and the request already taken from the queue is
    // dropped with it.
    if (FipsGateCloses(GetConfig(), request)) {
        QOR_DEBUG("qor command loop exit.\n");
        return false;
    }

    bool expectsReply = true;
    if (IsNoReplyRequest(request)) {
        if (g_qor_log_level >= QOR_LOG_DEBUG && strstr(request, "https_request") == nullptr &&
            strstr(request, "authcookie=") == nullptr) {
            // Masking overwrites the text in place, so it works on a copy; the request itself must
            // go out unchanged.
            CQorARString masked(request);
            qor_mask_secrets_inplace(masked.GetBuffer(masked.GetLength()));
            QOR_DEBUG("Special command, expects no return msg: %s\n", masked.GetString());
        }
        expectsReply = false;
    }

    // A sign-in is in flight before its answer can come; the user information
    // matches the service's answers to the sign-ins in the order sent.
    CQorBaseConfigMgr *mgr = GetConfigMgr();
    CQorUserInformation *info = mgr != nullptr ? mgr->m_pUserInfo : nullptr;
    const bool signIn = kind == QorRequestKind::Portal || kind == QorRequestKind::PasswordChange;
    if (signIn && info != nullptr)
        info->SignInSending(ticket);
    // Runs without the queue mutex, so builders can go on queuing while a send blocks.
    QorSendResult result = SendRequest(request, expectsReply);
    // Both Retry and Drop take the sign-in back. After a Retry, the next pass announces it again
    // with the same ticket.
    if (signIn && info != nullptr && result != QorSendResult::Sent)
        info->SignInNotSent(ticket);
    bool goOn = true;
    qor_mutex_lock(&m_mutex);
    if (result == QorSendResult::Sent) {
        if (strstr(request, "<type>stop") != nullptr) {
            QOR_DEBUG("stop exit \n");
            if (m_bStopping.load())
                m_bStopSent.store(true);
        } else if (strstr(request, "<type>disable") != nullptr) {
            // Disable ends the sender only when the agent is stopping; at other times the loop
            // goes on and m_bStopSent stays as it was.
            if (m_bStopping.load()) {
                QOR_DEBUG("disable exit \n");
                m_bStopSent.store(true);
                goOn = false;
            } else {
                QOR_DEBUG("Disable command sent\n");
            }
        } else if (strstr(request, "<type>switch-off") != nullptr && m_bSwitchedOff.load()) {
            QOR_DEBUG("switch-off command successful\n");
            m_bSwitchOffSent.store(true);
            // Requests still waiting behind the switch-off are discarded, since they must not
            // follow it to the service.
            Queue().clear();
        }
    } else if (result == QorSendResult::Retry) {
        QOR_DUMP("Send command failed\n");
        // The back goes out next, so the request is tried again before the older entries; only a
        // priority request queued in the meantime follows it.
        Queue().push_back({std::move(request), kind, ticket});
    } else {
        // Logs the length and not the text, which may hold a password.
        QOR_ERROR("CQorCommand::CommandProc - request of %d bytes dropped: it cannot be sent.\n",
                  request.GetLength());
    }
    qor_mutex_unlock(&m_mutex);
    return goOn;
}
