// The owner of a loopback TCP listener, and of the other end of one
// connection, from the kernel's socket diagnostics or its TCP tables.
#include "qor_tcp_owner.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kStateListen = 0x0A;

enum ListenerMatch { kNoMatch = 0, kMatchAny = 1, kMatchExact = 2 };

// NLMSG_OK and NLMSG_NEXT, without the macros' comparison of a signed length
// with the unsigned message length.
bool NetlinkMessageFits(const nlmsghdr *h, int left) {
    return left >= static_cast<int>(sizeof(nlmsghdr)) && h->nlmsg_len >= sizeof(nlmsghdr) &&
           h->nlmsg_len <= static_cast<unsigned>(left);
}

const nlmsghdr *NextNetlinkMessage(const nlmsghdr *h, int *left) {
    const int step = static_cast<int>(NLMSG_ALIGN(h->nlmsg_len));
    *left -= step;
    return reinterpret_cast<const nlmsghdr *>(reinterpret_cast<const char *>(h) + step);
}

bool ParseHexWord(const char *p, int digits, uint32_t *out) {
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
        const char c = p[i];
        if (!isxdigit(static_cast<unsigned char>(c)))
            return false;
        v = v * 16 +
            static_cast<uint32_t>(isdigit(static_cast<unsigned char>(c)) ? c - '0' : (tolower(c) - 'a' + 10));
    }
    *out = v;
    return true;
}

// One row of a table: "sl: local rem st tx:rx tr:when retr uid timeout inode".
// Addresses are the kernel's 32-bit words printed in host order, so each word
// reads back as it lies in memory; ports are printed in host order.
struct TableRow {
    int family = 0;
    uint32_t local[4] = {0, 0, 0, 0}, remote[4] = {0, 0, 0, 0};
    uint16_t localPort = 0, remotePort = 0;  // network byte order
    uint32_t state = 0;
    unsigned uid = 0;
    unsigned long inode = 0;
};

bool ParseAddress(const char *text, int words, uint32_t *addr, uint16_t *port) {
    const size_t addrDigits = static_cast<size_t>(8 * words);
    uint32_t p = 0;
    if (strlen(text) != addrDigits + 5 || text[addrDigits] != ':' ||
        !ParseHexWord(text + addrDigits + 1, 4, &p))
        return false;
    for (int w = 0; w < words; ++w)
        if (!ParseHexWord(text + 8 * w, 8, &addr[w]))
            return false;
    *port = htons(static_cast<uint16_t>(p));
    return true;
}

bool ParseRow(const std::string &row, bool v6, TableRow *out) {
    char local[64], remote[64], st[8];
    if (sscanf(row.c_str(), " %*[0-9]: %63s %63s %7s %*s %*s %*s %u %*s %lu", local, remote, st, &out->uid,
               &out->inode) < 4)
        return false;
    const int words = v6 ? 4 : 1;
    out->family = v6 ? AF_INET6 : AF_INET;
    return strlen(st) == 2 && ParseHexWord(st, 2, &out->state) &&
           ParseAddress(local, words, out->local, &out->localPort) &&
           ParseAddress(remote, words, out->remote, &out->remotePort);
}

// Calls fn on each row of a table until it returns true.
template <typename Fn>
void ForEachRow(const char *text, bool v6, Fn fn) {
    const char *line = text;
    while (line && *line) {
        const char *end = strchr(line, '\n');
        const std::string row(line, end ? static_cast<size_t>(end - line) : strlen(line));
        line = end ? end + 1 : nullptr;
        TableRow r;
        if (ParseRow(row, v6, &r) && fn(r))
            return;
    }
}

