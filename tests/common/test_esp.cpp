// ESP round trips for every cipher and auth, the packet layout checked with raw
// OpenSSL calls, malformed packets and the anti-replay window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "qor_debug.h"
#include "qor_esp.h"

namespace {

// Seals inner IP packets with a sending association and opens them with a receiving one keyed
// alike, then checks the bytes, the error counters and the replay state. Pair owns both
// associations: seal goes through tx, open through rx. Several tests change the sealed bytes
// between the two steps, and where the change would break the ICV they compute it again with
// qor_ipsec_esp_hmac_digest so that the packet reaches a later check. Sequence numbers and the
// replay window live in the associations, so the order of packets within one Pair matters.
const uint32_t kSpi = 0x78563412;
// The 36 bytes cover the longest need, a 32-byte AES-256 key plus the 4-byte GCM salt. Shorter
// ciphers use a prefix: the CBC test below decrypts with the first 16 bytes.
const uint8_t kKeyMaterial[36] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98,
                                  0x76, 0x54, 0x32, 0x10, 0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78,
                                  0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0, 0xca, 0xfe, 0xba, 0xbe};
const uint8_t kAuthKey[20] = {0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa,
                              0xab, 0xac, 0xad, 0xae, 0xaf, 0xb0, 0xb1, 0xb2, 0xb3, 0xb4};

// A sender SA and a receiver SA keyed alike.
struct Pair {
    // Each side is keyed for one direction only: tx.out to seal and rx.in to open.
    qor_esp_sa tx{};
    qor_esp_sa rx{};
    Pair(uint16_t cipher, uint16_t auth) {
        qor_esp_encap_init(&tx, kSpi, 0);
        qor_esp_encap_init(&rx, 0, kSpi);
        // The last argument is 1 for the sealing side and 0 for the opening side.
        EXPECT_EQ(qor_esp_encap_set_cipher_key(&tx.out, cipher, kKeyMaterial, sizeof kKeyMaterial, 1), 0);
        EXPECT_EQ(qor_esp_encap_set_cipher_key(&rx.in, cipher, kKeyMaterial, sizeof kKeyMaterial, 0), 0);
        EXPECT_EQ(qor_esp_encap_set_auth_key(&tx.out, auth, kAuthKey, sizeof kAuthKey), 0);
        EXPECT_EQ(qor_esp_encap_set_auth_key(&rx.in, auth, kAuthKey, sizeof kAuthKey), 0);
    }
    // Freeing here also covers tests that an ASSERT ends early.
    ~Pair() {
        qor_esp_encap_free(&tx);
        qor_esp_encap_free(&rx);
    }
    // ESP packet of an inner IPv4 (or IPv6) packet of len bytes.
    std::vector<uint8_t> seal(uint32_t len, bool v6 = false, uint8_t fill = 0x5a) {
        std::vector<uint8_t> inner = ip_packet(len, v6, fill);
        // The call takes the length of the inner packet and the capacity of its buffer separately,
        // and insists on room for padding and trailer behind the packet. The 64 spare bytes
        // provide it.
        inner.resize(len + 64);
        std::vector<uint8_t> out(len + 128);
        uint32_t out_len = 0;
        EXPECT_EQ(
            qor_ipsec_esp_encap(&tx, out.data(), out.size(), &out_len, inner.data(), inner.size(), len, v6),
            0);
        // Cut to the real length, since callers take pkt.size() as the packet length and find the
        // ICV by counting back from the end.
        out.resize(out_len);
        return out;
    }
    // Builds just enough of an IP header for the length checks after decryption: the version byte
    // and the length field, with fill everywhere else. For IPv6, len must be at least 40.
    static std::vector<uint8_t> ip_packet(uint32_t len, bool v6, uint8_t fill) {
        std::vector<uint8_t> p(len, fill);
        // 0x45 is version 4 with a header of five 32-bit words; 0x60 is version 6.
        p[0] = v6 ? 0x60 : 0x45;
        // The IPv4 field counts the whole packet, the IPv6 field only what follows the 40-byte
        // header. For len 100 they hold 100 and 60, stored high byte first.
        const uint32_t field = v6 ? len - 40 : len;
        p[v6 ? 4 : 2] = static_cast<uint8_t>(field >> 8);
        p[v6 ? 5 : 3] = static_cast<uint8_t>(field);
        return p;
    }
    // Decapsulation works in place, so after a successful call pkt holds the plain inner packet
    // behind the ESP header. Pass a copy if the sealed bytes are needed again.
    int open(std::vector<uint8_t> &pkt, uint16_t *len = nullptr, int *v6 = nullptr) {
        uint8_t *inner = nullptr;
        uint16_t l = 0;
        // Neither 0 nor 1, so a call that leaves the flag unset cannot pass for IPv4 or IPv6.
        int is6 = -1;
        int rc = qor_ipsec_esp_decap(&rx, pkt.data(), pkt.size(), &inner, &l, &is6);
        if (len != nullptr)
            *len = l;
        if (v6 != nullptr)
            *v6 = is6;
        return rc;
    }
};

}  // namespace

