// CQorVqIReplySender: the GUI link's reply sender. Replies are posted from
// inside the parser lock and go out on a thread of its own, at least
// kSpacingMs apart, so no request handler waits out the spacing.
//
// Replies wait in one queue, in order, for the open GUI connection (a number
// the socket gives each accepted connection). A reply for any other
// connection is dropped at once; when the connection closes, what waits for
// it is dropped at once. A connection that already has kMaxWaiting replies
// waiting is closed through the close callback and its replies dropped.
// Every text is wiped after it was sent or dropped.
//
// Lock order: m_lock is a leaf; neither callback runs while it is held, so
// the callbacks may take the GUI mutex, and Open or Closed may be called
// under the GUI mutex.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "qor_thread.h"

class CQorVqIReplySender {
public:
    // Least time between two sends, and the longest queue of one connection.
    static constexpr uint64_t kSpacingMs = 200;
    static constexpr size_t kMaxWaiting = 1000;

    // Sends one text on connection conn; runs on the sender thread.
    using SendFn = std::function<void(uint64_t conn, const char *text, int length)>;
    // Closes connection conn; runs on the posting thread.
    using CloseFn = std::function<void(uint64_t conn)>;

    CQorVqIReplySender(SendFn send, CloseFn close);
    // Stops and joins the thread.
    ~CQorVqIReplySender();
    CQorVqIReplySender(const CQorVqIReplySender &) = delete;
    CQorVqIReplySender &operator=(const CQorVqIReplySender &) = delete;

    // Starts the thread (true at once when it runs); replies posted before
    // wait for it.
    [[nodiscard]] bool Start();
    // Drops what waits, wakes the thread and joins it.
    void Stop();
    bool IsRunning() const;

    // Replies go to connection conn (not 0) from now on; what waited for an
    // earlier one is dropped.
    void Open(uint64_t conn);
    // Drops what waits for conn, when it is the open connection.
    void Closed(uint64_t conn);
    // Queues a copy of text (length bytes) for conn: false when it was
    // dropped instead (conn is not open, or it was over the bound and is closed).
    bool Post(uint64_t conn, const char *text, int length);
    size_t Waiting() const;

private:
    // Sender thread: holds m_lock only while it waits or takes a reply.
    static void *Run(void *self);
    void Loop();
    // Called with m_lock held.
    void DropAllLocked();

    SendFn m_send;
    CloseFn m_close;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::vector<char>> m_queue;
    uint64_t m_conn = 0;
    // Monotonic ms of the last send; 0 before the first.
    uint64_t m_lastSendMs = 0;
    bool m_stop = false;
    bool m_running = false;
    qor_thread_t m_thread = 0;
};
