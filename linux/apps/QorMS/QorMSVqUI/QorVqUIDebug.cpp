/*
 * Runs the log-flush thread with a shared flag and two copies of its handle: the slot the thread
 * clears as it ends, and one kept so the join still has a target.
 */
#include "QorVqUIDebug.h"

#include <cstdio>
#include <cstdlib>

#include "qor_fs.h"
#include "qor_linux.h"
#include "qor_thread.h"

QorVqUIDebug::QorVqUIDebug(QObject *parent) : QObject(parent), m_threadArg{&m_nRunning, &m_hThread} {}

QorVqUIDebug::~QorVqUIDebug() {
    stopThread();
}

bool QorVqUIDebug::startThread() {
    // Non-zero until stopThread joins, so even a thread that has already ended must be stopped
    // before another start.
    if (m_hJoin != 0)
        return false;
    // Set before the create: an earlier stopThread leaves 0, which tells the thread to end.
    m_nRunning.store(1);
    if (qor_thread_create(&m_hThread, &DebugThreadProc, &m_threadArg) != 0) {
        QOR_ERROR("Failed to start thread\n");
        return false;
    }
    m_hJoin = m_hThread;
    return true;
}

void QorVqUIDebug::stopThread() {
    m_nRunning.store(0);
    if (m_hJoin == 0)
        return;
    // The thread sees the flag within its one-second sleep, logs its end and
    // writes the last buffers before it returns.
    qor_thread_join(m_hJoin, nullptr, nullptr);
    m_hJoin = 0;
}

bool QorVqUIDebug::isRunning() const {
    return qor_thread_is_valid(qor_thread_load_slot(&m_hThread));
}

void initDebugThread(QorVqUIDebug *debug) {
    const char *home = getenv("HOME");
    // With HOME unset the path becomes "/.Corvane", directly under the root.
    snprintf(g_qor_log_dir, sizeof(g_qor_log_dir), "%s/.Corvane", home ? home : "");
    if (!qor_dir_exists(g_qor_log_dir) && qor_dir_create_tree(g_qor_log_dir) < 0)
        QOR_ERROR("Failed to create directory %s\n", g_qor_log_dir);
    qor_sys_init_workdir("QorVqUI", g_qor_log_dir, 1, 0);
    g_qor_log_level.store(QOR_LOG_DEBUG);
    if (debug)
        (void)debug->startThread();
}
