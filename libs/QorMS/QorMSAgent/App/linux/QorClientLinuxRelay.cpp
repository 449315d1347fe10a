// Relay members of the Linux client: replies to the GUI (through the GUI
// link's reply sender, which spaces them) or to the command-line queue (cut into 976-character pieces of
// types 20-23), the command-line queue reader and the log collection. Queue
// requests are served only for processes of the agent's own user (the
// sender's pid from msgctl IPC_STAT), or a sender already ended (the queue's
// owner and mode admit no other user, and a queue taken while open to others
// was emptied first); another user's request is refused by the
// parser like a wrong uid (the reject reply when no GUI is connected). Sign-in
// cookies and tokens are masked in every text that goes to the queue.
#include "QorClientLinux.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include "QorCommandLinux.h"
#include "QorMSAgent.h"
#include "QorMsgQueue.h"
#include "QorVqIParser.h"
#include "QorVqISocket.h"
#include "qor_debug.h"
#include "qor_linux.h"
#include "qor_mask.h"
#include "qor_sys.h"

namespace {

// Characters of one queue piece.
constexpr int kCliPiece = 976;

// msg_lspid names only the last sender on the whole queue, and the agent's own
// replies and notifications overwrite it while a request waits. Each send of
// the agent therefore first keeps the foreign sender it is about to hide; the
// queue reader uses that pid when msg_lspid names the agent itself. Both are
// touched under g_queueSenderLock only.
std::mutex g_queueSenderLock;
pid_t g_hiddenQueueSender = 0;

// Called with g_queueSenderLock held, before the agent sends on the queue.
void KeepForeignQueueSender(int queueId) {
    struct msqid_ds ds;
    memset(&ds, 0, sizeof(ds));
    if (msgctl(queueId, IPC_STAT, &ds) == 0 && ds.msg_lspid != getpid())
        g_hiddenQueueSender = ds.msg_lspid;
}

void WipeCString(CString &text) {
    if (text.GetLength() > 0) {
        OPENSSL_cleanse(text.GetBuffer(text.GetLength()), static_cast<size_t>(text.GetLength()));
        text.ReleaseBuffer(0);
    }
}

// Overwrites with '*' the contents of every <tag>...</tag> of a writable text.
void MaskElement(char *text, const char *tag) {
    char open[40], close[40];
    snprintf(open, sizeof(open), "<%s>", tag);
    snprintf(close, sizeof(close), "</%s>", tag);
    for (char *p = strstr(text, open); p; p = strstr(p, open)) {
        p += strlen(open);
        char *end = strstr(p, close);
        if (!end)
            end = p + strlen(p);
        memset(p, '*', static_cast<size_t>(end - p));
        p = end;
    }
}

void LogMasked(const char *format, const CString &text) {
    if (g_qor_log_level.load() < QOR_LOG_DEBUG)
        return;
    CString copy = qor_mask_secrets((const char *)text);
    QOR_DEBUG(format, (const char *)copy);
    WipeCString(copy);
}

}  // namespace

// True when the process runs with real uid `uid` (the Uid line of its status).
bool qor_pid_has_uid(pid_t pid, uid_t uid) {
    if (pid <= 0)
        return false;
    char path[64];
    snprintf(path, sizeof(path), "/proc/%d/status", static_cast<int>(pid));
    FILE *f = fopen(path, "re");
    if (!f)
        return false;
    char line[256];
    bool match = false;
    while (fgets(line, sizeof(line), f)) {
        unsigned long real = 0;
        if (sscanf(line, "Uid: %lu", &real) == 1) {
            match = real == static_cast<unsigned long>(uid);
            break;
        }
    }
    fclose(f);
    return match;
}

void CQorClientLinux::RelayToUI(const CString &type, const CString &text) {
    if (IsGuiConnected())
        SendToGUI(type, text);
    else
        SendToCLI(type, text);
}

// Called inside the parser lock; never waits: the reply sender thread spaces
// the replies (at least 200 ms apart) and sends them.
void CQorClientLinux::SendToGUI(const CString &type, const CString &text) {
    CQorVqISocket *socket = GetVqiSocket();
    if (!IsGuiConnected() || !socket)
        return;
    (void)socket->PostReply((const char *)text, text.GetLength());
    if (type == "status")
        CheckPasswordExpiry();
}

