// Socket readiness and connect routines on loopback with ephemeral ports:
// an open and a closed port, a full listen queue for the time-out and the
// give-up hook, and descriptors above 1023.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qor_socket.h"

namespace {
// Answer given by the hook below. The give-up test lowers it again after use, since a raised flag
// would reach later connects too.
std::atomic<bool> g_giveUp{false};
}

// Replaces the library's default hook for this program.
bool is_disconnect_received() {
    return g_giveUp.load();
}

namespace {

// A loopback listener on an ephemeral port; listening is optional.
struct Listener {
    int fd = -1;
    uint16_t port = 0;
    explicit Listener(bool listening, int backlog = 16) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failed bind leaves port at 0, which a test can assert on before it connects.
        if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0)
            return;
        // The address was bound with port 0, so the kernel chose the port and getsockname is the
        // way to learn it.
        socklen_t len = sizeof(a);
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        if (listening)
            listen(fd, backlog);
    }
    ~Listener() {
        if (fd >= 0)
            close(fd);
    }
};

// Owns the address list for one loopback port. ai stays null when the lookup fails, so tests check
// it before use.
struct Resolved {
    addrinfo *ai = nullptr;
    explicit Resolved(uint16_t port) {
        addrinfo hints = {};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        getaddrinfo("127.0.0.1", std::to_string(port).c_str(), &hints, &ai);
    }
    ~Resolved() {
        if (ai)
            freeaddrinfo(ai);
    }
};

int tcp_socket() {
    return socket(AF_INET, SOCK_STREAM, 0);
}

TEST(SocketConnect, OpenPortConnectsAndRestoresBlocking) {
    Listener l(true);
    ASSERT_NE(l.port, 0);
    Resolved r(l.port);
    ASSERT_NE(r.ai, nullptr);
    const int s = tcp_socket();
    // Both start with values a successful connect has to overwrite: 99 must become 0 and 999999
    // must fall below 5000.
    int err = 99;
    uint64_t elapsed = 999999;
    EXPECT_EQ(qor_util_connect_server(s, r.ai, 5, &err, &elapsed, 0), 0);
    EXPECT_EQ(err, 0);
    EXPECT_LT(elapsed, 5000u);
    EXPECT_EQ(fcntl(s, F_GETFL) & O_NONBLOCK, 0);
    close(s);
}

TEST(SocketConnect, ClosedPortAndBadInputFail) {
    // Closing the bound socket frees its port with no listener behind it, so the connect is
    // refused instead of timing out.
    uint16_t port;
    {
        Listener bound(false);  // bound, never listening, then released
        port = bound.port;
    }
    Resolved r(port);
    ASSERT_NE(r.ai, nullptr);
    int s = tcp_socket();
    int err = 99;
    EXPECT_EQ(qor_util_connect_server(s, r.ai, 5, &err, nullptr, 0), -1);
    // A refused connect is reported through the return value alone, and err is reset from 99 to 0.
    // The time-out test expects -3 here instead.
    EXPECT_EQ(err, 0);
    close(s);
    s = tcp_socket();
    EXPECT_EQ(qor_util_connect_server(s, nullptr, 5, &err, nullptr, 0), -1);
    close(s);
    EXPECT_EQ(qor_util_connect_server(-1, r.ai, 5, nullptr, nullptr, 0), -1);
}

// Fills a listener with backlog 0 so further SYNs are dropped and a connect
// stays in progress. Returns false when this kernel answers anyway.
bool fill_backlog(const Listener &l, std::vector<int> &held) {
    Resolved r(l.port);
    for (int i = 0; i < 8; ++i) {
        const int s = tcp_socket();
        // Non-blocking, because a blocking connect would hang here once the queue is full.
        fcntl(s, F_SETFL, O_NONBLOCK);
        connect(s, r.ai->ai_addr, r.ai->ai_addrlen);
        // The sockets stay open until the caller closes them, because closing them early could
        // make room in the queue.
        held.push_back(s);
    }
    // Gives the kernel time to settle the first eight connects before the probe is sent.
    usleep(100000);
    const int probe = tcp_socket();
    fcntl(probe, F_SETFL, O_NONBLOCK);
    connect(probe, r.ai->ai_addr, r.ai->ai_addrlen);
    pollfd p = {probe, POLLOUT, 0};
    // Zero from poll means the probe neither connected nor failed within 1.2 seconds. A finished
    // or refused connect makes poll return 1, and the function then reports false.
    const bool pending = poll(&p, 1, 1200) == 0;
    close(probe);
    return pending;
}

