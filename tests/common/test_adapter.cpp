// Adapter control: delivery rules over a packet socket standing in for the TUN
// descriptor, registration, the Psv entry points, and the real device in a
// private network namespace (root only; skipped otherwise).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "QorAdapter.h"
#include "qor_debug.h"
#include "qor_inet.h"

namespace {

// A control whose descriptor is one end of a SOCK_SEQPACKET pair (one packet per read, like TUN).
class FakeDevice : public CPsvDrvCtrl {
public:
    int peer = -1;
    bool Attach() {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0)
            return false;
        m_fd = sv[0];
        peer = sv[1];
        return true;
    }
    ~FakeDevice() override {
        if (peer >= 0)
            close(peer);
    }
    void Feed(const std::vector<uint8_t> &p) {
        ASSERT_EQ(write(peer, p.data(), p.size()), ssize_t(p.size()));
    }
};

struct Sink {
    std::mutex mu;
    std::vector<std::vector<uint8_t>> packets;
    std::atomic<int> refusals{0};  // refuse this many calls first
    std::atomic<int> calls{0};
    static int32_t Deliver(const uint8_t *p, uint32_t len, void *user) {
        auto *s = static_cast<Sink *>(user);
        ++s->calls;
        if (s->refusals > 0) {
            --s->refusals;
            return 7;
        }
        std::lock_guard<std::mutex> lock(s->mu);
        s->packets.emplace_back(p, p + len);
        return 0;
    }
};

void RegisterSink(CPsvDrvCtrl &c, Sink &s) {
    PsvClientTable client{sizeof(PsvClientTable), &s, Sink::Deliver};
    PsvAdapterTable adapter{};
    adapter.size = sizeof adapter;
    ASSERT_EQ(c.Register(&client, &adapter), 0);
    EXPECT_EQ(adapter.putPacket, PsvPutPacket);
}

std::vector<uint8_t> Ipv4(uint16_t total, size_t bytes) {
    std::vector<uint8_t> p(bytes, 0xEE);
    p[0] = 0x45;
    p[2] = static_cast<uint8_t>(total >> 8);
    p[3] = static_cast<uint8_t>(total);
    return p;
}

class AdapterLogic : public testing::Test {
protected:
    FakeDevice dev;
    Sink sink;
    int32_t level = 0;
    void SetUp() override {
        level = g_qor_log_level.exchange(QOR_LOG_DEBUG);
        ASSERT_EQ(dev.Init(), 0);
        ASSERT_TRUE(dev.Attach());
        RegisterSink(dev, sink);
    }
    void TearDown() override { g_qor_log_level = level; }
};

}  // namespace

