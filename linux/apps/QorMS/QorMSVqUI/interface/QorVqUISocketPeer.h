// What the socket's two halves share: who holds the agent's end of a
// connection, the kernel's arrival stamps, and the quit poll's slice.
#pragma once

#include <cstdint>

namespace qorsocket {

constexpr int kQuitPollMs = 50;

// The uid that holds the other end of the connected TCP socket fd to port, or
// -1 when none can be told. An accepted end is its holder's, which cannot
// change while the connection lives; one not accepted yet waits in the
// backlog of the listener that took it, the port's one listener since the
// connect (closing that listener resets it), so the listener's owner, read
// before the connection is asked about, is its holder. An end that closed
// meanwhile takes nothing more.
int64_t AgentEndUid(int fd, int port);

// The kernel stamps what arrives, so firstFrameArrival can tell when the
// agent's first answer came while nothing read it. Set before a request goes.
void EnableArrivalStamps(int fd);

}  // namespace qorsocket
