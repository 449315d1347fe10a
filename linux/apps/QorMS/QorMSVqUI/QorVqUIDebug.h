// QorVqUIDebug: owns the GUI's log-flush thread (the common library's
// DebugThreadProc), which writes the collected log lines to
// "$HOME/.Corvane/QorVqUI.log" once a second. initDebugThread prepares the
// directory and the log file, raises the level to 5 and starts the thread;
// the destructor clears the running flag and joins the thread, which logs its
// end and writes the last lines first. The running flag and the thread slot
// live in the object, so the thread's last writes land in live storage.
#pragma once

#include <atomic>

#include <pthread.h>

#include <QObject>

#include "qor_debug.h"

class QorVqUIDebug : public QObject {
    Q_OBJECT
public:
    explicit QorVqUIDebug(QObject *parent = nullptr);
    ~QorVqUIDebug() override;

    // Starts the flush thread: false (logged) when it cannot start or runs already.
    bool startThread();
    // Clears the running flag and joins the thread; nothing when not started.
    void stopThread();
    bool isRunning() const;

private:
    std::atomic<int> m_nRunning{1};
    pthread_t m_hThread = 0;  // cleared by the thread as it ends
    pthread_t m_hJoin = 0;    // kept for the join
    qor_debug_thread_arg m_threadArg;
};

// Points the common library's log at "$HOME/.Corvane" (created when missing),
// opens "QorVqUI.log" there in append mode, sets level 5 and starts the
// flush thread of debug. The GUI runs on when any step fails.
void initDebugThread(QorVqUIDebug *debug);
