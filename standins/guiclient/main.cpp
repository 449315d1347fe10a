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
#include <poll.h>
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
            "[--repeat N [--window W] [--every K]] [--times N] [--no-read] [--rcvbuf B]\n");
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

}  // namespace

int main(int argc, char **argv) {
    int port = 4769, waitMs = 3000, count = 0, holdMs = 0, times = 1, rcvbuf = 0;
    bool stamp = false, half = false, noRead = false;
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
        else
            return Usage();
    }
    // The output file is opened before dropping to --as, so it may lie in a folder of the caller's.
    FILE *out = outPath.empty() ? stdout : fopen(outPath.c_str(), "w");
    if (!out) {
        fprintf(stderr, "qor-guiclient: cannot write %s\n", outPath.c_str());
        return 1;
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
    std::string buf;
    int frames = 0;
    int64_t last = NowMs();
    for (;;) {
        const int64_t left = last + waitMs - NowMs();
        if (left <= 0 || (count > 0 && frames >= count))
            break;
        struct pollfd p = {fd, POLLIN, 0};
        const int rc = poll(&p, 1, static_cast<int>(left));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            break;
        char chunk[65536];
        const ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
        if (n <= 0) {
            fprintf(stderr, "qor-guiclient: the agent closed the link\n");
            close(fd);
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
        last = NowMs();
    }
    close(fd);
    if (out != stdout)
        fclose(out);
    return 0;
}