TEST_F(AdapterLogic, PacketLengthRules) {
    const struct {
        const char *what;
        std::vector<uint8_t> packet;
        int rc;
        size_t delivered;  // 0: nothing delivered
        const char *log;
    } cases[] = {
        {"exact IPv4", Ipv4(60, 60), 0, 60, nullptr},
        {"IPv4 with trailing bytes", Ipv4(60, 64), 0, 60,
         "packet length 60 is different from buffer length 64"},
        {"IPv4 longer than read", Ipv4(80, 64), -1, 0, "Get packet length 80 error!"},
        {"IPv6",
         [] {
             std::vector<uint8_t> p(48, 0);
             p[0] = 0x60;
             p[5] = 8;
             return p;
         }(),
         0, 48, nullptr},
        {"neither 4 nor 6",
         [] {
             std::vector<uint8_t> p(40, 0);
             p[0] = 0x50;
             return p;
         }(),
         -1, 0, "Get packet length 0 error!"},
        {"too short for a length", std::vector<uint8_t>{0x45, 0}, -1, 0, "Get packet length 0 error!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sink.packets.clear();
        dev.Feed(c.packet);
        testing::internal::CaptureStderr();
        EXPECT_EQ(dev.GetPacket(), c.rc);
        const std::string log = testing::internal::GetCapturedStderr();
        if (c.log != nullptr) {
            EXPECT_NE(log.find(c.log), std::string::npos) << log;
        }
        ASSERT_EQ(sink.packets.size(), c.delivered ? 1u : 0u);
        if (c.delivered) {
            EXPECT_EQ(sink.packets[0].size(), c.delivered);
        }
    }
}

TEST_F(AdapterLogic, CallbackRetries) {
    sink.refusals = 49;
    dev.Feed(Ipv4(40, 40));
    testing::internal::CaptureStderr();
    EXPECT_EQ(dev.GetPacket(), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(sink.calls, 50);
    EXPECT_EQ(sink.packets.size(), 1u);

    sink.refusals = 50;
    sink.calls = 0;
    dev.Feed(Ipv4(40, 40));
    testing::internal::CaptureStderr();
    EXPECT_EQ(dev.GetPacket(), -1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Send packet callback func fails: 7!"), std::string::npos);
    EXPECT_NE(log.find("too many times, drop the packet!"), std::string::npos);
    EXPECT_EQ(sink.calls, 50);

    dev.Unregister();  // without a client the packet is dropped silently
    dev.Feed(Ipv4(40, 40));
    EXPECT_EQ(dev.GetPacket(), 0);
}

TEST_F(AdapterLogic, StopDuringRetryPauseEndsWithThree) {
    sink.refusals = 1000000;
    dev.Feed(Ipv4(40, 40));
    std::atomic<int> rc{99};
    testing::internal::CaptureStderr();
    std::thread reader([&] { rc = dev.GetPacket(); });
    while (sink.calls < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(dev.Stop(), 0);
    reader.join();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, 3);
    EXPECT_EQ(dev.GetState(), 3);
    EXPECT_EQ(dev.PutPacket(Ipv4(20, 20).data(), 20), -1);  // descriptor closed
}

TEST(Adapter, RegisterRefusals) {
    CPsvDrvCtrl c;
    ASSERT_EQ(c.Init(), 0);
    Sink s;
    PsvClientTable client{sizeof(PsvClientTable) - 1, &s, Sink::Deliver};
    PsvAdapterTable adapter{};
    adapter.size = sizeof adapter;
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.Register(&client, &adapter), 1);
    client.size = sizeof client;
    adapter.size = sizeof adapter - 1;
    EXPECT_EQ(c.Register(&client, &adapter), 1);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Register inSize is too small: " + std::to_string(sizeof(PsvClientTable) - 1)),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Register outSize is too small: " + std::to_string(sizeof(PsvAdapterTable) - 1)),
              std::string::npos)
        << log;
    client.sendPacket = nullptr;
    adapter.size = sizeof adapter;
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.Register(&client, &adapter), 1);
    EXPECT_EQ(c.Register(nullptr, &adapter), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Adapter, PsvWithoutControl) {
    const uint8_t pkt[20] = {0x45};
    EXPECT_EQ(PsvPutPacket(pkt, sizeof pkt), 1);
    EXPECT_EQ(PsvGetPacket(), 1);
    EXPECT_EQ(PsvOpenDevice(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(PsvStart(), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Driver control is not created!"),
              std::string::npos);
    EXPECT_EQ(PsvStop(), 0);
    uint32_t a = 1, b = 1;
    EXPECT_EQ(PsvQueryInfo(&a, &b), 0);
    EXPECT_EQ(a, 0x50000u);
    EXPECT_EQ(b, 0u);
    EXPECT_EQ(PsvQueryInfo(nullptr, nullptr), 0);
    ASSERT_EQ(PsvInit(), 0);
    PsvCleanup();
}

namespace {

bool SetIfAddr(int sock, unsigned long req, const char *addr) {
    ifreq ifr{};
    strncpy(ifr.ifr_name, QOR_ADAPTER_NAME, IFNAMSIZ - 1);
    auto *sin = reinterpret_cast<sockaddr_in *>(&ifr.ifr_addr);
    sin->sin_family = AF_INET;
    inet_pton(AF_INET, addr, &sin->sin_addr);
    return ioctl(sock, req, &ifr) == 0;
}

bool LinkUp(int sock, const char *name) {
    ifreq ifr{};
    strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
    if (ioctl(sock, SIOCGIFFLAGS, &ifr) != 0)
        return false;
    ifr.ifr_flags |= IFF_UP;
    return ioctl(sock, SIOCSIFFLAGS, &ifr) == 0;
}

}  // namespace

// Open, configure, receive, send and stop the real TUN device in a private network namespace.
TEST(AdapterDevice, OpenConfigureSendReceiveStop) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a private network namespace and /dev/net/tun";
    if (unshare(CLONE_NEWNET) != 0)
        GTEST_SKIP() << "unshare(CLONE_NEWNET) refused: " << strerror(errno);
    if (access(QOR_TUN_PATH, R_OK | W_OK) != 0)
        GTEST_SKIP() << QOR_TUN_PATH << " is not available: " << strerror(errno);
    int ctl = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(ctl, 0);
    ASSERT_TRUE(LinkUp(ctl, "lo"));

    CPsvDrvCtrl dev;
    ASSERT_EQ(dev.Init(), 0);
    ASSERT_EQ(dev.Start(), 0);
    EXPECT_EQ(dev.GetState(), 2);
    Sink sink;
    RegisterSink(dev, sink);
    ASSERT_TRUE(SetIfAddr(ctl, SIOCSIFADDR, "10.201.0.1"));
    ASSERT_TRUE(SetIfAddr(ctl, SIOCSIFNETMASK, "255.255.255.0"));
    ASSERT_TRUE(LinkUp(ctl, QOR_ADAPTER_NAME));

    // The kernel routes a datagram for 10.201.0.2 into the adapter.
    int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(udp, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9999);
    inet_pton(AF_INET, "10.201.0.2", &to.sin_addr);
    // Other packets (IPv6 neighbour discovery) may come first: look through all of them.
    bool found = false;
    for (int i = 0; i < 30 && !found; ++i) {
        ASSERT_EQ(sendto(udp, "ping", 4, 0, reinterpret_cast<sockaddr *>(&to), sizeof to), 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard<std::mutex> lock(sink.mu);
        for (const auto &p : sink.packets)
            found = found || (p.size() == 32 && p[9] == 17 && memcmp(p.data() + 28, "ping", 4) == 0);
    }
    EXPECT_TRUE(found) << "no UDP datagram came out of the adapter";

    // A packet written into the adapter reaches a local socket.
    int rx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(rx, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(7777);
    inet_pton(AF_INET, "10.201.0.1", &local.sin_addr);
    ASSERT_EQ(bind(rx, reinterpret_cast<sockaddr *>(&local), sizeof local), 0);
    uint8_t pkt[32] = {0x45, 0,   0, 32, 0,    1,    0x40, 0,    64, 17, 0, 0, 10,  201, 0,   2,
                       10,   201, 0, 1,  0x15, 0xb3, 0x1e, 0x61, 0,  12, 0, 0, 'p', 'o', 'n', 'g'};
    const uint16_t ipsum = qor_inet_checksum(pkt, 20);
    memcpy(pkt + 10, &ipsum, 2);
    const uint16_t udpsum = qor_inet_udp_checksum(pkt, AF_INET, pkt + 20);
    memcpy(pkt + 26, &udpsum, 2);
    EXPECT_EQ(dev.PutPacket(pkt, sizeof pkt), 32);
    pollfd pfd{rx, POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, 3000), 1) << "the written packet was not delivered";
    char got[16] = {};
    EXPECT_EQ(recv(rx, got, sizeof got, 0), 4);
    EXPECT_STREQ(got, "pong");

    // Stop wakes and joins the blocked receive thread; Start again opens the device anew.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(dev.Stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(dev.GetState(), 3);
    EXPECT_EQ(dev.PutPacket(pkt, sizeof pkt), -1);
    ASSERT_EQ(dev.Start(), 0);
    EXPECT_EQ(dev.Stop(), 0);
    close(rx);
    close(udp);
    close(ctl);
}