TEST(Esp, RoundTripsEveryCipherAndAuth) {
    // The packet size is 8 bytes of SPI and sequence, the IV, the padded body and the ICV. For 100
    // bytes under AES-128-CBC, 100 + 2 trailer bytes pad to 112, giving 8 + 16 + 112 + 12 = 148.
    // GCM pads to a multiple of 4, giving 8 + 8 + 104 + 16 = 136. AES128GCM8 with SHA1 gives 8 + 8
    // + 104 + 8 = 128, so no HMAC is added on top of the GCM tag.
    const struct {
        uint16_t cipher;
        uint16_t auth;
        uint32_t inner;
        uint32_t packet;  // 0: not checked
    } cases[] = {
        {QOR_ESP_AES128GCM16, QOR_ESP_AUTH_NULL, 100, 136},
        {QOR_ESP_AES128, QOR_ESP_AUTH_SHA1, 100, 148},
        {QOR_ESP_NULL, QOR_ESP_AUTH_NULL, 100, 112},
        {QOR_ESP_3DES, QOR_ESP_AUTH_MD5, 100, 8 + 8 + 104 + 12},
        {QOR_ESP_AES192, QOR_ESP_AUTH_SHA1, 61, 0},
        {QOR_ESP_AES256, QOR_ESP_AUTH_MD5, 1400, 0},
        {QOR_ESP_NULL, QOR_ESP_AUTH_SHA1, 41, 0},
        {QOR_ESP_AES128GCM8, QOR_ESP_AUTH_SHA1, 100, 128},
        {QOR_ESP_AES128GCM12, QOR_ESP_AUTH_NULL, 20, 0},
        {QOR_ESP_AES192GCM8, QOR_ESP_AUTH_NULL, 77, 0},
        {QOR_ESP_AES192GCM12, QOR_ESP_AUTH_MD5, 64, 0},
        {QOR_ESP_AES192GCM16, QOR_ESP_AUTH_NULL, 65, 0},
        {QOR_ESP_AES256GCM8, QOR_ESP_AUTH_NULL, 40, 0},
        {QOR_ESP_AES256GCM12, QOR_ESP_AUTH_NULL, 300, 0},
        {QOR_ESP_AES256GCM16, QOR_ESP_AUTH_SHA1, 1500, 0},
    };
    for (const auto &c : cases) {
        for (bool v6 : {false, true}) {
            SCOPED_TRACE(testing::Message() << "cipher " << c.cipher << " auth " << c.auth << " len "
                                            << c.inner << (v6 ? " v6" : " v4"));
            // An IPv6 packet cannot be shorter than its header, and ip_packet would compute 20 -
            // 40 in unsigned arithmetic.
            if (v6 && c.inner < 40)
                continue;
            // A new Pair for each run restarts the sequence, which the check for number 1 below
            // relies on.
            Pair p(c.cipher, c.auth);
            std::vector<uint8_t> pkt = p.seal(c.inner, v6);
            if (c.packet != 0 && !v6) {
                EXPECT_EQ(pkt.size(), c.packet);
            }
            // The SPI goes out in the byte order it has in memory, without conversion, while the
            // sequence number in bytes 4 to 7 is big-endian.
            EXPECT_EQ(memcmp(pkt.data(), &kSpi, 4), 0);
            EXPECT_EQ(pkt[7], 1);  // first sequence number
            uint16_t len = 0;
            int is6 = -1;
            ASSERT_EQ(p.open(pkt, &len, &is6), 0);
            EXPECT_EQ(len, c.inner);
            EXPECT_EQ(is6, v6 ? 1 : 0);
            // The inner packet starts behind SPI, sequence number and IV, so the offset depends on
            // the cipher: 8 for the null cipher, 16 for GCM.
            const uint32_t h = qor_esp_encap_header_len(&p.rx.in);
            std::vector<uint8_t> want = Pair::ip_packet(c.inner, v6, 0x5a);
            EXPECT_EQ(memcmp(pkt.data() + h, want.data(), c.inner), 0);
        }
    }
}

