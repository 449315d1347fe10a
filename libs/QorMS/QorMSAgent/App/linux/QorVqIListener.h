// CQorVqIListener: the listening socket of the GUI port on 127.0.0.1 and the
// accepting on it. Accept takes one connection, asks the kernel who owns its
// peer end and keeps it only when that is the agent's own user (a refusal is
// only counted, see CQorRefusalLog); failed accepts are kept apart from a lost
// listener and logged by CQorAcceptSpell.
//
// Open binds and listens on a new socket before it closes the one held
// before, so the port never goes free while a listener is replaced: both are
// bound with SO_REUSEPORT, and Linux admits to one such group only sockets of
// the same user (another user's bind gets EADDRINUSE all along). Connections
// waiting on the old socket when it closes are reset; the GUI connects again.
//
// Open and Close may run on any thread (the descriptor is swapped
// atomically); Accept and Tick run on the listener thread only.
#pragma once

#include <atomic>
#include <cstdint>

#include "QorVqIAcceptLog.h"

class CQorVqIListener {
public:
    // Connections of any user that may wait to be taken (the kernel may cap it
    // lower, at net.core.somaxconn).
    static constexpr int kBacklog = 64;

    explicit CQorVqIListener(int port) : m_port(port) {}
    ~CQorVqIListener() { Close(); }
    CQorVqIListener(const CQorVqIListener &) = delete;
    CQorVqIListener &operator=(const CQorVqIListener &) = delete;

    // A new listening socket in place of the one held before (closed once the
    // new one listens); false with errno set, the one held before kept.
    bool Open();
    // Closes the listener, which wakes a poll on it.
    void Close();
    int Fd() const { return m_fd.load(); }

    enum class Outcome {
        kTaken,   // *fd is a connection of the own user
        kNone,    // nothing to keep: it went before it was taken, or was refused
        kFailed,  // accept failed (*err); the listener stands
        kLost,    // the listener itself is gone (*err)
    };
    // One accept on listenFd (the descriptor the caller polled).
    Outcome Accept(int listenFd, int *fd, int *err);
    // A failed accept the caller saw itself (a poll error, say).
    void NoteFailure(int err, uint64_t nowMs) { m_spell.Failed(err, nowMs); }
    // Writes the counts owed by nowMs.
    void Tick(uint64_t nowMs);

private:
    bool PeerIsOwnUser(int fd);

    const int m_port;
    std::atomic<int> m_fd{-1};
    CQorAcceptSpell m_spell;
    CQorRefusalLog m_refusals;
};
