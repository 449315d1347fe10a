// The service peer check: the listener owner from the kernel's TCP tables
// (fixture texts and a real listener on an ephemeral loopback port), and
// Connect refusing a port held by another uid. And the owner of the other end
// of one connection, asked of the kernel for that connection alone (a reset
// one has none), or found in table texts by the same rule.
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "CTranslate.h"
#include "QorSocket.h"
#include "test_configuration_sandbox.h"

namespace {

const char kHeader[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

TEST(ServicePeer, ListenerOwnerFromTables) {
    // 127.0.0.1:4767 (0x129F) listening (0A) owned by 0; an established (01) link of uid 1000 on the same
    // port.
    const std::string tcp =
        std::string(kHeader) +
        "   0: 0100007F:129F 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1\n"
        "   1: 0100007F:129F 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 2 1\n";
    EXPECT_EQ(qor_tcp_listener_uid_from_text(tcp.c_str(), nullptr, 4767), 0);
    EXPECT_EQ(qor_tcp_listener_uid_from_text(tcp.c_str(), nullptr, 4768), -1);

    // Only an any-address listener of another user: that one takes the link.
    const std::string any =
        std::string(kHeader) +
        "   0: 00000000:129F 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1001        0 1 1\n";
    EXPECT_EQ(qor_tcp_listener_uid_from_text(any.c_str(), nullptr, 4767), 1001);
    // A loopback listener wins over the any-address one.
    const std::string both =
        any +
        "   1: 0100007F:129F 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1\n";
    EXPECT_EQ(qor_tcp_listener_uid_from_text(both.c_str(), nullptr, 4767), 0);

    // No IPv4 listener: a dual-stack IPv6 one on "::".
    const std::string tcp6 =
        std::string(kHeader) +
        "   0: 00000000000000000000000000000000:129F 00000000000000000000000000000000:0000 0A "
        "00000000:00000000 00:00000000 00000000   500        0 1 1\n";
    EXPECT_EQ(qor_tcp_listener_uid_from_text(kHeader, tcp6.c_str(), 4767), 500);
    // Garbage lines are skipped.
    EXPECT_EQ(qor_tcp_listener_uid_from_text("junk\n0: zz:129F\n", "", 4767), -1);
}

int Listen(int *port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return -1;
    *port = ntohs(a.sin_port);
    return fd;
}

int ConnectTo(int family, int port) {
    const int fd = socket(family, SOCK_STREAM, 0);
    sockaddr_in a = {};
    sockaddr_in6 a6 = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a6.sin6_family = AF_INET6;
    a6.sin6_port = a.sin_port;
    inet_pton(AF_INET6, "::ffff:127.0.0.1", &a6.sin6_addr);
    const int rc = family == AF_INET ? connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a))
                                     : connect(fd, reinterpret_cast<sockaddr *>(&a6), sizeof(a6));
    if (fd >= 0 && rc != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST(ConnectionPeer, OwnerOfTheOtherEndOfOneConnection) {
    int port = 0;
    const int listener = Listen(&port);
    ASSERT_GE(listener, 0);
    // A plain IPv4 peer and a dual-stack IPv6 one on the v4-mapped address.
    for (int family : {AF_INET, AF_INET6}) {
        const int client = ConnectTo(family, port);
        if (client < 0 && family == AF_INET6)
            continue;
        ASSERT_GE(client, 0);
        const int served = accept(listener, nullptr, nullptr);
        ASSERT_GE(served, 0);
        EXPECT_EQ(qor_tcp_peer_uid(served), int64_t(geteuid())) << family;
        EXPECT_EQ(qor_tcp_peer_uid(client), int64_t(geteuid())) << family;
        // A closed peer leaves remains the kernel reports as uid 0: no owner.
        close(client);
        EXPECT_EQ(qor_tcp_peer_uid(served), -1) << family;
        close(served);
    }
    // Not a connection at all.
    EXPECT_EQ(qor_tcp_peer_uid(listener), -1);
    close(listener);
}

// A peer that resets its connection before the question leaves no live socket
// at either end: on a kernel that answers such questions that is no owner,
// found without reading the table.
TEST(ConnectionPeer, ResetBeforeTheQuestionHasNoOwner) {
    ASSERT_TRUE(qor_tcp_diag_available()) << "this kernel has no TCP socket diagnostics";
    int port = 0;
    const int listener = Listen(&port);
    ASSERT_GE(listener, 0);
    const int client = ConnectTo(AF_INET, port);
    ASSERT_GE(client, 0);
    const int served = accept(listener, nullptr, nullptr);
    ASSERT_GE(served, 0);
    sockaddr_storage local, peer;
    socklen_t localLen = sizeof(local), peerLen = sizeof(peer);
    ASSERT_EQ(getsockname(served, reinterpret_cast<sockaddr *>(&local), &localLen), 0);
    ASSERT_EQ(getpeername(served, reinterpret_cast<sockaddr *>(&peer), &peerLen), 0);
    EXPECT_EQ(qor_tcp_peer_uid_of(local, peer), int64_t(geteuid()));
    const linger reset = {1, 0};
    ASSERT_EQ(setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset)), 0);
    close(client);
    pollfd p = {served, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1) << "the reset did not arrive";
    EXPECT_EQ(qor_tcp_peer_uid_of(local, peer), -1);
    EXPECT_EQ(qor_tcp_peer_uid(served), -1);
    close(served);
    close(listener);
}

