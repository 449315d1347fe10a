// Keep-alive and acknowledgement echo packets, and their recognisers.
#include "qor_keepalive.h"

#include <cstring>

#include "qor_debug.h"
#include "qor_inet.h"
#include "qor_linux.h"

namespace {

// Builds ICMP echo requests that carry keep-alives or acknowledgements, and recognises keep-alives
// and notices among received packets. The constructors zero the buffer, raise the caller's
// counter, fill in headers and payload, and compute checksums last. The recognisers compare the
// first 16 payload bytes with fixed tags. They return 1 only for a keep-alive; a notice is
// reported through *type with a return value of 0, and *type is untouched when nothing matches, so
// the caller should set it beforehand.
constexpr size_t kTagLen = 16;

const uint8_t kKeepAlive[QOR_KEEPALIVE_PAYLOAD_LEN] = {
    'm',  'o',  'n',  'i',  't',  'o',  'r',  0,    0,    'q',  'o',  'r',  ' ',  'h',
    'a',  ' ',  0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B,
    0x3C, 0x3D, 0x3E, 0x3F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29,
    0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
};
const uint8_t kTypeOneTag[kTagLen] = {'q', 'o', 'r', ' ', 'n', 'o', 't', 'i',
                                      'c', 'e', ' ', 't', 'y', 'p', 'e', '1'};
const char kFiller[] = "HGFEDCBA";
const char kLifetimeWord[] = "emitefil";
const char kInactivityWord[] = "ivitcani";
const char kAdminWord[] = "golnimda";

// An 8-byte word followed by "HGFEDCBA" (16 bytes: the tag of a notice, or the start of an ack).
bool has_word(const uint8_t *payload, const char *word) {
    // Reads 16 bytes, so callers must have checked that many are present.
    return memcmp(payload, word, 8) == 0 && memcmp(payload + 8, kFiller, 8) == 0;
}

void put_ack(uint8_t *payload, const char *word) {
    memcpy(payload, word, 8);
    // The word and six fillers make 7 * 8 = 56 bytes.
    for (int i = 1; i < 7; ++i)
        memcpy(payload + 8 * i, kFiller, 8);
}

void put_payload(uint8_t *payload, int type) {
    switch (type) {
        case QOR_KA_LIFETIME_ACK:
            QOR_DEBUG("Construct lifetime ack packet\n");
            put_ack(payload, kLifetimeWord);
            return;
        case QOR_KA_INACTIVITY_ACK:
            QOR_DEBUG("Construct inactivity ack packet\n");
            put_ack(payload, kInactivityWord);
            return;
        case QOR_KA_KEEPALIVE:
            break;
        // An unknown type is logged but still gets the keep-alive payload, so the packet is
        // complete either way.
        default:
            QOR_ERROR("Unknown payload type %d\n", type);
            break;
    }
    memcpy(payload, kKeepAlive, sizeof kKeepAlive);
}

void put_be16(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// Echo identifier (or IPv4 identification) from a clock reading and two address bytes.
void put_clock_id(uint8_t *p, const uint8_t *addr_bytes) {
    const uint64_t clock = qor_get_time_hundredths();
    p[0] = static_cast<uint8_t>(clock) ^ addr_bytes[0];
    p[1] = static_cast<uint8_t>(clock >> 8) ^ addr_bytes[1];
}

}  // namespace

int qor_ipsec_construct_keep_alive_packet(uint8_t *buf, uint32_t *pkt_len, uint64_t *counter, uint32_t src,
                                          uint32_t dst, uint32_t buf_size, int type) {
    if (buf == nullptr || pkt_len == nullptr || counter == nullptr)
        return -1;
    *pkt_len = QOR_KEEPALIVE_PACKET_LEN;
    // The needed length has already been stored, so a caller whose buffer is too small can read it
    // from *pkt_len. The counter has not moved yet.
    if (buf_size < QOR_KEEPALIVE_PACKET_LEN) {
        QOR_ERROR("buf len too small: %u %u\n", QOR_KEEPALIVE_PACKET_LEN, buf_size);
        return -1;
    }
    const uint64_t seq = ++*counter;
    memset(buf, 0, QOR_KEEPALIVE_PACKET_LEN);
    buf[0] = 0x45;
    put_be16(buf + 2, QOR_KEEPALIVE_PACKET_LEN);
    memcpy(buf + 12, &src, 4);
    memcpy(buf + 16, &dst, 4);
    // Reads the destination address back from the packet, so it must follow the copy above. The
    // clock is read again for the echo identifier, so the two values can differ.
    put_clock_id(buf + 4, buf + 16);
    buf[6] = 0x40;
    buf[8] = 64;
    buf[9] = 1;
    buf[20] = 8;
    put_clock_id(buf + 24, buf + 16);
    // The packet carries the low 16 bits of the counter: 65535 is followed by 0, while the
    // caller's 64-bit value goes on rising.
    put_be16(buf + 26, static_cast<uint32_t>(seq & 0xFFFF));
    put_payload(buf + 28, type);

    // Both checksum fields are still zero from the memset, as the calculation requires, and the
    // bytes they cover must not change afterwards.
    const uint16_t header_sum = qor_inet_checksum(buf, 20);
    memcpy(buf + 10, &header_sum, 2);
    const uint16_t icmp_sum = qor_inet_icmp_checksum(buf, buf + 20);
    memcpy(buf + 22, &icmp_sum, 2);
    return 0;
}

int qor_ipsec_construct_keep_alive_packetv6(uint8_t *buf, uint32_t *pkt_len, uint64_t *counter,
                                            const uint8_t src[16], const uint8_t dst[16], uint32_t buf_size,
                                            int type) {
    if (buf == nullptr || pkt_len == nullptr || counter == nullptr || src == nullptr || dst == nullptr)
        return -1;
    *pkt_len = QOR_KEEPALIVE_PACKET_LEN_V6;
    if (buf_size < QOR_KEEPALIVE_PACKET_LEN_V6) {
        QOR_ERROR("buf len too small: %u %u\n", QOR_KEEPALIVE_PACKET_LEN_V6, buf_size);
        return -1;
    }
    const uint64_t seq = ++*counter;
    memset(buf, 0, QOR_KEEPALIVE_PACKET_LEN_V6);
    buf[0] = 0x60;
    // The IPv6 length field counts only what follows the 40-byte fixed header.
    put_be16(buf + 4, QOR_KEEPALIVE_PACKET_LEN_V6 - 40);
    buf[6] = 58;
    buf[7] = 128;
    memcpy(buf + 8, src, 16);
    memcpy(buf + 24, dst, 16);
    buf[40] = 128;
    // Offset 36 is byte 12 of the destination address, which starts at 24.
    put_clock_id(buf + 44, buf + 36);
    put_be16(buf + 46, static_cast<uint32_t>(seq & 0xFFFF));
    put_payload(buf + 48, type);

    // The ICMPv6 checksum also covers the IPv6 addresses, so they have to be in place by now. The
    // IPv6 header has no checksum of its own.
    const uint16_t sum = qor_inet_icmpv6_checksum(buf, buf + 40);
    memcpy(buf + 42, &sum, 2);
    return 0;
}

int qor_ipsec_keep_alive_intercept(const uint8_t *pkt, uint32_t pkt_len, uint32_t our_addr, int *type) {
    if (pkt == nullptr || type == nullptr || pkt_len < 20)
        return 0;
    // The address is compared as raw bytes, so our_addr must be in network order.
    if (pkt[9] != 1 || memcmp(pkt + 16, &our_addr, 4) != 0)
        return 0;
    // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20, and such a packet needs at
    // least 20 + 8 + 16 = 44 bytes. Options make the header longer and move the payload along.
    const uint32_t header_len = static_cast<uint32_t>(pkt[0] & 0x0F) * 4;
    if (header_len < 20 || header_len + 8 + kTagLen > pkt_len) {
        QOR_DEBUG("keep-alive intercept: ICMP packet too short, length %u, header %u\n", pkt_len, header_len);
        return 0;
    }
    const uint8_t *payload = pkt + header_len + 8;
    if (memcmp(payload, kKeepAlive, kTagLen) == 0)
        return 1;
    if (memcmp(payload, kTypeOneTag, kTagLen) == 0) {
        *type = QOR_KA_TAG;
    } else if (has_word(payload, kLifetimeWord)) {
        QOR_DEBUG("Received lifetime expire notify payload.\n");
        *type = QOR_KA_LIFETIME_NOTIFY;
    } else if (has_word(payload, kInactivityWord)) {
        QOR_DEBUG("Received inactivity notify payload.\n");
        *type = QOR_KA_INACTIVITY_NOTIFY;
    } else if (has_word(payload, kAdminWord)) {
        QOR_DEBUG("Received admin logout notify payload.\n");
        *type = QOR_KA_ADMIN_LOGOUT;
    }
    return 0;
}

int qor_ipsec_keep_alive_interceptv6(const uint8_t *pkt, uint32_t pkt_len, const uint8_t our_addr[16],
                                     int *type) {
    if (pkt == nullptr || our_addr == nullptr || type == nullptr || pkt_len < 40)
        return 0;
    if (pkt[6] != 58 || memcmp(pkt + 24, our_addr, 16) != 0)
        return 0;
    // The ICMPv6 header is expected right behind the fixed header; a packet with extension headers
    // has another value in byte 6 and was passed over above.
    if (pkt_len < 48 + kTagLen) {
        QOR_DEBUG("keep-alive intercept: ICMPv6 packet too short, length %u\n", pkt_len);
        return 0;
    }
    const uint8_t *payload = pkt + 48;
    if (memcmp(payload, kKeepAlive, kTagLen) == 0)
        return 1;
    // The four tags differ in their first byte, so at most one of these tests matches and their
    // order is free. Lifetime and inactivity notices have separate IPv6 types, while the other two
    // share the IPv4 ones.
    if (has_word(payload, kLifetimeWord))
        *type = QOR_KA_LIFETIME_NOTIFY_V6;
    if (has_word(payload, kInactivityWord))
        *type = QOR_KA_INACTIVITY_NOTIFY_V6;
    if (has_word(payload, kAdminWord))
        *type = QOR_KA_ADMIN_LOGOUT;
    if (memcmp(payload, kTypeOneTag, kTagLen) == 0)
        *type = QOR_KA_TAG;
    return 0;
}
