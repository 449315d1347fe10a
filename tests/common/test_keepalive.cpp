// Keep-alive and acknowledgement packets for IPv4 and IPv6, and their recognisers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>

#include "qor_debug.h"
#include "qor_keepalive.h"

namespace {

// Kept in network order, so the memory can be compared directly with the address bytes of a
// packet.
const uint32_t kSrc = htonl(0x0A000001);  // 10.0.0.1
const uint32_t kDst = htonl(0xC0000201);  // 192.0.2.1

// Independent RFC 1071 sum (not folded into a checksum): all ones means the stored checksum is right.
uint32_t ones_sum(const uint8_t *p, size_t n, uint32_t sum = 0) {
    for (size_t i = 0; i + 1 < n; i += 2)
        sum += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
    // A last odd byte counts as the high half of a word whose low half is zero.
    if (n % 2)
        sum += static_cast<uint32_t>(p[n - 1] << 8);
    // One fold may carry again: 0x1FFFF becomes 0x10000 and then 1, so it repeats until 16 bits
    // are left.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return sum;
}

// Builds a packet of the given payload type from kSrc. The counter starts at 0 on each call, so
// packets of one type and destination do not differ by sequence number.
std::vector<uint8_t> v4_packet(int type, uint32_t dst = kDst) {
    std::vector<uint8_t> buf(QOR_KEEPALIVE_PACKET_LEN);
    uint32_t len = 0;
    uint64_t counter = 0;
    EXPECT_EQ(qor_ipsec_construct_keep_alive_packet(buf.data(), &len, &counter, kSrc, dst, buf.size(), type),
              0);
    return buf;
}

// ASSERT_EQ returns from the enclosing function, which must be void, so the address is delivered
// through out.
void v6_addr(const char *text, uint8_t out[16]) {
    ASSERT_EQ(inet_pton(AF_INET6, text, out), 1);
}

}  // namespace

TEST(KeepAlive, BuildsIpv4Packet) {
    uint8_t buf[100];
    uint32_t len = 0;
    // Chosen to cross 16 bits: the counter is raised before use, becoming 0x10000, while the
    // packet's sequence field holds just the low half, 0.
    uint64_t counter = 0xFFFF;
    ASSERT_EQ(qor_ipsec_construct_keep_alive_packet(buf, &len, &counter, kSrc, kDst, sizeof buf, 0), 0);
    // 20 bytes of IPv4 header, 8 of ICMP header and 56 of payload.
    EXPECT_EQ(len, 84u);
    EXPECT_EQ(counter, 0x10000u);
    const uint8_t fixed[] = {0x45, 0, 0, 84};
    EXPECT_EQ(memcmp(buf, fixed, 4), 0);
    // The don't-fragment flag, followed by a time to live of 64 and protocol 1, ICMP.
    EXPECT_EQ(buf[6], 0x40);
    EXPECT_EQ(buf[8], 64);
    EXPECT_EQ(buf[9], 1);
    EXPECT_EQ(memcmp(buf + 12, &kSrc, 4), 0);
    EXPECT_EQ(memcmp(buf + 16, &kDst, 4), 0);
    EXPECT_EQ(buf[20], 8);
    EXPECT_EQ(buf[26], 0);  // sequence: low 16 bits of 0x10000
    EXPECT_EQ(buf[27], 0);
    EXPECT_EQ(memcmp(buf + 28, "monitor\0\0qor ha ", 16), 0);
    EXPECT_EQ(buf[28 + 16], 0x30);
    EXPECT_EQ(buf[28 + 55], 0x17);
    // The two checksums cover separate ranges: the 20-byte IP header, then the 64 bytes of the
    // ICMP message.
    EXPECT_EQ(ones_sum(buf, 20), 0xFFFFu);
    EXPECT_EQ(ones_sum(buf + 20, 64), 0xFFFFu);

    // One byte too small. The build must fail without raising the counter, so that no sequence
    // number is used up.
    uint8_t small[83];
    testing::internal::CaptureStderr();
    EXPECT_EQ(qor_ipsec_construct_keep_alive_packet(small, &len, &counter, kSrc, kDst, sizeof small, 0), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("buf len too small: 84 83\n"), std::string::npos);
    EXPECT_EQ(len, 84u);
    EXPECT_EQ(counter, 0x10000u);
}

