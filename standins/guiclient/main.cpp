// qor-guiclient: a scriptable GUI stand-in for the agent's listener on
// 127.0.0.1:4769. It speaks the framed link itself (16-byte ASCII decimal
// length, NUL-padded, then CTranslate ciphertext), sends the given requests in
// order, then prints every reply frame it receives, one per line (line breaks
// inside a reply become spaces), to stdout or --out FILE, until --wait MS
// pass with nothing new, --count N frames came, or the agent closes the link.
//
//   qor-guiclient [--port P] [--send XML]... [--send-file PATH]... [--wait MS]
//                 [--count N] [--out FILE] [--stamp] [--half-frame]
//                 [--hold MS] [--as UID:GID]
// --stamp prefixes each line with the monotonic time in ms; --half-frame
// sends a header and half of the first request's ciphertext and then nothing
// (the link stays open for --hold MS); --as drops to that user first.
// --times N sends the --send list N times over; --no-read then reads nothing
// and keeps the link open for --hold MS (a GUI that never reads its socket);
// --rcvbuf B sets the socket's receive buffer before it connects.
// --again-after-idle MS: once the replies have stopped for MS, it holds its
// acknowledgements back (TCP_QUICKACK off, as a peer on a slow link would),
// sends the --send list once more and reads on.
//
// --flood MS plays another user: it holds --sockets N loopback connections of
// its own (2N entries in the kernel's table), then connects to the port over
// and over, 16 attempts at a time, closing each as it completes, for MS ms,
// at most 1,000,000 times, or until TERM; it reports "flooding" when it
// begins and "flood: C connects" (the completed ones) at the end. With
// --reset each completed connection is reset (SO_LINGER 0) instead of closed.
//
// --repeat N sends N requests on the one connection instead, number i made
// from the first --send text (the second one for every --every K-th), with
// each "{seq}" replaced by i; at most --window W (default 1) wait for their
// reply at a time. A reply is a frame holding "soak <type> <i>" (the stand-in
// service's notice); only those are printed ("reply <type> <i>"), so no other
// text of the link lands in the output. It ends when all came or --wait MS
// pass without one. Exit 4 when one is missing or came twice.
// Exit: 0, 1 usage or connect error, 3 the agent closed the link.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "CTranslate.h"
#include "GuiFrame.h"
#include "SoakTally.h"

