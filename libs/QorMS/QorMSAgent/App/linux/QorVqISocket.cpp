/*
 * Runs both directions of the GUI link. The thread in SelectVqiProc alternates between AcceptGui,
 * while no GUI is connected, and ReceiveMsg, whose bytes go through TakeBytes and HandleFrame to
 * the parser. Replies go from PostReply through m_sender's thread to SendOn and WriteFrame, so
 * m_nSocket and m_connection are used by several threads and change together under the client's
 * GUI mutex. m_pending and its clock have no lock and belong to the reading thread alone. Start
 * opens the listener first, then starts the reply sender, then the reading thread.
 */
#include "QorVqISocket.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include "CTranslate.h"
#include "QorVqIParser.h"
#include "QorClientLinux.h"
#include "QorSocket.h"
#include "qor_debug.h"
#include "qor_linux.h"
#include "qor_mask.h"
#include "qor_sys.h"

// Both callbacks capture this, but neither can run before the object is complete: the sender's
// thread begins in Start, and the close callback runs only from a Post.
CQorVqISocket::CQorVqISocket(CTranslate *cipher, int port)
    : CQorBaseSocket(cipher),
      m_nPort(port),
      m_listener(port),
      m_sender([this](uint64_t conn, const char *text, int count) { (void)SendOn(conn, text, count); },
               [this](uint64_t conn) { CloseConnection(conn); }) {}

CQorVqISocket::~CQorVqISocket() {
    // Closing both descriptors wakes the thread's poll; then wait for it.
    CloseAll();
    m_bStopThread.store(true);
    qor_thread_join_ex(&m_hThread, 3000, nullptr);
    // Must happen in the body: m_closes and m_stall are declared after m_sender and so are
    // destroyed before it, while a send still in progress may use both.
    m_sender.Stop();
    ResetPending();
}

CQorClientLinux *CQorVqISocket::LinuxClient() const {
    return static_cast<CQorClientLinux *>(GetClient());
}

// WriteFrame calls this with the GUI mutex already held, so the mutex has to be one that the same
// thread can lock again.
void CQorVqISocket::Close() {
    CQorClientLinux *client = LinuxClient();
    if (client)
        qor_mutex_lock(client->GetGuiMutex());
    // The exchange gives the descriptor to one caller only; a second Close finds -1 and neither
    // records nor closes anything.
    const int fd = m_nSocket.exchange(-1);
    if (fd >= 0) {
        const uint64_t conn = m_connection.load();
        // m_connection keeps its number after the close, so the sender and the list of closes both
        // get the number that belonged to this descriptor.
        m_sender.Closed(conn);
        std::lock_guard<std::mutex> guard(m_closesLock);
        // With 16 entries kept, the 17th close pushes out the oldest, and ClosedAtMs then answers
        // 0 for that connection.
        if (m_closes.size() >= kClosesKept)
            m_closes.pop_front();
        m_closes.emplace_back(conn, qor_get_monotonic_ms());
    }
    if (fd >= 1) {
        QOR_DEBUG("CQorVqISocket::Close() closing the VqI socket %d\n", fd);
        close(fd);
    }
    if (client)
        qor_mutex_unlock(client->GetGuiMutex());
}

uint64_t CQorVqISocket::OpenConnection() const {
    // The number outlives its connection, so the descriptor has to tell whether it is still open.
    return m_nSocket.load() >= 0 ? m_connection.load() : 0;
}

uint64_t CQorVqISocket::ClosedAtMs(uint64_t conn) const {
    std::lock_guard<std::mutex> guard(m_closesLock);
    for (const auto &closed : m_closes)
        if (closed.first == conn)
            return closed.second;
    return 0;
}

int CQorVqISocket::Receive(char *buffer, int size) {
    const int fd = m_nSocket.load();
    if (fd < 0 || !buffer || size <= 0)
        return -1;
    // Returns at once even if the data that poll reported is gone, so the caller's GUI mutex is
    // not held for a wait.
    const ssize_t n = recv(fd, buffer, static_cast<size_t>(size), MSG_DONTWAIT);
    if (n < 0) {
        char text[128];
        QOR_LOG(6, "Error receiving data from server: %s\n", strerror_r(errno, text, sizeof(text)));
        return -1;
    }
    return static_cast<int>(n);
}