sockaddr_storage Address(const char *text, int port) {
    sockaddr_storage ss = {};
    auto *in = reinterpret_cast<sockaddr_in *>(&ss);
    auto *in6 = reinterpret_cast<sockaddr_in6 *>(&ss);
    if (inet_pton(AF_INET, text, &in->sin_addr) == 1) {
        in->sin_family = AF_INET;
        in->sin_port = htons(static_cast<uint16_t>(port));
    } else if (inet_pton(AF_INET6, text, &in6->sin6_addr) == 1) {
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(static_cast<uint16_t>(port));
    }
    return ss;
}

// Where the kernel cannot be asked, the tables give the owner of the peer's
// end of 127.0.0.1:40000 -> 127.0.0.1:4769 (0x9C40 -> 0x12A1) by the rule
// of the kernel's answer: a live connection (state and inode), not the
// listener's end, nor the remains of a closed one.
TEST(ConnectionPeer, OwnerOfTheOtherEndFromTables) {
    const std::string tail = " 00000000:00000000 00:00000000 00000000 ";
    const struct {
        const char *name;
        const char *tcp;
        const char *tcp6;
        int64_t uid;
    } cases[] = {
        {"established", "0: 0100007F:9C40 0100007F:12A1 01", nullptr, 1000},
        {"closing after the peer's FIN", "0: 0100007F:9C40 0100007F:12A1 08", nullptr, 1000},
        {"time-wait remains", "0: 0100007F:9C40 0100007F:12A1 06", nullptr, -1},
        {"closed", "0: 0100007F:9C40 0100007F:12A1 07", nullptr, -1},
        {"the served end only", "0: 0100007F:12A1 0100007F:9C40 01", nullptr, -1},
        {"another port", "0: 0100007F:9C41 0100007F:12A1 01", nullptr, -1},
        {"dual-stack peer on its v4-mapped address", "",
         "0: 0000000000000000FFFF00000100007F:9C40 0000000000000000FFFF00000100007F:12A1 01", 1000},
        {"garbage", "0: zz:9C40 0100007F:12A1 01", "junk", -1},
    };
    const sockaddr_storage local = Address("127.0.0.1", 4769), peer = Address("127.0.0.1", 40000);
    for (const auto &c : cases) {
        const std::string tcp = std::string(kHeader) + c.tcp + tail + " 1000        0 4242 1\n";
        const std::string tcp6 =
            c.tcp6 ? std::string(kHeader) + c.tcp6 + tail + " 1000        0 4242 1\n" : "";
        EXPECT_EQ(qor_tcp_peer_uid_from_text(tcp.c_str(), c.tcp6 ? tcp6.c_str() : nullptr, local, peer),
                  c.uid)
            << c.name;
    }
    // A live state without an inode: no process holds it.
    const std::string orphan =
        std::string(kHeader) + "0: 0100007F:9C40 0100007F:12A1 01" + tail + " 1000        0 0 1\n";
    EXPECT_EQ(qor_tcp_peer_uid_from_text(orphan.c_str(), nullptr, local, peer), -1);
    // The peer's end seen from an IPv6 listener's v4-mapped local address.
    const sockaddr_storage mapped = Address("::ffff:127.0.0.1", 4769);
    const std::string est = std::string(kHeader) + cases[0].tcp + tail + " 1000        0 4242 1\n";
    EXPECT_EQ(qor_tcp_peer_uid_from_text(est.c_str(), nullptr, mapped, peer), 1000);
}

class PeerConnect : public ConfigSandbox {};

TEST_F(PeerConnect, ConnectRefusesListenerOfAnotherUid) {
    int port = 0;
    const int listener = Listen(&port);
    ASSERT_GE(listener, 0);
    EXPECT_EQ(qor_tcp_listener_uid(port), int(getuid()));
    EXPECT_TRUE(CQorSocket::CheckServicePeer(port, int(getuid())));

    CTranslate cipher;
    {
        SeedSystem("Settings", {{CQorSocket::kOwnerSetting, std::to_string(getuid() + 1)}});
        EXPECT_EQ(CQorSocket::GetExpectedServiceUid(), int(getuid() + 1));
        CQorSocket socket(&cipher);
        EXPECT_FALSE(socket.Connect("localhost", port));
        EXPECT_EQ(socket.GetSocket(), -1);
    }
    {
        SeedSystem("Settings", {{CQorSocket::kOwnerSetting, std::to_string(getuid())}});
        CQorSocket socket(&cipher);
        EXPECT_TRUE(socket.Connect("localhost", port));
        EXPECT_GE(socket.GetSocket(), 0);
    }
    close(listener);
    // Nothing listens any more: refused at once, no descriptor kept.
    CQorSocket socket(&cipher);
    EXPECT_FALSE(socket.Connect("localhost", port));
    EXPECT_EQ(socket.GetSocket(), -1);
}

TEST(ServicePeer, DefaultOwnerIsRoot) {
    qortest::Sandbox sandbox("qor_peer");
    ASSERT_TRUE(sandbox.ok());
    qortest::SetModulePath(sandbox.dir());
    qortest::SetLogDir(sandbox.dir());
    EXPECT_EQ(CQorSocket::GetExpectedServiceUid(), 0);
}

}  // namespace
