// IPv4 and IPv6 address and packet helpers: conversions between network-order
// addresses, a 128-bit host-order value and text; address/prefix parsing; the
// Internet checksums (RFC 1071) of ICMP, ICMPv6, TCP and UDP with their
// pseudo-headers; TCP option lookup; host name resolution.
//
// The checksum helpers take the lengths from the IP header they are given;
// the caller must have checked that the packet holds that many bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// 16 bytes in network order; IPv4 is held IPv4-mapped (::ffff:a.b.c.d).
struct qor_inx_addr {
    uint8_t bytes[16];
};

// 128-bit host-order value; IPv4 sits in the top 32 bits of high.
struct qor_inet_prefix {
    uint64_t high;
    uint64_t low;
};

constexpr size_t QOR_INET_ADDRSTRLEN = 46;

[[nodiscard]] int qor_inet_ntoprefix(int family, const void *addr, qor_inet_prefix *out);
// out must hold out_size bytes: 4 for AF_INET, 16 for AF_INET6.
[[nodiscard]] int qor_inet_prefixton(int family, const qor_inet_prefix *prefix, void *out, size_t out_size);
// Flag 0: IPv4-mapped addresses go to the top of high; otherwise to the low 32 bits of low.
void qor_inx_to_prefix(const qor_inx_addr *addr, qor_inet_prefix *out, int low_placement);
// out must hold at least QOR_INET_ADDRSTRLEN bytes.
[[nodiscard]] int qor_inet_prefix_to_str(int family, const qor_inet_prefix *prefix, char *out,
                                         size_t out_size);

// "addr" or "addr/len"; with mask set the host bits beyond len are cleared.
[[nodiscard]] int qor_inx_parse_prefix(const char *text, qor_inet_prefix *value, int *prefix_len,
                                       int *is_ipv6, int mask);
[[nodiscard]] int qor_inx_addr_from_str(qor_inx_addr *out, const char *text);
// IPv6 "addr" or "addr/len" (len 0..128); text is restored on return.
[[nodiscard]] int qor_inet6_parse_prefix(char *text, uint8_t out[16], uint8_t *prefix_len);

// RFC 1071 checksum of len bytes, in network order, ready to store.
uint16_t qor_inet_checksum(const void *data, size_t len);
uint16_t qor_inet_icmp_checksum(const void *ip_header, const void *icmp);
uint16_t qor_inet_l4_checksum(const void *ip_header, int family, const void *l4, uint8_t protocol);
uint16_t qor_inet_tcp_checksum(const void *ip_header, int family, const void *tcp);
uint16_t qor_inet_udp_checksum(const void *ip_header, int family, const void *udp);
uint16_t qor_inet_icmpv6_checksum(const void *ip6_header, const void *icmp6);

int qor_inet_tcp_opt_len(const uint8_t *option);
// 0 with *option at the option, 0 with null when absent, -1 for malformed options.
[[nodiscard]] int qor_inet_tcp_find_option(const uint8_t *tcp_header, uint8_t kind, const uint8_t **option);

// addrs[0] receives the IPv4 (mapped) address, addrs[1] the IPv6 one; *family
// ends 0 (IPv4 only), 1 (IPv6 only) or 2 (both) when preset to another value.
int qor_get_ip_by_host(const char *host, qor_inx_addr addrs[2], int *family, const char *service);