bool CQorVqISocket::Connect(const char *host, int port) {
    (void)host, (void)port;
    // This side only accepts connections, so there is nothing to connect and the call reports
    // success.
    return true;
}

// Does not wait for the thread, which sees the flag on its next pass; an idle poll can delay that
// by up to one second. The GUI connection, the listener and the reply sender are left as they are.
void CQorVqISocket::Stop() {
    if (qor_thread_load_slot(&m_hThread)) {
        m_bStopThread.store(true);
        qor_thread_detach(&m_hThread);
    }
    QOR_DEBUG("CQorVqISocket: SelectVqiProc stopped.\n");
}

bool CQorVqISocket::Start() {
    if (m_bRunning.load())
        return true;
    QOR_DEBUG("CQorVqISocket::Start(): calling ListenForConnection()\n");
    m_bStopThread.store(false);
    if (!m_listener.Open()) {
        // Saved first, because the calls below may change errno.
        const int err = errno;
        char text[128];
        QOR_ERROR("CQorVqISocket::Start(): ListenForConnection failed %d (%s)\n", err,
                  strerror_r(err, text, sizeof(text)));
        // Another agent of the user that began at the same time took the port first.
        const pid_t other = err == EADDRINUSE ? qor_other_agent_pid(m_nPort) : -1;
        if (other >= 0)
            QOR_ERROR("CQorVqISocket::Start(): port %d is held by another agent of this user (pid %d).\n",
                      m_nPort, (int)other);
        return false;
    }
    QOR_DEBUG("CQorVqISocket::Start(): ListenForConnection() is successful, creating SelectVqiProc thread\n");
    // No GUI is served without the reply sender.
    if (!m_sender.Start()) {
        m_listener.Close();
        return false;
    }
    // Set before the thread exists, because the thread clears it when it ends. Set afterwards, it
    // could overwrite the false of a thread that ended at once.
    m_bRunning.store(true);
    if (qor_thread_create(&m_hThread, &CQorVqISocket::SelectVqiProc, this) != 0) {
        m_bRunning.store(false);
        QOR_ERROR("CQorVqISocket::Start(): Failed to start SelectVqiProc thread\n");
        return false;
    }
    return true;
}

void CQorVqISocket::CloseAll() {
    Close();
    m_listener.Close();
}