void CQorClientLinux::SendToCLI(const CString &type, const CString &text) {
    (void)type;
    CQorMsgQueue *queue = GetMsgQueue();
    if (!queue) {
        QOR_ERROR("RelayToUI: Message queue not initialized\n");
        return;
    }
    if (text.IsEmpty()) {
        QOR_ERROR("RelayToUI: Message empty\n");
        return;
    }
    // The sign-in cookie and token are for the GUI only.
    CString out(text);
    char *raw = out.GetBuffer(out.GetLength());
    MaskElement(raw, "prelogin-cookie");
    MaskElement(raw, "token");
    out.ReleaseBuffer(text.GetLength());
    const int len = out.GetLength();
    std::lock_guard<std::mutex> senderGuard(g_queueSenderLock);
    KeepForeignQueueSender(queue->GetQueueId());
    if (len <= kCliPiece) {
        if (queue->msgSend(out, 20) != 0)
            QOR_DUMP("RelayToUI: Message send to VqI failed.\n");
        WipeCString(out);
        return;
    }
    for (int at = 0; at < len; at += kCliPiece) {
        const long msgType = at == 0 ? 21 : (at + kCliPiece >= len ? 23 : 22);
        CString piece = out.Mid(at, kCliPiece);
        const int rc = queue->msgSend(piece, msgType);
        WipeCString(piece);
        if (rc != 0) {
            QOR_DUMP("RelayToUI: Message send to VqI failed.\n");
            break;
        }
    }
    WipeCString(out);
}

void CQorClientLinux::dropVqiClient() {
    CQorVqISocket *socket = GetVqiSocket();
    if (!socket)
        return;
    qor_mutex_lock(&m_guiMutex);
    socket->Close();
    SetGuiConnected(false);
    qor_mutex_unlock(&m_guiMutex);
}

void CQorClientLinux::ProcessCommand(const CString &request, CString &out, bool otherUser) {
    CString copy(request);
    out = request;
    if (CQorVqIParser *parser = GetParser())
        otherUser ? parser->handleUIDataOfOtherUser((const char *)copy)
                  : parser->handleUIData((const char *)copy);
    else
        QOR_ERROR("ProcessCommand - parser is empty and command is not processed.\n");
    WipeCString(copy);
}

void CQorClientLinux::StartVqiCommandProc(CQorMSAgent *agent) {
    m_pAgent.store(agent);
    // Only one queue reader ever runs.
    bool expected = false;
    if (!m_bVqiCommandStarted.compare_exchange_strong(expected, true))
        return;
    if (qor_thread_create(&m_vqiCommandThread, &CQorClientLinux::VqiCommandProc, this) != 0) {
        m_bVqiCommandStarted.store(false);
        QOR_ERROR("CQorClientLinux::startVqiCommandQueue - failed to start command thread\n");
        return;
    }
    QOR_INFO("startVqiCommandQueue - command queue started.\n");
}

bool qor_queue_sender_admitted(pid_t sender, uid_t uid) {
    if (sender <= 0)
        return false;
    if (qor_pid_has_uid(sender, uid))
        return true;
    // A sender that has already ended (a command line that does not wait for
    // its answer) cannot be looked up; the queue's owner and mode, checked at
    // every receive, let only this user or a privileged process send.
    if (kill(sender, 0) != 0 && errno == ESRCH) {
        QOR_DEBUG("VqiCommandProc - the sender pid %d has ended: taken as the queue's user.\n",
                  static_cast<int>(sender));
        return true;
    }
    return false;
}

// True when the last message on the queue was sent by a process of the
// agent's user; else the refusal is logged with the sender's pid.
static bool QueueSenderIsOwnUser(CQorMsgQueue *queue) {
    struct msqid_ds ds;
    memset(&ds, 0, sizeof(ds));
    pid_t sender = 0;
    {
        std::lock_guard<std::mutex> senderGuard(g_queueSenderLock);
        if (msgctl(queue->GetQueueId(), IPC_STAT, &ds) != 0)
            return false;
        // A reply of the agent went in after the request: its sender is the
        // one that send saw last. Pid 0 (a sender outside the agent's pid
        // namespace) or the agent itself is refused.
        sender = ds.msg_lspid == getpid() ? g_hiddenQueueSender : ds.msg_lspid;
    }
    if (sender != getpid() && qor_queue_sender_admitted(sender, getuid()))
        return true;
    QOR_ERROR("VqiCommandProc - request from pid %d of another user refused.\n", static_cast<int>(sender));
    return false;
}

namespace {

// While the queue key is another user's the reader looks again this often.
constexpr int kRefusedRetrySeconds = 3;
// Wakes a reader waiting for the key when it is stopped.
std::mutex s_readerWaitLock;
std::condition_variable s_readerWake;

}  // namespace

