// Who owns a TCP listener on the loopback interface, read from the kernel's
// socket tables; both programs check the peer they are about to trust with it.
// And who owns the other end of one connection, asked of the kernel for that
// connection alone.
#pragma once

#include <cstdint>

// Owner uid of the listener that takes IPv4 connections to 127.0.0.1:port:
// the listener bound to 127.0.0.1 itself, else one bound to any address, else
// a dual-stack IPv6 one. tcp and tcp6 are texts in the format of
// "/proc/net/tcp" and "/proc/net/tcp6" (either may be null). -1 when none.
int qor_tcp_listener_uid_from_text(const char *tcp, const char *tcp6, int port);
// The same from the kernel's tables.
int qor_tcp_listener_uid(int port);

// Owner uid of the socket at the other end of the connected TCP socket fd,
// asked of the kernel's socket diagnostics for that connection's exact
// addresses and ports (the table is never read whole). -1 when no live socket
// of this network namespace has them; kPeerUidUnknown when the kernel does not
// answer such questions.
constexpr int64_t kPeerUidUnknown = -2;
int64_t qor_tcp_peer_uid(int fd);