void CQorVqISocket::KeepConnection(int fd) {
    QOR_DEBUG("QorVqISocket: Listening for incoming connections...\n");
    QOR_DEBUG("QorVqISocket::AcceptConnection: Listening...\n");
    // tv_usec must stay below 1000000: 500 ms gives 500000, but a kRecvTimeoutMs of 1000 or more
    // would need tv_sec.
    struct timeval tv = {0, kRecvTimeoutMs * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    CQorClientLinux *client = LinuxClient();
    // LinuxClient() is not checked here; SelectVqiProc has made sure of a client before it calls
    // AcceptGui.
    qor_mutex_lock(client->GetGuiMutex());
    SetSocket(fd);
    // The descriptor and the number change under one hold of the mutex, so WriteFrame, which
    // compares both under it, cannot send an old reply to the new GUI. The first connection is
    // number 1, which leaves 0 to mean none.
    m_sender.Open(++m_connection);
    qor_mutex_unlock(client->GetGuiMutex());
    QOR_DEBUG("QorVqISocket::AcceptConnection: Accepted\n");
}

// Listener thread: waits for a GUI (one second at most) and takes it; false
// when the thread is to end (the listener closed or lost).
bool CQorVqISocket::AcceptGui() {
    using Outcome = CQorVqIListener::Outcome;
    // One copy is used throughout, so the check below can tell a listener that failed from one
    // that another thread closed or replaced during the poll.
    const int listenFd = m_listener.Fd();
    if (listenFd < 0)
        return false;
    struct pollfd p = {listenFd, POLLIN, 0};
    const int rc = poll(&p, 1, 1000);
    // Going back to the caller after an idle second lets it look at the stop flag and run the
    // listener's Tick.
    if (rc == 0 || (rc < 0 && errno == EINTR))
        return true;
    int err = rc < 0 ? errno : 0;
    int fd = -1;
    Outcome outcome = Outcome::kFailed;
    if (rc > 0 && (p.revents & (POLLERR | POLLNVAL | POLLHUP))) {
        outcome = Outcome::kLost;
        err = EBADF;
    } else if (rc > 0) {
        outcome = m_listener.Accept(listenFd, &fd, &err);
    } else {
        m_listener.NoteFailure(err, qor_get_monotonic_ms());
    }
    if (outcome == Outcome::kLost) {
        if (m_listener.Fd() == listenFd) {  // else closed by CloseAll
            char text[128];
            QOR_ERROR("QorVqISocket: the GUI listener is lost: %d(%s); it is opened again.\n", err,
                      strerror_r(err, text, sizeof(text)));
        }
        return false;
    }
    // A connection that could not be accepted can stay in the backlog and keep the listener
    // readable, so without the pause the loop would spin.
    if (outcome == Outcome::kFailed) {
        usleep(kAcceptPauseMs * 1000);
        return true;
    }
    if (outcome != Outcome::kTaken)
        return true;
    KeepConnection(fd);
    QOR_DEBUG("QorVqISocket: Connection Accepted\n");
    // The previous connection may have been closed by another thread, which does not touch
    // m_pending. Without this reset its half frame would be put in front of the new GUI's first
    // bytes.
    ResetPending();
    m_nReadFailures = 0;
    // Comes after KeepConnection, because the loop clears the flag again when it finds it set
    // without an open descriptor.
    LinuxClient()->SetGuiConnected(true);
    RestrictLogFilePermissions();
    return true;
}

// The cleanse has to come before clear(), which sets the size to 0 but leaves the bytes.
// shrink_to_fit asks for the memory of a large frame to be given back, and a zero m_pendingSince
// stops the frame clock.
void CQorVqISocket::ResetPending() {
    if (!m_pending.empty())
        OPENSSL_cleanse(m_pending.data(), m_pending.size());
    m_pending.clear();
    m_pending.shrink_to_fit();
    m_pendingSince = 0;
}

// For the reading thread only, since it empties m_pending. A caller that is working through that
// buffer must return at once, as its offsets no longer hold.
void CQorVqISocket::DropGui(const char *why) {
    QOR_INFO("QorVqISocket: dropping the GUI connection: %s.\n", why);
    ResetPending();
    m_nReadFailures = 0;
    if (CQorClientLinux *client = LinuxClient())
        client->dropVqiClient();
    else
        Close();
}

// Runs on the interface thread; takes the GUI mutex only while it waits for
// nothing (poll on the listener or the GUI connection, one second).
void *CQorVqISocket::SelectVqiProc(void *arg) {
    CQorVqISocket *self = static_cast<CQorVqISocket *>(arg);
    CQorClientLinux *client = self ? self->LinuxClient() : nullptr;
    if (!self || !client) {
        if (self) {
            self->m_bRunning.store(false);
            qor_thread_clear_slot(&self->m_hThread);
        }
        return nullptr;
    }
    QOR_DEBUG("SelectVqiProc started\n");
    while (!self->m_bStopThread.load()) {
        self->m_listener.Tick(qor_get_monotonic_ms());
        if (!client->IsGuiConnected()) {
            if (!self->AcceptGui())
                break;
            continue;
        }
        const int fd = self->m_nSocket.load();
        // Another thread closed the connection, for example WriteFrame after half a frame.
        // Clearing the flag sends the next pass to AcceptGui.
        if (fd < 0) {
            client->SetGuiConnected(false);
            continue;
        }
        struct pollfd p = {fd, POLLIN, 0};
        const int rc = poll(&p, 1, 1000);
        // Also taken for a hang-up or an error on the descriptor; the recv in ReceiveMsg then
        // tells which.
        if (rc > 0) {
            QOR_LOG(6, "QorVqISocket: Socket ready for read\n");
            self->ReceiveMsg();
        } else if (rc < 0 && errno != EINTR) {
            QOR_LOG(6, "QorVqISocket: select() failed. error code=%d\n", errno);
            sleep(1);
        }
        // Runs after a time-out as well, since a peer that goes silent causes no read event. With
        // a poll of one second, an unfinished frame is dropped roughly 5 to 6 seconds after it
        // began.
        self->CheckPendingFrame(qor_get_monotonic_ms());
    }
    self->m_bRunning.store(false);
    QOR_DEBUG("SelectVqiProc: thread ended.\n");
    qor_thread_clear_slot(&self->m_hThread);
    return nullptr;
}

void CQorVqISocket::CheckPendingFrame(uint64_t nowMs) {
    // A frame begun at 10000 ms is kept at 15000 and dropped from 15001 on. Zero means that no
    // frame is under way.
    if (m_pendingSince == 0 || nowMs - m_pendingSince <= static_cast<uint64_t>(kPartialFrameMs))
        return;
    if (m_pending.size() < static_cast<size_t>(QorFrame::kLengthFieldSize))
        QOR_ERROR("QorVqISocket::ReceiveMsg: Error receive packet size = %d\n",
                  static_cast<int>(m_pending.size()));
    DropGui("a frame stayed incomplete");
}

bool CQorVqISocket::HandleFrame(const unsigned char *payload, int length) {
    CQorClientLinux *client = LinuxClient();
    // The text is deciphered into a buffer of its own, so m_pending keeps the frame unchanged
    // until TakeBytes erases it.
    std::vector<unsigned char> plain(static_cast<size_t>(length) + 1024);
    int plainLen = 0;
    if (!m_pCipher ||
        m_pCipher->dec(payload, length, plain.data(), static_cast<int>(plain.size()), &plainLen) != 0) {
        QOR_ERROR("QorVqISocket::ReceiveMsg: Decrypting data failed. len=%d, nIn=%d, nDec=%d, nRecv=%d\n",
                  length, length, plainLen, static_cast<int>(m_pending.size()));
        return false;
    }
    plain[static_cast<size_t>(plainLen)] = 0;
    char *text = reinterpret_cast<char *>(plain.data());
    // The level is tested first so that the masked copy is made only when it will be logged; the
    // copy is wiped as well.
    if (g_qor_log_level.load() >= QOR_LOG_DEBUG) {
        CString masked = qor_mask_secrets(text);
        QOR_DEBUG("QorVqISocket::ReceiveMsg: SUCCESS = %s\n", (const char *)masked);
        OPENSSL_cleanse(masked.GetBuffer(masked.GetLength()), static_cast<size_t>(masked.GetLength()));
        masked.ReleaseBuffer(0);
    }
    // The parser runs without the GUI mutex, so it may send replies.
    if (CQorVqIParser *parser = client ? client->GetParser() : nullptr)
        parser->handleUIData(text);
    OPENSSL_cleanse(plain.data(), plain.size());
    return true;
}

// Interface thread only: the GUI mutex is held around the one read, never
// while the parser runs.
void CQorVqISocket::ReceiveMsg() {
    CQorClientLinux *client = LinuxClient();
    if (!client || !client->GetParser()) {
        QOR_DEBUG("QorVqISocket::ReceiveMsg: Qor Client or the Parser, exit.\n");
        return;
    }
    std::vector<unsigned char> buf(kReadChunk);
    qor_mutex_lock(client->GetGuiMutex());
    const int n = Receive(reinterpret_cast<char *>(buf.data()), kReadChunk);
    // Copied before the unlock can change it.
    const int err = errno;
    qor_mutex_unlock(client->GetGuiMutex());
    if (n < 0) {
        // These errors may pass. Each one pauses 200 ms and the sixth in a row drops the GUI,
        // after about 1.2 seconds of pauses; any read that brings bytes sets the count back to 0.
        if (err == EAGAIN || err == EWOULDBLOCK || err == ETIMEDOUT || err == EINTR) {
            usleep(200 * 1000);
            if (++m_nReadFailures > 5)
                DropGui("repeated read failures");
        } else {
            DropGui("read failed");
        }
        return;
    }
    // recv returns 0 when the peer has ended its side of the stream.
    if (n == 0) {
        DropGui("the GUI closed the connection");
        return;
    }
    m_nReadFailures = 0;
    TakeBytes(buf.data(), static_cast<size_t>(n));
    OPENSSL_cleanse(buf.data(), static_cast<size_t>(n));
}

void CQorVqISocket::TakeBytes(const unsigned char *bytes, size_t count) {
    if (bytes == nullptr || count == 0)
        return;
    m_pending.insert(m_pending.end(), bytes, bytes + count);
    // Counts the bytes of finished frames, so that a read completing several frames moves the rest
    // of the buffer only once, after the loop.
    size_t used = 0;
    while (m_pending.size() - used >= static_cast<size_t>(QorFrame::kLengthFieldSize)) {
        const int len = QorFrame::ParseLength(m_pending.data() + used, kMaxFramePayload);
        if (len < 0) {
            QOR_ERROR("QorVqISocket::ReceiveMsg: invalid frame length field, %d bytes held.\n",
                      static_cast<int>(m_pending.size() - used));
            DropGui("bad frame header");
            return;
        }
        const size_t frame = static_cast<size_t>(QorFrame::kLengthFieldSize) + static_cast<size_t>(len);
        // If the length field says 100 and only 60 payload bytes are here, the frame stays in the
        // buffer for the next read.
        if (m_pending.size() - used < frame)
            break;
        if (!HandleFrame(m_pending.data() + used + QorFrame::kLengthFieldSize, len)) {
            DropGui("a frame did not decipher");
            return;
        }
        // The parser may have dropped the GUI while handling the request.
        if (m_nSocket.load() < 0) {
            ResetPending();
            return;
        }
        used += frame;
    }
    // If two frames and part of a third arrived, the first two are wiped and removed. The rest is
    // a new frame, so its clock starts now. When nothing was completed the old start time stays,
    // so a peer cannot gain time by sending single bytes.
    if (used > 0) {
        OPENSSL_cleanse(m_pending.data(), used);
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(used));
        m_pendingSince = 0;
    }
    if (m_pending.empty())
        m_pendingSince = 0;
    else if (m_pendingSince == 0)
        m_pendingSince = qor_get_monotonic_ms();
}