// The null cipher leaves the trailer readable: padding 1, 2, then its length and next header.
TEST(Esp, NullCipherTrailerInClear) {
    Pair p(QOR_ESP_NULL, QOR_ESP_AUTH_NULL);
    std::vector<uint8_t> pkt = p.seal(100);
    // 100 bytes plus the 2 trailer bytes make 102, so 2 padding bytes reach the next multiple of
    // 4. With the 8-byte header that is 112, and the trailer starts at 8 + 100 = 108.
    ASSERT_EQ(pkt.size(), 112u);
    const uint8_t trailer[] = {1, 2, 2, 4};
    EXPECT_EQ(memcmp(pkt.data() + 108, trailer, 4), 0);
    EXPECT_EQ(qor_esp_encap_header_len(&p.tx.out), 8u);
    EXPECT_EQ(qor_esp_encap_trailer_len(&p.tx.out), 4u);
}

// AES-128-CBC + HMAC-SHA1-96 checked without our code: EVP_Q_mac over SPI..ciphertext,
// then a plain EVP AES-128-CBC decryption of the body with the packet's IV.
TEST(Esp, CbcLayoutMatchesOpenSsl) {
    Pair p(QOR_ESP_AES128, QOR_ESP_AUTH_SHA1);
    std::vector<uint8_t> pkt = p.seal(100);
    ASSERT_EQ(pkt.size(), 148u);
    unsigned char mac[20];
    size_t mac_len = 0;
    // The MAC covers 8 + 16 + 112 = 136 bytes, so the IV is authenticated too. Only the first 12
    // of its 20 bytes are sent.
    ASSERT_NE(EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, kAuthKey, 20, pkt.data(), 136, mac,
                        sizeof mac, &mac_len),
              nullptr);
    EXPECT_EQ(memcmp(mac, pkt.data() + 136, 12), 0);

    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ASSERT_NE(ctx, nullptr);
    uint8_t plain[112];
    int n = 0;
    ASSERT_EQ(EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, kKeyMaterial, pkt.data() + 8), 1);
    // ESP padding counts 1, 2, 3 and so on, which is not the PKCS padding OpenSSL expects. With
    // padding left on, the update would also hold back the last block and return 96 bytes instead
    // of 112.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    ASSERT_EQ(EVP_DecryptUpdate(ctx, plain, &n, pkt.data() + 24, 112), 1);
    EVP_CIPHER_CTX_free(ctx);
    EXPECT_EQ(n, 112);
    EXPECT_EQ(plain[0], 0x45);
    EXPECT_EQ(plain[110], 10);  // padding length
    EXPECT_EQ(plain[111], 4);   // next header
    // The padding fills offsets 100 to 109 with 1 to 10, because 100 + 10 + 2 is the next multiple
    // of 16.
    EXPECT_EQ(plain[100], 1);
    EXPECT_EQ(plain[109], 10);
}

