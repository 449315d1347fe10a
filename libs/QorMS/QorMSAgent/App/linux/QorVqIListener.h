// CQorVqIListener: the listening socket of the GUI port on 127.0.0.1 and the
// accepting on it. Accept takes one connection, asks the kernel who owns its
// peer end and keeps it only when that is the agent's own user (a refusal is
// only counted, see CQorRefusalLog); failed accepts are kept apart from a lost
// listener and logged by CQorAcceptSpell.
//
// The port is this listener's alone: no SO_REUSEPORT, so no other socket, of
// this user or another, can bind it while the listener holds it (a second
// agent of the user ends at its start or at its bind). A listener that is lost
// is not replaced by a new socket, which could bind only after the old one let
// the port go: Open listens again on the socket held, still bound to the port,
// and opens a new one only when the descriptor is no longer that socket.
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

    // Listens on the socket held when it is still bound to the port, else on a
    // new one; false with errno set.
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
    // listen on fd, tried again as bind is; false with errno set.
    bool Listen(int fd);
    // True when fd is still the socket bound to 127.0.0.1:port; else it is forgotten.
    bool HoldsPort(int fd);

    const int m_port;
    std::atomic<int> m_fd{-1};
    CQorAcceptSpell m_spell;
    CQorRefusalLog m_refusals;
};
