// CQorSocket: the agent's link to the system service on 127.0.0.1. Connect
// makes a fresh descriptor, checks that the listening end belongs to the
// expected owner (machine-wide "service-owner-uid", default 0) so the saved
// credential goes to no other local process, then starts the reader thread
// (SelectProc) and marks the client connected; the client sends the start-up
// portal request once it has released its mutex. The reader waits for
// data and OnReceive cuts what arrived into frames (ReadFrames), deciphers
// each and hands the text to the parser with the client mutex released.
// ReadFrames reaches the client only through a CQorFrameSink, so the framing
// can be driven over a socket pair in tests.
#pragma once

#include <atomic>
#include <cstdint>

#include <sys/types.h>

#include "QorBaseSocket.h"
#include "qor_tcp_owner.h"

// What the frame reader needs from its owner. Dispatch runs unlocked; the
// others run with the owner's lock held.
class CQorFrameSink {
public:
    virtual ~CQorFrameSink() = default;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // One message text (NUL-terminated, writable; wiped after the call).
    virtual void Dispatch(char *text) = 0;
    // Closes the link as the owner does it (restoring what depends on it).
    virtual void CloseLink() = 0;
    virtual void MarkDisconnected() = 0;
};

class CQorSocket : public CQorBaseSocket {
public:
    static constexpr int kReceiveBufferSize = 131072;
    // Consecutive failed tries for the rest of a frame before the link is
    // closed; each try waits at most kPartialWaitMs for data.
    static constexpr int kPartialFrameLimit = 5;
    static constexpr int kPartialWaitMs = 2000;
    // Consecutive EAGAIN reads tolerated; the next one closes the link.
    static constexpr int kBlockLimit = 5;
    static constexpr int kReceiveTimeoutS = 60;
    // Machine-wide setting naming the uid that must own the service's port.
    static constexpr const char *kOwnerSetting = "service-owner-uid";

    explicit CQorSocket(CTranslate *cipher);
    ~CQorSocket() override;

    void Close() override;
    int Receive(char *buffer, int size) override;
    bool Connect(const char *host, int port) override;
    void Stop() override;
    int Send(const void *bytes, int count) override;
    bool Start() override;
    virtual void Hook0() {}
    virtual void OnReceive(uint32_t errorCode);
    virtual void OnClose(uint32_t errorCode);
    virtual void OnConnect(uint32_t errorCode);
    virtual void Hook1() {}
    virtual void Hook2() {}

    // Reads once and handles every frame of the read (called with the sink's
    // lock held; the lock is released only around Dispatch).
    void ReadFrames(CQorFrameSink &sink);

    // Reader thread body: 0 when stopped, -1 when it cannot run.
    static long SelectProc(CQorSocket *socket);
    // 0 when another agent process runs, else -1; sets the other-instance flag.
    static int detectOtherInstance();
    static bool IsOtherInstanceRunning();
    // Process-wide reader state (tests reset it between cases).
    static int GetBlockCount();
    static void ResetReaderState();

    // The uid the service's listener must have: the setting, else 0.
    static int GetExpectedServiceUid();
    // True when the listener on 127.0.0.1:port belongs to the expected uid.
    [[nodiscard]] static bool CheckServicePeer(int port, int expectedUid);

private:
    bool ReadRestOfFrame(unsigned char *payload, int have, int length, char *buffer, int *lastRead);
    void HandleFrame(CQorFrameSink &sink, unsigned char *payload, int length, int gathered, int lastRead);
    void HandleReadError(CQorFrameSink &sink, int err);

    static int s_blockCount;  // touched by the reader thread alone
    // The start of a length field that a read ended in, kept for the next read
    // of the same link (reader thread alone). Every connect and close starts a
    // new link id, so bytes of an old link never reach a new one.
    unsigned char m_fieldTail[QorFrame::kLengthFieldSize] = {};
    int m_nFieldTail = 0;
    unsigned m_nTailLinkId = 0;
    std::atomic<unsigned> m_nLinkId{0};
    // Set before the reader starts, cleared by the reader as its last step.
    std::atomic<bool> m_bReaderRunning{false};
};

// Number of running processes whose name contains name ("/proc/<pid>/comm"),
// or -1 when the process table cannot be read.
int qor_count_processes_named(const char *name);
// Another agent of this user (whatever its HOME), told by its GUI listener on
// 127.0.0.1:port and by its process. An agent that has begun its stop names
// its signal thread kQorAgentEndingName and holds the port until it ends:
// while any such process of this user (in this network namespace, the one
// whose 127.0.0.1 it serves) is there, the other agent is ending
// (pid: that process). Else a listener of this user's there is an agent that
// runs (pid: the oldest other agent process of this user), or, when no live
// agent process shows it, an ending one whose main thread has gone (pid 0). Both the listener's owner and a
// process's user ids are the kernel's, and read without the process's descriptors, which a process that is
// not dumpable keeps from its own user too: another user can neither stand for an agent of this user nor make
// one look ending.
extern const char kQorAgentEndingName[];
enum class QorAgentPeerState { kNone, kEnding, kRunning };
struct QorAgentPeer {
    QorAgentPeerState state = QorAgentPeerState::kNone;
    pid_t pid = 0;
};
QorAgentPeer qor_agent_peer(int port);
// Marks this agent as ending for qor_agent_peer: names the calling thread,
// which has to last as long as the process (the signal thread).
void qor_agent_mark_ending();
// The pid of the agent that runs as qor_agent_peer finds it, -1 when none runs.
pid_t qor_other_agent_pid(int port);
