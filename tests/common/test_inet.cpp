// Address conversions, prefix parsing, checksums and TCP options.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "qor_debug.h"
#include "qor_inet.h"

namespace {

// Formats the 16 bytes as IPv6 whatever they hold, so an IPv4 address shows up in its ::ffff:
// mapped form.
std::string mapped_text(const qor_inx_addr &a) {
    char text[INET6_ADDRSTRLEN];
    return inet_ntop(AF_INET6, a.bytes, text, sizeof text) != nullptr ? text : "?";
}

uint16_t host16(uint16_t network) {
    return ntohs(network);
}

}  // namespace

// RFC 1071 section 3's example: the sum of 00 01 f2 03 f4 f5 f6 f7 is ddf2, so the checksum is 220d.
TEST(InetChecksum, Rfc1071Example) {
    const uint8_t data[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    // The result is in network byte order, so its bytes are checked in memory order and the test
    // holds on either endianness.
    uint16_t sum = qor_inet_checksum(data, sizeof data);
    const auto *b = reinterpret_cast<const uint8_t *>(&sum);
    EXPECT_EQ(b[0], 0x22);
    EXPECT_EQ(b[1], 0x0d);
    // An odd length pads with a zero byte: 01 (00) sums to 0100.
    const uint8_t odd[] = {0x01};
    EXPECT_EQ(host16(qor_inet_checksum(odd, 1)), 0xFEFF);
}

TEST(InetChecksum, IcmpAndL4VerifyToZero) {
    // IPv4 header (20 bytes) + 12-byte message; total length 32.
    uint8_t pkt[32] = {0x45, 0, 0, 32, 0, 0, 0, 0, 64, 6, 0, 0, 10, 0, 0, 1, 10, 0, 0, 2};
    for (int i = 20; i < 32; ++i)
        pkt[i] = static_cast<uint8_t>(i * 7);
    // The checksum field, at offset 2 of the ICMP message, must be zero while the sum is computed;
    // otherwise its old content would be counted.
    pkt[22] = pkt[23] = 0;
    // The message length comes from the IP header: total length 32 minus a 20-byte header leaves
    // 12 bytes to sum.
    uint16_t icmp = qor_inet_icmp_checksum(pkt, pkt + 20);
    // Copied without a byte swap, because the value is already in network order.
    memcpy(pkt + 22, &icmp, 2);
    EXPECT_EQ(qor_inet_icmp_checksum(pkt, pkt + 20), 0);  // a stored checksum makes the sum all ones

    // A TCP-style checksum at offset 16 of the transport message, IPv4 and IPv6 pseudo-headers.
    uint8_t tcp4[40] = {0x45, 0, 0, 40, 0, 0, 0, 0, 64, 6, 0, 0, 192, 168, 1, 1, 192, 168, 1, 2};
    for (int i = 20; i < 40; ++i)
        tcp4[i] = static_cast<uint8_t>(0xA0 + i);
    // Offset 16 of the TCP header is byte 20 + 16 = 36 of the packet.
    tcp4[36] = tcp4[37] = 0;
    uint16_t sum = qor_inet_tcp_checksum(tcp4, AF_INET, tcp4 + 20);
    memcpy(tcp4 + 36, &sum, 2);
    EXPECT_EQ(qor_inet_tcp_checksum(tcp4, AF_INET, tcp4 + 20), 0);

    // Payload length 20, next header 6 and hop limit 64. The lines below fill in source 2001::1
    // and destination 2001::2, which the pseudo-header needs.
    uint8_t ip6[60] = {0x60, 0, 0, 0, 0, 20, 6, 64};
    ip6[8] = 0x20;
    ip6[9] = 0x01;
    ip6[23] = 1;
    ip6[24] = 0x20;
    ip6[25] = 0x01;
    ip6[39] = 2;
    for (int i = 40; i < 60; ++i)
        ip6[i] = static_cast<uint8_t>(i);
    // The IPv6 header is 40 bytes, so the same TCP field now lies at byte 56.
    ip6[56] = ip6[57] = 0;
    sum = qor_inet_tcp_checksum(ip6, AF_INET6, ip6 + 40);
    memcpy(ip6 + 56, &sum, 2);
    EXPECT_EQ(qor_inet_tcp_checksum(ip6, AF_INET6, ip6 + 40), 0);

    // A header whose total length is below its header length sums nothing instead of underflowing.
    uint8_t bad[20] = {0x4F, 0, 0, 20};
    EXPECT_EQ(qor_inet_icmp_checksum(bad, bad + 20), 0xFFFF);
}

// A datagram whose sum folds to all ones has the computed checksum 0, sent as 0xFFFF.
TEST(InetChecksum, UdpZeroBecomesAllOnes) {
    uint8_t pkt[30] = {0x45, 0,  0, 30, 0, 0,    0,    0,    64,   17, 0,  0, 10, 0, 0,
                       1,    10, 0, 0,  2, 0x30, 0x39, 0x00, 0x35, 0,  10, 0, 0,  0, 0};
    // Choose the last payload word so that the whole sum becomes 0xFFFF.
    uint16_t c = host16(qor_inet_udp_checksum(pkt, AF_INET, pkt + 20));
    // The complement of the checksum is the folded sum itself. The cast drops the high bits that
    // integer promotion sets.
    uint32_t s = static_cast<uint16_t>(~c);
    // Adding 0xFFFF - s brings the sum to exactly 0xFFFF with no carry, and its complement is 0.
    uint32_t w = 0xFFFF - s;
    pkt[28] = static_cast<uint8_t>(w >> 8);
    pkt[29] = static_cast<uint8_t>(w);
    EXPECT_EQ(qor_inet_udp_checksum(pkt, AF_INET, pkt + 20), 0xFFFF);
    // The general function returns the raw 0. The substitution belongs to UDP, where a zero field
    // means that no checksum was sent.
    EXPECT_EQ(qor_inet_l4_checksum(pkt, AF_INET, pkt + 20, 17), 0);
}

TEST(InetPrefix, ParseTable) {
    const struct {
        const char *text;
        int mask;
        int rc;
        uint64_t high;
        uint64_t low;
        int len;
        int v6;
    } cases[] = {
        {"10.1.2.3/8", 1, 0, 0x0A00000000000000ULL, 0, 8, 0},
        {"10.1.2.3/8", 0, 0, 0x0A01020300000000ULL, 0, 8, 0},
        {"10.255.255.255/12", 1, 0, 0x0AF0000000000000ULL, 0, 12, 0},
        {"10.1.2.3/0", 1, 0, 0, 0, 0, 0},
        {"10.1.2.3/", 1, 0, 0, 0, 0, 0},
        {"10.1.2.3", 1, 0, 0x0A01020300000000ULL, 0, 32, 0},
        {"2001:db8::1/64", 1, 0, 0x20010DB800000000ULL, 0, 64, 1},
        {"2001:db8::ffff/120", 1, 0, 0x20010DB800000000ULL, 0xFF00, 120, 1},
        {"2001:db8:ffff::/20", 1, 0, 0x2001000000000000ULL, 0, 20, 1},
        {"2001:db8::1", 1, 0, 0x20010DB800000000ULL, 1, 128, 1},
        {"fe80::1/0", 1, 0, 0, 0, 0, 1},
        {"10.0.0.1/33", 0, -1, 0, 0, 0, 0},
        {"2001:db8::1/129", 0, -1, 0, 0, 0, 0},
        {"10.0.0.1/288", 0, -1, 0, 0, 0, 0},
        {"::1/288", 0, -1, 0, 0, 0, 0},
        {"10.0.0.1/99999999999999999999", 0, -1, 0, 0, 0, 0},
        {"10.0.0.1/x", 0, -1, 0, 0, 0, 0},
        {"10.0.0.1/-1", 0, -1, 0, 0, 0, 0},
        {"not an address", 0, -1, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        qor_inet_prefix v{};
        // -5 is not a valid result, so a success that fails to write either output is caught, even
        // where 0 is expected.
        int len = -5;
        int v6 = -5;
        ASSERT_EQ(qor_inx_parse_prefix(c.text, &v, &len, &v6, c.mask), c.rc);
        // On failure the outputs are not examined; the zeros in those rows are fillers.
        if (c.rc != 0)
            continue;
        EXPECT_EQ(v.high, c.high);
        EXPECT_EQ(v.low, c.low);
        EXPECT_EQ(len, c.len);
        EXPECT_EQ(v6, c.v6);
    }
    // 1024 digits are far longer than any address and must be refused, not copied into a short
    // buffer.
    std::string longText(1024, '1');
    qor_inet_prefix v{};
    int len = 0;
    int v6 = 0;
    EXPECT_EQ(qor_inx_parse_prefix(longText.c_str(), &v, &len, &v6, 0), -1);
}

TEST(InetPrefix, AddrFromString) {
    const struct {
        const char *text;
        const char *expect;
    } cases[] = {
        {"10.0.0.1/8", "::ffff:10.0.0.1"},
        {"2001:db8::1", "2001:db8::1"},
        {"0.0.0.0", "::"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        qor_inx_addr a{};
        ASSERT_EQ(qor_inx_addr_from_str(&a, c.text), 0);
        EXPECT_EQ(mapped_text(a), c.expect);
    }
    qor_inx_addr a{};
    // Raises the shared log level so that the debug message is emitted, and keeps the old level to
    // put back before the check.
    const int32_t level = g_qor_log_level.exchange(QOR_LOG_DEBUG);
    testing::internal::CaptureStderr();
    EXPECT_EQ(qor_inx_addr_from_str(&a, "10.0.0.1/x"), -1);
    g_qor_log_level = level;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("can't get prefix from address(10.0.0.1/x)\n"),
              std::string::npos);
}

TEST(InetPrefix, ConversionsRoundTrip) {
    const uint8_t v4[4] = {192, 0, 2, 33};
    uint8_t v6[16];
    ASSERT_EQ(inet_pton(AF_INET6, "2001:db8:1:2:3:4:5:6", v6), 1);
    qor_inet_prefix p{};
    ASSERT_EQ(qor_inet_ntoprefix(AF_INET, v4, &p), 0);
    EXPECT_EQ(p.high, 0xC000022100000000ULL);
    EXPECT_EQ(p.low, 0u);
    uint8_t back[16] = {};
    ASSERT_EQ(qor_inet_prefixton(AF_INET, &p, back, 4), 0);
    EXPECT_EQ(memcmp(back, v4, 4), 0);
    char text[QOR_INET_ADDRSTRLEN];
    ASSERT_EQ(qor_inet_prefix_to_str(AF_INET, &p, text, sizeof text), 0);
    EXPECT_STREQ(text, "192.0.2.33");

    ASSERT_EQ(qor_inet_ntoprefix(AF_INET6, v6, &p), 0);
    EXPECT_EQ(p.high, 0x20010DB800010002ULL);
    EXPECT_EQ(p.low, 0x0003000400050006ULL);
    ASSERT_EQ(qor_inet_prefixton(AF_INET6, &p, back, sizeof back), 0);
    EXPECT_EQ(memcmp(back, v6, 16), 0);
    // The output size is checked: 15 bytes are one too few for an IPv6 address.
    EXPECT_EQ(qor_inet_prefixton(AF_INET6, &p, back, 15), -1);
    ASSERT_EQ(qor_inet_prefix_to_str(AF_INET6, &p, text, sizeof text), 0);
    EXPECT_STREQ(text, "2001:db8:1:2:3:4:5:6");
    // The text has 20 characters plus a terminator, so 10 bytes must give an error and not a cut
    // string.
    EXPECT_EQ(qor_inet_prefix_to_str(AF_INET6, &p, text, 10), -1);

    testing::internal::CaptureStderr();
    // An unsupported family fails in both directions. The log is searched for one matching line,
    // whichever call wrote it.
    EXPECT_EQ(qor_inet_ntoprefix(7, v4, &p), -1);
    EXPECT_EQ(qor_inet_prefixton(7, &p, back, sizeof back), -1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("unknown address family 7\n"), std::string::npos) << log;

    qor_inx_addr mapped{};
    ASSERT_EQ(qor_inx_addr_from_str(&mapped, "10.1.2.3"), 0);
    // The last argument picks the layout for a mapped IPv4 address: 0 puts it at the top of high,
    // 1 in the low 32 bits of low. The ffff marker is dropped either way.
    qor_inx_to_prefix(&mapped, &p, 0);
    EXPECT_EQ(p.high, 0x0A01020300000000ULL);
    EXPECT_EQ(p.low, 0u);
    qor_inx_to_prefix(&mapped, &p, 1);
    EXPECT_EQ(p.high, 0u);
    EXPECT_EQ(p.low, 0x0A010203u);
    memcpy(mapped.bytes, v6, 16);
    // A real IPv6 address is carried over as it is, so high holds its first eight bytes.
    qor_inx_to_prefix(&mapped, &p, 1);
    EXPECT_EQ(p.high, 0x20010DB800010002ULL);
}

TEST(InetPrefix, Inet6ParsePrefix) {
    // This parser is stricter than qor_inx_parse_prefix about a bare slash, which is an error here
    // and not length 0. The result is a single byte, so 300 has to be refused before it could
    // shrink to 44.
    const struct {
        const char *text;
        int rc;
        int len;
    } cases[] = {
        {"2001:db8::/48", 0, 48},   {"2001:db8::", 0, 128},    {"2001:db8::/0", 0, 0},
        {"2001:db8::/128", 0, 128}, {"2001:db8::/129", -1, 0}, {"2001:db8::/300", -1, 0},
        {"2001:db8::/", -1, 0},     {"2001:db8::/4x", -1, 0},  {"bad::address::/64", -1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The parser works on the caller's buffer, so it needs a writable copy; a string literal
        // could not be modified.
        char text[64];
        strcpy(text, c.text);
        uint8_t addr[16];
        uint8_t len = 0;
        ASSERT_EQ(qor_inet6_parse_prefix(text, addr, &len), c.rc);
        EXPECT_STREQ(text, c.text);  // the slash is put back
        if (c.rc == 0) {
            EXPECT_EQ(len, c.len);
        }
    }
}

TEST(InetTcp, FindOption) {
    uint8_t plain[20] = {};
    // The upper nibble of byte 12 is the header length in 32-bit words; 5 words are 20 bytes and
    // leave no room for options.
    plain[12] = 5 << 4;
    // Starts out non-null so that the check below proves the function clears it. An absent option
    // is a success with a null pointer, not an error.
    const uint8_t *opt = plain;
    EXPECT_EQ(qor_inet_tcp_find_option(plain, 2, &opt), 0);
    EXPECT_EQ(opt, nullptr);

    uint8_t hdr[28] = {};
    hdr[12] = 7 << 4;  // 8 option bytes: NOP NOP MSS(4) EOL EOL
    const uint8_t options[] = {1, 1, 2, 4, 0x05, 0xB4, 0, 0};
    memcpy(hdr + 20, options, sizeof options);
    // The two NOPs are one byte each with no length byte, so kind 2 is found at 20 + 2 = 22.
    ASSERT_EQ(qor_inet_tcp_find_option(hdr, 2, &opt), 0);
    EXPECT_EQ(opt, hdr + 22);
    EXPECT_EQ(qor_inet_tcp_opt_len(opt), 4);
    EXPECT_EQ(qor_inet_tcp_find_option(hdr, 8, &opt), 0);
    EXPECT_EQ(opt, nullptr);

    // Each row goes wrong before kind 8 could be found. A zero length would never advance the
    // search; length 9 from index 5 would end at 14, beyond the 8 option bytes; and kind 3 at
    // index 7 has its length byte at index 8.
    const struct {
        const char *what;
        uint8_t bytes[8];
    } malformed[] = {
        {"zero length byte", {3, 0, 1, 1, 1, 1, 1, 1}},
        {"option past the end", {1, 1, 1, 1, 1, 3, 9, 1}},
        {"length byte outside the options", {1, 1, 1, 1, 1, 1, 1, 3}},
    };
    for (const auto &m : malformed) {
        SCOPED_TRACE(m.what);
        memcpy(hdr + 20, m.bytes, 8);
        EXPECT_EQ(qor_inet_tcp_find_option(hdr, 8, &opt), -1);
        EXPECT_EQ(opt, nullptr);
    }
    hdr[12] = 4 << 4;  // a data offset below 5 is not a TCP header
    EXPECT_EQ(qor_inet_tcp_find_option(hdr, 2, &opt), -1);
}

// Numeric hosts resolve without a name service.
TEST(InetResolve, FamilyIndicator) {
    qor_inx_addr addrs[2] = {};
    // The indicator is both read and written. 255 stands for nothing seen yet; the results are 0
    // for IPv4, 1 for IPv6 and 2 for both, so it must be reset before an unrelated lookup.
    int family = 255;
    EXPECT_EQ(qor_get_ip_by_host("192.0.2.7", addrs, &family, nullptr), 1);
    EXPECT_EQ(family, 0);
    EXPECT_EQ(mapped_text(addrs[0]), "::ffff:192.0.2.7");
    EXPECT_EQ(qor_get_ip_by_host("2001:db8::7", addrs, &family, "443"), 1);
    EXPECT_EQ(family, 2);  // IPv4 seen before, now IPv6 too
    // The IPv6 result is expected in the second slot even though the same array start was passed,
    // so the array needs room for two.
    EXPECT_EQ(mapped_text(addrs[1]), "2001:db8::7");
    family = 255;
    EXPECT_EQ(qor_get_ip_by_host("2001:db8::7", addrs, &family, nullptr), 1);
    EXPECT_EQ(family, 1);
    // A failed lookup counts as zero addresses found, not as -1; the reason goes to the log.
    testing::internal::CaptureStderr();
    EXPECT_EQ(qor_get_ip_by_host("", addrs, &family, nullptr), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("getaddrinfo failed with error code"),
              std::string::npos);
}
