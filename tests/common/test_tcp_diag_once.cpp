// Whether the kernel answers socket-diagnostic questions is asked of it once,
// not before every question about a peer: the netlink requests the library
// sends are counted here (this program's sendto stands in for the C
// library's), the dump of no state being that probe.
#include <atomic>
#include <cstring>

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qor_tcp_owner.h"

namespace {

std::atomic<int> g_probes{0};
std::atomic<int> g_questions{0};

}  // namespace

extern "C" ssize_t sendto(int fd, const void *data, size_t len, int flags, const struct sockaddr *to,
                          socklen_t toLen) {
    nlmsghdr h;
    if (to && to->sa_family == AF_NETLINK && data && len >= sizeof(h)) {
        memcpy(&h, data, sizeof(h));
        if (h.nlmsg_type == SOCK_DIAG_BY_FAMILY)
            ++((h.nlmsg_flags & NLM_F_DUMP) ? g_probes : g_questions);
    }
    return syscall(SYS_sendto, fd, data, len, flags, to, toLen);
}

namespace {

TEST(ConnectionPeerDiag, AskedOnceForManyQuestions) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len), 0);
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
    const int served = accept(listener, nullptr, nullptr);
    ASSERT_GE(served, 0);

    ASSERT_TRUE(qor_tcp_diag_available()) << "this kernel has no TCP socket diagnostics";
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(qor_tcp_peer_uid(i % 2 ? served : client), int64_t(geteuid())) << i;
    EXPECT_EQ(g_questions.load(), 20) << "the peers were not asked of the kernel one by one";
    EXPECT_EQ(g_probes.load(), 1) << "the kernel was probed again for later questions";
    close(served);
    close(client);
    close(listener);
}

}  // namespace
