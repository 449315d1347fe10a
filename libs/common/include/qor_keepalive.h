// Tunnel keep-alive packets: ICMP / ICMPv6 echo requests that carry the
// keep-alive payload or an acknowledgement of a gateway notice, built as whole
// IPv4 or IPv6 packets ready for ESP, and recognisers for packets coming out of
// the tunnel (the answer to our keep-alive, or a gateway notice). No state;
// the caller keeps the packet counter.
#pragma once

#include <cstdint>

constexpr uint32_t QOR_KEEPALIVE_PAYLOAD_LEN = 56;
constexpr uint32_t QOR_KEEPALIVE_PACKET_LEN = 84;
constexpr uint32_t QOR_KEEPALIVE_PACKET_LEN_V6 = 104;

// Payload types a builder takes and a recogniser reports.
enum qor_keepalive_type {
    QOR_KA_KEEPALIVE = 0,
    QOR_KA_TAG = 1,
    QOR_KA_LIFETIME_NOTIFY = 2,
    QOR_KA_LIFETIME_NOTIFY_V6 = 3,
    QOR_KA_LIFETIME_ACK = 4,
    QOR_KA_INACTIVITY_NOTIFY = 5,
    QOR_KA_INACTIVITY_ACK = 6,
    QOR_KA_INACTIVITY_NOTIFY_V6 = 7,
    QOR_KA_ADMIN_LOGOUT = 8,
};

// Addresses are in network order, copied as they are. *pkt_len is set first;
// -1 when buf_size is below the packet length (the counter is then unchanged).
[[nodiscard]] int qor_ipsec_construct_keep_alive_packet(uint8_t *buf, uint32_t *pkt_len, uint64_t *counter,
                                                        uint32_t src, uint32_t dst, uint32_t buf_size,
                                                        int type);
[[nodiscard]] int qor_ipsec_construct_keep_alive_packetv6(uint8_t *buf, uint32_t *pkt_len, uint64_t *counter,
                                                          const uint8_t src[16], const uint8_t dst[16],
                                                          uint32_t buf_size, int type);
// 1 when the pkt_len-byte packet answers our own keep-alive, else 0; *type is
// written only when a notice is recognised.
int qor_ipsec_keep_alive_intercept(const uint8_t *pkt, uint32_t pkt_len, uint32_t our_addr, int *type);
int qor_ipsec_keep_alive_interceptv6(const uint8_t *pkt, uint32_t pkt_len, const uint8_t our_addr[16],
                                     int *type);
