// The owner of a loopback TCP listener, from the kernel's TCP tables.
#include "qor_tcp_owner.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include <arpa/inet.h>

namespace {

constexpr int kStateListen = 0x0A;

enum ListenerMatch { kNoMatch = 0, kMatchAny = 1, kMatchExact = 2 };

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

}  // namespace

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