// The best listener on port in one table; its socket's inode into *inode.
int ScanTable(const char *text, bool v6, int port, ListenerMatch *best, unsigned long *inode) {
    int uid = -1;
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    ForEachRow(text, v6, [&](const TableRow &r) {
        if (r.state != kStateListen || ntohs(r.localPort) != port)
            return false;
        const uint32_t *addr = r.local;
        ListenerMatch match = kNoMatch;
        if (!v6) {
            match = addr[0] == loopback ? kMatchExact : (addr[0] == 0 ? kMatchAny : kNoMatch);
        } else if (addr[0] == 0 && addr[1] == 0) {
            if (addr[2] == 0 && addr[3] == 0)
                match = kMatchAny;
            else if (addr[2] == htonl(0xFFFF) && addr[3] == loopback)
                match = kMatchExact;
        }
        if (match > *best) {
            *best = match;
            uid = static_cast<int>(r.uid);
            *inode = r.inode;
        }
        return false;
    });
    return uid;
}

std::string ReadTable(const char *path, size_t cap) {
    std::string text;
    FILE *f = fopen(path, "re");
    if (!f)
        return text;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0 && text.size() < cap)
        text.append(chunk, n);
    fclose(f);
    return text;
}

// One end of a connection as the kernel's diagnostics name it.
struct Endpoint {
    int family = 0;
    uint16_t port = 0;  // network byte order
    uint32_t addr[4] = {0, 0, 0, 0};
};

// An IPv6 address that carries an IPv4 one (::ffff:a.b.c.d) is named as that:
// the kernel looks such connections up, and reports them, in either form.
void Normalise(Endpoint *e) {
    if (e->family == AF_INET6 && e->addr[0] == 0 && e->addr[1] == 0 && e->addr[2] == htonl(0xFFFF)) {
        e->family = AF_INET;
        e->addr[0] = e->addr[3];
        e->addr[1] = e->addr[2] = e->addr[3] = 0;
    }
}

bool SameEndpoint(int family, const uint32_t *addr, uint16_t port, const Endpoint &want) {
    Endpoint got;
    got.family = family;
    got.port = port;
    memcpy(got.addr, addr, sizeof(got.addr));
    if (family == AF_INET)
        got.addr[1] = got.addr[2] = got.addr[3] = 0;
    Normalise(&got);
    return got.family == want.family && got.port == want.port &&
           memcmp(got.addr, want.addr, sizeof(got.addr)) == 0;
}

bool EndpointOf(const sockaddr_storage &ss, Endpoint *e) {
    if (ss.ss_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(&ss);
        e->family = AF_INET;
        e->port = in->sin_port;
        e->addr[0] = in->sin_addr.s_addr;
        return true;
    }
    if (ss.ss_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&ss);
        e->family = AF_INET6;
        e->port = in6->sin6_port;
        memcpy(e->addr, &in6->sin6_addr, sizeof(e->addr));
        Normalise(e);
        return true;
    }
    return false;
}

// A connection whose socket a process still holds: not a listener, not the
// remains of a closed one (those have no inode and show uid 0).
bool IsLiveConnection(unsigned state, unsigned long inode) {
    return state >= TCP_ESTABLISHED && state <= TCP_CLOSING && state != TCP_TIME_WAIT && state != TCP_CLOSE &&
           state != TCP_LISTEN && inode != 0;
}

// A request of the kernel's socket diagnostics for TCP over family.
struct DiagRequest {
    nlmsghdr nlh;
    inet_diag_req_v2 req;
};

DiagRequest MakeRequest(int family, uint16_t flags) {
    DiagRequest msg;
    memset(&msg, 0, sizeof(msg));
    msg.nlh.nlmsg_len = sizeof(msg);
    msg.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    msg.nlh.nlmsg_flags = flags;
    msg.nlh.nlmsg_seq = 1;
    msg.req.sdiag_family = static_cast<uint8_t>(family);
    msg.req.sdiag_protocol = IPPROTO_TCP;
    msg.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return msg;
}