int CQorVqISocket::Send(const void *text, int count) {
    return SendOn(m_connection.load(), text, count);
}

bool CQorVqISocket::PostReply(const char *text, int count) {
    // Without the sender's thread a queued reply would stay where it is, so it is written on the
    // caller's thread, without spacing.
    if (!m_sender.IsRunning())
        return Send(text, count) >= 0;
    // The number is fixed when the reply is posted, so a reply still waiting when this GUI goes is
    // not sent to the next one.
    return m_sender.Post(m_connection.load(), text, count);
}

void CQorVqISocket::CloseConnection(uint64_t conn) {
    CQorClientLinux *client = LinuxClient();
    if (!client) {
        if (m_connection.load() == conn)
            Close();
        return;
    }
    // Post calls this after it has released its own lock, and by then a new GUI may have been
    // accepted. The comparison under the mutex keeps that one from being dropped.
    qor_mutex_lock(client->GetGuiMutex());
    if (m_connection.load() == conn && m_nSocket.load() >= 0)
        client->dropVqiClient();
    qor_mutex_unlock(client->GetGuiMutex());
}

// Runs on the reply sender thread (or the caller's for Send); the frame is
// written by WriteFrame.
int CQorVqISocket::SendOn(uint64_t conn, const void *text, int count) {
    // The upper bound keeps count + 272 within kMaxPayload and the additions below from
    // overflowing.
    if (!text || count < 0 || count > QorFrame::kMaxPayload - 272 || !m_pCipher)
        return -1;
    // For 100 bytes of text the buffer has 372 bytes and enc may write up to 356 of them, which
    // leaves 16 for the length field in front; kLengthFieldSize must not be larger than that.
    std::vector<unsigned char> buf(static_cast<size_t>(count) + 272);
    int cipherLen = 0;
    if (m_pCipher->enc(text, count, buf.data() + QorFrame::kLengthFieldSize, count + 256, &cipherLen) != 0) {
        QOR_ERROR("SendResponseToClient: Failed to encrypt data\n");
        return -1;
    }
    QorFrame::WriteLength(buf.data(), cipherLen);
    const int total = QorFrame::kLengthFieldSize + cipherLen;
    int err = 0;
    const int sent = WriteFrame(conn, buf.data(), total, err);
    if (sent < total) {
        char errText[128];
        QOR_ERROR("Error sending %d bytes to server (%d bytes sent): %s\n", total, sent,
                  strerror_r(err, errText, sizeof(errText)));
    }
    OPENSSL_cleanse(buf.data(), buf.size());
    // A partly written frame is reported as -1, never as a smaller count.
    return sent == total ? total : -1;
}

