// Relay members of the Linux client: replies to the GUI or the command line,
// the command-line queue reader and the log collection. Narrow form: replies
// are logged (secrets masked) and not sent; the queue reader drains requests
// with a log line; the log collection is not started.
#include "QorClientLinux.h"

#include <unistd.h>

#include "QorMSAgent.h"
#include "QorMsgQueue.h"
#include "qor_debug.h"

void CQorClientLinux::RelayToUI(const CString &type, const CString &text)
{
    SendToGUI(type, text);
}

void CQorClientLinux::SendToGUI(const CString &type, const CString &text)
{
    if (g_qor_log_level.load() < QOR_LOG_DEBUG)
        return;
    CString copy(text);
    bool found = false;
    maskSecretTags(copy.GetBuffer(copy.GetLength()), found);
    copy.ReleaseBuffer(-1);
    QOR_DEBUG("SendToGUI - reply [%s] not relayed yet: %s\n", (const char *)type, (const char *)copy);
}

void CQorClientLinux::StartVqiCommandProc(CQorMSAgent *agent)
{
    m_pAgent.store(agent);
    // Only one queue reader ever runs.
    bool expected = false;
    if (!m_bVqiCommandStarted.compare_exchange_strong(expected, true))
        return;
    if (qor_thread_create(&m_vqiCommandThread, &CQorClientLinux::VqiCommandProc, this) != 0) {
        m_bVqiCommandStarted.store(false);
        QOR_ERROR("StartVqiCommandProc - failed to start VqiCommandProc thread\n");
        return;
    }
    QOR_INFO("StartVqiCommandProc - VqiCommandProc thread started\n");
}

// Runs on the command-line queue reader thread; holds no lock while it waits.
void *CQorClientLinux::VqiCommandProc(void *arg)
{
    CQorClientLinux *client = static_cast<CQorClientLinux *>(arg);
    while (!client->m_bVqiCommandStop.load()) {
        CQorMsgQueue *queue = client->GetMsgQueue();
        if (!queue) {
            sleep(1);
            continue;
        }
        CString request;
        if (queue->msgReceive(request, 1) < 0 || client->m_bVqiCommandStop.load()) {
            sleep(1);
            continue;
        }
        qor_wipe_cstring(request);
        QOR_INFO("VqiCommandProc - command-line request received; not handled yet.\n");
    }
    qor_thread_clear_slot(&client->m_vqiCommandThread);
    return nullptr;
}

void CQorClientLinux::StopVqiCommandProc()
{
    m_bVqiCommandStop.store(true);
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

void CQorClientLinux::deleteMsgQueue()
{
    // deleteQueue opens (or creates) the queue with key 1001 and removes it.
    CQorMsgQueue *queue = new CQorMsgQueue();
    if (queue->deleteQueue() < 0)
        QOR_DUMP("deleteMsgQueue - cannot remove the message queue.\n");
    delete queue;
}

bool CQorClientLinux::StartCollectDebugProc()
{
    QOR_INFO("StartCollectDebugProc - log collection is not available yet.\n");
    return false;
}

void *CQorClientLinux::CollectDebugProc(void *arg)
{
    (void)arg;
    return nullptr;
}
