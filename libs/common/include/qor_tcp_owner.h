// Who owns a TCP listener on the loopback interface, read from the kernel's
// socket tables; both programs check the peer they are about to trust with it.
// And who owns the other end of one connection, asked of the kernel for that
// connection alone where it can answer.
#pragma once

#include <cstdint>

#include <sys/socket.h>

// Owner uid of the listener that takes IPv4 connections to 127.0.0.1:port:
// the listener bound to 127.0.0.1 itself, else one bound to any address, else
// a dual-stack IPv6 one. tcp and tcp6 are texts in the format of
// "/proc/net/tcp" and "/proc/net/tcp6" (either may be null). -1 when none;
// else the listener's socket inode goes to *inode when inode is not null.
int qor_tcp_listener_uid_from_text(const char *tcp, const char *tcp6, int port,
                                   unsigned long *inode = nullptr);
// The same from the kernel's tables.
int qor_tcp_listener_uid(int port, unsigned long *inode = nullptr);

// Owner uid of the socket at the other end of the connected TCP socket fd.
// Only a live socket counts: one a process still holds, in a connected state
// (not a listener, not the remains of a closed or reset connection). On a
// kernel with TCP socket diagnostics the kernel is asked for that connection's
// exact addresses and ports, and the table is never read; on one without, the
// kernel's TCP tables are read. -1 when no live socket of this network
// namespace has the other end (a peer that reset or closed it has none).
int64_t qor_tcp_peer_uid(int fd);
// The same for the connection between local (this end) and peer.
int64_t qor_tcp_peer_uid_of(const sockaddr_storage &local, const sockaddr_storage &peer);
// The same found in texts in the format of "/proc/net/tcp" and
// "/proc/net/tcp6" (either may be null).
int64_t qor_tcp_peer_uid_from_text(const char *tcp, const char *tcp6, const sockaddr_storage &local,
                                   const sockaddr_storage &peer);
// Whether the kernel answers socket-diagnostic questions about TCP; asked of
// it once (again only when the asking itself failed).
bool qor_tcp_diag_available();