// GUI mutex held. True when the GUI of conn has taken no byte for kSendWaitMs
// while some wait for it: the bytes it took are those written minus those the
// kernel still queues (SIOCOUTQ; without it every write counts as taken).
bool CQorVqISocket::PeerStalled(uint64_t conn, int fd, int written) {
    const uint64_t now = qor_get_monotonic_ms();
    // Counts of an earlier connection would distort the subtraction below, so a new number starts
    // from zero.
    if (m_stall.conn != conn)
        m_stall = StallState{conn, 0, 0, 0};
    m_stall.written += static_cast<uint64_t>(written > 0 ? written : 0);
    int queued = 0;
    // Without the ioctl, a write that took bytes counts as nothing waiting and stops the clock,
    // while an attempt that wrote none counts as one byte waiting and lets it run.
    if (ioctl(fd, SIOCOUTQ, &queued) != 0 || queued < 0)
        queued = written > 0 ? 0 : 1;
    // With 10000 bytes written and 4000 queued, 6000 are taken. If that is still 6000 after 5000
    // ms the GUI has stalled; a queue down to 3000 gives 7000 and restarts the clock. The
    // comparison keeps the unsigned subtraction from wrapping.
    const uint64_t taken = m_stall.written > static_cast<uint64_t>(queued) ? m_stall.written - queued : 0;
    if (queued == 0) {
        // Nothing waits: the clock starts when bytes next do.
        m_stall.taken = taken;
        m_stall.sinceMs = 0;
        return false;
    }
    if (m_stall.sinceMs == 0 || taken > m_stall.taken) {
        m_stall.taken = taken;
        m_stall.sinceMs = now;
        return false;
    }
    return now - m_stall.sinceMs >= static_cast<uint64_t>(kSendWaitMs);
}