TEST(Esp, FreshIvAndSequencePerPacket) {
    // Both packets come from one Pair and have the same inner bytes, so the differing bytes 8 to
    // 23 can only come from the IV.
    Pair p(QOR_ESP_AES256, QOR_ESP_AUTH_SHA1);
    std::vector<uint8_t> a = p.seal(60);
    std::vector<uint8_t> b = p.seal(60);
    EXPECT_EQ(b[7], 2);
    EXPECT_NE(memcmp(a.data() + 8, b.data() + 8, 16), 0);
}

TEST(Esp, EncapRefusals) {
    Pair p(QOR_ESP_AES128, QOR_ESP_AUTH_SHA1);
    std::vector<uint8_t> inner = Pair::ip_packet(100, false, 1);
    // Both buffers have the smallest size that works, 112 for the padded input and 148 for the
    // packet. The two refusals below each offer one byte less, and the call after them shows that
    // exactly these sizes are enough.
    inner.resize(112);
    std::vector<uint8_t> out(148);
    uint32_t len = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(qor_ipsec_esp_encap(&p.tx, out.data(), 147, &len, inner.data(), inner.size(), 100, 0), -1);
    EXPECT_EQ(qor_ipsec_esp_encap(&p.tx, out.data(), out.size(), &len, inner.data(), 111, 100, 0), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(qor_ipsec_esp_encap(&p.tx, out.data(), out.size(), &len, inner.data(), inner.size(), 100, 0),
              0);
    EXPECT_EQ(len, 148u);

    qor_esp_sa unkeyed{};
    // Both directions get the same SPI, so that an SPI mismatch is not what refuses the
    // decapsulation below.
    qor_esp_encap_init(&unkeyed, kSpi, kSpi);
    EXPECT_EQ(qor_ipsec_esp_encap(&unkeyed, out.data(), out.size(), &len, inner.data(), inner.size(), 100, 0),
              -1);
    uint8_t *res = nullptr;
    uint16_t rl = 0;
    int v6 = 0;
    EXPECT_EQ(qor_ipsec_esp_decap(&unkeyed, out.data(), len, &res, &rl, &v6), -1);
    qor_esp_encap_free(&unkeyed);

    qor_esp_dir_state d{};
    // Ids 5 and 15 lie just outside the GCM range, which runs from 6 (aes128gcm8) to 14
    // (aes256gcm16).
    EXPECT_EQ(qor_esp_encap_set_cipher_key(&d, 5, kKeyMaterial, 36, 1), -1);
    EXPECT_EQ(qor_esp_encap_set_cipher_key(&d, 15, kKeyMaterial, 36, 1), -1);
    EXPECT_EQ(qor_esp_encap_set_cipher_key(&d, QOR_ESP_AES256, kKeyMaterial, 31, 1), -1);
    testing::internal::CaptureStderr();
    // AES-256-GCM needs 32 key bytes and 4 salt bytes, so 35 is one short.
    EXPECT_EQ(qor_esp_encap_set_cipher_key(&d, QOR_ESP_AES256GCM16, kKeyMaterial, 35, 1), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("aead_setkey() failed\n"), std::string::npos);
    EXPECT_EQ(qor_esp_encap_set_auth_key(&d, 3, kAuthKey, 20), -1);
    EXPECT_EQ(qor_esp_encap_set_auth_key(&d, QOR_ESP_AUTH_SHA1, kAuthKey, 19), -1);
}

// Malformed inbound packets: each is refused, counted, and read only within its bytes (ASan).
TEST(Esp, MalformedPacketsAreRefused) {
    // The messages searched for below need the debug level. exchange hands back the old level,
    // which is restored at the end.
    const int32_t level = g_qor_log_level.exchange(QOR_LOG_DEBUG);
    struct Case {
        const char *what;
        uint16_t cipher;
        uint16_t auth;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*mangle)(std::vector<uint8_t> &pkt);
        const char *log;
        int counter;  // 0 none, 3 auth, 4 length
    };
    // The lengths follow from the layout. A sealed CBC packet has 148 bytes, of which 8 + 16 + 12
    // = 36 are not cipher text, so 36 leaves 0 and 147 leaves 111. Flipping a bit in byte 6 turns
    // sequence 1 into 257, which is still new to the window, so it is the GCM tag that refuses it.
    // In the null cipher rows, the offsets 13 and 14 from the end are next header and pad length,
    // just before the 12-byte ICV.
    const Case cases[] = {
        {"shorter than a header", QOR_ESP_AES128, QOR_ESP_AUTH_SHA1,
         [](std::vector<uint8_t> &p) { p.resize(7); }, "packet too short", 4},
        {"header only", QOR_ESP_AES128, QOR_ESP_AUTH_SHA1, [](std::vector<uint8_t> &p) { p.resize(8); },
         "cipher length check failed, cipher_len 0", 4},
        {"no cipher text", QOR_ESP_AES128, QOR_ESP_AUTH_SHA1, [](std::vector<uint8_t> &p) { p.resize(36); },
         "cipher length check failed, cipher_len 0", 4},
        {"not a block multiple", QOR_ESP_AES128, QOR_ESP_AUTH_SHA1,
         [](std::vector<uint8_t> &p) { p.pop_back(); },
         "cipher length check failed, cipher_len 111, blocksize 16", 4},
        {"wrong spi", QOR_ESP_AES128, QOR_ESP_AUTH_SHA1, [](std::vector<uint8_t> &p) { p[0] ^= 1; },
         "spi not match", 0},
        {"bad icv", QOR_ESP_AES128, QOR_ESP_AUTH_SHA1, [](std::vector<uint8_t> &p) { p.back() ^= 0x80; },
         "auth_data check failed", 3},
        {"changed cipher text", QOR_ESP_3DES, QOR_ESP_AUTH_MD5, [](std::vector<uint8_t> &p) { p[30] ^= 1; },
         "auth_data check failed", 3},
        {"bad gcm tag", QOR_ESP_AES128GCM16, QOR_ESP_AUTH_NULL,
         [](std::vector<uint8_t> &p) { p.back() ^= 1; }, "decrypt failed with result -9", 3},
        {"gcm header changed", QOR_ESP_AES256GCM8, QOR_ESP_AUTH_NULL,
         [](std::vector<uint8_t> &p) { p[6] ^= 1; }, "decrypt failed with result", 3},
        {"gcm too short", QOR_ESP_AES128GCM12, QOR_ESP_AUTH_NULL,
         [](std::vector<uint8_t> &p) { p.resize(35); }, "cipher length check failed", 4},
        // Null cipher: the plaintext trailer can be rewritten, the ICV recomputed below.
        {"next header not IP", QOR_ESP_NULL, QOR_ESP_AUTH_SHA1,
         [](std::vector<uint8_t> &p) { p[p.size() - 13] = 17; }, "next_hdr 17 is not IP", 4},
        {"pad length beyond the body", QOR_ESP_NULL, QOR_ESP_AUTH_SHA1,
         [](std::vector<uint8_t> &p) { p[p.size() - 14] = 250; }, "pad length 250 too large", 4},
        {"ipv4 length disagrees", QOR_ESP_NULL, QOR_ESP_AUTH_SHA1,
         [](std::vector<uint8_t> &p) { p[8 + 3] ^= 4; }, "ipv4 length check failed", 4},
        {"ipv6 shorter than its header", QOR_ESP_NULL, QOR_ESP_AUTH_SHA1,
         [](std::vector<uint8_t> &p) { p[p.size() - 13] = 41; }, "ipv6 length check failed", 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Pair p(c.cipher, c.auth);
        // With 22 inner bytes the 2 trailer bytes complete a multiple of 4, so there is no
        // padding. 22 is also less than an IPv6 header, which the last row needs once it sets next
        // header 41.
        std::vector<uint8_t> pkt = p.seal(c.cipher == QOR_ESP_NULL ? 22 : 100);
        c.mangle(pkt);
        // Without a fresh ICV these packets would stop at the authentication check and not reach
        // the trailer and length checks they are meant for.
        if (c.cipher == QOR_ESP_NULL) {
            ASSERT_EQ(qor_ipsec_esp_hmac_digest(&p.tx.out, pkt.data(), pkt.size() - 12,
                                                pkt.data() + pkt.size() - 12),
                      0);
        }
        std::vector<uint8_t> exact(pkt);  // exact size, so ASan sees any read beyond it
        testing::internal::CaptureStderr();
        EXPECT_EQ(p.open(exact), -1);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        // At most one counter may move. The wrong SPI row expects both to stay 0.
        EXPECT_EQ(p.rx.err_auth, c.counter == 3 ? 1u : 0u);
        EXPECT_EQ(p.rx.err_length, c.counter == 4 ? 1u : 0u);
        EXPECT_EQ(p.rx.replay_seq, 0u);  // the window moves only for accepted packets
    }
    g_qor_log_level = level;
}

// Packets with chosen sequence numbers, through the null cipher with HMAC-SHA1.
TEST(Esp, ReplayWindow) {
    const int32_t level = g_qor_log_level.exchange(QOR_LOG_DEBUG);
    Pair p(QOR_ESP_NULL, QOR_ESP_AUTH_SHA1);
    const std::vector<uint8_t> model = p.seal(20);
    // Copies the model, writes seq big-endian into bytes 4 to 7 and computes the ICV again, since
    // it covers the sequence number. The copy also keeps the model intact, as open changes its
    // packet.
    auto with_seq = [&](uint32_t seq) {
        std::vector<uint8_t> pkt(model);
        pkt[4] = static_cast<uint8_t>(seq >> 24);
        pkt[5] = static_cast<uint8_t>(seq >> 16);
        pkt[6] = static_cast<uint8_t>(seq >> 8);
        pkt[7] = static_cast<uint8_t>(seq);
        EXPECT_EQ(
            qor_ipsec_esp_hmac_digest(&p.tx.out, pkt.data(), pkt.size() - 12, pkt.data() + pkt.size() - 12),
            0);
        return pkt;
    };
    // The steps share one receiver, so their order matters. A late packet is accepted if it is new
    // and at most 4064 behind the highest: after 5000, number 936 passes and 935 is refused.
    const struct {
        uint32_t seq;
        int rc;
        const char *log;
    } steps[] = {
        {0, -1, "seq is 0"},
        {5, 0, nullptr},
        {5, -1, "seq was received, replay_seq 5, seq 5"},
        {3, 0, nullptr},
        {5000, 0, nullptr},
        {5000 - 4065, -1, "seq is outside of window, replay_seq 5000, seq 935"},
        {5000 - 4064, 0, nullptr},
        {5000 - 4064, -1, "seq was received"},
        {0xFFFFFF00u, 0, nullptr},  // far ahead: the whole bitmap is cleared
        {0xFFFFFF00u - 4000, 0, nullptr},
        {0xFFFFFF00u - 4000, -1, "seq was received"},
        {5000, -1, "outside of window"},
        {0xFFFFFFFFu, 0, nullptr},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.seq);
        std::vector<uint8_t> pkt = with_seq(s.seq);
        testing::internal::CaptureStderr();
        EXPECT_EQ(p.open(pkt), s.rc);
        const std::string log = testing::internal::GetCapturedStderr();
        if (s.log != nullptr) {
            EXPECT_NE(log.find(s.log), std::string::npos) << log;
        }
    }
    // The duplicates are the repeats of 5, 936 and 0xFFFFFF00 - 4000; the packets outside the
    // window are 935 and the late 5000. Sequence 0 is refused but counted in neither.
    EXPECT_EQ(p.rx.err_replay_dup, 3u);
    EXPECT_EQ(p.rx.err_replay_window, 2u);
    g_qor_log_level = level;
}

