// Address conversions, prefix parsing, Internet checksums, TCP options, lookup.
#include "qor_inet.h"

#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "QorStringUtils.h"
#include "qor_debug.h"
#include "qor_util.h"

namespace {

constexpr size_t kMaxPrefixText = 1024;

// Going byte by byte avoids an unaligned read and gives the same value on machines of either byte
// order.
uint64_t load_be64(const uint8_t *p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

void store_be64(uint8_t *p, uint64_t v) {
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<uint8_t>(v);
        v >>= 8;
    }
}

uint16_t load_be16(const uint8_t *p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// One's-complement sum of len bytes added to sum, not yet folded.
uint64_t sum_bytes(const uint8_t *p, size_t len, uint64_t sum) {
    for (; len >= 2; p += 2, len -= 2)
        sum += load_be16(p);
    // An odd last byte is the high half of a word padded with zero. When sums are chained through
    // the sum argument, each piece but the last must therefore have an even length.
    if (len == 1)
        sum += static_cast<uint64_t>(p[0]) << 8;
    return sum;
}

uint16_t fold(uint64_t sum) {
    // One addition can carry again, hence the loop: 0x1FFFF becomes 0x10000 and then 1, whose
    // complement is 0xFFFE. The result is in network order, ready to be copied into a header.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return htons(static_cast<uint16_t>(~sum & 0xFFFF));
}

bool is_v4_mapped(const uint8_t *b) {
    static const uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return memcmp(b, prefix, sizeof prefix) == 0;
}

// Clears the bits of v beyond the first bits (0..64) of a 64-bit half.
uint64_t keep_top_bits(uint64_t v, int bits) {
    if (bits <= 0)
        return 0;
    // For 8 bits the mask is 0xFF followed by zeros. The full width returns early because shifting
    // a 64-bit value by 64 is undefined.
    if (bits >= 64)
        return v;
    return v & ~(~0ULL >> bits);
}

// Decimal value of an all-digit text, saturating at 1000; -1 for another character.
int parse_prefix_digits(const char *digits) {
    if (!qor_util_is_all_digits(digits))
        return -1;
    int v = 0;
    for (const char *p = digits; *p != '\0'; ++p)
        v = v >= 1000 ? 1000 : v * 10 + (*p - '0');
    return v;
}

}  // namespace

int qor_inet_ntoprefix(int family, const void *addr, qor_inet_prefix *out) {
    if (addr == nullptr || out == nullptr)
        return -1;
    const auto *b = static_cast<const uint8_t *>(addr);
    if (family == AF_INET) {
        out->high = static_cast<uint64_t>(b[0]) << 56 | static_cast<uint64_t>(b[1]) << 48 |
                    static_cast<uint64_t>(b[2]) << 40 | static_cast<uint64_t>(b[3]) << 32;
        out->low = 0;
        return 0;
    }
    if (family == AF_INET6) {
        out->high = load_be64(b);
        out->low = load_be64(b + 8);
        return 0;
    }
    QOR_ERROR("unknown address family %d\n", family);
    return -1;
}

int qor_inet_prefixton(int family, const qor_inet_prefix *prefix, void *out, size_t out_size) {
    if (prefix == nullptr || out == nullptr)
        return -1;
    auto *b = static_cast<uint8_t *>(out);
    if (family == AF_INET) {
        if (out_size < 4)
            return -1;
        // Takes bytes at shifts 56, 48, 40 and 32, the reverse of the placement in
        // qor_inet_ntoprefix.
        for (int i = 0; i < 4; ++i)
            b[i] = static_cast<uint8_t>(prefix->high >> (56 - 8 * i));
        return 0;
    }
    if (family == AF_INET6) {
        if (out_size < 16)
            return -1;
        store_be64(b, prefix->high);
        store_be64(b + 8, prefix->low);
        return 0;
    }
    QOR_ERROR("unknown address family %d\n", family);
    return -1;
}

void qor_inx_to_prefix(const qor_inx_addr *addr, qor_inet_prefix *out, int low_placement) {
    if (addr == nullptr || out == nullptr)
        return;
    const uint8_t *b = addr->bytes;
    if (!is_v4_mapped(b)) {
        out->high = load_be64(b);
        out->low = load_be64(b + 8);
        return;
    }
    uint64_t v4 = static_cast<uint64_t>(b[12]) << 24 | static_cast<uint64_t>(b[13]) << 16 |
                  static_cast<uint64_t>(b[14]) << 8 | b[15];
    if (low_placement) {
        out->high = 0;
        out->low = v4;
    } else {
        out->high = v4 << 32;
        out->low = 0;
    }
}

// The buffer must have the full QOR_INET_ADDRSTRLEN size for IPv4 too, even though the text would
// be shorter.
int qor_inet_prefix_to_str(int family, const qor_inet_prefix *prefix, char *out, size_t out_size) {
    if (out == nullptr || out_size < QOR_INET_ADDRSTRLEN)
        return -1;
    uint8_t bytes[16];
    if (qor_inet_prefixton(family, prefix, bytes, sizeof bytes) != 0)
        return -1;
    return inet_ntop(family, bytes, out, static_cast<socklen_t>(out_size)) != nullptr ? 0 : -1;
}

// Accepts an IPv4 or IPv6 address with an optional "/length"; without one the full width is used.
// The host bits are cleared if mask is nonzero. A bad length returns -1 after value and is_ipv6
// have been written, so the outputs count just on success.
int qor_inx_parse_prefix(const char *text, qor_inet_prefix *value, int *prefix_len, int *is_ipv6, int mask) {
    if (text == nullptr || value == nullptr || prefix_len == nullptr || is_ipv6 == nullptr)
        return -1;
    char copy[kMaxPrefixText];
    // strlcpy returns the length of the source, so a result of at least the buffer size means the
    // text was cut.
    if (strlcpy(copy, text, sizeof copy) >= sizeof copy)
        return -1;
    char *slash = strchr(copy, '/');
    if (slash != nullptr)
        *slash = '\0';

    uint8_t bytes[16];
    if (inet_pton(AF_INET6, copy, bytes) == 1) {
        *is_ipv6 = 1;
        (void)qor_inet_ntoprefix(AF_INET6, bytes, value);
    } else if (inet_pton(AF_INET, copy, bytes) == 1) {
        *is_ipv6 = 0;
        (void)qor_inet_ntoprefix(AF_INET, bytes, value);
    } else {
        return -1;
    }
    const int max_len = *is_ipv6 ? 128 : 32;
    if (slash == nullptr) {
        *prefix_len = max_len;
        return 0;
    }
    int len = parse_prefix_digits(slash + 1);  // an empty part counts as 0
    if (len < 0 || len > max_len)
        return -1;
    *prefix_len = len;
    if (mask) {
        if (*is_ipv6 && len >= 64) {
            value->low = keep_top_bits(value->low, len - 64);
        } else {
            value->low = 0;
            value->high = keep_top_bits(value->high, len);
        }
    }
    return 0;
}

int qor_inx_addr_from_str(qor_inx_addr *out, const char *text) {
    if (out == nullptr)
        return -1;
    qor_inet_prefix value{};
    int len = 0;
    int v6 = 0;
    if (qor_inx_parse_prefix(text, &value, &len, &v6, 0) != 0) {
        QOR_DEBUG("can't get prefix from address(%s)\n", text != nullptr ? text : "");
        return -1;
    }
    memset(out->bytes, 0, sizeof out->bytes);
    if (v6) {
        (void)qor_inet_prefixton(AF_INET6, &value, out->bytes, sizeof out->bytes);
    } else if (value.high != 0) {
        out->bytes[10] = 0xFF;
        out->bytes[11] = 0xFF;
        (void)qor_inet_prefixton(AF_INET, &value, out->bytes + 12, 4);
    }
    return 0;
}

// The slash is overwritten for a moment and then put back, so text must be writable and not read
// by another thread meanwhile.
int qor_inet6_parse_prefix(char *text, uint8_t out[16], uint8_t *prefix_len) {
    if (text == nullptr || out == nullptr || prefix_len == nullptr)
        return -1;
    char *slash = strchr(text, '/');
    if (slash == nullptr) {
        if (inet_pton(AF_INET6, text, out) != 1)
            return -1;
        *prefix_len = 128;
        return 0;
    }
    *slash = '\0';
    int ok = inet_pton(AF_INET6, text, out);
    *slash = '/';
    // Unlike in qor_inx_parse_prefix, nothing after the slash is an error here.
    int len = slash[1] != '\0' ? parse_prefix_digits(slash + 1) : -1;
    if (ok != 1 || len < 0 || len > 128)
        return -1;
    *prefix_len = static_cast<uint8_t>(len);
    return 0;
}

// The checksum field must be zero while the sum is computed. Over data that already carries a
// correct checksum the result is 0.
uint16_t qor_inet_checksum(const void *data, size_t len) {
    return fold(sum_bytes(static_cast<const uint8_t *>(data), len, 0));
}

uint16_t qor_inet_icmp_checksum(const void *ip_header, const void *icmp) {
    const auto *ip = static_cast<const uint8_t *>(ip_header);
    // The low half of the first byte counts 32-bit words: 0x45 means 20 bytes. With a total length
    // of 84, the sum covers 64 bytes, which must be readable at icmp.
    size_t header_len = static_cast<size_t>(ip[0] & 0x0F) * 4;
    size_t total = load_be16(ip + 2);
    size_t len = total > header_len ? total - header_len : 0;  // no underflow on a bad header
    return qor_inet_checksum(icmp, len);
}

uint16_t qor_inet_l4_checksum(const void *ip_header, int family, const void *l4, uint8_t protocol) {
    const auto *ip = static_cast<const uint8_t *>(ip_header);
    const auto *msg = static_cast<const uint8_t *>(l4);
    uint64_t sum = 0;
    size_t len = 0;
    if (family == AF_INET) {
        size_t header_len = static_cast<size_t>(ip[0] & 0x0F) * 4;
        size_t total = load_be16(ip + 2);
        len = total > header_len ? total - header_len : 0;
        // These 8 bytes are the source and destination addresses, the start of the pseudo-header
        // that TCP and UDP include in their sums.
        sum = sum_bytes(ip + 12, 8, 0);
    } else {
        // Extension headers may lie between the IPv6 header and l4, so both pointers must be in
        // the same packet buffer. With a payload length of 100 and l4 at offset 48, the length is
        // 140 - 48 = 92.
        size_t distance = static_cast<size_t>(msg - ip);
        size_t end = static_cast<size_t>(load_be16(ip + 4)) + 40;
        len = end > distance ? end - distance : 0;
        sum = sum_bytes(ip + 8, 32, 0);
    }
    sum += protocol;
    sum += len;
    return fold(sum_bytes(msg, len, sum));
}

uint16_t qor_inet_tcp_checksum(const void *ip_header, int family, const void *tcp) {
    return qor_inet_l4_checksum(ip_header, family, tcp, IPPROTO_TCP);
}

uint16_t qor_inet_udp_checksum(const void *ip_header, int family, const void *udp) {
    uint16_t sum = qor_inet_l4_checksum(ip_header, family, udp, IPPROTO_UDP);
    return sum == 0 ? 0xFFFF : sum;  // 0 means "no checksum" in UDP
}

uint16_t qor_inet_icmpv6_checksum(const void *ip6_header, const void *icmp6) {
    return qor_inet_l4_checksum(ip6_header, AF_INET6, icmp6, IPPROTO_ICMPV6);
}

// Kinds 0 and 1 are single bytes. Other kinds carry a length byte that counts the whole option,
// and the caller must make sure it can be read.
int qor_inet_tcp_opt_len(const uint8_t *option) {
    return option[0] == 0 || option[0] == 1 ? 1 : option[1];
}

// A kind that isn't present also returns 0, with *option null; -1 means a malformed header. The
// match looks at the kind byte alone, so the caller must check the length of the option it gets.
int qor_inet_tcp_find_option(const uint8_t *tcp_header, uint8_t kind, const uint8_t **option) {
    if (tcp_header == nullptr || option == nullptr)
        return -1;
    *option = nullptr;
    // The high half of byte 12 counts 32-bit words: a value of 8 gives 32, so the options fill
    // bytes 20 to 31.
    int data_offset = (tcp_header[12] >> 4) * 4;
    if (data_offset < 20)
        return -1;
    const int end = data_offset;
    int pos = 20;
    while (pos < end) {
        const uint8_t *opt = tcp_header + pos;
        if (opt[0] == kind) {
            *option = opt;
            return 0;
        }
        // The length byte must lie inside the options before it is read.
        if (opt[0] > 1 && pos + 1 >= end)
            return -1;
        int len = qor_inet_tcp_opt_len(opt);
        // A length of 0 would keep pos in place and the loop would not end.
        if (len < 1)
            return -1;
        pos += len;
    }
    return pos == end ? 0 : -1;
}

// Stores IPv4 in addrs[0] in mapped form and IPv6 in addrs[1]; if a family appears several times,
// the last address stays. The value passed in *family takes part in the result, so it must be set
// beforehand: starting from -1, IPv4 alone gives 0, IPv6 alone 1, and both 2. Returns 1 on success
// and 0 on failure.
int qor_get_ip_by_host(const char *host, qor_inx_addr addrs[2], int *family, const char *service) {
    if (host == nullptr || addrs == nullptr || family == nullptr)
        return 0;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo would list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    int rc = getaddrinfo(host, service, &hints, &list);
    if (rc != 0) {
        QOR_INFO("qor_get_ip_by_host() getaddrinfo failed with error code (%d)!\n", rc);
        return 0;
    }
    for (addrinfo *ai = list; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            const auto *sin = reinterpret_cast<const sockaddr_in *>(ai->ai_addr);
            memset(addrs[0].bytes, 0, 10);
            addrs[0].bytes[10] = 0xFF;
            addrs[0].bytes[11] = 0xFF;
            memcpy(addrs[0].bytes + 12, &sin->sin_addr, 4);
            *family = (*family == 1 || *family == 2) ? 2 : 0;
        } else if (ai->ai_family == AF_INET6 && ai->ai_addrlen >= sizeof(sockaddr_in6)) {
            const auto *sin6 = reinterpret_cast<const sockaddr_in6 *>(ai->ai_addr);
            memcpy(addrs[1].bytes, &sin6->sin6_addr, 16);
            *family = (*family == 0 || *family == 2) ? 2 : 1;
        }
    }
    freeaddrinfo(list);
    return 1;
}