// Holds the GUI mutex around each send attempt, never while it waits for room.
// A GUI that takes no byte for kSendWaitMs while replies wait for it is
// dropped (what waits for it goes with it), so the next GUI and the queue are
// served at once.
int CQorVqISocket::WriteFrame(uint64_t conn, const unsigned char *frame, int total, int &err) {
    CQorClientLinux *client = LinuxClient();
    int sent = 0;
    while (sent < total) {
        int waitFd = -1;
        bool failed = false;
        if (client)
            qor_mutex_lock(client->GetGuiMutex());
        // Read again on each pass, because the mutex was free in between and the connection may
        // have been closed or replaced.
        const int fd = m_nSocket.load();
        if (fd < 0 || m_connection.load() != conn) {
            err = EBADF;
            failed = true;
        } else {
            // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE,
            // which by default ends the process.
            const ssize_t n =
                send(fd, frame + sent, static_cast<size_t>(total - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
            err = n > 0 ? 0 : (n < 0 ? errno : EPIPE);
            if (n > 0)
                sent += static_cast<int>(n);
            else if (err == EAGAIN || err == EWOULDBLOCK)
                waitFd = fd;
            else if (err != EINTR)
                failed = true;
            // Also asked after a partial write, as bytes accepted by the kernel are not yet taken
            // by the GUI. EINTR sets neither waitFd nor failed, so the loop then tries again at
            // once.
            if (!failed && PeerStalled(conn, fd, n > 0 ? static_cast<int>(n) : 0)) {
                QOR_ERROR("QorVqISocket: the GUI took no reply byte for %d ms; dropping its connection.\n",
                          kSendWaitMs);
                err = ETIMEDOUT;
                failed = true;
                if (client)
                    client->dropVqiClient();
                else
                    Close();
            }
            // Half a frame on the stream: the GUI can no longer find frame borders.
            if (failed && sent > 0 && m_nSocket.load() == fd)
                Close();
        }
        if (client)
            qor_mutex_unlock(client->GetGuiMutex());
        // If the send itself failed before any byte went out, the stream is still at a frame
        // border and the connection is left open here.
        if (failed)
            break;
        // The result of the poll is ignored, since the next pass checks the connection and tries
        // the send anyway. At 100 ms a slice, a GUI that takes nothing is dropped after about 50
        // of them.
        if (waitFd >= 0) {
            // The connection is checked again after each slice.
            struct pollfd p = {waitFd, POLLOUT, 0};
            (void)poll(&p, 1, kSendPollSliceMs);
        }
    }
    return sent;
}