TEST(SocketConnect, TimeoutAndGiveUpHook) {
    Listener l(true, 0);
    std::vector<int> held;
    if (!fill_backlog(l, held)) {
        for (int s : held)
            close(s);
        GTEST_SKIP() << "kernel completes connects to a full listen queue";
    }
    Resolved r(l.port);
    int s = tcp_socket();
    int err = 0;
    EXPECT_EQ(qor_util_connect_server(s, r.ai, 1, &err, nullptr, 0), -1);
    EXPECT_EQ(err, -3);
    close(s);

    // Raised before the call, so the hook already says yes when the connect starts waiting. The
    // result 2 tells giving up apart from the -1 of a time-out, and the flag is lowered before
    // other tests run.
    g_giveUp = true;
    s = tcp_socket();
    EXPECT_EQ(qor_util_connect_server(s, r.ai, 10, &err, nullptr, 0), 2);
    g_giveUp = false;
    close(s);
    for (int h : held)
        close(h);
}

TEST(SocketReadiness, ReadTestsOnSocketPair) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    EXPECT_EQ(qor_socket_check_read(sv[0]), 0);
    EXPECT_EQ(qor_socket_check_nbread(sv[0], 0, 50000), 0);
    ASSERT_EQ(write(sv[1], "x", 1), 1);
    EXPECT_EQ(qor_socket_check_read(sv[0]), 1);
    EXPECT_EQ(qor_socket_check_nbread(sv[0], 1, 0), 1);
    // The peer closes while one byte is still unread. Reading that byte first makes sure the next
    // check sees the end of the stream and not leftover data.
    close(sv[1]);
    char c;
    ASSERT_EQ(read(sv[0], &c, 1), 1);
    EXPECT_EQ(qor_socket_check_read(sv[0]), 1);  // end of stream reads as readable
    close(sv[0]);
    EXPECT_EQ(qor_socket_check_read(sv[0]), -1);
    EXPECT_EQ(qor_socket_check_nbread(sv[0], 0, 0), -1);
}

// An fd_set holds descriptors 0 to 1023, so a readiness check built on select could not handle
// descriptor 2000.
TEST(SocketReadiness, DescriptorAbove1023) {
    rlimit rl;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &rl), 0);
    if (rl.rlim_max < 2100)
        GTEST_SKIP() << "descriptor limit too low";
    if (rl.rlim_cur < 2100) {
        // Only the soft limit is raised, which needs no privilege while it stays within the hard
        // limit. 2100 leaves room for descriptor 2000.
        rl.rlim_cur = 2100;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &rl), 0);
    }
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ASSERT_EQ(dup2(sv[0], 2000), 2000);
    EXPECT_EQ(qor_socket_check_read(2000), 0);
    ASSERT_EQ(write(sv[1], "x", 1), 1);
    EXPECT_EQ(qor_socket_check_read(2000), 1);
    EXPECT_EQ(qor_socket_check_nbread(2000, 0, 1000), 1);
    EXPECT_EQ(qor_socket_close(2000), 0);
    close(sv[0]);
    close(sv[1]);
}

TEST(SocketClose, LeavesDescriptorZeroOpen) {
    // Standard input may already be closed where the tests run, so the state before and after is
    // compared instead of expecting it open.
    const bool wasOpen = fcntl(0, F_GETFD) != -1;
    EXPECT_EQ(qor_socket_close(0), 0);
    EXPECT_EQ(fcntl(0, F_GETFD) != -1, wasOpen);
    EXPECT_EQ(qor_socket_close(-1), 0);
}

}  // namespace