// Sends msg and takes the kernel's first answer into buf, waiting up to waitMs
// for it: the bytes taken, 0 without an answer, -1 when no netlink socket of
// this kind could be made (*err: why).
int Exchange(const DiagRequest &msg, char *buf, size_t size, int waitMs, int *err) {
    const int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0) {
        *err = errno;
        return -1;
    }
    sockaddr_nl kernel;
    memset(&kernel, 0, sizeof(kernel));
    kernel.nl_family = AF_NETLINK;
    int taken = 0;
    if (sendto(nl, &msg, sizeof(msg), 0, reinterpret_cast<const sockaddr *>(&kernel), sizeof(kernel)) ==
        static_cast<ssize_t>(sizeof(msg))) {
        pollfd p = {nl, POLLIN, 0};
        sockaddr_nl from;
        socklen_t fromLen = sizeof(from);
        const ssize_t n = poll(&p, 1, waitMs) == 1 ? recvfrom(nl, buf, size, MSG_DONTWAIT,
                                                              reinterpret_cast<sockaddr *>(&from), &fromLen)
                                                   : -1;
        if (n > 0 && fromLen >= sizeof(from) && from.nl_pid == 0)
            taken = static_cast<int>(n);
    }
    close(nl);
    return taken;
}

enum class Diag { kUndecided, kAnswers, kAbsent };

// A dump of no state at all: a kernel with TCP socket diagnostics ends it
// with an empty, successful NLMSG_DONE; one without answers with an error.
Diag ProbeDiag() {
    const DiagRequest msg = MakeRequest(AF_INET, NLM_F_REQUEST | NLM_F_DUMP);  // idiag_states 0
    alignas(nlmsghdr) char buf[4096];
    int err = 0;
    int left = Exchange(msg, buf, sizeof(buf), 1000, &err);
    if (left < 0)
        return err == EPROTONOSUPPORT || err == EAFNOSUPPORT || err == EINVAL ? Diag::kAbsent
                                                                              : Diag::kUndecided;
    for (auto *h = reinterpret_cast<const nlmsghdr *>(buf); NetlinkMessageFits(h, left);
         h = NextNetlinkMessage(h, &left)) {
        if (h->nlmsg_seq != 1)
            continue;
        int code = 0;
        if (h->nlmsg_type == NLMSG_ERROR && h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)))
            code = static_cast<const nlmsgerr *>(NLMSG_DATA(h))->error;
        else if (h->nlmsg_type == NLMSG_DONE && h->nlmsg_len >= NLMSG_LENGTH(sizeof(int)))
            memcpy(&code, NLMSG_DATA(h), sizeof(code));
        else if (h->nlmsg_type != NLMSG_DONE)
            continue;
        return code == 0 ? Diag::kAnswers : Diag::kAbsent;
    }
    return Diag::kUndecided;
}

// Asks for the one socket whose local end is src and remote end dst: true
// with its owner in uid. Only a live connection counts: the kernel also
// matches a listener on src's port or a closed connection's remains.
bool QuerySocket(const Endpoint &src, const Endpoint &dst, int64_t *uid) {
    DiagRequest msg = MakeRequest(src.family, NLM_F_REQUEST);
    msg.req.idiag_states = ~0u;
    msg.req.id.idiag_sport = src.port;
    msg.req.id.idiag_dport = dst.port;
    memcpy(msg.req.id.idiag_src, src.addr, sizeof(src.addr));
    memcpy(msg.req.id.idiag_dst, dst.addr, sizeof(dst.addr));
    alignas(nlmsghdr) char buf[8192];
    int err = 0;
    // The kernel answers an exact question before sendto returns.
    int left = Exchange(msg, buf, sizeof(buf), 0, &err);
    for (auto *h = reinterpret_cast<const nlmsghdr *>(buf); NetlinkMessageFits(h, left);
         h = NextNetlinkMessage(h, &left)) {
        if (h->nlmsg_seq != 1)
            continue;
        if (h->nlmsg_type == NLMSG_ERROR)
            return false;
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            continue;
        const auto *m = static_cast<const inet_diag_msg *>(NLMSG_DATA(h));
        if (!IsLiveConnection(m->idiag_state, m->idiag_inode) ||
            !SameEndpoint(m->idiag_family, m->id.idiag_src, m->id.idiag_sport, src) ||
            !SameEndpoint(m->idiag_family, m->id.idiag_dst, m->id.idiag_dport, dst))
            return false;
        *uid = static_cast<int64_t>(m->idiag_uid);
        return true;
    }
    return false;
}