TEST(KeepAlive, BuildsIpv6Packet) {
    uint8_t src[16];
    uint8_t dst[16];
    v6_addr("2001:db8::1", src);
    v6_addr("2001:db8::2", dst);
    uint8_t buf[104];
    uint32_t len = 0;
    uint64_t counter = 6;
    ASSERT_EQ(qor_ipsec_construct_keep_alive_packetv6(buf, &len, &counter, src, dst, sizeof buf, 0), 0);
    EXPECT_EQ(len, 104u);
    // Payload length 64 is the 8-byte ICMPv6 header plus 56 bytes of data; the IPv6 header's own
    // 40 are not counted. Next header is 58 and the hop limit 128.
    const uint8_t fixed[] = {0x60, 0, 0, 0, 0, 64, 58, 128};
    EXPECT_EQ(memcmp(buf, fixed, sizeof fixed), 0);
    EXPECT_EQ(memcmp(buf + 8, src, 16), 0);
    EXPECT_EQ(memcmp(buf + 24, dst, 16), 0);
    EXPECT_EQ(buf[40], 128);
    // The counter was 6 and is raised first, so the low sequence byte is 7.
    EXPECT_EQ(buf[47], 7);
    EXPECT_EQ(memcmp(buf + 48, "monitor", 8), 0);
    // ICMPv6 checksum: pseudo-header of both addresses, length 64 and next header 58.
    uint32_t pseudo = ones_sum(buf + 8, 32) + 64 + 58;
    EXPECT_EQ(ones_sum(buf + 40, 64, pseudo), 0xFFFFu);
    EXPECT_EQ(qor_ipsec_construct_keep_alive_packetv6(buf, &len, &counter, src, dst, 103, 0), -1);
    EXPECT_EQ(counter, 7u);
}

TEST(KeepAlive, PayloadTypes) {
    const int32_t level = g_qor_log_level.exchange(QOR_LOG_DEBUG);
    // An unknown type is not an error: 9 is logged, and the packet is still built with the normal
    // keep-alive payload.
    const struct {
        int type;
        const char *start;
        const char *log;
    } cases[] = {
        {4, "emitefilHGFEDCBA", "Construct lifetime ack packet\n"},
        {6, "ivitcaniHGFEDCBA", "Construct inactivity ack packet\n"},
        {9, "monitor", "Unknown payload type 9\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        // The log line is written while the packet is built, so capturing has to start before
        // that.
        testing::internal::CaptureStderr();
        std::vector<uint8_t> pkt = v4_packet(c.type);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.log), std::string::npos);
        EXPECT_EQ(memcmp(pkt.data() + 28, c.start, strlen(c.start)), 0);
        if (c.type != 9) {
            // The acknowledgements also end with this 8-byte tag: 48 + 8 reaches the payload's
            // full 56 bytes.
            EXPECT_EQ(memcmp(pkt.data() + 28 + 48, "HGFEDCBA", 8), 0);
        }
        EXPECT_EQ(ones_sum(pkt.data() + 20, 64), 0xFFFFu);
    }
    g_qor_log_level = level;
}