namespace {

using guiframe::Frame;
using guiframe::HeaderLength;
using guiframe::kHeader;
using guiframe::WriteAll;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Takes complete frames off the front of buf; false on a bad header.
bool TakeFrames(std::string &buf, std::vector<std::string> &replies) {
    while (buf.size() >= kHeader) {
        const int len = HeaderLength(buf.data());
        if (len < 0)
            return false;
        if (buf.size() < static_cast<size_t>(kHeader + len))
            return true;
        CTranslate cipher;
        std::vector<char> plain(static_cast<size_t>(len) + 1);
        int plainLen = 0;
        if (cipher.dec(buf.data() + kHeader, len, plain.data(), len + 1, &plainLen) != 0)
            replies.push_back("[undecipherable frame]");
        else
            replies.emplace_back(plain.data(), static_cast<size_t>(plainLen));
        buf.erase(0, static_cast<size_t>(kHeader + len));
    }
    return true;
}

int Usage() {
    fprintf(stderr,
            "usage: qor-guiclient [--port P] [--send XML]... [--send-file PATH]... [--wait MS] "
            "[--count N] [--out FILE] [--stamp] [--half-frame] [--hold MS] [--as UID:GID] "
            "[--repeat N [--window W] [--every K]] [--times N] [--no-read] [--rcvbuf B] "
            "[--again-after-idle MS] [--flood MS [--sockets N] [--reset]]\n");
    return 1;
}

struct Repeat {
    int count = 0;
    int window = 1;
    int every = 0;
};

int RunRepeat(int fd, const std::vector<std::string> &templates, const Repeat &r, int waitMs, FILE *out) {
    soak::Tally tally("qor-guiclient", r.count);
    int next = 1;
    std::string buf;
    int64_t last = NowMs();
    while (tally.replies < r.count) {
        while (next <= r.count && next - 1 - tally.replies < r.window) {
            const bool alt = r.every > 0 && templates.size() > 1 && next % r.every == 0;
            const std::string frame = Frame(soak::WithSeq(templates[alt ? 1 : 0], next));
            if (frame.empty() || !WriteAll(fd, frame.data(), frame.size())) {
                fprintf(stderr, "qor-guiclient: send of request %d failed\n", next);
                return 3;
            }
            ++next;
        }
        if (NowMs() - last > waitMs)
            break;
        struct pollfd p = {fd, POLLIN, 0};
        const int rc = poll(&p, 1, 200);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            continue;
        char chunk[65536];
        const ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
        if (n <= 0) {
            fprintf(stderr, "qor-guiclient: the agent closed the link after %d replies\n", tally.replies);
            return 3;
        }
        buf.append(chunk, static_cast<size_t>(n));
        std::vector<std::string> frames;
        if (!TakeFrames(buf, frames)) {
            fprintf(stderr, "qor-guiclient: bad frame header from the agent\n");
            return 3;
        }
        for (const std::string &reply : frames) {
            if (tally.Take(reply, next, out))
                last = NowMs();
        }
    }
    fprintf(stderr, "qor-guiclient: sent %d, replies %d, duplicates %d, other frames %d\n", next - 1,
            tally.replies, tally.duplicates, tally.others);
    return tally.replies == r.count && tally.duplicates == 0 ? 0 : 4;
}

// Prints reply frames until waitMs pass with nothing new or count came: 0, or
// 3 when the agent closed the link or sent a bad header.
int ReadReplies(int fd, int waitMs, int count, bool stamp, FILE *out) {
    std::string buf;
    int frames = 0;
    int64_t last = NowMs();
    for (;;) {
        const int64_t left = last + waitMs - NowMs();
        if (left <= 0 || (count > 0 && frames >= count))
            return 0;
        struct pollfd p = {fd, POLLIN, 0};
        const int rc = poll(&p, 1, static_cast<int>(left));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            return 0;
        char chunk[65536];
        const ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
        if (n <= 0) {
            fprintf(stderr, "qor-guiclient: the agent closed the link\n");
            return 3;
        }
        buf.append(chunk, static_cast<size_t>(n));
        std::vector<std::string> replies;
        if (!TakeFrames(buf, replies)) {
            fprintf(stderr, "qor-guiclient: bad frame header from the agent\n");
            return 3;
        }
        for (std::string &reply : replies) {
            for (char &c : reply)
                if (c == '\n' || c == '\r')
                    c = ' ';
            if (stamp)
                fprintf(out, "%lld ", static_cast<long long>(NowMs()));
            fprintf(out, "%s\n", reply.c_str());
            ++frames;
        }
        fflush(out);  // a test reads the file while the client runs
        last = NowMs();
    }
}

bool SendAll(int fd, const std::vector<std::string> &requests) {
    for (const std::string &request : requests) {
        const std::string frame = Frame(request);
        if (frame.empty() || !WriteAll(fd, frame.data(), frame.size())) {
            fprintf(stderr, "qor-guiclient: send failed: %s\n", strerror(errno));
            return false;
        }
    }
    return true;
}

int RunAgainAfterIdle(int fd, const std::vector<std::string> &requests, int waitMs, int idleMs, FILE *out) {
    if (!SendAll(fd, requests))
        return 3;
    int rc = ReadReplies(fd, idleMs, 0, false, out);
    if (rc != 0)
        return rc;
    // Delayed acknowledgements from here on: the agent sees the next replies unacknowledged.
    int off = 0;
    if (setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &off, sizeof(off)) != 0)
        return 1;
    fprintf(stderr, "qor-guiclient: idle for %d ms, sending again\n", idleMs);
    if (!SendAll(fd, requests))
        return 3;
    rc = ReadReplies(fd, waitMs, 0, false, out);
    close(fd);
    return rc;
}

volatile sig_atomic_t g_stop = 0;

void OnTerm(int) {
    g_stop = 1;
}

int LoopbackConnect(const sockaddr_in &to) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof(to)) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

// Closes a completed connection of the flood, with a reset when reset is set.
void EndConnection(int fd, bool reset) {
    if (reset) {
        const struct linger lg = {1, 0};
        (void)setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
    }
    close(fd);
}