// The live row whose local end is src and remote end dst in one table.
int64_t ScanConnections(const char *text, bool v6, const Endpoint &src, const Endpoint &dst) {
    int64_t uid = -1;
    ForEachRow(text, v6, [&](const TableRow &r) {
        if (!IsLiveConnection(r.state, r.inode) || !SameEndpoint(r.family, r.local, r.localPort, src) ||
            !SameEndpoint(r.family, r.remote, r.remotePort, dst))
            return false;
        uid = static_cast<int64_t>(r.uid);
        return true;
    });
    return uid;
}

// The tables may be large on a busy machine; they are read only where the
// kernel cannot be asked for one connection.
constexpr size_t kListenerTableCap = 16u << 20;
constexpr size_t kConnectionTableCap = 64u << 20;

}  // namespace

bool qor_tcp_diag_available() {
    // Decided at the first definite answer; a failure to ask is asked again.
    static std::atomic<Diag> decided{Diag::kUndecided};
    Diag d = decided.load();
    if (d == Diag::kUndecided) {
        d = ProbeDiag();
        decided.store(d);
    }
    return d == Diag::kAnswers;
}

int64_t qor_tcp_peer_uid_from_text(const char *tcp, const char *tcp6, const sockaddr_storage &local,
                                   const sockaddr_storage &peer) {
    Endpoint self, other;
    if (!EndpointOf(local, &self) || !EndpointOf(peer, &other))
        return -1;
    // A dual-stack socket's end is in tcp6 under its v4-mapped address.
    const int64_t uid = tcp ? ScanConnections(tcp, false, other, self) : -1;
    return uid >= 0 || !tcp6 ? uid : ScanConnections(tcp6, true, other, self);
}

int64_t qor_tcp_peer_uid_of(const sockaddr_storage &local, const sockaddr_storage &peer) {
    Endpoint self, other;
    if (!EndpointOf(local, &self) || !EndpointOf(peer, &other))
        return -1;
    if (qor_tcp_diag_available()) {
        // A peer that has gone (a reset, a close) is no owner: refused as such.
        int64_t uid = -1;
        return QuerySocket(other, self, &uid) ? uid : -1;
    }
    const std::string tcp = ReadTable("/proc/net/tcp", kConnectionTableCap);
    int64_t uid = qor_tcp_peer_uid_from_text(tcp.c_str(), nullptr, local, peer);
    if (uid < 0) {
        const std::string tcp6 = ReadTable("/proc/net/tcp6", kConnectionTableCap);
        uid = qor_tcp_peer_uid_from_text(nullptr, tcp6.c_str(), local, peer);
    }
    return uid;
}

int64_t qor_tcp_peer_uid(int fd) {
    sockaddr_storage local, peer;
    socklen_t localLen = sizeof(local), peerLen = sizeof(peer);
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLen) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLen) != 0)
        return -1;
    return qor_tcp_peer_uid_of(local, peer);
}

int qor_tcp_listener_uid_from_text(const char *tcp, const char *tcp6, int port, unsigned long *inode) {
    ListenerMatch best = kNoMatch;
    unsigned long found = 0;
    int uid = tcp ? ScanTable(tcp, false, port, &best, &found) : -1;
    // An IPv6 socket sees IPv4 connections only when no IPv4 listener holds the port.
    if (best == kNoMatch && tcp6)
        uid = ScanTable(tcp6, true, port, &best, &found);
    if (best == kNoMatch)
        return -1;
    if (inode)
        *inode = found;
    return uid;
}

int qor_tcp_listener_uid(int port, unsigned long *inode) {
    const std::string tcp = ReadTable("/proc/net/tcp", kListenerTableCap);
    const std::string tcp6 = ReadTable("/proc/net/tcp6", kListenerTableCap);
    return qor_tcp_listener_uid_from_text(tcp.c_str(), tcp6.c_str(), port, inode);
}
