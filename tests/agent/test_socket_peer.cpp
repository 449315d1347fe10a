// The service peer check: the listener owner from the kernel's TCP tables
// (fixture texts and a real listener on an ephemeral loopback port), and
// Connect refusing a port held by another uid. And the owner of the other end
// of one connection, asked of the kernel for that connection alone.
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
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
