/*
 * Passes replies from Post through one queue to a single thread, whose Loop hands them to the send
 * callback. m_lock guards the queue, the connection number and the run flags; m_wake tells Loop
 * that one of them changed. Open, Closed and an overfull Post empty the queue whenever they change
 * m_conn, so what waits belongs to m_conn. Post accepts nothing until Open has set a number, but
 * Start may come later.
 */
#include "QorVqIReplySender.h"

#include <chrono>
#include <utility>

#include <openssl/crypto.h>

#include "qor_debug.h"
#include "qor_linux.h"

namespace {

// clear() alone would leave the characters in the vector's storage.
void Wipe(std::vector<char> &text) {
    if (!text.empty())
        OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

}  // namespace

CQorVqIReplySender::CQorVqIReplySender(SendFn send, CloseFn close)
    : m_send(std::move(send)), m_close(std::move(close)) {}

CQorVqIReplySender::~CQorVqIReplySender() {
    Stop();
}

bool CQorVqIReplySender::Start() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_running)
        return true;
    // After a Stop the flag is still true, and a new Loop would return at once.
    m_stop = false;
    if (qor_thread_create(&m_thread, &CQorVqIReplySender::Run, this) != 0) {
        QOR_ERROR("CQorVqIReplySender: cannot start the reply sender thread.\n");
        return false;
    }
    m_running = true;
    return true;
}

void CQorVqIReplySender::Stop() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_running) {
            DropAllLocked();
            return;
        }
        m_stop = true;
    }
    // m_lock must stay free until the join is over, because Loop needs it to wake and see m_stop.
    m_wake.notify_all();
    // A full join: the thread leaves its slot for it.
    (void)qor_thread_join_ex(&m_thread, 0, nullptr);
    qor_thread_clear_slot(&m_thread);
    std::lock_guard<std::mutex> guard(m_lock);
    m_running = false;
    DropAllLocked();
}

bool CQorVqIReplySender::IsRunning() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_running;
}

void CQorVqIReplySender::Open(uint64_t conn) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        DropAllLocked();
        m_conn = conn;
    }
    m_wake.notify_all();
}

void CQorVqIReplySender::Closed(uint64_t conn) {
    size_t dropped = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (conn == 0 || conn != m_conn)
            return;
        dropped = m_queue.size();
        DropAllLocked();
        m_conn = 0;
    }
    m_wake.notify_all();
    if (dropped > 0)
        QOR_DEBUG("CQorVqIReplySender: the GUI connection closed, %zu replies dropped.\n", dropped);
}

bool CQorVqIReplySender::Post(uint64_t conn, const char *text, int length) {
    if (!text || length < 0)
        return false;
    std::unique_lock<std::mutex> lock(m_lock);
    if (conn == 0 || conn != m_conn) {
        lock.unlock();
        QOR_DEBUG("CQorVqIReplySender: a reply for a closed GUI connection is dropped.\n");
        return false;
    }
    // The 1001st text finds 1000 waiting and is dropped with them. m_conn becomes 0 before the
    // callback runs, so further posts for this connection are refused while it is still being
    // closed.
    if (m_queue.size() >= kMaxWaiting) {
        DropAllLocked();
        m_conn = 0;
        lock.unlock();
        m_wake.notify_all();
        QOR_ERROR("CQorVqIReplySender: %zu replies wait for the GUI, closing its connection.\n", kMaxWaiting);
        if (m_close)
            m_close(conn);
        return false;
    }
    m_queue.emplace_back(text, text + length);
    lock.unlock();
    m_wake.notify_all();
    return true;
}

size_t CQorVqIReplySender::Waiting() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_queue.size();
}

void CQorVqIReplySender::DropAllLocked() {
    for (std::vector<char> &text : m_queue)
        Wipe(text);
    m_queue.clear();
}

void *CQorVqIReplySender::Run(void *self) {
    CQorVqIReplySender *sender = static_cast<CQorVqIReplySender *>(self);
    sender->Loop();
    return nullptr;
}

// Reply sender thread: holds m_lock only while it waits or takes a reply, and
// no lock while it sends (the send callback takes the GUI mutex).
void CQorVqIReplySender::Loop() {
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stop) {
        if (m_queue.empty()) {
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            continue;
        }
        const uint64_t now = qor_get_monotonic_ms();
        if (m_lastSendMs == 0)
            m_lastSendMs = now;
        // The first reply has a gap of 0 and so waits too. With the last send at 1000 ms and now
        // at 1150, the gap of 150 leads to a wait until about 1350.
        if (now - m_lastSendMs < kSpacingMs) {
            QOR_DEBUG("need to wait 200ms before sending another message\n");
            // A full spacing from here; a stop or a close of the connection ends it early.
            const uint64_t conn = m_conn;
            // True means the predicate ended the wait, so the loop judges the state afresh. After
            // a plain time-out the queue still holds a text for the same connection.
            if (m_wake.wait_for(lock, std::chrono::milliseconds(kSpacingMs),
                                [&] { return m_stop || m_conn != conn || m_queue.empty(); }))
                continue;
        }
        std::vector<char> text = std::move(m_queue.front());
        m_queue.pop_front();
        const uint64_t conn = m_conn;
        lock.unlock();
        if (m_send)
            m_send(conn, text.data(), static_cast<int>(text.size()));
        Wipe(text);
        lock.lock();
        // Read after the send, so a slow send does not use up the spacing.
        m_lastSendMs = qor_get_monotonic_ms();
    }
}