// Runs on the command-line queue reader thread; holds no lock while it waits
// in msgrcv or for the key, and the parser lock (inside handleUIData) while a
// request runs.
void *CQorClientLinux::VqiCommandProc(void *arg) {
    QOR_DEBUG("VqiCommandProc enter.\n");
    CQorClientLinux *client = static_cast<CQorClientLinux *>(arg);
    if (!client) {
        QOR_DEBUG("VqiCommandProc - data is empty.\n");
        return nullptr;
    }
    // A queue refused as another user's is looked at again at each start.
    if (CQorMsgQueue *queue = client->GetMsgQueue())
        if (queue->GetQueueId() < 0)
            (void)queue->createQueue();
    bool waitingForKey = false;
    while (!client->m_bVqiCommandStop.load()) {
        CQorMsgQueue *queue = client->GetMsgQueue();
        if (!queue) {
            QOR_ERROR("VqiCommandProc - message queue is not ready.\n");
            sleep(1);
            continue;
        }
        // The key held by another user's queue: that queue is never used, and
        // the reader looks again until the key is free and its own queue made.
        if (queue->IsRefused()) {
            if (!waitingForKey)
                QOR_ERROR(
                    "VqiCommandProc - the command-line link is off while the queue key is another user's; "
                    "trying again every %d s.\n",
                    kRefusedRetrySeconds);
            waitingForKey = true;
            {
                std::unique_lock<std::mutex> lock(s_readerWaitLock);
                s_readerWake.wait_for(lock, std::chrono::seconds(kRefusedRetrySeconds),
                                      [&] { return client->m_bVqiCommandStop.load(); });
            }
            if (client->m_bVqiCommandStop.load() || queue->createQueue() < 0)
                continue;
        }
        if (waitingForKey) {
            QOR_INFO("VqiCommandProc - the queue key is this user's again: the command-line link is on.\n");
            waitingForKey = false;
        }
        // A fresh text each time: a message that does not decipher leaves it
        // empty, so nothing earlier is handled again.
        CString request;
        bool dropped = false;
        const int rc = queue->msgReceive(request, 1, dropped);
        if (client->m_bVqiCommandStop.load()) {
            WipeCString(request);
            break;
        }
        if (rc < 0 && queue->IsRefused())
            continue;
        if (dropped || (rc >= 0 && request.IsEmpty())) {
            // Only a failing msgrcv waits: the next message is read at once.
            QOR_DEBUG("VqiCommandProc - unusable queue message dropped.\n");
            WipeCString(request);
            continue;
        }
        if (rc < 0 || request.IsEmpty()) {
            const int err = errno;
            char text[128];
            QOR_DEBUG("msgReceive() failed: ret: %d, err_code: %d, err_str: %s\n", rc, err,
                      strerror_r(err, text, sizeof(text)));
            WipeCString(request);
            sleep(1);
            continue;
        }
        // A request of another user's process is refused by the parser's source
        // check as a wrong uid is; its text is not logged.
        const bool otherUser = !QueueSenderIsOwnUser(queue);
        if (!otherUser)
            LogMasked("VqiCommandProc - received message: %s\n", request);
        if (client->GetCommand()) {
            CString copy;
            client->ProcessCommand(request, copy, otherUser);
            WipeCString(copy);
        }
        WipeCString(request);
    }
    QOR_DEBUG("Close VqI command proc thread\n");
    qor_thread_clear_slot(&client->m_vqiCommandThread);
    return nullptr;
}

void CQorClientLinux::StopVqiCommandProc() {
    {
        std::lock_guard<std::mutex> lock(s_readerWaitLock);
        m_bVqiCommandStop.store(true);
    }
    s_readerWake.notify_all();
    if (!m_bVqiCommandStarted.load())
        return;
    // The reader blocks in msgrcv, and the queue endpoint creates the queue
    // again when it is removed under a waiting reader: wake the reader with a
    // message first and let it end, so the removal that follows is final.
    if (CQorMsgQueue *queue = GetMsgQueue())
        (void)queue->msgSend(CString("<request><type>stop</type></request>"), 1);
    if (qor_thread_join_ex(&m_vqiCommandThread, 2000, nullptr) == 0)
        m_bVqiCommandStarted.store(false);
}

void CQorClientLinux::deleteMsgQueue() {
    // deleteQueue opens (or creates) the queue with key 1001 and removes it.
    CQorMsgQueue *queue = new CQorMsgQueue();
    if (queue->deleteQueue() < 0)
        QOR_DUMP("deleteMsgQueue - cannot remove the message queue.\n");
    delete queue;
}

bool CQorClientLinux::StartCollectDebugProc() {
    if (qor_thread_create(&m_collectDebugThread, &CQorClientLinux::CollectDebugProc, this) != 0) {
        QOR_ERROR("CQorClientLinux::StartCollectDebugProc - failed to start command thread\n");
        return false;
    }
    // Nobody waits for a run: it ends on its own.
    qor_thread_detach(&m_collectDebugThread);
    QOR_INFO("StartCollectDebugProc - thread finished\n");
    return true;
}

// Log-collection thread; holds no lock of its own (the command queue locks itself).
void *CQorClientLinux::CollectDebugProc(void *arg) {
    CQorClientLinux *client = static_cast<CQorClientLinux *>(arg);
    if (!client) {
        QOR_ERROR("CollectDebugProc - data is empty.\n");
        return nullptr;
    }
    QOR_DEBUG("CollectDebugProc enter.\n");
    if (CollectDebugLogsScript(nullptr)) {
        // Its own copy of the path: a second run may replace the stored one.
        const CString path = client->GetLogArchivePath();
        if (CQorCommandLinux *command = client->GetCommand())
            (void)command->SendCollectDebugLogMessage((const char *)path);
        QOR_DEBUG("CollectDebugProc thread completed successfully\n");
    } else {
        QOR_ERROR("CollectDebugProc thread finished in error.\n");
    }
    return nullptr;
}