TEST(KeepAlive, RecognisesIpv4) {
    // The return value and the type are separate answers: 1 marks a keep-alive answer and leaves
    // type alone, while a notice returns 0 and sets type. An unknown payload returns 0 with type
    // still -1.
    const struct {
        const char *what;
        const char *payload;  // 16 bytes, null: keep the built keep-alive
        uint8_t icmp_type;
        int result;
        int type;
    } cases[] = {
        {"keep-alive answer (reply)", nullptr, 0, 1, -1},
        {"keep-alive answer (request)", nullptr, 8, 1, -1},
        {"lifetime notice", "emitefilHGFEDCBA", 0, 0, 2},
        {"inactivity notice", "ivitcaniHGFEDCBA", 0, 0, 5},
        {"admin logout", "golnimdaHGFEDCBA", 0, 0, 8},
        {"near miss of the type-1 tag", "qor noticetype1", 0, 0, -1},
        {"unknown payload", "somethingelse!!!", 0, 0, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> pkt = v4_packet(0);
        // The packet is edited after its checksum was stored, and the checksum is not renewed. The
        // recogniser is expected to match regardless.
        pkt[20] = c.icmp_type;
        if (c.payload != nullptr)
            memcpy(pkt.data() + 28, c.payload, 16);
        int type = -1;
        EXPECT_EQ(qor_ipsec_keep_alive_intercept(pkt.data(), pkt.size(), kDst, &type), c.result);
        EXPECT_EQ(type, c.type);
    }
    // The type-1 tag is the system's own fixed value.
    std::vector<uint8_t> pkt = v4_packet(0);
    // Differs from the near miss above by a single space, so the whole tag has to match.
    memcpy(pkt.data() + 28, "qor notice type1", 16);
    int type = -1;
    EXPECT_EQ(qor_ipsec_keep_alive_intercept(pkt.data(), pkt.size(), kDst, &type), 0);
    EXPECT_EQ(type, 1);

    // Another destination, another protocol, or too few bytes: 0 and no type.
    type = -1;
    // The packet is addressed to kDst, so asking about kSrc must find nothing, although the
    // payload is a valid notice.
    EXPECT_EQ(qor_ipsec_keep_alive_intercept(pkt.data(), pkt.size(), kSrc, &type), 0);
    pkt = v4_packet(0);
    pkt[9] = 17;
    EXPECT_EQ(qor_ipsec_keep_alive_intercept(pkt.data(), pkt.size(), kDst, &type), 0);
    pkt = v4_packet(0);
    // The 16-byte tag ends at 20 + 8 + 16 = 44, so 43 is the longest length that must still be
    // refused; 0 and 19 do not even hold the IP header.
    for (size_t n : {0u, 19u, 43u}) {
        std::vector<uint8_t> cut(pkt.begin(), pkt.begin() + n);  // exact size, so ASan sees an over-read
        EXPECT_EQ(qor_ipsec_keep_alive_intercept(cut.data(), cut.size(), kDst, &type), 0) << n;
    }
    // The tag would start at 60 + 8 = 68 and end at 84, one byte beyond the 83 kept below.
    pkt[0] = 0x4F;  // a 60-byte header leaves 24 bytes: the payload tag would lie beyond the packet
    std::vector<uint8_t> cut(pkt.begin(), pkt.begin() + 83);
    EXPECT_EQ(qor_ipsec_keep_alive_intercept(cut.data(), cut.size(), kDst, &type), 0);
    pkt[0] = 0x41;  // a header length below 20
    EXPECT_EQ(qor_ipsec_keep_alive_intercept(pkt.data(), pkt.size(), kDst, &type), 0);
    // type was reset before the first of these rejections, so this one check covers them all.
    EXPECT_EQ(type, -1);
}

TEST(KeepAlive, RecognisesIpv6) {
    uint8_t us[16];
    uint8_t gw[16];
    v6_addr("2001:db8::10", us);
    v6_addr("2001:db8::1", gw);
    // The lifetime and inactivity notices have their own numbers here, 3 and 7, where IPv4 gives 2
    // and 5. The other two types are the same for both families.
    const struct {
        const char *payload;
        int result;
        int type;
    } cases[] = {
        {nullptr, 1, -1},           {"emitefilHGFEDCBA", 0, 3}, {"ivitcaniHGFEDCBA", 0, 7},
        {"golnimdaHGFEDCBA", 0, 8}, {"qor notice type1", 0, 1}, {"somethingelse!!!", 0, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.payload != nullptr ? c.payload : "keep-alive");
        std::vector<uint8_t> pkt(104);
        uint32_t len = 0;
        uint64_t counter = 0;
        // Built from the gateway to us, since the recogniser compares the packet's destination
        // with the address it is given.
        ASSERT_EQ(qor_ipsec_construct_keep_alive_packetv6(pkt.data(), &len, &counter, gw, us, 104, 0), 0);
        if (c.payload != nullptr)
            memcpy(pkt.data() + 48, c.payload, 16);
        int type = -1;
        EXPECT_EQ(qor_ipsec_keep_alive_interceptv6(pkt.data(), pkt.size(), us, &type), c.result);
        EXPECT_EQ(type, c.type);
        // With the gateway as the expected destination nothing matches, and type must keep the
        // value from the call before.
        EXPECT_EQ(qor_ipsec_keep_alive_interceptv6(pkt.data(), pkt.size(), gw, &type), 0);
        // One byte short of 40 + 8 + 16 = 64, where the tag ends. The vector has that exact size,
        // so reading further would leave its storage.
        std::vector<uint8_t> cut(pkt.begin(), pkt.begin() + 63);
        EXPECT_EQ(qor_ipsec_keep_alive_interceptv6(cut.data(), cut.size(), us, &type), 0);
        EXPECT_EQ(type, c.type);
    }
}