// AES-GCM authenticates by itself, so a replayed packet is refused without an auth id too.
TEST(Esp, GcmReplayIsRefusedWithoutAuthId) {
    Pair p(QOR_ESP_AES128GCM16, QOR_ESP_AUTH_NULL);
    const std::vector<uint8_t> pkt = p.seal(100);
    // Two copies are needed because opening the first decrypts it in place, and the second must
    // arrive with the original bytes.
    std::vector<uint8_t> first(pkt);
    std::vector<uint8_t> again(pkt);
    EXPECT_EQ(p.open(first), 0);
    EXPECT_EQ(p.open(again), -1);
    EXPECT_EQ(p.rx.err_replay_dup, 1u);
}

TEST(Esp, NamesAndLengths) {
    const struct {
        const char *name;
        int rc;
        uint16_t id;
    } ciphers[] = {{"3des", 0, 0},     {"aes256", 0, 1},     {"aes128", 0, 3},
                   {"null", 0, 4},     {"aes128gcm8", 0, 6}, {"aes256gcm16", 0, 14},
                   {"aes-256", -1, 0}, {"AES256", -1, 0},    {"", -1, 0}};
    for (const auto &c : ciphers) {
        SCOPED_TRACE(c.name);
        // 99 belongs to no cipher, so a lookup that succeeds without writing the id is caught.
        uint16_t id = 99;
        // Names have to match exactly, including case, so "AES256" and "aes-256" are both refused.
        EXPECT_EQ(qor_esp_cipher_from_name(c.name, &id), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(id, c.id);
        }
    }
    uint16_t id = 0;
    EXPECT_EQ(qor_esp_cipher_from_name(nullptr, &id), -1);
    EXPECT_EQ(qor_esp_auth_from_name("sha1", &id), 0);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(qor_esp_auth_from_name("md5", &id), 0);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(qor_esp_auth_from_name("sha256", &id), -1);

    // Both headers are 8 bytes of SPI and sequence plus an 8-byte IV. That is the explicit part of
    // the GCM nonce in one case and one 3DES block in the other.
    Pair gcm(QOR_ESP_AES192GCM12, QOR_ESP_AUTH_NULL);
    EXPECT_EQ(qor_esp_encap_header_len(&gcm.tx.out), 16u);
    EXPECT_EQ(qor_esp_encap_trailer_len(&gcm.tx.out), 28u);
    Pair cbc(QOR_ESP_3DES, QOR_ESP_AUTH_MD5);
    EXPECT_EQ(qor_esp_encap_header_len(&cbc.tx.out), 16u);
    EXPECT_EQ(qor_esp_encap_trailer_len(&cbc.tx.out), 20u);
}

