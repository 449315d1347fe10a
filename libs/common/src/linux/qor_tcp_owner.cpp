// The owner of a loopback TCP listener, from the kernel's TCP tables.
#include "qor_tcp_owner.h"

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

// Scans one table; lines are "sl: local rem st tx:rx tr:when retr uid ...".
// Addresses are the kernel's 32-bit words printed in host order.
int ScanTable(const char *text, bool v6, int port, ListenerMatch *best) {
    int uid = -1;
    const int words = v6 ? 4 : 1;
    const char *line = text;
    while (line && *line) {
        const char *end = strchr(line, '\n');
        std::string row(line, end ? static_cast<size_t>(end - line) : strlen(line));
        line = end ? end + 1 : nullptr;

        char local[64], remote[64], st[8];
        unsigned rowUid = 0;
        if (sscanf(row.c_str(), " %*[0-9]: %63s %63s %7s %*s %*s %*s %u", local, remote, st, &rowUid) != 4)
            continue;
        uint32_t state = 0;
        if (strlen(st) != 2 || !ParseHexWord(st, 2, &state) || state != kStateListen)
            continue;
        const size_t addrDigits = static_cast<size_t>(8 * words);
        if (strlen(local) != addrDigits + 5 || local[addrDigits] != ':')
            continue;
        uint32_t rowPort = 0, addr[4] = {0, 0, 0, 0};
        if (!ParseHexWord(local + addrDigits + 1, 4, &rowPort) || static_cast<int>(rowPort) != port)
            continue;
        bool ok = true;
        for (int w = 0; w < words && ok; ++w)
            ok = ParseHexWord(local + 8 * w, 8, &addr[w]);
        if (!ok)
            continue;

        ListenerMatch match = kNoMatch;
        const uint32_t loopback = htonl(INADDR_LOOPBACK);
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
            uid = static_cast<int>(rowUid);
        }
    }
    return uid;
}

std::string ReadSmallFile(const char *path) {
    std::string text;
    FILE *f = fopen(path, "re");
    if (!f)
        return text;
    char chunk[4096];
    size_t n;
    // The tables are a few lines on a desktop; cap them all the same.
    while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0 && text.size() < (16u << 20))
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
bool IsLiveConnection(const inet_diag_msg &m) {
    const int st = m.idiag_state;
    return st >= TCP_ESTABLISHED && st <= TCP_CLOSING && st != TCP_TIME_WAIT && st != TCP_CLOSE &&
           st != TCP_LISTEN && m.idiag_inode != 0;
}

enum class Lookup { kFound, kNone, kNoAnswer };

// Asks for the one socket whose local end is src and remote end dst; its
// owner goes to uid. Only a live connection counts: the kernel also matches a
// listener on src's port or a closed connection's remains.
Lookup QuerySocket(const Endpoint &src, const Endpoint &dst, int64_t *uid) {
    const int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0)
        return Lookup::kNoAnswer;
    struct {
        nlmsghdr nlh;
        inet_diag_req_v2 req;
    } msg;
    memset(&msg, 0, sizeof(msg));
    msg.nlh.nlmsg_len = sizeof(msg);
    msg.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    msg.nlh.nlmsg_flags = NLM_F_REQUEST;
    msg.nlh.nlmsg_seq = 1;
    msg.req.sdiag_family = static_cast<uint8_t>(src.family);
    msg.req.sdiag_protocol = IPPROTO_TCP;
    msg.req.idiag_states = ~0u;
    msg.req.id.idiag_sport = src.port;
    msg.req.id.idiag_dport = dst.port;
    memcpy(msg.req.id.idiag_src, src.addr, sizeof(src.addr));
    memcpy(msg.req.id.idiag_dst, dst.addr, sizeof(dst.addr));
    msg.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel;
    memset(&kernel, 0, sizeof(kernel));
    kernel.nl_family = AF_NETLINK;
    Lookup result = Lookup::kNoAnswer;
    alignas(nlmsghdr) char buf[8192];
    sockaddr_nl from;
    socklen_t fromLen = sizeof(from);
    // The kernel answers before sendto returns, so the reply is never waited for.
    if (sendto(nl, &msg, sizeof(msg), 0, reinterpret_cast<sockaddr *>(&kernel), sizeof(kernel)) ==
        static_cast<ssize_t>(sizeof(msg))) {
        const ssize_t n =
            recvfrom(nl, buf, sizeof(buf), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &fromLen);
        int left = n > 0 && fromLen >= sizeof(from) && from.nl_pid == 0 ? static_cast<int>(n) : 0;
        for (auto *h = reinterpret_cast<const nlmsghdr *>(buf); NetlinkMessageFits(h, left);
             h = NextNetlinkMessage(h, &left)) {
            if (h->nlmsg_seq != 1)
                continue;
            if (h->nlmsg_type == NLMSG_ERROR) {
                const auto *e = static_cast<const nlmsgerr *>(NLMSG_DATA(h));
                if (h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) && e->error == -ENOENT)
                    result = Lookup::kNone;
                break;
            }
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            const auto *m = static_cast<const inet_diag_msg *>(NLMSG_DATA(h));
            if (IsLiveConnection(*m) &&
                SameEndpoint(m->idiag_family, m->id.idiag_src, m->id.idiag_sport, src) &&
                SameEndpoint(m->idiag_family, m->id.idiag_dst, m->id.idiag_dport, dst)) {
                *uid = static_cast<int64_t>(m->idiag_uid);
                result = Lookup::kFound;
            } else {
                result = Lookup::kNone;
            }
            break;
        }
    }
    close(nl);
    return result;
}

}  // namespace

int64_t qor_tcp_peer_uid(int fd) {
    sockaddr_storage local, peer;
    socklen_t localLen = sizeof(local), peerLen = sizeof(peer);
    Endpoint self, other;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLen) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLen) != 0 || !EndpointOf(local, &self) ||
        !EndpointOf(peer, &other))
        return -1;
    int64_t uid = -1;
    switch (QuerySocket(other, self, &uid)) {
        case Lookup::kFound:
            return uid;
        case Lookup::kNoAnswer:
            return kPeerUidUnknown;
        case Lookup::kNone:
            break;
    }
    // Not even this end found: the kernel cannot look TCP sockets up (no TCP
    // diagnostics); else the peer has gone or lives elsewhere.
    int64_t ownUid = -1;
    return QuerySocket(self, other, &ownUid) == Lookup::kFound ? -1 : kPeerUidUnknown;
}

int qor_tcp_listener_uid_from_text(const char *tcp, const char *tcp6, int port) {
    ListenerMatch best = kNoMatch;
    int uid = tcp ? ScanTable(tcp, false, port, &best) : -1;
    if (best == kMatchExact)
        return uid;
    // An IPv6 socket sees IPv4 connections only when no IPv4 listener holds the port.
    if (best == kNoMatch && tcp6)
        uid = ScanTable(tcp6, true, port, &best);
    return best == kNoMatch ? -1 : uid;
}

int qor_tcp_listener_uid(int port) {
    const std::string tcp = ReadSmallFile("/proc/net/tcp");
    const std::string tcp6 = ReadSmallFile("/proc/net/tcp6");
    return qor_tcp_listener_uid_from_text(tcp.c_str(), tcp6.c_str(), port);
}