int RunFlood(int port, int sockets, int floodMs, bool reset) {
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = OnTerm;
    sigaction(SIGTERM, &sa, nullptr);
    // The held connections: pairs made through a listener of its own.
    std::vector<int> held;
    sockaddr_in own;
    memset(&own, 0, sizeof(own));
    own.sin_family = AF_INET;
    own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(own);
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&own), sizeof(own)) != 0 ||
        listen(listener, 16) != 0 || getsockname(listener, reinterpret_cast<sockaddr *>(&own), &len) != 0) {
        fprintf(stderr, "qor-guiclient: flood listener: %s\n", strerror(errno));
        return 1;
    }
    for (int i = 0; i < sockets && !g_stop; ++i) {
        const int c = LoopbackConnect(own);
        const int a = c < 0 ? -1 : accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (a < 0) {
            fprintf(stderr, "qor-guiclient: holding socket %d: %s\n", i, strerror(errno));
            return 1;
        }
        held.push_back(c);
        held.push_back(a);
    }
    sockaddr_in to = own;
    to.sin_port = htons(static_cast<uint16_t>(port));
    fprintf(stderr, "qor-guiclient: holding %zu sockets, flooding\n", held.size());
    long connects = 0, attempts = 0, failed = 0;
    int lastError = 0;
    const int64_t end = NowMs() + floodMs;
    std::vector<pollfd> inFlight;
    while (!g_stop && NowMs() < end) {
        while (inFlight.size() < 16 && attempts < 1000000) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0) {
                lastError = errno;
                break;
            }
            ++attempts;
            if (connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof(to)) == 0) {
                ++connects;
                EndConnection(fd, reset);
            } else if (errno == EINPROGRESS) {
                inFlight.push_back({fd, POLLOUT, 0});
            } else {
                lastError = errno;
                ++failed;
                close(fd);
            }
        }
        if (inFlight.empty())
            break;
        if (poll(inFlight.data(), inFlight.size(), 100) <= 0)
            continue;
        for (size_t i = inFlight.size(); i-- > 0;) {
            if (inFlight[i].revents == 0)
                continue;
            int err = 0;
            socklen_t len = sizeof(err);
            const bool done = getsockopt(inFlight[i].fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
            connects += done ? 1 : 0;
            if (!done) {
                lastError = err;
                ++failed;
            }
            EndConnection(inFlight[i].fd, done && reset);
            inFlight.erase(inFlight.begin() + static_cast<long>(i));
        }
    }
    for (const pollfd &p : inFlight)
        close(p.fd);
    fprintf(stderr, "qor-guiclient: flood: %ld connects\n", connects);
    // How the flood ended, for a case that counted fewer refusals than it awaited.
    fprintf(stderr, "qor-guiclient: flood %s after %lld ms: %ld attempts, %ld failed (last: %s)\n",
            g_stop ? "stopped" : "ended", static_cast<long long>(NowMs() - end + floodMs), attempts, failed,
            lastError != 0 ? strerror(lastError) : "none");
    for (int fd : held)
        close(fd);
    close(listener);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    int port = 4769, waitMs = 3000, count = 0, holdMs = 0, times = 1, rcvbuf = 0, againAfterIdleMs = 0;
    int floodMs = 0, sockets = 0;
    bool stamp = false, half = false, noRead = false, reset = false;
    Repeat repeat;
    std::string outPath;
    const char *asUser = nullptr;
    std::vector<std::string> requests;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasNext = i + 1 < argc;
        if (a == "--port" && hasNext)
            port = atoi(argv[++i]);
        else if (a == "--send" && hasNext)
            requests.push_back(argv[++i]);
        else if (a == "--send-file" && hasNext) {
            std::ifstream in(argv[++i]);
            std::stringstream ss;
            ss << in.rdbuf();
            requests.push_back(ss.str());
        } else if (a == "--wait" && hasNext)
            waitMs = atoi(argv[++i]);
        else if (a == "--count" && hasNext)
            count = atoi(argv[++i]);
        else if (a == "--out" && hasNext)
            outPath = argv[++i];
        else if (a == "--hold" && hasNext)
            holdMs = atoi(argv[++i]);
        else if (a == "--stamp")
            stamp = true;
        else if (a == "--half-frame")
            half = true;
        else if (a == "--as" && hasNext)
            asUser = argv[++i];
        else if (a == "--repeat" && hasNext)
            repeat.count = atoi(argv[++i]);
        else if (a == "--window" && hasNext)
            repeat.window = atoi(argv[++i]);
        else if (a == "--every" && hasNext)
            repeat.every = atoi(argv[++i]);
        else if (a == "--times" && hasNext)
            times = atoi(argv[++i]);
        else if (a == "--no-read")
            noRead = true;
        else if (a == "--rcvbuf" && hasNext)
            rcvbuf = atoi(argv[++i]);
        else if (a == "--again-after-idle" && hasNext)
            againAfterIdleMs = atoi(argv[++i]);
        else if (a == "--flood" && hasNext)
            floodMs = atoi(argv[++i]);
        else if (a == "--sockets" && hasNext)
            sockets = atoi(argv[++i]);
        else if (a == "--reset")
            reset = true;
        else
            return Usage();
    }
    // The output file is opened before dropping to --as, so it may lie in a folder of the caller's.
    FILE *out = outPath.empty() ? stdout : fopen(outPath.c_str(), "w");
    if (!out) {
        fprintf(stderr, "qor-guiclient: cannot write %s\n", outPath.c_str());
        return 1;
    }
    if (sockets > 0) {
        // Raised while still root, before --as.
        const rlim_t need = static_cast<rlim_t>(sockets) * 2 + 64;
        struct rlimit rl;
        if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < need) {
            rl.rlim_cur = need;
            rl.rlim_max = rl.rlim_max < need ? need : rl.rlim_max;
            (void)setrlimit(RLIMIT_NOFILE, &rl);
        }
    }
    if (asUser != nullptr) {
        unsigned u = 0, g = 0;
        if (sscanf(asUser, "%u:%u", &u, &g) != 2 || setgroups(0, nullptr) != 0 || setgid(g) != 0 ||
            setuid(u) != 0) {
            fprintf(stderr, "qor-guiclient: cannot become %s\n", asUser);
            return 1;
        }
    }
    setvbuf(out, nullptr, _IOLBF, 0);
    if (floodMs > 0)
        return RunFlood(port, sockets, floodMs, reset);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && rcvbuf > 0)
        (void)setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(rcvbuf));
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) != 0) {
        fprintf(stderr, "qor-guiclient: connect to 127.0.0.1:%d: %s\n", port, strerror(errno));
        return 1;
    }
    fprintf(stderr, "qor-guiclient: connected\n");
    if (repeat.count > 0) {
        if (requests.empty() || repeat.window < 1)
            return Usage();
        const int rc = RunRepeat(fd, requests, repeat, waitMs, out);
        close(fd);
        if (out != stdout)
            fclose(out);
        return rc;
    }
    std::vector<std::string> sendList;
    for (int t = 0; t < times; ++t)
        sendList.insert(sendList.end(), requests.begin(), requests.end());
    if (againAfterIdleMs > 0)
        return RunAgainAfterIdle(fd, requests, waitMs, againAfterIdleMs, out);
    for (size_t r = 0; r < sendList.size(); ++r) {
        const std::string frame = Frame(sendList[r]);
        if (frame.empty())
            return 1;
        if (half && r == 0) {
            if (!WriteAll(fd, frame.data(), kHeader + (frame.size() - kHeader) / 2))
                return 3;
            fprintf(stderr, "qor-guiclient: half frame sent, going silent\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
            close(fd);
            return 0;
        }
        if (!WriteAll(fd, frame.data(), frame.size())) {
            fprintf(stderr, "qor-guiclient: send failed: %s\n", strerror(errno));
            return 3;
        }
    }
    if (noRead) {
        fprintf(stderr, "qor-guiclient: %zu requests sent, reading nothing\n", sendList.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        close(fd);
        return 0;
    }
    const int rc = ReadReplies(fd, waitMs, count, stamp, out);
    close(fd);
    if (out != stdout)
        fclose(out);
    return rc;
}