TEST(Esp, GcmPrimitiveCodes) {
    const uint8_t iv[12] = {};
    uint8_t in[16] = {};
    uint8_t out[16];
    uint8_t tag[16];
    // The key length is given in bits, and 100 is not an AES key size. A wrong size and an empty
    // IV have separate codes.
    EXPECT_EQ(qor_aes_gcm_encrypt(kKeyMaterial, 100, iv, 12, nullptr, 0, in, 16, out, tag, 16), -7);
    EXPECT_EQ(qor_aes_gcm_encrypt(kKeyMaterial, 128, iv, 0, nullptr, 0, in, 16, out, tag, 16), -16);
    // The first 8 bytes of iv also serve as additional data, so decryption has to be given the
    // same ones.
    ASSERT_EQ(qor_aes_gcm_encrypt(kKeyMaterial, 256, iv, 12, iv, 8, in, 16, out, tag, 16), 0);
    uint8_t back[16];
    EXPECT_EQ(qor_aes_gcm_decrypt(kKeyMaterial, 256, iv, 12, iv, 8, out, 16, back, tag, 16), 0);
    EXPECT_EQ(memcmp(back, in, 16), 0);
    // One flipped bit in the tag must give -9, the result that the bad gcm tag case above finds in
    // the log.
    tag[0] ^= 1;
    EXPECT_EQ(qor_aes_gcm_decrypt(kKeyMaterial, 256, iv, 12, iv, 8, out, 16, back, tag, 16), -9);
}
