// CQorVqISocket: the GUI listener on 127.0.0.1 port 4769, serving one GUI at a
// time. Its thread SelectVqiProc takes a connection of the agent's own user
// from its CQorVqIListener (which refuses and counts other users' before the
// GUI-connected flag is set and before any accept line), then reads QorFrame
// requests, deciphers them with the client's CTranslate and hands each text to
// the parser's handleUIData. Replies are handed to PostReply: its reply sender
// thread writes them one enciphered frame each, spaced, to the connection
// they were posted for (each accepted connection gets a new number).
//
// Reading never blocks: each readable event takes what is there into the
// connection's buffer and hands on the frames it completes; a frame left
// incomplete for kPartialFrameMs drops the GUI, so a peer that sends half a
// frame and goes silent stalls nothing. Sends, reads and closes of the
// connection are serialised by the client's GUI mutex (m_guiMutex, a leaf
// lock, taken before the reply sender's own); a send waits for room in the
// socket without it, and a GUI that takes no byte for kSendWaitMs is dropped.
// The client mutex is never taken here. A second GUI waits in the listen
// backlog until the first one is dropped. The backlog is shared in arrival
// order with other users' connections, which are refused as fast as they are
// taken; nothing in it is kept for the own GUI, so a peer that keeps it full
// delays the GUI's connect (the kernel drops its SYN and the GUI retries)
// until a place comes free.
//
// A failed accept (a full file table, memory pressure) keeps the listener and
// is tried again after kAcceptPauseMs; only a listener that is gone ends the
// thread, and the socket monitor's repair then listens again on the socket
// still bound to the port (CQorVqIListener::Open).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include <netinet/in.h>
#include <sys/types.h>

#include "QorBaseSocket.h"
#include "QorVqIListener.h"
#include "qor_frame.h"
#include "QorVqIReplySender.h"

class CTranslate;
class CQorClientLinux;

// Port of the GUI listener on 127.0.0.1.
constexpr int QOR_VQI_PORT = 4769;

class CQorVqISocket : public CQorBaseSocket {
public:
    // Largest accepted request payload; a larger length field drops the GUI.
    static constexpr int kMaxFramePayload = QorFrame::kMaxInterfacePayload;
    // One read takes at most this much.
    static constexpr int kReadChunk = 0x20000;
    // How long a started frame may wait for its remaining bytes.
    static constexpr int kPartialFrameMs = 5000;
    // Receive time-out set on the accepted connection.
    static constexpr int kRecvTimeoutMs = 500;
    // Longest time the GUI may take no byte while replies wait for it (it is
    // dropped then), and the longest single wait for room in the socket (the
    // connection is checked again after each).
    static constexpr int kSendWaitMs = 5000;
    static constexpr int kSendPollSliceMs = 100;
    // A failed accept (file table or memory full, say) keeps the listener: it
    // is tried again after this pause (CQorAcceptSpell logs the spell).
    static constexpr int kAcceptPauseMs = 200;

    explicit CQorVqISocket(CTranslate *cipher, int port = QOR_VQI_PORT);
    ~CQorVqISocket() override;

    // Closes the GUI connection only.
    void Close() override;
    // One recv on the connection without waiting: bytes, 0 at end, -1 on error.
    int Receive(char *buffer, int size) override;
    bool Connect(const char *host, int port) override;
    void Stop() override;
    // Enciphers text (count bytes) into one frame and sends it on the current
    // connection: the frame's size, or -1.
    int Send(const void *text, int count) override;
    // As Send, on connection conn only; -1 when that one is no longer open.
    int SendOn(uint64_t conn, const void *text, int count);
    // Queues one reply for the current connection; never waits. Without a
    // running reply sender (the listener never started) it is sent at once.
    bool PostReply(const char *text, int count);
    // True at once when the thread runs; else listens and starts it and the
    // reply sender.
    bool Start() override;

    void CloseAll();
    bool IsRunning() const { return m_bRunning.load(); }
    // The open GUI connection's number, 0 when none is open.
    uint64_t OpenConnection() const;
    // When connection conn closed (monotonic ms); 0 while it is open, or when
    // kClosesKept connections closed after it.
    uint64_t ClosedAtMs(uint64_t conn) const;
    static constexpr size_t kClosesKept = 16;
    int GetPort() const { return m_nPort; }

    // Interface thread: waits on the listener or the GUI connection (poll, one
    // second); holds no lock while waiting and the GUI mutex only around each
    // read or close.
    static void *SelectVqiProc(void *socket);

    // The framing step of a read (interface thread only): appends bytes to the
    // connection's buffer and hands every frame they complete to the parser; a
    // bad length field or a frame that does not decipher drops the GUI.
    void TakeBytes(const unsigned char *bytes, size_t count);
    // Drops the GUI when the frame begun in the buffer has waited longer than
    // kPartialFrameMs at the monotonic time nowMs.
    void CheckPendingFrame(uint64_t nowMs);
    size_t GetPendingSize() const { return m_pending.size(); }

private:
    // Waits for a GUI on the listener and takes it; false when the thread is
    // to end (the listener closed, or lost).
    bool AcceptGui();
    // Stores an accepted connection of the own user as the GUI's.
    void KeepConnection(int fd);
    // Reads what is there and hands every complete frame to the parser.
    void ReceiveMsg();
    // One complete frame's payload: deciphered and handed to the parser.
    bool HandleFrame(const unsigned char *payload, int length);
    void DropGui(const char *why);
    // Writes the whole frame on connection conn: the bytes that went out; err
    // holds the reason when not all did.
    int WriteFrame(uint64_t conn, const unsigned char *frame, int total, int &err);
    // GUI mutex held: counts written bytes on conn and tells whether its GUI
    // has taken none of them for kSendWaitMs.
    bool PeerStalled(uint64_t conn, int fd, int written);
    // The reply sender's bound was passed: drops the GUI when conn is still open.
    void CloseConnection(uint64_t conn);
    CQorClientLinux *LinuxClient() const;
    void ResetPending();

    int m_nPort;
    CQorVqIListener m_listener;
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bStopThread{false};
    // Listener thread only: bytes of the frame being completed and when it began.
    std::vector<unsigned char> m_pending;
    uint64_t m_pendingSince = 0;
    int m_nReadFailures = 0;
    // Number of the current connection (0 before the first); written under the GUI mutex.
    std::atomic<uint64_t> m_connection{0};
    CQorVqIReplySender m_sender;
    // The last kClosesKept connections closed: number and monotonic ms, a leaf lock.
    mutable std::mutex m_closesLock;
    std::deque<std::pair<uint64_t, uint64_t>> m_closes;
    // Bytes written on and taken by the GUI of conn; written under the GUI mutex.
    struct StallState {
        uint64_t conn = 0;
        uint64_t written = 0;
        uint64_t taken = 0;
        // When the bytes now waiting began to wait or were last taken; 0 while none wait.
        uint64_t sinceMs = 0;
    } m_stall;
};
